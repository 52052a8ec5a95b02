// A `fw3 serve` of this build, started for a test on a free port of the
// loopback address and stopped with SIGINT, as a user stops it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run.h"

namespace fw3::servetest {

class ServeProcess {
public:
    // Starts `fw3 serve ARGS --port 0` and waits for the line with its
    // address; `scratch` holds its output.
    // `options` (its output files set here) may limit the child. The
    // search index goes into the scratch folder's cache.
    ServeProcess(const std::vector<std::string> &args, const clitest::ScratchDir &scratch,
                 clitest::RunOptions options = {});
    ~ServeProcess();
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool started() const { return port_ > 0; }
    // Waits until the collection has been read (the page says so).
    bool WaitForScan(int seconds = 60) const;
    // SIGINT, then the exit status (-1 when it did not end in time).
    int Stop(int seconds = 10);
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path out_, err_;
};

// GET on the server: the status (0 when no answer) and the body.
struct Answer {
    int status = 0;
    std::string body;
    std::string disposition;
    std::string damage;  // X-Fw3-Damage
};
Answer Get(int port, const std::string &target);
// The same with headers of the caller's (a Host of its own).
Answer Get(int port, const std::string &target, const std::vector<std::pair<std::string, std::string>> &headers);

// A connection to the server's port from a loopback address of the
// caller's choosing ("127.0.0.2": another client); -1 when it fails.
int ConnectFrom(const char *from, int port);

}  // namespace fw3::servetest

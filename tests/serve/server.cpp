/*
 * Runs the server as a child process and talks to it over loopback. The constructor launches the
 * child and polls its output file until an address appears, which sets the port that later
 * requests need. The process id is the shared state: it is positive only while a child remains to
 * be waited for, and both the constructor and Stop reset it to -1 once they have reaped the child.
 */
#include "server.h"

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fw3::servetest {

ServeProcess::ServeProcess(const std::vector<std::string> &args, const clitest::ScratchDir &scratch,
                           clitest::RunOptions options)
    : out_(scratch / "serve.out"), err_(scratch / "serve.err") {
    std::vector<std::string> all = {"serve"};
    all.insert(all.end(), args.begin(), args.end());
    // Port 0 lets the system choose, so the real number has to be read back from the output below.
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
        all.push_back("--port");
        all.push_back("0");
    }
    // A server started before in the same folder left its address there.
    std::filesystem::remove(out_);
    std::filesystem::remove(err_);
    options.outFile = out_;
    // A cache folder set by the caller is kept, while FW3_FILTER below is always overwritten.
    if (options.env.count("XDG_CACHE_HOME") == 0) options.env["XDG_CACHE_HOME"] = (scratch / "cache").string();
    options.errFile = err_;
    options.env["FW3_FILTER"] = FW3_FILTER_LIBRARY;
    pid_ = clitest::StartFw3(all, options);
    const std::regex address(R"(http://[^:]+:([0-9]+)/)");
    // About five seconds (200 rounds of 25 ms); on running out, the port stays 0 and started() is
    // false.
    for (int i = 0; i < 200 && port_ == 0; ++i) {
        std::smatch m;
        const std::string text = out();
        if (std::regex_search(text, m, address)) {
            port_ = std::stoi(m[1]);
            break;
        }
        int status = 0;
        // An early exit is reaped here, so the id must be dropped: Stop could otherwise signal an
        // unrelated process that reused it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

ServeProcess::~ServeProcess() {
    if (pid_ > 0) Stop();
}

bool ServeProcess::WaitForScan(int seconds) const {
    // Twenty rounds a second, not counting the time of the requests; an unanswered one has status
    // 0 and is retried.
    for (int i = 0; i < seconds * 20; ++i) {
        const Answer a = Get(port_, "/?part=rows");
        if (a.status == 200 && a.body.find("data-scanning=\"0\"") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int ServeProcess::Stop(int seconds) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGINT);
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Death by signal is reported as the shell does, so SIGINT (2) gives 130.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGKILL cannot be caught, so the wait without WNOHANG will end.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
}

// The output so far; nothing before the child has made the file.
std::string ServeProcess::out() const { return std::filesystem::exists(out_) ? clitest::ReadFile(out_) : ""; }
std::string ServeProcess::err() const { return std::filesystem::exists(err_) ? clitest::ReadFile(err_) : ""; }

Answer Get(int port, const std::string &target) { return Get(port, target, {}); }

Answer Get(int port, const std::string &target, const std::vector<std::pair<std::string, std::string>> &headers) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);
    Answer a;
    httplib::Headers h(headers.begin(), headers.end());
    auto res = cli.Get(target.c_str(), h);
    if (!res) return a;
    a.status = res->status;
    a.body = res->body;
    a.disposition = res->get_header_value("Content-Disposition");
    a.damage = res->get_header_value("X-Fw3-Damage");
    return a;
}

int ConnectFrom(const char *from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<uint16_t>(port));
    // The local port is left 0, so bind fixes just the source address and the system picks the
    // port. On success the caller owns the descriptor and must close it.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

}  // namespace fw3::servetest

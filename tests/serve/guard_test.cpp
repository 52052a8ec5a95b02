// What a client, or a page of another site, cannot do to `fw3 serve`: reach
// it under a name that is not the server's, hold its workers with a request
// sent slowly, or start threads without end; and file names of any bytes,
// at any depth up to the bound, are listed, linked and shown safely.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server.h"

namespace fw3::servetest {
namespace {

namespace fs = std::filesystem;

clitest::RunOptions WithFilter() {
    clitest::RunOptions o;
    o.env["FW3_FILTER"] = FW3_FILTER_LIBRARY;
    return o;
}

// A folder of copies of the memo, under the names given: made a folder at
// a time, for a name may be longer than a path the system takes.
fs::path Collection(const clitest::ScratchDir &scratch, const std::vector<std::string> &names) {
    const fs::path root = scratch / "col";
    fs::create_directories(root);
    const std::string memo = clitest::ReadFile(fs::path(FW3_EXAMPLES_DIR) / "memo.fw3");
    for (const std::string &name : names) {
        int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        size_t start = 0;
        for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
            const std::string part = name.substr(start, slash - start);
            mkdirat(dir, part.c_str(), 0755);
            const int sub = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(dir);
            dir = sub;
        }
        const int fd = openat(dir, name.substr(start).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_EQ(write(fd, memo.data(), memo.size()), static_cast<ssize_t>(memo.size())) << name;
        close(fd);
        close(dir);
    }
    return root;
}

TEST(ServeGuard, OnlyRequestsAddressedToTheServersNamesAreAnswered) {
    clitest::ScratchDir scratch;
    const fs::path root = Collection(scratch, {"memo.fw3"});
    ServeProcess server({root.string(), "--allow-host", "Proxy.Example"}, scratch, WithFilter());
    ASSERT_TRUE(server.started()) << server.err();
    const std::string port = std::to_string(server.port());
    const std::string other = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
    struct Case {
        std::string host;
        int status;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"[::1]:" + port, 200},
        {"proxy.example", 200},
        {"proxy.example:443", 200},
        {"attacker.example:" + port, 421},
        {"attacker.example", 421},
        {"127.0.0.1:" + other, 421},
        {"127.0.0.1", 421},
        {"localhost.attacker.example:" + port, 421},
        {"127.0.0.1:" + port + ".attacker.example", 421},
        {"proxy.example.attacker.example", 421},
        {"proxy.example:x", 421},
        {"", 421},
    };
    for (const Case &c : cases) {
        for (const char *target : {"/", "/download/col/memo.fw3?format=text", "/search?q=memorandum"}) {
            const Answer a = Get(server.port(), target, {{"Host", c.host}});
            EXPECT_EQ(a.status, c.status) << c.host << " " << target;
            if (c.status != 200) {
                EXPECT_EQ(a.body.find("memo"), std::string::npos) << c.host << " " << target;
            }
        }
    }
    EXPECT_EQ(server.Stop(), 0);
}

// Sends the start of a request and no more.
void BeginRequest(int fd) { ASSERT_GT(send(fd, "GET / HTTP/1.1\r\nHo", 18, MSG_NOSIGNAL), 0); }

TEST(ServeGuard, ARequestSentSlowlyIsCutOffAtItsDeadline) {
    clitest::ScratchDir scratch;
    const fs::path root = Collection(scratch, {"memo.fw3"});
    ServeProcess server({root.string(), "--head-time", "1"}, scratch, WithFilter());
    ASSERT_TRUE(server.started()) << server.err();
    const int fd = ConnectFrom("127.0.0.1", server.port());
    ASSERT_GE(fd, 0);
    // A byte every 100 ms, each well within the timeout of a read: the
    // server ends the connection once the head's second is up, long before
    // the 10 s this would take.
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    const char head[] = "GET / HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    for (size_t k = 0; k < sizeof head - 1 && !cut; ++k) {
        cut = send(fd, head + k, 1, MSG_NOSIGNAL) < 0;
        char c;
        cut = cut || recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(fd);
    EXPECT_TRUE(cut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(Get(server.port(), "/").status, 200);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeGuard, OneClientAddressCannotHoldEveryWorker) {
    clitest::ScratchDir scratch;
    const fs::path root = Collection(scratch, {"memo.fw3"});
    // Eight workers, three connections a client; the heads may take long.
    ServeProcess server({root.string(), "--threads", "8", "--per-client", "3", "--head-time", "60"}, scratch,
                        WithFilter());
    ASSERT_TRUE(server.started()) << server.err();
    // 20 connections from another client address that never finish.
    std::vector<int> slow;
    for (int k = 0; k < 20; ++k) {
        const int fd = ConnectFrom("127.0.0.2", server.port());
        ASSERT_GE(fd, 0);
        BeginRequest(fd);
        slow.push_back(fd);
    }
    // Those past its three are refused, at once and in so many words.
    std::vector<pollfd> waiting;
    for (int fd : slow) waiting.push_back({fd, POLLIN, 0});
    int refused = 0, answered = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answered < 17 && std::chrono::steady_clock::now() < end && poll(waiting.data(), waiting.size(), 100) >= 0) {
        for (pollfd &p : waiting) {
            if ((p.revents & POLLIN) == 0) continue;
            char buf[256] = {};
            if (recv(p.fd, buf, sizeof buf - 1, 0) > 0 && std::string(buf).find("HTTP/1.1 503") == 0) ++refused;
            ++answered;
            p.fd = -p.fd - 1;  // not asked again
        }
    }
    EXPECT_EQ(refused, 17);
    // Everyone else is served meanwhile.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(Get(server.port(), "/doc/col/memo.fw3").status, 200) << k;
    // Ctrl-C stops the server at once, the slow ones still connected.
    EXPECT_EQ(server.Stop(3), 0);
    for (int fd : slow) close(fd);
}

TEST(ServeGuard, TheThreadsAskedForAreBounded) {
    for (const char *n : {"0", "257", "100000", "-1"}) {
        const auto r = clitest::RunFw3({"serve", FW3_EXAMPLES_DIR, "--port", "0", "--threads", n}, WithFilter());
        EXPECT_EQ(r.status, 2) << n;
        EXPECT_NE(r.err.find("from 1 to 256"), std::string::npos) << n << ": " << r.err;
    }
}

// Threads of a user who may run only so many: root alone can set that up.
TEST(ServeGuard, FewerThreadsThanAskedServeAndTheServerStopsOnSignals) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the server as another user with a thread limit";
    clitest::ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    clitest::RunOptions o = WithFilter();
    // A user of its own: the limit counts every process and thread of the
    // user, and other tests (of this machine too) run as nobody.
    o.asUser = 60000 + static_cast<unsigned>(getpid() % 5000);
    o.maxProcesses = 24;
    ServeProcess server({FW3_EXAMPLES_DIR, "--threads", "256", "--index", ":memory:"}, scratch, o);
    ASSERT_TRUE(server.started()) << server.err();
    EXPECT_TRUE(std::regex_search(server.err(), std::regex("warning: [0-9]+ of the 256 threads asked for could be "
                                                           "started; serving with those")))
        << server.err();
    EXPECT_EQ(Get(server.port(), "/doc/examples/memo.fw3").status, 200);
    EXPECT_EQ(server.Stop(), 0) << server.err();

    // None left for the workers: one line, and the server ends.
    o.maxProcesses = 1;
    // The leak check of a sanitizer build needs a thread of its own at the
    // end, which this limit refuses it.
    const char *asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    const auto none = clitest::RunFw3({"serve", FW3_EXAMPLES_DIR, "--port", "0", "--index", ":memory:"}, o);
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_NE(none.err.find("cannot start the server's threads"), std::string::npos) << none.err;
}

TEST(ServeGuard, AnyFileNameIsListedLinkedAndShownSafely) {
    clitest::ScratchDir scratch;
    std::string deep, longer, longest;
    for (int k = 1; k <= 48; ++k) deep += "d" + std::to_string(k) + "/";
    // Longer than the system's 4096 bytes of a path, within a link's bound;
    // and beyond it.
    for (int k = 0; k < 30; ++k) longer += std::string(200, 'a' + k % 26) + "/";
    for (int k = 0; k < 40; ++k) longest += std::string(200, 'a' + k % 26) + "/";
    const std::vector<std::string> names = {"line\nend.fw3", "carriage\rreturn.fw3", "esc\x1b[31mape\a.fw3",
                                            deep + "deepest.fw3", "tab\there.fw3", longer + "long.fw3",
                                            deep + "d49/below.fw3", longest + "longest.fw3"};
    const fs::path root = Collection(scratch, names);
    ServeProcess server({root.string()}, scratch, WithFilter());
    ASSERT_TRUE(server.started()) << server.err();
    ASSERT_TRUE(server.WaitForScan());
    const Answer list = Get(server.port(), "/");
    // No control character reaches the page; each is shown by its picture.
    for (const char c : list.body) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    EXPECT_NE(list.body.find("esc\u241b[31mape\u2407.fw3"), std::string::npos);
    EXPECT_NE(list.body.find("line\u240aend.fw3"), std::string::npos);
    EXPECT_NE(list.body.find("1 folders deeper than 48 levels were not looked into"), std::string::npos);
    EXPECT_EQ(list.body.find("below.fw3"), std::string::npos);
    EXPECT_NE(list.body.find("1 documents with names too long for a link"), std::string::npos);
    EXPECT_EQ(list.body.find("longest.fw3"), std::string::npos);
    // Every document listed opens by its link.
    std::vector<std::string> links;
    const std::regex link("href=\"(/doc/[^\"]+)\"");
    for (std::sregex_iterator it(list.body.begin(), list.body.end(), link), end; it != end; ++it)
        links.push_back((*it)[1]);
    EXPECT_EQ(links.size(), names.size() - 2);
    for (const std::string &l : links) {
        const Answer page = Get(server.port(), l);
        EXPECT_EQ(page.status, 200) << l;
        EXPECT_NE(page.body.find("MEMORANDUM"), std::string::npos) << l;
        for (const char c : page.body.substr(0, page.body.find("<article")))
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << l << ": " << int(c);
    }
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace fw3::servetest

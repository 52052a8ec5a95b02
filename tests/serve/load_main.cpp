// fw3-serve-load: a load on a running fw3 serve, for the benchmark.
//   fw3-serve-load PORT REQUESTS CLIENTS PID DOC:PAGES... -- WORD...
// prints one line: requests, failures, seconds, p50 and p99 in ms, and the
// server's resident memory before and after in KiB; exit 1 on any failure.
//   fw3-serve-load --time PORT ROUNDS TARGET...
// asks for each target in turn, ROUNDS times over (interleaved), and prints
// the median milliseconds of each, one line per target, then a line with
// the median and the 99th percentile of all of them.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "load.h"

namespace {

int TimeTargets(int argc, char **argv) {
    if (argc < 5) return 2;
    httplib::Client cli("127.0.0.1", std::atoi(argv[2]));
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(120, 0);
    const int rounds = std::atoi(argv[3]);
    std::vector<std::vector<double>> ms(static_cast<size_t>(argc - 4));
    for (int r = 0; r < rounds; ++r) {
        for (int t = 4; t < argc; ++t) {
            const auto t0 = std::chrono::steady_clock::now();
            auto res = cli.Get(argv[t]);
            if (!res || res->status != 200) {
                std::fprintf(stderr, "failed: %s\n", argv[t]);
                return 1;
            }
            ms[static_cast<size_t>(t - 4)].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::vector<double> all;
    for (size_t t = 0; t < ms.size(); ++t) {
        std::sort(ms[t].begin(), ms[t].end());
        std::printf("%s %.3f\n", argv[t + 4], ms[t][ms[t].size() / 2]);
        all.insert(all.end(), ms[t].begin(), ms[t].end());
    }
    std::sort(all.begin(), all.end());
    std::printf("all %zu p50 %.3f p99 %.3f\n", all.size(), all[all.size() / 2], all[all.size() * 99 / 100]);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace fw3::servetest;
    if (argc > 1 && std::strcmp(argv[1], "--time") == 0) return TimeTargets(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: fw3-serve-load PORT REQUESTS CLIENTS PID DOC:PAGES... [-- WORD...]\n");
        return 2;
    }
    LoadPlan plan;
    plan.port = std::atoi(argv[1]);
    plan.requests = static_cast<unsigned>(std::atoi(argv[2]));
    plan.clients = static_cast<unsigned>(std::atoi(argv[3]));
    const int pid = std::atoi(argv[4]);
    bool words = false;
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            words = true;
        } else if (words) {
            plan.words.push_back(a);
        } else {
            const size_t colon = a.rfind(':');
            plan.documents.push_back(a.substr(0, colon));
            plan.pages.push_back(colon == std::string::npos ? 1u : static_cast<unsigned>(std::stoul(a.substr(colon + 1))));
        }
    }
    const long before = ResidentKiB(pid);
    const LoadResult r = RunLoad(plan);
    const long after = ResidentKiB(pid);
    std::printf("requests %u failed %u seconds %.2f p50 %.2f p99 %.2f max %.2f rss_before %ld rss_after %ld\n", r.done,
                r.failed, r.seconds, r.p50ms, r.p99ms, r.maxms, before, after);
    for (const std::string &f : r.failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    return r.failed == 0 && !r.timedOut && r.done == plan.requests ? 0 : 1;
}

// fw3-serve-load: a load on a running fw3 serve, for the benchmark.
//   fw3-serve-load PORT REQUESTS CLIENTS PID DOC:PAGES... -- WORD...
// prints one line: requests, failures, seconds, p50 and p99 in ms, and the
// server's resident memory before and after in KiB; exit 1 on any failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "load.h"

int main(int argc, char **argv) {
    using namespace fw3::servetest;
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

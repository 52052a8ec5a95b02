/*
 * Puts a load on a running server over HTTP and sums up how it answered. Client threads draw
 * request numbers from one shared counter, turn each into a target, and time the GET. Counts and
 * failures go into the shared result under a mutex as requests finish, while each thread keeps its
 * latencies to itself and merges them when it ends. The percentiles are worked out only after all
 * threads are joined, so that part needs no lock.
 */
#include "load.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fw3::servetest {
namespace {

std::string Encode(const std::string &s) {
    std::string out;
    const char *hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        // The slash stays as it is, so a collection name keeps its path form. Other bytes are
        // escaped one by one: a space (0x20) becomes %20, and a UTF-8 ø becomes %C3%B8.
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Request k of the plan: a document's page most of the time, a search or
// the collection now and then.
std::string Target(const LoadPlan &plan, std::mt19937 &random, unsigned k) {
    // Of every ten numbers, 0 asks for the collection, 1 for a whole word, 2 for the front half of
    // a word (at least two bytes, "budget" giving "bud"), and 3 to 9 for a page. Without words, 1
    // and 2 ask for pages too.
    const unsigned kind = k % 10;
    if (kind == 0 || plan.documents.empty()) return "/";
    if ((kind == 1 || kind == 2) && !plan.words.empty()) {
        const std::string &w = plan.words[random() % plan.words.size()];
        return "/search?q=" + Encode(kind == 1 ? w : w.substr(0, std::max<size_t>(2, w.size() / 2)));
    }
    const size_t d = random() % plan.documents.size();
    // A missing or zero page count is taken as 1, which also keeps the modulo below from dividing
    // by zero.
    const unsigned pages = d < plan.pages.size() && plan.pages[d] > 0 ? plan.pages[d] : 1;
    return "/doc/" + Encode(plan.documents[d]) + "?page=" + std::to_string(1 + random() % pages);
}

}  // namespace

LoadResult RunLoad(const LoadPlan &plan) {
    std::atomic<unsigned> next{0};
    std::mutex mutex;
    LoadResult result;
    std::vector<double> latencies;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + plan.timeLimit;
    auto client = [&](unsigned id) {
        std::mt19937 random(id + 1);
        httplib::Client cli(plan.host, plan.port);
        cli.set_keep_alive(true);
        cli.set_tcp_nodelay(true);
        cli.set_read_timeout(30, 0);
        std::vector<double> mine;
        for (;;) {
            const unsigned k = next++;
            if (k >= plan.requests) break;
            // Checked only between requests, so one already under way may run past the limit. The
            // number just drawn is never sent, which leaves done below the planned requests.
            if (std::chrono::steady_clock::now() > end) {
                std::lock_guard lock(mutex);
                result.timedOut = true;
                break;
            }
            const std::string target = Target(plan, random, k);
            const auto t0 = std::chrono::steady_clock::now();
            auto res = cli.Get(target.c_str());
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            mine.push_back(ms);
            // A 200 alone is not enough: the closing tag shows that the page came through to its
            // end.
            const bool ok = res && res->status == 200 && res->body.find("</html>") != std::string::npos;
            std::lock_guard lock(mutex);
            ++result.done;
            if (!ok) {
                ++result.failed;
                if (result.failures.size() < 5)
                    result.failures.push_back(target + ": " +
                                              (res ? std::to_string(res->status) : httplib::to_string(res.error())));
            }
        }
        std::lock_guard lock(mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < plan.clients; ++i) threads.emplace_back(client, i);
    for (auto &t : threads) t.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // The index is rounded down: of 10 latencies, 0.50 picks index 5 and 0.99 picks index 9.
        auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))]; };
        result.p50ms = at(0.50);
        result.p99ms = at(0.99);
        result.maxms = latencies.back();
    }
    return result;
}

long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The number parse skips the blanks after the label and stops at the unit. If the process is
    // gone, the file does not open and the loop never runs.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

}  // namespace fw3::servetest

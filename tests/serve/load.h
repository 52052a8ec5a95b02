// A load on a running `fw3 serve`: clients on threads of their own, each
// with its own connection, asking for the collection, pages of documents and
// searches until the requests are done or the time is up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fw3::servetest {

struct LoadPlan {
    std::string host = "127.0.0.1";
    int port = 0;
    unsigned clients = 32;
    unsigned requests = 2000;                  // in all
    std::chrono::seconds timeLimit{120};
    std::vector<std::string> documents;        // collection names
    std::vector<unsigned> pages;               // the page count of each
    std::vector<std::string> words;            // to search for
};

struct LoadResult {
    unsigned done = 0, failed = 0;
    std::vector<std::string> failures;          // the first few
    double seconds = 0;
    double p50ms = 0, p99ms = 0, maxms = 0;
    bool timedOut = false;
};

LoadResult RunLoad(const LoadPlan &plan);

// The resident memory of a process, in KiB (0 when unknown).
long ResidentKiB(int pid);

}  // namespace fw3::servetest

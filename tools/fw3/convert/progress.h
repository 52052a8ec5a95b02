// The progress of `fw3 convert` on the terminal: a bar with counts and
// throughput while documents are converted, error lines as they come, and
// the summary at the end. Every member may be called from any worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace fw3::cli {

class Progress {
public:
    // Without `quiet`, a bar on standard error when it is a terminal.
    explicit Progress(bool quiet);

    // One more document found; the walk has ended.
    void Add();
    void WalkDone();
    // A document done: its size, whether it failed, and its error line.
    void Done(uint64_t bytes, bool failed, const std::string &errorLine);
    // The documents done that were not converted in full, for the summary:
    // CSV found no table section in them, their outputs were there before
    // (--skip-existing), they were written up to their damage (--salvage).
    struct Others {
        size_t noTable = 0, existing = 0, damaged = 0;
    };
    // The summary line (none when quiet).
    void Finish(const Others &others, bool quiet);
    // An error line of the walk, shown at once.
    void Line(const std::string &line);
    size_t failed() const { return failed_; }

private:
    using Clock = std::chrono::steady_clock;
    // The bar as it stands; the mutex is held.
    void Draw();
    double Rate() const;

    std::mutex mutex_;
    size_t total_ = 0, done_ = 0, failed_ = 0;
    bool walking_ = true;
    uint64_t bytes_ = 0;
    bool bar_;
    Clock::time_point start_, shown_{};
};

}  // namespace fw3::cli

/*
 * Counts the documents found and done under one mutex and shows them on standard error. Add raises
 * the total; Done settles one document, prints its error line and redraws the bar when that is
 * due. WalkDone lets the last bar through, and Finish clears the bar and writes the summary. Draw
 * and Rate read the counters without locking, so their callers hold the mutex.
 */
#include "convert/progress.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "sys/platform.h"

namespace fw3::cli {

Progress::Progress(bool quiet) : bar_(!quiet && platform::StderrIsTerminal()), start_(Clock::now()) {}

void Progress::Add() {
    std::lock_guard lock(mutex_);
    ++total_;
}

void Progress::WalkDone() {
    std::lock_guard lock(mutex_);
    walking_ = false;
    // Every document found may be done already, its last bar held back
    // while the walk went on: the bar is drawn at its end here.
    if (bar_ && total_ != 0 && done_ == total_) Draw();
}

void Progress::Done(uint64_t bytes, bool failed, const std::string &errorLine) {
    std::lock_guard lock(mutex_);
    ++done_;
    bytes_ += bytes;
    if (failed) ++failed_;
    if (!errorLine.empty()) {
        if (bar_) std::cerr << "\r\x1b[K";
        std::cerr << errorLine << "\n";
        // The error line took the bar's place; a zero time makes the last drawing look long past,
        // so the check below does not hold the new bar back.
        shown_ = Clock::time_point{};
    }
    if (!bar_) return;
    auto now = Clock::now();
    // Bars are at least 100 ms apart, except the one for the last document. While the walk goes
    // on, done_ may equal total_ with more documents to come, so that alone does not lift the
    // limit.
    if ((walking_ || done_ != total_) && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    Draw();
}

void Progress::Finish(const Others &others, bool quiet) {
    std::lock_guard lock(mutex_);
    if (bar_) std::cerr << "\r\x1b[K";
    if (quiet) return;
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string more;
    if (others.damaged != 0) more += ", " + std::to_string(others.damaged) + " with damage";
    if (others.noTable != 0) more += ", " + std::to_string(others.noTable) + " without a table section";
    if (others.existing != 0) more += ", " + std::to_string(others.existing) + " already converted";
    char line[320];
    // Damaged documents stay in the first count because they were written: 10 done, with 1 failed,
    // 2 without a table and 3 existing, gives 4 converted.
    std::snprintf(line, sizeof line, "fw3: converted %zu of %zu files (%zu failed%s) in %.2f s, %.1f MB/s\n",
                  done_ - failed_ - others.noTable - others.existing, total_, failed_, more.c_str(), seconds, Rate());
    std::cerr << line;
}

void Progress::Line(const std::string &line) {
    std::lock_guard lock(mutex_);
    if (bar_) std::cerr << "\r\x1b[K";
    std::cerr << line << "\n";
    shown_ = Clock::time_point{};
}

void Progress::Draw() {
    const int width = 30;
    // A total of zero would divide by zero, so it shows a full bar. With 7 of 20 done, 30 * 7 / 20
    // fills 10 places, rounded down.
    int filled = total_ == 0 ? width : static_cast<int>(width * done_ / total_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    char line[200];
    std::snprintf(line, sizeof line, "\r\x1b[K[%s] %zu/%zu files, %zu failed, %.1f MB/s", bar.c_str(), done_, total_,
                  failed_, Rate());
    std::cerr << line << std::flush;
}

double Progress::Rate() const {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return seconds > 0 ? static_cast<double>(bytes_) / 1e6 / seconds : 0.0;
}

}  // namespace fw3::cli

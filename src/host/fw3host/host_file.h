// A HostFile over an open file descriptor. The filter does its own
// buffering (2048-byte windows); this object only reads, seeks and tells.
#pragma once

#include <cstdint>
#include <string>

#include "fw3filter/fw3filter.h"

namespace fw3::host {

// Standard layout with the HostFile first, so the filter's HostFile pointer
// leads back to this object.
struct FileHostFile {
    HostFile file;        // the five members the filter sees
    int fd = -1;
    uint64_t position = 0;  // where the next Read starts
    uint64_t size = 0;      // the file's size when it was opened
    // Set when the filter asked for a position beyond the end of the file:
    // a document that refers past its end is truncated or damaged.
    bool beyondEnd = false;
    uint64_t furthest = 0;  // the highest position asked for
    // Set when a Read started at or past the end: the filter looked for
    // data after the last byte (the end of the document, or a block it
    // refers to that is not there).
    bool endReached = false;
    uint64_t reads = 0, seeks = 0, tells = 0;
};

// Opens a regular file for reading. Throws Error(kInput) with the reason
// ("No such file or directory", "is a directory", ...).
class InputFile {
public:
    explicit InputFile(const std::string &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    HostFile *hostFile() { return &state_.file; }
    const FileHostFile &state() const { return state_; }
    uint64_t size() const { return state_.size; }
    // Rewinds the position and clears the counters and the beyond-end flag.
    void Reset();

private:
    FileHostFile state_;
};

}  // namespace fw3::host

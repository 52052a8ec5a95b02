// A HostFile over an open file descriptor. The filter does its own
// buffering (2048-byte windows); this object only reads, seeks and tells.
#pragma once

#include <cstdint>
#include <memory>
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
    // Set when a Read started at or past the end: the filter looked for
    // data after the last byte (the end of the document, or a block it
    // refers to that is not there).
    bool endReached = false;
    // The host's own read-ahead: the filter asks for 2048 bytes at a time,
    // and often for the same stretch again after a seek; one system call
    // brings kCacheSize bytes, and Reads inside them make none.
    static constexpr uint32_t kCacheSize = 1u << 16;
    uint8_t *cache = nullptr;  // kCacheSize bytes, owned by the InputFile
    uint64_t cacheStart = 0;   // file position of cache[0]
    uint32_t cacheFilled = 0;  // valid bytes in cache
    uint64_t endAt = UINT64_MAX;  // where a read found the end of the file
    // When set, a word that is cleared whenever beyondEnd or endReached is
    // set: a session's limit for characters that take its short way, which
    // must end the moment either flag changes.
    uint32_t *clearOnEnd = nullptr;
};

// Opens a regular file for reading. Throws Error(kInput) with the reason
// ("No such file or directory", "is a directory", ...).
class InputFile {
public:
    explicit InputFile(const std::string &path);
    // The same over a descriptor opened for reading, which it takes over
    // (closed on failure too): for hosts that open files their own way,
    // such as below a directory's descriptor without following links.
    explicit InputFile(int fd);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    HostFile *hostFile() { return &state_.file; }
    const FileHostFile &state() const { return state_; }
    // The word to clear whenever the end flags are set (FileHostFile).
    void ClearOnEnd(uint32_t *word) { state_.clearOnEnd = word; }
    uint64_t size() const { return state_.size; }
    // Before a document is read again from a remembered place: what the
    // last reading saw of the file's end no longer holds.
    void ForgetEnd() { state_.beyondEnd = state_.endReached = false; }

private:
    FileHostFile state_;
    std::unique_ptr<uint8_t[]> cache_;
};

}  // namespace fw3::host

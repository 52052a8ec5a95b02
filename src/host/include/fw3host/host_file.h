// A HostFile over an open file: a descriptor, or a HANDLE on Windows. The
// filter does its own buffering (2048-byte windows); this object only
// reads, seeks and tells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fw3filter/fw3filter.h"
#include "fw3host/native_file.h"

namespace fw3::host {

// Standard layout with the HostFile first, so the filter's HostFile pointer
// leads back to this object.
struct FileHostFile {
    HostFile file;        // the five members the filter sees
    NativeFile handle{};
    bool open = false;  // handle is the file's
    uint64_t position = 0;  // where the next Read starts
    // The file's size when it was opened: the document is that many bytes,
    // whatever is appended later.
    uint64_t size = 0;
    // Set when a Read started beyond the end of the file: a document that
    // takes data from past its end is truncated or damaged. A seek there is
    // not (a reader may place itself at a block and then not read it).
    bool beyondEnd = false;
    // Set when a Read started at or past the end: the filter looked for
    // data after the last byte (the end of the document, or a block it
    // refers to that is not there).
    bool endReached = false;
    // Set, with beyondEnd, when the file could not be read: an error of the
    // system's read (its error number), or kShrank when the file is shorter than
    // it was when opened. Every later Read fails too.
    int failure = 0;
    static constexpr int kShrank = -1;
    // When set, a word that is cleared whenever beyondEnd or endReached is
    // set: a session's limit for characters that take its short way, which
    // must end the moment either flag changes.
    uint32_t *clearOnEnd = nullptr;

    // The host's own read-ahead. The filter asks for 2048 bytes at a time,
    // often for the same stretch again after a seek, and a table's reader
    // goes back and forth between places far apart (its list of rows near
    // the table's start and the rows behind it). A few windows, each
    // kWindowSize bytes at a multiple of kWindowSize, kept by when they
    // were last used, let each place keep its own: reading a document
    // costs about one system call per kWindowSize bytes, whatever the
    // order of the filter's reads.
    //
    // The file is read, not mapped: a mapped file that shrinks under the
    // reader raises SIGBUS at the first byte past its new end, inside the
    // filter's call, where nothing can turn it into an error message.
    static constexpr uint32_t kWindowSize = 1u << 16;
    static constexpr uint32_t kWindows = 4;
    struct Window {
        uint64_t start = UINT64_MAX;  // file position of data[0]; UINT64_MAX: empty
        uint32_t filled = 0;          // valid bytes
        uint64_t used = 0;            // when it last served a Read
        uint8_t *data = nullptr;      // kWindowSize bytes, owned by the InputFile
    };
    Window windows[kWindows];
    uint32_t windowCount = 0;  // windows with memory (no more than the file needs)
    uint64_t reads = 0;        // Reads served, the clock of `used`
    uint64_t systemReads = 0;  // system reads made
};

// Opens a regular file for reading. Throws Error(kInput) with the reason
// ("No such file or directory", "is a directory", ...). Opening never
// waits: a FIFO or a device without a partner is refused, not waited for.
class InputFile {
public:
    explicit InputFile(const std::string &path);
    // The same over a file opened for reading, which it takes over (closed
    // on failure too): for hosts that open files their own way, such as
    // below a directory's descriptor without following links.
    explicit InputFile(NativeFile file);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    HostFile *hostFile() { return &state_.file; }
    const FileHostFile &state() const { return state_; }
    // The word to clear whenever the end flags are set (FileHostFile).
    void ClearOnEnd(uint32_t *word) { state_.clearOnEnd = word; }
    uint64_t size() const { return state_.size; }
    // Why the file could not be read ("the file shrank while it was read",
    // the system's reason); empty while it could.
    std::string FailureMessage() const;
    // Before a document is read again from a remembered place: what the
    // last reading saw of the file's end no longer holds (a file that could
    // not be read stays so).
    void ForgetEnd() {
        state_.endReached = false;
        state_.beyondEnd = state_.failure != 0;
    }

private:
    FileHostFile state_;
    std::unique_ptr<uint8_t[]> memory_;
};

}  // namespace fw3::host

// A HostFile over bytes in memory, which logs every call the filter makes on
// it and can be told to fail, deliver short reads or move between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw3filter/fw3filter.h"

namespace fw3::kit {

class MemoryFile {
public:
    MemoryFile() : MemoryFile(std::vector<uint8_t>{}) {}
    explicit MemoryFile(std::vector<uint8_t> bytes);
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // The HostFile to hand to the filter.
    HostFile *host() { return &hook_.file; }

    // The file's contents and position; a test may change both between the
    // filter's calls (the host moving its own file).
    std::vector<uint8_t> bytes;
    uint32_t position = 0;

    // Failures. A failing Read stores `countOnFailure` (when set) as its count
    // and delivers nothing.
    bool failRead = false;
    std::optional<uint32_t> countOnFailure;
    bool failSeek = false;
    bool failTell = false;
    // At most this many bytes per Read, however many are asked for.
    uint32_t readLimit = UINT32_MAX;
    // Stored as Read's count in place of the number delivered: a host that
    // overstates what it read.
    std::optional<uint32_t> statedCount;

    // Every call, in order: "Tell() -> 0", "Seek(0, 4096)", "Read(2048) -> 952";
    // a call that failed ends in " failed".
    std::vector<std::string> log;
    // Off: nothing is logged (a benchmark's host, whose calls must cost
    // next to nothing whatever the size of the document).
    bool logCalls = true;
    // The number of calls of Read, Seek or Tell in the log.
    int Calls(std::string_view member) const;
    void ClearLog() { log.clear(); }

private:
    struct Hook {
        HostFile file;
        MemoryFile *owner;
    };
    static MemoryFile &Of(HostFile *file);
    static int32_t FW3_CALL Unused(HostFile *file);
    static int32_t FW3_CALL Read(HostFile *file, uint8_t *buffer, uint32_t size, uint32_t *count);
    static int32_t FW3_CALL Seek(HostFile *file, uint32_t origin, uint32_t offset);
    static int32_t FW3_CALL Tell(HostFile *file, uint32_t *position);

    Hook hook_;
};

}  // namespace fw3::kit

/*
 * Serves the filter's file calls from a byte vector. The constructor puts static functions into a
 * HostFile; Read, Seek and Tell get back to their MemoryFile through Of, check the failure
 * switches, then use the shared position and log the outcome.
 */
#include "kit/memory_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw3::kit {

MemoryFile::MemoryFile(std::vector<uint8_t> contents) : bytes(std::move(contents)) {
    hook_.file.Reserved1 = &Unused;
    hook_.file.Read = &Read;
    hook_.file.Reserved3 = &Unused;
    hook_.file.Seek = &Seek;
    hook_.file.Tell = &Tell;
    hook_.owner = this;
}

// The cast relies on `file` being the first member of Hook, so that both share one address.
MemoryFile &MemoryFile::Of(HostFile *file) { return *reinterpret_cast<Hook *>(file)->owner; }

int MemoryFile::Calls(std::string_view member) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string &entry) {
        // The '(' must follow at once: "Read" matches "Read(2048) -> 952", but "Rea" does not.
        // Failed calls count too.
        return entry.compare(0, member.size(), member) == 0 && entry.size() > member.size() &&
               entry[member.size()] == '(';
    }));
}

int32_t FW3_CALL MemoryFile::Unused(HostFile *) {
    // The filter never calls the first and third members.
    std::abort();
}

int32_t FW3_CALL MemoryFile::Read(HostFile *file, uint8_t *buffer, uint32_t size, uint32_t *count) {
    MemoryFile &f = Of(file);
    auto entry = [&] { return "Read(" + std::to_string(size) + ")"; };
    if (f.failRead) {
        if (f.countOnFailure) *count = *f.countOnFailure;
        if (f.logCalls) f.log.push_back(entry() + " failed");
        return 1;
    }
    // A position at or past the end leaves 0 bytes and the read still succeeds; without the
    // comparison the subtraction would wrap.
    uint32_t available = f.position < f.bytes.size() ? static_cast<uint32_t>(f.bytes.size()) - f.position : 0;
    uint32_t n = std::min({available, size, f.readLimit});
    if (n > 0) std::memcpy(buffer, f.bytes.data() + f.position, n);
    f.position += n;
    *count = f.statedCount ? *f.statedCount : n;
    // The log and the position follow the bytes delivered, even when statedCount gives the filter
    // another number.
    if (f.logCalls) f.log.push_back(entry() + " -> " + std::to_string(n));
    return 0;
}

int32_t FW3_CALL MemoryFile::Seek(HostFile *file, uint32_t origin, uint32_t offset) {
    MemoryFile &f = Of(file);
    auto entry = [&] { return "Seek(" + std::to_string(origin) + ", " + std::to_string(offset) + ")"; };
    // Stays -1 for an unknown origin, which the range check then refuses.
    int64_t target = -1;
    switch (origin) {
        case 0: target = offset; break;
        // Here and from the end the offset is signed: 0xFFFFFFFC at position 10 gives 6.
        case 1: target = int64_t{f.position} + static_cast<int32_t>(offset); break;
        case 2: target = static_cast<int64_t>(f.bytes.size()) + static_cast<int32_t>(offset); break;
        default: break;
    }
    // A target past the end of the bytes is accepted; a refused one leaves the position as it was.
    if (f.failSeek || target < 0 || target > int64_t{UINT32_MAX}) {
        if (f.logCalls) f.log.push_back(entry() + " failed");
        return 1;
    }
    f.position = static_cast<uint32_t>(target);
    if (f.logCalls) f.log.push_back(entry());
    return 0;
}

int32_t FW3_CALL MemoryFile::Tell(HostFile *file, uint32_t *position) {
    MemoryFile &f = Of(file);
    if (f.failTell) {
        if (f.logCalls) f.log.push_back("Tell() failed");
        return 1;
    }
    *position = f.position;
    if (f.logCalls) f.log.push_back("Tell() -> " + std::to_string(f.position));
    return 0;
}

}  // namespace fw3::kit

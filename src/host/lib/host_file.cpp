#include "fw3host/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "fw3host/errors.h"
#include "fw3host/host_file_system.h"

namespace fw3::host {
namespace {

using Window = FileHostFile::Window;

FileHostFile *Self(HostFile *file) { return reinterpret_cast<FileHostFile *>(file); }

void ClearShortWay(FileHostFile *f) {
    if (f->clearOnEnd != nullptr) *f->clearOnEnd = 0;
}

// A Read that starts at `position`, at or past the end of the file.
void MarkEnd(FileHostFile *f, uint64_t position) {
    f->endReached = true;
    if (position > f->size) f->beyondEnd = true;
    ClearShortWay(f);
}

void Fail(FileHostFile *f, int why) {
    f->failure = why;
    // Nothing read after a failure is the document's: the session stops
    // taking content as it does past the end.
    f->beyondEnd = true;
    ClearShortWay(f);
}

// Fills `w` with the window that starts at `start`; false when the file
// could not be read or holds fewer bytes than it did when it was opened.
bool Fill(FileHostFile *f, Window &w, uint64_t start) {
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(FileHostFile::kWindowSize, f->size - start));
    w.start = UINT64_MAX;
    uint32_t got = 0;
    while (got < want) {
        int error = 0;
        const int64_t n = system::ReadAt(f->handle, w.data + got, want - got, start + got, error);
        ++f->systemReads;
        if (n <= 0) {
            Fail(f, n < 0 ? error : FileHostFile::kShrank);
            return false;
        }
        got += static_cast<uint32_t>(n);
    }
    w.start = start;
    w.filled = want;
    return true;
}

// The window that holds position `at` (below the size), read from the file
// into the least recently used one when none does; null on failure.
const Window *WindowAt(FileHostFile *f, uint64_t at) {
    const uint64_t start = at & ~uint64_t{FileHostFile::kWindowSize - 1};
    Window *oldest = &f->windows[0];
    for (uint32_t i = 0; i < f->windowCount; ++i) {
        Window &w = f->windows[i];
        if (w.start == start) {
            w.used = f->reads;
            return &w;
        }
        if (w.used < oldest->used) oldest = &w;
    }
    if (!Fill(f, *oldest, start)) return nullptr;
    oldest->used = f->reads;
    return oldest;
}

extern "C" {

static int32_t FW3_CALL FileReserved(HostFile *) { return 0; }

static int32_t FW3_CALL FileRead(HostFile *file, uint8_t *buffer, uint32_t size, uint32_t *count) {
    FileHostFile *f = Self(file);
    *count = 0;
    if (f->failure != 0) return 1;
    ++f->reads;
    if (f->position >= f->size) {
        MarkEnd(f, f->position);
        return 0;
    }
    const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(size, f->size - f->position));
    uint32_t done = 0;
    while (done < wanted) {
        const uint64_t at = f->position + done;
        const Window *w = WindowAt(f, at);
        if (w == nullptr) return 1;
        const auto offset = static_cast<uint32_t>(at - w->start);
        const uint32_t n = std::min(w->filled - offset, wanted - done);
        std::memcpy(buffer + done, w->data + offset, n);
        done += n;
    }
    f->position += done;
    *count = done;
    return 0;
}

static int32_t FW3_CALL FileSeek(HostFile *file, uint32_t origin, uint32_t offset) {
    FileHostFile *f = Self(file);
    int64_t target;
    if (origin == 2) {
        target = static_cast<int64_t>(f->size) + static_cast<int32_t>(offset);
    } else if (origin == 0) {
        target = offset;
    } else {
        return 1;
    }
    if (target < 0) return 1;
    f->position = static_cast<uint64_t>(target);
    return 0;
}

static int32_t FW3_CALL FileTell(HostFile *file, uint32_t *position) {
    FileHostFile *f = Self(file);
    if (f->position > UINT32_MAX) return 1;
    *position = static_cast<uint32_t>(f->position);
    return 0;
}

}  // extern "C"

}  // namespace

InputFile::InputFile(const std::string &path) : InputFile(system::OpenForReading(path)) {}

InputFile::InputFile(NativeFile file) {
    const uint64_t size = system::RegularFileSize(file);
    if (size > UINT32_MAX) {
        system::Close(file);
        throw Error(Error::Kind::kInput, "larger than 4 GiB, beyond the positions a Framework III document can hold");
    }
    state_.file.Reserved1 = &FileReserved;
    state_.file.Read = &FileRead;
    state_.file.Reserved3 = &FileReserved;
    state_.file.Seek = &FileSeek;
    state_.file.Tell = &FileTell;
    state_.handle = file;
    state_.open = true;
    state_.size = size;

    // As many windows as the file has stretches of kWindowSize, up to
    // kWindows; a file smaller than one window gets a window of its size.
    constexpr uint64_t kSize = FileHostFile::kWindowSize;
    const uint64_t stretches = (state_.size + kSize - 1) / kSize;
    state_.windowCount = static_cast<uint32_t>(std::min<uint64_t>(FileHostFile::kWindows, stretches));
    const size_t each = static_cast<size_t>(std::min(kSize, state_.size));
    memory_.reset(new uint8_t[each * state_.windowCount]);  // left uninitialized: read into before use
    for (uint32_t i = 0; i < state_.windowCount; ++i) state_.windows[i].data = memory_.get() + each * i;
}

InputFile::~InputFile() {
    if (state_.open) system::Close(state_.handle);
}

std::string InputFile::FailureMessage() const {
    if (state_.failure == 0) return {};
    if (state_.failure == FileHostFile::kShrank) return "the file shrank while it was being read";
    return "cannot read it: " + system::ErrorText(state_.failure);
}

}  // namespace fw3::host

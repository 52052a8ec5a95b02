/*
 * Gives the filter its input file through C-style routines that all work on one FileHostFile,
 * reading through a 64 KiB cache. The constructor checks the file and fills in the routine
 * pointers. After that a seek only moves the logical position, and a read copies from the cache or
 * refills it with pread, so the descriptor's own offset plays no part. Seeks and reads also record
 * when the filter reaches past the file's end.
 */
#include "fw3host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "fw3host/errors.h"

namespace fw3::host {
namespace {

FileHostFile *Self(HostFile *file) { return reinterpret_cast<FileHostFile *>(file); }

// Landing exactly on the end is allowed: in a 100-byte file, position 100 sets nothing here and
// 101 sets beyondEnd.
void Note(FileHostFile *f, uint64_t position) {
    if (position > f->size) {
        f->beyondEnd = true;
        if (f->clearOnEnd != nullptr) *f->clearOnEnd = 0;
    }
}

extern "C" {

static int32_t FW3_CALL FileReserved(HostFile *) { return 0; }

static int32_t FW3_CALL FileRead(HostFile *file, uint8_t *buffer, uint32_t size, uint32_t *count) {
    FileHostFile *f = Self(file);
    *count = 0;
    Note(f, f->position);
    // Only the start of the read counts. With 100 bytes, a read of 20 at 90 leaves endReached
    // alone and the next one, at 100, sets it.
    if (f->position >= f->size) {
        f->endReached = true;
        if (f->clearOnEnd != nullptr) *f->clearOnEnd = 0;
    }
    uint32_t done = 0;
    while (done < size) {
        const uint64_t at = f->position + done;
        if (at >= f->cacheStart && at < f->cacheStart + f->cacheFilled) {
            const uint64_t left = f->cacheStart + f->cacheFilled - at;
            // A read may straddle the cache: with bytes 0 to 65535 cached, 2048 bytes from 65000
            // copy 536 here, then 1512 after a refill.
            const uint32_t n = left < size - done ? static_cast<uint32_t>(left) : size - done;
            std::memcpy(buffer + done, f->cache + (at - f->cacheStart), n);
            done += n;
            continue;
        }
        // The end of the file, once a read has met it, is not asked for again
        // (the filter asks once for every byte it takes past the end).
        if (at >= f->endAt) break;
        ssize_t n = pread(f->fd, f->cache, FileHostFile::kCacheSize, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            // The failed call may have overwritten part of the cache, so none of it counts as
            // valid any more. The position has not moved.
            f->cacheFilled = 0;
            return 1;
        }
        if (static_cast<uint32_t>(n) < FileHostFile::kCacheSize) f->endAt = at + static_cast<uint64_t>(n);
        if (n == 0) break;
        f->cacheStart = at;
        f->cacheFilled = static_cast<uint32_t>(n);
    }
    f->position += done;
    *count = done;
    return 0;
}

static int32_t FW3_CALL FileSeek(HostFile *file, uint32_t origin, uint32_t offset) {
    FileHostFile *f = Self(file);
    int64_t target;
    if (origin == 2) {
        // From the end the offset is signed: 0xFFFFFFF0 is -16, which gives 84 in a 100-byte file.
        target = static_cast<int64_t>(f->size) + static_cast<int32_t>(offset);
    } else if (origin == 0) {
        target = offset;
    } else {
        return 1;
    }
    if (target < 0) return 1;
    f->position = static_cast<uint64_t>(target);
    Note(f, f->position);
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

InputFile::InputFile(const std::string &path) : cache_(new uint8_t[FileHostFile::kCacheSize]) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(Error::Kind::kInput, std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // close may change errno, so it is saved first. The destructor does not run when a
        // constructor throws, hence a close on each failing path.
        int e = errno;
        close(fd);
        throw Error(Error::Kind::kInput, std::strerror(e));
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        throw Error(Error::Kind::kInput, "is a directory");
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        throw Error(Error::Kind::kInput, "not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        close(fd);
        throw Error(Error::Kind::kInput, "larger than 4 GiB, beyond the positions a Framework III document can hold");
    }
    state_.file.Reserved1 = &FileReserved;
    state_.file.Read = &FileRead;
    state_.file.Reserved3 = &FileReserved;
    state_.file.Seek = &FileSeek;
    state_.file.Tell = &FileTell;
    state_.fd = fd;
    state_.size = static_cast<uint64_t>(st.st_size);
    state_.cache = cache_.get();
}

InputFile::~InputFile() {
    if (state_.fd >= 0) close(state_.fd);
}

}  // namespace fw3::host

/*
 * Collects bytes for numbered bands and later hands each band to a sink in the order its bytes
 * came. Append gathers them in memory until the total over all bands reaches the bound; Spill then
 * moves every band's bytes to the end of one shared file and records each piece as a chunk.
 * WriteOut reads a band's chunks first and its pending bytes last, since those arrived after the
 * last spill.
 */
#include "band_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fw3host/errors.h"

namespace fw3::cli {
namespace {

[[noreturn]] void Fail(const char *what) {
    throw host::Error(host::Error::Kind::kOutput, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

BandSpill::~BandSpill() {
    if (fd_ >= 0) close(fd_);
}

void BandSpill::Append(size_t band, std::string_view bytes) {
    if (bands_.size() <= band) bands_.resize(band + 1);
    bands_[band].pending.append(bytes.data(), bytes.size());
    pending_ += bytes.size();
    if (pending_ >= bound_ && !noFile_) Spill();
}

bool BandSpill::OpenFile() {
    const char *dir = std::getenv("TMPDIR");
    std::string where = dir != nullptr && *dir != '\0' ? dir : "/tmp";
#ifdef O_TMPFILE
    fd_ = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
#endif
    std::string name = where + "/.fw3-table-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    // The name goes at once while the descriptor stays usable, so the file vanishes when it is
    // closed, however the process ends.
    unlink(name.c_str());
    return true;
}

void BandSpill::Spill() {
    if (fd_ < 0 && !OpenFile()) {
        // Remembered so that later appends do not try again; the bytes stay pending.
        noFile_ = true;
        return;
    }
    for (Band &band : bands_) {
        if (band.pending.empty()) continue;
        // A write may take only part of the bytes, so end_ moves only once the whole piece is
        // down.
        for (size_t done = 0; done < band.pending.size();) {
            ssize_t n = pwrite(fd_, band.pending.data() + done, band.pending.size() - done,
                               static_cast<off_t>(end_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("cannot write a temporary file");
            done += static_cast<size_t>(n);
        }
        band.chunks.push_back({end_, band.pending.size()});
        end_ += band.pending.size();
        band.pending.clear();
    }
    pending_ = 0;
}

void BandSpill::WriteOut(size_t band, ByteSink &out) {
    if (band >= bands_.size()) return;
    Band &b = bands_[band];
    std::string buffer;
    for (const Chunk &chunk : b.chunks) {
        for (size_t done = 0; done < chunk.size;) {
            buffer.resize(std::min<size_t>(chunk.size - done, size_t(1) << 16));
            ssize_t n = pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(chunk.offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) errno = EIO;  // shorter than what was written to it
            if (n <= 0) Fail("cannot read a temporary file");
            out.Write({buffer.data(), static_cast<size_t>(n)});
            done += static_cast<size_t>(n);
        }
    }
    out.Write(b.pending);
    // Spilled bytes were already taken off this count.
    pending_ -= b.pending.size();
    b = Band{};
}

}  // namespace fw3::cli

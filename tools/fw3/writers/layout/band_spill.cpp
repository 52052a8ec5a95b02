/*
 * Gathers text per band in memory and, once the total over the bands reaches the bound, moves it
 * to one scratch file they share, each band keeping a list of its chunks there. Writing a band out
 * replays its chunks, then its pending text.
 */
#include "writers/layout/band_spill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "sys/platform.h"

namespace fw3::cli {

BandSpill::BandSpill(size_t memoryBound) : bound_(memoryBound) {}

BandSpill::~BandSpill() = default;

void BandSpill::Append(size_t band, std::string_view bytes) {
    if (bands_.size() <= band) bands_.resize(band + 1);
    bands_[band].pending.append(bytes.data(), bytes.size());
    pending_ += bytes.size();
    if (pending_ >= bound_ && !noFile_) Spill();
}

bool BandSpill::OpenFile() {
    std::string error;
    file_ = platform::ScratchFile::Make(error);
    return file_ != nullptr;
}

void BandSpill::Spill() {
    if (!file_ && !OpenFile()) {
        // Remembered so that Append does not try again; the pending text stays where it is.
        noFile_ = true;
        return;
    }
    for (Band &band : bands_) {
        if (band.pending.empty()) continue;
        file_->WriteAt(end_, band.pending);
        // Recorded before end_ moves on: first pieces of 100 and 50 bytes get offsets 0 and 100.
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
            const size_t n = file_->ReadAt(chunk.offset + done, buffer.data(), buffer.size());
            // Shorter than what was written to it.
            if (n == 0)
                throw host::Error(host::Error::Kind::kOutput,
                                  std::string("cannot read a temporary file: ") + std::strerror(EIO));
            out.Write({buffer.data(), n});
            done += n;
        }
    }
    // Pending text came after every chunk of the band, so it goes last.
    out.Write(b.pending);
    // Must precede the reset below, which loses the size.
    pending_ -= b.pending.size();
    b = Band{};
}

}  // namespace fw3::cli

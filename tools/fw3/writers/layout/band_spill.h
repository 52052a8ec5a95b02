// The lines of a wide table's later bands, kept until the table ends: in
// memory up to a bound, beyond it in a scratch file (platform.h: unnamed,
// in $TMPDIR, else /tmp). Where no temporary file can be made, everything stays in
// memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"
#include "sys/platform.h"

namespace fw3::cli {

class BandSpill {
public:
    explicit BandSpill(size_t memoryBound = size_t(1) << 18);
    ~BandSpill();
    BandSpill(const BandSpill &) = delete;
    BandSpill &operator=(const BandSpill &) = delete;

    void Append(size_t band, std::string_view bytes);
    // Writes what band `band` holds, in the order it came, and forgets it.
    // Errors of the temporary file throw host::Error(kOutput).
    void WriteOut(size_t band, ByteSink &out);
    bool usedFile() const { return file_ != nullptr; }

private:
    struct Chunk {
        uint64_t offset;
        size_t size;
    };
    struct Band {
        std::string pending;
        std::vector<Chunk> chunks;
    };
    void Spill();
    bool OpenFile();

    size_t bound_;
    std::vector<Band> bands_;
    size_t pending_ = 0;
    std::unique_ptr<platform::ScratchFile> file_;
    bool noFile_ = false;
    uint64_t end_ = 0;
};

}  // namespace fw3::cli

/*
 * Makes a damaged or shortened copy of a document's bytes, drawing positions and values from a
 * generator seeded on each call, so equal arguments give equal results.
 */
#include "kit/damage.h"

#include <cstdint>
#include <vector>

namespace fw3::kit {

uint64_t Random::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<uint8_t> Damage(const std::vector<uint8_t> &bytes, uint64_t seed, int count) {
    std::vector<uint8_t> out = bytes;
    if (out.empty()) return out;
    Random rng(seed);
    for (int i = 0; i < count; ++i) {
        // Positions may repeat, so fewer than `count` bytes can end up changed.
        uint32_t at = rng.Below(static_cast<uint32_t>(out.size()));
        switch (rng.Below(4)) {
            case 0: out[at] = 0x00; break;
            case 1: out[at] = 0xFF; break;
            default: out[at] = static_cast<uint8_t>(rng.Next()); break;
        }
    }
    return out;
}

std::vector<uint8_t> Truncate(const std::vector<uint8_t> &bytes, uint64_t seed) {
    if (bytes.empty()) return bytes;
    Random rng(seed);
    // The length is 0 to size - 1, so a one-byte input gives an empty result.
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + rng.Below(static_cast<uint32_t>(bytes.size())));
}

}  // namespace fw3::kit

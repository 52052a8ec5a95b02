// Deterministic damage to documents, for tests that a reader survives any
// input: the same seed gives the same damage on every platform.
#pragma once

#include <cstdint>
#include <vector>

namespace fw3::kit {

// A small generator with a fixed sequence per seed (splitmix64).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // 0 to bound - 1; bound must not be 0.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

private:
    uint64_t state_;
};

// A copy of `bytes` with `count` bytes overwritten by random values (some
// of them 0x00 or 0xFF, the values that matter most to the format).
std::vector<uint8_t> Damage(const std::vector<uint8_t> &bytes, uint64_t seed, int count);
// A copy cut at a random length below the original.
std::vector<uint8_t> Truncate(const std::vector<uint8_t> &bytes, uint64_t seed);

}  // namespace fw3::kit

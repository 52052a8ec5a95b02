/*
 * Enlarges the buffer by copying what it holds into a bigger block, and converts bytes by widening
 * them for the other Convert.
 */
#include "writers/layout/line_bytes.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace fw3::cli {

void LineBytes::Grow(size_t bytes) {
    // At least doubling keeps repeated appends cheap; an empty buffer asked for 10 bytes gets 266.
    const size_t room = std::max(2 * room_, size_ + bytes + 256);
    auto grown = std::make_unique_for_overwrite<char[]>(room);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    room_ = room;
}

void LineBytes::Convert(const host::CodePage &cp, std::string_view bytes) {
    // Widened to codes a piece at a time, for the code page's fast way.
    char16_t codes[256];
    while (!bytes.empty()) {
        const size_t n = std::min(bytes.size(), sizeof codes / sizeof codes[0]);
        // Without the cast, a signed char 0xE9 would widen to 0xFFE9.
        for (size_t i = 0; i < n; ++i) codes[i] = static_cast<unsigned char>(bytes[i]);
        Convert(cp, std::u16string_view(codes, n));
        bytes.remove_prefix(n);
    }
}

}  // namespace fw3::cli

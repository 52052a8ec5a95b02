// JSON text written by hand: strings escaped by scanning for the few bytes
// that need it and appending the runs between them, numbers with
// std::to_chars. What comes out is what nlohmann-json's dump() writes for
// the same values (compact, ensure_ascii off, invalid UTF-8 replaced).
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fw3host/codepage.h"

namespace fw3::cli {

// A JSON string (quotes included) of `bytes`, which should be UTF-8: '"' and
// '\' take a backslash; backspace, tab, newline, form feed and carriage
// return their short escapes, the other bytes below 0x20 \u00xx; a byte
// that does not belong to a well-formed UTF-8 sequence becomes U+FFFD, one
// for each longest start of a sequence that breaks off (as a decoder that
// starts again at the byte that broke it).
void AppendJsonString(std::string &out, std::string_view bytes);

// The characters of a JSON string whose text is known to be well-formed
// UTF-8 (what the code page converts to): the quotes are not written, and
// bytes from 0x80 up are copied without a look.
void AppendJsonChars(std::string &out, std::string_view utf8);

// Document bytes as JSON strings, through a code page: each byte's form
// (its UTF-8, escaped) from a table made once.
class JsonCodePage {
public:
    explicit JsonCodePage(const host::CodePage &codePage);
    // The JSON string (quotes included) of `bytes`.
    void AppendString(std::string &out, std::string_view bytes) const;

private:
    std::array<uint64_t, 256> forms_{};  // up to 8 bytes, in memory order
    std::array<uint8_t, 256> sizes_{};
    std::array<bool, 256> self_{};       // the byte stands for itself
};

template <typename Integer>
void AppendJsonNumber(std::string &out, Integer value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<size_t>(r.ptr - digits));
}

}  // namespace fw3::cli

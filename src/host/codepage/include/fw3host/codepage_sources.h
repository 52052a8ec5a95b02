// Where the code pages come from: glibc's iconv on POSIX systems, and on
// Windows tables of the program's own, generated from iconv when the
// program is built (codepage_tables.h), so that both read and write every
// page they share alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fw3::host {

// The character of each byte of a single-byte code page; -1 where the page
// defines none (or where iconv gives more than one character).
using CodePagePoints = std::array<int32_t, 256>;

// Fills `points` for the page `name` ("CP850", "IBM850", as iconv takes
// them); false when the source does not know the page.
using CodePageSource = bool (*)(const std::string &name, CodePagePoints &points);
bool IconvCodePage(const std::string &name, CodePagePoints &points);
bool TableCodePage(const std::string &name, CodePagePoints &points);

// UTF-8 text in a code page, for writing documents.
class TextEncoder {
public:
    virtual ~TextEncoder() = default;
    // Appends `utf8` in the page to `out`. False when a character cannot be
    // written in it (or the text is no UTF-8): `stop` is then the offset of
    // that character, and `out` holds the characters before it.
    virtual bool Encode(std::string_view utf8, std::string &out, size_t &stop) const = 0;
};

// An encoder for `encoding`: a code page number ("850") or a name. Throws
// std::invalid_argument("unknown encoding: ...") for a page it does not
// know.
using EncoderMaker = std::unique_ptr<TextEncoder> (*)(const std::string &encoding);
std::unique_ptr<TextEncoder> IconvEncoder(const std::string &encoding);
std::unique_ptr<TextEncoder> TableEncoder(const std::string &encoding);

#if defined(_WIN32)
inline constexpr CodePageSource kSystemCodePages = &TableCodePage;
inline constexpr EncoderMaker kSystemEncoder = &TableEncoder;
#else
inline constexpr CodePageSource kSystemCodePages = &IconvCodePage;
inline constexpr EncoderMaker kSystemEncoder = &IconvEncoder;
#endif

// The name an encoder takes for `encoding`: "CP" before a number.
inline std::string EncoderName(const std::string &encoding) {
    return !encoding.empty() && encoding[0] >= '0' && encoding[0] <= '9' ? "CP" + encoding : encoding;
}

}  // namespace fw3::host

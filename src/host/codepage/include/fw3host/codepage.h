// From the document's DOS code page to UTF-8. The filter hands characters
// over untranslated; this table, built once from the system's code pages
// (codepage_sources.h), translates them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fw3host/codepage_sources.h"

namespace fw3::host {

class CodePage {
public:
    // `encoding`: an iconv name ("CP437", "IBM850") or a bare code page
    // number ("437", "850"). Throws std::invalid_argument when the source
    // does not know it or when it is not a single-byte code page.
    explicit CodePage(const std::string &encoding = "437", CodePageSource source = kSystemCodePages);

    const std::string &name() const { return name_; }

    // Appends the UTF-8 form of each code. A tab stays a tab; other control
    // codes, bytes the code page does not define and codes above 255 become
    // U+FFFD, so that every output is valid text.
    void Append(std::string &out, std::u16string_view codes) const;
    // The same forms written at `out`, which has room for 4 bytes per code
    // and 4 more; returns the end of what was written.
    char *Convert(char *out, std::u16string_view codes) const;
    void Append(std::string &out, std::string_view bytes) const;
    std::string Decode(std::string_view bytes) const;
    // The UTF-8 form of one code.
    std::string_view Of(uint32_t code) const;
    // The character a byte stands for (U+FFFD where its form is the
    // replacement character, a tab for a tab).
    char32_t Point(uint8_t byte) const { return points_[byte]; }

private:
    std::string name_;
    std::array<std::string, 256> table_;
    std::array<char32_t, 256> points_{};
    // The same forms as words for the bulk appends: up to four bytes in
    // the low 32 bits (in memory order), the length above; entry 256 is
    // the replacement character.
    std::array<uint64_t, 257> forms_{};
    // Codes 0x20 to 0x7E stand for themselves (ASCII): copied as they are,
    // several at a time.
    bool asciiSame_ = false;
};

// The number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view text);

}  // namespace fw3::host

/*
 * Converts names between UTF-16 units and UTF-8 bytes, and tests a path's last component against a
 * fixed set of device names. Both conversions pass through one code point at a time: units are
 * paired where they can be and then encoded, bytes are decoded and then split into units. Nothing
 * is kept between calls, so they may come in any order.
 */
#include "fw3host/wide_names.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace fw3::host {
namespace {

bool High(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool Low(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t DecodeUtf8(std::string_view s, size_t i, size_t &length, bool surrogates) {
    const auto b = static_cast<unsigned char>(s[i]);
    length = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so they get
    // 0, as a stray continuation byte does.
    const size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // The mask keeps the lead byte's payload: 0x0F for three bytes, so E2 82 AC grows from 2 to
    // 0x82 to 0x20AC.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = c << 6 | (t & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 passes the byte tests but yields 0, below 0x800; length is still 0 here, which
    // marks the refusal.
    if (c < kLeast[n] || c > 0x10FFFF || (!surrogates && c >= 0xD800 && c <= 0xDFFF)) return 0;
    length = n;
    return c;
}

std::string Utf8FromWide(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t u = wide[i];
        if (High(u) && i + 1 < wide.size() && Low(wide[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::u16string WideFromUtf8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 0;
        const char32_t c = DecodeUtf8(utf8, i, n, true);
        if (n == 0) {
            out += u'\uFFFD';
            // Only one byte is skipped, so decoding resumes at the very next one; a cut-off E2 82
            // becomes two U+FFFD.
            ++i;
            continue;
        }
        i += n;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string DeviceNamed(std::string_view path) {
    const size_t slash = path.find_last_of("/\\:");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Cut at the first dot, before the spaces are trimmed: "con.tar.gz" leaves "con".
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string upper(name);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char *device : {"CON", "PRN", "AUX", "NUL"})
        if (upper == device) return upper;
    // The exact length guards upper[3] and lets "COM10" through as an ordinary name.
    const bool numbered = upper.size() == 4 && upper[3] >= '1' && upper[3] <= '9';
    if (numbered && (upper.starts_with("COM") || upper.starts_with("LPT"))) return upper;
    return {};
}

}  // namespace fw3::host

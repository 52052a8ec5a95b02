/*
 * Prepares names and messages for display, folds letter case for comparing names, and makes random
 * name parts. Display rests on PrintableAt, which measures the character at the start of a string
 * or answers 0. ShownName and OneLine step through their input by that length, or by one byte
 * where it is 0; the first quotes such bytes, the second replaces them. Nothing is kept between
 * calls but RandomSuffix's generator, one per thread.
 */
#include "sys/names.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace fw3::cli {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of the printable UTF-8 character at the start of `s`, or 0
// when it is a control character, a C1 control or not UTF-8 at all.
size_t PrintableAt(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return IsControl(c) ? 0 : 1;
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || n > s.size()) return 0;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        const auto k = static_cast<unsigned char>(s[i]);
        if ((k & 0xC0) != 0x80) return 0;
        code = code << 6 | (k & 0x3F);
    }
    // An overlong form is refused: E0 80 80 decodes to 0, below 0x800. Two bytes need no such
    // test, as their lead byte starts at C2.
    const bool shortest = (n == 3 && code >= 0x800) || (n == 4 && code >= 0x10000 && code <= 0x10FFFF) || n == 2;
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1 = code >= 0x80 && code <= 0x9F;
    return shortest && !surrogate && !c1 ? n : 0;
}

void AppendEscape(std::string &out, unsigned char c) {
    static const char kNamed[] = "abtnvfr";  // \a (7) to \r (13)
    out += '\\';
    if (c >= 7 && c <= 13) {
        out += kNamed[c - 7];
        return;
    }
    // Three digits even for a small value, so that a digit next in the name is not read as part of
    // the escape: 0x1B gives \033.
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string ShownName(std::string_view name) {
    bool plain = true;
    for (size_t i = 0, n; i < name.size() && plain; i += n) plain = (n = PrintableAt(name.substr(i))) != 0;
    if (plain) return std::string(name);

    // Printable runs inside '...', other bytes as $'\...' (several in one),
    // a quote as \'.
    std::string out;
    enum { kOutside, kQuoted, kEscapes } state = kOutside;
    for (size_t i = 0; i < name.size();) {
        const size_t n = PrintableAt(name.substr(i));
        const bool printable = n != 0 && name[i] != '\'';
        const auto wanted = printable ? kQuoted : name[i] == '\'' ? kOutside : kEscapes;
        // A change of state closes the open quote before the next one opens: it's followed by a
        // line break becomes 'it'\''s'$'\n'.
        if (state != wanted && state != kOutside) out += '\'';
        if (state != wanted && wanted == kQuoted) out += '\'';
        if (state != wanted && wanted == kEscapes) out += "$'";
        state = wanted;
        if (printable) {
            out.append(name.substr(i, n));
            i += n;
            continue;
        }
        if (name[i] == '\'') {
            out += "\\'";
        } else {
            AppendEscape(out, static_cast<unsigned char>(name[i]));
        }
        ++i;
    }
    if (state != kOutside) out += '\'';
    return out;
}

std::string OneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size();) {
        const size_t n = PrintableAt(message.substr(i));
        if (n == 0) {
            // One mark per byte, not per character: the C1 control C2 85 gives two, as 85 alone
            // starts no character either.
            out += '?';
            ++i;
        } else {
            out.append(message.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string CaseFolded(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // Two-byte sequences are the letters with a case besides ASCII's
        // that names commonly hold: Latin-1, Latin Extended-A, Greek and
        // Cyrillic. Anything else is kept as it is.
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        // Longer sequences pass through here byte by byte, since neither their lead nor their
        // continuation bytes match the two-byte lead pattern.
        if ((b & 0xE0) != 0xC0 || i + 1 >= utf8.size() || (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) != 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        uint32_t c = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
            (c >= 0x410 && c <= 0x42F)) {
            c += 0x20;
        } else if (c >= 0x400 && c <= 0x40F) {
            c += 0x50;
        } else if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
            c |= 1;
        } else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
            // In these two ranges the capitals are the odd codes, not the even ones as above:
            // 0x141 becomes 0x142, while 0x142 adds 0.
            c += c & 1;
        } else if (c == 0x178) {
            c = 0xFF;
        }
        // The folded codes stay below 0x800, so two bytes suffice and the output is as long as the
        // input.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
        i += 2;
    }
    return out;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    for (char &c : s) c = kChars[rng() % (sizeof kChars - 1)];
    return s;
}

}  // namespace fw3::cli

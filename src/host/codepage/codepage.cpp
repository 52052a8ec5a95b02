/*
 * Turns text in a single-byte code page into UTF-8 by table lookup. The constructor asks the
 * source for the 256 code points once and derives from them a table of UTF-8 strings and a packed
 * copy of it, forms_. The Append overloads and Convert read only the packed copy and Of reads the
 * strings, so the two must stay in step. Bytes without a printable character, and codes above 255,
 * come out as U+FFFD.
 */
#include "fw3host/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fw3host/codepage_tables.h"
#include "fw3host/wide_names.h"

namespace fw3::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char32_t kReplacementPoint = 0xFFFD;

// An empty string is not a number, so it does not become a bare "CP"; "1252" becomes "CP1252".
bool AllDigits(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

CodePage::CodePage(const std::string &encoding, CodePageSource source) {
    name_ = AllDigits(encoding) ? "CP" + encoding : encoding;
    CodePagePoints points{};
    if (!source(name_, points)) {
        std::string message = "unknown encoding: " + encoding;
        if (source == &TableCodePage) message += " (this build reads the code pages " + tables::PageList() + ")";
        throw std::invalid_argument(message);
    }
    int undefined = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const int32_t cp = points[byte];
        // Tab is tested first because the control range below would turn it into the replacement.
        if (byte == '\t') {
            table_[byte].assign(1, '\t');
            points_[byte] = U'\t';
        } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            // Undefined, incomplete (a multi-byte code page) or a control.
            if (cp < 0 && byte >= 0x80) ++undefined;
            table_[byte] = kReplacement;
            points_[byte] = kReplacementPoint;
        } else {
            table_[byte].clear();
            AppendUtf8(table_[byte], static_cast<char32_t>(cp));
            points_[byte] = static_cast<char32_t>(cp);
        }
    }
    for (int code = 0; code <= 256; ++code) {
        std::string_view form = code < 256 ? std::string_view(table_[code]) : kReplacement;
        // The bytes copied into the low word (and copied out of it the
        // same way), the length above.
        uint32_t bytes = 0;
        std::memcpy(&bytes, form.data(), form.size());
        // For U+00E9 the bytes C3 A9 go in the low word and 2 in the high word. Slot 256 holds the
        // replacement, so larger codes need no separate path.
        forms_[code] = bytes | (static_cast<uint64_t>(form.size()) << 32);
    }
    asciiSame_ = true;
    for (int code = 0x20; code < 0x7F; ++code)
        if (table_[code].size() != 1 || table_[code][0] != static_cast<char>(code)) asciiSame_ = false;
    // Only a page with its whole upper half undefined is refused; with fewer gaps, each gap
    // decodes to the replacement.
    if (undefined == 128) throw std::invalid_argument("not a single-byte code page: " + encoding);
}

// The view points into this object's table for codes below 256, so it must not outlive the
// CodePage.
std::string_view CodePage::Of(uint32_t code) const { return code < 256 ? table_[code] : kReplacement; }

void CodePage::Append(std::string &out, std::u16string_view codes) const {
    // Room for the longest form of every code and four bytes of slack, then
    // the end trimmed.
    const size_t at = out.size();
    out.resize(at + 4 * codes.size() + 4);
    char *end = Convert(out.data() + at, codes);
    out.resize(static_cast<size_t>(end - out.data()));
}

// The caller provides four writable bytes per code, since every table step stores four bytes
// whatever the form's length. Returns the end of the output.
char *CodePage::Convert(char *d, std::u16string_view codes) const {
    const char16_t *c = codes.data();
    const char16_t *const end = c + codes.size();
#if defined(__SSE2__)
    // Eight codes at a time while all are ASCII letters, digits and
    // punctuation (0x20 to 0x7E): packed to bytes as they are.
    if (asciiSame_) {
        const __m128i k20 = _mm_set1_epi16(0x20), k5E = _mm_set1_epi16(0x5E), zero = _mm_setzero_si128();
        while (end - c >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
            // code - 0x20 (wrapping below 0x20) at most 0x5E in every lane.
            const __m128i over = _mm_subs_epu16(_mm_sub_epi16(v, k20), k5E);
            // 0x41 gives 0x21, which saturates to 0; 0x7F gives 0x5F and leaves 1; 0x09 wraps to
            // 0xFFE9 and leaves a large value.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(over, zero)) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(v, v));
                d += 8;
                c += 8;
                continue;
            }
            // One code at a time up to the next ASCII one.
            const char16_t *stop = c + 8;
            // One lane out of range sends all eight codes through the table, and the vector test
            // resumes with the next eight.
            for (; c != stop; ++c) {
                const uint64_t form = forms_[*c < 256 ? *c : 256];
                const auto bytes = static_cast<uint32_t>(form);
                std::memcpy(d, &bytes, 4);
                d += form >> 32;
            }
        }
    }
#endif
    // Takes the last codes, fewer than eight, or the whole text when the vector path is not used.
    for (; c != end; ++c) {
        const uint64_t form = forms_[*c < 256 ? *c : 256];
        const auto bytes = static_cast<uint32_t>(form);
        std::memcpy(d, &bytes, 4);
        // Advances by the real length, so the next store overwrites the surplus bytes.
        d += form >> 32;
    }
    return d;
}

void CodePage::Append(std::string &out, std::string_view bytes) const {
    const size_t at = out.size();
    out.resize(at + 4 * bytes.size() + 4);
    char *d = out.data() + at;
    for (char c : bytes) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes.
        const uint64_t form = forms_[static_cast<unsigned char>(c)];
        const auto bytes = static_cast<uint32_t>(form);
        std::memcpy(d, &bytes, 4);
        d += form >> 32;
    }
    out.resize(static_cast<size_t>(d - out.data()));
}

std::string CodePage::Decode(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    Append(out, bytes);
    return out;
}

// Counts code points by skipping continuation bytes (10xxxxxx): C3 A9 counts as 1. The text is not
// validated.
size_t Utf8Length(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace fw3::host

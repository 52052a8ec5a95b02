#include "writers/json_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fw3::cli {
namespace {

// What a byte is to a JSON string: 0 itself, 1 escaped, 2 the start of a
// UTF-8 sequence to check (only where they are checked).
constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> c{};
    for (int b = 0; b < 0x20; ++b) c[b] = 1;
    c['"'] = c['\\'] = 1;
    for (int b = 0x80; b < 0x100; ++b) c[b] = 2;
    return c;
}();

// The first byte at or after `p` that is not itself in a JSON string (from
// 0x80 up too when `high` is set), or `end`.
template <bool high>
const char *FindSpecial(const char *p, const char *end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // A byte from 0x20 up is its own maximum with 0x20.
        const int printable = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        mask |= ~printable & 0xFFFF;
        if constexpr (high) mask |= _mm_movemask_epi8(v);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        const uint8_t c = kClass[static_cast<uint8_t>(*p)];
        if (c == 1 || (high && c == 2)) return p;
    }
    return end;
}

void AppendEscape(std::string &out, uint8_t byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    switch (byte) {
        case '\b': out += 'b'; break;
        case '\t': out += 't'; break;
        case '\n': out += 'n'; break;
        case '\f': out += 'f'; break;
        case '\r': out += 'r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: {
            const char u[] = {'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
            out.append(u, sizeof u);
        }
    }
}

// The length of the well-formed UTF-8 sequence at `p` (its first byte from
// 0x80 up), or 0 with `taken` the bytes of its longest start that could
// still have become one (at least 1).
size_t Utf8Sequence(const uint8_t *p, const uint8_t *end, size_t &taken) {
    const uint8_t lead = p[0];
    size_t n = 0;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    taken = 1;
    if (n == 0) return 0;
    for (size_t i = 1; i < n; ++i) {
        if (p + i == end) return 0;
        const uint8_t b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
        taken = i + 1;
    }
    return n;
}

}  // namespace

void AppendJsonChars(std::string &out, std::string_view utf8) {
    const char *p = utf8.data();
    const char *const end = p + utf8.size();
    while (p != end) {
        const char *q = FindSpecial<false>(p, end);
        out.append(p, static_cast<size_t>(q - p));
        if (q == end) break;
        AppendEscape(out, static_cast<uint8_t>(*q));
        p = q + 1;
    }
}

void AppendJsonString(std::string &out, std::string_view bytes) {
    out += '"';
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p != end) {
        const char *q = FindSpecial<true>(p, end);
        out.append(p, static_cast<size_t>(q - p));
        if (q == end) break;
        const auto byte = static_cast<uint8_t>(*q);
        if (byte < 0x80) {
            AppendEscape(out, byte);
            p = q + 1;
            continue;
        }
        size_t taken = 0;
        const size_t n = Utf8Sequence(reinterpret_cast<const uint8_t *>(q), reinterpret_cast<const uint8_t *>(end), taken);
        if (n != 0) {
            out.append(q, n);
            p = q + n;
        } else {
            out += "\xEF\xBF\xBD";
            p = q + taken;
        }
    }
    out += '"';
}

JsonCodePage::JsonCodePage(const host::CodePage &codePage) {
    for (int b = 0; b < 256; ++b) {
        std::string form;
        AppendJsonChars(form, codePage.Of(static_cast<uint32_t>(b)));
        if (form.size() > sizeof forms_[b]) form = "\xEF\xBF\xBD";  // no code page makes so long a form
        std::memcpy(&forms_[b], form.data(), form.size());
        sizes_[b] = static_cast<uint8_t>(form.size());
        self_[b] = form.size() == 1 && form[0] == static_cast<char>(b);
    }
}

void JsonCodePage::AppendString(std::string &out, std::string_view bytes) const {
    out += '"';
    // The bytes that stand for themselves as they are, the rest by their forms.
    size_t i = 0;
    while (i < bytes.size() && self_[static_cast<uint8_t>(bytes[i])]) ++i;
    out.append(bytes.data(), i);
    if (i < bytes.size()) {
        const size_t at = out.size();
        out.resize(at + sizeof(uint64_t) * (bytes.size() - i));
        char *d = out.data() + at;
        for (; i < bytes.size(); ++i) {
            const auto b = static_cast<uint8_t>(bytes[i]);
            std::memcpy(d, &forms_[b], sizeof forms_[b]);
            d += sizes_[b];
        }
        out.resize(static_cast<size_t>(d - out.data()));
    }
    out += '"';
}

}  // namespace fw3::cli

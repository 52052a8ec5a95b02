// The code pages from the generated tables: the characters of a page's
// bytes, and UTF-8 text written in a page.
#include "fw3host/codepage_tables.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fw3host/codepage_sources.h"
#include "fw3host/wide_names.h"

namespace fw3::host {
namespace tables {

// Matches without regard to case, but only "CP" or "IBM" followed by one to five digits: "cp850"
// can match, a bare "850" gives null. The result points into kPages, so the caller must not free
// it.
const Page *FindPage(const std::string &name) {
    std::string upper(name);
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool cp = upper.rfind("CP", 0) == 0, ibm = upper.rfind("IBM", 0) == 0;
    const std::string digits = upper.substr(cp ? 2 : ibm ? 3 : 0);
    // These checks must come before std::stol, which throws on text without digits; five digits
    // keep the value at 99999 or less.
    if ((!cp && !ibm) || digits.empty() || digits.size() > 5 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    const long number = std::stol(digits);
    for (size_t i = 0; i < kPageCount; ++i) {
        const Page &p = kPages[i];
        // The number alone is not enough: the page must also be marked for the prefix used.
        if (p.number == number && ((cp && p.cpName) || (ibm && p.ibmName))) return &p;
    }
    return nullptr;
}

std::string PageList() {
    std::string out;
    for (size_t i = 0; i < kPageCount; ++i) out += (i == 0 ? "" : ", ") + std::to_string(kPages[i].number);
    return out;
}

}  // namespace tables

namespace {

class Tables final : public TextEncoder {
public:
    explicit Tables(const tables::Page &page) : page_(page) {}

    // Appends to `out`. On failure the bytes of the characters before the bad one stay there, and
    // `stop` is that character's byte offset in `utf8`.
    bool Encode(std::string_view utf8, std::string &out, size_t &stop) const override {
        const uint32_t *const begin = page_.encodings, *const end = begin + page_.encodingCount;
        for (size_t i = 0; i < utf8.size();) {
            size_t n = 0;
            const char32_t c = DecodeUtf8(utf8, i, n, false);
            // An entry holds the character above its low eight bits and the page's byte in them,
            // in ascending order for the search. For é (U+00E9) at byte 0x82, key 0xE900 finds
            // entry 0xE982.
            const uint32_t key = static_cast<uint32_t>(c) << 8;
            // A length of zero counts as not found; otherwise `i` would never advance.
            const uint32_t *at = n == 0 || c > 0xFFFF ? end : std::lower_bound(begin, end, key);
            // The search may land on a later character's entry, hence the comparison.
            if (at == end || (*at >> 8) != c) {
                stop = i;
                return false;
            }
            out += static_cast<char>(*at & 0xFF);
            i += n;
        }
        return true;
    }

private:
    // Held by reference, so the page must outlive the encoder; TableEncoder passes an element of
    // kPages.
    const tables::Page &page_;
};

}  // namespace

// Leaves `points` untouched when the name is not found.
bool TableCodePage(const std::string &name, CodePagePoints &points) {
    const tables::Page *page = tables::FindPage(name);
    if (page == nullptr) return false;
    std::copy(std::begin(page->points), std::end(page->points), points.begin());
    return true;
}

std::unique_ptr<TextEncoder> TableEncoder(const std::string &encoding) {
    const tables::Page *page = tables::FindPage(EncoderName(encoding));
    if (page == nullptr)
        throw std::invalid_argument("unknown encoding: " + encoding + " (this build writes the code pages " +
                                    tables::PageList() + ")");
    return std::make_unique<Tables>(*page);
}

}  // namespace fw3::host

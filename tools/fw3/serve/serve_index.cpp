/*
 * Maps lowercased words to the document pages that hold them and answers queries from that map.
 * Indexed text and queries go through the same splitter, EachWord, so a query's terms compare
 * equal to stored words. A query's last term counts as a prefix and those before it as whole
 * words, both in Find, which intersects the terms' page lists, and in Locate, which finds a place
 * to mark in one text. The intersection needs sorted lists, so pages must be added in ascending
 * order of document and page. Lookups share the mutex, while Add takes it alone.
 */
#include "serve/serve_index.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <locale>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fw3host/wide_names.h"

namespace fw3::cli {
namespace {

// Lengths are in UTF-8 bytes, not characters: "a" is too short, while a lone "é" has two bytes and
// can be a word. Longer words are left out, not shortened.
constexpr size_t kMinWord = 2, kMaxWord = 40;
// Words a prefix may stand for in one query.
constexpr size_t kMaxPrefixWords = 256;

// Letters and their lower case beyond ASCII, from the C.UTF-8 locale when
// the system has it (ASCII alone when not).
const std::ctype<wchar_t> *WideClasses() {
    // Set up once, on first use, and a failure is remembered as null too.
    static const std::ctype<wchar_t> *classes = []() -> const std::ctype<wchar_t> * {
        try {
            // Static because the facet returned belongs to the locale and must not outlive it.
            static const std::locale utf8("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(utf8);
        } catch (const std::exception &) {
            return nullptr;
        }
    }();
    return classes;
}

// The next code point of valid UTF-8 (the code page tables give nothing
// else); a stray byte stands for itself.
char32_t Next(std::string_view s, size_t &i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's own bits: for E2 82 AC `more` is 2, the mask 0x0F and c
    // starts as 2; the next bytes make it 130, then 8364, which is U+20AC.
    char32_t c = more == 0 ? b : b & (0x3F >> more);
    // The size test ends a sequence that the text cuts short, without reading past it.
    for (; more > 0 && i < s.size(); --more) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
}

// A letter or digit, lowercased; 0 for anything else.
char32_t WordChar(char32_t c) {
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') return c + 32;
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : 0;
    }
    const std::ctype<wchar_t> *classes = WideClasses();
    // Without the locale any character beyond ASCII separates words, so "café" gives "caf". The
    // replacement character U+FFFD separates them in either case.
    if (classes == nullptr || c == 0xFFFD) return 0;
    const auto w = static_cast<wchar_t>(c);
    return classes->is(std::ctype_base::alnum, w) ? static_cast<char32_t>(classes->tolower(w)) : 0;
}

// Calls found(word, first byte, byte after) for every word of a text.
template <typename Found>
void EachWord(std::string_view utf8, Found found) {
    std::string word;
    size_t start = 0;
    // Called at each separator, so also with an empty word, which the length test drops. The
    // positions are those in the text, since lowercasing may change a word's length in bytes.
    auto end = [&](size_t at) {
        if (word.size() >= kMinWord && word.size() <= kMaxWord) found(word, start, at);
        word.clear();
    };
    for (size_t i = 0; i < utf8.size();) {
        const size_t at = i;
        const char32_t c = WordChar(Next(utf8, i));
        if (c == 0) {
            end(at);
        } else {
            if (word.empty()) start = at;
            host::AppendUtf8(word, c);
        }
    }
    // A word that runs to the end has no separator to close it. "Go 1.25" gives "go" at 0 to 2 and
    // "25" at 5 to 7; "1" is too short.
    end(utf8.size());
}

}  // namespace

// Keeps order and repeats: Find and Locate depend on the query's last word staying last.
std::vector<std::string> SearchIndex::Words(std::string_view utf8) {
    std::vector<std::string> out;
    EachWord(utf8, [&](const std::string &w, size_t, size_t) { out.push_back(w); });
    return out;
}

// Gives the byte range of the first word that matches any one term, not all of them. For "red ca"
// in "Blue cars" that is "cars", 5 to 9. Both ends are npos when nothing matches.
std::pair<size_t, size_t> SearchIndex::Locate(std::string_view utf8, std::string_view query) {
    const std::vector<std::string> terms = Words(query);
    std::pair<size_t, size_t> at{std::string_view::npos, std::string_view::npos};
    if (terms.empty()) return at;
    EachWord(utf8, [&](const std::string &w, size_t first, size_t end) {
        // EachWord cannot be stopped early, so the words after the first match are passed over.
        if (at.first != std::string_view::npos) return;
        for (size_t t = 0; t < terms.size(); ++t)
            if (w == terms[t] || (t + 1 == terms.size() && w.compare(0, terms[t].size(), terms[t]) == 0))
                at = {first, end};
    });
    return at;
}

void SearchIndex::Add(uint32_t document, uint32_t page, std::string_view utf8) {
    // Splitting needs no shared state and is done before the lock, to keep lookups waiting less.
    const std::vector<std::string> found = Words(utf8);
    if (found.empty()) return;
    std::unique_lock lock(mutex_);
    for (const std::string &w : found) {
        // Once full, later calls add nothing; the words of a page taken in before the limit was
        // met stay.
        if (full_) return;
        auto it = words_.find(w);
        if (it == words_.end()) {
            if (wordBytes_ + w.size() > kMaxWordBytes) {
                full_ = true;
                return;
            }
            wordBytes_ += w.size();
            it = words_.emplace(w, std::vector<SearchHit>{}).first;
        }
        std::vector<SearchHit> &hits = it->second;
        // Looking at the last hit is enough to catch a repeated word, because a page's words are
        // added together under one lock: "Cat cat" gives one hit.
        if (!hits.empty() && hits.back().document == document && hits.back().page == page) continue;
        if (postings_ >= kMaxPostings) {
            full_ = true;
            return;
        }
        hits.push_back({document, page});
        ++postings_;
    }
}

std::vector<SearchHit> SearchIndex::Find(std::string_view query, size_t limit, size_t *total) const {
    const std::vector<std::string> terms = Words(query);
    std::vector<SearchHit> result;
    if (total != nullptr) *total = 0;
    if (terms.empty()) return result;
    auto key = [](const SearchHit &h) { return std::tie(h.document, h.page); };
    auto before = [&](const SearchHit &a, const SearchHit &b) { return key(a) < key(b); };
    std::shared_lock lock(mutex_);
    std::vector<SearchHit> found;
    for (size_t t = 0; t < terms.size(); ++t) {
        std::vector<SearchHit> hits;
        // A whole word that is not in the index leaves `hits` empty, which empties the result and
        // ends the loop.
        if (t + 1 < terms.size()) {
            const auto it = words_.find(terms[t]);
            if (it != words_.end()) hits = it->second;
        } else {
            size_t n = 0;
            // The map is sorted, so the words with this prefix stand side by side from lower_bound
            // on.
            for (auto it = words_.lower_bound(terms[t]);
                 it != words_.end() && it->first.compare(0, terms[t].size(), terms[t]) == 0 && n < kMaxPrefixWords;
                 ++it, ++n)
                hits.insert(hits.end(), it->second.begin(), it->second.end());
            // Several words with the prefix can be on the same page: "car" and "cars" on one page
            // would count it twice. Sorting also restores the order the intersection needs.
            std::sort(hits.begin(), hits.end(), before);
            hits.erase(std::unique(hits.begin(), hits.end(), [&](auto &a, auto &b) { return key(a) == key(b); }),
                       hits.end());
        }
        if (t == 0) {
            found = std::move(hits);
        } else {
            std::vector<SearchHit> both;
            std::set_intersection(found.begin(), found.end(), hits.begin(), hits.end(), std::back_inserter(both),
                                  before);
            found = std::move(both);
        }
        if (found.empty()) break;
    }
    // Counted before the cut: 120 pages with a limit of 50 give a total of 120 and 50 hits.
    if (total != nullptr) *total = found.size();
    if (found.size() > limit) found.resize(limit);
    return found;
}

bool SearchIndex::full() const {
    std::shared_lock lock(mutex_);
    return full_;
}

size_t SearchIndex::words() const {
    std::shared_lock lock(mutex_);
    return words_.size();
}

size_t SearchIndex::postings() const {
    std::shared_lock lock(mutex_);
    return postings_;
}

// An estimate from the counts kept: 1,000 words of 6,000 bytes in all come to 102,000 bytes plus
// their hits. Spare capacity in the hit lists is not counted.
size_t SearchIndex::bytes() const {
    std::shared_lock lock(mutex_);
    // A tree node with its string and vector: about 96 bytes besides the
    // word and its hits.
    return postings_ * sizeof(SearchHit) + wordBytes_ + words_.size() * 96;
}

}  // namespace fw3::cli

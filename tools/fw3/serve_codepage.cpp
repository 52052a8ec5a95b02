/*
 * Guesses a code page by scoring: both Add overloads cut their input into words that hold a byte
 * above 0x7F, Word tallies them, and Decide weighs the tally against each candidate table. The
 * UTF-16 overload keeps an unfinished word in current_ between calls, so runs must be added in
 * reading order. Decide counts that remainder in a copy and leaves the object as it was, so more
 * text may be added afterwards.
 */
#include "serve_codepage.h"

#include <algorithm>
#include <array>
#include <locale>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fw3host/codepage.h"

namespace fw3::cli {
namespace {

// 437 must stay first: Decide takes index 0 as the default, and a tie between two other pages goes
// to the earlier entry.
constexpr const char *kCandidates[] = {"437", "850", "852", "857", "860", "861", "863", "865", "866", "737"};

// The candidates' tables, made once.
const std::vector<std::unique_ptr<host::CodePage>> &Pages() {
    static const auto pages = [] {
        std::vector<std::unique_ptr<host::CodePage>> out;
        for (const char *name : kCandidates) {
            try {
                out.push_back(std::make_unique<host::CodePage>(name));
            } catch (const std::invalid_argument &) {
                // The null entry keeps this vector's indexes in step with kCandidates, which
                // Decide needs to turn the best index back into a name.
                out.push_back(nullptr);  // iconv without it
            }
        }
        return out;
    }();
    return pages;
}

enum class Script { kNone, kLatin, kGreek, kCyrillic, kOther };

Script ScriptOf(char32_t c, const std::ctype<wchar_t> &classes) {
    if (!classes.is(std::ctype_base::alpha, static_cast<wchar_t>(c))) return Script::kNone;
    if (c < 0x250) return Script::kLatin;
    if (c >= 0x370 && c < 0x400) return Script::kGreek;
    if (c >= 0x400 && c < 0x530) return Script::kCyrillic;
    return Script::kOther;
}

// Decodes by the length of the string: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. A length other than
// one to three bytes gives U+FFFD, and an empty string 0.
char32_t CodePoint(std::string_view u) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(u[i]); };
    if (u.empty()) return 0;
    if (b(0) < 0x80) return b(0);
    if (u.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (u.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 0xFFFD;
}

// +1 when the page makes the word letters of one script in a plausible
// case (no capital after a small letter), -1 when it makes a mix of
// scripts, a capital inside a word of small letters, or a symbol among
// letters.
int WordScore(const host::CodePage &page, const std::string &word, const std::ctype<wchar_t> &classes) {
    Script script = Script::kNone;
    bool symbol = false, small = false;
    for (unsigned char byte : word) {
        const char32_t c = CodePoint(page.Of(byte));
        const Script s = ScriptOf(c, classes);
        if (s == Script::kNone) {
            // An ASCII digit or hyphen is neutral. A non-letter made from a high byte is
            // remembered, and costs the word its point only if letters turn up too.
            symbol = symbol || byte >= 0x80;
            continue;
        }
        if (script != Script::kNone && s != script) return -1;
        const auto w = static_cast<wchar_t>(c);
        if (small && classes.is(std::ctype_base::upper, w)) return -1;
        small = small || classes.is(std::ctype_base::lower, w);
        script = s;
    }
    // A word without letters, such as a run of line drawing, speaks neither for nor against the
    // page.
    if (script == Script::kNone) return 0;
    return symbol ? -1 : 1;
}

}  // namespace

void CodePageGuess::Word(const std::string &w) {
    // At the limit new words are dropped, but those already held go on being counted.
    if (words_.size() < kMaxWords || words_.count(w) != 0) ++words_[w];
}

void CodePageGuess::Add(std::string_view bytes) {
    bool high = false;
    std::string word;
    auto end = [&] {
        if (high) Word(word);
        word.clear();
        high = false;
    };
    for (unsigned char c : bytes) {
        if (c <= ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?') {
            end();
            continue;
        }
        word += static_cast<char>(c);
        high = high || c >= 0x80;
    }
    end();
}

void CodePageGuess::Add(std::u16string_view codes) {
    // Word text comes in runs that may end inside a word: the word goes on
    // into the next run.
    for (char16_t c : codes) {
        if (c <= ' ' || c > 0xFF || c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?') {
            if (!current_.empty()) Add(std::string_view(current_));
            current_.clear();
        } else if (current_.size() < 64) {
            // Characters past the 64th are dropped, so a long run without separators cannot grow
            // current_ without bound.
            current_ += static_cast<char>(c);
        }
    }
}

CodePageGuess::Result CodePageGuess::Decide() const {
    Result result;
    std::map<std::string, uint32_t> words = words_;
    if (!current_.empty()) {
        CodePageGuess rest;
        rest.Add(std::string_view(current_));
        for (const auto &[w, n] : rest.words_) words[w] += n;
    }
    for (const auto &[w, n] : words) result.words += n;
    if (words.empty()) return result;
    const std::ctype<wchar_t> *classes = nullptr;
    try {
        static const std::locale utf8("C.UTF-8");
        classes = &std::use_facet<std::ctype<wchar_t>>(utf8);
    } catch (const std::exception &) {
        // Without the locale letters cannot be told apart, so 437 stands with no evidence, though
        // the word count is already filled in.
        return result;
    }
    const auto &pages = Pages();
    std::vector<long> scores(pages.size(), 0);
    for (size_t p = 0; p < pages.size(); ++p)
        if (pages[p] != nullptr)
            for (const auto &[w, n] : words) scores[p] += static_cast<long>(n) * WordScore(*pages[p], w, *classes);
    size_t best = 0;
    for (size_t p = 1; p < pages.size(); ++p)
        if (pages[p] != nullptr && scores[p] > scores[best]) best = p;
    // Another page wins only by a clear margin over 437: a tenth of the
    // words and at least two.
    const long margin = std::max<long>(2, static_cast<long>(result.words) / 10);
    // With 45 words the margin is max(2, 4) = 4: if 437 scores 30, another page needs at least 34.
    if (best != 0 && scores[best] < scores[0] + margin) best = 0;
    result.page = kCandidates[best];
    result.evidence = scores[best] > 0;
    return result;
}

}  // namespace fw3::cli

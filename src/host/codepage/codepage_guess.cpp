#include "fw3host/codepage_guess.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::host {
namespace {

// The letters outside ASCII of the languages the candidate pages serve,
// lower case and upper case.
struct Alphabet {
    const char *lower;
    const char *upper;
};
constexpr Alphabet kAlphabets[] = {
    {"äöüß", "ÄÖÜ"},                                // German
    {"àâæçéèêëîïôœùûüÿ", "ÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ"},        // French
    {"áéíñóúü", "ÁÉÍÑÓÚÜ"},                         // Spanish
    {"áâãàçéêíóôõú", "ÁÂÃÀÇÉÊÍÓÔÕÚ"},               // Portuguese
    {"àèéìíîòóùú", "ÀÈÉÌÍÎÒÓÙÚ"},                   // Italian
    {"æøåé", "ÆØÅÉ"},                               // Danish, Norwegian
    {"åäöé", "ÅÄÖÉ"},                               // Swedish, Finnish
    {"áðéíóúýþæö", "ÁÐÉÍÓÚÝÞÆÖ"},                   // Icelandic
    {"éèëïöü", "ÉÈËÏÖÜ"},                           // Dutch
    {"àçèéíïòóúü", "ÀÇÈÉÍÏÒÓÚÜ"},                   // Catalan
    {"áčďéěíňóřšťúůýž", "ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ"},         // Czech
    {"áäčďéíĺľňóôŕšťúýž", "ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ"},     // Slovak
    {"ąćęłńóśźż", "ĄĆĘŁŃÓŚŹŻ"},                     // Polish
    {"áéíóöőúüű", "ÁÉÍÓÖŐÚÜŰ"},                     // Hungarian
    {"čćđšž", "ČĆĐŠŽ"},                             // Croatian, Slovene
    {"ăâîşţșț", "ĂÂÎŞŢȘȚ"},                         // Romanian
    {"çğıöşü", "ÇĞİÖŞÜ"},                           // Turkish
    {"αβγδεζηθικλμνξοπρστυφχψωάέήίόύώϊϋΐΰς", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΆΈΉΊΌΎΏΪΫ"},  // Greek
    {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},      // Russian
    {"абвгґдеєжзиїйклмнопрстуфхцчшщьюя", "АБВГҐДЕЄЖЗИЇЙКЛМНОПРСТУФХЦЧШЩЬЮЯ"},        // Ukrainian
    {"абвгдеёжзйклмнопрстуўфхцчшыьэюя", "АБВГДЕЁЖЗЙКЛМНОПРСТУЎФХЦЧШЫЬЭЮЯ"},          // Belarusian
};
// Vowels outside ASCII, and the Greek letters with an accent.
constexpr const char *kVowels =
    "àáâãäåæèéêëěìíîïòóôõöøőœùúûüůűýÿÀÁÂÃÄÅÆÈÉÊËĚÌÍÎÏÒÓÔÕÖØŐŒÙÚÛÜŮŰÝŸąęĄĘăĂıİ"
    "αεηιουωάέήίόύώϊϋΐΰΑΕΗΙΟΥΩΆΈΉΊΌΎΏΪΫаеёиоуыэюяєїіАЕЁИОУЫЭЮЯЄЇІ";
constexpr const char *kTonos = "άέήίόύώΐΰΆΈΉΊΌΎΏ";
// Letters with a diaeresis that French, Dutch and Catalan put only after
// another vowel (naïf, Noël, ruïne, veïna, L'Haÿ): after a consonant, or
// first in a word, they are another page's letter (Turkish İ in 857 is ÿ in
// 437).
constexpr const char *kAfterVowel = "ïëÿÏËŸ";
// The letters outside ASCII that are words by themselves (French, Italian,
// Portuguese, Catalan, Spanish: à, è, é, ó, ô); any other alone is a sign
// of another page (437's π, σ, ∞ read in 852 as Ń, ň, ý).
constexpr const char *kWordAlone = "àèéòóôÀÈÉÒÓÔ";
// Pairs that a language writes often and no other of them does: a letter
// outside ASCII and the ASCII letter after it.
struct Digraph {
    const char *letter;
    char next;
};
constexpr Digraph kDigraphs[] = {
    {"ã", 'o'}, {"ã", 'e'}, {"õ", 'e'}, {"Ã", 'O'}, {"Õ", 'E'},  // Portuguese: -ão, mãe, -ões
    {"ő", 'r'}, {"ő", 's'}, {"ő", 'z'}, {"ű", 'z'}, {"ű", 'n'},  // Hungarian: Győr, ősz, tűz, műn
};
constexpr size_t kLanguageCount = sizeof kAlphabets / sizeof kAlphabets[0];
static_assert(kLanguageCount <= 32, "one bit per language");

constexpr int64_t kFitting = 4;    // a letter of the language that explains the most
constexpr int64_t kOtherLetter = 1;
constexpr int64_t kOdd = -4;       // a symbol inside a word, or a letter out of place
constexpr int64_t kMild = -1;      // a sign at a word's edge
constexpr int64_t kMargin = 8;     // what another page must score above 437
constexpr int64_t kPair = 4;       // a pair of kDigraphs
// Another page than 437 is chosen on this many characters at least.
constexpr uint32_t kLeastCharacters = 2;
// For "sure": at least this many characters, nearly all of them letters.
constexpr uint32_t kSureCharacters = 20;

enum class Script : uint8_t { kNone, kLatin, kGreek, kCyrillic };

Script ScriptOf(char32_t c) {
    if (c < 0x370) return Script::kLatin;
    if (c < 0x400) return Script::kGreek;
    if (c < 0x530) return Script::kCyrillic;
    return Script::kNone;
}

// The characters of a UTF-8 text.
std::u32string Points(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

bool IsAsciiLetter(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
// Bytes that end a word: ASCII other than letters and digits.
bool EndsWord(unsigned char b) { return b < 0x80 && !IsAsciiLetter(b) && !(b >= '0' && b <= '9'); }

// The position of the first byte from 0x80 up at or after `from`; the
// sample's size if none. Eight bytes at a time: texts are mostly ASCII.
size_t NextHigh(std::string_view sample, size_t from) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    for (; from + 8 <= sample.size(); from += 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, sample.data() + from, 8);
        if ((eight & kHighBits) != 0) break;
    }
    while (from < sample.size() && static_cast<unsigned char>(sample[from]) < 0x80) ++from;
    return from;
}

// The words of the sample that hold a byte outside ASCII, each once: a
// word repeated a thousand times is one piece of evidence.
std::vector<std::string_view> WordsToJudge(std::string_view sample) {
    std::vector<std::string_view> words;
    for (size_t high = NextHigh(sample, 0); high < sample.size();) {
        size_t start = high, end = high + 1;
        while (start > 0 && !EndsWord(static_cast<unsigned char>(sample[start - 1]))) --start;
        while (end < sample.size() && !EndsWord(static_cast<unsigned char>(sample[end]))) ++end;
        words.push_back(sample.substr(start, end - start));
        high = NextHigh(sample, end);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

struct Tally {
    int64_t score = 0;
    uint32_t characters = 0, letters = 0, odd = 0, mild = 0, pairs = 0;
};

}  // namespace

// What each byte from 0x80 up is in one page.
struct CodePageGuesser::Table {
    explicit Table(const std::string &number) : page(number), codePage(number) {
        std::array<std::u32string, kLanguageCount> lower, upper;
        for (size_t l = 0; l < kLanguageCount; ++l) {
            lower[l] = Points(kAlphabets[l].lower);
            upper[l] = Points(kAlphabets[l].upper);
        }
        const std::u32string vowels = Points(kVowels), tonos = Points(kTonos), afterVowel = Points(kAfterVowel),
                             alone = Points(kWordAlone);
        // A page of a few Greek letters (437's α, π, Σ, σ, µ, Ω ...) has them
        // for formulas: there they are signs, not letters of a word.
        int greek = 0;
        for (int b = 0x80; b < 0x100; ++b) greek += ScriptOf(codePage.Point(static_cast<uint8_t>(b))) == Script::kGreek;
        const bool greekPage = greek >= 24;
        for (int b = 0x80; b < 0x100; ++b) {
            const char32_t c = codePage.Point(static_cast<uint8_t>(b));
            Entry &e = entries[b - 0x80];
            for (size_t l = 0; l < kLanguageCount; ++l) {
                const bool isLower = lower[l].find(c) != std::u32string::npos;
                const bool isUpper = upper[l].find(c) != std::u32string::npos;
                if (isLower || isUpper) e.languages |= 1u << l;
                e.upper = e.upper || isUpper;
            }
            e.script = e.languages != 0 ? ScriptOf(c) : Script::kNone;
            if (e.script == Script::kGreek && !greekPage) {
                e.script = Script::kNone;
                e.languages = 0;
            }
            e.afterVowel = afterVowel.find(c) != std::u32string::npos;
            e.alone = alone.find(c) != std::u32string::npos;
            for (const Digraph &d : kDigraphs)
                if (Points(d.letter).front() == c) e.pairs += d.next;
            e.vowel = vowels.find(c) != std::u32string::npos;
            e.tonos = tonos.find(c) != std::u32string::npos;
            e.finalSigma = c == U'ς';
            // A Greek word ends in a vowel, ς, ν or ρ (or a capital).
            e.endsGreek = e.script == Script::kGreek && (e.vowel || e.upper || c == U'ς' || c == U'ν' || c == U'ρ');
        }
    }

    struct Entry {
        uint32_t languages = 0;  // a bit for each alphabet that holds the character
        Script script = Script::kNone;  // kNone: not a letter of any of them
        bool upper = false, vowel = false, tonos = false, finalSigma = false, endsGreek = false;
        bool afterVowel = false;  // kAfterVowel
        bool alone = false;       // kWordAlone
        std::string pairs;        // the ASCII letters after it that make a pair of kDigraphs
    };
    const Entry &At(unsigned char b) const { return entries[b - 0x80]; }
    bool IsLetter(unsigned char b) const { return b < 0x80 ? IsAsciiLetter(b) : At(b).script != Script::kNone; }

    // What a word is made of in this page.
    struct Shape {
        Script script = Script::kNone;  // Latin when it has ASCII letters, else most of its letters'
        uint32_t ascii = 0;             // ASCII letters
        uint32_t latin = 0;             // Latin letters outside ASCII
        bool syllable = false;          // a vowel, or an l or r that can carry a syllable
        bool digits = false;
        bool lower = false;             // a lower-case letter
        // Greek: runs of vowels (a syllable each, near enough), an accent.
        uint32_t vowelRuns = 0;
        bool tonos = false;
    };
    Shape ShapeOf(std::string_view word) const {
        Shape s;
        std::array<uint32_t, 4> counts{};
        bool inVowels = false;
        for (char ch : word) {
            const auto b = static_cast<unsigned char>(ch);
            const bool greekVowel = b >= 0x80 && At(b).script == Script::kGreek && At(b).vowel;
            s.vowelRuns += greekVowel && !inVowels;
            inVowels = greekVowel;
            if (b < 0x80) {
                s.digits = s.digits || (b >= '0' && b <= '9');
                if (!IsAsciiLetter(b)) continue;
                ++s.ascii;
                s.lower = s.lower || b >= 'a';
                s.syllable = s.syllable || std::string_view("aeiouyrlAEIOUYRL").find(static_cast<char>(b)) !=
                                               std::string_view::npos;
                continue;
            }
            const Entry &e = At(b);
            ++counts[static_cast<size_t>(e.script)];
            s.latin += e.script == Script::kLatin;
            s.syllable = s.syllable || e.vowel;
            s.lower = s.lower || (e.script != Script::kNone && !e.upper);
            s.tonos = s.tonos || e.tonos;
        }
        counts[0] = 0;
        s.script = s.ascii != 0 ? Script::kLatin
                                : static_cast<Script>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        return s;
    }

    // Adds the word's characters outside ASCII to the tally, the fitting
    // letters also to `fitting` (by byte).
    void Judge(std::string_view word, std::array<uint32_t, 128> &fitting, Tally &t) const {
        const Shape shape = ShapeOf(word);
        // Not a word: symbols only, or a number with a sign or unit.
        if (shape.script == Script::kNone || (shape.digits && shape.ascii == 0)) return;
        // Accented Latin letters with no ASCII letter beside them.
        const bool latinAlone = shape.ascii == 0 && shape.script == Script::kLatin && shape.latin >= 2;
        // Letters that make no syllable ("5 µm" read as "5 Šm").
        const bool noSyllable = shape.script == Script::kLatin && !shape.syllable && word.size() >= 2;
        // Greek accents every word of two syllables or more (capitals aside).
        const bool unaccented = shape.script == Script::kGreek && shape.lower && !shape.tonos && shape.vowelRuns >= 2;
        t.odd += unaccented;
        bool afterLetter = false, tonos = false;
        for (size_t i = 0; i < word.size(); ++i) {
            const auto b = static_cast<unsigned char>(word[i]);
            if (b < 0x80) {
                afterLetter = IsAsciiLetter(b);
                continue;
            }
            const Entry &e = At(b);
            ++t.characters;
            if (e.script == Script::kNone) {
                // A sign at a word's edge may be ordinary ("\xA8Qu\x82?"); between letters it is not.
                const bool inside = i > 0 && i + 1 < word.size() && IsLetter(static_cast<unsigned char>(word[i - 1])) &&
                                    IsLetter(static_cast<unsigned char>(word[i + 1]));
                (inside ? t.odd : t.mild) += 1;
                afterLetter = false;
                continue;
            }
            // Greek puts at most one accent on a word, ς only at its end.
            const bool last = i + 1 == word.size();
            const bool misplaced = shape.script == Script::kGreek &&
                                   ((e.tonos && tonos) || (e.finalSigma && !last) || (last && !e.endsGreek));
            tonos = tonos || e.tonos;
            // A capital inside a word that has small letters ("K\xD3ln").
            const bool capitalInside = e.upper && afterLetter && shape.lower;
            // ï or ë after a consonant ("k\x8B" for Hungarian "kő" in 437).
            const bool noVowelBefore =
                e.afterVowel && (i == 0 || std::string_view("aeiouAEIOU").find(word[i - 1]) == std::string_view::npos);
            afterLetter = true;
            const bool lonely = word.size() == 1 && e.script == Script::kLatin && !e.alone;
            if (e.script != shape.script || latinAlone || misplaced || capitalInside || noVowelBefore || lonely) {
                ++t.odd;
                continue;
            }
            if (noSyllable || unaccented) continue;
            ++t.letters;
            ++fitting[b - 0x80];
            if (i + 1 < word.size() && !e.pairs.empty() && e.pairs.find(word[i + 1]) != std::string::npos)
                t.pairs += 1;
        }
    }

    Tally Score(const std::vector<std::string_view> &words) const {
        Tally t;
        std::array<uint32_t, 128> fitting{};
        for (std::string_view w : words) Judge(w, fitting, t);
        std::array<uint32_t, kLanguageCount> perLanguage{};
        for (size_t b = 0; b < fitting.size(); ++b)
            if (fitting[b] != 0)
                for (size_t l = 0; l < kLanguageCount; ++l)
                    if ((entries[b].languages >> l) & 1u) perLanguage[l] += fitting[b];
        const uint32_t best = *std::max_element(perLanguage.begin(), perLanguage.end());
        t.score = kFitting * best + kOtherLetter * (t.letters - best) + kOdd * t.odd + kMild * t.mild +
                  kPair * t.pairs;
        return t;
    }

    std::string page;
    CodePage codePage;
    std::array<Entry, 128> entries{};
};

const std::vector<std::string> &CodePageGuesser::Candidates() {
    // 437 first: the suite's own page, and the default.
    static const std::vector<std::string> pages = {"437", "850", "865", "860", "863",
                                                   "861", "857", "852", "737", "866"};
    return pages;
}

CodePageGuesser::CodePageGuesser() {
    for (const std::string &page : Candidates()) tables_.push_back(std::make_unique<Table>(page));
}

CodePageGuesser::~CodePageGuesser() = default;

const CodePage &CodePageGuesser::Page(const std::string &page) const {
    for (const auto &t : tables_)
        if (t->page == page) return t->codePage;
    throw std::invalid_argument("not a candidate code page: " + page);
}

// The best score among the pages that read some byte of the sample
// otherwise than page `chosen`; nothing when all read it alike.
std::optional<int64_t> CodePageGuesser::RunnerUp(const std::vector<int64_t> &scores, size_t chosen,
                                                 const std::array<bool, 128> &present) const {
    std::optional<int64_t> best;
    for (size_t i = 0; i < tables_.size(); ++i)
        if (!ReadAlike(i, chosen, present)) best = std::max(best.value_or(scores[i]), scores[i]);
    return best;
}

bool CodePageGuesser::ReadAlike(size_t a, size_t b, const std::array<bool, 128> &present) const {
    for (int i = 0; i < 128; ++i) {
        const auto byte = static_cast<uint8_t>(0x80 + i);
        if (present[i] && tables_[a]->codePage.Point(byte) != tables_[b]->codePage.Point(byte)) return false;
    }
    return true;
}

CodePageGuess CodePageGuesser::Guess(std::string_view sample) const {
    const std::vector<std::string_view> words = WordsToJudge(sample);
    CodePageGuess guess;
    guess.page = tables_[0]->page;
    if (words.empty()) return guess;

    std::array<bool, 128> present{};
    for (std::string_view w : words)
        for (char ch : w)
            if (static_cast<unsigned char>(ch) >= 0x80) present[static_cast<unsigned char>(ch) - 0x80] = true;
    // Pages that read the sample alike score alike: each reading is scored once.
    std::vector<Tally> tallies;
    std::vector<int64_t> scores;
    size_t best = 0;
    for (size_t i = 0; i < tables_.size(); ++i) {
        size_t alike = 0;
        while (alike < i && !ReadAlike(i, alike, present)) ++alike;
        tallies.push_back(alike < i ? tallies[alike] : tables_[i]->Score(words));
        scores.push_back(tallies[i].score);
        if (scores[i] > scores[best]) best = i;
    }

    // Another page wins only by a margin over 437 and over every page that
    // reads the sample otherwise than it does,
    std::optional<int64_t> second = RunnerUp(scores, best, present);
    // and reads most of the characters as letters (bytes that are no text,
    // read in any page, are mostly not).
    const Tally &top = tallies[best];
    const bool weak = scores[best] <= 0 ||
                      (best != 0 && (scores[best] - scores[0] < kMargin || (second && *second >= scores[best]) ||
                                     3 * top.letters < 2 * top.characters || top.characters < kLeastCharacters));
    if (weak && best != 0) {
        best = 0;
        second = RunnerUp(scores, best, present);
    }
    const Tally &chosen = tallies[best];
    guess.page = tables_[best]->page;
    guess.characters = chosen.characters;
    guess.letters = chosen.letters;
    guess.score = chosen.score;
    guess.runnerUp = second.value_or(chosen.score);
    // 437 kept only because it comes first, over a page that reads the
    // sample otherwise and scores as well, is the default too.
    if (weak || (second && *second >= chosen.score)) {
        guess.sureness = Sureness::kDefault;
    } else {
        const bool sure = chosen.characters >= kSureCharacters && 10 * chosen.letters >= 9 * chosen.characters &&
                          guess.score - guess.runnerUp >= kMargin;
        guess.sureness = sure ? Sureness::kSure : Sureness::kLikely;
    }
    return guess;
}

std::string Describe(const CodePageGuess &guess) {
    const std::string of =
        std::to_string(guess.characters) + (guess.characters == 1 ? " character" : " characters") + " outside ASCII";
    switch (guess.sureness) {
        case Sureness::kDefault:
            if (guess.characters == 0) return "default: the texts' words have no characters outside ASCII";
            return "default: too little evidence for another page in " + of;
        case Sureness::kLikely:
        case Sureness::kSure:
            break;
    }
    return std::string("detected, ") + (guess.sureness == Sureness::kSure ? "sure" : "likely") + ": " +
           std::to_string(guess.letters) + " of " + of + " read as letters";
}

}  // namespace fw3::host

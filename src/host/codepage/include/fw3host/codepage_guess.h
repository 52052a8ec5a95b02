// Which DOS code page a document's texts were written in, judged from a
// sample of their bytes. Framework III stores no code page: the same bytes
// are "Søren" in code page 850 and "S¢ren" in 437, so the reading that
// gives letters where a writer would put letters wins.
//
// The scorer. The sample is cut into words at ASCII spaces and punctuation;
// only words with a byte of 0x80 or more count, each distinct word once (a
// word repeated a thousand times is one piece of evidence), and not those
// of digits and signs alone ("25\xB0", "5\xF1" are no words). Read in a
// candidate page, each byte from 0x80 up of such a word is
//   - a letter that fits its word: a letter of one of the alphabets below,
//     of the word's script (Latin when it has ASCII letters, else the
//     script of most of its letters), a capital only at the word's start
//     or in a word of capitals; a Latin one beside ASCII letters (or
//     standing alone), in a word with a syllable (a vowel, an l or an r);
//     a Greek one with at most one accent in its word, ς only at the end,
//     the word ending in a vowel, ς, ν or ρ;
//   - odd: any other letter, a sign (box drawing too) between two
//     letters, or a Greek word of two syllables without an accent (one odd
//     byte for the word);
//   - a sign at a word's edge ("\xA8Qu\x82?"), which counts a little
//     against the page; or neither (a letter of a word without a syllable).
// The fitting letters are matched against the alphabets of the languages
// these pages were made for (German, French, Danish, Portuguese, Czech,
// Polish, Turkish, Greek, Russian, ...): a letter of the language that
// explains the most of them scores 4, any other fitting letter 1, an odd
// byte -4, a sign at an edge -1. Words that a page reads as signs only (a
// line of box drawing) count for nothing in that page.
//
// The best score wins, ties going to the page listed first. 437, the
// suite's own page and the default, stays unless another page scores at
// least 8 (two letters' worth) more, on at least two characters, reading
// two thirds of them as letters, with no page that reads the sample
// otherwise scoring as well. Pages that read the sample's bytes alike
// (German in 437 and 850) give the same text whichever is chosen.
//
// Why not a library: uchardet 0.0.7 and enca 1.19 (Debian 12) know no DOS
// Western page (437, 850, 860, 861, 863, 865) nor 737 and 857; on one
// sentence in each of twelve page and language pairs, uchardet named the
// right page for Russian in 866 and Czech in 852 only, and enca only those
// two, and only when told the language.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/codepage.h"

namespace fw3::host {

enum class Sureness : uint8_t {
    kDefault,  // too little evidence: 437, the default
    kLikely,   // chosen, but on few characters or with a close second
    kSure,     // chosen on many characters that nearly all read as letters
};

struct CodePageGuess {
    std::string page;  // the code page number, as CodePage takes it ("850")
    Sureness sureness = Sureness::kDefault;
    // Characters outside ASCII in the words the chosen page was judged on,
    // and how many of them it reads as letters that fit their words.
    uint32_t characters = 0;
    uint32_t letters = 0;
    // The score of the chosen page and of the best page that reads the
    // sample otherwise (equal when there is none).
    int64_t score = 0, runnerUp = 0;
};

// One line for people: "detected, sure: 22 of 22 characters outside ASCII
// read as letters", "default: the texts' words have no characters outside
// ASCII".
std::string Describe(const CodePageGuess &guess);

class CodePageGuesser {
public:
    // The pages tried, in order of preference.
    static const std::vector<std::string> &Candidates();

    // Builds the candidates' tables (iconv, once).
    CodePageGuesser();
    ~CodePageGuesser();
    CodePageGuesser(const CodePageGuesser &) = delete;
    CodePageGuesser &operator=(const CodePageGuesser &) = delete;

    CodePageGuess Guess(std::string_view sample) const;
    // The candidate page `page` (one of Candidates()).
    const CodePage &Page(const std::string &page) const;

private:
    struct Table;
    std::optional<int64_t> RunnerUp(const std::vector<int64_t> &scores, size_t chosen,
                                    const std::array<bool, 128> &present) const;
    // Pages a and b read every byte marked in `present` (0x80 up) alike.
    bool ReadAlike(size_t a, size_t b, const std::array<bool, 128> &present) const;
    std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace fw3::host

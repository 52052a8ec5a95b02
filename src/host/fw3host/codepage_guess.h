// Which DOS code page a document's texts were written in, judged from a
// sample of their bytes. Framework III stores no code page: the same bytes
// are "Søren" in code page 850 and "S¢ren" in 437, so the reading that
// gives letters where a writer would put letters wins.
//
// The scorer. The sample is cut into words at ASCII spaces and punctuation;
// only words with a byte of 0x80 or more count. Each such byte, read in a
// candidate page, is either
//   - a letter that fits its word: a Latin letter in a word with ASCII
//     letters (or standing alone), a Greek or Cyrillic letter among letters
//     of its own script, lower case unless it opens the word or follows
//     upper case; or
//   - odd: a box-drawing or other symbol, a letter of another script than
//     its word's, an upper-case letter after a lower-case one, or a run of
//     accented Latin letters with no ASCII letter beside them.
// The fitting letters are then matched against the alphabets of the
// languages these pages were made for (German, Danish, Portuguese, Czech,
// Greek, Russian, ...): a letter of the language that explains the most of
// them scores 4, any other fitting letter 1, an odd byte -4. Words that a
// page reads as symbols only (a line of box drawing) count for nothing.
//
// The best score wins, ties going to the page listed first; 437, the
// suite's own page, stays unless another page scores at least two letters'
// worth (8) more. A text in pages that read its bytes alike (German in 437
// and 850) comes out the same whichever of them is chosen.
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
    std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace fw3::host

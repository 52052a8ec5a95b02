// Which DOS code page a document's texts were written in, guessed from the
// words that hold characters beyond ASCII: each candidate page is scored by
// how many of those words it makes into words of letters of one script
// (Latin, Greek or Cyrillic) with no capital after a small letter, less the
// words it makes into a mix of scripts, of cases or of letters and symbols. Code page 437 wins unless another
// page does better by a clear margin. A simple scorer: it tells the pages
// of different scripts apart well, pages of the same script only where
// their letters differ.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace fw3::cli {

class CodePageGuess {
public:
    // Words of the document's bytes (text in its code page): the runs of
    // non-blank bytes that hold a byte above 0x7F are kept (at most
    // kMaxWords distinct ones).
    void Add(std::string_view bytes);
    void Add(std::u16string_view codes);

    struct Result {
        std::string page = "437";  // the number of the page chosen
        uint32_t words = 0;        // words beyond ASCII seen
        bool evidence = false;     // some page made letters of them
    };
    Result Decide() const;

    static constexpr size_t kMaxWords = 4096;

private:
    void Word(const std::string &w);
    std::map<std::string, uint32_t> words_;
    std::string current_;
};

}  // namespace fw3::cli

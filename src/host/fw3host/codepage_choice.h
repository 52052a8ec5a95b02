// The code page each document is read in: the one a host was told, or
// (automatic) the one its texts fit best (fw3host/codepage_guess.h), judged
// from a first pass through the filter over the start of the document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "fw3host/codepage.h"
#include "fw3host/codepage_guess.h"
#include "fw3host/filter_library.h"

namespace fw3::host {

// How much of a document the first pass reads: it stops after this many
// bytes of text, once this many of them lie outside ASCII, or after this
// many events of any kind (a grid of empty cells has no text). A bound, so
// that a large document costs a small part of one reading.
struct SampleLimits {
    size_t textBytes = size_t(256) << 10;
    size_t highBytes = 8192;
    size_t events = size_t(1) << 20;
};

// The texts of a document as the filter reads them (section and field
// names, word text, cells, fields), separated by spaces, up to the limits.
// A document that cannot be read, or only in part, gives what was read
// before the failure: the real reading reports it. With `salvage`, the
// reading goes on where a salvaging Session goes on (past an announcement
// whose name block is missing), so that the sample holds the texts a
// salvaging reading writes, and none that a reading without it never shows.
std::string SampleText(const FilterLibrary &filter, const std::string &path, const SampleLimits &limits = {},
                       bool salvage = false);

class CodePageChooser {
public:
    // `encoding`: "auto", a code page number ("850") or an iconv name
    // ("IBM850"). Throws std::invalid_argument for a page iconv does not
    // know or that is not a single-byte page. `salvage`: the documents are
    // read salvaging (SessionLimits::salvage), and so are their samples.
    explicit CodePageChooser(const std::string &encoding, bool salvage = false);

    struct Choice {
        const CodePage *page = nullptr;
        // How it was chosen; empty when it was given.
        std::optional<CodePageGuess> guess;
    };
    // The page for the document at `path`; automatic choices read it first
    // (SampleText). Safe to call from several threads at once.
    Choice For(const FilterLibrary &filter, const std::string &path) const;
    // The page without reading anything: the given one, or 437.
    Choice Unread() const;

    bool automatic() const { return !given_; }

private:
    std::optional<CodePage> given_;
    std::optional<CodePageGuesser> guesser_;
    SampleLimits limits_;
    bool salvage_ = false;
};

}  // namespace fw3::host

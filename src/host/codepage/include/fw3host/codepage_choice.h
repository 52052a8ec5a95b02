// The code page each document is read in: the one a host was told, or
// (automatic) the one its texts fit best (fw3host/codepage_guess.h), judged
// from a first pass through the filter over the start of the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw3host/codepage.h"
#include "fw3host/codepage_guess.h"
#include "fw3host/events.h"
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

// The texts of a document as a sink is handed them (section and field
// names, word text, cells, fields), a space after each, up to the limits;
// once full, it takes nothing more. For a host whose own reading of the
// document gives the sample on the way. A section that a reading page by
// page announces again (DocumentReader: a page that begins inside it),
// with the end that closed the page before, is taken once: the sample is
// the one a reading from beginning to end gives.
class TextSample : public DocumentSink {
public:
    explicit TextSample(const SampleLimits &limits = {}) : limits_(limits) {}

    bool full() const { return full_; }
    const std::string &text() const { return text_; }

    void BeginSection(const SectionInfo &info) override;
    void ExtendColumns(const SectionInfo &) override { Tick(); }
    void BeginParagraph(const ParagraphFormat &) override { Tick(); }
    void PageMarker() override { Tick(); }
    void EndRow(uint32_t) override { Tick(); }
    void EndRecord(uint32_t, uint32_t) override { Tick(); }
    // Counted with the next event, once that shows it was no page's end.
    void EndSection(const SectionInfo &) override {
        Ended();
        endPending_ = !full_;
    }
    void Text(std::u16string_view codes, Attributes, RunKind kind) override;
    void Tab(Attributes) override { Add({}); }
    void LineBreak() override { Add({}); }
    void EndParagraph() override { Add({}); }
    void CellValue(const Cell &cell) override { Add(cell.text); }
    void FieldData(const FieldValue &field) override { Add(field.text); }

protected:
    // Called once, as the sample becomes full; may throw to end the reading.
    virtual void Filled() {}

private:
    void Add(std::string_view bytes);
    // An event without text: every event counts towards the bound.
    void Tick() {
        Ended();
        Count();
    }
    void Count();
    // Counts the section end held back: what follows is no page's repeat.
    void Ended() {
        if (!endPending_) return;
        endPending_ = false;
        Count();
    }

    SampleLimits limits_;
    std::string text_;
    size_t high_ = 0, events_ = 0;
    uint32_t lastSection_ = 0;
    bool endPending_ = false;
    bool full_ = false;
};

// The sample of the document at `path`, read from its beginning until the
// sample is full. A document that cannot be read, or only in part, gives
// what was read before the failure: the real reading reports it. With
// `salvage`, the reading goes on where a salvaging Session goes on (past an
// announcement whose name block is missing), so that the sample holds the
// texts a salvaging reading writes, and none that a reading without it
// never shows.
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
    // The page for a document whose sample the host took (TextSample, up
    // to limits()): the given page, or the one the sample fits best.
    Choice FromSample(std::string_view sample) const;
    // The page without reading anything: the given one, or 437.
    Choice Unread() const;

    bool automatic() const { return !given_; }
    const SampleLimits &limits() const { return limits_; }

private:
    std::optional<CodePage> given_;
    std::optional<CodePageGuesser> guesser_;
    SampleLimits limits_;
    bool salvage_ = false;
};

}  // namespace fw3::host

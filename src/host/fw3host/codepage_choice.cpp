/*
 * Collects a bounded sample of a document's text bytes in a first pass through the filter, and
 * picks the code page to read it in. A sink appends the texts to one string and throws once a
 * bound is reached, which ends the pass early. The chooser hands that string to its guesser, or
 * skips the pass when the page was given.
 */
#include "fw3host/codepage_choice.h"

#include "fw3host/errors.h"
#include "fw3host/events.h"
#include "fw3host/session.h"

namespace fw3::host {
namespace {

// Thrown by the sampler once it holds enough: the rest of the document is
// not needed.
struct SampleFull {};

// Keeps the bytes of every text event, a space after each.
class Sampler : public DocumentSink {
public:
    Sampler(std::string &out, const SampleLimits &limits) : out_(out), limits_(limits) {}

    // A named section with two fields adds four events: one for each name and one for the section
    // itself.
    void BeginSection(const SectionInfo &info) override {
        if (info.hasName) Add(info.name);
        for (const Field &f : info.fields) Add(f.name);
        Count();
    }
    void ExtendColumns(const SectionInfo &) override { Count(); }
    void BeginParagraph(const ParagraphFormat &) override { Count(); }
    void PageMarker() override { Count(); }
    void EndRow(uint32_t) override { Count(); }
    void EndRecord(uint32_t, uint32_t) override { Count(); }
    void EndSection(const SectionInfo &) override { Count(); }
    void Text(std::u16string_view codes, Attributes, RunKind kind) override {
        // No space follows a run, so a word that arrives in two calls stays whole; tabs, line
        // breaks and paragraph ends part the words.
        const size_t at = out_.size();
        out_.resize(at + codes.size());
        char *d = out_.data() + at;
        for (char16_t c : codes) {
            // A hard space parts words; codes above 255 are no code page's.
            const char byte = kind != RunKind::kSpecialSpace && c < 0x100 ? static_cast<char>(c) : ' ';
            *d++ = byte;
            // The top bit is the count: 0x82 gives 1, 0x41 gives 0.
            high_ += static_cast<unsigned char>(byte) >> 7;
        }
        Count();
    }
    void Tab(Attributes) override { Add({}); }
    void LineBreak() override { Add({}); }
    void EndParagraph() override { Add({}); }
    void CellValue(const Cell &cell) override { Add(cell.text); }
    void FieldData(const FieldValue &field) override { Add(field.text); }

private:
    void Add(std::string_view bytes) {
        out_.append(bytes);
        out_.push_back(' ');
        for (char c : bytes) high_ += static_cast<unsigned char>(c) >= 0x80;
        Count();
    }
    // Every event counts towards the bound.
    void Count() {
        // Checked after the bytes are appended, so the sample can exceed textBytes by the last
        // text.
        if (out_.size() >= limits_.textBytes || high_ >= limits_.highBytes || ++events_ >= limits_.events)
            throw SampleFull{};
    }

    std::string &out_;
    const SampleLimits &limits_;
    size_t high_ = 0, events_ = 0;
};

}  // namespace

std::string SampleText(const FilterLibrary &filter, const std::string &path, const SampleLimits &limits,
                       bool salvage) {
    std::string sample;
    Sampler sampler(sample, limits);
    SessionLimits reading;
    reading.salvage = salvage;
    Session session(filter, reading);
    try {
        // Both catches leave the sample filled so far; exceptions of other types pass to the
        // caller.
        session.Run(path, sampler);
    } catch (const SampleFull &) {
    } catch (const Error &) {
        // What was read before the failure is sample enough.
    }
    return sample;
}

CodePageChooser::CodePageChooser(const std::string &encoding, bool salvage) : salvage_(salvage) {
    // Exactly one of the two optionals is set here, and the other methods rely on it.
    if (encoding == "auto") {
        guesser_.emplace();
    } else {
        given_.emplace(encoding);
    }
}

CodePageChooser::Choice CodePageChooser::Unread() const {
    Choice choice;
    // In automatic mode the guess stays empty here, since nothing was judged.
    choice.page = given_ ? &*given_ : &guesser_->Page(CodePageGuesser::Candidates().front());
    return choice;
}

CodePageChooser::Choice CodePageChooser::For(const FilterLibrary &filter, const std::string &path) const {
    Choice choice;
    if (given_) {
        // Points into this chooser, so the choice must not outlive it.
        choice.page = &*given_;
        return choice;
    }
    choice.guess = guesser_->Guess(SampleText(filter, path, limits_, salvage_));
    choice.page = &guesser_->Page(choice.guess->page);
    return choice;
}

}  // namespace fw3::host

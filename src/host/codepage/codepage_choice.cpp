#include "fw3host/codepage_choice.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "fw3host/events.h"
#include "fw3host/session.h"

namespace fw3::host {
namespace {

// Thrown by the sampler once it holds enough: the rest of the document is
// not needed.
struct SampleFull {};

// The first pass's sample: it ends the reading once full.
class Sampler : public TextSample {
public:
    using TextSample::TextSample;

private:
    void Filled() override { throw SampleFull{}; }
};

}  // namespace

void TextSample::BeginSection(const SectionInfo &info) {
    // Section numbers grow through a document: one seen before is
    // announced again for a page that begins inside it.
    if (info.index <= lastSection_) {
        endPending_ = false;
        return;
    }
    lastSection_ = info.index;
    if (info.hasName) Add(info.name);
    for (const Field &f : info.fields) Add(f.name);
    Tick();
}

void TextSample::Text(std::u16string_view codes, Attributes, RunKind kind) {
    Ended();
    if (full_) return;
    const size_t at = text_.size();
    text_.resize(at + codes.size());
    char *d = text_.data() + at;
    for (char16_t c : codes) {
        // A hard space parts words; codes above 255 are no code page's.
        const char byte = kind != RunKind::kSpecialSpace && c < 0x100 ? static_cast<char>(c) : ' ';
        *d++ = byte;
        high_ += static_cast<unsigned char>(byte) >> 7;
    }
    Count();
}

void TextSample::Add(std::string_view bytes) {
    Ended();
    if (full_) return;
    text_.append(bytes);
    text_.push_back(' ');
    for (char c : bytes) high_ += static_cast<unsigned char>(c) >= 0x80;
    Count();
}

void TextSample::Count() {
    if (full_) return;
    if (text_.size() >= limits_.textBytes || high_ >= limits_.highBytes || ++events_ >= limits_.events) {
        full_ = true;
        Filled();
    }
}

std::string SampleText(const FilterLibrary &filter, const std::string &path, const SampleLimits &limits,
                       bool salvage) {
    Sampler sampler(limits);
    SessionLimits reading;
    reading.salvage = salvage;
    Session session(filter, reading);
    try {
        session.Run(path, sampler);
    } catch (const SampleFull &) {
    } catch (const Error &) {
        // What was read before the failure is sample enough.
    }
    return sampler.text();
}

CodePageChooser::CodePageChooser(const std::string &encoding, bool salvage) : salvage_(salvage) {
    if (encoding == "auto") {
        guesser_.emplace();
    } else {
        given_.emplace(encoding);
    }
}

CodePageChooser::Choice CodePageChooser::Unread() const {
    Choice choice;
    choice.page = given_ ? &*given_ : &guesser_->Page(CodePageGuesser::Candidates().front());
    return choice;
}

CodePageChooser::Choice CodePageChooser::FromSample(std::string_view sample) const {
    Choice choice;
    if (given_) {
        choice.page = &*given_;
        return choice;
    }
    choice.guess = guesser_->Guess(sample);
    choice.page = &guesser_->Page(choice.guess->page);
    return choice;
}

CodePageChooser::Choice CodePageChooser::For(const FilterLibrary &filter, const std::string &path) const {
    return given_ ? Unread() : FromSample(SampleText(filter, path, limits_, salvage_));
}

}  // namespace fw3::host

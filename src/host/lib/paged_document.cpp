/*
 * Hands out a document page by page, or whole in one reading. A reading from the beginning notes
 * in entries_ the place where each page starts and a digest of its events. A later request goes
 * back to the noted place, reads that one page onto a tape and compares digests, so the sink sees
 * nothing of a page that came out differently. The first mismatch turns returnsHold_ off, and
 * pages are read from the beginning from then on.
 */
#include "fw3host/paged_document.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "fw3host/errors.h"

#include "event_tape.h"

namespace fw3::host {
namespace {

// A digest of a page's events (64-bit FNV-1a over what each event carries),
// passed on to another sink when one is given and `open` is set.
class DigestSink : public DocumentSink {
public:
    // `tick` is kept by reference, so the function has to outlive this sink. An empty one is
    // allowed: Mix tests it before the call.
    explicit DigestSink(const std::function<void()> &tick, DocumentSink *out = nullptr) : out_(out), tick_(tick) {}
    uint64_t value = kBasis;
    // While this is false the digest still grows and only the passing on stops, so pages read on
    // the way to another one get their digests too.
    bool open = true;
    void Reset() { value = kBasis; }

    void BeginSection(const SectionInfo &i) override {
        Mix('S', i.index, static_cast<uint32_t>(i.type));
        Bytes(i.name);
        if (Passing()) out_->BeginSection(i);
    }
    void ExtendColumns(const SectionInfo &i) override {
        Mix('X', static_cast<uint32_t>(i.columns.size()));
        if (Passing()) out_->ExtendColumns(i);
    }
    void BeginParagraph(const ParagraphFormat &f) override {
        Mix('P', static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.firstLine));
        if (Passing()) out_->BeginParagraph(f);
    }
    // Character, attributes and kind share one word: 0x41 with attribute bits 2 and a kind of
    // value 1 goes in as 0x120041.
    void Text(std::u16string_view t, Attributes a, RunKind k) override {
        // Runs may be cut anywhere: the characters alone, one by one.
        for (char16_t c : t) Mix(c + (static_cast<uint32_t>(a) << 16) + (static_cast<uint32_t>(k) << 20));
        if (Passing()) out_->Text(t, a, k);
    }
    void Tab(Attributes a) override {
        Mix('T', a);
        if (Passing()) out_->Tab(a);
    }
    void LineBreak() override {
        Mix('L');
        if (Passing()) out_->LineBreak();
    }
    void PageMarker() override {
        Mix('M');
        if (Passing()) out_->PageMarker();
    }
    void EndParagraph() override {
        Mix('p');
        if (Passing()) out_->EndParagraph();
    }
    void CellValue(const Cell &c) override {
        Mix('C', c.row, c.column);
        Bytes(c.text);
        if (Passing()) out_->CellValue(c);
    }
    void EndRow(uint32_t r) override {
        Mix('R', r);
        if (Passing()) out_->EndRow(r);
    }
    void FieldData(const FieldValue &f) override {
        Mix('F', f.record, f.index);
        Bytes(f.text);
        if (Passing()) out_->FieldData(f);
    }
    void EndRecord(uint32_t r, uint32_t position) override {
        Mix('E', r, position);
        if (Passing()) out_->EndRecord(r, position);
    }
    void EndSection(const SectionInfo &i) override {
        Mix('s', i.index);
        if (Passing()) out_->EndSection(i);
    }

private:
    static constexpr uint64_t kBasis = 14695981039346656037ull;
    bool Passing() const { return out_ != nullptr && open; }
    // Takes in three words even when the event gives fewer, and calls tick on each 1024th call.
    // Reset leaves events_ alone, so that count runs on across pages.
    void Mix(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
        for (uint32_t w : {a, b, c}) {
            value = (value ^ w) * 1099511628211ull;
        }
        if ((++events_ & 1023) == 0 && tick_) tick_();
    }
    // The length follows the bytes so that the cut between two texts counts: "ab" then "c" feeds
    // in other values than "a" then "bc".
    void Bytes(std::string_view s) {
        for (unsigned char ch : s) value = (value ^ ch) * 1099511628211ull;
        Mix(static_cast<uint32_t>(s.size()));
    }
    DocumentSink *out_;
    const std::function<void()> &tick_;
    uint32_t events_ = 0;
};

// Ends the reading at the first page end, so that Page reads just the one page it returned to.
bool StopAfterOne(const Place &) { return false; }

}  // namespace

struct PagedDocument::Entry {
    Place place;
    uint64_t digest = 0;
    bool digested = false;  // the page has been read from the beginning
};

PagedDocument::PagedDocument(const FilterLibrary &filter, std::unique_ptr<InputFile> input, const std::string &name,
                             PageRule rule, SessionLimits limits)
    : reader_(std::make_unique<DocumentReader>(filter, std::move(input), name, limits)), rule_(rule) {
    // Page 0 starts at a default Place, so one page is known before anything is read.
    entries_.push_back(Entry{});
}

PagedDocument::~PagedDocument() = default;

const DocumentInfo &PagedDocument::info() const { return reader_->info(); }
uint32_t PagedDocument::knownPages() const { return static_cast<uint32_t>(entries_.size()); }
bool PagedDocument::complete() const { return complete_; }
const std::string &PagedDocument::damage() const { return damage_; }
bool PagedDocument::returnsHold() const { return returnsHold_; }

// Reads from the beginning: to the end while the pages are not all known,
// else up to page n; page n (every page with `pageBegins`) to `sink`. False
// when the document has no page n.
bool PagedDocument::ReadFromBeginning(uint32_t n, DocumentSink &sink,
                                      const std::function<void(uint32_t)> *pageBegins) {
    DigestSink digest(tick_, &sink);
    uint32_t page = 0;
    // Page 0 gets no page-end call before it, so whether it is passed on is settled here.
    digest.open = pageBegins != nullptr || n == 0;
    if (pageBegins != nullptr) (*pageBegins)(0);
    // Taken once, before the reading sets complete_. While learning, a request for page 2 of ten
    // reads all ten and passes on only page 2; later the same request stops as soon as page 2 has
    // ended.
    const bool learning = !complete_;
    auto ended = [&](uint32_t k) {
        Entry &e = entries_[k];
        // The first digest stays. A reading stopped early also comes through here for page n + 1
        // with the digest of page n still in hand, which must not replace the stored one.
        if (!e.digested) {
            e.digest = digest.value;
            e.digested = true;
        }
    };
    try {
        reader_->Read(Place{}, digest, rule_, [&](const Place &next) {
            // Has to come before the page number moves and the digest is reset, for both still
            // belong to the page just ended.
            ended(page);
            ++page;
            if (page >= entries_.size()) entries_.push_back(Entry{next});
            if (!learning && page > n) return false;
            digest.Reset();
            digest.open = pageBegins != nullptr || page == n;
            if (pageBegins != nullptr) (*pageBegins)(page);
            return true;
        });
        // The last page has no next place and so no callback; its digest is stored here.
        ended(page);
        complete_ = true;
    } catch (const Error &e) {
        if (e.kind() != Error::Kind::kDamaged) throw;
        // A page cut short by damage gets a digest of what came before it, so a later return to
        // that page can still match.
        ended(page);
        complete_ = true;
        damage_ = e.what();
        // Damage on another page than the one asked for is only remembered in damage_; the caller
        // then gets its page, or false if the damage came before it.
        if (pageBegins != nullptr || page == n) throw;
    }
    return page >= n;
}

// Reads page n from its place, and hands its events on when they are the
// events the reading from the beginning gave.
bool PagedDocument::Page(uint32_t n, DocumentSink &sink) {
    if (n < entries_.size() && entries_[n].digested && returnsHold_) {
        EventTape tape;
        // The events go to a tape first, because the digest can be judged only once the page is
        // complete, and events already given to the sink could not be taken back.
        DigestSink digest(tick_, &tape);
        std::exception_ptr damage;
        try {
            reader_->Read(entries_[n].place, digest, rule_, &StopAfterOne);
        } catch (const Error &e) {
            if (e.kind() != Error::Kind::kDamaged) throw;
            // Held back until the digests are compared: a page that matches is replayed up to the
            // damage and then fails as it did in the first reading.
            damage = std::current_exception();
        }
        if (digest.value == entries_[n].digest) {
            tape.Replay(sink);
            if (damage) std::rethrow_exception(damage);
            return true;
        }
        returnsHold_ = false;
    }
    if (complete_ && n >= entries_.size()) return false;
    return ReadFromBeginning(n, sink, nullptr);
}

void PagedDocument::ReadAll(DocumentSink &sink, const std::function<void(uint32_t)> &pageBegins) {
    // With complete_ left true, the reading for page 0 would stop at the first page end. The
    // entries stay and are not added twice.
    complete_ = false;
    ReadFromBeginning(0, sink, &pageBegins);
}

}  // namespace fw3::host

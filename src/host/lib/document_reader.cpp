#include "fw3host/document_reader.h"

#include <cstdint>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fw3host/errors.h"

#include "filter_run.h"
#include "page_sink.h"
#include "translator.h"

namespace fw3::host {
namespace {

// Ends a reading inside a database once its page is done.
struct PageStop {};

class NullSink : public DocumentSink {};

// The records' positions kept, over all databases of a reader: 4 bytes a
// record, at most 16 MiB. A database beyond that is paged by passing over
// the records of earlier pages, as one not yet read through.
constexpr size_t kMaxKnownRecords = size_t{4} << 20;

}  // namespace

// The file taken over, when it holds anything.
std::unique_ptr<InputFile> NotEmpty(std::unique_ptr<InputFile> input) {
    if (input->size() == 0) throw Error(Error::Kind::kNoContent, "the file is empty");
    return input;
}

// The filter's instance over the file (filter_run.h) and what a
// place keeps beside the filter's blocks. The instance is made anew for the
// document's beginning; every other place is returned to in the same
// instance, whose walk has entered the frames on the way there.
class DocumentReader::Impl {
public:
    Impl(const FilterLibrary &filter, std::unique_ptr<InputFile> input, const std::string &name,
         const SessionLimits &limits)
        : input_(NotEmpty(std::move(input))),
          limits_(limits),
          run_(filter.routines(), *input_, limits_, stats_),
          t_(run_.translator()) {
        t_.SetSink(&null_);
        Open();
        info_.path = name;
    }

    bool Read(const Place &from, DocumentSink &out, const PageRule &rule, const PageEnd &pageEnded);
    void ReadAll(DocumentSink &out, CallObserver *observer);

    DocumentInfo info_;
    SessionStats stats_;

private:
    void Open();
    void Resume(const Place &from, PageSink &page);
    void Begin(PageSink &page);
    void Announce();
    bool Step(PageSink &page, Place &beforeAnnouncement);
    Place Capture() const;
    void Restore(const Place &p);
    void LearnRecord(uint32_t index, uint32_t position);
    void LearnEnd(const Place &after);
    bool ReadKnownRecords(uint32_t from, PageSink &page, Place &after);
    // After a section's announcement. Salvaging, an announcement that wants
    // a block beyond the end of a cut file (the frame's name block comes
    // after the frame) is read on without it, as a salvaging Session reads
    // it; the damage is thrown at the document's end.
    void CheckAnnouncement() {
        if (!limits_.salvage) return run_.Check();
        try {
            run_.Check();
        } catch (const Error &e) {
            const bool atEnd = t_.FoundDamage() ? t_.DamageAtEnd() : input_->state().beyondEnd;
            if (e.kind() != Error::Kind::kDamaged || t_.SinkFailed() || input_->state().failure != 0 || !atEnd) throw;
            if (!passed_)
                passed_ = e.damage() ? *e.damage()
                                     : Damage{e.what(), std::min(input_->state().position, input_->size())};
            input_->ForgetEnd();
            t_.ForgetDamage();
        }
    }

    std::unique_ptr<InputFile> input_;
    SessionLimits limits_;
    FilterRun run_;
    Translator &t_;
    NullSink null_;
    bool fresh_ = false;     // opened, nothing read yet
    bool announce_ = true;   // VwStreamSection comes next
    std::optional<Damage> passed_;  // the damage an announcement passed over

    // A database read through from its first record to its end: where each
    // record lies (its record break's position), and the place right after
    // it, before the next section's announcement or at the document's end.
    // A page inside it reads its own records and nothing before them.
    struct KnownDatabase {
        std::vector<uint32_t> positions;
        Place after;
    };
    std::map<uint32_t, KnownDatabase> known_;  // by section number
    size_t knownRecords_ = 0;
    // The database being read from its first record in this reading.
    struct Learning {
        bool on = false;
        uint32_t section = 0;
        std::vector<uint32_t> positions;
    } learning_;
};

// The filter's instance over the file from its first byte, opened.
void DocumentReader::Impl::Open() {
    run_.Release();
    HostFile *file = input_->hostFile();
    if (file->Seek(file, 0, 0) != 0) throw Error(Error::Kind::kInput, "cannot seek to the file's beginning");
    input_->ForgetEnd();
    Restore(Place{});
    stats_ = SessionStats{};
    const std::string path = info_.path;
    info_ = run_.Open();
    info_.path = path;
    fresh_ = true;
}

Place DocumentReader::Impl::Capture() const {
    Place p;
    p.start = false;
    const FilterPlace blocks = run_.Remember();
    p.streamData = blocks.streamData;
    p.sectionData = blocks.sectionData;
    p.announce = announce_;
    t_.SaveTo(p);
    return p;
}

// The translator as it stood at the place: between paragraphs and rows,
// nothing refused, nothing pending.
void DocumentReader::Impl::Restore(const Place &p) {
    t_.ReturnTo(p);
    announce_ = p.announce;
    run_.ResetIdle();
}

// Each record as the page sink sees it: the positions of a database's
// records, kept while they come in order from its first.
void DocumentReader::Impl::LearnRecord(uint32_t index, uint32_t position) {
    if (index == 0) {
        learning_.on = !known_.contains(t_.Current().index);
        learning_.section = t_.Current().index;
        learning_.positions.clear();
    }
    if (!learning_.on) return;
    if (learning_.section != t_.Current().index || index != learning_.positions.size() ||
        knownRecords_ + learning_.positions.size() >= kMaxKnownRecords) {
        learning_.on = false;
        learning_.positions.clear();
        return;
    }
    learning_.positions.push_back(position);
}

// The section being read has ended (a section break or the document's
// end) with the reading at `after`: a database whose every record was seen
// is known from now on.
void DocumentReader::Impl::LearnEnd(const Place &after) {
    if (!learning_.on) return;
    learning_.on = false;
    if (!t_.InSection() || t_.Current().type != SectionType::kDatabase || t_.Current().index != learning_.section)
        return;
    knownRecords_ += learning_.positions.size();
    known_[learning_.section] = KnownDatabase{std::move(learning_.positions), after};
    learning_.positions.clear();
}

// A page that begins at record `from` of the database just announced, when
// the database is known: its records read one at a time where they lie,
// up to the page's end (the page sink's database end throws then) or the
// database's, and the reading taken on from the place after the database
// (`after`). False, with nothing read, for a database not known.
bool DocumentReader::Impl::ReadKnownRecords(uint32_t from, PageSink &page, Place &after) {
    if (!t_.InSection() || t_.Current().type != SectionType::kDatabase) return false;
    const auto it = known_.find(t_.Current().index);
    if (it == known_.end() || from > it->second.positions.size()) return false;
    const KnownDatabase &db = it->second;
    t_.CountRecordsFrom(from);
    for (uint32_t i = from; i < db.positions.size(); ++i) {
        page.EndFullPage(i);
        run_.ReadRecord(db.positions[i]);
    }
    after = db.after;
    Restore(after);
    run_.Return(FilterPlace{after.streamData, after.sectionData});
    return true;
}

void DocumentReader::Impl::Resume(const Place &from, PageSink &page) {
    stats_ = SessionStats{};
    if (from.start) {
        if (!fresh_) Open();
        Restore(Place{});
    } else {
        Restore(from);
        run_.Return(FilterPlace{from.streamData, from.sectionData});
    }
    fresh_ = false;
    page.NewPage(from.skipRecords);
    Begin(page);
}

// A page begins: the section it begins in is announced to the caller again;
// at a section break, once the filter has announced what comes.
void DocumentReader::Impl::Begin(PageSink &page) {
    if (announce_) {
        t_.SetSink(&null_);
        Announce();
        t_.SetSink(&page);
    }
    if (t_.InSection()) page.BeginSection(t_.Current());
}

void DocumentReader::Impl::Announce() {
    run_.Announce([this] { CheckAnnouncement(); });
    announce_ = false;
}

// One VwStreamRead, after the section's announcement when one is due; a
// known database just announced is read record by record instead, up to the
// page's end or on to the place after it. False at the document's end.
bool DocumentReader::Impl::Step(PageSink &page, Place &beforeAnnouncement) {
    if (announce_) {
        Announce();
        if (ReadKnownRecords(0, page, beforeAnnouncement)) return true;
    }
    const bool more = run_.Read();
    if (t_.SectionBreak()) announce_ = true;
    return more;
}

bool DocumentReader::Impl::Read(const Place &from, DocumentSink &out, const PageRule &rule,
                                const PageEnd &pageEnded) {
    PageSink page(out, t_, rule);
    Place beforeAnnouncement = from;  // where the database being read was announced
    page.OnDatabaseFull([&](uint32_t done) {
        Place next = beforeAnnouncement;
        next.skipRecords = done;
        out.EndSection(t_.Current());
        if (!pageEnded(next)) throw PageStop{};
        out.BeginSection(t_.Current());
    });
    // The translator reports to nobody once the page sink is gone.
    struct SinkBack {
        Translator &t;
        DocumentSink *none;
        ~SinkBack() { t.SetSink(none); }
    } back{t_, &null_};
    page.OnRecord([this](uint32_t index, uint32_t position) { LearnRecord(index, position); });
    t_.SetSink(&page);
    learning_ = Learning{};
    try {
        Resume(from, page);
        // A page that begins at a database's announcement (with the records
        // of earlier pages after it, or none).
        if (from.announce) ReadKnownRecords(from.skipRecords, page, beforeAnnouncement);
        while (Step(page, beforeAnnouncement)) {
            if (t_.SectionBreak()) {
                beforeAnnouncement = Capture();
                LearnEnd(beforeAnnouncement);
            }
            if (!page.full() || !t_.AtBoundary()) continue;
            const Place next = t_.SectionBreak() ? beforeAnnouncement : Capture();
            t_.CloseSection();
            if (!pageEnded(next)) return true;
            Restore(next);
            page.NewPage(0);
            Begin(page);
        }
        if (learning_.on) LearnEnd(Capture());
        t_.CloseSection();
        if (passed_) throw Error(*passed_);
        return false;
    } catch (const PageStop &) {
        return true;
    } catch (const Error &e) {
        // The events up to the damage stand; the section they belong to is
        // closed for the caller.
        if (e.kind() == Error::Kind::kDamaged && !t_.SinkFailed()) t_.CloseSection();
        throw;
    }
}

// The whole document in one go, section by section as a session reads it
// (no page, no place remembered).
void DocumentReader::Impl::ReadAll(DocumentSink &out, CallObserver *observer) {
    struct SinkBack {
        Translator &t;
        DocumentSink *none;
        ~SinkBack() {
            t.SetSink(none);
            t.SetObserver(nullptr);
        }
    } back{t_, &null_};
    t_.SetSink(&out);
    t_.SetObserver(observer);
    stats_ = SessionStats{};
    if (!fresh_) Open();
    Restore(Place{});
    fresh_ = false;
    try {
        while (run_.ReadSection([this] { CheckAnnouncement(); })) {
        }
        if (passed_) {
            t_.CloseSection();
            throw Error(*passed_);
        }
    } catch (const Error &e) {
        // As Read: the events up to the damage stand, their section closed.
        if (e.kind() == Error::Kind::kDamaged && !t_.SinkFailed()) t_.CloseSection();
        throw;
    }
    t_.CloseSection();
    // Read to its end: the observer's last word.
    if (observer != nullptr) observer->OnEnd();
}

DocumentReader::DocumentReader(const FilterLibrary &filter, std::unique_ptr<InputFile> input,
                               const std::string &name, SessionLimits limits)
    : impl_(std::make_unique<Impl>(filter, std::move(input), name, limits)) {}
DocumentReader::~DocumentReader() = default;

const DocumentInfo &DocumentReader::info() const { return impl_->info_; }
const SessionStats &DocumentReader::stats() const { return impl_->stats_; }

bool DocumentReader::Read(const Place &from, DocumentSink &sink, const PageRule &rule, const PageEnd &pageEnded) {
    return impl_->Read(from, sink, rule, pageEnded);
}

void DocumentReader::ReadAll(DocumentSink &sink, CallObserver *observer) { impl_->ReadAll(sink, observer); }

}  // namespace fw3::host

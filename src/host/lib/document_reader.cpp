#include "fw3host/document_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "fw3host/errors.h"

#include "filter_run.h"
#include "page_sink.h"
#include "translator.h"

namespace fw3::host {
namespace {

// Ends a reading inside a database once its page is done.
struct PageStop {};

class NullSink : public DocumentSink {};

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
    bool Step();
    Place Capture() const;
    void Restore(const Place &p);

    std::unique_ptr<InputFile> input_;
    SessionLimits limits_;
    FilterRun run_;
    Translator &t_;
    NullSink null_;
    bool fresh_ = false;     // opened, nothing read yet
    bool announce_ = true;   // VwStreamSection comes next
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
    run_.Announce([this] { run_.Check(); });
    announce_ = false;
}

// One VwStreamRead, after the section's announcement when one is due; false
// at the document's end.
bool DocumentReader::Impl::Step() {
    if (announce_) Announce();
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
    t_.SetSink(&page);
    try {
        Resume(from, page);
        while (Step()) {
            if (t_.SectionBreak()) beforeAnnouncement = Capture();
            if (!page.full() || !t_.AtBoundary()) continue;
            const Place next = t_.SectionBreak() ? beforeAnnouncement : Capture();
            t_.CloseSection();
            if (!pageEnded(next)) return true;
            Restore(next);
            page.NewPage(0);
            Begin(page);
        }
        t_.CloseSection();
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
        while (run_.ReadSection([this] { run_.Check(); })) {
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

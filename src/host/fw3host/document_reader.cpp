#include "fw3host/document_reader.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "fw3host/call_checks.h"
#include "fw3host/callbacks.h"
#include "fw3host/errors.h"
#include "fw3host/page_sink.h"
#include "fw3host/translator.h"

namespace fw3::host {
namespace {

// Ends a reading inside a database once its page is done.
struct PageStop {};

class NullSink : public DocumentSink {};

}  // namespace

// The filter's instance over the file and the translator its routines
// report to. The instance is made anew for the document's beginning; every
// other place is returned to in the same instance, whose walk has entered
// the frames on the way there.
class DocumentReader::Impl {
public:
    Impl(const FilterLibrary &filter, std::unique_ptr<InputFile> input, const std::string &name,
         const SessionLimits &limits)
        : r_(filter.routines()), input_(std::move(input)), limits_(limits) {
        if (input_->size() == 0) throw Error(Error::Kind::kNoContent, "the file is empty");
        t_.sink = &null_;
        t_.limits = &limits_;
        t_.stats = &stats_;
        t_.file = &input_->state();
        t_.Start(input_->size());
        input_->ClearOnEnd(&t_.fastEnd);
        slot_ = std::make_unique<SlotHold>(&t_);
        // A constructor that throws runs no destructor: the instance is
        // given back here.
        try {
            Open();
        } catch (...) {
            Release();
            throw;
        }
        info_.path = name;
    }
    ~Impl() { Release(); }

    bool Read(const Place &from, DocumentSink &out, const PageRule &rule, const PageEnd &pageEnded);
    void ReadAll(DocumentSink &out, CallObserver *observer);

    DocumentInfo info_;
    SessionStats stats_;

private:
    void Release() {
        if (stream_ != nullptr) {
            HostFile *file = nullptr;
            r_.LocalDown(stream_, &file);
            stream_ = nullptr;
        }
        if (proc_ != nullptr) r_.FreeProc(proc_);
        proc_ = nullptr;
    }
    void Open();
    void Resume(const Place &from, PageSink &page);
    void Begin(PageSink &page);
    void Announce();
    bool Step();
    Place Capture() const;
    void Restore(const Place &p);
    bool AtBoundary() const { return t_.sectionBreak || (!t_.inParagraph && t_.runSize == 0 && t_.column == 0); }
    // After each call of the filter: what went wrong in it, reported.
    void Check() { CheckAfterCall(t_, *input_, limits_); }
    // After a section's announcement. Salvaging, an announcement that wants
    // a block beyond the end of a cut file (the frame's name block comes
    // after the frame) is read on without it, as a salvaging Session reads
    // it; the damage is thrown at the document's end.
    void CheckAnnouncement() {
        if (!limits_.salvage) return Check();
        try {
            Check();
        } catch (const Error &e) {
            const bool atEnd = t_.damage.empty() ? input_->state().beyondEnd : t_.damageAtEnd;
            if (e.kind() != Error::Kind::kDamaged || t_.error || input_->state().failure != 0 || !atEnd) throw;
            if (passed_.empty()) passed_ = e.what();
            input_->ForgetEnd();
            t_.ForgetDamage();
        }
    }

    const FilterRoutines &r_;
    std::unique_ptr<InputFile> input_;
    SessionLimits limits_;
    Translator t_;
    NullSink null_;
    std::unique_ptr<SlotHold> slot_;
    FilterProc *proc_ = nullptr;
    StreamBuffer *stream_ = nullptr;
    bool fresh_ = false;     // opened, nothing read yet
    bool announce_ = true;   // VwStreamSection comes next
    uint32_t idle_ = 0;      // reads in a row that made no call
    std::string passed_;     // the damage an announcement passed over
};

// VwAllocProc, VwLocalUp over the file from its first byte, the host's
// routines and user words, VwStreamOpen.
void DocumentReader::Impl::Open() {
    Release();
    HostFile *file = input_->hostFile();
    if (file->Seek(file, 0, 0) != 0) throw Error(Error::Kind::kInput, "cannot seek to the file's beginning");
    input_->ForgetEnd();
    proc_ = r_.AllocProc();
    if (proc_ == nullptr) throw Error(Error::Kind::kLoad, "the filter could not allocate an instance");
    r_.LocalUp(file, &stream_, proc_);
    if (stream_ == nullptr) throw Error(Error::Kind::kLoad, "the filter could not create its stream");
    InstallCallbacks(r_, proc_);
    r_.SetUser(slot_->user1(), slot_->user2(), proc_);
    Restore(Place{});
    stats_ = SessionStats{};

    VwFileInfo info{};
    const int32_t opened = r_.StreamOpen(stream_, 0, 0, &info, proc_);
    if (opened == VW_STREAM_OPEN_NO_FRAME) {
        CheckRead(*input_);
        throw Error(Error::Kind::kNoContent, "no Framework III content found");
    }
    Check();
    if (opened != 0) Damaged("the filter could not open it (" + std::to_string(opened) + ")");
    info_.fileSize = input_->size();
    info_.typeCode = info.typeCode;
    info_.version = info.version;
    std::string name(info.name, strnlen(info.name, sizeof info.name));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    info_.formatName = name;
    fresh_ = true;
}

// What the translator knew that a place keeps, each field of the
// translator with the place's own: `op(translator's, place's)`.
template <typename T, typename P, typename Op>
void PairFields(T &t, P &p, Op op) {
    op(t.inSection, p.inSection);
    op(t.current, p.section);
    op(t.sectionCount, p.sectionCount);
    op(t.format, p.format);
    op(t.attributes, p.attributes);
    op(t.row, p.row);
    op(t.record, p.record);
}

Place DocumentReader::Impl::Capture() const {
    Place p;
    p.start = false;
    r_.StreamTell(stream_, proc_);
    r_.GetData(p.streamData.data(), proc_);
    r_.GetSectionData(p.sectionData.data(), proc_);
    p.announce = announce_;
    PairFields(t_, p, [](const auto &from, auto &to) { to = from; });
    return p;
}

// The translator as it stood at the place: between paragraphs and rows,
// nothing refused, nothing pending.
void DocumentReader::Impl::Restore(const Place &p) {
    t_.aborted = false;
    t_.error = nullptr;
    t_.damage.clear();
    t_.tooLarge.clear();
    t_.runSize = t_.runCounted = t_.fastEnd = 0;
    t_.pendingTyped = false;
    PairFields(t_, p, [](auto &to, const auto &from) { to = from; });
    t_.inTabs = t_.inParagraph = false;
    t_.column = t_.field = 0;
    t_.sectionBreak = t_.documentEnd = t_.stopAtBreaks = false;
    announce_ = p.announce;
    idle_ = 0;
}

void DocumentReader::Impl::Resume(const Place &from, PageSink &page) {
    stats_ = SessionStats{};
    if (from.start) {
        if (!fresh_) Open();
        Restore(Place{});
    } else {
        Restore(from);
        input_->ForgetEnd();
        r_.SetData(from.streamData.data(), proc_);
        r_.SetSectionData(from.sectionData.data(), proc_);
        const uint16_t status = r_.StreamSeek(stream_, proc_);
        Check();
        if (status != 0) Damaged("the filter could not return to a remembered place");
    }
    fresh_ = false;
    page.NewPage(from.skipRecords);
    Begin(page);
}

// A page begins: the section it begins in is announced to the caller again;
// at a section break, once the filter has announced what comes.
void DocumentReader::Impl::Begin(PageSink &page) {
    if (announce_) {
        t_.sink = &null_;
        Announce();
        t_.sink = &page;
    }
    if (t_.inSection) page.BeginSection(t_.current);
}

void DocumentReader::Impl::Announce() {
    t_.BeginAnnouncement();
    r_.StreamSection(stream_, proc_);
    CheckAnnouncement();
    t_.TakeAnnouncement();
    if (t_.sectionCount > limits_.sectionsBase + input_->size() / 16) Damaged("more sections than the file can hold");
    announce_ = false;
}

// One VwStreamRead, after the section's announcement when one is due; false
// at the document's end.
bool DocumentReader::Impl::Step() {
    if (announce_) Announce();
    t_.sectionBreak = t_.documentEnd = false;
    const uint64_t before = stats_.outputCalls;
    r_.StreamRead(stream_, proc_);
    ++stats_.reads;
    Check();
    idle_ = stats_.outputCalls == before ? idle_ + 1 : 0;
    if (idle_ > limits_.idleReads) Damaged("it never reports its end");
    if (t_.sectionBreak) announce_ = true;
    return !t_.documentEnd;
}

bool DocumentReader::Impl::Read(const Place &from, DocumentSink &out, const PageRule &rule,
                                const PageEnd &pageEnded) {
    PageSink page(out, t_, rule);
    Place beforeAnnouncement = from;  // where the database being read was announced
    page.OnDatabaseFull([&](uint32_t done) {
        Place next = beforeAnnouncement;
        next.skipRecords = done;
        out.EndSection(t_.current);
        if (!pageEnded(next)) throw PageStop{};
        out.BeginSection(t_.current);
    });
    // The translator reports to nobody once the page sink is gone.
    struct SinkBack {
        Translator &t;
        DocumentSink *none;
        ~SinkBack() { t.sink = none; }
    } back{t_, &null_};
    t_.sink = &page;
    try {
        Resume(from, page);
        while (Step()) {
            if (t_.sectionBreak) beforeAnnouncement = Capture();
            if (!page.full() || !AtBoundary()) continue;
            const Place next = t_.sectionBreak ? beforeAnnouncement : Capture();
            t_.CloseSection();
            if (!pageEnded(next)) return true;
            Restore(next);
            page.NewPage(0);
            Begin(page);
        }
        t_.CloseSection();
        if (!passed_.empty()) throw Error(Error::Kind::kDamaged, passed_);
        return false;
    } catch (const PageStop &) {
        return true;
    } catch (const Error &e) {
        // The events up to the damage stand; the section they belong to is
        // closed for the caller.
        if (e.kind() == Error::Kind::kDamaged && !t_.error) t_.CloseSection();
        throw;
    }
}

void DocumentReader::Impl::ReadAll(DocumentSink &out, CallObserver *observer) {
    constexpr PageRule kOnePage{UINT32_MAX, UINT32_MAX, UINT32_MAX};
    t_.observer = observer;
    try {
        Read(Place{}, out, kOnePage, [](const Place &) { return true; });
    } catch (...) {
        t_.observer = nullptr;
        throw;
    }
    t_.observer = nullptr;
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

#include "fw3host/session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fw3host/call_checks.h"
#include "fw3host/callbacks.h"
#include "fw3host/errors.h"
#include "fw3host/host_file.h"
#include "fw3host/translator.h"

namespace fw3::host {
namespace {

// Releases what the filter allocated, in the host's order, whatever happens.
struct Instance {
    const FilterRoutines &r;
    FilterProc *proc = nullptr;
    StreamBuffer *stream = nullptr;
    explicit Instance(const FilterRoutines &routines) : r(routines) {}
    ~Instance() {
        if (stream != nullptr) {
            HostFile *file = nullptr;
            r.LocalDown(stream, &file);
        }
        if (proc != nullptr) r.FreeProc(proc);
    }
};

std::string TrimRight(const char *text, size_t limit) {
    std::string s(text, strnlen(text, limit));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// One document's run: the filter's instance over the file, the translator
// its routines report to, and the host's order of calls.
class Reading {
public:
    Reading(const FilterRoutines &r, InputFile &input, const SessionLimits &limits)
        : r_(r), input_(input), limits_(limits), instance_(r) {}

    // VwAllocProc, VwLocalUp, the host's routines and user words.
    void Prepare(DocumentSink &sink, CallObserver *observer, SessionStats &stats) {
        t_.sink = &sink;
        t_.observer = observer;
        t_.limits = &limits_;
        t_.stats = &stats;
        t_.file = &input_.state();
        t_.Start(input_.size());
        input_.ClearOnEnd(&t_.fastEnd);
        instance_.proc = r_.AllocProc();
        if (instance_.proc == nullptr) throw Error(Error::Kind::kLoad, "the filter could not allocate an instance");
        r_.LocalUp(input_.hostFile(), &instance_.stream, instance_.proc);
        if (instance_.stream == nullptr) throw Error(Error::Kind::kLoad, "the filter could not create its stream");
        InstallCallbacks(r_, instance_.proc);
        slot_ = std::make_unique<SlotHold>(&t_);
        r_.SetUser(slot_->user1(), slot_->user2(), instance_.proc);
    }

    // VwStreamOpen; the document's information.
    DocumentInfo Open(const std::string &path) {
        VwFileInfo info{};
        const int32_t opened = r_.StreamOpen(instance_.stream, 0, 0, &info, instance_.proc);
        if (opened == VW_STREAM_OPEN_NO_FRAME) {
            CheckRead(input_);
            throw Error(Error::Kind::kNoContent, "no Framework III content found");
        }
        Check();
        if (opened != 0) Damaged("the filter could not open it (" + std::to_string(opened) + ")");
        DocumentInfo doc;
        doc.path = path;
        doc.fileSize = input_.size();
        doc.typeCode = info.typeCode;
        doc.version = info.version;
        doc.formatName = TrimRight(info.name, sizeof info.name);
        return doc;
    }

    // VwStreamSection, then VwStreamRead until a section or document break;
    // false after the document's end.
    bool Section(SessionStats &stats) {
        t_.BeginAnnouncement();
        r_.StreamSection(instance_.stream, instance_.proc);
        CheckAnnouncement();
        t_.TakeAnnouncement();
        if (t_.sectionCount > limits_.sectionsBase + input_.size() / 16)
            Damaged("more sections than the file can hold");

        t_.sectionBreak = t_.documentEnd = false;
        uint32_t idle = 0;
        while (!t_.sectionBreak && !t_.documentEnd) {
            const uint64_t before = stats.outputCalls;
            r_.StreamRead(instance_.stream, instance_.proc);
            ++stats.reads;
            Check();
            idle = stats.outputCalls == before ? idle + 1 : 0;
            if (idle > limits_.idleReads) Damaged("it never reports its end");
        }
        if (t_.documentEnd) CheckEnd();
        return !t_.documentEnd;
    }

    void Close() { t_.CloseSection(); }

    // The damage an announcement ran into and the reading passed over
    // (CheckAnnouncement), if any.
    const std::optional<Damage> &passed() const { return passed_; }

    // What damage the reading stopped at, from its Error (kDamaged): the
    // place the translator noted when it saw it, or else the file's.
    Damage DamageOf(const Error &e) const {
        if (passed_) return *passed_;
        constexpr std::string_view kPrefix = "damaged document: ";
        std::string_view what = e.what();
        if (what.substr(0, kPrefix.size()) == kPrefix) what.remove_prefix(kPrefix.size());
        const uint64_t at = std::min(input_.state().position, input_.size());
        return Damage{std::string(what), t_.damage.empty() ? at : t_.damageOffset};
    }
    // Whether the reading stopped for the sink's own failure.
    bool SinkFailed() const { return static_cast<bool>(t_.error); }

private:
    // After each call of the filter: what went wrong in it, reported.
    void Check() { CheckAfterCall(t_, input_, limits_); }

    // After a section's announcement. A block it refers to that is missing
    // from the file (a cut file: the frame's name block comes after the
    // frame) leaves the filter announcing the section without it, the name
    // empty; salvaging, that damage is noted and the section read on, for
    // its content may lie before the cut. Any later want of data from
    // beyond the end stops the reading as before.
    void CheckAnnouncement() {
        if (!limits_.salvage) return Check();
        try {
            Check();
        } catch (const Error &e) {
            const bool atEnd = t_.damage.empty() ? input_.state().beyondEnd : t_.damageAtEnd;
            if (e.kind() != Error::Kind::kDamaged || t_.error || input_.state().failure != 0 || !atEnd) throw;
            if (!passed_) passed_ = DamageOf(e);
            input_.ForgetEnd();
            t_.ForgetDamage();
        }
    }

    // A Framework III file is made of whole 16-byte units. When the walk
    // ran into the end of a file that ends in a part of one, and that part
    // is not padding (DOS end-of-file marks, zeros), the last block was cut
    // and the walk took the cut for the document's end.
    void CheckEnd() {
        constexpr uint32_t kUnit = 16;
        const auto tail = static_cast<uint32_t>(input_.size() % kUnit);
        if (tail == 0 || !input_.state().endReached || input_.size() > UINT32_MAX) return;
        uint8_t bytes[kUnit] = {};
        uint32_t count = 0;
        HostFile *file = input_.hostFile();
        if (file->Seek(file, 0, static_cast<uint32_t>(input_.size() - tail)) != 0 ||
            file->Read(file, bytes, tail, &count) != 0) {
            CheckRead(input_);
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
            if (bytes[i] != 0x1A && bytes[i] != 0) Damaged("the file ends inside a block (truncated?)");
    }

    const FilterRoutines &r_;
    InputFile &input_;
    const SessionLimits &limits_;
    Translator t_;
    Instance instance_;
    std::unique_ptr<SlotHold> slot_;
    std::optional<Damage> passed_;
};

// The document as far as it was read, ended for the sink and the observer.
Damage Salvage(Reading &reading, const Error &error, DocumentSink &sink, CallObserver *observer) {
    Damage damage = reading.DamageOf(error);
    reading.Close();
    if (observer != nullptr) observer->OnEnd();
    sink.DocumentDamaged(damage);
    try {
        sink.EndDocument();
    } catch (const Error &e) {
        // Nothing was read before the damage: it is the document's failure.
        if (e.kind() == Error::Kind::kNoContent) throw error;
        throw;
    }
    return damage;
}

}  // namespace

Session::Session(const FilterLibrary &filter, SessionLimits limits) : filter_(filter), limits_(limits) {}
Session::~Session() = default;

void Session::Run(const std::string &path, DocumentSink &sink, CallObserver *observer) {
    stats_ = SessionStats{};
    damage_.reset();
    InputFile input(path);
    stats_.fileSize = input.size();
    if (input.size() == 0) throw Error(Error::Kind::kNoContent, "the file is empty");

    struct CountReads {
        const InputFile &input;
        uint64_t &count;
        ~CountReads() { count = input.state().systemReads; }
    } counted{input, stats_.fileReads};
    Reading reading(filter_.routines(), input, limits_);
    reading.Prepare(sink, observer, stats_);
    sink.BeginDocument(reading.Open(path));
    try {
        while (reading.Section(stats_)) {
        }
    } catch (const Error &e) {
        if (!limits_.salvage || e.kind() != Error::Kind::kDamaged || reading.SinkFailed()) throw;
        damage_ = Salvage(reading, e, sink, observer);
        return;
    }
    if (reading.passed()) {
        // Read to its end past the damage of an announcement.
        damage_ = Salvage(reading, Error(Error::Kind::kDamaged, "damaged document: " + reading.passed()->what), sink,
                          observer);
        return;
    }
    reading.Close();
    if (observer != nullptr) observer->OnEnd();
    sink.EndDocument();
}


}  // namespace fw3::host

#include "fw3host/session.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "fw3host/errors.h"
#include "fw3host/host_file.h"

#include "filter_run.h"
#include "translator.h"

namespace fw3::host {
namespace {

// One document's run: the filter's instance over the file (filter_run.h),
// read section by section to its end, with what a whole reading adds:
// salvaging what an announcement's damage left readable.
class Reading {
public:
    Reading(const FilterRoutines &r, InputFile &input, const SessionLimits &limits, SessionStats &stats)
        : input_(input), limits_(limits), run_(r, input, limits, stats), t_(run_.translator()) {}

    DocumentInfo Open(const std::string &path, DocumentSink &sink, CallObserver *observer) {
        t_.SetSink(&sink);
        t_.SetObserver(observer);
        DocumentInfo doc = run_.Open();
        doc.path = path;
        return doc;
    }

    // A section's announcement, then its reads until a section or document
    // break; false after the document's end.
    bool Section() {
        if (run_.ReadSection([this] { CheckAnnouncement(); })) return true;
        run_.CheckCutEnd();
        return false;
    }

    void Close() { t_.CloseSection(); }

    // The damage an announcement ran into and the reading passed over
    // (CheckAnnouncement), if any.
    const std::optional<Damage> &passed() const { return passed_; }

    // What damage the reading stopped at, from its Error (kDamaged).
    Damage DamageOf(const Error &e) const {
        if (passed_) return *passed_;
        if (e.damage()) return *e.damage();
        return Damage{e.what(), std::min(input_.state().position, input_.size())};
    }
    // Whether the reading stopped for the sink's own failure.
    bool SinkFailed() const { return t_.SinkFailed(); }

private:
    // After a section's announcement. A block it refers to that is missing
    // from the file (a cut file: the frame's name block comes after the
    // frame) leaves the filter announcing the section without it, the name
    // empty; salvaging, that damage is noted and the section read on, for
    // its content may lie before the cut. Any later want of data from
    // beyond the end stops the reading as before.
    void CheckAnnouncement() {
        if (!limits_.salvage) return run_.Check();
        try {
            run_.Check();
        } catch (const Error &e) {
            const bool atEnd = t_.FoundDamage() ? t_.DamageAtEnd() : input_.state().beyondEnd;
            if (e.kind() != Error::Kind::kDamaged || t_.SinkFailed() || input_.state().failure != 0 || !atEnd) throw;
            if (!passed_) passed_ = DamageOf(e);
            input_.ForgetEnd();
            t_.ForgetDamage();
        }
    }

    InputFile &input_;
    const SessionLimits &limits_;
    FilterRun run_;
    Translator &t_;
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
    Reading reading(filter_.routines(), input, limits_, stats_);
    sink.BeginDocument(reading.Open(path, sink, observer));
    try {
        while (reading.Section()) {
        }
    } catch (const Error &e) {
        if (!limits_.salvage || e.kind() != Error::Kind::kDamaged || reading.SinkFailed()) throw;
        damage_ = Salvage(reading, e, sink, observer);
        return;
    }
    if (reading.passed()) {
        // Read to its end past the damage of an announcement.
        damage_ = Salvage(reading, Error(*reading.passed()), sink, observer);
        return;
    }
    reading.Close();
    if (observer != nullptr) observer->OnEnd();
    sink.EndDocument();
}


}  // namespace fw3::host

/*
 * Checks that a document can be left where a read returned and taken up again there. One reading
 * to the end saves the filter's data after each read that does not end the document; each saved
 * place is then restored, and the calls that follow are compared with those of the first reading.
 * The same read loop serves all these runs. They also need the same break policy, since it decides
 * where reads stop and so which place a read or call count means.
 */
#include "kit/restore_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fw3::kit {
namespace {

// The defaults stand for a read in which no stop and no section or document break was seen.
struct ReadOutcome {
    uint16_t sectionBreak = 0;  // kBreakSection, kBreakDocument or 0
    PlaceKind kind = PlaceKind::kOther;
};

// One VwStreamRead, and why it returned: the section or document break it
// reported, else the last break the host answered with a stop.
ReadOutcome ReadOnce(Session &s) {
    // Only calls from this index on belong to the read, as the host keeps those of the whole
    // session.
    const size_t before = s.host.calls().size();
    s.Read();
    ReadOutcome out;
    const std::vector<Call> &calls = s.host.calls();
    for (size_t k = before; k < calls.size(); ++k) {
        const Call &c = calls[k];
        // A section or document break overrides a stop seen earlier in the read, and the tests on
        // sectionBreak keep later stops from replacing it. Among stops the last one wins. A
        // paragraph break counts as a stop only when answered with 1, a cell break with anything
        // but 0.
        if (c.routine != kOutBreak) continue;
        const int64_t kind = c.args[0];
        if (kind == kBreakSection || kind == kBreakDocument) {
            out.sectionBreak = static_cast<uint16_t>(kind);
            out.kind = PlaceKind::kSection;
        } else if (out.sectionBreak == 0 && kind == kBreakParagraph && c.answer == 1) {
            out.kind = PlaceKind::kParagraph;
        } else if (out.sectionBreak == 0 && kind == kBreakCell && c.answer != 0) {
            out.kind = PlaceKind::kCell;
        }
    }
    return out;
}

// Reads on, announcing a section first when `announce` is set and after
// every section break, until the document break (true), `maxReads` reads
// (false), or, with `stopAt`, the read that brings s.reads to it (true).
template <typename AfterRead>
bool ReadOn(Session &s, bool announce, int maxReads, int stopAt, AfterRead afterRead) {
    // The document's end is tested before stopAt, so true alone does not tell which of the two was
    // met; ReadUpTo checks that itself. The final read never reaches afterRead, so it leaves no
    // place. stopAt is compared with all reads of the session, not with those of this loop.
    for (int i = 0; i < maxReads; ++i) {
        if (announce) s.Section();
        const ReadOutcome r = ReadOnce(s);
        if (r.sectionBreak == kBreakDocument) return true;
        if (stopAt > 0 && s.reads >= stopAt) return true;
        afterRead(r.kind);
        announce = r.sectionBreak == kBreakSection;
    }
    return false;
}

std::vector<std::string> LinesFrom(const Session &s, size_t first) {
    std::vector<std::string> out;
    const std::vector<Call> &calls = s.host.calls();
    for (size_t k = first; k < calls.size(); ++k) out.push_back(calls[k].line);
    return out;
}

// Empty when equal; otherwise where the two runs of calls part.
std::string Difference(const std::vector<std::string> &expected, size_t from, const std::vector<std::string> &found) {
    // The min keeps the unsigned subtraction from wrapping: with 8 expected calls and a start of
    // 10, want is 0.
    const size_t want = expected.size() - std::min(from, expected.size());
    size_t k = 0;
    while (k < want && k < found.size() && expected[from + k] == found[k]) ++k;
    // Both runs must be used up. If one is merely the beginning of the other, the text below names
    // the first call that is extra or absent.
    if (k == want && k == found.size()) return {};
    std::ostringstream out;
    out << "call " << k << " after the place (of " << want << " expected, " << found.size() << " found): expected "
        << (k < want ? expected[from + k] : std::string("no more calls")) << ", found "
        << (k < found.size() ? found[k] : std::string("no more calls"));
    return out.str();
}

}  // namespace

// Section and document breaks get 0 here, since ReadOnce recognizes them whatever the answer was.
BreakPolicy StopEverywhere() {
    return [](uint16_t kind, uint32_t) -> int32_t { return kind == kBreakParagraph || kind == kBreakCell ? 1 : 0; };
}

BreakPolicy StopAtParagraphs() {
    return [](uint16_t kind, uint32_t) -> int32_t { return kind == kBreakParagraph ? 1 : 0; };
}

// With this policy a place can only be kSection or kOther, because paragraph and cell stops need
// an answer other than 0.
BreakPolicy StopNowhere() {
    return [](uint16_t, uint32_t) -> int32_t { return 0; };
}

const char *PlaceKindName(PlaceKind kind) {
    switch (kind) {
        case PlaceKind::kParagraph: return "a paragraph stop";
        case PlaceKind::kCell: return "a cell stop";
        case PlaceKind::kSection: return "a section break";
        case PlaceKind::kOther: break;
    }
    return "a read without a break";
}

// A document that does not open counts as ended, with no places and no lines, so CheckRestores has
// nothing to compare and reports no fault.
Reading ReadRemembering(Session &s, const BreakPolicy &policy, int maxReads) {
    Reading reading;
    s.host.breakAnswer = policy;
    if (s.Open() != 0) {
        reading.ended = true;
        return reading;
    }
    reading.ended = ReadOn(s, true, maxReads, 0, [&](PlaceKind kind) {
        Place place;
        place.kind = kind;
        place.reads = s.reads;
        // The number of calls so far is also the index of the first call after the place, which
        // Difference uses as its start.
        place.calls = s.host.calls().size();
        // The filter writes through bare pointers, so both buffers need their full size
        // beforehand.
        place.streamData.resize(VW_STREAM_DATA_SIZE);
        place.sectionData.resize(VW_SECTION_DATA_SIZE);
        // The position is taken first and the two data blocks are copied out after it; ResumeAt
        // mirrors this by putting both blocks back before it seeks.
        s.api.StreamTell(s.stream, s.proc);
        s.api.GetData(place.streamData.data(), s.proc);
        s.api.GetSectionData(place.sectionData.data(), s.proc);
        reading.places.push_back(std::move(place));
    });
    // Taken from the session's very first call, opening included, so that place.calls can index
    // these lines directly.
    reading.lines = LinesFrom(s, 0);
    return reading;
}

// The number serves as limit and as target. True needs exactly that many reads and no document
// break: if the document ends at read 2 when 3 were asked for, the result is false.
bool ReadUpTo(Session &s, const BreakPolicy &policy, int reads) {
    s.host.breakAnswer = policy;
    if (s.Open() != 0) return false;
    ReadOn(s, true, reads, reads, [](PlaceKind) {});
    return s.reads == reads && s.host.Breaks(kBreakDocument) == 0;
}

// Expects an opened session, wherever it stands at the moment. A failed seek is only noted in
// seekStatus; the reads go on, so their difference is reported as well.
Resumed ResumeAt(Session &s, const Place &place, const BreakPolicy &policy, int maxReads) {
    Resumed resumed;
    s.host.breakAnswer = policy;
    s.api.SetData(place.streamData.data(), s.proc);
    s.api.SetSectionData(place.sectionData.data(), s.proc);
    resumed.seekStatus = s.api.StreamSeek(s.stream, s.proc);
    // Counted after the seek, so calls made while seeking are not compared.
    const size_t before = s.host.calls().size();
    // After a section break the first reading announced the next section before it read on, so the
    // same must happen here. At the other places the section is already under way and an
    // announcement would be one too many.
    resumed.ended = ReadOn(s, place.kind == PlaceKind::kSection, maxReads, 0, [](PlaceKind) {});
    resumed.lines = LinesFrom(s, before);
    return resumed;
}

int RestoreCheck::places(PlaceKind kind) const {
    return static_cast<int>(
        std::count_if(reading.places.begin(), reading.places.end(), [&](const Place &p) { return p.kind == kind; }));
}

// With 5 faults and a limit of 2 this gives two lines and then "... and 3 more".
std::string RestoreCheck::Report(size_t limit) const {
    std::string out;
    for (size_t k = 0; k < faults.size() && k < limit; ++k) out += faults[k] + "\n";
    if (faults.size() > limit) out += "... and " + std::to_string(faults.size() - limit) + " more\n";
    return out;
}

RestoreCheck CheckRestores(const std::vector<uint8_t> &bytes, const BreakPolicy &policy, const FilterApi &api,
                           RestoreInstances instances, int maxReads) {
    RestoreCheck check;
    // Kept alive through the whole loop: each return in this instance starts from wherever the
    // return before it ended.
    Session first(bytes, api);
    check.reading = ReadRemembering(first, policy, maxReads);
    if (!check.reading.ended) check.faults.push_back("the first reading did not come to the document's end");
    const Reading &reading = check.reading;

    // Each instance reads from the place to the end of the document, so the work grows roughly
    // with the square of the number of places.
    for (size_t n = 0; n < reading.places.size(); ++n) {
        const Place &place = reading.places[n];
        auto fault = [&](const char *instance, const std::string &what) {
            std::ostringstream line;
            line << "place " << n << " (after " << PlaceKindName(place.kind) << ", read " << place.reads << "), "
                 << instance << ": " << what;
            check.faults.push_back(line.str());
        };
        // One return can give up to three faults: the seek's status, an end not reached, and the
        // first call that differs.
        auto compare = [&](const char *instance, const Resumed &r) {
            if (r.seekStatus != 0) fault(instance, "VwStreamSeek returned " + std::to_string(r.seekStatus));
            if (!r.ended) fault(instance, "the reads after the return did not come to the document's end");
            std::string diff = Difference(reading.lines, place.calls, r.lines);
            if (!diff.empty()) fault(instance, diff);
        };

        // The instance of the first reading, which has read to the end.
        if (instances.same) compare("same instance", ResumeAt(first, place, policy, maxReads));

        // A second instance that reads up to the place by itself.
        if (instances.second) {
            Session second(bytes, api);
            if (!ReadUpTo(second, policy, place.reads)) {
                fault("second instance", "the document ended before the place");
            } else {
                // The calls up to the place are compared before the return, so that a reading
                // which already went another way is reported under its own name.
                std::vector<std::string> upTo(reading.lines.begin(),
                                              reading.lines.begin() + static_cast<std::ptrdiff_t>(place.calls));
                std::string diff = Difference(upTo, 0, LinesFrom(second, 0));
                if (!diff.empty()) fault("second instance, reading up to the place", diff);
                compare("second instance", ResumeAt(second, place, policy, maxReads));
            }
        }

        // An instance that has only opened the document.
        if (instances.opened) {
            // This one has announced no section and made no read, so where it goes on can come
            // only from the saved data.
            Session fresh(bytes, api);
            // Set before the opening, as in the other readings, so that a break reported during it
            // would get the same answer.
            fresh.host.breakAnswer = policy;
            if (fresh.Open() != 0)
                fault("opened instance", "VwStreamOpen failed");
            else
                compare("opened instance", ResumeAt(fresh, place, policy, maxReads));
        }
    }
    return check;
}

}  // namespace fw3::kit

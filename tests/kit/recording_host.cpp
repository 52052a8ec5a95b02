/*
 * Stands on the host side of the filter: it fills the output routine table with functions that
 * write each call down as a trace line with its numbers, bytes and answer. A call reaches the
 * recorder with two user words, which Find turns back into a living host; the answer is worked
 * out, traced, stored and handed back to the filter. The living hosts share one static list kept
 * by constructor and destructor, so a host has to outlive the calls made through the routines it
 * installed.
 */
#include "kit/recording_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fw3host/output_callbacks.h"
#include "kit/trace.h"

namespace fw3::kit {
namespace {

// The hosts alive, oldest first.
std::vector<RecordingHost *> &Hosts() {
    // Built on first use, so a host made during static initialization elsewhere still finds the
    // list ready.
    static std::vector<RecordingHost *> hosts;
    return hosts;
}
// Counting starts at 1, so the zero words passed by RecUncalled match no host's id.
uint32_t g_nextId = 1;

// What the recording host answers: OutBreak by its rules, OutQuery by
// storing its answer word (a query left unanswered is traced as such), every
// other routine 0.
template <int N, typename... Args>
int32_t Answer(RecordingHost &, host::RoutineNumber<N>, Args &...) {
    return 0;
}
// A non-template function wins over the template when both match equally. The parameter types must
// be exactly those of the routine; with others the call would fall to the template and answer 0
// without a word.
int32_t Answer(RecordingHost &host, host::RoutineNumber<kOutBreak>, uint16_t &kind, uint32_t &value) {
    return host.BreakAnswer(kind, value);
}
// The pointer comes by reference, so clearing it here is seen by TraceCall, which gets the same
// argument next; the filter's own word stays as it was.
int32_t Answer(RecordingHost &host, host::RoutineNumber<kOutQuery>, uint16_t &, uint32_t *&answer) {
    if (host.queryAnswer)
        *answer = *host.queryAnswer;
    else
        answer = nullptr;
    return 0;
}

// The recording routine of every routine the filter calls.
struct Recorder {
    template <int N, typename... Args>
    static int32_t Call(host::RoutineNumber<N> number, uint32_t u1, uint32_t u2, Args... args) {
        RecordingHost &host = RecordingHost::Find(u1, u2);
        // The answer comes before the trace, because the line shows it and a query's word must be
        // stored by then.
        const int32_t answer = Answer(host, number, args...);
        TraceCapture capture;
        const TraceLine line = host::TraceCall<N>(answer, &capture, args...);
        host.Record(N, line.str(), std::move(capture), u1, u2, answer);
        return answer;
    }
};

// Numbers the filter never calls: recorded as "OutRoutineN()".
template <int N>
void FW3_CALL RecUncalled() {
    // The user words are not reachable through a routine of unknown type.
    RecordingHost &host = RecordingHost::Find(0, 0);
    host.Record(N, TraceLine("OutRoutine" + std::to_string(N)).str(), {}, 0, 0);
}

// Turns a run-time number into a template instance: the pack counts from 0, so number 3 reads
// table[2], which is RecUncalled<3>.
template <int... N>
VwRoutine UncalledAt(int number, std::integer_sequence<int, N...>) {
    VwRoutine table[] = {reinterpret_cast<VwRoutine>(&RecUncalled<N + 1>)...};
    return table[number - 1];
}

}  // namespace

RecordingHost::RecordingHost() : id_(g_nextId++) { Hosts().push_back(this); }

// Erasing keeps the order of the others, so the back of the list is still the youngest host.
RecordingHost::~RecordingHost() {
    auto &hosts = Hosts();
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
        if (*it == this) {
            hosts.erase(it);
            break;
        }
    }
}

// The words count only when the second is kUser2 and the first is a living id. Otherwise the
// youngest host takes the call, which is how a filter without user words is recorded.
RecordingHost &RecordingHost::Find(uint32_t user1, uint32_t user2) {
    auto &hosts = Hosts();
    if (user2 == kUser2)
        for (RecordingHost *h : hosts)
            if (h->id_ == user1) return *h;
    if (hosts.empty()) {
        std::fprintf(stderr, "RecordingHost: an output routine was called with no host alive\n");
        std::abort();
    }
    return *hosts.back();
}

// Each slot first gets the recorder for uncalled numbers, then the known routines overwrite
// theirs; the other way round would wipe them out. Routine numbers start at 1, array places at 0.
void RecordingHost::Install(FilterProc *proc, const FilterApi &api, bool setUserWords) {
    VwRoutine routines[kOutRoutineCount];
    for (int n = 1; n <= kOutRoutineCount; ++n)
        routines[n - 1] = UncalledAt(n, std::make_integer_sequence<int, kOutRoutineCount>{});
    host::InstallOutputCallbacks<Recorder>([&](int number, VwRoutine routine) { routines[number - 1] = routine; });
    for (int n = 1; n <= kOutRoutineCount; ++n) api.SetSoRtn(static_cast<int16_t>(n), routines[n - 1], proc);
    if (setUserWords) api.SetUser(id_, kUser2, proc);
}

void RecordingHost::AnswerBreaks(uint16_t kind, int32_t answer, int nth) { rules_.push_back({kind, nth, answer}); }

// The count goes up before anything is answered, so nth is 1-based and also advances while
// breakAnswer decides. With one rule of nth 2 and answer 1, the first break of that kind gets 0
// and the second 1. The first fitting rule wins, so an earlier nth 0 hides later rules of its
// kind.
int32_t RecordingHost::BreakAnswer(uint16_t kind, uint32_t value) {
    int seen = ++breaksSeen_[kind];
    if (breakAnswer) return breakAnswer(kind, value);
    for (const Rule &r : rules_)
        if (r.kind == kind && (r.nth == 0 || r.nth == seen)) return r.answer;
    return 0;
}

void RecordingHost::Record(int routine, std::string line, TraceCapture capture, uint32_t user1, uint32_t user2,
                           int32_t answer) {
    // Stored before onCall runs, so the callback already finds the call in the list; its reference
    // holds only until the list grows.
    calls_.push_back(Call{routine, std::move(line), std::move(capture.numbers), answer, user1, user2,
                          std::move(capture.bytes)});
    if (onCall) onCall(calls_.back());
}

std::string RecordingHost::trace() const {
    std::string out;
    for (const Call &c : calls_) out += c.line + "\n";
    return out;
}

// Lines keep the order of the calls, not that of the numbers asked for; a number given twice
// doubles its lines.
std::string RecordingHost::trace(std::initializer_list<int> only) const {
    std::string out;
    for (const Call &c : calls_)
        for (int r : only)
            if (c.routine == r) out += c.line + "\n";
    return out;
}

int RecordingHost::Count(int routine) const {
    int n = 0;
    for (const Call &c : calls_) n += c.routine == routine;
    return n;
}

int RecordingHost::Breaks(uint16_t kind) const {
    int n = 0;
    for (const Call &c : calls_) n += c.routine == kOutBreak && c.args[0] == kind;
    return n;
}

// Rules and break counts stay, so nth goes on counting across a Clear.
void RecordingHost::Clear() { calls_.clear(); }

}  // namespace fw3::kit

// A host whose output routines write the trace (kit/trace.h) of every call
// the filter makes, answer OutBreak and OutQuery as the test says, and keep
// a copy of each record they were handed.
//
//   RecordingHost host;
//   host.Install(proc);                         // every routine, and user words
//   host.AnswerBreaks(kBreakParagraph, 1);      // stop at every paragraph break
//   ... drive the filter ...
//   EXPECT_EQ(host.trace(), "OutChar(0x41)\nOutBreak(1, 0) -> 1\n");
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/filter_api.h"
#include "kit/trace.h"

namespace fw3::kit {

struct Call {
    int routine = 0;       // the output-routine number
    std::string line;      // as the trace shows it
    std::vector<int64_t> args;  // the numeric arguments (characters, kinds, record fields) in order
    int32_t answer = 0;         // OutBreak's answer
    uint32_t user1 = 0;    // the user words the call received
    uint32_t user2 = 0;
    std::vector<uint8_t> data;  // a copy of the record, or of the text as shown
};

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost &) = delete;
    RecordingHost &operator=(const RecordingHost &) = delete;

    // Installs a recording routine for every number 1 to 65 (numbers the
    // filter never calls record "OutRoutineN()"), then, unless told not to,
    // user words that name this host. A call whose user words name no host
    // goes to the newest host alive.
    void Install(FilterProc *proc, const FilterApi &api = LinkedFilter(), bool setUserWords = true);
    // The user words Install sets.
    uint32_t user1() const { return id_; }
    static constexpr uint32_t kUser2 = 0x6B697400;  // "kit"

    // OutBreak answers: the first rule that matches a break gives its answer;
    // without one the answer is 0. `nth` counts the breaks of that kind from
    // 1 over the host's life; 0 matches every one.
    void AnswerBreaks(uint16_t kind, int32_t answer, int nth = 0);
    // Replaces the rules: any answer from any break.
    std::function<int32_t(uint16_t kind, uint32_t value)> breakAnswer;
    // The word OutQuery stores; none stores nothing. By default columns 0 to
    // 32767.
    std::optional<uint32_t> queryAnswer = 0x7FFF0000u;

    // Called after each call is recorded, before the routine returns.
    std::function<void(const Call &)> onCall;

    const std::vector<Call> &calls() const { return calls_; }
    // The trace: one line per call, each ended by '\n'; optionally only the
    // calls of the given routine numbers.
    std::string trace() const;
    std::string trace(std::initializer_list<int> only) const;
    // The number of calls of a routine, or of OutBreak with a kind.
    int Count(int routine) const;
    int Breaks(uint16_t kind) const;
    void Clear();

    // For the recording routines.
    static RecordingHost &Find(uint32_t user1, uint32_t user2);
    void Record(int routine, std::string line, TraceCapture capture, uint32_t user1, uint32_t user2,
                int32_t answer = 0);
    int32_t BreakAnswer(uint16_t kind, uint32_t value);

private:
    struct Rule {
        uint16_t kind;
        int nth;
        int32_t answer;
    };
    uint32_t id_;
    std::vector<Rule> rules_;
    std::map<uint16_t, int> breaksSeen_;
    std::vector<Call> calls_;
};

}  // namespace fw3::kit

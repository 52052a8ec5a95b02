// The trace format: one output-routine call per line, named as in the public
// header, its arguments in order separated by ", ".
//
//   OutChar(0x41)                      characters: hex, 0x and at least 2 digits
//   OutParaIndents(0, 720, -720)       other numbers: decimal, signed where the type is
//   OutTabsBegin()                     no arguments
//   OutColumnInfo(48, 9, "A")          records: their fields in order
//   OutCellText(6, 0, 0, 0, null)      a null text
//   OutBreak(1, 0) -> 0                the host's answer
//   OutQuery(1) -> 0x00020001          the answer word the host stored
//
// Strings are quoted; bytes 0x20 to 0x7E stand for themselves, except '"' and
// '\' which take a backslash; every other byte is \xNN with lowercase hex
// digits. A text given with a length is shown up to that length or its first
// zero byte, whichever comes first. The user words are not shown.
//
// `fw3 trace` prints these lines, and the test kit's recording host records
// them, so a trace from either reads the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw3filter/fw3filter.h"
#include "fw3host/output_callbacks.h"

namespace fw3::host {

// A quoted text of at most `limit` bytes, ended early by a zero byte; "null"
// for a null pointer. Never reads past either bound.
std::string QuoteText(const char *text, size_t limit);
// The same, appended to `out`.
void AppendQuoted(std::string &out, const char *text, size_t limit);

// What a trace line can keep besides its text: the numbers and characters
// in order, and the bytes of the records and texts the call was handed
// (each text as the line shows it).
struct TraceCapture {
    std::vector<int64_t> numbers;
    std::vector<uint8_t> bytes;
};

// One trace line, built argument by argument: in a string of its own, or
// appended straight to a string of the caller's (which then must not change
// until Finish). Numbers and characters are formatted with tables.
class TraceLine {
public:
    explicit TraceLine(std::string_view routine, TraceCapture *capture = nullptr);
    TraceLine(std::string &out, std::string_view routine, TraceCapture *capture = nullptr);
    TraceLine(const TraceLine &other);
    TraceLine &operator=(const TraceLine &) = delete;

    TraceLine &Char(uint32_t ch);  // 0x41, 0x100
    TraceLine &Num(int64_t value);  // decimal
    // A text argument, kept as shown.
    TraceLine &Text(const char *text, size_t limit);
    // A text inside a record: shown, not kept apart from the record.
    TraceLine &Name(const char *text, size_t limit);
    // The bytes of a record the call was handed, kept; nothing is shown.
    TraceLine &Record(const void *record, size_t size);
    // " -> answer" after the closing parenthesis.
    TraceLine &Answer(int32_t answer);
    // " -> 0x%08x" after the closing parenthesis.
    TraceLine &AnswerWord(uint32_t word);
    // " -> none": a query the host left unanswered.
    TraceLine &NoAnswer();
    // The whole line.
    std::string str() const;
    // Ends the line where it is written: the closing parenthesis and the
    // answer. Nothing is added after.
    void Finish();

private:
    void Next() {
        if (!first_) out_->append(", ", 2);
        first_ = false;
    }
    std::string own_;
    std::string *out_;
    size_t start_;  // where the line begins in *out_
    char tail_[24];  // " -> ..."
    uint8_t tailSize_ = 0;
    bool first_ = true;
    TraceCapture *capture_;
};

// The name of output routine `number` ("OutChar"); empty for a number the
// filter never calls.
constexpr std::string_view RoutineName(int number) {
    switch (number) {
#define FW3_ROUTINE_NAME(number, name, type, params) \
    case number: return #name;
        VW_OUTPUT_ROUTINES(FW3_ROUTINE_NAME)
#undef FW3_ROUTINE_NAME
        default: return {};
    }
}

// Whether the line of routine N shows what the host answered: such a call is
// traced after the host has answered, every other one before.
constexpr bool TraceShowsAnswer(int number) { return number == kOutBreak || number == kOutQuery; }

// The arguments of each routine as the line shows them: by their types, but
// for the routines below. A query's answer pointer stands for the word the
// host stored there; a null pointer for a query left unanswered.
void TraceArg(TraceLine &line, uint16_t value);
void TraceArg(TraceLine &line, int32_t value);
void TraceArg(TraceLine &line, uint32_t value);
void TraceArg(TraceLine &line, const TabStopRecord *stop);
void TraceArg(TraceLine &line, const CellEmptyRecord *cell);
void TraceArg(TraceLine &line, const ColumnInfoRecord *column);
void TraceArg(TraceLine &line, const FieldInfoRecord *field);
void TraceArg(TraceLine &line, const char *name);
void TraceArg(TraceLine &line, const uint32_t *answer);

template <int N, typename... Args>
void TraceArgs(TraceLine &line, RoutineNumber<N>, Args... args) {
    (TraceArg(line, args), ...);
}
// Characters are shown as characters.
void TraceArgs(TraceLine &line, RoutineNumber<kOutChar>, uint16_t ch);
void TraceArgs(TraceLine &line, RoutineNumber<kOutCharEx>, uint16_t ch, uint16_t kind);
// A cell's text is shown up to its length, after the record and the length;
// the reserved word is not shown.
void TraceArgs(TraceLine &line, RoutineNumber<kOutCellText>, const CellTextRecord *cell, uint16_t length,
               const char *text, uint16_t reserved);
// A field's text is shown up to its length, before it.
void TraceArgs(TraceLine &line, RoutineNumber<kOutFieldText>, const char *text, uint16_t length, uint16_t reserved);

// The arguments of a call of routine N (the user words left out) and, for
// OutBreak, the host's answer, put on a line.
template <int N, typename... Args>
void TraceArguments(TraceLine &line, int32_t answer, Args... args) {
    TraceArgs(line, RoutineNumber<N>{}, args...);
    if constexpr (N == kOutBreak) line.Answer(answer);
}

// The line of a call of routine N.
template <int N, typename... Args>
TraceLine TraceCall(int32_t answer, TraceCapture *capture, Args... args) {
    TraceLine line(RoutineName(N), capture);
    TraceArguments<N>(line, answer, args...);
    return line;
}

// The line of OutChar(ch) for a character below 0x100, from a table.
void AppendCharLine(std::string &out, uint16_t ch);

// The same line appended to `out`, without a line end.
template <int N, typename... Args>
void AppendTraceCall(std::string &out, int32_t answer, Args... args) {
    if constexpr (N == kOutChar && sizeof...(Args) == 1) {
        if (((args < 0x100) && ...)) return AppendCharLine(out, args...);
    }
    TraceLine line(out, RoutineName(N));
    TraceArguments<N>(line, answer, args...);
    line.Finish();
}

}  // namespace fw3::host

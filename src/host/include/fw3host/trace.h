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

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw3filter/fw3filter.h"
#include "fw3host/output_callbacks.h"

namespace fw3::host {

// Where trace lines are made: bytes with room kept ahead, so that a piece
// of known length is one copy and a bump of the size.
class TraceBuffer {
public:
    TraceBuffer() = default;
    TraceBuffer(const TraceBuffer &other) { Append(other.data(), other.size()); }
    TraceBuffer &operator=(const TraceBuffer &) = delete;

    // At least `n` bytes of room at the end; Grow(k) then counts k of them in.
    char *Room(size_t n) {
        if (capacity_ - size_ < n) Reserve(n);
        return data_.get() + size_;
    }
    void Grow(size_t n) { size_ += n; }
    void Append(const char *bytes, size_t n) {
        if (n == 0) return;
        std::memcpy(Room(n), bytes, n);
        size_ += n;
    }
    void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
    void Append(char c) {
        *Room(1) = c;
        ++size_;
    }
    const char *data() const { return data_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }

private:
    void Reserve(size_t n);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// A quoted text of at most `limit` bytes, ended early by a zero byte; "null"
// for a null pointer. Never reads past either bound.
std::string QuoteText(const char *text, size_t limit);
// The same, appended to `out`.
void AppendQuoted(TraceBuffer &out, const char *text, size_t limit);

// What a trace line can keep besides its text: the numbers and characters
// in order, and the bytes of the records and texts the call was handed
// (each text as the line shows it).
struct TraceCapture {
    std::vector<int64_t> numbers;
    std::vector<uint8_t> bytes;
};

// One trace line, built argument by argument: in a buffer of its own, or
// appended straight to a buffer of the caller's (which then must not change
// until Finish). Numbers and characters are formatted with tables.
class TraceLine {
public:
    explicit TraceLine(std::string_view routine, TraceCapture *capture = nullptr);
    TraceLine(TraceBuffer &out, std::string_view routine, TraceCapture *capture = nullptr);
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
        if (!first_) out_->Append(", ", 2);
        first_ = false;
    }
    TraceBuffer own_;
    TraceBuffer *out_;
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

inline constexpr char kHexDigits[] = "0123456789abcdef";

// "OutChar(0x41)" and its line end for every character below 0x100, in 16
// bytes each (one copy).
inline constexpr size_t kCharLineSize = sizeof "OutChar(0x00)" - 1;
inline constexpr auto kCharLines = [] {
    std::array<std::array<char, 16>, 256> lines{};
    for (int ch = 0; ch < 256; ++ch) {
        const char line[] = {'O', 'u', 't', 'C', 'h', 'a', 'r', '(', '0', 'x',
                             kHexDigits[ch >> 4], kHexDigits[ch & 15], ')', '\n'};
        for (size_t i = 0; i < sizeof line; ++i) lines[ch][i] = line[i];
    }
    return lines;
}();
static_assert(std::string_view(kCharLines[0x41].data(), kCharLineSize + 1) == "OutChar(0x41)\n");

// The line of OutChar(ch) for a character below 0x100, from the table.
inline void AppendCharLine(TraceBuffer &out, uint16_t ch, bool lineEnd) {
    std::memcpy(out.Room(16), kCharLines[ch & 0xFF].data(), 16);
    out.Grow(kCharLineSize + (lineEnd ? 1 : 0));
}

// The same line appended to `out`, with a line end after it when
// `lineEnd` is set.
template <int N, typename... Args>
void AppendTraceCall(TraceBuffer &out, bool lineEnd, int32_t answer, Args... args) {
    if constexpr (N == kOutChar && sizeof...(Args) == 1) {
        if (((args < 0x100) && ...)) return AppendCharLine(out, args..., lineEnd);
    }
    TraceLine line(out, RoutineName(N));
    TraceArguments<N>(line, answer, args...);
    line.Finish();
    if (lineEnd) out.Append('\n');
}

}  // namespace fw3::host

/*
 * Turns a call of an output routine into one line of text and, when a capture is given, also keeps
 * the raw numbers and bytes. A TraceLine gathers the name and arguments in head_ and the answer in
 * tail_, and str() joins them. The TraceArg overloads choose the format by an argument's type,
 * while the TraceArgs overloads take over for routines whose arguments need another format or
 * order.
 */
#include "fw3host/trace.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace fw3::host {
namespace {

// The text a line shows: up to `limit` bytes or the first zero.
size_t ShownLength(const char *text, size_t limit) {
    // The limit is tested before the byte, so text without a zero is not read past it. QuoteText
    // stops by the same rule, which keeps captured bytes equal to the shown ones.
    size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

}  // namespace

std::string QuoteText(const char *text, size_t limit) {
    // Without quotes, a null pointer stays distinct from an empty text, which gives "".
    if (text == nullptr) return "null";
    std::string out = "\"";
    for (size_t i = 0; i < limit && text[i] != 0; ++i) {
        // As a signed char, 0xE9 would widen to a negative int and print as \xffffffe9, too long
        // for the buffer; unsigned it prints as \xe9.
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte <= 0x7E) {
            out += static_cast<char>(byte);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out + "\"";
}

TraceLine::TraceLine(std::string_view routine, TraceCapture *capture) : head_(routine), capture_(capture) {
    head_ += '(';
}

void TraceLine::Next() {
    if (!first_) head_ += ", ";
    first_ = false;
}

// Two digits are a minimum, not a cut: 9 gives 0x09 and 256 gives 0x100.
TraceLine &TraceLine::Char(uint32_t ch) {
    Next();
    if (capture_ != nullptr) capture_->numbers.push_back(ch);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(ch));
    head_ += hex;
    return *this;
}

// 64 bits hold both signed and unsigned 32-bit arguments, so -720 and 4294967295 each print as
// they are.
TraceLine &TraceLine::Num(int64_t value) {
    Next();
    if (capture_ != nullptr) capture_->numbers.push_back(value);
    head_ += std::to_string(value);
    return *this;
}

TraceLine &TraceLine::Text(const char *text, size_t limit) {
    if (capture_ != nullptr && text != nullptr) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(text);
        capture_->bytes.insert(capture_->bytes.end(), bytes, bytes + ShownLength(text, limit));
    }
    return Name(text, limit);
}

// Nothing is captured here, because Record has already kept the bytes of the record holding this
// name; adding them would store them twice.
TraceLine &TraceLine::Name(const char *text, size_t limit) {
    Next();
    head_ += QuoteText(text, limit);
    return *this;
}

// Next is not called, so keeping a record adds no separator and its first field still follows the
// parenthesis directly.
TraceLine &TraceLine::Record(const void *record, size_t size) {
    if (capture_ != nullptr && record != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(record);
        capture_->bytes.insert(capture_->bytes.end(), bytes, bytes + size);
    }
    return *this;
}

// The answer is held apart from the arguments, so it may be set before or after them; a later
// answer replaces it.
TraceLine &TraceLine::Answer(int32_t answer) {
    tail_ = " -> " + std::to_string(answer);
    return *this;
}

TraceLine &TraceLine::AnswerWord(uint32_t word) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(word));
    tail_ = std::string(" -> ") + hex;
    return *this;
}

TraceLine &TraceLine::NoAnswer() {
    tail_ = " -> none";
    return *this;
}

// The parenthesis is added only to the returned copy, so arguments can still be added after a
// call.
std::string TraceLine::str() const { return head_ + ")" + tail_; }

std::string_view RoutineName(int number) {
    switch (number) {
#define FW3_ROUTINE_NAME(number, name, type, params) \
    case number: return #name;
        VW_OUTPUT_ROUTINES(FW3_ROUTINE_NAME)
#undef FW3_ROUTINE_NAME
        default: return {};
    }
}

void TraceArg(TraceLine &line, uint16_t value) { line.Num(value); }
void TraceArg(TraceLine &line, int32_t value) { line.Num(value); }
void TraceArg(TraceLine &line, uint32_t value) { line.Num(value); }

void TraceArg(TraceLine &line, const TabStopRecord *stop) {
    line.Record(stop, sizeof *stop).Num(stop->kind).Num(stop->leader).Num(stop->position);
}

void TraceArg(TraceLine &line, const CellEmptyRecord *cell) {
    line.Record(cell, sizeof *cell).Num(cell->size).Num(cell->code);
}

// The array's size bounds the name, so one that fills it without a zero stays inside the record.
void TraceArg(TraceLine &line, const ColumnInfoRecord *column) {
    line.Record(column, sizeof *column).Num(column->size).Num(column->width).Name(column->name, sizeof column->name);
}

void TraceArg(TraceLine &line, const FieldInfoRecord *field) {
    line.Record(field, sizeof *field)
        .Num(field->size)
        .Num(field->width)
        .Name(field->name, sizeof field->name)
        .Num(field->fieldCode)
        .Num(field->alignment);
}

// A section name lies in the filter's 500-byte text buffer, its zero included.
void TraceArg(TraceLine &line, const char *name) { line.Text(name, 500); }

// An answer of zero shows as 0x00000000, distinct from a query left unanswered.
void TraceArg(TraceLine &line, const uint32_t *answer) {
    if (answer != nullptr)
        line.AnswerWord(*answer);
    else
        line.NoAnswer();
}

// Being no template, this overload wins over the general TraceArgs, which would show 0x41 as 65.
void TraceArgs(TraceLine &line, RoutineNumber<kOutChar>, uint16_t ch) { line.Char(ch); }

void TraceArgs(TraceLine &line, RoutineNumber<kOutCharEx>, uint16_t ch, uint16_t kind) { line.Char(ch).Num(kind); }

// The length shown is the one passed, even if a zero ends the text sooner: length 5 with A, B,
// zero shows 5, "AB".
void TraceArgs(TraceLine &line, RoutineNumber<kOutCellText>, const CellTextRecord *cell, uint16_t length,
               const char *text, uint16_t) {
    line.Record(cell, sizeof *cell)
        .Num(cell->size)
        .Num(cell->alignment)
        .Num(cell->attributes)
        .Num(length)
        .Text(text, length);
}

void TraceArgs(TraceLine &line, RoutineNumber<kOutFieldText>, const char *text, uint16_t length,
               uint16_t reserved) {
    line.Text(text, length).Num(length).Num(reserved);
}

}  // namespace fw3::host

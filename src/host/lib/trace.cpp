/*
 * Writes calls of the output routines as lines of text: name, arguments in parentheses, then the
 * answer. TraceArgs and TraceArg choose a form for each argument and pass it to a TraceLine, which
 * appends to its own buffer or to one shared by many lines. The answer waits in tail_ until Finish
 * or str puts it after the closing parenthesis. With a TraceCapture given, the raw numbers and
 * bytes are gathered beside the text.
 */
#include "fw3host/trace.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace fw3::host {
namespace {

// How a byte of a quoted text is shown: up to four characters.
struct Shown {
    uint8_t size;
    char text[4];
};

// Built at compile time, one entry for each byte: A stays A, a double quote gets a backslash
// before it, and byte 10 becomes \x0a. A size of 1 means the byte stands for itself, which
// AppendQuoted relies on.
constexpr std::array<Shown, 256> kShown = [] {
    std::array<Shown, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if (b == '"' || b == '\\') {
            t[b] = {2, {'\\', static_cast<char>(b)}};
        } else if (b >= 0x20 && b <= 0x7E) {
            t[b] = {1, {static_cast<char>(b)}};
        } else {
            t[b] = {4, {'\\', 'x', kHexDigits[b >> 4], kHexDigits[b & 15]}};
        }
    }
    return t;
}();

// The text a line shows: up to `limit` bytes or the first zero.
size_t ShownLength(const char *text, size_t limit) {
    const void *zero = std::memchr(text, 0, limit);
    return zero != nullptr ? static_cast<size_t>(static_cast<const char *>(zero) - text) : limit;
}

// `value` in lowercase hex digits, at least `width` of them.
void AppendHex(TraceBuffer &out, uint32_t value, int width) {
    char digits[8];
    int n = 0;
    do {
        digits[7 - n++] = kHexDigits[value & 15];
        value >>= 4;
    } while (value != 0 || n < width);
    out.Append(digits + 8 - n, static_cast<size_t>(n));
}

}  // namespace

// At least doubles, so that many small appends cost few copies: 250 of 256 bytes used and 10 more
// wanted gives 512. The old block is freed, so pointers into it end here.
void TraceBuffer::Reserve(size_t n) {
    const size_t capacity = std::max<size_t>({size_ + n, 2 * capacity_, 256});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void AppendQuoted(TraceBuffer &out, const char *text, size_t limit) {
    // A null pointer shows as a bare word without quotes, which tells it from a text that reads
    // null.
    if (text == nullptr) {
        out.Append("null", 4);
        return;
    }
    const size_t n = ShownLength(text, limit);
    out.Append('"');
    // Runs of bytes that stand for themselves go in at once.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        // For a"b the quote at index 1 first sends out the pending a, then its escape, and moves
        // `run` to 2; the b goes in after the loop.
        const Shown &s = kShown[static_cast<unsigned char>(text[i])];
        if (s.size == 1) continue;
        out.Append(text + run, i - run);
        out.Append(s.text, s.size);
        run = i + 1;
    }
    out.Append(text + run, n - run);
    out.Append('"');
}

std::string QuoteText(const char *text, size_t limit) {
    TraceBuffer out;
    AppendQuoted(out, text, limit);
    return std::string(out.view());
}

// own_ is handed over before it is constructed, which is allowed for a reference. The other
// constructor reads its size for start_, so own_ has to be declared ahead of start_.
TraceLine::TraceLine(std::string_view routine, TraceCapture *capture) : TraceLine(own_, routine, capture) {}

TraceLine::TraceLine(TraceBuffer &out, std::string_view routine, TraceCapture *capture)
    : out_(&out), start_(out.size()), capture_(capture) {
    out.Append(routine);
    out.Append('(');
}

// A line that writes to its own buffer must point to the copy's buffer, not to the original's,
// which may be gone first. Lines on a shared buffer go on sharing it.
TraceLine::TraceLine(const TraceLine &other)
    : own_(other.own_),
      out_(other.out_ == &other.own_ ? &own_ : other.out_),
      start_(other.start_),
      tailSize_(other.tailSize_),
      first_(other.first_),
      capture_(other.capture_) {
    std::memcpy(tail_, other.tail_, sizeof tail_);
}

TraceLine &TraceLine::Char(uint32_t ch) {
    Next();
    if (capture_ != nullptr) capture_->numbers.push_back(ch);
    out_->Append("0x", 2);
    if (ch < 0x100) {
        const char two[2] = {kHexDigits[ch >> 4], kHexDigits[ch & 15]};
        out_->Append(two, 2);
    } else {
        AppendHex(*out_, ch, 2);
    }
    return *this;
}

TraceLine &TraceLine::Num(int64_t value) {
    Next();
    if (capture_ != nullptr) capture_->numbers.push_back(value);
    // The longest int64_t takes 20 characters, sign included, so to_chars cannot run out of room.
    // Grow then keeps only what was written.
    char *digits = out_->Room(24);
    const auto r = std::to_chars(digits, digits + 24, value);
    out_->Grow(static_cast<size_t>(r.ptr - digits));
    return *this;
}

// Differs from Name in that the shown bytes, without the ending zero, also go to the capture. A
// null text captures nothing.
TraceLine &TraceLine::Text(const char *text, size_t limit) {
    if (capture_ != nullptr && text != nullptr) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(text);
        capture_->bytes.insert(capture_->bytes.end(), bytes, bytes + ShownLength(text, limit));
    }
    return Name(text, limit);
}

TraceLine &TraceLine::Name(const char *text, size_t limit) {
    Next();
    AppendQuoted(*out_, text, limit);
    return *this;
}

// Adds nothing to the visible line: the record's bytes go to the capture alone, and the callers
// show its fields with the calls that follow.
TraceLine &TraceLine::Record(const void *record, size_t size) {
    if (capture_ != nullptr && record != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(record);
        capture_->bytes.insert(capture_->bytes.end(), bytes, bytes + size);
    }
    return *this;
}

TraceLine &TraceLine::Answer(int32_t answer) {
    std::memcpy(tail_, " -> ", 4);
    // An int32_t needs at most 11 characters after the 4 of the arrow, so tail_ must hold 15. A
    // second answer replaces the first.
    const auto r = std::to_chars(tail_ + 4, tail_ + sizeof tail_, answer);
    tailSize_ = static_cast<uint8_t>(r.ptr - tail_);
    return *this;
}

// Always eight digits, highest first: 0x30000 shows as 0x00030000.
TraceLine &TraceLine::AnswerWord(uint32_t word) {
    std::memcpy(tail_, " -> 0x", 6);
    for (int i = 0; i < 8; ++i) tail_[6 + i] = kHexDigits[(word >> (28 - 4 * i)) & 15];
    tailSize_ = 14;
    return *this;
}

TraceLine &TraceLine::NoAnswer() {
    std::memcpy(tail_, " -> none", 8);
    tailSize_ = 8;
    return *this;
}

// Takes everything from start_ to the buffer's end, so on a shared buffer it is right only for the
// newest line, and only before Finish, which would add the ending a second time.
std::string TraceLine::str() const {
    std::string line(out_->view().substr(start_));
    line += ')';
    line.append(tail_, tailSize_);
    return line;
}

void TraceLine::Finish() {
    out_->Append(')');
    out_->Append(tail_, tailSize_);
}

void TraceArg(TraceLine &line, uint16_t value) { line.Num(value); }
void TraceArg(TraceLine &line, int32_t value) { line.Num(value); }
// Widened to 64 bits, so 4294967295 shows as itself and not as -1.
void TraceArg(TraceLine &line, uint32_t value) { line.Num(value); }

void TraceArg(TraceLine &line, const TabStopRecord *stop) {
    line.Record(stop, sizeof *stop).Num(stop->kind).Num(stop->leader).Num(stop->position);
}

void TraceArg(TraceLine &line, const CellEmptyRecord *cell) {
    line.Record(cell, sizeof *cell).Num(cell->size).Num(cell->code);
}

void TraceArg(TraceLine &line, const ColumnInfoRecord *column) {
    // Name and not Text, because the name lies inside the record and its bytes have been captured
    // with it.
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

// The word is read at this moment, so the line has to be built after the routine has filled it in.
void TraceArg(TraceLine &line, const uint32_t *answer) {
    if (answer != nullptr)
        line.AnswerWord(*answer);
    else
        line.NoAnswer();
}

// The routine number selects this form, so a character shows in hex, 65 as 0x41, and not as a
// plain number.
void TraceArgs(TraceLine &line, RoutineNumber<kOutChar>, uint16_t ch) { line.Char(ch); }

void TraceArgs(TraceLine &line, RoutineNumber<kOutCharEx>, uint16_t ch, uint16_t kind) { line.Char(ch).Num(kind); }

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

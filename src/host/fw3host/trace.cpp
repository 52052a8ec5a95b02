#include "fw3host/trace.h"

#include <array>
#include <charconv>
#include <cstring>

namespace fw3::host {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// How a byte of a quoted text is shown: up to four characters.
struct Shown {
    uint8_t size;
    char text[4];
};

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
void AppendHex(std::string &out, uint32_t value, int width) {
    char digits[8];
    int n = 0;
    do {
        digits[7 - n++] = kHexDigits[value & 15];
        value >>= 4;
    } while (value != 0 || n < width);
    out.append(digits + 8 - n, static_cast<size_t>(n));
}

}  // namespace

void AppendQuoted(std::string &out, const char *text, size_t limit) {
    if (text == nullptr) {
        out.append("null", 4);
        return;
    }
    const size_t n = ShownLength(text, limit);
    out += '"';
    // Runs of bytes that stand for themselves go in at once.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        const Shown &s = kShown[static_cast<unsigned char>(text[i])];
        if (s.size == 1) continue;
        out.append(text + run, i - run);
        out.append(s.text, s.size);
        run = i + 1;
    }
    out.append(text + run, n - run);
    out += '"';
}

// "OutChar(0x41)" for every character below 0x100.
constexpr size_t kCharLineSize = sizeof "OutChar(0x00)" - 1;
constexpr auto kCharLines = [] {
    std::array<std::array<char, kCharLineSize>, 256> lines{};
    for (int ch = 0; ch < 256; ++ch) {
        const char line[] = {'O', 'u', 't', 'C', 'h', 'a', 'r', '(', '0', 'x', kHexDigits[ch >> 4], kHexDigits[ch & 15], ')'};
        for (size_t i = 0; i < kCharLineSize; ++i) lines[ch][i] = line[i];
    }
    return lines;
}();
static_assert(std::string_view(kCharLines[0x41].data(), kCharLineSize) == "OutChar(0x41)");

void AppendCharLine(std::string &out, uint16_t ch) { out.append(kCharLines[ch & 0xFF].data(), kCharLineSize); }

std::string QuoteText(const char *text, size_t limit) {
    std::string out;
    AppendQuoted(out, text, limit);
    return out;
}

TraceLine::TraceLine(std::string_view routine, TraceCapture *capture) : TraceLine(own_, routine, capture) {}

TraceLine::TraceLine(std::string &out, std::string_view routine, TraceCapture *capture)
    : out_(&out), start_(out.size()), capture_(capture) {
    out.append(routine.data(), routine.size());
    out += '(';
}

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
    out_->append("0x", 2);
    if (ch < 0x100) {
        const char two[2] = {kHexDigits[ch >> 4], kHexDigits[ch & 15]};
        out_->append(two, 2);
    } else {
        AppendHex(*out_, ch, 2);
    }
    return *this;
}

TraceLine &TraceLine::Num(int64_t value) {
    Next();
    if (capture_ != nullptr) capture_->numbers.push_back(value);
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out_->append(digits, static_cast<size_t>(r.ptr - digits));
    return *this;
}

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

TraceLine &TraceLine::Record(const void *record, size_t size) {
    if (capture_ != nullptr && record != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(record);
        capture_->bytes.insert(capture_->bytes.end(), bytes, bytes + size);
    }
    return *this;
}

TraceLine &TraceLine::Answer(int32_t answer) {
    std::memcpy(tail_, " -> ", 4);
    const auto r = std::to_chars(tail_ + 4, tail_ + sizeof tail_, answer);
    tailSize_ = static_cast<uint8_t>(r.ptr - tail_);
    return *this;
}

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

std::string TraceLine::str() const {
    std::string line = out_->substr(start_);
    line += ')';
    line.append(tail_, tailSize_);
    return line;
}

void TraceLine::Finish() {
    *out_ += ')';
    out_->append(tail_, tailSize_);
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

void TraceArg(TraceLine &line, const uint32_t *answer) {
    if (answer != nullptr)
        line.AnswerWord(*answer);
    else
        line.NoAnswer();
}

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

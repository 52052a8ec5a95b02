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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::kit {

// A quoted text of at most `limit` bytes, ended early by a zero byte; "null"
// for a null pointer. Never reads past either bound.
std::string QuoteText(const char *text, size_t limit);

// One trace line, built argument by argument.
class TraceLine {
public:
    explicit TraceLine(std::string_view routine);
    TraceLine &Char(uint32_t ch);      // 0x41, 0x100
    TraceLine &Num(int64_t value);     // decimal
    TraceLine &Text(const char *text, size_t limit);
    // " -> answer" after the closing parenthesis.
    TraceLine &Answer(int32_t answer);
    // " -> 0x%08x" after the closing parenthesis.
    TraceLine &AnswerWord(uint32_t word);
    // " -> none": a query the host left unanswered.
    TraceLine &NoAnswer();
    std::string str() const;
    // The numbers and characters given so far, in order.
    const std::vector<int64_t> &numbers() const { return numbers_; }

private:
    void Next();
    std::string head_;
    std::string tail_;
    bool first_ = true;
    std::vector<int64_t> numbers_;
};

// The calls of a trace text: one per line, leading and trailing blanks
// dropped, blank lines skipped, so that expected traces can be written as
// indented raw strings.
std::vector<std::string> TraceLines(std::string_view text);

// Empty when the two traces hold the same calls; otherwise a line diff,
// "  " for a call in both, "- " for one expected only, "+ " for one found only.
std::string TraceDiff(std::string_view expected, std::string_view actual);

}  // namespace fw3::kit

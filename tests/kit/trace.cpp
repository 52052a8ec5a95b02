/*
 * Builds the text of one recorded call, such as Name(0x41, 5) -> 1, and compares whole traces line
 * by line. Arguments are appended in the order of the calls on a TraceLine, while the answer is
 * held apart and joined on at the end, so it may be set at any time and the last one set wins.
 */
#include "kit/trace.h"

#include <algorithm>
#include <cstdio>

namespace fw3::kit {

// Stops at a NUL or at the limit, whichever comes first, so the text needs no NUL within the
// limit. A tab becomes \x09, and a backslash is doubled so that the typed characters \x09 look
// different from the byte.
std::string QuoteText(const char *text, size_t limit) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    for (size_t i = 0; i < limit && text[i] != 0; ++i) {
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

TraceLine::TraceLine(std::string_view routine) : head_(routine) { head_ += '('; }

void TraceLine::Next() {
    if (!first_) head_ += ", ";
    first_ = false;
}

TraceLine &TraceLine::Char(uint32_t ch) {
    Next();
    numbers_.push_back(ch);
    char hex[16];
    // Two digits are the least, not the most: 5 gives 0x05, while 0x20ac keeps all four.
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(ch));
    head_ += hex;
    return *this;
}

TraceLine &TraceLine::Num(int64_t value) {
    Next();
    numbers_.push_back(value);
    head_ += std::to_string(value);
    return *this;
}

// Text adds nothing to numbers_, so a number's index there counts numbers only: after Num(1), Text
// and Num(2), the 2 is at index 1.
TraceLine &TraceLine::Text(const char *text, size_t limit) {
    Next();
    head_ += QuoteText(text, limit);
    return *this;
}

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

std::string TraceLine::str() const { return head_ + ")" + tail_; }

// Lines are trimmed and blank ones dropped, so indented expected text in a test can match. A last
// line without a newline still counts.
std::vector<std::string> TraceLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string_view::npos) continue;
        size_t e = line.find_last_not_of(" \t\r");
        lines.emplace_back(line.substr(b, e - b + 1));
    }
    return lines;
}

std::string TraceDiff(std::string_view expected, std::string_view actual) {
    std::vector<std::string> a = TraceLines(expected);
    std::vector<std::string> b = TraceLines(actual);
    if (a == b) return {};
    // Longest common subsequence over the lines, for a readable diff.
    size_t n = a.size(), m = b.size();
    // Cell i, j holds the length of the longest common run of lines, gaps allowed, between a from
    // i and b from j. It is filled backwards because it needs the cells after it; the extra row
    // and column of zeros are the ends of the lists.
    std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::string out;
    size_t i = 0, j = 0;
    // On a tie the added line comes first: expected x against actual y gives "+ y" and then "- x".
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            out += "  " + a[i++] + "\n";
            ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            out += "+ " + b[j++] + "\n";
        } else {
            out += "- " + a[i++] + "\n";
        }
    }
    return out;
}

}  // namespace fw3::kit

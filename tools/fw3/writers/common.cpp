/*
 * Names section types and appends text to a caller's string, escaped for HTML or as a CSV field.
 * The spreadsheet form first tests the text with PlainNumber and AlteredNumber, adds an apostrophe
 * where needed, then leaves the quoting to AppendCsvField. Nothing is kept between calls.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "writers/writers.h"

namespace fw3::cli {

const char *SectionTypeName(host::SectionType type) {
    switch (type) {
        case host::SectionType::kText: return "text";
        case host::SectionType::kSpreadsheet: return "spreadsheet";
        case host::SectionType::kDatabase: return "database";
    }
    // Reached only by a value outside the three cases.
    return "text";
}

namespace {

// The bytes HTML text escapes, as a table: most text has none of them, so
// runs between them are copied whole.
struct HtmlSpecials {
    bool is[256] = {};
    constexpr HtmlSpecials() {
        for (unsigned char c : {'&', '<', '>', '"', '\''}) is[c] = true;
    }
};
constexpr HtmlSpecials kHtmlSpecials;

std::string_view HtmlEntity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        // Called only for bytes marked in kHtmlSpecials, so what is left here is the apostrophe. A
        // byte added to that table needs a case of its own.
        default: return "&#39;";
    }
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Digits from `i` on; returns where they end.
size_t Digits(std::string_view s, size_t i) {
    while (i < s.size() && Digit(s[i])) ++i;
    return i;
}

size_t Sign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0; }

// A number as spreadsheets show it back: an optional sign, an integer part
// without leading zeros, an optional fraction.
bool PlainNumber(std::string_view s) {
    size_t i = Sign(s);
    const size_t start = i;
    i = Digits(s, i);
    // "0" and "-0.5" pass; "007" and ".5" do not.
    if (i == start || (s[start] == '0' && i - start > 1)) return false;
    if (i < s.size() && s[i] == '.') {
        const size_t fraction = i + 1;
        i = Digits(s, fraction);
        if (i == fraction) return false;
    }
    return i == s.size();
}

// Digits a spreadsheet would read as another number: with leading zeros
// ("00001": 1) or in exponent form ("1E5": 100000).
bool AlteredNumber(std::string_view s) {
    size_t i = Sign(s);
    const size_t start = i;
    i = Digits(s, i);
    const bool leadingZero = i - start > 1 && s[start] == '0';
    if (i < s.size() && s[i] == '.') i = Digits(s, i + 1);
    // No digit on either side of the point: "", "-" and "." end here, while ".5" goes on.
    if (i == start || (i == start + 1 && s[start] == '.')) return false;
    if (i == s.size()) return leadingZero;
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t exponent = i;
    i = Digits(s, i);
    return i > exponent && i == s.size();
}

}  // namespace

void AppendEscapedHtml(std::string &out, std::string_view utf8) {
    const char *p = utf8.data(), *const end = p + utf8.size();
    while (p != end) {
        const char *run = p;
        while (p != end && !kHtmlSpecials.is[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        out += HtmlEntity(*p++);
    }
}

void AppendCsvField(std::string &out, std::string_view utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(utf8.data(), utf8.size());
        return;
    }
    out += '"';
    // Each stretch is copied up to and including its quote, then the quote is added again: a"b
    // becomes "a""b".
    for (const char *p = utf8.data(), *end = p + utf8.size(); p != end;) {
        const char *quote = static_cast<const char *>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        const char *stop = quote == nullptr ? end : quote + 1;
        out.append(p, static_cast<size_t>(stop - p));
        if (quote != nullptr) out += '"';
        p = stop;
    }
    out += '"';
}

void AppendSpreadsheetCsvField(std::string &out, std::string_view utf8) {
    if (utf8.empty()) return;
    // strchr also finds the terminating null of its list, so a leading null byte has to be ruled
    // out first. PlainNumber lets "-12.5" through unchanged, while "-A1" counts as a formula.
    const bool formulaLike = utf8[0] != '\0' && std::strchr("=+-@\t\r", utf8[0]) != nullptr && !PlainNumber(utf8);
    if (!formulaLike && !AlteredNumber(utf8)) {
        AppendCsvField(out, utf8);
        return;
    }
    // The apostrophe goes in before the quoting, so it lands inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    std::string text = "'";
    text.append(utf8.data(), utf8.size());
    AppendCsvField(out, text);
}

}  // namespace fw3::cli

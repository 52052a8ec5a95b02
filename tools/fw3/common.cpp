/*
 * Names section types in lowercase and appends UTF-8 text to a caller's string, escaped for HTML
 * or quoted for CSV. Both appenders compare single bytes, which works because the bytes of
 * multibyte UTF-8 characters are all 0x80 or above.
 */
#include <string>
#include <string_view>

#include "writers.h"

namespace fw3::cli {

const char *SectionTypeName(host::SectionType type) {
    switch (type) {
        case host::SectionType::kText: return "text";
        case host::SectionType::kSpreadsheet: return "spreadsheet";
        case host::SectionType::kDatabase: return "database";
    }
    return "text";
}

void AppendEscapedHtml(std::string &out, std::string_view utf8) {
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

// A field is quoted only if it holds a comma, quote, CR or LF: a"b becomes "a""b".
void AppendCsvField(std::string &out, std::string_view utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(utf8.data(), utf8.size());
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace fw3::cli

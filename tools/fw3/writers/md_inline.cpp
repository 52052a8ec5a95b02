#include "writers/md_inline.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::cli {
namespace {

// How a character next to an emphasis marker counts for CommonMark's rules.
enum class Kind { kSpace, kPunctuation, kLetter, kUnsure };

uint32_t FirstCodePoint(std::string_view s) {
    const auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    if (b(0) < 0x80) return b(0);
    if ((b(0) >> 5) == 6) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if ((b(0) >> 4) == 14) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 0xFFFD;
}

uint32_t LastCodePoint(std::string_view s) {
    size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    return i > 0 ? FirstCodePoint(s.substr(i - 1)) : 0;
}

Kind KindOf(uint32_t c, bool edge) {
    if (edge || c == ' ' || c == '\t' || c == 0xA0) return Kind::kSpace;
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? Kind::kLetter
                                                                                          : Kind::kPunctuation;
    // Letters of the DOS code pages: Latin-1's, the Greek ones, f-hook.
    if ((c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0xAA || c == 0xB5 || c == 0xBA ||
        (c >= 0x391 && c <= 0x3C9) || c == 0x192)
        return Kind::kLetter;
    // Others may be punctuation or symbols, which readers of different
    // CommonMark versions treat differently.
    return Kind::kUnsure;
}

// A marker between `outer` and `inner` opens (or closes) emphasis: the
// inner side is not white space, and either it is a letter or the outer
// side is white space or punctuation.
bool Flanks(Kind outer, Kind inner) {
    if (inner == Kind::kLetter) return true;
    return inner != Kind::kSpace && (outer == Kind::kSpace || outer == Kind::kPunctuation);
}

bool IsSpaceAt(std::string_view s, size_t i) {
    return s[i] == ' ' || s[i] == '\t' || (s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0');
}

// An ampersand that a reader could take for the start of an entity
// ("&amp;", "&#39;", "&#x41;"), or that ends the text (the next run could
// complete one).
bool EntityAt(std::string_view text, size_t i) {
    size_t j = i + 1;
    if (j == text.size()) return true;
    if (text[j] == '#') ++j;
    const size_t name = j;
    while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
    return j > name && j < text.size() && text[j] == ';';
}

// The characters inline Markdown could read as markup, as a table: most
// text has none, so the runs between them are copied whole.
struct MarkupBytes {
    bool is[256] = {};
    constexpr MarkupBytes() {
        for (unsigned char c : {'\\', '*', '_', '`', '[', ']', '<', '|', '~', '&'}) is[c] = true;
    }
};
constexpr MarkupBytes kMarkup;

// Escapes what inline Markdown would read as markup: a backslash before
// each such character (any ASCII punctuation may take one); an ampersand
// only where it could begin an entity.
void AppendEscaped(std::string &out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t run = i;
        while (i < text.size() && !kMarkup.is[static_cast<unsigned char>(text[i])]) ++i;
        out.append(text.data() + run, i - run);
        if (i == text.size()) break;
        if (text[i] != '&' || EntityAt(text, i)) out += '\\';
        out += text[i++];
    }
}

std::string_view Marker(host::Attributes a) {
    const bool bold = (a & host::kAttribute2) != 0, italic = (a & host::kAttribute3) != 0;
    return bold && italic ? "***" : bold ? "**" : italic ? "*" : "";
}

}  // namespace

namespace {

struct Piece {
    std::string escaped;
    std::string_view marker;
};

// The runs with the same emphasis joined, escaped.
std::vector<Piece> Pieces(const std::vector<MarkdownRun> &runs) {
    std::vector<Piece> pieces;
    for (const MarkdownRun &run : runs) {
        if (run.text.empty()) continue;
        const std::string_view marker = Marker(run.attributes);
        if (pieces.empty() || pieces.back().marker != marker) pieces.push_back({std::string(), marker});
        AppendEscaped(pieces.back().escaped, run.text);
    }
    return pieces;
}

// Where the white space at each end of a text ends and begins.
void Core(std::string_view s, size_t &begin, size_t &end) {
    begin = 0;
    while (begin < s.size() && IsSpaceAt(s, begin)) begin += s[begin] == '\xC2' ? 2 : 1;
    end = s.size();
    while (end > begin) {
        if (s[end - 1] == ' ' || s[end - 1] == '\t') --end;
        else if (end >= 2 && s[end - 2] == '\xC2' && s[end - 1] == '\xA0') end -= 2;
        else break;
    }
}

void EscapeLineStart(std::string &line) {
    if (line.empty()) return;
    if (std::strchr("#>-+=", line[0]) != nullptr) {
        line.insert(line.begin(), '\\');
        return;
    }
    // "12." and "12)" begin an ordered list.
    size_t digits = 0;
    while (digits < line.size() && digits < 10 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > 0 && digits < 10 && digits < line.size() && (line[digits] == '.' || line[digits] == ')'))
        line.insert(line.begin() + static_cast<std::ptrdiff_t>(digits), '\\');
}

}  // namespace

void AppendMarkdownInline(std::string &out, const std::vector<MarkdownRun> &runs, bool lineStart) {
    const std::vector<Piece> pieces = Pieces(runs);
    std::string line;
    bool afterMarker = false;  // the line ends with a closing marker
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece &p = pieces[k];
        size_t begin, end;
        Core(p.escaped, begin, end);
        const std::string_view core = std::string_view(p.escaped).substr(begin, end - begin);
        bool emphasis = !p.marker.empty() && !core.empty() && !(afterMarker && begin == 0);
        if (emphasis) {
            const Kind before = begin > 0 || line.empty() ? Kind::kSpace : KindOf(LastCodePoint(line), false);
            const bool last = k + 1 == pieces.size();
            const Kind after = end < p.escaped.size() || last ? Kind::kSpace
                                                              : KindOf(FirstCodePoint(pieces[k + 1].escaped), false);
            emphasis = Flanks(before, KindOf(FirstCodePoint(core), false)) &&
                       Flanks(after, KindOf(LastCodePoint(core), false));
        }
        if (!emphasis) {
            line += p.escaped;
            afterMarker = false;
            continue;
        }
        line.append(p.escaped, 0, begin);
        line += p.marker;
        line += core;
        line += p.marker;
        line.append(p.escaped, end, std::string::npos);
        afterMarker = end == p.escaped.size();
    }
    size_t begin = 0, end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    line = line.substr(begin, end - begin);
    if (lineStart) EscapeLineStart(line);
    out += line;
}

void AppendMarkdownCell(std::string &out, std::string &scratch, std::string_view text, host::Attributes attributes) {
    scratch.clear();
    AppendEscaped(scratch, text);
    const std::string_view all(scratch), marker = Marker(attributes);
    size_t begin, end;
    Core(all, begin, end);
    // The cell's spaces and tabs at either end go (no-break spaces stay).
    size_t from = 0, to = all.size();
    while (from < to && (all[from] == ' ' || all[from] == '\t')) ++from;
    while (to > from && (all[to - 1] == ' ' || all[to - 1] == '\t')) --to;
    if (marker.empty() || begin == end) {
        out.append(all.substr(from, to - from));
        return;
    }
    // Alone in its cell, a marker has white space or the cell's edge on its
    // outer side: a reader takes it.
    out.append(all.substr(from, begin - from));
    out += marker;
    out.append(all.substr(begin, end - begin));
    out += marker;
    out.append(all.substr(end, to - end));
}

}  // namespace fw3::cli

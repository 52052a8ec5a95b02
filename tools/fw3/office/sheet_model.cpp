/*
 * Decides how a document becomes a workbook, whatever file format the target writes. A spreadsheet
 * or database section becomes a sheet while its events arrive; word text and the names of word
 * sections gather as rows and go into one sheet at the end. Cells and record fields pass through
 * Put, which decodes them and asks PlainDecimalPlaces whether they can be numbers. The sheet names
 * taken are remembered for the whole workbook. EndDocument has to come last, since it writes the
 * text sheet and finishes the target.
 */
#include "office/sheet_model.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw3::cli::office {

using namespace host;

// Returns the number of decimals if the text, stored as a number, would be shown again exactly as
// written, else -1. "-12.50" gives 2 and "0.5" gives 1; "007", "5.", ".5" and "1,000" give -1 and
// stay text.
int PlainDecimalPlaces(std::string_view s) {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) ++i;
    auto digit = [&](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    const size_t integer = i;
    while (digit(i)) ++i;
    const size_t integerDigits = i - integer;
    // A leading zero is allowed only as the sole integer digit, since a number would lose the
    // others.
    if (integerDigits == 0 || (integerDigits > 1 && s[integer] == '0')) return -1;
    size_t decimals = 0;
    if (i < s.size() && s[i] == '.') {
        const size_t fraction = ++i;
        while (digit(i)) ++i;
        decimals = i - fraction;
        if (decimals == 0) return -1;
    }
    if (i != s.size()) return -1;
    // Significant digits: from the first one that is not 0 to the end (the
    // trailing zeros are shown).
    size_t significant = 0;
    // Zeros before the first other digit do not count: "0.00120" has three significant digits, 1,
    // 2 and 0.
    bool started = false;
    for (size_t k = integer; k < s.size(); ++k) {
        if (s[k] == '.') continue;
        started = started || s[k] != '0';
        if (started) ++significant;
    }
    // A double keeps 15 significant decimal digits, so a longer number could come back changed. A
    // negative zero such as "-0.00" stays text to keep its sign.
    if (significant > 15 || decimals > 15 || (negative && !started)) return -1;
    return static_cast<int>(decimals);
}

namespace {

// The longest sheet name XLSX allows. It is counted in characters, so that a cut does not split a
// UTF-8 sequence.
constexpr size_t kSheetNameCharacters = 31;

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string_view> Characters(std::string_view utf8) {
    // The views point into the given text, which must outlive them. Continuation bytes (10xxxxxx)
    // join the byte before them; a stray one at the start stands alone, so no byte is lost.
    std::vector<std::string_view> out;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(utf8.substr(i, n));
        i += n;
    }
    return out;
}

// Lower case for comparing names: ASCII, Latin-1 and Greek capitals (the
// letters of the DOS code pages that have a case).
std::string Folded(std::string_view utf8) {
    std::string out;
    for (std::string_view c : Characters(utf8)) {
        auto b = [&](size_t k) { return static_cast<unsigned char>(c[k]); };
        if (c.size() == 1 && b(0) >= 'A' && b(0) <= 'Z') {
            out += static_cast<char>(b(0) + 32);
            continue;
        }
        if (c.size() == 2) {
            unsigned cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
            // U+00D7 is the multiplication sign and has no lower case.
            if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3A9)) {
                // Both ranges lie 0x20 below their small letters. The lead byte may change too:
                // capital omega, CE A9, is U+03A9 and becomes U+03C9, CF 89, so both bytes are
                // built anew.
                cp += 0x20;
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

std::string Joined(const std::vector<std::string_view> &chars, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && i < chars.size(); ++i) out.append(chars[i]);
    return out;
}

}  // namespace

// Excel reserves the name History. It is stored folded, as Free compares names, so a section
// called "History" becomes "History (2)".
SheetNames::SheetNames() { taken_.insert("history"); }

bool SheetNames::Free(const std::string &name) const { return taken_.count(Folded(name)) == 0; }

std::string SheetNames::Take(std::string_view wanted, uint32_t sectionIndex) {
    std::vector<std::string_view> chars = Characters(wanted);
    std::vector<std::string> clean;
    for (std::string_view c : chars)
        clean.emplace_back(c.size() == 1 && std::string_view("[]:*?/\\").find(c[0]) != std::string_view::npos
                               ? std::string_view("_")
                               : c);
    // A sheet name may not begin or end with an apostrophe. The end is checked only after the cut,
    // which can leave one in last place.
    if (!clean.empty() && clean.front() == "'") clean.front() = "_";
    if (clean.size() > kSheetNameCharacters) clean.resize(kSheetNameCharacters);
    if (!clean.empty() && clean.back() == "'") clean.back() = "_";
    if (clean.empty()) clean = {"Section " + std::to_string(sectionIndex)};
    // These views point into clean, which must not change from here on.
    std::vector<std::string_view> base(clean.begin(), clean.end());
    std::string name = Joined(base, base.size());
    // If "Budget" is taken in any case, "Budget (2)" is tried, then "(3)". The suffix is ASCII, so
    // its size is its character count: with " (2)" at most 27 characters of the base remain and
    // the whole stays within 31.
    for (uint32_t n = 2; !Free(name); ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        name = Joined(base, kSheetNameCharacters - suffix.size()) + suffix;
    }
    taken_.insert(Folded(name));
    return name;
}

// Gives kLeft for whatever is neither right nor centered, and so never kDefault.
Align CellAlign(CellAlignment align) {
    switch (align) {
        case CellAlignment::kRight: return Align::kRight;
        case CellAlignment::kCenter: return Align::kCenter;
        case CellAlignment::kLeft: break;
    }
    return Align::kLeft;
}

namespace {

SheetWidths WidthsOf(const SectionInfo &info) {
    SheetWidths widths;
    if (info.type == SectionType::kDatabase) {
        for (const Field &f : info.fields) widths.push_back(f.width);
    } else {
        for (const Column &c : info.columns) widths.push_back(c.width);
    }
    return widths;
}

}  // namespace

void SheetAdaptor::BeginSection(const SectionInfo &info) {
    inTable_ = info.type != SectionType::kText;
    if (!inTable_) {
        // The name of a word section becomes a bold row in the text sheet.
        if (info.hasName && !info.name.empty()) AddTextRow(cp_.Decode(info.name), true);
        return;
    }
    // A section without a name is called by its index, such as "Section 3".
    target_.BeginSheet(names_.Take(info.hasName ? cp_.Decode(info.name) : std::string(), info.index), WidthsOf(info));
    anySheet_ = true;
    // Put is told not to look for numbers here, so a field named "1999" stays text.
    if (info.type == SectionType::kDatabase) {
        // The field names as a header row.
        for (uint32_t i = 0; i < info.fields.size(); ++i)
            Put(i, info.fields[i].name, false, CellAlign(info.fields[i].align()), 0);
        target_.EndRow();
    }
}

void SheetAdaptor::ExtendColumns(const SectionInfo &info) {
    if (inTable_) target_.Widen(WidthsOf(info));
}

void SheetAdaptor::Put(uint32_t column, std::string_view bytes, bool number, Align align, Attributes attributes) {
    // An empty value makes no cell. The others keep their places, because each cell carries its
    // column.
    if (bytes.empty()) return;
    utf8_.clear();
    cp_.Append(utf8_, bytes);
    SheetCell cell;
    cell.column = column;
    cell.text = utf8_;
    cell.decimals = number ? PlainDecimalPlaces(utf8_) : -1;
    cell.align = align;
    cell.attributes = attributes;
    target_.Cell(cell);
}

void SheetAdaptor::CellValue(const Cell &cell) {
    if (inTable_ && cell.kind == CellKind::kText)
        Put(cell.column, cell.text, true, CellAlign(cell.align()), cell.attributes);
}

void SheetAdaptor::EndRow(uint32_t) {
    if (inTable_) target_.EndRow();
}

void SheetAdaptor::FieldData(const FieldValue &field) {
    if (inTable_ && field.hasText) record_.Add(field);
}

void SheetAdaptor::EndRecord(uint32_t, uint32_t) {
    if (!inTable_) return;
    // Fields have no alignment of their own, so kDefault leaves it to the application.
    for (const PendingRecord::Field &f : record_.fields) Put(f.index, f.text, true, Align::kDefault, 0);
    record_.fields.clear();
    target_.EndRow();
}

void SheetAdaptor::EndSection(const SectionInfo &) {
    // A record whose end never came (damage cut it short) is left out, as
    // in every format: its fields are whole only with it.
    record_.fields.clear();
    if (inTable_) target_.EndSheet();
    inTable_ = false;
}

// ---- The text sheet ----

void SheetAdaptor::BeginParagraph(const ParagraphFormat &) {
    paragraph_.clear();
    marker_ = false;
}

void SheetAdaptor::Text(std::u16string_view codes, Attributes, RunKind kind) {
    if (kind == RunKind::kMarker) return;
    if (kind == RunKind::kSpecialSpace) {
        // These bytes do not end in a plain space, so the trimming in EndParagraph keeps them.
        for (size_t i = 0; i < codes.size(); ++i) paragraph_ += "\xC2\xA0";
        return;
    }
    cp_.Append(paragraph_, codes);
}

void SheetAdaptor::Tab(Attributes) { paragraph_ += '\t'; }
void SheetAdaptor::LineBreak() { paragraph_ += '\n'; }
void SheetAdaptor::PageMarker() { marker_ = true; }

void SheetAdaptor::EndParagraph() {
    // A line end reaches the host as a space: no paragraph keeps trailing
    // spaces. A page marker line is the page's number: pages do not carry
    // over to a sheet.
    while (!paragraph_.empty() && paragraph_.back() == ' ') paragraph_.pop_back();
    // An empty paragraph without a marker still becomes a blank row.
    if (!(marker_ && paragraph_.empty())) AddTextRow(std::move(paragraph_), false);
    // The string may have been moved from, which leaves its content unspecified.
    paragraph_.clear();
}

void SheetAdaptor::AddTextRow(std::string text, bool heading) {
    // The size in bytes is never less than the number of characters, so a text that passes here
    // needs no splitting.
    if (text.size() <= kCellCharacters) {
        text_.push_back({std::move(text), heading});
        return;
    }
    // The views point into text, so the parts are copied out of it. A longer paragraph goes on in
    // the rows below, each with the same heading flag.
    const std::vector<std::string_view> chars = Characters(text);
    for (size_t first = 0; first < chars.size(); first += kCellCharacters) {
        std::string part;
        for (size_t i = first; i < std::min(chars.size(), first + kCellCharacters); ++i) part.append(chars[i]);
        text_.push_back({std::move(part), heading});
    }
}

// Written after the other sheets because only one sheet is open at a time and word sections may
// lie between tables. Its name is taken last too: if a section is already called "Text", this
// sheet becomes "Text (2)".
void SheetAdaptor::WriteTextSheet() {
    // One column about as wide as the text (65 character columns).
    target_.BeginSheet(names_.Take("Text", 0), {80});
    for (const TextRow &row : text_) {
        // A blank row sends only EndRow, which keeps the distance between paragraphs.
        if (!row.text.empty()) {
            SheetCell cell;
            cell.text = row.text;
            cell.attributes = row.heading ? kAttribute2 : 0;
            cell.wrap = !row.heading;
            target_.Cell(cell);
        }
        target_.EndRow();
    }
    target_.EndSheet();
    text_.clear();
}

void SheetAdaptor::EndDocument() {
    // A workbook has at least one sheet: a document of empty word sections
    // gets an empty text sheet.
    if (!text_.empty() || !anySheet_) WriteTextSheet();
    target_.Finish();
}

}  // namespace fw3::cli::office

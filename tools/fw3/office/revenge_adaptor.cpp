/*
 * Turns document events into librevenge calls along two paths, one flowing text and one workbook.
 * The text path holds a word paragraph as pieces until it ends, and writes the rows of a
 * spreadsheet or database section into a table that opens with its first row. A page marker line
 * leaves only a flag, which the next heading, paragraph or table takes as its page break. The
 * workbook path gets sheets whose names, cells and number formats are already decided and puts
 * them into properties. BeginDocument opens the page span that EndDocument closes, so the text
 * events belong between the two.
 */
#include "office/revenge_adaptor.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

namespace fw3::cli::office {
namespace {

using namespace host;
using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using librevenge::RVNGString;

constexpr double kTwipsPerInch = 1440;

// Text as the generator's calls. An OpenDocument text collapses runs of
// white space and drops it at the start of a paragraph: a space that
// follows another, or opens the text or a line, is a space element; tabs
// and line ends are elements of their own.
template <class Out>
void InsertText(Out &out, std::string_view utf8, bool &lineStart) {
    // Gathers plain characters so that they go out in one call. It is flushed before an element is
    // inserted, which keeps text and elements in order.
    std::string run;
    auto flush = [&] {
        if (!run.empty()) out.insertText(RVNGString(run.c_str()));
        run.clear();
    };
    for (char c : utf8) {
        if (c == '\t' || c == '\n') {
            flush();
            if (c == '\t') out.insertTab();
            else out.insertLineBreak();
            lineStart = true;
        } else if (c == ' ' && (lineStart || (!run.empty() && run.back() == ' '))) {
            // In "a", three spaces, "b" the first space stays in the run. The second sends "a "
            // and a space element, the third is an element because lineStart is now set, and "b"
            // follows as text.
            flush();
            out.insertSpace();
            lineStart = true;  // a space after a space element is one too
        } else {
            run += c;
            lineStart = false;
        }
    }
    flush();
}

// No property for a paragraph of no known alignment.
const char *ParagraphAlign(ParagraphAlignment a) { return AlignmentName(a); }

// A null result tells the callers to write no fo:text-align at all, so kDefault leaves the
// alignment to the application.
const char *CellAlignName(Align align) {
    switch (align) {
        case Align::kLeft: return "left";
        case Align::kRight: return "right";
        case Align::kCenter: return "center";
        case Align::kDefault: return nullptr;
    }
    return nullptr;
}

}  // namespace

RVNGString Verbatim(std::string_view text) {
    std::string marked(kVerbatimMark);
    marked.append(text);
    return RVNGString(marked.c_str());
}

// Inserts nothing when none of the three bits is set. The text path relies on that: an empty list
// means no span is opened or closed.
void AddAttributes(RVNGPropertyList &props, Attributes attributes) {
    if (attributes & kAttribute2) props.insert("fo:font-weight", "bold");
    if (attributes & kAttribute3) props.insert("fo:font-style", "italic");
    if (attributes & kAttribute4) {
        props.insert("style:text-underline-type", "single");
        props.insert("style:text-underline-style", "solid");
        props.insert("style:text-underline-width", "auto");
        props.insert("style:text-underline-color", "font-color");
    }
}

// The generator and the code page are held by reference and must outlive the adaptor.
TextAdaptor::TextAdaptor(librevenge::RVNGTextInterface &out, const CodePage &codePage, std::string title)
    : out_(out), cp_(codePage), title_(std::move(title)) {}

void TextAdaptor::BeginDocument(const DocumentInfo &) {
    RVNGPropertyList meta;
    // Without the mark a title such as "1.50" would be taken for a number and rewritten.
    if (!title_.empty()) meta.insert("dc:title", Verbatim(title_));
    out_.setDocumentMetaData(meta);
    out_.startDocument(RVNGPropertyList());
    // A letter page with one-inch margins: the 6.5 inches between them are
    // the 65 character columns of the word text.
    RVNGPropertyList page;
    // A number inserted without a unit is in inches.
    page.insert("fo:page-width", 8.5);
    page.insert("fo:page-height", 11.0);
    for (const char *margin : {"fo:margin-left", "fo:margin-right", "fo:margin-top", "fo:margin-bottom"})
        page.insert(margin, 1.0);
    out_.openPageSpan(page);
}

void TextAdaptor::EndDocument() {
    out_.closePageSpan();
    out_.endDocument();
}

void TextAdaptor::Heading(const std::string &utf8) {
    RVNGPropertyList heading;
    heading.insert("text:outline-level", 1);
    // The break goes before the section's name, not between the name and what it heads, and is
    // cleared so that it is used once.
    if (breakBefore_) heading.insert("fo:break-before", "page");
    breakBefore_ = false;
    out_.openParagraph(heading);
    RVNGPropertyList span;
    span.insert("fo:font-weight", "bold");
    span.insert("fo:font-size", 14, librevenge::RVNG_POINT);
    out_.openSpan(span);
    bool lineStart = true;
    InsertText(out_, utf8, lineStart);
    out_.closeSpan();
    out_.closeParagraph();
}

void TextAdaptor::BeginSection(const SectionInfo &info) {
    if (info.hasName && !info.name.empty()) Heading(cp_.Decode(info.name));
    // Cell, row, field and record events look at this flag and do nothing in a word section.
    inTable_ = info.type != SectionType::kText;
    if (!inTable_) return;
    SetColumns(info);
    // Since the header row opens the table, a database with fields shows its names even without
    // records. A spreadsheet section without cells or rows writes no table.
    if (info.type == SectionType::kDatabase && !info.fields.empty()) {
        OpenRow(true);
        for (const Field &f : info.fields) TableCell(f.name, 0, CellAlignName(CellAlign(f.align())));
        CloseRow();
    }
}

void TextAdaptor::ExtendColumns(const SectionInfo &info) {
    // A table's columns are fixed when it opens: the rows after the
    // extension go on in a table of their own.
    CloseTable();
    // This has to follow CloseTable, which may still fill up an open row to the old number of
    // columns. The header row is not repeated in the new table.
    SetColumns(info);
}

void TextAdaptor::EndSection(const SectionInfo &) {
    // A record whose end never came (damage cut it short) is left out, as
    // in every format: its fields are whole only with it.
    record_.fields.clear();
    // A row left open is kept, unlike a record: its cells were written as they came, so it is
    // filled up and closed.
    CloseTable();
    inTable_ = false;
}

// ---- Word text ----

void TextAdaptor::BeginParagraph(const ParagraphFormat &format) {
    format_ = format;
    pieces_.clear();
    // A marker counts only for the paragraph it arrives in, so PageMarker has to come after
    // BeginParagraph.
    marker_ = false;
}

void TextAdaptor::AddText(std::string_view utf8, Attributes attributes) {
    // Joining text of equal attributes saves spans and also keeps spaces: "a " followed by " b"
    // becomes one piece, in which InsertText sees the second space as a repeated one.
    if (!pieces_.empty() && pieces_.back().kind == Piece::kText && pieces_.back().attributes == attributes) {
        pieces_.back().utf8.append(utf8);
        return;
    }
    pieces_.push_back({Piece::kText, attributes, std::string(utf8)});
}

void TextAdaptor::Text(std::u16string_view codes, Attributes attributes, RunKind kind) {
    if (kind == RunKind::kMarker) return;
    std::string utf8;
    if (kind == RunKind::kSpecialSpace) {
        // Each code becomes a no-break space, whatever its value. InsertText passes these on as
        // text, and the trimming in EndParagraph does not remove them.
        for (size_t i = 0; i < codes.size(); ++i) utf8 += "\xC2\xA0";
    } else {
        cp_.Append(utf8, codes);
    }
    AddText(utf8, attributes);
}

void TextAdaptor::Tab(Attributes attributes) { pieces_.push_back({Piece::kTab, attributes, {}}); }
void TextAdaptor::LineBreak() { pieces_.push_back({Piece::kLineBreak, 0, {}}); }
// Only noted here, because text may still follow; EndParagraph decides whether the line was a
// marker alone.
void TextAdaptor::PageMarker() { marker_ = true; }

void TextAdaptor::EndParagraph() {
    // A line end reaches the host as a space.
    while (!pieces_.empty() && pieces_.back().kind == Piece::kText) {
        // Trimming goes back over several pieces. With "Total " in bold and two plain spaces after
        // it, the plain piece empties and is removed, then the bold one becomes "Total". A tab or
        // line break stops it.
        std::string &t = pieces_.back().utf8;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (!t.empty()) break;
        pieces_.pop_back();
    }
    // A marker in a paragraph with other content causes no break. Several marker lines in a row
    // leave a single break pending.
    if (marker_ && pieces_.empty()) {
        breakBefore_ = true;
        return;
    }
    // An empty paragraph without a marker is written too, so blank lines stay.
    WriteParagraph();
}

void TextAdaptor::WriteParagraph() {
    RVNGPropertyList props;
    if (const char *align = ParagraphAlign(format_.align())) props.insert("fo:text-align", align);
    // An indent of 720 twips gives 0.5 inches; a zero indent writes no property.
    if (format_.left != 0) props.insert("fo:margin-left", format_.left / kTwipsPerInch);
    if (format_.right != 0) props.insert("fo:margin-right", format_.right / kTwipsPerInch);
    if (format_.firstLine != 0) props.insert("fo:text-indent", format_.firstLine / kTwipsPerInch);
    if (breakBefore_) props.insert("fo:break-before", "page");
    breakBefore_ = false;
    if (!format_.tabStops.empty()) {
        // Stops are measured from the paragraph's left indent.
        RVNGPropertyListVector stops;
        for (const TabStop &stop : format_.tabStops) {
            RVNGPropertyList s;
            s.insert("style:type", "left");
            // A stop at 2160 twips in a paragraph indented by 720 is written as 1 inch.
            s.insert("style:position", (stop.position - format_.left) / kTwipsPerInch);
            stops.append(s);
        }
        props.insert("style:tab-stops", stops);
    }
    out_.openParagraph(props);
    // One flag serves the whole paragraph, so a space that opens a piece right after a tab or line
    // break still becomes a space element.
    bool lineStart = true;
    for (const Piece &piece : pieces_) {
        if (piece.kind == Piece::kTab) {
            out_.insertTab();
            lineStart = true;
        } else if (piece.kind == Piece::kLineBreak) {
            out_.insertLineBreak();
            lineStart = true;
        } else {
            RVNGPropertyList span;
            AddAttributes(span, piece.attributes);
            if (!span.empty()) out_.openSpan(span);
            InsertText(out_, piece.utf8, lineStart);
            if (!span.empty()) out_.closeSpan();
        }
    }
    out_.closeParagraph();
    pieces_.clear();
}

// ---- Tables ----

void TextAdaptor::SetColumns(const SectionInfo &info) {
    widths_.clear();
    // A width of 0 counts as one character, so no column vanishes.
    auto add = [&](uint32_t characters) { widths_.push_back(std::max<uint32_t>(characters, 1) * kInchesPerColumn); };
    if (info.type == SectionType::kDatabase) {
        for (const Field &f : info.fields) add(f.width);
    } else {
        for (const Column &c : info.columns) add(c.width);
    }
    // A section that declares no columns still gets one, so its rows have at least one cell.
    if (widths_.empty()) add(9);
    // A table wider than the text area is narrowed to it, keeping the
    // columns' proportions.
    const double total = std::accumulate(widths_.begin(), widths_.end(), 0.0);
    // Columns of 40, 40 and 20 characters make 4, 4 and 2 inches, 10 in all. Scaled by 0.65 they
    // become 2.6, 2.6 and 1.3.
    if (total > kTextWidthInches)
        for (double &w : widths_) w *= kTextWidthInches / total;
}

void TextAdaptor::OpenRow(bool header) {
    // The table opens here and not in SetColumns, so columns that get no rows leave no empty table
    // behind.
    if (!tableOpen_) {
        RVNGPropertyList table;
        RVNGPropertyListVector columns;
        for (double w : widths_) {
            RVNGPropertyList c;
            c.insert("style:column-width", w);
            columns.append(c);
        }
        table.insert("librevenge:table-columns", columns);
        table.insert("table:align", "left");
        if (breakBefore_) table.insert("fo:break-before", "page");
        breakBefore_ = false;
        out_.openTable(table);
        tableOpen_ = true;
    }
    RVNGPropertyList row;
    if (header) row.insert("librevenge:is-header-row", true);
    out_.openTableRow(row);
    rowOpen_ = true;
    cellsInRow_ = 0;
}

// Writes the next cell in order and decodes its bytes from the document's code page. Callers fill
// skipped columns with empty cells first, since the position follows from cellsInRow_ alone.
void TextAdaptor::TableCell(std::string_view bytes, Attributes attributes, const char *align) {
    RVNGPropertyList cell;
    cell.insert("librevenge:column", static_cast<int>(cellsInRow_));
    out_.openTableCell(cell);
    if (!bytes.empty()) {
        RVNGPropertyList paragraph;
        if (align != nullptr) paragraph.insert("fo:text-align", align);
        out_.openParagraph(paragraph);
        RVNGPropertyList span;
        AddAttributes(span, attributes);
        if (!span.empty()) out_.openSpan(span);
        bool lineStart = true;
        InsertText(out_, cp_.Decode(bytes), lineStart);
        if (!span.empty()) out_.closeSpan();
        out_.closeParagraph();
    }
    out_.closeTableCell();
    ++cellsInRow_;
}

void TextAdaptor::CloseRow() {
    // Every row has a cell for every column.
    while (cellsInRow_ < widths_.size()) TableCell({}, 0, nullptr);
    out_.closeTableRow();
    rowOpen_ = false;
}

// Does nothing when no table is open, so a word section can end through it as well.
void TextAdaptor::CloseTable() {
    if (rowOpen_) CloseRow();
    if (tableOpen_) out_.closeTable();
    tableOpen_ = false;
}

void TextAdaptor::CellValue(const Cell &cell) {
    if (!inTable_) return;
    if (!rowOpen_) OpenRow(false);
    while (cellsInRow_ < cell.column) TableCell({}, 0, nullptr);
    // A cell that is not text still takes its place as an empty one. Cells must come in ascending
    // columns: after column 0, one for column 3 is preceded by two empty cells.
    TableCell(cell.kind == CellKind::kText ? cell.text : std::string_view(), cell.attributes,
              CellAlignName(CellAlign(cell.align())));
}

void TextAdaptor::EndRow(uint32_t) {
    if (!inTable_) return;
    // A row without cells is opened just to be closed, which keeps blank rows in the table.
    if (!rowOpen_) OpenRow(false);
    CloseRow();
}

void TextAdaptor::FieldData(const FieldValue &field) {
    if (inTable_) record_.Add(field);
}

void TextAdaptor::EndRecord(uint32_t, uint32_t) {
    if (!inTable_) return;
    if (!rowOpen_) OpenRow(false);
    // Fields were collected until now, so a record reaches the table only when complete. Like
    // cells, they must be in ascending index order.
    for (const PendingRecord::Field &f : record_.fields) {
        while (cellsInRow_ < f.index) TableCell({}, 0, nullptr);
        TableCell(f.text, 0, nullptr);
    }
    record_.fields.clear();
    CloseRow();
}

// ---- Sheets ----

double RevengeSheets::ColumnInches(uint32_t characters) { return (characters * 7.0 + 5.0) / 96.0; }

void RevengeSheets::BeginSheet(const std::string &name, const SheetWidths &widths) {
    RVNGPropertyList sheet;
    sheet.insert("librevenge:sheet-name", Verbatim(name));
    RVNGPropertyListVector columns;
    for (uint32_t w : widths) {
        RVNGPropertyList c;
        // A width of 0 leaves the entry empty but still appended, so later columns keep their
        // positions. A width of 8 characters gives 61/96, about 0.64 inches.
        if (w != 0) c.insert("style:column-width", ColumnInches(std::min<uint32_t>(w, 255)));
        columns.append(c);
    }
    if (!widths.empty()) sheet.insert("librevenge:columns", columns);
    out_.openSheet(sheet);
    // The next sheet defines its numbering styles again on first use.
    defined_ = 0;
    rowOpen_ = false;
}

const char *RevengeSheets::Numbering(int decimals) {
    static const char *const kNames[] = {"N0", "N1", "N2",  "N3",  "N4",  "N5",  "N6",  "N7",
                                         "N8", "N9", "N10", "N11", "N12", "N13", "N14", "N15"};
    // The clamp keeps both the index into kNames and the shift in range. Two decimals give "N2"
    // and bit value 4.
    const auto d = static_cast<unsigned>(std::clamp(decimals, 0, 15));
    if ((defined_ & (1u << d)) == 0) {
        RVNGPropertyList style;
        style.insert("librevenge:name", kNames[d]);
        style.insert("librevenge:value-type", "number");
        style.insert("number:decimal-places", static_cast<int>(d));
        // Keeps the zero in front of the point: 0.50 is not shown as .50.
        style.insert("number:min-integer-digits", 1);
        out_.defineSheetNumberingStyle(style);
        defined_ |= 1u << d;
    }
    return kNames[d];
}

void RevengeSheets::OpenRow() {
    if (rowOpen_) return;
    out_.openSheetRow(RVNGPropertyList());
    rowOpen_ = true;
}

void RevengeSheets::Cell(const SheetCell &cell) {
    OpenRow();
    RVNGPropertyList props;
    // The column is stated outright, so skipped columns need no empty cells here.
    props.insert("librevenge:column", static_cast<int>(cell.column));
    const bool number = cell.decimals >= 0;
    if (number) {
        // The value exactly as written: its text is a plain decimal number.
        props.insert("librevenge:value-type", "float");
        props.insert("librevenge:value", Verbatim(cell.text));
        // Numbering may define a style, which has to happen before the cell that names it is
        // opened.
        props.insert("librevenge:numbering-name", Numbering(cell.decimals));
    } else {
        props.insert("librevenge:value-type", "string");
    }
    if (const char *align = CellAlignName(cell.align)) props.insert("fo:text-align", align);
    if (cell.wrap) props.insert("fo:wrap-option", "wrap");
    AddAttributes(props, cell.attributes);
    out_.openSheetCell(props);
    // A cell's lines are paragraphs of their own.
    for (size_t start = 0; !number && start <= cell.text.size();) {
        // Without a line end, find returns npos and the minimum takes the rest. "a", two line ends
        // and "b" give three paragraphs, the middle one empty; an empty text gives one.
        size_t end = std::min(cell.text.find('\n', start), cell.text.size());
        out_.openParagraph(RVNGPropertyList());
        bool lineStart = true;
        InsertText(out_, cell.text.substr(start, end - start), lineStart);
        out_.closeParagraph();
        start = end + 1;
    }
    out_.closeSheetCell();
}

void RevengeSheets::EndRow() {
    // A row that had no cells is opened first, so the rows below keep their numbers.
    OpenRow();
    out_.closeSheetRow();
    rowOpen_ = false;
}

void RevengeSheets::EndSheet() {
    if (rowOpen_) EndRow();
    out_.closeSheet();
}

void RevengeSheets::Finish() { out_.endDocument(); }

}  // namespace fw3::cli::office

// One standalone HTML5 page. Word text is set in a monospaced font with
// one character column per `ch`, so indents (144 twips to the column) and
// tab stops can be placed exactly: a tab becomes the spaces up to the next
// stop. Attributes 2, 3 and 4 become <b>, <i> and <u>; paragraph alignment
// codes 1 to 4 left, right, center and justify; cell codes 0 to 2 left,
// right and center.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "writers.h"

namespace fw3::cli {
namespace {

using namespace host;

constexpr int32_t kTwipsPerColumn = 144;

// Codes outside 2 to 4, 0 included, fall back to left.
const char *ParagraphAlign(uint16_t code) {
    switch (code) {
        case 2: return "right";
        case 3: return "center";
        case 4: return "justify";
        default: return "left";
    }
}

// Numbered differently from ParagraphAlign: 2 is center here but right there, so the two must not
// be swapped. Unlisted codes give left.
const char *CellClass(uint16_t code) { return code == 1 ? "right" : code == 2 ? "center" : "left"; }

// Columns as CSS lengths: 1 column = 1ch; twips that are not whole columns
// keep their fraction.
std::string Columns(int32_t twips) {
    // 720 twips give "5ch"; 200 twips give 200 / 144 = 1.388..., written as "1.39ch".
    if (twips % kTwipsPerColumn == 0) return std::to_string(twips / kTwipsPerColumn) + "ch";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3gch", static_cast<double>(twips) / kTwipsPerColumn);
    return buf;
}

// The pre-wrap rules matter to the writer: Tab emits runs of plain spaces, which a browser would
// otherwise collapse into one. The left, right and center classes are the names CellClass returns.
const char kStyle[] =
    "body{font-family:\"DejaVu Sans Mono\",\"Courier New\",monospace;margin:2em;}\n"
    "section{margin-bottom:2em;}\n"
    "p{white-space:pre-wrap;margin:0 0 .6em 0;max-width:65ch;}\n"
    "p:empty{min-height:1em;}\n"
    "p.page-marker{color:#666;}\n"
    "table{border-collapse:collapse;}\n"
    "th,td{border:1px solid #bbb;padding:.1em .5em;white-space:pre-wrap;vertical-align:top;}\n"
    "th{background:#eee;}\n"
    ".left{text-align:left;}.right{text-align:right;}.center{text-align:center;}\n";

// Turns the calls of a document into HTML as they arrive. Paragraphs and rows gather in buffer_
// and go out when they end, while section starts and the page frame are written directly. That
// keeps the order right because EndParagraph, EndRow and EndSection leave buffer_ empty.
class HtmlWriter : public DocumentSink {
public:
    HtmlWriter(ByteSink &out, const WriterOptions &o) : out_(out), cp_(*o.codePage), title_(o.title) {}

    void BeginDocument(const DocumentInfo &) override {
        std::string s = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
        // The title is escaped but not decoded, unlike section and column names, which are bytes
        // in the document's code page and go through Escaped.
        AppendEscapedHtml(s, title_.empty() ? std::string("Framework III document") : title_);
        s += "</title>\n<meta name=\"generator\" content=\"fw3\">\n<style>\n";
        s += kStyle;
        s += "</style>\n</head>\n<body>\n";
        out_.Write(s);
    }
    void BeginSection(const SectionInfo &info) override {
        std::string s = "<section class=\"";
        s += SectionTypeName(info.type);
        s += "\" id=\"section-" + std::to_string(info.index) + "\">\n";
        if (info.hasName && !info.name.empty()) {
            s += "<h2>";
            Escaped(s, info.name);
            s += "</h2>\n";
        }
        if (info.type != SectionType::kText) {
            s += "<table>\n<thead>\n";
            HeaderRow(s, info);
            s += "</thead>\n<tbody>\n";
        }
        out_.Write(s);
        inRow_ = false;
    }
    void ExtendColumns(const SectionInfo &info) override {
        std::string s;
        CloseRow(s);
        HeaderRow(s, info);
        out_.Write(s);
    }
    // Writes nothing yet: the opening tag waits for Open, so that a page marker arriving first can
    // still set the paragraph's class.
    void BeginParagraph(const ParagraphFormat &f) override {
        format_ = f;
        open_ = false;
        marker_ = false;
        // The first line starts at both indents together: left 720 and firstLine -288 give 432 /
        // 144 = column 3. A negative sum counts as column 0.
        column_ = std::max(0, f.left + f.firstLine) / kTwipsPerColumn;
    }
    void PageMarker() override {
        if (!open_) {
            marker_ = true;
        } else {
            buffer_ += "<br>";
        }
    }
    void Text(std::u16string_view codes, Attributes attributes, RunKind kind) override {
        Open();
        std::string text;
        if (kind == RunKind::kSpecialSpace) {
            for (size_t i = 0; i < codes.size(); ++i) text += "&nbsp;";
        } else {
            std::string utf8;
            cp_.Append(utf8, codes);
            AppendEscapedHtml(text, utf8);
        }
        // Counts character codes, not the bytes of the UTF-8 or of the escaped text, since Tab
        // measures from the screen column.
        column_ += static_cast<int32_t>(codes.size());
        Wrapped(buffer_, text, attributes);
        // A long paragraph goes out in pieces of about 64 KiB instead of growing in memory; its
        // end tag follows later from EndParagraph.
        if (buffer_.size() >= 1 << 16) {
            out_.Write(buffer_);
            buffer_.clear();
        }
    }
    void Tab(Attributes attributes) override {
        Open();
        // The next stop to the right of the current column; with none, one
        // space.
        int32_t here = column_ * kTwipsPerColumn, next = -1;
        // The stops need not be sorted: the nearest one strictly to the right wins. At column 5
        // (720 twips) a stop at 720 is passed over for one at 1440.
        for (const auto &stop : format_.tabStops)
            if (stop.position > here && (next < 0 || stop.position < next)) next = stop.position;
        // Rounded up to whole columns: from 720 to 1440 is 5 spaces, and from 720 to a stop at
        // 1000 is (280 + 143) / 144 = 2. The result is at least 1, so a tab always moves on.
        int32_t spaces = next < 0 ? 1 : (next - here + kTwipsPerColumn - 1) / kTwipsPerColumn;
        column_ += spaces;
        Wrapped(buffer_, "<span class=\"tab\">" + std::string(static_cast<size_t>(spaces), ' ') + "</span>",
                attributes);
    }
    void LineBreak() override {
        Open();
        buffer_ += "<br>";
        // firstLine is left out because text-indent applies to the first line alone.
        column_ = std::max(0, format_.left) / kTwipsPerColumn;
    }
    void EndParagraph() override {
        // A paragraph without text has not been opened yet; opening it here keeps it on the page
        // as an empty element, which the style sheet gives a height.
        Open();
        buffer_ += "</p>\n";
        out_.Write(buffer_);
        buffer_.clear();
    }
    void CellValue(const Cell &cell) override {
        if (!inRow_) {
            buffer_ += "<tr>";
            inRow_ = true;
        }
        // Fills skipped columns with empty cells. After a cell in column 0, one in column 3 first
        // gets two fillers, for columns 1 and 2. Cells must come in ascending column order, as
        // nothing moves back.
        while (column_ < static_cast<int32_t>(cell.column)) {
            buffer_ += "<td></td>";
            ++column_;
        }
        buffer_ += "<td class=\"";
        buffer_ += CellClass(cell.alignment);
        buffer_ += "\">";
        std::string text;
        Escaped(text, cell.text);
        Wrapped(buffer_, text, cell.attributes);
        buffer_ += "</td>";
        ++column_;
    }
    void EndRow(uint32_t) override {
        // A row that had no cells was never opened, so nothing is written for it.
        CloseRow(buffer_);
        out_.Write(buffer_);
        buffer_.clear();
    }
    void FieldData(const FieldValue &field) override {
        if (!inRow_) {
            buffer_ += "<tr>";
            inRow_ = true;
        }
        buffer_ += "<td>";
        Escaped(buffer_, field.text);
        buffer_ += "</td>";
    }
    void EndRecord(uint32_t, uint32_t) override { EndRow(0); }
    void EndSection(const SectionInfo &info) override {
        std::string s = std::move(buffer_);
        // A moved-from string has an unspecified value, so it is cleared before the next section
        // uses it.
        buffer_.clear();
        // Needed after text sections too: it zeroes column_, which the last paragraph left at its
        // text column. A table that followed would otherwise lose the leading fillers of its first
        // row.
        CloseRow(s);
        if (info.type != SectionType::kText) s += "</tbody>\n</table>\n";
        s += "</section>\n";
        out_.Write(s);
    }
    void EndDocument() override {
        out_.Write("</body>\n</html>\n");
        out_.Flush();
    }

private:
    void Escaped(std::string &out, std::string_view bytes) {
        std::string utf8;
        // Decoding comes first because AppendEscapedHtml is given UTF-8, not code page bytes.
        cp_.Append(utf8, bytes);
        AppendEscapedHtml(out, utf8);
    }
    static void Wrapped(std::string &out, const std::string &inner, Attributes a) {
        if (a & kAttribute2) out += "<b>";
        if (a & kAttribute3) out += "<i>";
        if (a & kAttribute4) out += "<u>";
        out += inner;
        // Closed in the reverse order of opening, so the elements nest properly.
        if (a & kAttribute4) out += "</u>";
        if (a & kAttribute3) out += "</i>";
        if (a & kAttribute2) out += "</b>";
    }
    // Called before anything is added to a paragraph; just the first call after BeginParagraph has
    // an effect.
    void Open() {
        if (open_) return;
        open_ = true;
        buffer_ += "<p";
        if (marker_) buffer_ += " class=\"page-marker\"";
        buffer_ += " style=\"text-align:";
        buffer_ += ParagraphAlign(format_.alignment);
        if (format_.left != 0) buffer_ += ";margin-left:" + Columns(format_.left);
        if (format_.right != 0) buffer_ += ";margin-right:" + Columns(format_.right);
        if (format_.firstLine != 0) buffer_ += ";text-indent:" + Columns(format_.firstLine);
        buffer_ += "\">";
    }
    // Can be called with no row open: it then just resets the column. The caller passes the
    // string, as some callers build their own instead of using buffer_.
    void CloseRow(std::string &s) {
        if (inRow_) s += "</tr>\n";
        inRow_ = false;
        column_ = 0;
    }
    void HeaderRow(std::string &s, const SectionInfo &info) {
        s += "<tr>";
        if (info.type == SectionType::kSpreadsheet) {
            for (const auto &c : info.columns) {
                s += "<th scope=\"col\">";
                Escaped(s, c.name);
                s += "</th>";
            }
        } else {
            // Every type other than a spreadsheet takes its headings from the fields, which carry
            // an alignment.
            for (const auto &f : info.fields) {
                s += "<th scope=\"col\" class=\"";
                s += CellClass(f.alignment);
                s += "\">";
                Escaped(s, f.name);
                s += "</th>";
            }
        }
        s += "</tr>\n";
    }

    ByteSink &out_;
    // Held by reference, like out_: both must outlive the writer.
    const CodePage &cp_;
    std::string title_;
    std::string buffer_;
    ParagraphFormat format_;
    bool open_ = false, marker_ = false, inRow_ = false;
    // In a text section the character column of the next output, for Tab; in a spreadsheet the
    // index of the next cell.
    int32_t column_ = 0;
};

}  // namespace

WriterPtr MakeHtmlWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<HtmlWriter>(out, options);
}

}  // namespace fw3::cli

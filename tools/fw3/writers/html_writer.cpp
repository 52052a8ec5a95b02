// One standalone HTML5 page. Word text is set in a monospaced font with
// one character column per `ch`, so indents (144 twips to the column) and
// tab stops can be placed exactly: a tab becomes the no-break spaces up to
// the next stop. Attributes 2, 3 and 4 become <b>, <i> and <u> (underlining
// only under the words, never under the spaces a line may end with);
// paragraph alignment codes 1 to 4 left, right, center and justify; cell
// codes 0 to 2 left, right and center. Tables keep their stored column
// widths as <col> widths in `ch`, scroll in a box of their own, and keep
// their header row and first column in view while they do. No element is
// left empty: an empty paragraph holds a <br>.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/layout/paragraph_layout.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

using namespace host;

// A paragraph of no known alignment is shown left aligned.
const char *ParagraphAlign(ParagraphAlignment a) {
    const char *name = AlignmentName(a);
    return name != nullptr ? name : "left";
}

const char *CellClass(CellAlignment a) { return AlignmentName(a); }

// Columns as CSS lengths: 1 column = 1ch; twips that are not whole columns
// keep their fraction.
std::string Columns(int32_t twips) {
    if (twips % kTwipsPerColumn == 0) return std::to_string(twips / kTwipsPerColumn) + "ch";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3gch", static_cast<double>(twips) / kTwipsPerColumn);
    return buf;
}

const char kStyle[] =
    "body{font-family:\"DejaVu Sans Mono\",\"Courier New\",monospace;margin:2em;}\n"
    "@media (max-width:40em){body{margin:.5em;}}\n"
    "section{margin-bottom:2em;}\n"
    "section.text{max-width:65ch;}\n"
    "p{white-space:pre-wrap;margin:0 0 .6em 0;}\n"
    "p.page-marker{color:#666;}\n"
    "div.table{overflow:auto;max-height:90vh;max-width:100%;}\n"
    "table{width:max-content;border-collapse:separate;border-spacing:0;border-top:1px solid #bbb;"
    "border-left:1px solid #bbb;}\n"
    "th,td{border-right:1px solid #bbb;border-bottom:1px solid #bbb;padding:.1em .5em;white-space:pre;"
    "vertical-align:top;background:#fff;}\n"
    "thead th{position:sticky;top:0;z-index:1;background:#eee;}\n"
    "th:first-child,td:first-child{position:sticky;left:0;}\n"
    "thead th:first-child{z-index:2;}\n"
    "td:empty::after{content:\"\\00a0\";}\n"
    ".left{text-align:left;}.right{text-align:right;}.center{text-align:center;}\n";

// The markup of attributes 2 and 3 around a run (underlining goes word by
// word, inside them).
void OpenTags(std::string &out, Attributes a) {
    if (a & kAttribute2) out += "<b>";
    if (a & kAttribute3) out += "<i>";
}
void CloseTags(std::string &out, Attributes a) {
    if (a & kAttribute3) out += "</i>";
    if (a & kAttribute2) out += "</b>";
}

// Escaped text, each stretch between spaces underlined when attribute 4 is
// on. Spaces alone get no markup (it would show nothing and be an empty
// element to HTML tools).
void AppendMarked(std::string &out, std::string_view utf8, Attributes a) {
    if (utf8.find_first_not_of(' ') == std::string_view::npos) a = 0;
    OpenTags(out, a);
    if (!(a & kAttribute4)) {
        AppendEscapedHtml(out, utf8);
    } else {
        for (size_t i = 0; i < utf8.size();) {
            size_t j = utf8.find(' ', i);
            if (j == i) {
                j = utf8.find_first_not_of(' ', i);
                if (j == std::string_view::npos) j = utf8.size();
                out.append(utf8.data() + i, j - i);
            } else {
                if (j == std::string_view::npos) j = utf8.size();
                out += "<u>";
                AppendEscapedHtml(out, utf8.substr(i, j - i));
                out += "</u>";
            }
            i = j;
        }
    }
    CloseTags(out, a);
}

class HtmlWriter : public DocumentSink {
public:
    HtmlWriter(ByteSink &out, const WriterOptions &o)
        : out_(out), cp_(*o.codePage), title_(o.title), fragment_(o.fragment) {}

    void BeginDocument(const DocumentInfo &) override {
        if (fragment_) return;
        std::string s = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
        AppendEscapedHtml(s, title_.empty() ? std::string("Framework III document") : title_);
        s += "</title>\n<meta name=\"generator\" content=\"fw3\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>\n";
        s += kStyle;
        s += "</style>\n</head>\n<body>\n";
        out_.Write(s);
    }
    void BeginSection(const SectionInfo &info) override;
    void ExtendColumns(const SectionInfo &info) override {
        std::string s;
        CloseRow(s);
        if (!inTable_) {
            OpenTable(s, info);
        } else {
            OpenBody(s);
            HeaderRow(s, info);
        }
        out_.Write(s);
    }
    void BeginParagraph(const ParagraphFormat &f) override {
        format_ = f;
        open_ = false;
        marker_ = false;
        visible_ = false;
        column_ = std::max(0, f.left + f.firstLine) / kTwipsPerColumn;
    }
    void PageMarker() override {
        if (!open_) {
            marker_ = true;
        } else {
            buffer_ += "<br>";
        }
    }
    void Text(std::u16string_view codes, Attributes attributes, RunKind kind) override;
    void Tab(Attributes attributes) override {
        Open();
        const int32_t next = NextTabStop(format_.tabStops, column_);
        OpenTags(buffer_, attributes);
        buffer_ += "<span class=\"tab\">";
        for (int32_t i = column_; i < next; ++i) buffer_ += "&nbsp;";
        buffer_ += "</span>";
        CloseTags(buffer_, attributes);
        column_ = next;
        visible_ = true;
    }
    void LineBreak() override {
        Open();
        buffer_ += "<br>";
        visible_ = true;
        column_ = std::max(0, format_.left) / kTwipsPerColumn;
    }
    void EndParagraph() override {
        Open();
        if (!visible_) buffer_ += "<br>";  // an empty line, and no empty element
        buffer_ += "</p>\n";
        out_.Write(buffer_);
        buffer_.clear();
    }
    void CellValue(const Cell &cell) override;
    void EndRow(uint32_t) override {
        CloseRow(buffer_);
        out_.Write(buffer_);
        buffer_.clear();
    }
    void FieldData(const FieldValue &field) override {
        OpenRow();
        if (!inRow_) return;
        if (field.text.empty()) {
            buffer_ += "<td></td>";
            return;
        }
        buffer_ += "<td>";
        Escaped(buffer_, field.text);
        buffer_ += "</td>";
    }
    void EndRecord(uint32_t, uint32_t) override { EndRow(0); }
    void EndSection(const SectionInfo &info) override {
        // A record whose end never came (damage cut it short) is left out,
        // as in every format: its fields are whole only with it.
        if (info.type == SectionType::kDatabase && inRow_) {
            buffer_.resize(rowStart_);
            inRow_ = false;
        }
        std::string s = std::move(buffer_);
        buffer_.clear();
        CloseRow(s);
        if (info.type != SectionType::kText) {
            if (inBody_) s += "</tbody>\n";
            if (inTable_) s += "</table>\n</div>\n";
        }
        s += "</section>\n";
        out_.Write(s);
    }
    void DocumentDamaged(const Damage &damage) override {
        std::string s = "<p class=\"damage\"><strong>Damaged document:</strong> ";
        AppendEscapedHtml(s, damage.what);
        s += " (at byte " + std::to_string(damage.offset) + "). What could be read before the damage is shown above.</p>\n";
        out_.Write(s);
    }
    void EndDocument() override {
        if (!fragment_) out_.Write("</body>\n</html>\n");
        out_.Flush();
    }

private:
    void Escaped(std::string &out, std::string_view bytes) {
        utf8_.clear();
        cp_.Append(utf8_, bytes);
        AppendEscapedHtml(out, utf8_);
    }
    void Open();
    void OpenRow() {
        if (!inTable_) return;
        OpenBody(buffer_);
        if (!inRow_) {
            rowStart_ = buffer_.size();
            buffer_ += "<tr>";
        }
        inRow_ = true;
    }
    void OpenBody(std::string &s) {
        if (!inBody_) s += "<tbody>\n";
        inBody_ = true;
    }
    void CloseRow(std::string &s) {
        if (inRow_) s += "</tr>\n";
        inRow_ = false;
        column_ = 0;
    }
    void OpenTable(std::string &s, const SectionInfo &info);
    void ColumnGroup(std::string &s, const SectionInfo &info);
    void HeaderRow(std::string &s, const SectionInfo &info);

    ByteSink &out_;
    const CodePage &cp_;
    std::string title_;
    bool fragment_;
    std::string buffer_, utf8_;
    ParagraphFormat format_;
    bool open_ = false, marker_ = false, visible_ = false;
    bool inTable_ = false, inBody_ = false, inRow_ = false;
    size_t rowStart_ = 0;  // where the row being written begins in buffer_
    int32_t column_ = 0;
};

void HtmlWriter::BeginSection(const SectionInfo &info) {
    std::string s = "<section class=\"";
    s += SectionTypeName(info.type);
    s += "\" id=\"section-" + std::to_string(info.index) + "\">\n";
    if (info.hasName && !info.name.empty()) {
        s += "<h2>";
        Escaped(s, info.name);
        s += "</h2>\n";
    }
    inTable_ = inBody_ = inRow_ = false;
    const size_t columns = info.type == SectionType::kSpreadsheet ? info.columns.size() : info.fields.size();
    // A table without columns has no rows either: nothing to show.
    if (info.type != SectionType::kText && columns > 0) OpenTable(s, info);
    out_.Write(s);
}

void HtmlWriter::OpenTable(std::string &s, const SectionInfo &info) {
    inTable_ = true;
    s += "<div class=\"table\">\n<table>\n";
    ColumnGroup(s, info);
    s += "<thead>\n";
    HeaderRow(s, info);
    s += "</thead>\n";
}

void HtmlWriter::Text(std::u16string_view codes, Attributes attributes, RunKind kind) {
    Open();
    if (kind == RunKind::kSpecialSpace) {
        OpenTags(buffer_, attributes);
        for (size_t i = 0; i < codes.size(); ++i) buffer_ += "&nbsp;";
        CloseTags(buffer_, attributes);
        visible_ = true;
    } else {
        // Converted in a buffer that only grows (resizing it down and up
        // again would clear it each time).
        if (utf8_.size() < 4 * codes.size() + 4) utf8_.resize(4 * codes.size() + 4);
        const char *end = cp_.Convert(utf8_.data(), codes);
        const std::string_view text(utf8_.data(), static_cast<size_t>(end - utf8_.data()));
        if (!visible_ && text.find_first_not_of(' ') != std::string_view::npos) visible_ = true;
        AppendMarked(buffer_, text, attributes);
    }
    column_ += static_cast<int32_t>(codes.size());
    if (buffer_.size() >= 1 << 16) {
        out_.Write(buffer_);
        buffer_.clear();
    }
}

void HtmlWriter::CellValue(const Cell &cell) {
    OpenRow();
    if (!inRow_) return;
    while (column_ < static_cast<int32_t>(cell.column)) {
        buffer_ += "<td></td>";
        ++column_;
    }
    ++column_;
    if (cell.text.empty()) {
        buffer_ += "<td></td>";
        return;
    }
    buffer_ += "<td class=\"";
    buffer_ += CellClass(cell.align());
    buffer_ += "\">";
    utf8_.clear();
    cp_.Append(utf8_, cell.text);
    AppendMarked(buffer_, utf8_, cell.attributes);
    buffer_ += "</td>";
}

void HtmlWriter::Open() {
    if (open_) return;
    open_ = true;
    buffer_ += "<p";
    if (marker_) buffer_ += " class=\"page-marker\"";
    buffer_ += " style=\"text-align:";
    buffer_ += ParagraphAlign(format_.align());
    if (format_.left != 0) buffer_ += ";margin-left:" + Columns(format_.left);
    if (format_.right != 0) buffer_ += ";margin-right:" + Columns(format_.right);
    if (format_.firstLine != 0) buffer_ += ";text-indent:" + Columns(format_.firstLine);
    buffer_ += "\">";
}

// The stored widths, a <col> for each run of columns of one width.
void HtmlWriter::ColumnGroup(std::string &s, const SectionInfo &info) {
    std::vector<uint32_t> widths;
    for (const auto &c : info.columns) widths.push_back(c.width);
    for (const auto &f : info.fields) widths.push_back(f.width);
    s += "<colgroup>";
    for (size_t i = 0; i < widths.size();) {
        size_t j = i;
        while (j < widths.size() && widths[j] == widths[i]) ++j;
        s += "<col";
        if (j - i > 1) s += " span=\"" + std::to_string(j - i) + "\"";
        s += " style=\"width:" + std::to_string(std::min<uint32_t>(widths[i], 255)) + "ch\">";
        i = j;
    }
    s += "</colgroup>\n";
}

void HtmlWriter::HeaderRow(std::string &s, const SectionInfo &info) {
    s += "<tr>";
    if (info.type == SectionType::kSpreadsheet) {
        for (const auto &c : info.columns) {
            s += "<th scope=\"col\">";
            Escaped(s, c.name);
            s += "</th>";
        }
    } else {
        for (const auto &f : info.fields) {
            s += "<th scope=\"col\" class=\"";
            s += CellClass(f.align());
            s += "\">";
            Escaped(s, f.name);
            s += "</th>";
        }
    }
    s += "</tr>\n";
}

}  // namespace

const char *HtmlStyle() { return kStyle; }

WriterPtr MakeHtmlWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<HtmlWriter>(out, options);
}

}  // namespace fw3::cli

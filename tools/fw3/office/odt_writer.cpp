// fw3 odt: the whole document as one OpenDocument text, written as it comes
// (odf_document.h). Each section opens with its name as a heading; word
// text becomes paragraphs with their alignment, indents (twips become
// inches), tab stops and character attributes; a page marker line a page
// break before the next paragraph; spreadsheets and databases tables with
// their columns' widths (a database's field names a header row that
// repeats on every page). A table wider than the text goes on a landscape
// page of its own, a wider one in bands of whole columns
// (docs/office-formats.md).
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/layout/band_spill.h"
#include "fw3host/codepage.h"
#include "fw3host/events.h"
#include "office/odf_document.h"
#include "office/office_module.h"
#include "office/sheet_model.h"

namespace fw3::cli::office {
namespace {

using namespace host;

constexpr double kTwipsPerInch = 1440;
// Inches per character of a table column's width: the word text's
// character column (144 twips).
constexpr double kInchesPerColumn = 0.1;
// The text area of a letter page with one-inch margins: the 65 character
// columns of the word text; turned, 9 inches.
constexpr double kPortraitWidth = 6.5, kLandscapeWidth = 9.0;

const char *CellAlignName(Align align) {
    switch (align) {
        case Align::kLeft: return "left";
        case Align::kRight: return "right";
        case Align::kCenter: return "center";
        case Align::kDefault: return nullptr;
    }
    return nullptr;
}

class OdtWriter : public DocumentSink {
public:
    OdtWriter(ByteSink &out, const WriterOptions &o) : out_(out), cp_(*o.codePage), title_(o.title) {}

    void BeginDocument(const DocumentInfo &) override {}

    void BeginSection(const SectionInfo &info) override {
        inTable_ = info.type != SectionType::kText;
        if (inTable_) SetColumns(info);
        // The heading goes on the page of its table.
        if (info.hasName && !info.name.empty()) Heading(cp_.Decode(info.name), inTable_ && landscape_);
        if (!inTable_) return;
        if (info.type == SectionType::kDatabase && !info.fields.empty()) {
            OpenRow(true);
            for (const Field &f : info.fields) TableCell(f.name, 0, CellAlignName(CellAlign(f.align())));
            CloseRow();
        }
    }

    void ExtendColumns(const SectionInfo &info) override {
        // A table's columns are fixed when it opens: the rows after the
        // extension go on in a table of their own.
        CloseTable();
        SetColumns(info);
    }

    void EndSection(const SectionInfo &) override {
        // A record whose end never came (damage cut it short) is left out,
        // as in every format: its fields are whole only with it.
        record_.fields.clear();
        CloseTable();
        inTable_ = false;
    }

    // ---- Word text ----

    void BeginParagraph(const ParagraphFormat &format) override {
        format_ = format;
        pieces_.clear();
        marker_ = false;
    }

    void Text(std::u16string_view codes, Attributes attributes, RunKind kind) override {
        if (kind == RunKind::kMarker) return;
        std::string utf8;
        if (kind == RunKind::kSpecialSpace) {
            for (size_t i = 0; i < codes.size(); ++i) utf8 += "\xC2\xA0";
        } else {
            cp_.Append(utf8, codes);
        }
        if (!pieces_.empty() && pieces_.back().kind == Piece::kText && pieces_.back().attributes == attributes) {
            pieces_.back().utf8.append(utf8);
            return;
        }
        pieces_.push_back({Piece::kText, attributes, std::move(utf8)});
    }

    void Tab(Attributes attributes) override { pieces_.push_back({Piece::kTab, attributes, {}}); }
    void LineBreak() override { pieces_.push_back({Piece::kLineBreak, 0, {}}); }
    void PageMarker() override { marker_ = true; }

    void EndParagraph() override {
        // A line end reaches the host as a space.
        while (!pieces_.empty() && pieces_.back().kind == Piece::kText) {
            std::string &t = pieces_.back().utf8;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            if (!t.empty()) break;
            pieces_.pop_back();
        }
        if (marker_ && pieces_.empty()) {
            breakBefore_ = true;
            return;
        }
        WriteParagraph();
    }

    // ---- Tables ----

    void CellValue(const Cell &cell) override {
        if (!inTable_) return;
        if (!rowOpen_) OpenRow(false);
        while (cellsInRow_ < cell.column) TableCell({}, 0, nullptr);
        TableCell(cell.kind == CellKind::kText ? cell.text : std::string_view(), cell.attributes,
                  CellAlignName(CellAlign(cell.align())));
    }

    void EndRow(uint32_t) override {
        if (!inTable_) return;
        if (!rowOpen_) OpenRow(false);
        CloseRow();
    }

    void FieldData(const FieldValue &field) override {
        if (inTable_) record_.Add(field);
    }

    void EndRecord(uint32_t, uint32_t) override {
        if (!inTable_) return;
        if (!rowOpen_) OpenRow(false);
        for (const PendingRecord::Field &f : record_.fields) {
            while (cellsInRow_ < f.index) TableCell({}, 0, nullptr);
            TableCell(f.text, 0, nullptr);
        }
        record_.fields.clear();
        CloseRow();
    }

    void EndDocument() override {
        CloseTable();
        doc_.Finish(out_, title_, WritePageStyles);
    }

private:
    // A paragraph is held until it ends: a page marker line is not written
    // (it becomes a break before the next paragraph), and the spaces a line
    // end leaves at its end are dropped.
    struct Piece {
        enum Kind { kText, kTab, kLineBreak } kind = kText;
        Attributes attributes = 0;
        std::string utf8;
    };

    static void WritePageStyles(XmlWriter &xml) {
        xml.Start("office:styles");
        xml.End();
        xml.Start("office:automatic-styles");
        for (const bool landscape : {false, true}) {
            xml.Start("style:page-layout");
            xml.Attribute("style:name", landscape ? "pmLandscape" : "pmPortrait");
            xml.Start("style:page-layout-properties");
            xml.Inches("fo:page-width", landscape ? 11.0 : 8.5);
            xml.Inches("fo:page-height", landscape ? 8.5 : 11.0);
            xml.Attribute("style:print-orientation", landscape ? "landscape" : "portrait");
            for (const char *margin : {"fo:margin-left", "fo:margin-right", "fo:margin-top", "fo:margin-bottom"})
                xml.Inches(margin, 1.0);
            xml.End();
            xml.End();
        }
        xml.End();
        xml.Start("office:master-styles");
        for (const bool landscape : {false, true}) {
            xml.Start("style:master-page");
            xml.Attribute("style:name", landscape ? "Landscape" : "Standard");
            xml.Attribute("style:page-layout-name", landscape ? "pmLandscape" : "pmPortrait");
            xml.End();
        }
        xml.End();
    }

    // The style attributes a block (paragraph, heading, table) takes from
    // where it stands: a page break after a page marker line, a change of
    // the page's orientation.
    void PlaceBlock(XmlElement &style, XmlElement &properties, bool landscape) {
        if (landscape != pageLandscape_) {
            style.Set("style:master-page-name", landscape ? "Landscape" : "Standard");
            pageLandscape_ = landscape;
        } else if (breakBefore_) {
            properties.Set("fo:break-before", "page");
        }
        breakBefore_ = false;
    }

    void Heading(const std::string &utf8, bool landscape) {
        XmlElement style{"style:style", {{"style:family", "paragraph"}}, {}};
        XmlElement &paragraph = style.Properties("style:paragraph-properties");
        PlaceBlock(style, paragraph, landscape);
        style.Properties("style:text-properties").Set("fo:font-size", "14pt").Set("fo:font-weight", "bold");
        XmlWriter &xml = doc_.body();
        xml.Start("text:h");
        xml.Attribute("text:style-name", doc_.styles().Name(style, "P"));
        xml.Attribute("text:outline-level", "1");
        bool lineStart = true;
        WriteOdfText(xml, utf8, lineStart, false);
        xml.End();
    }

    // The style of the attribute bits: one of 8, each made when first met.
    const std::string &TextStyle(Attributes attributes) {
        const std::string *&known = textStyles_[attributes & 7];
        if (known == nullptr) known = &MakeTextStyle(attributes);
        return *known;
    }

    const std::string &MakeTextStyle(Attributes attributes) {
        XmlElement style{"style:style", {{"style:family", "text"}}, {}};
        AddAttributeProperties(style, attributes);
        return doc_.styles().Name(style, "T");
    }

    void WriteParagraph() {
        XmlElement style{"style:style", {{"style:family", "paragraph"}}, {}};
        XmlElement &p = style.Properties("style:paragraph-properties");
        if (const char *align = AlignmentName(format_.align())) p.Set("fo:text-align", align);
        if (format_.left != 0) p.Set("fo:margin-left", InchesText(format_.left / kTwipsPerInch));
        if (format_.right != 0) p.Set("fo:margin-right", InchesText(format_.right / kTwipsPerInch));
        if (format_.firstLine != 0) p.Set("fo:text-indent", InchesText(format_.firstLine / kTwipsPerInch));
        PlaceBlock(style, p, false);
        if (!format_.tabStops.empty()) {
            // Stops are measured from the paragraph's left indent.
            XmlElement &stops = p.Child("style:tab-stops");
            for (const TabStop &stop : format_.tabStops)
                stops.Child("style:tab-stop")
                    .Set("style:position", InchesText((stop.position - format_.left) / kTwipsPerInch));
        }
        XmlWriter &xml = doc_.body();
        xml.Start("text:p");
        xml.Attribute("text:style-name", doc_.styles().Name(style, "P"));
        bool lineStart = true;
        for (const Piece &piece : pieces_) {
            if (piece.kind != Piece::kText) {
                xml.Start(piece.kind == Piece::kTab ? "text:tab" : "text:line-break");
                xml.End();
                lineStart = true;
                continue;
            }
            const bool span = (piece.attributes & (kAttribute2 | kAttribute3 | kAttribute4)) != 0;
            if (span) {
                xml.Start("text:span");
                xml.Attribute("text:style-name", TextStyle(piece.attributes));
            }
            WriteOdfText(xml, piece.utf8, lineStart, false);
            if (span) xml.End();
        }
        xml.End();
        pieces_.clear();
    }

    // The bands of a table's columns (docs/office-formats.md): one, on the
    // text's page, when the stored widths fit it; one on a page turned to
    // landscape when they fit that; else bands of whole columns, each as
    // wide as a turned page holds, the first column again on the left of
    // every band after the first (where it is at most half the page). The
    // first band goes out as the rows come; the later ones wait in a
    // BandSpill and follow it as tables of their own at the table's end.
    void SetColumns(const SectionInfo &info) {
        widths_.clear();
        auto add = [&](uint32_t characters) {
            widths_.push_back(std::max<uint32_t>(characters, 1) * kInchesPerColumn);
        };
        if (info.type == SectionType::kDatabase) {
            for (const Field &f : info.fields) add(f.width);
        } else {
            for (const Column &c : info.columns) add(c.width);
        }
        if (widths_.empty()) add(9);
        const double total = std::accumulate(widths_.begin(), widths_.end(), 0.0);
        landscape_ = total > kPortraitWidth + 1e-9;
        bands_.clear();
        bandOf_.assign(widths_.size(), 0);
        repeatFirst_ = total > kLandscapeWidth + 1e-9 && widths_.size() > 1 && widths_[0] <= kLandscapeWidth / 2;
        for (size_t c = 0; c < widths_.size();) {
            Band band;
            if (repeatFirst_ && !bands_.empty()) band.columns.push_back(0);
            double width = band.columns.empty() ? 0 : widths_[0];
            // At least one column of its own, then as many as fit.
            do {
                band.columns.push_back(c);
                bandOf_[c] = bands_.size();
                width += widths_[c++];
            } while (c < widths_.size() && width + widths_[c] <= kLandscapeWidth + 1e-9);
            // A column wider than the page by itself is narrowed to it.
            band.scale = width > kLandscapeWidth ? kLandscapeWidth / width : 1.0;
            bands_.push_back(std::move(band));
        }
    }

    // The XML of the band `band`: the body for the first, the spill's for
    // the others.
    XmlWriter &BandXml(size_t band) { return band == 0 ? doc_.body() : *later_[band - 1]->xml; }

    void OpenRow(bool header) {
        if (!tableOpen_) {
            StartTable(0);
            later_.clear();
            for (size_t b = 1; b < bands_.size(); ++b) later_.push_back(std::make_unique<LaterBand>(spill_, b));
            tableOpen_ = true;
        }
        for (size_t b = 0; b < bands_.size(); ++b) {
            XmlWriter &xml = BandXml(b);
            if (header) xml.Start("table:table-header-rows");
            xml.Start("table:table-row");
        }
        headerOpen_ = header;
        rowOpen_ = true;
        cellsInRow_ = 0;
    }

    void StartTable(size_t band) {
        const Band &b = bands_[band];
        double width = 0;
        for (size_t c : b.columns) width += widths_[c] * b.scale;
        XmlElement style{"style:style", {{"style:family", "table"}}, {}};
        XmlElement &table = style.Properties("style:table-properties");
        table.Set("style:width", InchesText(width));
        table.Set("table:align", "left");
        PlaceBlock(style, table, landscape_);
        XmlWriter &xml = doc_.body();
        xml.Start("table:table");
        xml.Attribute("table:name", "Table" + std::to_string(++tables_));
        xml.Attribute("table:style-name", doc_.styles().Name(style, "Tb"));
        for (size_t c : b.columns) {
            XmlElement column{"style:style", {{"style:family", "table-column"}}, {}};
            column.Properties("style:table-column-properties")
                .Set("style:column-width", InchesText(widths_[c] * b.scale));
            xml.Start("table:table-column");
            xml.Attribute("table:style-name", doc_.styles().Name(column, "Tc"));
            xml.End();
        }
    }

    // The next cell of the row, in its band (and the first column's in
    // every later band too).
    void TableCell(std::string_view bytes, Attributes attributes, const char *align) {
        const size_t column = cellsInRow_++;
        if (column >= widths_.size()) return;  // more cells than columns: not in any band
        std::string utf8 = bytes.empty() ? std::string() : cp_.Decode(bytes);
        WriteCell(BandXml(bandOf_[column]), utf8, attributes, align);
        if (column == 0 && repeatFirst_)
            for (size_t b = 1; b < bands_.size(); ++b) WriteCell(BandXml(b), utf8, attributes, align);
    }

    void WriteCell(XmlWriter &xml, const std::string &utf8, Attributes attributes, const char *align) {
        if (utf8.empty()) {
            xml.EmptyTag("table:table-cell");
            return;
        }
        xml.OpenTag("table:table-cell");
        if (align != nullptr) {
            const std::string *&known = cellParagraphs_[align];
            if (known == nullptr) {
                XmlElement style{"style:style", {{"style:family", "paragraph"}}, {}};
                style.Properties("style:paragraph-properties").Set("fo:text-align", align);
                known = &doc_.styles().Name(style, "P");
            }
            xml.OpenTag("text:p", {{"text:style-name", *known}});
        } else {
            xml.OpenTag("text:p");
        }
        const bool span = (attributes & (kAttribute2 | kAttribute3 | kAttribute4)) != 0;
        if (span) xml.OpenTag("text:span", {{"text:style-name", TextStyle(attributes)}});
        bool lineStart = true;
        WriteOdfText(xml, utf8, lineStart, false);
        if (span) xml.CloseTag("text:span");
        xml.CloseTag("text:p");
        xml.CloseTag("table:table-cell");
    }

    void CloseRow() {
        // Every row has a cell for every column.
        while (cellsInRow_ < widths_.size()) TableCell({}, 0, nullptr);
        for (size_t b = 0; b < bands_.size(); ++b) {
            XmlWriter &xml = BandXml(b);
            xml.End();
            if (headerOpen_) xml.End();
        }
        headerOpen_ = rowOpen_ = false;
    }

    void CloseTable() {
        if (rowOpen_) CloseRow();
        if (!tableOpen_) return;
        tableOpen_ = false;
        XmlWriter &body = doc_.body();
        body.End();
        for (size_t b = 1; b < bands_.size(); ++b) {
            later_[b - 1]->xml->Flush();
            StartTable(b);
            RawXmlSink raw(body);
            spill_.WriteOut(b, raw);
            body.End();
        }
        later_.clear();
    }

    struct Band {
        std::vector<size_t> columns;
        double scale = 1.0;  // below 1: narrowed to the page
    };
    // A later band's rows, written into the spill.
    struct LaterBand : ByteSink {
        // A small buffer each: a table may have hundreds of bands.
        LaterBand(BandSpill &spill, size_t band)
            : spill_(spill), band_(band), xml(std::make_unique<XmlWriter>(*this, false, 1024)) {}
        void Write(std::string_view bytes) override { spill_.Append(band_, bytes); }
        void Flush() override {}
        BandSpill &spill_;
        size_t band_;
        std::unique_ptr<XmlWriter> xml;
    };

    ByteSink &out_;
    const CodePage &cp_;
    std::string title_;
    OdfDocument doc_{"application/vnd.oasis.opendocument.text", "office:text"};
    ParagraphFormat format_;
    std::vector<Piece> pieces_;
    bool marker_ = false, breakBefore_ = false;
    bool pageLandscape_ = false;  // the orientation of the page being filled
    // The table of a spreadsheet or database section.
    bool inTable_ = false, tableOpen_ = false, rowOpen_ = false, headerOpen_ = false;
    bool landscape_ = false;      // its page is turned
    std::vector<double> widths_;  // inches
    std::vector<Band> bands_;
    std::vector<size_t> bandOf_;  // each column's band
    bool repeatFirst_ = false;
    BandSpill spill_;  // before the bands that write into it, which go first
    std::vector<std::unique_ptr<LaterBand>> later_;
    size_t cellsInRow_ = 0;
    unsigned tables_ = 0;
    // The styles every table cell names, made once.
    const std::string *textStyles_[8] = {};
    std::map<const char *, const std::string *> cellParagraphs_;  // by alignment
    PendingRecord record_;
};

}  // namespace

WriterPtr NewOdtWriter(ByteSink &out, const WriterOptions &options) { return std::make_unique<OdtWriter>(out, options); }

}  // namespace fw3::cli::office

// fw3 ods: the workbook of sheet_model.h as an OpenDocument spreadsheet,
// written as it comes (odf_document.h): one table a sheet, its columns'
// widths, each cell with a style of its alignment, attributes and number
// format, numbers as numbers with exactly their decimals.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "office/odf_document.h"
#include "office/office_module.h"
#include "office/sheet_model.h"

namespace fw3::cli::office {

namespace {

// A column of w characters, in inches: what Calc makes of a column of w
// characters in an XLSX workbook, 7 points a character and 5 of margin
// (its character is that of its default font, 10 point Liberation Sans).
// Excel's 7 pixels a character at 96 to the inch are narrower: in Calc a
// number that fills so many characters then reads ###.
double OdsColumnInches(uint32_t characters) { return (characters * 7.0 + 5.0) / 72.0; }

class OdsSheets : public SheetTarget {
public:
    OdsSheets(ByteSink &out, std::string title) : out_(out), title_(std::move(title)) {}

    void BeginSheet(const std::string &name, const SheetWidths &widths) override {
        XmlWriter &xml = doc_.body();
        xml.Start("table:table");
        xml.Attribute("table:name", name);
        // Equal widths side by side as one column element, repeated.
        for (size_t c = 0; c < widths.size();) {
            size_t run = c + 1;
            while (run < widths.size() && widths[run] == widths[c]) ++run;
            xml.Start("table:table-column");
            if (widths[c] != 0) xml.Attribute("table:style-name", ColumnStyle(widths[c]));
            if (run - c > 1) xml.Attribute("table:number-columns-repeated", static_cast<long long>(run - c));
            xml.End();
            c = run;
        }
        rowOpen_ = false;
        rows_ = 0;
    }
    // A sheet's columns are declared when it opens: added columns keep the
    // default width.
    void Widen(const SheetWidths &) override {}

    void Cell(const SheetCell &cell) override {
        XmlWriter &xml = doc_.body();
        OpenRow();
        if (cell.column > next_) {
            if (cell.column - next_ > 1)
                xml.EmptyTag("table:table-cell",
                             {{"table:number-columns-repeated", std::to_string(cell.column - next_)}});
            else
                xml.EmptyTag("table:table-cell");
        }
        next_ = cell.column + 1;
        const std::string *style = CellStyle(cell);
        const std::string_view styleName = style != nullptr ? std::string_view(*style) : std::string_view();
        if (cell.decimals >= 0) {
            // The value exactly as written: its text is a plain decimal
            // number, which its number format shows as written.
            if (style != nullptr)
                xml.EmptyTag("table:table-cell", {{"table:style-name", styleName},
                                                  {"office:value-type", "float"}, {"office:value", cell.text}});
            else
                xml.EmptyTag("table:table-cell", {{"office:value-type", "float"}, {"office:value", cell.text}});
            return;
        }
        if (style != nullptr)
            xml.OpenTag("table:table-cell", {{"table:style-name", styleName}, {"office:value-type", "string"}});
        else
            xml.OpenTag("table:table-cell", {{"office:value-type", "string"}});
        // A cell's lines are paragraphs of their own.
        for (size_t start = 0; start <= cell.text.size();) {
            const size_t end = std::min(cell.text.find('\n', start), cell.text.size());
            xml.OpenTag("text:p");
            bool lineStart = true;
            WriteOdfText(xml, cell.text.substr(start, end - start), lineStart, true);
            xml.CloseTag("text:p");
            start = end + 1;
        }
        xml.CloseTag("table:table-cell");
    }

    void EndRow() override {
        OpenRow();
        doc_.body().End();
        rowOpen_ = false;
        ++rows_;
    }

    void EndSheet() override {
        if (rowOpen_ || rows_ == 0) EndRow();  // a table has at least one row
        doc_.body().End();
    }

    void Finish() override {
        doc_.Finish(out_, title_, [](XmlWriter &xml) {
            xml.Start("office:styles");
            xml.End();
        });
    }

private:
    void OpenRow() {
        if (rowOpen_) return;
        doc_.body().Start("table:table-row");
        rowOpen_ = true;
        next_ = 0;
    }

    const std::string &ColumnStyle(uint32_t characters) {
        XmlElement style{"style:style", {{"style:family", "table-column"}}, {}};
        style.Properties("style:table-column-properties")
            .Set("style:column-width", InchesText(OdsColumnInches(std::min<uint32_t>(characters, 255))));
        return doc_.styles().Name(style, "co");
    }

    // The style of a cell's look, or null for the default look; each look's
    // style is made the first time it is met.
    const std::string *CellStyle(const SheetCell &cell) {
        const uint32_t key = static_cast<uint32_t>(cell.decimals + 1) | uint32_t(cell.align) << 5 |
                             uint32_t(cell.attributes & 7) << 8 | uint32_t(cell.wrap) << 11;
        if (key == 0) return nullptr;
        auto [at, added] = cellStyles_.emplace(key, nullptr);
        if (!added) return at->second;
        XmlElement style{"style:style", {{"style:family", "table-cell"}}, {}};
        if (cell.decimals >= 0) {
            XmlElement number{"number:number-style", {}, {}};
            number.Child("number:number")
                .Set("number:decimal-places", std::to_string(std::clamp(cell.decimals, 0, 15)))
                .Set("number:min-integer-digits", "1");
            style.Set("style:data-style-name", doc_.styles().Name(number, "N"));
        }
        // No padding: a number that fills its column's characters has the
        // whole column (with padding Calc shows ### for it).
        if (cell.wrap) style.Properties("style:table-cell-properties").Set("fo:wrap-option", "wrap");
        // Calc reads an alignment by the writing direction: start and end.
        const char *align = cell.align == Align::kLeft    ? "start"
                            : cell.align == Align::kRight  ? "end"
                            : cell.align == Align::kCenter ? "center"
                                                           : nullptr;
        if (align != nullptr) {
            style.Properties("style:table-cell-properties").Set("style:text-align-source", "fix");
            style.Properties("style:paragraph-properties").Set("fo:text-align", align);
        }
        AddAttributeProperties(style, cell.attributes);
        at->second = &doc_.styles().Name(style, "ce");
        return at->second;
    }

    ByteSink &out_;
    std::string title_;
    OdfDocument doc_{"application/vnd.oasis.opendocument.spreadsheet", "office:spreadsheet"};
    bool rowOpen_ = false;
    uint32_t next_ = 0;  // the column after the last cell of the row
    uint64_t rows_ = 0;
    std::unordered_map<uint32_t, const std::string *> cellStyles_;
};

struct OdsParts {
    OdsParts(ByteSink &out, const std::string &title) : sheets(out, title) {}
    OdsSheets sheets;
};

class OdsWriter : private OdsParts, public SheetAdaptor {
public:
    OdsWriter(ByteSink &out, const WriterOptions &o) : OdsParts(out, o.title), SheetAdaptor(sheets, *o.codePage) {}
};

}  // namespace

WriterPtr NewOdsWriter(ByteSink &out, const WriterOptions &options) { return std::make_unique<OdsWriter>(out, options); }

}  // namespace fw3::cli::office

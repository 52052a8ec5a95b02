// The document as JSON, written as it is read: the outer structure by hand,
// each paragraph item, row and record with nlohmann-json, so memory stays
// bounded by the largest row or record. The schema: docs/json-schema.md.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "writers.h"

namespace fw3::cli {
namespace {

using namespace host;
using Json = nlohmann::ordered_json;

// Codes outside 1 to 4, zero included, give "unknown"; BeginParagraph also writes the number
// itself, so the code still reaches the reader.
const char *ParagraphAlign(uint16_t code) {
    switch (code) {
        case 1: return "left";
        case 2: return "right";
        case 3: return "center";
        case 4: return "justify";
        default: return "unknown";
    }
}

// Cell codes are not paragraph codes: 1 is right here but left in ParagraphAlign. Any code other
// than 1 and 2 counts as left.
const char *CellAlign(uint16_t code) { return code == 1 ? "right" : code == 2 ? "center" : "left"; }

// Starting from Json::array() makes a value without these bits come out as [] and not null. With
// kAttribute2 and kAttribute4 set the result is [2,4].
Json AttributeList(Attributes a) {
    Json list = Json::array();
    if (a & kAttribute2) list.push_back(2);
    if (a & kAttribute3) list.push_back(3);
    if (a & kAttribute4) list.push_back(4);
    return list;
}

// Compact, on one line, with non-ASCII characters kept as UTF-8. The replace handler puts U+FFFD
// for invalid UTF-8, where the default handler would throw in the middle of the output.
std::string Dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Pieces go out as soon as they are complete, so brackets opened in a Begin method stay open until
// the matching End. The counters decide the separators: sections_ for the document, items_ for the
// current section, content_ for the current paragraph. Cells and record fields gather in row_
// until EndRow or EndRecord writes them.
class JsonWriter : public DocumentSink {
public:
    JsonWriter(ByteSink &out, const WriterOptions &o) : out_(out), cp_(*o.codePage), title_(o.title) {}

    void BeginDocument(const DocumentInfo &info) override {
        Json file;
        file["name"] = title_;
        file["size"] = info.fileSize;
        file["format"] = info.formatName;
        file["typeCode"] = info.typeCode;
        file["version"] = info.version;
        // Leaves the root object and the sections array open for EndDocument to close.
        out_.Write("{\"file\":" + Dump(file) + ",\n\"encoding\":" + Dump(Json(cp_.name())) + ",\n\"sections\":[");
    }
    void BeginSection(const SectionInfo &info) override {
        Json head;
        head["index"] = info.index;
        head["type"] = SectionTypeName(info.type);
        // A section without a name gets null, which keeps it distinct from one whose name is
        // empty.
        head["name"] = info.hasName ? Json(cp_.Decode(info.name)) : Json(nullptr);
        std::string s = Dump(head);
        // The head always has keys, so the text added after the removed brace can start with a
        // comma.
        s.pop_back();  // the object goes on
        s.insert(0, sections_++ == 0 ? "\n" : ",\n");
        if (info.type == SectionType::kText) {
            s += ",\"paragraphs\":[";
        } else if (info.type == SectionType::kSpreadsheet) {
            s += ",\"rows\":[";
        } else {
            // Any type other than text and spreadsheet is written as fields and records.
            Json fields = Json::array();
            for (const auto &f : info.fields) {
                Json field;
                field["name"] = cp_.Decode(f.name);
                field["width"] = f.width;
                field["alignment"] = f.alignment;
                field["align"] = CellAlign(f.alignment);
                fields.push_back(std::move(field));
            }
            s += ",\"fields\":" + Dump(fields) + ",\"records\":[";
        }
        out_.Write(s);
        // Counts paragraphs, rows or records from here, so the first one in this section gets no
        // comma.
        items_ = 0;
    }
    void BeginParagraph(const ParagraphFormat &f) override {
        Json p;
        p["alignment"] = f.alignment;
        p["align"] = ParagraphAlign(f.alignment);
        p["indents"] = {{"left", f.left}, {"right", f.right}, {"firstLine", f.firstLine}};
        p["margins"] = {{"left", f.marginLeft}, {"right", f.marginRight}};
        Json stops = Json::array();
        for (const auto &t : f.tabStops) stops.push_back(t.position);
        p["tabStops"] = std::move(stops);
        std::string s = Dump(p);
        s.pop_back();
        s.insert(0, items_++ == 0 ? "\n" : ",\n");
        s += ",\"content\":[";
        out_.Write(s);
        content_ = 0;
    }
    void Text(std::u16string_view codes, Attributes a, RunKind kind) override {
        Json run;
        std::string text;
        if (kind == RunKind::kSpecialSpace) {
            // One no-break space (U+00A0 in UTF-8) per code; the values of the codes are not used.
            for (size_t i = 0; i < codes.size(); ++i) text += "\xC2\xA0";
        } else {
            cp_.Append(text, codes);
        }
        run["text"] = std::move(text);
        run["attributes"] = AttributeList(a);
        if (kind == RunKind::kSpecialSpace) run["kind"] = "specialSpace";
        if (kind == RunKind::kMarker) run["kind"] = "marker";
        Item(run);
    }
    void Tab(Attributes) override { Item({{"tab", true}}); }
    void LineBreak() override { Item({{"lineBreak", true}}); }
    void PageMarker() override { Item({{"pageMarker", true}}); }
    void EndParagraph() override { out_.Write("]}"); }

    // The position in the array is the column, so skipped columns are filled with null: with one
    // cell held and column 3 next, two nulls go in first. This needs cells in ascending column
    // order, since nothing is moved back. Nothing is added after the last cell, so a row can be
    // shorter than the list of columns.
    void CellValue(const Cell &cell) override {
        while (row_.size() < cell.column) row_.push_back(nullptr);
        if (cell.kind == CellKind::kNoBlock) {
            row_.push_back(nullptr);
            return;
        }
        Json c;
        c["text"] = cp_.Decode(cell.text);
        c["alignment"] = cell.alignment;
        c["align"] = CellAlign(cell.alignment);
        c["attributes"] = AttributeList(cell.attributes);
        row_.push_back(std::move(c));
    }
    // A row without cells is still written, as [].
    void EndRow(uint32_t) override {
        out_.Write((items_++ == 0 ? "\n" : ",\n") + Dump(row_));
        row_ = Json::array();
    }
    void FieldData(const FieldValue &field) override {
        if (!field.hasBlock) {
            row_.push_back(nullptr);
        } else {
            row_.push_back(cp_.Decode(field.text));
        }
    }
    void EndRecord(uint32_t, uint32_t position) override {
        Json r;
        r["position"] = position;
        r["fields"] = std::move(row_);
        // The move leaves row_ null; without a fresh array, a following record without fields
        // would be written as null instead of [].
        row_ = Json::array();
        out_.Write((items_++ == 0 ? "\n" : ",\n") + Dump(r));
    }
    void EndSection(const SectionInfo &info) override {
        // Puts the bracket on its own line after items, while an empty section stays "[]".
        std::string s = items_ > 0 ? "\n]" : "]";
        if (info.type == SectionType::kSpreadsheet) {
            // Written last: a column extension can add columns while the
            // rows are read.
            Json columns = Json::array();
            for (const auto &c : info.columns) columns.push_back({{"name", cp_.Decode(c.name)}, {"width", c.width}});
            s += ",\"columns\":" + Dump(columns);
        }
        s += "}";
        out_.Write(s);
    }
    void EndDocument() override {
        out_.Write(sections_ > 0 ? "\n]}\n" : "]}\n");
        out_.Flush();
    }

private:
    void Item(const Json &j) {
        std::string item = content_++ == 0 ? "" : ",";
        item += Dump(j);
        out_.Write(item);
    }

    // The sink and the code page are held by reference and must outlive the writer; the title is
    // copied. The options' codePage must not be null, as the constructor dereferences it.
    ByteSink &out_;
    const CodePage &cp_;
    std::string title_;
    size_t sections_ = 0, items_ = 0, content_ = 0;
    Json row_ = Json::array();
};

}  // namespace

WriterPtr MakeJsonWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<JsonWriter>(out, options);
}

}  // namespace fw3::cli

// The document as JSON, written as it is read, by hand, into a buffer that
// goes out whenever it holds 64 KiB: nothing is held back but the row or
// record being read (a record's position comes before its fields, and is
// known only at its end: a record that damage cuts short is left out). The
// schema: docs/json-schema.md.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "writers/json_text.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

using namespace host;

const char *ParagraphAlign(ParagraphAlignment a) {
    const char *name = AlignmentName(a);
    return name != nullptr ? name : "unknown";
}

const char *CellAlign(CellAlignment a) { return AlignmentName(a); }

class JsonWriter : public DocumentSink {
public:
    JsonWriter(ByteSink &out, const WriterOptions &o)
        : out_(out), cp_(*o.codePage), text_(*o.codePage), title_(o.title) {
        s_.reserve(kChunk + 1024);
        for (uint16_t align = 0; align < 3; ++align)
            for (uint16_t a = 0; a < 8; ++a) CellEnd(cellEnds_[align][a], align, a);
    }

    void BeginDocument(const DocumentInfo &info) override {
        s_ += "{\"file\":{\"name\":";
        AppendJsonString(s_, title_);
        Number(",\"size\":", info.fileSize);
        s_ += ",\"format\":";
        AppendJsonString(s_, info.formatName);
        Number(",\"typeCode\":", info.typeCode);
        Number(",\"version\":", info.version);
        s_ += "},\n\"encoding\":";
        AppendJsonString(s_, cp_.name());
        s_ += ",\n\"sections\":[";
        Ship();
    }
    void BeginSection(const SectionInfo &info) override {
        s_ += sections_++ == 0 ? "\n" : ",\n";
        Number("{\"index\":", info.index);
        Word(",\"type\":", SectionTypeName(info.type));
        s_ += ",\"name\":";
        if (info.hasName)
            Decoded(info.name);
        else
            s_ += "null";
        if (info.type == SectionType::kText) {
            s_ += ",\"paragraphs\":[";
        } else if (info.type == SectionType::kSpreadsheet) {
            s_ += ",\"rows\":[";
        } else {
            s_ += ",\"fields\":[";
            for (size_t i = 0; i < info.fields.size(); ++i) {
                const Field &f = info.fields[i];
                s_ += i == 0 ? "{\"name\":" : ",{\"name\":";
                Decoded(f.name);
                Number(",\"width\":", f.width);
                Number(",\"alignment\":", f.alignment);
                Word(",\"align\":", CellAlign(f.align()));
                s_ += '}';
            }
            s_ += "],\"records\":[";
        }
        items_ = 0;
        Ship();
    }
    void BeginParagraph(const ParagraphFormat &f) override {
        s_ += items_++ == 0 ? "\n" : ",\n";
        Number("{\"alignment\":", f.alignment);
        Word(",\"align\":", ParagraphAlign(f.align()));
        Number(",\"indents\":{\"left\":", f.left);
        Number(",\"right\":", f.right);
        Number(",\"firstLine\":", f.firstLine);
        Number("},\"margins\":{\"left\":", f.marginLeft);
        Number(",\"right\":", f.marginRight);
        s_ += "},\"tabStops\":[";
        for (size_t i = 0; i < f.tabStops.size(); ++i) Number(i == 0 ? "" : ",", f.tabStops[i].position);
        s_ += "],\"content\":[";
        content_ = 0;
    }
    void Text(std::u16string_view codes, Attributes a, RunKind kind) override {
        s_ += content_++ == 0 ? "{\"text\":\"" : ",{\"text\":\"";
        if (kind == RunKind::kSpecialSpace) {
            for (size_t i = 0; i < codes.size(); ++i) s_ += "\xC2\xA0";
        } else {
            // Converted in a buffer of its own, then escaped into the output:
            // what the code page makes is well-formed UTF-8.
            const size_t room = 4 * codes.size() + 4;
            if (scratch_.size() < room) scratch_.resize(room);
            const char *end = cp_.Convert(scratch_.data(), codes);
            AppendJsonChars(s_, std::string_view(scratch_.data(), static_cast<size_t>(end - scratch_.data())));
        }
        s_ += "\",\"attributes\":";
        AttributeList(s_, a);
        if (kind == RunKind::kSpecialSpace) s_ += ",\"kind\":\"specialSpace\"";
        if (kind == RunKind::kMarker) s_ += ",\"kind\":\"marker\"";
        s_ += '}';
        Ship();
    }
    void Tab(Attributes) override { Item("{\"tab\":true}"); }
    void LineBreak() override { Item("{\"lineBreak\":true}"); }
    void PageMarker() override { Item("{\"pageMarker\":true}"); }
    void EndParagraph() override {
        s_ += "]}";
        Ship();
    }

    // The row (or record) being read gathers its items in row_; a cell
    // announced beyond the items so far comes after nulls for the cells
    // between.
    void CellValue(const Cell &cell) override {
        while (rowItems_ < cell.column) RowItem("null");
        if (cell.kind == CellKind::kNoBlock) return RowItem("null");
        RowItem("{\"text\":");
        text_.AppendString(row_, cell.text);
        if (cell.alignment < 3 && cell.attributes < 8) {
            row_ += cellEnds_[cell.alignment][cell.attributes];
        } else {
            CellEnd(row_, cell.alignment, cell.attributes);
        }
    }
    void EndRow(uint32_t) override {
        s_ += items_++ == 0 ? "\n[" : ",\n[";
        TakeRow();
        s_ += ']';
        Ship();
    }
    void FieldData(const FieldValue &field) override {
        if (!field.hasBlock) return RowItem("null");
        RowItem("");
        Decoded(row_, field.text);
    }
    void EndRecord(uint32_t, uint32_t position) override {
        s_ += items_++ == 0 ? "\n" : ",\n";
        Number("{\"position\":", position);
        s_ += ",\"fields\":[";
        TakeRow();
        s_ += "]}";
        Ship();
    }
    void EndSection(const SectionInfo &info) override {
        s_ += items_ > 0 ? "\n]" : "]";
        if (info.type == SectionType::kSpreadsheet) {
            // Written last: a column extension can add columns while the
            // rows are read.
            s_ += ",\"columns\":[";
            for (size_t i = 0; i < info.columns.size(); ++i) {
                s_ += i == 0 ? "{\"name\":" : ",{\"name\":";
                Decoded(info.columns[i].name);
                Number(",\"width\":", info.columns[i].width);
                s_ += '}';
            }
            s_ += ']';
        }
        s_ += '}';
        Ship();
    }
    void DocumentDamaged(const Damage &damage) override {
        damage_ = ",\n\"damage\":{\"message\":";
        AppendJsonString(damage_, damage.what);
        Number(damage_, ",\"offset\":", damage.offset);
        damage_ += '}';
    }
    void EndDocument() override {
        s_ += sections_ > 0 ? "\n]" : "]";
        s_ += damage_;
        s_ += "}\n";
        out_.Write(s_);
        s_.clear();
        out_.Flush();
    }

private:
    static constexpr size_t kChunk = size_t(1) << 16;

    // What has gathered goes out in pieces of at least kChunk bytes, which
    // the output writes without copying them first.
    void Ship() {
        if (s_.size() < kChunk) return;
        out_.Write(s_);
        s_.clear();
    }
    template <typename Integer>
    static void Number(std::string &s, const char *before, Integer value) {
        s += before;
        AppendJsonNumber(s, value);
    }
    template <typename Integer>
    void Number(const char *before, Integer value) {
        Number(s_, before, value);
    }
    void Word(const char *before, const char *word) {
        s_ += before;
        s_ += '"';
        s_ += word;
        s_ += '"';
    }
    // What follows a cell's text.
    static void CellEnd(std::string &s, uint16_t alignment, Attributes a) {
        Number(s, ",\"alignment\":", alignment);
        s += ",\"align\":\"";
        s += CellAlign(CellAlignmentOf(alignment));
        s += "\",\"attributes\":";
        AttributeList(s, a);
        s += '}';
    }
    static void AttributeList(std::string &s, Attributes a) {
        s += '[';
        const char *comma = "";
        for (int n = 2; n <= 4; ++n) {
            if ((a & (1u << (n - 2))) == 0) continue;
            s += comma;
            s += static_cast<char>('0' + n);
            comma = ",";
        }
        s += ']';
    }
    // A JSON string of document bytes.
    void Decoded(std::string &s, std::string_view bytes) { text_.AppendString(s, bytes); }
    void Decoded(std::string_view bytes) { Decoded(s_, bytes); }
    void Item(const char *json) {
        if (content_++ != 0) s_ += ',';
        s_ += json;
        Ship();
    }
    void RowItem(const char *json) {
        if (rowItems_++ != 0) row_ += ',';
        row_ += json;
    }
    void TakeRow() {
        s_ += row_;
        row_.clear();
        rowItems_ = 0;
    }

    ByteSink &out_;
    const CodePage &cp_;
    const JsonCodePage text_;
    std::string title_;
    size_t sections_ = 0, items_ = 0, content_ = 0;
    std::string s_;        // the output not yet written
    std::string damage_;   // the "damage" member, when the document is damaged
    std::string row_;      // the items of the row or record being read
    size_t rowItems_ = 0;
    // The end of a cell object for each alignment code 0 to 2 and set of
    // attributes.
    std::string cellEnds_[3][8];
    std::vector<char> scratch_;
};

}  // namespace

WriterPtr MakeJsonWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<JsonWriter>(out, options);
}

}  // namespace fw3::cli

// What a document shows, and nothing more: a DocumentSink that passes the
// events of a document on to another sink, less what shows nothing.
//
// - A section without a name that yields nothing (no paragraph, no cell
//   with a block, no field, no field name) is left out; the sections passed
//   on are numbered from 1 in document order.
// - In a spreadsheet, the cells without a block after a row's last cell
//   block are left out, and so are the rows without a cell block after the
//   table's last one. Such a row before a later cell block comes as a row of
//   one cell without a block; the cells without a block between two cell
//   blocks come as they are. A damaged or empty table can declare billions
//   of cells, and a writer then writes only the part that holds something.
//   A cell block without text is a cell like any other; database records
//   come whole, each an entry of the table's list with all its fields.
// - BeginDocument waits for the first section shown; when none is,
//   EndDocument throws Error(kNoContent, "no Framework III content found")
//   and the other sink has seen nothing at all.
//
// It holds the announcement of one section and counts, never a cell or a
// row: a row or cell left out costs nothing but its count.
#pragma once

#include <cstdint>

#include "fw3host/events.h"

namespace fw3::host {

class ShownContent : public DocumentSink {
public:
    explicit ShownContent(DocumentSink &inner) : inner_(inner) {}

    void BeginDocument(const DocumentInfo &info) override { document_ = info; }
    void BeginSection(const SectionInfo &info) override;
    void ExtendColumns(const SectionInfo &info) override;
    void BeginParagraph(const ParagraphFormat &format) override {
        Show();
        inner_.BeginParagraph(format);
    }
    void Text(std::u16string_view codes, Attributes attributes, RunKind kind) override {
        inner_.Text(codes, attributes, kind);
    }
    void Tab(Attributes attributes) override { inner_.Tab(attributes); }
    void LineBreak() override { inner_.LineBreak(); }
    void PageMarker() override { inner_.PageMarker(); }
    void EndParagraph() override { inner_.EndParagraph(); }
    void CellValue(const Cell &cell) override;
    void EndRow(uint32_t row) override;
    void FieldData(const FieldValue &field) override {
        Show();
        inner_.FieldData(field);
    }
    void EndRecord(uint32_t record, uint32_t position) override {
        Show();
        inner_.EndRecord(record, position);
    }
    void EndSection(const SectionInfo &info) override;
    // Passed on once the document has shown something (EndDocument then
    // ends it); before that, there is nothing for the damage to cut short.
    void DocumentDamaged(const Damage &damage) override {
        if (documentBegun_) inner_.DocumentDamaged(damage);
    }
    void EndDocument() override;

    uint32_t sectionsShown() const { return shownCount_; }

private:
    // Passes on the announcements held back: the document's, the section's.
    void Show();
    // The rows without a cell block held back, each as one empty cell.
    void ReleaseRows();

    DocumentSink &inner_;
    DocumentInfo document_;
    bool documentBegun_ = false;
    // The section being read, as passed on (numbered among those shown).
    SectionInfo section_;
    bool shown_ = false;
    uint32_t shownCount_ = 0;
    // Spreadsheets: cells without a block since the row's last cell block,
    // and rows without one since the last row that had one.
    uint32_t emptyCells_ = 0;
    uint32_t firstEmptyRow_ = 0, emptyRows_ = 0;
    bool rowShown_ = false;
};

}  // namespace fw3::host

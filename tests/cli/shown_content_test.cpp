// The host library's ShownContent, event by event: what it passes on, in
// which order and under which numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fw3host/errors.h"
#include "fw3host/shown_content.h"

namespace fw3::host {
namespace {

// Every event as a short line.
class Recorder : public DocumentSink {
public:
    // The tests compare the whole log, so an extra, missing or misplaced event fails them.
    std::string log;
    void BeginDocument(const DocumentInfo &) override { log += "doc\n"; }
    void BeginSection(const SectionInfo &s) override { log += "section " + Describe(s) + "\n"; }
    void ExtendColumns(const SectionInfo &s) override { log += "extend " + Describe(s) + "\n"; }
    void BeginParagraph(const ParagraphFormat &) override { log += "paragraph\n"; }
    // Logs the number of UTF-16 code units, not the text, its attributes or its kind.
    void Text(std::u16string_view codes, Attributes, RunKind) override {
        log += "text " + std::to_string(codes.size()) + "\n";
    }
    void EndParagraph() override { log += "/paragraph\n"; }
    // A cell without a block ends in " -", a blank one in " blank", any other in its text, as in
    // "cell 2,2 x".
    void CellValue(const Cell &c) override {
        log += "cell " + std::to_string(c.row) + "," + std::to_string(c.column) +
               (c.kind == CellKind::kNoBlock ? " -" : c.kind == CellKind::kBlank ? " blank" : " " + std::string(c.text)) +
               "\n";
    }
    void EndRow(uint32_t row) override { log += "/row " + std::to_string(row) + "\n"; }
    void FieldData(const FieldValue &f) override { log += "field " + std::to_string(f.index) + "\n"; }
    void EndRecord(uint32_t record, uint32_t) override { log += "/record " + std::to_string(record) + "\n"; }
    void EndSection(const SectionInfo &s) override { log += "/section " + std::to_string(s.index) + "\n"; }
    void EndDocument() override { log += "/doc\n"; }

private:
    // Gives index, name, then columns/fields. Without a name two spaces remain, as in "1  0/0", so
    // a missing name and an empty one look the same in the log.
    static std::string Describe(const SectionInfo &s) {
        return std::to_string(s.index) + " " + s.name + " " + std::to_string(s.columns.size()) + "/" +
               std::to_string(s.fields.size());
    }
};

// A null name means the section has none; "" means it has one that is empty. ShownContent is
// tested with both.
SectionInfo Section(uint32_t index, SectionType type, const char *name, size_t columns = 0) {
    SectionInfo s;
    s.index = index;
    s.type = type;
    s.hasName = name != nullptr;
    if (name != nullptr) s.name = name;
    s.columns.resize(columns);
    return s;
}

Cell At(uint32_t row, uint32_t column, CellKind kind = CellKind::kNoBlock, const char *text = "") {
    Cell c;
    c.row = row;
    c.column = column;
    c.kind = kind;
    c.text = text;
    return c;
}

TEST(ShownContent, NothingShownIsNoContentAndTheSinkSeesNothing) {
    Recorder r;
    ShownContent shown(r);
    shown.BeginDocument({});
    // Sections 1 and 3 have no name and section 2 an empty one: neither counts as something to
    // show.
    for (uint32_t i = 1; i <= 3; ++i) {
        const SectionInfo s = Section(i, SectionType::kText, i == 2 ? "" : nullptr);
        shown.BeginSection(s);
        shown.EndSection(s);
    }
    // Columns, cells without a block and a row end do not make a sheet shown either.
    const SectionInfo sheet = Section(4, SectionType::kSpreadsheet, "", 3);
    shown.BeginSection(sheet);
    for (uint32_t c = 0; c < 3; ++c) shown.CellValue(At(0, c));
    shown.EndRow(0);
    shown.EndSection(sheet);
    // Caught by hand to check both kind and message; the ADD_FAILURE reports an EndDocument that
    // returns normally.
    try {
        shown.EndDocument();
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), Error::Kind::kNoContent);
        EXPECT_STREQ(e.what(), "no Framework III content found");
    }
    // Not even "doc" is logged, so BeginDocument must be held back until there is something to
    // show.
    EXPECT_EQ(r.log, "");
}

TEST(ShownContent, SectionsShownAreNumberedFromOne) {
    Recorder r;
    ShownContent shown(r);
    shown.BeginDocument({});
    // This one is dropped and uses up no number: the sections read as 2, 3 and 4 come out as 1, 2
    // and 3.
    const SectionInfo empty = Section(1, SectionType::kText, nullptr);
    shown.BeginSection(empty);
    shown.EndSection(empty);
    const SectionInfo text = Section(2, SectionType::kText, nullptr);
    shown.BeginSection(text);
    // A paragraph is enough to show a section, even with no text in it.
    shown.BeginParagraph({});
    shown.EndParagraph();
    shown.EndSection(text);
    // Here the name alone is enough, with no content at all.
    const SectionInfo named = Section(3, SectionType::kText, "N");
    shown.BeginSection(named);
    shown.EndSection(named);
    SectionInfo base = Section(4, SectionType::kDatabase, nullptr);
    // For a database a field definition is enough, without a single record.
    base.fields.push_back({"name", 5, 0});
    shown.BeginSection(base);
    shown.EndSection(base);
    shown.EndDocument();
    EXPECT_EQ(r.log,
              "doc\nsection 1  0/0\nparagraph\n/paragraph\n/section 1\n"
              "section 2 N 0/0\n/section 2\nsection 3  0/1\n/section 3\n/doc\n");
    EXPECT_EQ(shown.sectionsShown(), 3u);
}

TEST(ShownContent, CellsAndRowsWithoutABlockComeOnlyBeforeOneWithABlock) {
    Recorder r;
    ShownContent shown(r);
    shown.BeginDocument({});
    const SectionInfo sheet = Section(1, SectionType::kSpreadsheet, nullptr, 4);
    shown.BeginSection(sheet);
    // Row 0 and 1 hold nothing; row 2 has a cell block in column 2;
    // row 3 a blank cell block; rows 4 and 5 nothing.
    for (uint32_t row = 0; row < 6; ++row) {
        for (uint32_t c = 0; c < 4; ++c) {
            CellKind kind = CellKind::kNoBlock;
            if (row == 2 && c == 2) kind = CellKind::kText;
            if (row == 3 && c == 0) kind = CellKind::kBlank;
            // Each cell carries "x", so the kind must decide what is passed on, not the text.
            shown.CellValue(At(row, c, kind, "x"));
        }
        shown.EndRow(row);
    }
    shown.EndSection(sheet);
    shown.EndDocument();
    // Of 24 cells 6 come out. Rows 0 and 1 are each cut to their first cell, and row 2 keeps the
    // two cells before its block but loses 2,3 after it. Rows 4 and 5 vanish because no block
    // follows them.
    EXPECT_EQ(r.log,
              "doc\nsection 1  4/0\n"
              "cell 0,0 -\n/row 0\ncell 1,0 -\n/row 1\n"
              "cell 2,0 -\ncell 2,1 -\ncell 2,2 x\n/row 2\n"
              "cell 3,0 blank\n/row 3\n"
              "/section 1\n/doc\n");
}

// A row wider than the columns re-announces them; the rows before it come
// under the columns they were read with.
TEST(ShownContent, AnExtensionComesAfterTheRowsReadBeforeIt) {
    // A name is enough to show the section, while the unnamed sheet has nothing to show before the
    // block at 1,2. Both must give the same order of events.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        Recorder r;
        ShownContent shown(r);
        shown.BeginDocument({});
        // Index 7 must come out as 1, in the extend event as well as in the section's own.
        SectionInfo sheet = Section(7, SectionType::kSpreadsheet, named ? "S" : nullptr, 2);
        shown.BeginSection(sheet);
        shown.CellValue(At(0, 0));
        shown.CellValue(At(0, 1));
        shown.EndRow(0);
        // The same object is widened in place while row 0 may still be held back. The log wants
        // "2/0" first and "3/0" after row 0, so the section has to be announced with the columns
        // it had at BeginSection.
        sheet.columns.resize(3);
        shown.ExtendColumns(sheet);
        shown.CellValue(At(1, 0));
        shown.CellValue(At(1, 1));
        shown.CellValue(At(1, 2, CellKind::kText, "wide"));
        shown.EndRow(1);
        shown.EndSection(sheet);
        shown.EndDocument();
        const std::string name = named ? "S" : "";
        EXPECT_EQ(r.log, "doc\nsection 1 " + name + " 2/0\ncell 0,0 -\n/row 0\nextend 1 " + name +
                             " 3/0\ncell 1,0 -\ncell 1,1 -\ncell 1,2 wide\n/row 1\n/section 1\n/doc\n");
    }
}

TEST(ShownContent, DatabaseRecordsComeWhole) {
    Recorder r;
    ShownContent shown(r);
    shown.BeginDocument({});
    SectionInfo base = Section(1, SectionType::kDatabase, nullptr);
    base.fields.resize(2);
    shown.BeginSection(base);
    for (uint32_t record = 0; record < 2; ++record) {
        for (uint32_t i = 0; i < 2; ++i) {
            // The fields carry no value, yet both are expected for each record: unlike a sheet's
            // empty cells, they are not trimmed.
            FieldValue f;
            f.record = record;
            f.index = i;
            shown.FieldData(f);
        }
        // Recorder does not log the second argument, so this test says nothing about how it is
        // passed on.
        shown.EndRecord(record, 0xFFFFFFFF);
    }
    shown.EndSection(base);
    shown.EndDocument();
    EXPECT_EQ(r.log, "doc\nsection 1  0/2\nfield 0\nfield 1\n/record 0\nfield 0\nfield 1\n/record 1\n/section 1\n/doc\n");
}

}  // namespace
}  // namespace fw3::host

// The section start: section types, spreadsheet columns and their names,
// database fields, section names, and the first row or record it locates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "document/path.h"
#include "kit/documents.h"
#include "kit/expect.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

using build::Cell;
using build::Database;
using build::Document;
using build::NameText;
using build::Placed;
using build::Row;
using build::Spreadsheet;
using build::Text;
using build::TextCell;
using build::TextCell8;
using build::WordFrame;
using kit::Base;
using kit::FirstOfKind;
using kit::OfKind;
using kit::Opened;
using kit::Patch16;
using kit::Sheet;
using kit::Session;

// Passing nullopt builds a frame without a name, which differs from a name of no characters: the
// first brings no OutSectionName, the second brings one with an empty string.
WordFrame Word(std::optional<NameText> name) {
    WordFrame w;
    w.text = Text("x").LineEnd();
    w.name = std::move(name);
    return w;
}

// The calls among `only` that opening `bytes` and starting the first
// section bring.
std::string SectionTrace(const std::vector<uint8_t> &bytes, std::initializer_list<int> only) {
    Opened s(bytes);
    s.Section();
    return s.trace(only);
}

template <typename Record>
Record RecordOf(const kit::Call &call) {
    // Starting from zeros keeps the result defined when the host received fewer bytes than the
    // record has. The size check reports a mismatch and goes on, so the copy is limited to the
    // smaller of the two sizes.
    Record r{};
    EXPECT_EQ(call.data.size(), sizeof r);
    std::memcpy(&r, call.data.data(), std::min(call.data.size(), sizeof r));
    return r;
}

// ---- Column names ----

// The number of a column name: bijective base 26.
int32_t NumberOf(const std::string &letters) {
    int32_t n = 0;
    // There is no zero digit, so A counts 1 and Z counts 26. "AA" gives 1, then 1 * 26 + 1 = 27,
    // and "ZZ" gives 26 * 26 + 26 = 702. The longest name used here, "BCDEFGH", comes to
    // 655395710, which fits an int32_t.
    for (char c : letters) n = n * 26 + (c - 'A' + 1);
    return n;
}

TEST(TableSection, ColumnNames) {
    struct Case {
        int32_t number;
        const char *name;
    };
    const Case cases[] = {{1, "A"},     {26, "Z"},      {27, "AA"},     {52, "AZ"},
                          {53, "BA"},   {702, "ZZ"},    {703, "AAA"},   {NumberOf("ZZZZZZ"), "ZZZZZZ"},
                          {0, ""},      {-4, ""},
                          // Seven letters keep the six rightmost.
                          {NumberOf("BCDEFGH"), "CDEFGH"}};
    Session s({});
    FilterProc *p = s.Internal();
    p->columnCount = -1;  // no number is the last column
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        char name[kNameAreaSize];
        // The fill makes stray writes visible. For "AA" the name takes bytes 0 and 1, the zero
        // takes byte 2, and byte 3 must still be 'x'.
        std::memset(name, 'x', sizeof name);
        MakeColumnName(name, c.number, p);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(name[std::strlen(c.name) + 1], 'x') << "nothing written after the zero";
    }
    // MakeColumnName also steps to the next row when the number equals columnCount. A childIndex
    // of 0 shows that none of these calls did so.
    EXPECT_EQ(p->childIndex, 0);
}

TEST(TableSection, LastColumnLocatesTheNextRow) {
    Document doc;
    // Row::NoBlock() takes a place in the row list but adds no block, so the list has three
    // entries while OfKind finds two rows.
    Placed table = doc.Add(Sheet({4, 5}, {Row::NoBlock(), Row{TextCell("a")}, Row{TextCell("b")}}));
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    ASSERT_EQ(rows.size(), 2u);
    std::vector<uint8_t> bytes = doc.bytes();
    // The row list still holds the third row's old id. Changing the id in the block itself makes
    // the lookup by that id come up empty.
    Patch16(bytes, rows[1].position + kOffId, 0x7770);  // the third row is not in the file
    Session s(bytes);
    FilterProc *p = s.Internal();
    p->framePos = table.position;
    p->childListPos = table.position + kOffRowList;
    p->columnCount = 2;

    struct Step {
        uint16_t blockId;
        uint32_t rowPos;
    };
    // A row id of 0 and a row missing from the file both leave the row with
    // no block, at the table's own position.
    const Step steps[] = {{0, table.position}, {rows[0].id, rows[0].position}, {0, table.position}};
    uint16_t taken = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(taken);
        char name[kNameAreaSize];
        MakeColumnName(name, 2, p);
        ++taken;
        EXPECT_STREQ(name, "B");
        EXPECT_EQ(p->childIndex, taken);
        // An entry is a 16-bit id, so the list position moves 2 bytes per call, also for a row
        // without a block: after the third call it stands 6 bytes past the start.
        EXPECT_EQ(p->childListPos, table.position + kOffRowList + 2u * taken);
        EXPECT_EQ(p->blockId, step.blockId);
        EXPECT_EQ(p->rowPos, step.rowPos);
        EXPECT_EQ(Tell(p), table.position);
    }
}

// ---- Spreadsheet announcements ----

TEST(TableSection, SpreadsheetColumnsThenName) {
    Document doc;
    Placed table = doc.Add(Sheet({9, 12, 18}, {Row{TextCell("a")}, Row{TextCell("b")}}, "Sales"));
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    Opened s(doc);
    FilterProc *p = s.Internal();
    const uint16_t childIndex = p->childIndex;
    p->enteredFrame = 1;
    EXPECT_EQ(s.Section(), 0);
    EXPECT_TRACE(s.trace(), R"(
        OutSectionType(1)
        OutColumnsBegin()
        OutColumnInfo(48, 9, "A")
        OutColumnInfo(48, 12, "B")
        OutColumnInfo(48, 18, "C")
        OutColumnsEnd()
        OutSectionName("Sales")
    )");
    // Announcing column C, the last one, also located the first row. That is why one row is used
    // up and blockId and rowPos describe rows[0] before a cell is read.
    EXPECT_EQ(p->childIndex, childIndex + 1);
    EXPECT_EQ(p->blockId, rows[0].id);
    EXPECT_EQ(p->rowPos, rows[0].position);
    EXPECT_EQ(p->enteredFrame, 0u);
    EXPECT_EQ(Tell(p), table.position) << "the first row's cells are looked up from the table block";
    for (const kit::Call &call : s.host.calls()) {
        if (call.routine != kOutColumnInfo) continue;
        EXPECT_EQ(RecordOf<ColumnInfoRecord>(call).reserved2, 0);
    }
}

TEST(TableSection, ColumnExtensionAddsColumnsWithoutName) {
    Document doc;
    doc.Add(Sheet({9, 12, 18}, {Row{TextCell("a")}}, "Sales"));
    Opened s(doc);
    FilterProc *p = s.Internal();
    // pendingFlag with an extraCount of 2 asks for two columns more than the three stored: 3 + 2 =
    // 5. D and E have no width of their own and repeat 18, the last stored one. No section name
    // follows in this case.
    p->pendingFlag = 1;
    p->extraCount = 2;
    // As the filter's own state, not counts a host put back (which the
    // section start would check against the row first).
    MarkCounts(p);
    s.Section();
    EXPECT_TRACE(s.trace(), R"(
        OutSectionType(1)
        OutColumnsBegin()
        OutColumnInfo(48, 9, "A")
        OutColumnInfo(48, 12, "B")
        OutColumnInfo(48, 18, "C")
        OutColumnInfo(48, 18, "D")
        OutColumnInfo(48, 18, "E")
        OutColumnsEnd()
    )");
    // columnCount includes the added columns, while columnCount2 keeps the three of the table. The
    // request is used up, so pendingFlag is cleared.
    EXPECT_EQ(p->columnCount, 5);
    EXPECT_EQ(p->columnCount2, 3);
    EXPECT_EQ(p->pendingFlag, 0u);
}

TEST(TableSection, ColumnsBeyondTheStoredWidthsTakeTheLastStored) {
    std::vector<uint16_t> widths;
    // Widths run from 1 to 250 and start over. Column 499 has 499 % 250 + 1 = 250, while columns
    // 500 to 599 would have 1 to 100, so a width of their own can't pass for the repeated 250.
    for (int i = 0; i < 600; ++i) widths.push_back(static_cast<uint16_t>(i % 250 + 1));
    Document doc;
    doc.Add(Sheet(widths, {Row{TextCell("a")}}));
    Opened s(doc);
    s.Section();
    std::vector<int64_t> announced;
    for (const kit::Call &call : s.host.calls())
        if (call.routine == kOutColumnInfo) announced.push_back(call.args[1]);
    ASSERT_EQ(announced.size(), 600u);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(announced[i], widths[i < 500 ? i : 499]) << "column " << i;
}

TEST(TableSection, NoColumns) {
    Document doc;
    Spreadsheet sheet = Sheet({9}, {Row{TextCell("a")}}, "S");
    sheet.columnCount = 0;
    doc.Add(sheet);
    Opened s(doc);
    FilterProc *p = s.Internal();
    s.Section();
    EXPECT_TRACE(s.trace(), R"(
        OutSectionType(1)
        OutColumnsBegin()
        OutColumnsEnd()
        OutSectionName("S")
    )");
    EXPECT_EQ(p->childIndex, 0) << "no last column, no row located";
}

// ---- Section names ----

TEST(TableSection, NameDecoding) {
    struct Case {
        const char *what;
        NameText name;
        std::vector<uint8_t> buffer;  // textBuf up to its terminating zero
    };
    // A zero byte opens an escape that runs to the next zero, and the whole of it is stored as one
    // zero: 0x41, 0, 5, 7, 0, 0x42 becomes 0x41, 0, 0x42. With 0, 0 the escape has no body and
    // gives the same single zero.
    const Case cases[] = {
        {"escape stands for one zero", NameText().Raw({0x41, 0, 5, 7, 0, 0x42}), {0x41, 0, 0x42, 0}},
        {"0, 0 stores a zero", NameText("AB").Zero().Chars("C"), {'A', 'B', 0, 'C', 0}},
        {"empty", NameText(), {0}},
        // An escape that starts before the end of the count is consumed
        // whole: the bytes after it are not part of the name.
        {"escape past the count", NameText().Raw({0x51, 0, 9}), {0x51, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        NameText name = c.name;
        // The name block then holds 0x51, 0, 9, 9, 0, 'Z'. A count of 3 ends inside the escape,
        // which still runs on to its closing zero, and 'Z' stays out of the name.
        if (std::string(c.what) == "escape past the count") {
            // C says 3; the escape's body and its closing zero follow.
            name.Raw({9, 0, 'Z'});
        }
        WordFrame w = Word(name);
        doc.Add(w);
        std::vector<uint8_t> bytes = doc.bytes();
        if (std::string(c.what) == "escape past the count") {
            const Placed block = FirstOfKind(doc, build::kKindName);
            Patch16(bytes, block.position + kOffNameLength, 3);
        }
        Opened s(bytes);
        s.Section();
        FilterProc *p = s.Internal();
        EXPECT_EQ(std::vector<uint8_t>(p->textBuf, p->textBuf + c.buffer.size()), c.buffer);
        ASSERT_EQ(s.host.Count(kOutSectionName), 1);
        // The buffer can hold zeros inside the name, but the host gets the part before the first
        // one: A, B, 0, C is announced as "AB". The closing zero in the expected buffer means the
        // search finds one in each case.
        EXPECT_EQ(s.host.calls().back().data,
                  std::vector<uint8_t>(c.buffer.begin(), std::find(c.buffer.begin(), c.buffer.end(), 0)));
    }
}

TEST(TableSection, WordFrameWithoutNameAnnouncesOnlyItsType) {
    Document doc;
    doc.Add(Word(std::nullopt));
    Opened s(doc);
    FilterProc *p = s.Internal();
    p->customTabs = 1;
    p->tabInterval = 8;
    const uint32_t at = Tell(p);
    s.Section();
    EXPECT_TRACE(s.trace(), "OutSectionType(0)");
    EXPECT_EQ(p->customTabs, 0u);
    EXPECT_EQ(p->tabInterval, 0);
    EXPECT_EQ(p->enteredFrame, 0u);
    EXPECT_EQ(Tell(p), at);
}

TEST(TableSection, NamedWordFrameKeepsTheStream) {
    Document doc;
    doc.Add(Word(NameText("Memo")));
    Opened s(doc);
    FilterProc *p = s.Internal();
    // After opening, the stream stands at the frame's text. Reading the name block must not leave
    // it elsewhere, or the text would be read from the wrong place.
    const uint32_t at = Tell(p);
    s.Section();
    EXPECT_TRACE(s.trace(), R"(
        OutSectionType(0)
        OutSectionName("Memo")
    )");
    EXPECT_EQ(Tell(p), at);
}

TEST(TableSection, OtherKindsOfTheInnermostFrame) {
    struct Case {
        uint8_t kind;
        const char *trace;
    };
    for (Case c : {Case{kKindLinkedText, "OutSectionType(0)"}, Case{kKindContainer, ""},
                   Case{kKindContainerAlt, ""}, Case{kKindColumnDescription, ""}}) {
        SCOPED_TRACE(int{c.kind});
        Document doc;
        doc.Add(Word(NameText("Memo")));
        Opened s(doc);
        FilterProc *p = s.Internal();
        // Just the kind of the innermost entry is swapped; the word frame and its name stay in the
        // file. Linked text announces type 0 without that name, and the other three kinds announce
        // nothing.
        p->frameStack[p->stackDepth].kind = c.kind;
        p->enteredFrame = 1;
        // As the filter's own state, not a host's block: marked.
        MarkCounts(p);
        EXPECT_EQ(s.Section(), 0);
        EXPECT_TRACE(s.trace(), c.trace);
        EXPECT_EQ(p->enteredFrame, 0u);
    }
}

TEST(TableSection, MissingNameBlockGivesTheEmptyName) {
    for (bool table : {false, true}) {
        SCOPED_TRACE(table);
        Document doc;
        if (table)
            doc.Add(Sheet({3}, {Row{TextCell("a")}}, "Lost"));
        else
            doc.Add(Word(NameText("Lost")));
        const Placed name = FirstOfKind(doc, build::kKindName);
        std::vector<uint8_t> bytes = doc.bytes();
        // The frame still refers to the name by its old id, which the name block no longer has. A
        // name that can't be found is announced as empty, whereas a frame built without a name
        // announces none.
        Patch16(bytes, name.position + kOffId, 0x7770);
        Opened s(bytes);
        s.Section();
        ASSERT_EQ(s.host.Count(kOutSectionName), 1);
        EXPECT_TRACE(s.trace({kOutSectionName}), R"(OutSectionName(""))");
    }
}

TEST(TableSection, LongNameIsCutToTheBuffer) {
    const std::string longName(600, 'n');
    Document doc;
    doc.Add(Word(NameText(longName)));
    Opened s(doc);
    FilterProc *p = s.Internal();
    p->rowStart = 0x12345678;  // the field right after textBuf
    s.Section();
    ASSERT_EQ(s.host.Count(kOutSectionName), 1);
    // One place of textBuf is kept for the closing zero, so 600 characters come out as
    // kTextBufSize - 1. An unchanged rowStart shows that nothing ran past the buffer.
    EXPECT_EQ(s.host.calls().back().data, std::vector<uint8_t>(kTextBufSize - 1, 'n'));
    EXPECT_EQ(p->textBuf[kTextBufSize - 1], '\0');
    EXPECT_EQ(p->rowStart, 0x12345678u);
}

TEST(TableSection, EscapeRunningToTheEndOfTheFileEndsTheName) {
    Document doc;
    // The name bytes are 'Q', 0, 5, 1: a letter, then an escape that is not closed. The file is
    // cut right after the 1, so decoding has to stop at the end of the data and keep the Q.
    doc.Add(Word(NameText("Q").Raw({0, 5, 1})));
    const Placed name = FirstOfKind(doc, build::kKindName);
    std::vector<uint8_t> bytes = doc.bytes();
    // The file ends inside the escape, before any closing zero.
    bytes.resize(name.position + 12 + 4);
    EXPECT_TRACE(SectionTrace(bytes, {kOutSectionName}), R"(OutSectionName("Q"))");
}

// ---- Database fields ----

TEST(TableSection, DatabaseFieldsFromTheNamesRecord) {
    Document doc;
    // There are three widths but two name cells: Cell() gives the first field nothing to decode,
    // and the third field has no name cell at all. The names are stored as a record ahead of the
    // data records.
    Placed table = doc.Add(Base({10, 11, 12}, {Cell(), TextCell8("Town")},
                                {Row{TextCell("a"), TextCell("b"), TextCell("c")}, Row{TextCell("d")}}));
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    ASSERT_EQ(rows.size(), 3u);  // the names record and two records
    Opened s(doc);
    FilterProc *p = s.Internal();
    p->alignment = 2;  // the first field's code before any name cell is decoded
    const uint16_t childIndex = p->childIndex;
    s.Section();
    // A kind-8 name cell without alignment bits has code 1, which stays for
    // the fields after it.
    EXPECT_TRACE(s.trace(), R"(
        OutSectionType(2)
        OutFieldsBegin()
        OutFieldInfo(60, 10, "", 12, 2)
        OutFieldInfo(60, 11, "Town", 12, 1)
        OutFieldInfo(60, 12, "", 12, 1)
        OutFieldsEnd()
        OutSectionName("")
    )");
    // Two list entries are used up, the names record and the first data record. Each is a 2-byte
    // id, hence the 4 bytes added to childListPos.
    EXPECT_EQ(p->childIndex, childIndex + 2);
    EXPECT_EQ(p->childListPos, table.position + kOffRowList + 4);
    EXPECT_EQ(p->blockId, rows[1].id);
    EXPECT_EQ(p->recordPos, rows[1].position);
    EXPECT_EQ(p->rowPos, rows[1].position);
    for (const kit::Call &call : s.host.calls()) {
        if (call.routine != kOutFieldInfo) continue;
        FieldInfoRecord r = RecordOf<FieldInfoRecord>(call);
        EXPECT_EQ(r.reserved2, 0);
        EXPECT_EQ(r.reserved50, 0);
        EXPECT_EQ(r.reserved52, 0u);
        EXPECT_EQ(r.reserved56, 0);
    }
}

TEST(TableSection, FieldNamesOfEveryKindOfNameCell) {
    Document doc;
    Cell named = TextCell("Name");
    // Empty and blank name cells still hold their place, so "Last" goes with the fourth width, 8.
    // The fields are announced without a data record being present.
    doc.Add(Base({5, 6, 7, 8}, {named, build::EmptyCell(), build::BlankCell(), TextCell("Last")}, {}));
    EXPECT_TRACE(SectionTrace(doc.bytes(), {kOutFieldInfo}), R"(
        OutFieldInfo(60, 5, "Name", 12, 0)
        OutFieldInfo(60, 6, "", 12, 0)
        OutFieldInfo(60, 7, "", 12, 0)
        OutFieldInfo(60, 8, "Last", 12, 0)
    )");
}

TEST(TableSection, MissingNameCellGivesAFieldWithoutName) {
    Document doc;
    doc.Add(Base({5, 6}, {TextCell("Lost"), TextCell("Kept")}, {Row{TextCell("a"), TextCell("b")}}));
    const std::vector<Placed> cells = OfKind(doc, build::kKindTextCell);
    std::vector<uint8_t> bytes = doc.bytes();
    Patch16(bytes, cells[0].position + kOffId, 0x7770);
    EXPECT_TRACE(SectionTrace(bytes, {kOutFieldInfo}), R"(
        OutFieldInfo(60, 5, "", 12, 0)
        OutFieldInfo(60, 6, "Kept", 12, 0)
    )");
}

TEST(TableSection, MoreThan250Names) {
    std::vector<Cell> names;
    std::vector<uint16_t> widths;
    for (int i = 0; i < 260; ++i) {
        names.push_back(TextCell("F" + std::to_string(i)));
        widths.push_back(static_cast<uint16_t>(i % 100));
    }
    Document doc;
    doc.Add(Base(widths, names, {}));
    Opened s(doc);
    s.Section();
    std::vector<std::string> seen;
    for (const kit::Call &call : s.host.calls())
        if (call.routine == kOutFieldInfo) seen.push_back(RecordOf<FieldInfoRecord>(call).name);
    ASSERT_EQ(seen.size(), 260u);
    for (int i = 0; i < 260; ++i) EXPECT_EQ(seen[i], "F" + std::to_string(i));
}

TEST(TableSection, LongFieldNameIsCutToTheNameArea) {
    Document doc;
    doc.Add(Base({5}, {TextCell8(std::string(50, 'f'))}, {}));
    Opened s(doc);
    s.Section();
    ASSERT_EQ(s.host.Count(kOutFieldInfo), 1);
    const kit::Call *call = nullptr;
    for (const kit::Call &c : s.host.calls())
        if (c.routine == kOutFieldInfo) call = &c;
    FieldInfoRecord r = RecordOf<FieldInfoRecord>(*call);
    EXPECT_EQ(std::string(r.name), std::string(kNameAreaSize - 1, 'f'));
    EXPECT_EQ(r.fieldCode, kFieldInfoCode) << "the bytes after the name area are intact";
    EXPECT_EQ(r.alignment, 1);
}

TEST(TableSection, FieldWidthWithoutStoredWidthsIsZero) {
    for (int16_t count : {int16_t{0}, int16_t{-3}}) {
        SCOPED_TRACE(count);
        Document doc;
        Database base = Base({9, 9}, {TextCell("A"), TextCell("B")}, {});
        // The count is changed after Base was given two widths of 9. With a count of 0 or below,
        // the two fields still come with the names from their cells, but with width 0.
        base.fieldCount = count;
        doc.Add(base);
        EXPECT_TRACE(SectionTrace(doc.bytes(), {kOutFieldInfo}), R"(
            OutFieldInfo(60, 0, "A", 12, 0)
            OutFieldInfo(60, 0, "B", 12, 0)
        )");
    }
}

TEST(TableSection, FirstRecordWithoutBlock) {
    struct Case {
        const char *what;
        bool missing;  // the record's block is not in the file; else its id is 0
    };
    for (Case c : {Case{"id 0", false}, Case{"not in the file", true}}) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.Add(Base({5}, {TextCell("N")}, {c.missing ? Row{TextCell("a")} : Row::NoBlock()}));
        std::vector<uint8_t> bytes = doc.bytes();
        const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
        // rows[0] is the names record and rows[1] the data record. In the id 0 case there is no
        // rows[1], because Row::NoBlock() adds no block.
        if (c.missing) Patch16(bytes, rows[1].position + kOffId, 0x7770);
        const std::vector<Placed> cells = OfKind(doc, build::kKindTextCell);
        Opened s(bytes);
        s.Section();
        FilterProc *p = s.Internal();
        EXPECT_EQ(p->blockId, 0);
        EXPECT_EQ(p->recordPos, kNoRecord);
        EXPECT_EQ(p->rowPos, cells[0].end) << "the position after the name cells";
    }
}

TEST(TableSection, DatabaseWithoutNamesRecordFindsItsFirstRecord) {
    Document doc;
    Placed table = doc.Add(Base({5, 6}, {TextCell("N")}, {Row{TextCell("a"), TextCell("b")}}));
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    std::vector<uint8_t> bytes = doc.bytes();
    // An id of 0 removes the names but keeps their place in the list. The fields then come from
    // the two stored widths, and the first record is still the one in the second entry, rows[1].
    Patch16(bytes, table.position + kOffRowList, 0);
    Opened s(bytes);
    s.Section();
    FilterProc *p = s.Internal();
    EXPECT_TRACE(s.trace({kOutFieldInfo}), R"(
        OutFieldInfo(60, 5, "", 12, 0)
        OutFieldInfo(60, 6, "", 12, 0)
    )");
    EXPECT_EQ(p->blockId, rows[1].id);
    EXPECT_EQ(p->recordPos, rows[1].position);
}

}  // namespace
}  // namespace fw3

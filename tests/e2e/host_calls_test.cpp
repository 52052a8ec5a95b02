// The calls the filter makes on the host's file while it reads whole
// documents: one Read per 2048-byte window per pass over the data, each
// after one position query, and a Seek before a fill only when the host's
// file does not stand where the window begins.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/document.h"
#include "kit/fixture.h"
#include "kit/session.h"

namespace fw3 {
namespace {

using namespace build;

// One entry of the MemoryFile's log, parsed.
struct FileCall {
    char member = 0;      // 'R'ead, 'S'eek, 'T'ell
    uint32_t value = 0;   // Read: bytes delivered; Seek: offset; Tell: position
    uint32_t at = 0;      // the file's position before the call (Read and Seek)
};

std::vector<FileCall> Parse(const std::vector<std::string> &log) {
    std::vector<FileCall> calls;
    uint32_t position = 0;
    for (const std::string &e : log) {
        FileCall c;
        c.member = e[0];
        c.at = position;
        unsigned a = 0, b = 0;
        if (std::sscanf(e.c_str(), "Read(%u) -> %u", &a, &b) == 2) {
            c.value = b;
            position += b;
        } else if (std::sscanf(e.c_str(), "Seek(%u, %u)", &a, &b) == 2) {
            c.value = b;
            position = b;
        } else if (std::sscanf(e.c_str(), "Tell() -> %u", &a) == 1) {
            c.value = a;
        } else {
            ADD_FAILURE() << "unexpected call " << e;
        }
        calls.push_back(c);
    }
    return calls;
}

// Every Read comes right after a Tell, or after a Tell and one Seek when
// that Tell reported a position other than the one the Seek then goes to;
// returns the number of Reads.
int CheckFills(const std::vector<std::string> &log) {
    std::vector<FileCall> calls = Parse(log);
    int reads = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].member != 'R') continue;
        ++reads;
        EXPECT_EQ(log[i].rfind("Read(2048)", 0), 0u) << log[i];
        if (i >= 1 && calls[i - 1].member == 'T') continue;  // in step: no seek
        EXPECT_TRUE(i >= 2 && calls[i - 1].member == 'S' && calls[i - 2].member == 'T')
            << "Read at call " << i << " comes without its position query";
        if (i >= 2 && calls[i - 1].member == 'S' && calls[i - 2].member == 'T') {
            EXPECT_NE(calls[i - 2].value, calls[i - 1].value)
                << "a fill seeks the file to where it stands already (call " << i << ")";
        }
    }
    return reads;
}

Text Prose(int lines, int seed) {
    Text t;
    for (int i = 0; i < lines; ++i) {
        t.Chars("The quarterly figures of department ").Chars(std::to_string(seed * 100 + i));
        if (i % 9 == 0) t.Attributes(kAttr2).Chars(" noted").AttributesOff();
        t.Chars(" were filed in time.");
        if (i % 6 == 5) {
            t.Paragraph(ParaFormat{.leftIndent = static_cast<uint8_t>(i % 4), .tab = TabEvery(4)});
        } else {
            t.LineEnd();
        }
    }
    t.LineEnd();
    return t;
}

TEST(HostCalls, ATextDocumentIsReadInOnePassOneReadPerWindow) {
    // Word frames of 5 to 40 kilobytes, each beginning on a window boundary
    // (so that no frame header is split between two windows: the header's
    // fields are not read in file order), with filler blocks between them.
    Document doc(128);  // the first block at 2048
    for (int f = 0; f < 24; ++f) {
        doc.Add(WordFrame{.text = Prose(60 + 37 * f % 500, f)});
        const uint32_t gap = (doc.end() + 2047) / 2048 * 2048 - doc.end();
        if (gap != 0) doc.Add(Block(kKindFiller).Size(gap));
    }
    kit::Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());

    // Window after window, each read once; past the end, each byte the
    // walk asks for asks the host again (and gets nothing).
    std::vector<FileCall> calls = Parse(s.file.log);
    uint32_t expected = 0;
    int empty = 0;
    for (const FileCall &c : calls) {
        if (c.member != 'R') continue;
        if (c.value == 0) {
            ++empty;
            EXPECT_EQ(c.at, doc.end());
            continue;
        }
        EXPECT_EQ(c.at, expected);
        expected += c.value;
    }
    EXPECT_EQ(expected, doc.end());
    EXPECT_GE(empty, 1);
    EXPECT_LE(empty, 16);  // one block header's worth
    EXPECT_EQ(CheckFills(s.file.log), static_cast<int>(doc.end() / 2048) + empty);
}

TEST(HostCalls, AFillSeeksOnlyAfterTheHostMovedItsFile) {
    Document doc;
    for (int f = 0; f < 6; ++f) doc.Add(WordFrame{.text = Prose(200, f)});
    kit::Opened s(doc, {.breaks = {{kBreakParagraph, 1}}});  // a read ends at every paragraph
    int moves = 0;
    for (int section = 0; section < 6; ++section) {
        s.Section();
        for (int read = 0; read < 1000; ++read) {
            // Every third read the host uses its file in between.
            if (read % 3 == 2) {
                s.file.position = (s.file.position * 7 + 1234) % doc.end();
                ++moves;
            }
            size_t callsBefore = s.host.calls().size();
            s.Read();
            bool ended = false;
            for (size_t k = callsBefore; k < s.host.calls().size(); ++k) {
                const kit::Call &c = s.host.calls()[k];
                if (c.routine == kOutBreak && (c.args[0] == kBreakSection || c.args[0] == kBreakDocument))
                    ended = true;
            }
            if (ended) break;
        }
    }
    ASSERT_GT(moves, 20);
    CheckFills(s.file.log);
    // Each fill that found the file elsewhere put it back exactly once.
    std::vector<FileCall> calls = Parse(s.file.log);
    int seekBacks = 0;
    for (size_t i = 2; i < calls.size(); ++i)
        if (calls[i].member == 'R' && calls[i - 1].member == 'S' && calls[i - 2].member == 'T') ++seekBacks;
    EXPECT_GT(seekBacks, 0);
}

Cell NumberCell(uint32_t row, uint32_t column) {
    if ((row + column) % 11 == 0) return EmptyCell();
    Cell c = TextCell(std::to_string(row * 1000 + column));
    c.id = static_cast<uint16_t>(2 + 2 * column);  // ids repeat from row to row
    return c;
}

std::vector<Row> NumberRows(uint32_t rows, uint32_t width) {
    std::vector<Row> out;
    for (uint32_t r = 0; r < rows; ++r) {
        Row row;
        for (uint32_t c = 0; c < width; ++c) row.cells.push_back(NumberCell(r, c));
        row.id = static_cast<uint16_t>(0x2000 + 2 * r);
        out.push_back(row);
    }
    return out;
}

// Reads whose windows continue the previous one, and reads after a seek
// (a pass that starts again somewhere): no Read brings a window that the
// stream did not ask for, and no window is read twice in a row.
void CheckPasses(const std::vector<std::string> &log, uint32_t size) {
    std::vector<FileCall> calls = Parse(log);
    uint32_t lastStart = UINT32_MAX;
    bool seeked = true;
    for (const FileCall &c : calls) {
        if (c.member == 'S') seeked = true;
        if (c.member != 'R') continue;
        if (c.value > 0) {
            EXPECT_FALSE(!seeked && c.at == lastStart) << "window at " << c.at << " read twice in a row";
            lastStart = c.at;
        } else {
            EXPECT_GE(c.at, size);
        }
        seeked = false;
    }
}

TEST(HostCalls, TablesFillEachWindowWithOneReadAndSeekOnlyWhenTheFileIsElsewhere) {
    for (uint32_t width : {10u, 600u}) {
        SCOPED_TRACE("rows of " + std::to_string(width) + " cells");
        Document doc;
        Spreadsheet sheet;
        sheet.widths.assign(width, 9);
        sheet.rows = NumberRows(width == 10 ? 300 : 6, width);
        doc.Add(sheet);
        Database db;
        db.widths.assign(width, 9);
        for (uint32_t c = 0; c < width; ++c) {
            Cell name = TextCell("field" + std::to_string(c));
            name.id = static_cast<uint16_t>(2 + 2 * c);
            db.names.push_back(name);
        }
        db.records = NumberRows(width == 10 ? 300 : 6, width);
        doc.Add(db);

        kit::Session s(doc.bytes());
        ASSERT_TRUE(s.ReadAll());
        int reads = CheckFills(s.file.log);
        CheckPasses(s.file.log, doc.end());
        EXPECT_GE(reads, static_cast<int>((doc.end() + 2047) / 2048));
        // The cells were all seen: one call per cell and field.
        int cells = 0;
        for (const kit::Call &c : s.host.calls())
            if (c.routine == kOutCellText || c.routine == kOutCellEmpty || c.routine == kOutFieldText ||
                c.routine == kOutFieldEmpty)
                ++cells;
        EXPECT_EQ(cells, static_cast<int>(2 * width * (width == 10 ? 300 : 6)));
    }
}

}  // namespace
}  // namespace fw3

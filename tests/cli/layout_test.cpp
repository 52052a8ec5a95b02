// The layouts of fw3's writers, called directly: paragraphs in the text
// area, tables from their stored widths in bands, the spill of the later
// bands, the fields of CSV for spreadsheets, Markdown's inline escapes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/layout/band_spill.h"
#include "writers/md_inline.h"
#include "writers/layout/paragraph_layout.h"
#include "writers/layout/text_table.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

// Runs the layout and field writers on small inputs and compares the exact text that comes out.
// StringSink gathers the bytes in memory, and Lines and Width take them apart into lines and
// character counts. For paragraphs, Layout turns a list of pieces into calls between Begin and
// End, with indents that Format converts from columns. For tables, TableRun holds the sink, code
// page and table together; a test feeds it rows and must call Finish before it reads the text. The
// CSV, HTML and Markdown functions append to a plain string and need no sink.
class StringSink : public ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes.data(), bytes.size()); }
    void Flush() override {}
    std::string text;
};

// An empty line in the middle is kept as an empty string, while the final newline adds no element:
// "a\n\nb\n" gives three lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t Width(const std::string &line) { return host::Utf8Length(line); }

// Indents and stops are given in columns and stored in twips, 144 to a column, so a stop at 10 is
// stored as 1440. The alignments are 1 left, 2 right, 3 centred and 4 justified.
host::ParagraphFormat Format(int left, int right, int first, uint16_t align, std::vector<int> stops = {}) {
    host::ParagraphFormat f;
    f.left = left * kTwipsPerColumn;
    f.right = right * kTwipsPerColumn;
    f.firstLine = first * kTwipsPerColumn;
    f.alignment = align;
    for (int s : stops) f.tabStops.push_back({s * kTwipsPerColumn, 1, 0});
    return f;
}

const host::CodePage &Cp437() {
    static const host::CodePage cp("437");
    return cp;
}

// The code page 437 codes of a UTF-8 text, as the filter passes them.
std::u16string Codes(const std::string &utf8) {
    std::u16string codes;
    // Takes one character per round: continuation bytes have the form 10xxxxxx, so "ä" (C3 A4)
    // gives n = 2 and both bytes are looked up together.
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        const std::string_view c(utf8.data() + i, n);
        // 0 stands for "not found", so a character missing from the code page fails the test here
        // instead of showing up later as a wrong layout.
        char16_t code = 0;
        for (int b = 0; b < 256; ++b)
            if (Cp437().Of(b) == c) code = static_cast<char16_t>(b);
        EXPECT_NE(code, 0) << "not in code page 437: " << c;
        codes += code;
        i += n;
    }
    return codes;
}

// Lays out one paragraph: text pieces, "\t" for a tab, "\n" for a line
// break, a no-break space for a hard space.
std::string Layout(int width, const host::ParagraphFormat &f, const std::vector<std::string> &pieces) {
    StringSink out;
    ParagraphLayout layout(out, Cp437(), width);
    layout.Begin(f);
    for (const std::string &p : pieces) {
        // Only a piece that is exactly one of these strings becomes a call of its own. A tab
        // inside a longer piece, as in "a\tb\tc", goes through Append as a character code.
        if (p == "\t") {
            layout.Tab();
        } else if (p == "\n") {
            layout.LineBreak();
        } else if (p == "\xC2\xA0") {
            layout.AppendHardSpaces(1);
        } else {
            layout.Append(Codes(p));
        }
    }
    layout.End();
    return out.text;
}

// The words are separated by single spaces. The check of the last justified line relies on that:
// two spaces in a row there can only be padding.
const std::string kProse =
    "The budget for the coming year is ready. Please read the figures in the attached spreadsheet before the "
    "meeting, and note the deadline below. Costs rise by four and a half percent; travel is frozen until May.";

// Splits at any run of white space, so indents, padding and line ends drop out and wrapped text
// can be compared with its source.
std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// ---- Paragraphs ----

TEST(ParagraphLayout, WrapsAtSpacesWithinTheIndentsForEveryAlignment) {
    struct Case {
        int width, left, right, first;
        uint16_t align;
    };
    // Among the cases are a hanging indent (left 10, first -5), a first-line indent, and a right
    // indent of -10 that reaches beyond the margin.
    const Case cases[] = {{65, 0, 0, 0, 1}, {65, 5, 5, 0, 1}, {65, 10, 0, -5, 1}, {40, 0, 0, 3, 2},
                          {40, 4, 8, 0, 3}, {65, 5, 5, 0, 4}, {30, 0, -10, 0, 1}, {25, 2, 2, 2, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " indents " << c.left << "/" << c.right << "/"
                                        << c.first << " align " << c.align);
        const std::vector<std::string> lines = Lines(Layout(c.width, Format(c.left, c.right, c.first, c.align), {kProse}));
        ASSERT_GT(lines.size(), 2u);
        // A negative right indent does not widen the line: width 30 with right -10 gives min(30,
        // 40) = 30, while width 65 with right 5 gives 60.
        const int edge = std::min(c.width, c.width - c.right);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string &line = lines[i];
            SCOPED_TRACE(line);
            // The first-line indent is relative to the left one: 10 and -5 start the first line at
            // column 5 and the others at 10.
            const int start = i == 0 ? c.left + c.first : c.left;
            const size_t lead = line.find_first_not_of(' ');
            const int room = edge - start;
            const int text = static_cast<int>(Width(line) - lead);
            EXPECT_LE(static_cast<int>(Width(line)), edge);
            EXPECT_NE(line.back(), ' ');
            if (c.align == 1) {
                EXPECT_EQ(static_cast<int>(lead), start);
            }
            if (c.align == 2) {
                EXPECT_EQ(static_cast<int>(Width(line)), edge);
            }
            if (c.align == 3) {
                // An odd spare column goes to the right. With width 40 and indents 4/8 the room is
                // 32 - 4 = 28, so a text of 25 starts at 4 + 3 / 2 = 5.
                EXPECT_EQ(static_cast<int>(lead), start + (room - text) / 2);
            }
            if (c.align == 4 && i + 1 < lines.size()) {
                EXPECT_EQ(static_cast<int>(Width(line)), edge);
            }
            // The last line of a justified paragraph keeps its natural spacing.
            if (c.align == 4 && i + 1 == lines.size()) {
                EXPECT_EQ(line.find("  ", lead), std::string::npos);
            }
        }
        // Every word whole, in order.
        std::string joined;
        for (const std::string &l : lines) joined += l + " ";
        EXPECT_EQ(Words(joined), Words(kProse));
    }
}

TEST(ParagraphLayout, TabsReachTheRulersStops) {
    struct Case {
        std::vector<int> stops;
        std::vector<size_t> columns;  // where the text after each tab starts
    };
    // A tab goes to the first stop beyond the text so far. With stops 8, 16, 24, "All staff"
    // starts at 8 and ends at 17, so stop 16 is passed over and "Copy:" starts at 24. That ends at
    // 29, beyond the last stop, and the next default stop is 30.
    const Case cases[] = {
        {{10, 30, 40}, {0, 10, 30, 40}},
        {{30, 10, 40}, {0, 10, 30, 40}},   // announced out of order
        {{}, {0, 5, 15, 25}},              // no stops: every 5 columns
        {{12}, {0, 12, 25, 35}},           // past the ruler's last stop: the default ones
        {{8, 16, 24}, {0, 8, 24, 30}},
    };
    for (const Case &c : cases) {
        const std::string out = Layout(65, Format(0, 0, 0, 1, c.stops), {"To:", "\t", "All staff", "\t", "Copy:", "\t", "B"});
        SCOPED_TRACE(out);
        const std::vector<std::string> lines = Lines(out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find("To:"), c.columns[0]);
        EXPECT_EQ(lines[0].find("All staff"), c.columns[1]);
        EXPECT_EQ(lines[0].find("Copy:"), c.columns[2]);
        EXPECT_EQ(lines[0].find("B", c.columns[2] + 5), c.columns[3]);
        EXPECT_EQ(lines[0].find('\t'), std::string::npos);
    }
    // A hanging indent: the number, then the text at the indent.
    EXPECT_EQ(Layout(65, Format(10, 0, -5, 1, {}), {"1.", "\t", "Costs"}), "     1.   Costs\n");
    // Stops in twips between columns count from the next whole column.
    host::ParagraphFormat f = Format(0, 0, 0, 1);
    // 1500 lies between column 10 (1440) and column 11 (1584), so "b" starts at column 11, after
    // ten spaces.
    f.tabStops = {{1500, 1, 0}};
    EXPECT_EQ(Layout(65, f, {"a", "\t", "b"}), "a" + std::string(10, ' ') + "b\n");
    // A stop beyond the right margin: one space, where the line may end.
    EXPECT_EQ(Layout(20, Format(0, 0, 0, 1, {30}), {"aaaa", "\t", "b"}), "aaaa b\n");
    // The first piece fills all 20 columns, so there is no room even for the one space, and the
    // tab ends the line instead.
    EXPECT_EQ(Layout(20, Format(0, 0, 0, 1, {30}), {"aaaaaaaaaaaaaaaaaaaa", "\t", "b"}), "aaaaaaaaaaaaaaaaaaaa\nb\n");
}

TEST(ParagraphLayout, LinesBreaksWordsAndSpaces) {
    // A word wider than the line is cut at the margin.
    EXPECT_EQ(Layout(10, Format(0, 0, 0, 1), {"abcdefghijklmnopqrstuvwxyz"}), "abcdefghij\nklmnopqrst\nuvwxyz\n");
    // Characters, not bytes, are counted.
    EXPECT_EQ(Layout(10, Format(0, 0, 0, 1), {"äöü äöü äöü"}), "äöü äöü\näöü\n");
    // A hard space keeps its words together.
    EXPECT_EQ(Layout(10, Format(0, 0, 0, 1), {"aaaa bbb", "\xC2\xA0", "ccc"}), "aaaa\nbbb\xC2\xA0" "ccc\n");
    // Spaces past the margin end the line once, whichever run they come in.
    EXPECT_EQ(Layout(10, Format(0, 0, 0, 1), {"aaaa bbbbb", " "}), "aaaa bbbbb\n");
    // Two spaces from different pieces cause one line break, not an empty line, and "cc" starts
    // without a leading space.
    EXPECT_EQ(Layout(10, Format(0, 0, 0, 1), {"aaaa bbbbb", " ", " cc"}), "aaaa bbbbb\ncc\n");
    // The text ends at column 11 of 12. The space and the tab after it are both dropped at the
    // break, and "cc" starts at the left indent, not at a tab stop.
    EXPECT_EQ(Layout(12, Format(2, 0, 0, 1), {"aaaa bbbb", " ", "\t", "cc"}), "  aaaa bbbb\n  cc\n");
    // A hard space stays one when its line is justified.
    EXPECT_EQ(Layout(12, Format(0, 0, 0, 4), {"aa bb", "\xC2\xA0", "cc dd ee"}), "aa  bb\xC2\xA0" "cc dd\nee\n");
    // A tab among the characters is a tab.
    EXPECT_EQ(Layout(65, Format(0, 0, 0, 1), {"a\tb\tc"}), "a    b    c\n");
    // Spaces inside a line stay; at a line's end they go, at its start in
    // the first line they stay.
    EXPECT_EQ(Layout(65, Format(0, 0, 0, 1), {"  a   b   "}), "  a   b\n");
    // The whole run of six spaces disappears at the break, not just the one where the line ends.
    EXPECT_EQ(Layout(8, Format(0, 0, 0, 1), {"aaaa      bbbb"}), "aaaa\nbbbb\n");
    // A line break ends a line (not stretched when justified) and the next
    // starts at the left indent.
    EXPECT_EQ(Layout(20, Format(3, 0, 2, 4), {"ab cd", "\n", "ef gh ij kl mn opq rs"}),
              "     ab cd\n   ef  gh  ij  kl mn\n   opq rs\n");
    // An empty paragraph is an empty line; one of spaces too.
    EXPECT_EQ(Layout(65, Format(4, 0, 0, 3), {}), "\n");
    EXPECT_EQ(Layout(65, Format(4, 0, 0, 3), {"   "}), "\n");
}

TEST(ParagraphLayout, WidthZeroWritesAParagraphALine) {
    // Longer than 65535, so a length or column kept in 16 bits would overflow. The two pieces must
    // still come out as one unbroken line.
    std::string long_(70000, 'x');
    // Without a width there is no right edge, so the right indent and the centring have no effect.
    // The left and first-line indents still count: 4 + 2 = 6 spaces.
    EXPECT_EQ(Layout(0, Format(4, 9, 2, 3), {kProse}), "      " + kProse + "\n");
    // Tabs work without a width too: "b" ends at column 5, so the tab moves on to the default stop
    // at 10.
    EXPECT_EQ(Layout(0, Format(4, 0, 0, 1), {"a", "\n", "b", "\t", "c"}), "    a\n    b     c\n");
    EXPECT_EQ(Layout(0, Format(1, 0, 0, 1), {long_, long_}), " " + long_ + long_ + "\n");
}

TEST(ParagraphLayout, TheWidthComesFromTheMarginsUnlessGiven) {
    host::ParagraphFormat f = Format(0, 0, 0, 2);
    // A width of -1 asks for the one from the paragraph's margins. The text is right-aligned, so
    // the length of the line is the width that was used.
    EXPECT_EQ(Lines(Layout(-1, f, {"x"}))[0].size(), 65u);
    f.marginRight = 50 * kTwipsPerColumn;
    EXPECT_EQ(Lines(Layout(-1, f, {"x"}))[0].size(), 50u);
    EXPECT_EQ(Lines(Layout(30, f, {"x"}))[0].size(), 30u);
    // Indents that leave no room still leave ten columns.
    const std::vector<std::string> lines = Lines(Layout(65, Format(60, 0, 0, 1), {kProse}));
    // A left indent of 60 would leave 5 of the 65 columns. The start is pulled back to 65 - 10 =
    // 55.
    for (const std::string &l : lines) {
        EXPECT_LE(l.size(), 65u);
        EXPECT_EQ(l.find_first_not_of(' '), 55u) << l;
    }
}

TEST(ParagraphLayout, NextTabStop) {
    // The stops at -144 and 0 are not beyond any column asked for here, so they are passed over
    // although they come last in the list.
    const std::vector<host::TabStop> stops = {{1440, 1, 0}, {4320, 1, 0}, {-144, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(NextTabStop(stops, 0), 10);
    EXPECT_EQ(NextTabStop(stops, 9), 10);
    // The stop must lie strictly beyond the column: from 10 the answer is 30, not 10 again. A tab
    // therefore moves at least one column.
    EXPECT_EQ(NextTabStop(stops, 10), 30);
    EXPECT_EQ(NextTabStop(stops, 30), 35);
    EXPECT_EQ(NextTabStop({}, 0), 5);
    EXPECT_EQ(NextTabStop({}, 4), 5);
    EXPECT_EQ(NextTabStop({}, 5), 10);
}

// ---- Tables ----

struct TableRun {
    // Members are constructed in the order they are declared, and the table is built from the sink
    // and the code page, so both must stay above it.
    StringSink out;
    host::CodePage cp{"437"};
    TextTable table;
    TableRun(int width, const std::vector<uint32_t> &widths, size_t spillBound = size_t(1) << 20)
        : table(out, cp, width, spillBound) {
        std::vector<TextColumn> columns;
        for (size_t i = 0; i < widths.size(); ++i) columns.push_back({std::string(1, char('A' + i)), widths[i]});
        table.SetColumns(columns);
    }
    // A cell's column is its place in the list. A list shorter than the table leaves the remaining
    // columns without a cell.
    void Row(const std::vector<std::pair<std::string, CellAlign>> &cells) {
        for (size_t i = 0; i < cells.size(); ++i) table.Cell(static_cast<uint32_t>(i), cells[i].first, cells[i].second);
        table.EndRow();
    }
};

constexpr CellAlign L = CellAlign::kLeft, R = CellAlign::kRight, C = CellAlign::kCenter;

TEST(TextTable, CellsSitInTheSlotsOfTheStoredWidths) {
    // Width 0 means no bands. Two spaces separate the slots, so the columns start at 0, 12 + 2 =
    // 14, 23 and 32.
    TableRun t(0, {12, 7, 7, 7});
    t.Row({{"Item", L}, {"Jan", R}, {"Feb", C}, {"x", L}});
    t.Row({{"Salaries", L}, {"4200", R}, {"12", C}, {"", L}});
    t.Row({{"Checked: A. Smith", L}, {"", R}, {"", R}, {"y", L}});   // runs on over empty cells
    // "Jan plan" is one wider than its slot. It still ends at column 21 and so starts at 13, which
    // leaves one of the two gap columns free.
    t.Row({{"Item", L}, {"Jan plan", R}, {"Feb plan", R}, {"Mar plan", L}});  // into the gap, one space kept
    // The first cell is 22 wide and passes the end of B's slot at 21, so "1" follows after one
    // space. "2" and "3" fit their own slots again and end at 30 and 39.
    t.Row({{"A very long first cell", L}, {"1", R}, {"2", R}, {"3", R}});     // pushes the others right
    t.table.Finish();
    EXPECT_EQ(t.out.text,
              "A             B        C        D\n"
              "------------  -------  -------  -------\n"
              "Item              Jan    Feb    x\n"
              "Salaries         4200    12\n"
              "Checked: A. Smith               y\n"
              "Item         Jan plan Feb plan  Mar plan\n"
              "A very long first cell 1     2        3\n");
}

TEST(TextTable, WideTablesComeInBandsWithTheFirstColumnAgain) {
    // A, B and C take 10 + 2 + 8 + 2 + 8 = 30 columns and just fit. A and F would need 10 + 2 + 20
    // = 32, so F stands alone.
    TableRun t(30, {10, 8, 8, 8, 8, 20});
    t.Row({{"r1", L}, {"b1", R}, {"c1", R}, {"d1", R}, {"e1", R}, {"f1", L}});
    t.Row({{"r2", L}, {"b2", R}, {"c2", R}, {"d2", R}, {"e2", R}, {"f2", L}});
    t.table.Finish();
    EXPECT_EQ(t.out.text,
              "A           B         C\n"
              "----------  --------  --------\n"
              "r1                b1        c1\n"
              "r2                b2        c2\n"
              "\n"
              "A           D         E\n"
              "----------  --------  --------\n"
              "r1                d1        e1\n"
              "r2                d2        e2\n"
              "\n"
              "F\n"                      // with the first column, wider than the line
              "--------------------\n"
              "f1\n"
              "f2\n");
    for (const std::string &line : Lines(t.out.text)) EXPECT_LE(line.size(), 30u) << line;

    // A later band whose own columns hold nothing is left out.
    TableRun u(30, {10, 8, 8, 8, 8, 20});
    u.Row({{"r1", L}, {"b1", R}, {"", R}, {"", R}, {"", R}, {"f1", L}});
    // This row has no cell for F, yet it keeps an empty line in F's band, so the rows of that band
    // still match those of the first. The band of D and E has no text at all and is dropped with
    // its header.
    u.Row({{"r2", L}});
    u.table.Finish();
    EXPECT_EQ(u.out.text,
              "A           B         C\n----------  --------  --------\nr1                b1\nr2\n"
              "\nF\n--------------------\nf1\n\n");
}

TEST(TextTable, AFirstColumnOverHalfTheLineIsNotRepeated) {
    // Half the line is 15 and the first column is 16 wide, so C's band goes without it, although A
    // and B fit side by side in 16 + 2 + 8 = 26.
    TableRun t(30, {16, 8, 8});
    t.Row({{"first", L}, {"b", L}, {"c", L}});
    t.table.Finish();
    EXPECT_EQ(t.out.text, "A                 B\n----------------  --------\nfirst             b\n\nC\n--------\nc\n");
    // Nor does the second column join it where the two do not fit.
    TableRun u(20, {16, 8});
    // Here the two need 26 of 20 columns, so each gets a band of its own.
    u.Row({{"first", L}, {"b", L}});
    u.table.Finish();
    EXPECT_EQ(u.out.text, "A\n----------------\nfirst\n\nB\n--------\nb\n");
}

TEST(TextTable, MoreColumnsMidTableGetAHeaderWhereTheyStart) {
    TableRun t(0, {4, 4});
    t.Row({{"a", L}, {"b", L}});
    // Replacing the columns does not touch the lines already written. The next row brings a new
    // header with the wider set.
    t.table.SetColumns({{"A", 4}, {"B", 4}, {"C", 6}});
    t.Row({{"a", L}, {"b", L}, {"c", R}});
    // Index 4 with three columns set adds columns 3 and 4, nameless and 6 wide like C. Another
    // header follows, and "e" starts at 4 + 4 + 6 + 6 + 4 * 2 = 28.
    t.table.Cell(4, "e", L);  // a cell past every column: as wide as the last
    t.table.EndRow();
    t.table.Finish();
    EXPECT_EQ(t.out.text,
              "A     B\n----  ----\na     b\n"
              "A     B     C\n----  ----  ------\na     b          c\n"
              "A     B     C\n----  ----  ------  ------  ------\n                            e\n");
}

TEST(TextTable, NoColumnsNoRowsGiveNoLines) {
    StringSink out;
    host::CodePage cp("437");
    TextTable table(out, cp, 65);
    table.SetColumns({});
    table.Finish();
    EXPECT_EQ(out.text, "");
}

TEST(TextTable, StoredWidthsAreBounded) {
    // A width of 0, a huge one and an ordinary one, all right-aligned so that the line shows the
    // widths in use: 9 for the first, 255 for the second and an unchanged 3 for the last. The huge
    // value must not turn into billions of spaces.
    TableRun t(0, {0, 4000000000u, 3});
    t.Row({{"x", R}, {"y", R}, {"z", R}});
    t.table.Finish();
    const std::vector<std::string> lines = Lines(t.out.text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], std::string(8, ' ') + "x" + std::string(256, ' ') + "y    z");
}

// The later bands wait in memory or in a temporary file: the same lines
// either way, in the order they came.
TEST(TextTable, LaterBandsAreTheSameFromMemoryAndFromTheTemporaryFile) {
    auto run = [](size_t bound) {
        // Two columns take 6 + 2 + 6 = 14 and a third would need 22 of 20. Each band therefore
        // holds A and one other column.
        TableRun t(20, {6, 6, 6, 6, 6, 6}, bound);
        for (int r = 0; r < 3000; ++r) {
            std::vector<std::pair<std::string, CellAlign>> cells;
            for (int c = 0; c < 6; ++c) cells.push_back({std::to_string(r * 10 + c), R});
            t.Row(cells);
        }
        t.table.Finish();
        return t.out.text;
    };
    // The later bands come to about 180,000 bytes, far below the first bound and far above the
    // second, so the runs take the two different ways.
    const std::string memory = run(size_t(1) << 30), file = run(64);
    EXPECT_EQ(file, memory);
    const std::vector<std::string> lines = Lines(memory);
    // Five bands (B, C, D, E, F, each after A), a blank line apart.
    ASSERT_EQ(lines.size(), 5u * (3000 + 2) + 4);
    // Each band has 2 header lines and 3000 rows. Index 3001 is the last row of the first band,
    // 3002 the blank line, and 3005 the first row of the second, which shows A and C: 0 and 2.
    EXPECT_EQ(lines[2 + 2999], " 29990   29991");
    EXPECT_EQ(lines[3002], "");
    EXPECT_EQ(lines[3002 + 1 + 2], "     0       2");
    EXPECT_EQ(lines.back(), " 29990   29995");
}

TEST(BandSpill, KeepsEachBandsBytesInOrderInAFileOrInMemory) {
    // The empty string leaves TMPDIR alone. A directory that does not exist makes the temporary
    // file impossible, and the spill must then keep everything in memory.
    for (const char *tmpdir : {"", "/nonexistent-fw3-dir"}) {
        SCOPED_TRACE(tmpdir);
        if (*tmpdir != '\0') setenv("TMPDIR", tmpdir, 1);
        BandSpill spill(10);
        std::string expect1, expect2;
        for (int i = 0; i < 500; ++i) {
            // Two lines of 6 bytes already pass the bound of 10, so the file is needed from the
            // first round on, and the bands' lines alternate in it.
            const std::string a = "one " + std::to_string(i) + "\n", b = "two " + std::to_string(i) + "\n";
            spill.Append(1, a);
            spill.Append(2, b);
            expect1 += a;
            expect2 += b;
        }
        EXPECT_EQ(spill.usedFile(), *tmpdir == '\0');
        StringSink out;
        // Bands can be read in another order than they came. Band 7 was never appended to and adds
        // nothing.
        spill.WriteOut(2, out);
        spill.WriteOut(1, out);
        spill.WriteOut(7, out);
        EXPECT_EQ(out.text, expect2 + expect1);
        // The environment belongs to the whole process, so tests that run after this one would
        // otherwise get the missing directory too.
        unsetenv("TMPDIR");
    }
}

// ---- CSV for spreadsheets ----

TEST(SpreadsheetCsv, FormulaLikeTextsAndAlteredNumbersGetAnApostrophe) {
    // The apostrophe marks what a spreadsheet would evaluate or rewrite: 00001 would lose its
    // zeros and 1E5 become 100000. A sign alone is no reason: -8 and +5 are plain numbers and
    // stay, while -A1 and a lone - get one. "1E" is no complete number and stays too. Where the
    // field also needs quotes, the apostrophe goes inside them.
    const std::pair<std::string, std::string> cases[] = {
        {"=A1+B1", "'=A1+B1"}, {"+A1", "'+A1"}, {"-A1", "'-A1"}, {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"}, {"\rx", "\"'\rx\""}, {"=1,2", "\"'=1,2\""}, {"=\"a\"", "\"'=\"\"a\"\"\""},
        {"-8", "-8"}, {"+5", "+5"}, {"-1.25", "-1.25"}, {"0", "0"}, {"0.5", "0.5"}, {"4200", "4200"},
        {"00001", "'00001"}, {"-007", "'-007"}, {"00.5", "'00.5"}, {"1E5", "'1E5"}, {"2.5e-3", "'2.5e-3"},
        {"-1E5", "'-1E5"}, {".5E3", "'.5E3"}, {"1E", "1E"}, {"E5", "E5"}, {"-", "'-"}, {"-.", "'-."},
        {"Äpfel", "Äpfel"}, {"a=b", "a=b"}, {"", ""}, {"1-2", "1-2"}, {"12 apples", "12 apples"},
    };
    for (const auto &[in, out] : cases) {
        std::string field;
        AppendSpreadsheetCsvField(field, in);
        EXPECT_EQ(field, out) << in;
    }
}

TEST(Csv, FieldsAreQuotedOnlyWhenNeeded) {
    // The plain CSV form adds no apostrophes, and one that is in the text stays without causing
    // quotes. A line end is kept as it is inside the quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"\"", "\"\"\"\""},
        {"line\nend", "\"line\nend\""}, {"", ""}, {"'=x", "'=x"},
    };
    for (const auto &[in, out] : cases) {
        std::string field;
        AppendCsvField(field, in);
        EXPECT_EQ(field, out) << in;
    }
}

TEST(Html, EscapingCopiesTheRunsBetweenSpecials) {
    std::string out;
    // All three calls append to the same string, so the expected text also shows that earlier
    // output is kept. The two bytes of "ä" pass through unchanged.
    AppendEscapedHtml(out, "a<b>&\"c'd\xC3\xA4");
    AppendEscapedHtml(out, "");
    AppendEscapedHtml(out, "&&");
    EXPECT_EQ(out, "a&lt;b&gt;&amp;&quot;c&#39;d\xC3\xA4&amp;&amp;");
}

// ---- Markdown ----

std::string Md(const std::vector<MarkdownRun> &runs, bool lineStart = true) {
    std::string out;
    AppendMarkdownInline(out, runs, lineStart);
    return out;
}

TEST(MarkdownInline, EscapesWhatWouldBeMarkup) {
    // The > in the middle of a line stays as it is; it is escaped where it opens the line, as the
    // cases below show.
    EXPECT_EQ(Md({{"a*b_c`d[e]f<g>h|i~j\\k", 0}}), "a\\*b\\_c\\`d\\[e\\]f\\<g>h\\|i\\~j\\\\k");
    // An & is escaped where it begins a character reference and at the end of the text. In "R&D"
    // and before a space it stays.
    EXPECT_EQ(Md({{"R&D &amp; &#39; &#x41; & x&", 0}}), "R&D \\&amp; \\&#39; \\&#x41; & x\\&");
    // These marks count only at the start of a line. Four leading spaces would make a code block,
    // so they are dropped. A list number has at most nine digits in CommonMark, so the one with
    // ten needs no escape.
    const std::pair<std::string, std::string> starts[] = {
        {"# no heading", "\\# no heading"}, {"> no quote", "\\> no quote"}, {"- no item", "\\- no item"},
        {"+ no item", "\\+ no item"}, {"=== no rule", "\\=== no rule"}, {"---", "\\---"},
        {"1. no list", "1\\. no list"}, {"12) no list", "12\\) no list"}, {"1.5 percent", "1\\.5 percent"},
        {"    code? no", "code? no"}, {"1234567890. long", "1234567890. long"}, {"a - b", "a - b"},
    };
    for (const auto &[in, out] : starts) {
        EXPECT_EQ(Md({{in, 0}}), out) << in;
        // The same text away from a line's start: the output must begin with the input as it is,
        // less its leading spaces. rfind with position 0 tests for a prefix.
        EXPECT_EQ(Md({{in, 0}}, false).rfind(in.substr(in.find_first_not_of(' ')), 0), 0u) << in;
    }
}

TEST(MarkdownInline, EmphasisWhereAReaderSeesIt) {
    constexpr host::Attributes B = host::kAttribute2, I = host::kAttribute3, U = host::kAttribute4;
    // Spaces at the ends of a run move outside the markers, since ** next to a space on its inner
    // side does not open or close emphasis. For the same reason a run of spaces gets no markers.
    // Runs with U alone get none either. Where markers would not be read as emphasis, as around
    // "(b)" between letters, the text stays plain.
    const std::pair<std::vector<MarkdownRun>, std::string> cases[] = {
        {{{"read the ", 0}, {"figures", I}, {" now", 0}}, "read the *figures* now"},
        {{{"a ", 0}, {" bold ", B}, {"b", 0}}, "a  **bold** b"},
        {{{"x", 0}, {"both", B | I}, {"y", 0}}, "x***both***y"},
        {{{"under", U}, {"line", 0}}, "underline"},
        {{{"frozen", B}, {",", 0}}, "**frozen**,"},
        {{{"a", 0}, {"(b)", B}, {"c", 0}}, "a(b)c"},              // punctuation between letters: plain
        {{{"a ", 0}, {"(b)", B}, {" c", 0}}, "a **(b)** c"},
        {{{"one", B}, {"two", I}}, "**one**two"},                // touching markers: the second plain
        {{{"one", B}, {" two", I}}, "**one** *two*"},
        {{{"x*", B}}, "**x\\***"},
        {{{"   ", B}, {"t", 0}}, "t"},
        {{{"\xC2\xA0" "nb" "\xC2\xA0", I}}, "\xC2\xA0*nb*\xC2\xA0"},
        {{{"a", 0}, {"\xC2\xBD", B}, {"b", 0}}, "a\xC2\xBD" "b"},  // ½: a reader may count it punctuation
    };
    for (const auto &[runs, out] : cases) EXPECT_EQ(Md(runs), out);
}

// A cell's Markdown is that of a line of one run.
TEST(MarkdownInline, ACellIsALineOfOneRun) {
    // Shared by all the calls on purpose: text left from one cell must not show up in the next.
    std::string scratch;
    for (const char *text : {"", " ", "x", " 12 ", "\t(a)\t", "\xC2\xA0" "b\xC2\xA0", " \xC2\xA0 ", "a*b", "-5", "R&D &amp;"})
        for (host::Attributes a : {0, 1, 2, 3, 4, 7}) {
            std::string cell, line;
            AppendMarkdownCell(cell, scratch, text, a);
            // A cell does not start a line, hence false: list and heading marks are not escaped
            // there.
            AppendMarkdownInline(line, {{text, a}}, false);
            EXPECT_EQ(cell, line) << "\"" << text << "\" " << a;
        }
}

}  // namespace
}  // namespace fw3::cli

// What fw3 text, csv and md write, read back as their readers would: lines
// that fit the width, tabs at the ruler's stops, aligned lines, tables in
// bands, CSV bytes for spreadsheet programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "composed.h"
#include "run.h"

namespace fw3::clitest {
namespace {

namespace fs = std::filesystem;

// The build must define FW3_EXAMPLES_DIR. The tests read the sample documents there and compare
// CSV output with the files in its "expected" folder.
const fs::path kExamples = FW3_EXAMPLES_DIR;

// getline drops the newline, and a final newline adds no empty entry: "a\n\nb\n" gives "a", "" and
// "b". A carriage return would stay in its line.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "½", stored as C2 BD,
// counts once. Width limits are in characters, and size() would overstate them.
size_t Chars(const std::string &s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Splits at runs of whitespace, so indents, tab padding and the wider gaps of justified lines
// vanish from a comparison of words.
std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The lines of section `index` of fw3 text's output, without its heading.
std::vector<std::string> Section(const std::string &text, int index) {
    // Each heading line switches the copying on or off. The closing bracket is part of the match,
    // so index 1 does not also take section 10. If a heading wraps, its second line does not begin
    // with "=== [" and counts as content.
    std::vector<std::string> all = Lines(text), lines;
    bool in = false;
    for (const std::string &line : all) {
        if (line.rfind("=== [", 0) == 0) {
            in = line.rfind("=== [" + std::to_string(index) + "]", 0) == 0;
            continue;
        }
        if (in) lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // The blank lines at the section's end are gone by now, but those inside it remain: the band
    // test splits the table at them.
    return lines;
}

// The tests share one scratch directory and one composed.fw3, built once for the suite. Tests that
// need another document write it to the same directory, so each needs file names of its own and
// must leave composed.fw3 as it is.
class Formats : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        WriteFile(*dir_ / "composed.json", ComposedDocument().description);
        RunResult r = RunFw3({"build", (*dir_ / "composed.json").string(), "-o", (*dir_ / "composed.fw3").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() { delete dir_; }
    static fs::path ComposedPath() { return *dir_ / "composed.fw3"; }
    // Runs fw3 text with the options after the document's path. The check is EXPECT_EQ because a
    // fatal assertion cannot be used in a function that returns a value; after a failed run the
    // caller still gets whatever was written.
    static std::string Text(const fs::path &doc, const std::vector<std::string> &options = {}) {
        std::vector<std::string> args = {"text", doc.string()};
        args.insert(args.end(), options.begin(), options.end());
        RunResult r = RunFw3(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // Static because the suite's set-up and tear-down run without a fixture object. It is null
    // until SetUpTestSuite has run, so ComposedPath() can be used in test bodies but not in static
    // initialisers.
    static ScratchDir *dir_;
};
ScratchDir *Formats::dir_ = nullptr;

TEST_F(Formats, TextFitsItsWidthAndKeepsEveryWord) {
    const Composed &c = ComposedDocument();
    // The empty string stands for a run without --width, which must keep to 65 columns, the same
    // limit the last case asks for by name.
    for (const char *width : {"", "40", "100", "65"}) {
        SCOPED_TRACE(std::string("--width ") + width);
        const size_t limit = *width ? std::stoul(width) : 65;
        const std::vector<std::string> extra = *width ? std::vector<std::string>{"--width", width} : std::vector<std::string>{};
        for (const fs::path &doc : {kExamples / "memo.fw3", kExamples / "budget.fw3", kExamples / "outline.fw3",
                                    kExamples / "addresses.fw3", ComposedPath()}) {
            SCOPED_TRACE(doc.filename().string());
            for (const std::string &line : Lines(Text(doc, extra))) {
                EXPECT_LE(Chars(line), limit) << line;
                // The test for an empty line comes first because back() on an empty string is
                // undefined.
                EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
                EXPECT_EQ(line.find('\t'), std::string::npos) << line;
            }
        }
        // The words are collected in the order paragraphs, tab lines, aligned lines, so the
        // composed text section has to hold them in that order too.
        std::vector<std::string> expected;
        for (const std::string &p : c.paragraphs)
            for (const std::string &w : Words(p)) expected.push_back(w);
        // Fields go in whole while the output is split at spaces, so a tab field of two words
        // could never match here.
        for (const ComposedTabLine &t : c.tabLines) expected.insert(expected.end(), t.fields.begin(), t.fields.end());
        for (const ComposedAligned &a : c.aligned)
            for (const std::string &w : Words(a.text)) expected.push_back(w);
        std::vector<std::string> got;
        for (const std::string &line : Section(Text(ComposedPath(), extra), 1))
            for (const std::string &w : Words(line)) got.push_back(w);
        // Comparing the sequences finds a word that was lost, doubled, moved or cut in two by the
        // wrapping.
        EXPECT_EQ(got, expected);
    }
}

TEST_F(Formats, TabsLineUpAtTheRulersStops) {
    const std::vector<std::string> lines = Section(Text(ComposedPath()), 1);
    for (const ComposedTabLine &t : ComposedDocument().tabLines) {
        // Finds the line by its first field, which must stand at column 0 and must not begin an
        // earlier line of the section.
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(t.fields[0], 0) == 0; });
        ASSERT_NE(line, lines.end()) << t.fields[0];
        size_t from = 0;
        for (size_t f = 0; f < t.fields.size(); ++f) {
            const size_t at = line->find(t.fields[f], from);
            // find() counts bytes, so the position equals the column as long as what stands before
            // it is ASCII.
            EXPECT_EQ(at, t.columns[f]) << *line;
            // The next search starts behind this field, so a text that also occurs earlier in the
            // line is not found a second time.
            from = at + t.fields[f].size();
        }
    }
    // The memo's ruler: 10, 30, 40; its numbered paragraphs hang at 10.
    const std::vector<std::string> memo = Lines(Text(kExamples / "memo.fw3"));
    // "To:" ends at column 3 and seven spaces lead to 10; "All staff" ends at 19 and eleven lead
    // to 30; "Copy:" ends at 35 and five lead to 40.
    EXPECT_NE(std::find(memo.begin(), memo.end(), "To:       All staff           Copy:     Board"), memo.end());
    // The number starts at column 5, left of the indent, and the tab behind it brings the text to
    // column 10.
    EXPECT_NE(std::find(memo.begin(), memo.end(), "     1.   Costs rise by 4½% - see line 12."), memo.end());
}

TEST_F(Formats, AlignedParagraphsAreCentredOrRight) {
    const std::vector<std::string> lines = Section(Text(ComposedPath()), 1);
    for (const ComposedAligned &a : ComposedDocument().aligned) {
        // The aligned text is looked for at the end of a line, as the padding is all in front of
        // it. The size test must come first: the unsigned subtraction would wrap on a shorter
        // line.
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.size() >= a.text.size() && l.compare(l.size() - a.text.size(), a.text.size(), a.text) == 0;
        });
        ASSERT_NE(line, lines.end()) << a.text;
        const size_t lead = line->size() - a.text.size();
        // The right edge is the default width or the paragraph's own right column, whichever is
        // further left.
        const int edge = std::min(65, a.rightColumn);
        if (std::string(a.align) == "right") {
            EXPECT_EQ(line->size(), static_cast<size_t>(edge)) << *line;
        } else {
            // Half of the free columns go in front, rounded down. With left 5, edge 60 and a text
            // of 10 characters, 45 are free and the text starts at 5 + 22 = 27. The arithmetic is
            // unsigned, so the text must fit between the two edges.
            EXPECT_EQ(lead, a.left + (edge - a.left - a.text.size()) / 2) << *line;
        }
    }
}

TEST_F(Formats, WidthZeroWritesAParagraphALine) {
    const Composed &c = ComposedDocument();
    // Width 0 turns wrapping off, so the section must have as many lines as the document has
    // paragraphs of the three kinds together.
    const std::vector<std::string> lines = Section(Text(ComposedPath(), {"--width", "0"}), 1);
    EXPECT_EQ(lines.size(), c.paragraphs.size() + c.tabLines.size() + c.aligned.size());
    // A paragraph must equal a whole line after its indent. Lines without text are passed over
    // first, because substr() at npos would throw.
    for (const std::string &p : c.paragraphs)
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string &l) { return l.find_first_not_of(' ') != std::string::npos &&
                                                                  l.substr(l.find_first_not_of(' ')) == p; }),
                  lines.end())
            << p;
}

// The spreadsheet, 20 columns wider than a line: bands of whole columns,
// each with the first column, every cell in one of them.
TEST_F(Formats, WideTablesComeInBandsOfWholeColumns) {
    const Composed &c = ComposedDocument();
    const std::vector<std::string> lines = Section(Text(ComposedPath()), 2);
    // Starts with one empty band, and a blank line opens the next. Section() has removed the blank
    // lines at the end, so no empty band is left over there; two blank lines in a row would make
    // one and fail the size check below.
    std::vector<std::vector<std::string>> bands(1);
    for (const std::string &line : lines) {
        if (line.empty()) {
            bands.emplace_back();
        } else {
            bands.back().push_back(line);
        }
    }
    ASSERT_GE(bands.size(), 3u);
    // Counts, not sets: a text that stands in three cells must be written three times. Column 0 is
    // left out, since it comes again in each band and is compared row by row.
    std::map<std::string, int> expected, got;
    for (const auto &row : c.cells)
        for (size_t col = 1; col < row.size(); ++col) ++expected[row[col]];
    size_t columns = 0;
    for (const auto &band : bands) {
        // A band is the line of letters, the line of dashes and one line per row, which is why row
        // r is at band[2 + r].
        ASSERT_EQ(band.size(), c.cells.size() + 2);
        const std::vector<std::string> letters = Words(band[0]);
        EXPECT_EQ(letters[0], "A");
        columns += letters.size() - 1;
        for (size_t r = 0; r < c.cells.size(); ++r) {
            const std::vector<std::string> words = Words(band[2 + r]);
            // A band headed by six letters must give seven words a row, because the first cell is
            // two words. This holds only while the other cells are single words and none is empty.
            ASSERT_EQ(words.size(), letters.size() + 1) << band[2 + r];  // "Row N", then the cells
            EXPECT_EQ(words[0] + " " + words[1], c.cells[r][0]);
            for (size_t w = 2; w < words.size(); ++w) ++got[words[w]];
        }
    }
    // The bands' own columns, A not counted, must add up to all the columns but the first.
    EXPECT_EQ(columns, c.widths.size() - 1);
    EXPECT_EQ(got, expected);
}

// A table whose later bands are larger than the memory they may take:
// the same output whether they wait in a temporary file or, where none can
// be made, in memory.
TEST_F(Formats, TablesStreamThroughATemporaryFileOrMemoryAlike) {
    // 2000 rows of 12 columns 30 wide: eleven bands, the ten later ones
    // about 1.3 MB together.
    nlohmann::json rows = nlohmann::json::array();
    // Each cell names its row and column, so a misplaced one shows. The dots fill it to 25
    // characters without spaces, and Words() sees one word. The longest name, "r1999c11", has 8
    // characters, so the subtraction cannot go below zero.
    auto cell = [](int r, int col) {
        std::string s = "r" + std::to_string(r) + "c" + std::to_string(col);
        return s + std::string(25 - s.size(), '.');
    };
    for (int r = 0; r < 2000; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int col = 0; col < 12; ++col) row.push_back(cell(r, col));
        rows.push_back(row);
    }
    // Two columns of 30 with a gap of 2 take 62 of the 65 columns and a third does not fit. Each
    // band is therefore A and one other column, eleven in all.
    nlohmann::json doc = {{"frames", {{{"type", "spreadsheet"}, {"widths", std::vector<int>(12, 30)}, {"rows", rows}}}}};
    WriteFile(*dir_ / "big.json", doc.dump());
    ASSERT_EQ(RunFw3({"build", (*dir_ / "big.json").string(), "-o", (*dir_ / "big.fw3").string()}).status, 0);
    RunResult file = RunFw3({"text", (*dir_ / "big.fw3").string()});
    RunOptions noTemp;
    // The second run gets a TMPDIR that does not exist, so no temporary file can be created there.
    noTemp.env["TMPDIR"] = (*dir_ / "no-such-dir").string();
    RunResult memory = RunFw3({"text", (*dir_ / "big.fw3").string()}, noTemp);
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(memory.status, 0) << memory.err;
    // A plain truth check: on a mismatch EXPECT_EQ would print both outputs, each more than a
    // megabyte.
    EXPECT_TRUE(file.out == memory.out);
    const std::vector<std::string> lines = Lines(file.out);
    // One heading, eleven bands of 2002 lines and ten blank lines between them: 22033 lines.
    ASSERT_EQ(lines.size(), 1 + 11 * (2000 + 2) + 10u);
    for (int band = 0; band < 11; ++band) {
        const size_t first = 1 + band * (2000 + 3);
        EXPECT_EQ(Words(lines[first]), (std::vector<std::string>{"A", std::string(1, char('B' + band))}));
        for (int r : {0, 999, 1999})
            EXPECT_EQ(Words(lines[first + 2 + r]), (std::vector<std::string>{cell(r, 0), cell(r, band + 1)}));
    }
}

TEST_F(Formats, TextUsageErrors) {
    // A negative width, a width that is no number, and options given to a command that does not
    // take them must all end with status 2.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"text", "--width", "-3", "x.fw3"},
                                                 {"text", "--width", "wide", "x.fw3"},
                                                 {"html", "--width", "40", "x.fw3"},
                                                 {"text", "--bom", "x.fw3"}}) {
        RunResult r = RunFw3(args);
        // The message reads args[1] and args[2], so a new case needs at least three arguments.
        EXPECT_EQ(r.status, 2) << args[1] << " " << args[2];
    }
}

// ---- CSV ----

TEST_F(Formats, CsvForSpreadsheetsIsTheSameBytesAfterAByteOrderMark) {
    // U+FEFF in UTF-8.
    const std::string bom = "\xEF\xBB\xBF";
    for (const char *stem : {"addresses", "budget"}) {
        const fs::path doc = kExamples / (std::string(stem) + ".fw3");
        RunResult plain = RunFw3({"csv", doc.string()}), marked = RunFw3({"csv", "--bom", doc.string()});
        RunResult sheet = RunFw3({"csv", "--spreadsheet", doc.string()});
        ASSERT_EQ(plain.status, 0);
        EXPECT_EQ(plain.out, ReadFile(kExamples / "expected" / (std::string(stem) + ".1.csv")));
        EXPECT_EQ(marked.out, bom + plain.out);
        EXPECT_EQ(sheet.out, bom + plain.out);  // nothing in them looks like a formula
    }
    // One file per table section: each begins with the mark.
    ScratchDir out;
    // The output path ends in a slash, and the tables are then read from inside that directory
    // under the document's name and a number.
    ASSERT_EQ(RunFw3({"csv", "--bom", (kExamples / "outline.fw3").string(), "-o", out.path().string() + "/"}).status, 0);
    for (const char *name : {"outline.2.csv", "outline.4.csv"})
        EXPECT_EQ(ReadFile(out / name), bom + ReadFile(kExamples / "expected" / name)) << name;
}

TEST_F(Formats, CsvForSpreadsheetsKeepsFormulaLikeTextsAsText) {
    // The raw string needs its own delimiter J, because the text "@SUM(A1)" contains the two
    // characters that would end a plain one. The last cell's value includes its quotation marks.
    WriteFile(*dir_ / "risky.json", R"J({"frames": [{"type": "database", "fields": ["=Name", "Code"],
        "records": [["=A1+B1", "00001"], ["1E5", "-8"], ["@SUM(A1)", "+5"], ["Äpfel, rot", "-A1"], ["12.50", "\"=1\""]]}]})J");
    ASSERT_EQ(RunFw3({"build", (*dir_ / "risky.json").string(), "-o", (*dir_ / "risky.fw3").string()}).status, 0);
    RunResult r = RunFw3({"csv", "--spreadsheet", (*dir_ / "risky.fw3").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // An apostrophe goes before formula-like texts, also in the header, and before 00001 and 1E5,
    // which a spreadsheet would turn into other numbers. -8 and +5 are ordinary numbers and stay.
    // The last cell begins with a quotation mark, not with =, so it is quoted but gets no
    // apostrophe.
    EXPECT_EQ(r.out,
              "\xEF\xBB\xBF'=Name,Code\r\n'=A1+B1,'00001\r\n'1E5,-8\r\n'@SUM(A1),+5\r\n\"Äpfel, rot\",'-A1\r\n"
              "12.50,\"\"\"=1\"\"\"\r\n");
    // Without the option the values are written as they are; the quoting for commas and quotation
    // marks is the same.
    RunResult plain = RunFw3({"csv", (*dir_ / "risky.fw3").string()});
    EXPECT_EQ(plain.out, "=Name,Code\r\n=A1+B1,00001\r\n1E5,-8\r\n@SUM(A1),+5\r\n\"Äpfel, rot\",-A1\r\n12.50,\"\"\"=1\"\"\"\r\n");
}

// ---- Markdown ----

TEST_F(Formats, MarkdownHasAHeadingPerSectionAndAPipeTablePerTable) {
    RunResult r = RunFw3({"md", ComposedPath().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    std::vector<std::string> headings;
    for (const std::string &l : lines)
        if (l.rfind("# ", 0) == 0) headings.push_back(l);
    EXPECT_EQ(headings, (std::vector<std::string>{"# Composed", "# Ledger", "# People"}));
    const Composed &c = ComposedDocument();
    auto header = std::find(lines.begin(), lines.end(), "| A | B | C | D | E | F | G | H | I | J | K | L | M | N | O | P | Q | R | S | T |");
    // Fatal, because the loop below reads relative to this iterator.
    ASSERT_NE(header, lines.end());
    for (size_t row = 0; row < c.cells.size(); ++row) {
        std::string expect = "|";
        for (const std::string &cell : c.cells[row]) expect += " " + cell + " |";
        // Row 0 is two lines below the header, behind the line of dashes. The expected row is
        // built from the raw cell texts, so these must not contain anything Markdown has to
        // escape.
        EXPECT_EQ(*(header + 2 + static_cast<long>(row)), expect);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "| Name | Code | Note |"), lines.end());
}

// --markup: the marks of plain-text mail next to the words, closed before
// a tab (which still reaches its stop), at a line break and at the
// paragraph's end; wrapped as text.
TEST_F(Formats, MarkupMarksAttributesNextToTheWords) {
    const std::vector<std::string> memo = Lines(Text(kExamples / "memo.fw3", {"--markup"}));
    // Marks take up columns: "*To:*" is five wide, and five spaces bring the next field to its
    // stop at 10. The literal is split before "1st" because a hexadecimal escape would take in the
    // 1 as another digit.
    for (const char *line : {"                          *MEMORANDUM*", "*To:*     All staff           Copy:     Board",
                             "     2.   Travel is *_frozen_* until the\xC2\xA0" "1st of May.",
                             "     the  /figures/  in  the attached spreadsheet before the"})
        EXPECT_NE(std::find(memo.begin(), memo.end(), line), memo.end()) << line;
    WriteFile(*dir_ / "marked.json", R"({"frames": [{"type": "text", "text": [
        {"attributes": ["bold"]}, "aaaa bbbb cccc ", {"attributes": []}, "dddd ", {"attributes": ["italic"]}, "ee",
        {"attributes": ["bold"]}, "x", {"special": true}, "y", {"attributes": []}, " z  ",
        {"attributes": ["underline"]}, "   ", {"attributes": []}, "w", {"lineEnd": true}]},
        {"type": "spreadsheet", "rows": [[{"text": " 12 ", "align": "right", "attributes": ["bold", "italic"]}, "3"]]}]})");
    ASSERT_EQ(RunFw3({"build", (*dir_ / "marked.json").string(), "-o", (*dir_ / "marked.fw3").string()}).status, 0);
    // The first line is 16 wide with its marks, and " dddd" would make it 21, so it wraps at 20.
    // The special item gives a line break, with the bold closed before it and opened again after
    // it. Underlined spaces get no marks, and the spaces of " 12 " stay outside its marks. The
    // second heading, longer than 20, wraps too.
    EXPECT_EQ(Text(*dir_ / "marked.fw3", {"--markup", "--width", "20"}),
              "=== [1] (text) ===\n*aaaa bbbb cccc*\ndddd /ee/*x*\n*y* z     w\n\n=== [2]\n(spreadsheet) ===\n"
              "A          B\n---------  ---------\n  */12/*   */3/*\n");  // (a cell without attributes of its own reports the last ones)
    EXPECT_EQ(Text(*dir_ / "marked.fw3", {"--width", "20"}).find_first_of("*/_"), std::string::npos);
}

// A spreadsheet that grows a column in its second row: in Markdown a new
// table with the new header; in text the header again, with the column.
TEST_F(Formats, ColumnsAddedMidTableGetANewHeader) {
    // The document declares two columns and widths for two, but its second row has three cells,
    // and the third row has two again.
    WriteFile(*dir_ / "grows.json", R"({"frames": [{"type": "spreadsheet", "name": "Grows", "columns": 2,
        "widths": [6, 4], "rows": [["a", "b"], ["c", "d", "e"], ["f", "g"]]}]})");
    ASSERT_EQ(RunFw3({"build", (*dir_ / "grows.json").string(), "-o", (*dir_ / "grows.fw3").string()}).status, 0);
    // The row after the growth has no third value and still gets an empty cell, so that it matches
    // the new header.
    EXPECT_EQ(RunFw3({"md", (*dir_ / "grows.fw3").string()}).out,
              "# Grows\n\n| A | B |\n| --- | --- |\n| a | b |\n\n| A | B | C |\n| --- | --- | --- |\n| c | d | e |\n"
              "| f | g |  |\n");
    // Column C has no width in the document and comes out 4 wide, like B before it. No blank line
    // separates the two headers.
    EXPECT_EQ(RunFw3({"text", (*dir_ / "grows.fw3").string()}).out,
              "=== [1] Grows (spreadsheet) ===\nA       B\n------  ----\na       b\nA       B     C\n------  ----  ----\n"
              "c       d     e\nf       g\n");
}

}  // namespace
}  // namespace fw3::clitest

// Outputs keep to what a document shows: the cells and rows after a table's
// content, the sections that show nothing, the grids declared far beyond
// what a file holds.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "builder/document.h"
#include "cli_helpers.h"
#include "run.h"

namespace fw3::clitest {
namespace {

namespace b = fw3::build;

fs::path Write(const ScratchDir &dir, const std::string &name, const b::Document &doc) {
    WriteFile(dir / name, Bytes(doc.bytes()));
    return dir / name;
}

// A spreadsheet of six columns whose rows end in cells without a block,
// with rows without any cell block inside it and after it.
b::Spreadsheet RaggedSheet() {
    b::Spreadsheet s;
    s.name = b::NameText("Ragged");
    s.widths = {5, 5, 5, 5, 5, 5};
    s.rows = {
        b::Row{b::TextCell("a"), b::EmptyCell(), b::TextCell("b"), b::EmptyCell(), b::EmptyCell(), b::EmptyCell()},
        b::Row::NoBlock(),
        b::Row{},
        b::Row{b::EmptyCell(), b::BlankCell()},
        b::Row::NoBlock(),
        b::Row{b::EmptyCell(), b::EmptyCell()},
    };
    return s;
}

TEST(Tables, CellsAndRowsAfterTheLastCellBlockAreLeftOut) {
    ScratchDir dir;
    b::Document doc;
    doc.Add(RaggedSheet());
    const fs::path path = Write(dir, "ragged.fw3", doc);

    RunResult csv = RunFw3({"csv", path.string()});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Cells without a block between two with one stay; a row without any
    // before a later one is a row of one empty cell.
    EXPECT_EQ(csv.out, "a,,b\r\n\r\n\r\n,\r\n");

    RunResult json = RunFw3({"json", path.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json rows = nlohmann::json::parse(json.out).at("sections").at(0).at("rows");
    ASSERT_EQ(rows.size(), 4u) << rows;
    const std::vector<size_t> lengths = {3, 1, 1, 2};
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].size(), lengths[i]) << rows[i];
    EXPECT_TRUE(rows[0][1].is_null());
    EXPECT_EQ(rows[0][2].at("text"), "b");
    EXPECT_TRUE(rows[1][0].is_null());
    EXPECT_EQ(rows[3][1].at("text"), "");  // a blank cell block is a cell
    EXPECT_EQ(nlohmann::json::parse(json.out)["sections"][0].at("columns").size(), 6u);

    RunResult html = RunFw3({"html", path.string()});
    ASSERT_EQ(html.status, 0) << html.err;
    const std::string body = html.out.substr(html.out.find("<tbody>"));
    size_t rowsShown = 0;
    for (size_t at = 0; (at = body.find("<tr>", at)) != std::string::npos; ++at) ++rowsShown;
    EXPECT_EQ(rowsShown, 4u) << body;
    EXPECT_TRUE(Contains(body, "<tr><td class=\"left\">a</td><td></td><td class=\"left\">b</td></tr>\n"))
        << body;

    RunResult info = RunFw3({"info", path.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(Contains(info.out, "6 columns, 4 rows")) << info.out;

    RunResult text = RunFw3({"text", path.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(LineCount(text.out), 3u + 4u) << text.out;  // heading, letters, rule, rows
}

// A table that declares 400 columns and 2001 rows but holds one cell.
b::Document DeclaredGrid() {
    b::Document doc;
    b::Spreadsheet s;
    s.widths.assign(400, 5);
    s.rows.push_back(b::Row{b::TextCell("x")});
    for (int i = 0; i < 2000; ++i) s.rows.push_back(b::Row::NoBlock());
    doc.Add(s);
    // The reading of a row looks a little past its block: room for it.
    doc.Add(b::Block(b::kKindFiller).Size(1024));
    return doc;
}
constexpr uint64_t kGridCells = 400 * 2001;

TEST(Tables, ADeclaredGridWritesOnlyWhatItHolds) {
    ScratchDir dir;
    const fs::path path = Write(dir, "grid.fw3", DeclaredGrid());
    struct Case {
        const char *format;
        size_t most;  // bytes: the column letters and what the cell takes
    } cases[] = {{"text", 4000}, {"html", 20000}, {"json", 20000}, {"csv", 3}, {"info", 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        RunResult r = RunFw3({c.format, path.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LE(r.out.size(), c.most);
    }
    EXPECT_EQ(RunFw3({"csv", path.string()}).out, "x\r\n");
    EXPECT_TRUE(Contains(RunFw3({"info", path.string()}).out, "400 columns, 1 row\n"));
}

TEST(Tables, MaxCellsStopsTheConversionWithOneLine) {
    ScratchDir dir, out;
    const fs::path grid = Write(dir, "grid.fw3", DeclaredGrid());
    b::Document records;
    b::Database base;
    base.widths = std::vector<uint16_t>(50, 5);
    base.names = std::vector<b::Cell>(50, b::TextCell("f"));
    for (int r = 0; r < 100; ++r) base.records.push_back(b::Row{b::TextCell("v")});
    records.Add(base);
    const fs::path database = Write(dir, "records.fw3", records);
    struct Case {
        fs::path doc;
        uint64_t limit;
    } refused[] = {{grid, 1000}, {grid, kGridCells - 1}, {database, 4999}};
    for (const Case &c : refused)
        for (const char *format : kFormats) {
            SCOPED_TRACE(c.doc.filename().string() + " " + format + " " + std::to_string(c.limit));
            const std::string target =
                std::string(format) == "csv" ? (out / "tables").string() + "/" : (out / "result").string();
            RunResult r = RunFw3({format, c.doc.string(), "--max-cells", std::to_string(c.limit), "-o", target});
            ExpectOneError(r, c.doc.string(), "its tables hold more than " + std::to_string(c.limit) + " cells");
            EXPECT_TRUE(Contains(r.err, "--max-cells")) << r.err;
            EXPECT_TRUE(ListTree(out.path()).empty()) << ListTree(out.path()).front();
        }
    // Exactly as many cells as allowed: converted.
    for (const Case &c : {Case{grid, kGridCells}, Case{database, 5000}}) {
        RunResult r = RunFw3({"csv", c.doc.string(), "--max-cells", std::to_string(c.limit)});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // The whole tree command takes the option too.
    RunResult tree = RunFw3({"convert", "--to", "text", "--max-cells", "10", "-o", (out / "tree").string(), grid.string()});
    EXPECT_EQ(tree.status, 1);
    EXPECT_TRUE(Contains(tree.err, "its tables hold more than 10 cells")) << tree.err;
    EXPECT_EQ(RunFw3({"text", grid.string(), "--max-cells", "0"}).status, 2);
}

// 4000 columns by 2501 rows without a block: a few kilobytes declaring
// more cells than the default limit allows.
TEST(Tables, TheDefaultLimitStopsAHugeDeclaredGrid) {
#ifdef FW3_UNDER_ASAN
    GTEST_SKIP() << "ten million cells take long under the sanitizers";
#endif
    ScratchDir dir;
    b::Document doc;
    b::Spreadsheet s;
    s.widths.assign(4000, 5);
    s.rows.assign(2501, b::Row::NoBlock());
    doc.Add(s);
    doc.Add(b::Block(b::kKindFiller).Size(1024));
    const fs::path path = Write(dir, "huge.fw3", doc);
    ASSERT_LT(fs::file_size(path), 64u * 1024);
    ExpectOneError(RunFw3({"info", path.string()}), path.string(), "its tables hold more than 10000000 cells");
}

// ---- Sections that show nothing ----

TEST(Sections, EmptyUnnamedSectionsAreLeftOutAndTheOthersNumberedFromOne) {
    ScratchDir dir;
    b::Document doc;
    for (int i = 0; i < 40; ++i) doc.Add(b::WordFrame{});
    doc.Add(b::WordFrame{.text = b::Text::Plain("Hello", b::ParaFormat{}), .name = b::NameText("Memo")});
    for (int i = 0; i < 40; ++i) doc.Add(b::WordFrame{});
    b::Spreadsheet blank;  // unnamed, no cell block anywhere
    blank.widths = {5, 5};
    blank.rows = {b::Row::NoBlock(), b::Row{b::EmptyCell()}};
    doc.Add(blank);
    doc.Add(b::WordFrame{.name = b::NameText("Named, empty")});
    b::Spreadsheet sheet;
    sheet.widths = {5};
    sheet.rows = {b::Row{b::TextCell("cell")}};
    doc.Add(sheet);
    const fs::path path = Write(dir, "sparse.fw3", doc);

    RunResult text = RunFw3({"text", path.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "=== [1] Memo (text) ===\nHello\n\n=== [2] Named, empty (text) ===\n\n"
                        "=== [3] (spreadsheet) ===\nA\n-----\ncell\n");  // column A's stored width, 5
    RunResult info = RunFw3({"info", path.string()});
    EXPECT_TRUE(Contains(info.out, "\n3 sections\n")) << info.out;
    const nlohmann::json json = nlohmann::json::parse(RunFw3({"json", path.string()}).out);
    ASSERT_EQ(json.at("sections").size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(json["sections"][i].at("index"), i + 1);
    // Section numbers are the ones shown.
    EXPECT_EQ(RunFw3({"csv", path.string(), "--section", "3"}).out, "cell\r\n");
    // The trace shows every call the filter made, the empty sections' too.
    RunResult trace = RunFw3({"trace", path.string()});
    ASSERT_EQ(trace.status, 0) << trace.err;
    EXPECT_GT(LineCount(trace.out), 160u);
}

// A spreadsheet that follows a narrower one is a section of its own, named
// or not: the columns it announces are no extension of the first's (only a
// row wider than its table's columns extends them, and it announces no
// name).
TEST(Sections, AWiderSpreadsheetAfterANarrowerOneIsASectionOfItsOwn) {
    struct Case {
        const char *name;  // of the second spreadsheet, or null
        const char *shown;
    } cases[] = {{"Wider", "Wider"}, {nullptr, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        ScratchDir dir;
        b::Document doc;
        b::Spreadsheet narrow;
        narrow.name = b::NameText("Narrow");
        narrow.widths = {5, 5};
        narrow.rows = {b::Row{b::TextCell("a"), b::TextCell("b")}};
        doc.Add(narrow);
        b::Spreadsheet wide;
        if (c.name != nullptr) wide.name = b::NameText(c.name);
        wide.widths = {5, 5, 5, 5};
        wide.rows = {b::Row{b::TextCell("c"), b::TextCell("d"), b::TextCell("e"), b::TextCell("f")}};
        doc.Add(wide);
        const fs::path path = Write(dir, "two.fw3", doc);
        const nlohmann::json json = nlohmann::json::parse(RunFw3({"json", path.string()}).out);
        ASSERT_EQ(json.at("sections").size(), 2u) << json.dump();
        EXPECT_EQ(json["sections"][0].at("name"), "Narrow");
        EXPECT_EQ(json["sections"][1].value("name", ""), c.shown);
        EXPECT_EQ(json["sections"][0].at("columns").size(), 2u);
        EXPECT_EQ(json["sections"][1].at("columns").size(), 4u);
        EXPECT_EQ(RunFw3({"csv", path.string(), "--section", "1"}).out, "a,b\r\n");
        EXPECT_EQ(RunFw3({"csv", path.string(), "--section", "2"}).out, "c,d,e,f\r\n");
    }
}

TEST(Sections, ADocumentThatShowsNothingIsNoContentInEveryFormat) {
    ScratchDir dir;
    b::Document doc;
    for (int i = 0; i < 100; ++i) doc.Add(b::WordFrame{});
    const fs::path path = Write(dir, "blank.fw3", doc);
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        ScratchDir out;
        RunResult piped = RunFw3({format, path.string()});
        if (std::string(format) == "trace") {
            // Every call, as the filter made it.
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_TRUE(Contains(piped.out, "OutSectionType(0)")) << piped.out;
            continue;
        }
        ExpectOneError(piped, path.string(), "no Framework III content found");
        // Nothing at all on standard output: no page or file record begun.
        EXPECT_EQ(piped.out, "");
        const std::string target =
            std::string(format) == "csv" ? (out / "tables").string() + "/" : (out / "result").string();
        ExpectOneError(RunFw3({format, path.string(), "-o", target}), path.string(), "no Framework III content found");
        EXPECT_TRUE(ListTree(out.path()).empty());
    }
}

}  // namespace
}  // namespace fw3::clitest

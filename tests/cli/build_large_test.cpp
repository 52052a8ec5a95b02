// `fw3 build` as large as the format allows: a spreadsheet of a million
// cells and a text of 64 MB, the sizes the benchmark reads, made from
// descriptions and read back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run.h"

namespace fw3::clitest {
namespace {

namespace fs = std::filesystem;

// Each text names its own place (row 12, column 3 is "r12c3"), so a lost, repeated or misplaced
// cell changes the output. It holds nothing that JSON must escape or CSV must quote.
std::string CellText(int row, int column) { return "r" + std::to_string(row) + "c" + std::to_string(column); }

TEST(BuildLarge, AMillionCellSpreadsheetIsCutIntoTablesOfTheLargestSize) {
    constexpr int kRows = 100000, kColumns = 10;
    std::string json = R"({"frames": [{"type": "spreadsheet", "name": "Figures", "rows": [)";
    std::string csv;
    for (int r = 0; r < kRows; ++r) {
        json += r == 0 ? "[" : ",[";
        for (int c = 0; c < kColumns; ++c) {
            json += (c == 0 ? "\"" : ",\"") + CellText(r, c) + "\"";
            csv += (c == 0 ? "" : ",") + CellText(r, c);
        }
        json += "]";
        csv += "\r\n";
    }
    json += "]}]}";
    ScratchDir dir;
    WriteFile(dir / "sheet.json", json);
    RunResult built = RunFw3({"build", (dir / "sheet.json").string(), "-o", (dir / "sheet.fw3").string()});
    ASSERT_EQ(built.status, 0) << built.err;

    RunResult info = RunFw3({"info", (dir / "sheet.fw3").string()});
    ASSERT_EQ(info.status, 0) << info.err;
    // 100,000 rows are cut after 65,535, leaving 34,465 for a second table of the same name.
    EXPECT_NE(info.out.find("1  spreadsheet  Figures  10 columns, 65535 rows"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("2  spreadsheet  Figures  10 columns, 34465 rows"), std::string::npos) << info.out;
    RunResult tables = RunFw3({"csv", (dir / "sheet.fw3").string(), "-o", (dir / "csv").string() + "/"});
    ASSERT_EQ(tables.status, 0) << tables.err;
    ASSERT_EQ(ListDir(dir / "csv"), (std::vector<std::string>{"sheet.1.csv", "sheet.2.csv"}));
    // The two files joined must equal the rows as built, so the cut may neither add a line nor
    // drop one. Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of cells.
    EXPECT_TRUE(ReadFile(dir / "csv" / "sheet.1.csv") + ReadFile(dir / "csv" / "sheet.2.csv") == csv)
        << "every cell, in order";
}

TEST(BuildLarge, A64MegabyteTextIsCutIntoFramesAtParagraphs) {
    // Paragraphs of some 800 bytes, each with its number.
    std::vector<std::string> paragraphs;
    size_t size = 0;
    for (int p = 0; size < (size_t(64) << 20); ++p) {
        std::string text = "Paragraph " + std::to_string(p) + ".";
        while (text.size() < 800) text += " Some ordinary words of a long report, and figures: " + std::to_string(p);
        // The 2 stands for the two line ends that separate paragraphs in the description.
        size += text.size() + 2;
        paragraphs.push_back(std::move(text));
    }
    std::string plain;
    for (const std::string &p : paragraphs) plain += (plain.empty() ? "" : "\\n\\n") + p;  // JSON escapes
    ScratchDir dir;
    WriteFile(dir / "text.json", R"({"frames": [{"type": "text", "name": "Report", "plain": ")" + plain + "\"}]}");
    plain.clear();
    RunResult built = RunFw3({"build", (dir / "text.json").string(), "-o", (dir / "text.fw3").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    // The text alone comes to at least 64 MB, so a smaller file would have lost some of it.
    EXPECT_GT(fs::file_size(dir / "text.fw3"), size_t(64) << 20);

    RunOptions o;
    o.outFile = dir / "text.txt";
    RunResult text = RunFw3({"text", "--width", "0", (dir / "text.fw3").string()}, o);  // a paragraph a line
    ASSERT_EQ(text.status, 0) << text.err;
    // Every paragraph whole and in order, each frame a section named like
    // the text.
    const std::string out = ReadFile(dir / "text.txt");
    size_t at = 0, sections = 0, next = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        // On a last line without a line end, `end` is npos and substr stops at the end of the
        // text.
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.empty()) continue;
        // No paragraph can be taken for a heading, as each begins with "Paragraph".
        if (line.rfind("=== [", 0) == 0) {
            ++sections;
            EXPECT_NE(line.find("] Report (text) ==="), std::string::npos) << line;
            continue;
        }
        // Stops before paragraphs[next] would be read out of range, should the output hold more
        // lines than were written.
        ASSERT_LT(next, paragraphs.size());
        ASSERT_EQ(line, paragraphs[next]) << "paragraph " << next;
        ++next;
    }
    // Text missing from the end would pass the loop unnoticed; the count shows it.
    EXPECT_EQ(next, paragraphs.size());
    // A frame holds at most 65,535 bytes of text.
    EXPECT_GE(sections, size / 65535);
    // The loop stops just past 67,108,864 bytes, so size / 65535 is 1024: at least 1024 sections
    // are needed, and more than 2048 would mean frames less than about half full on average.
    EXPECT_LE(sections, 2 * (size / 65535));
}

}  // namespace
}  // namespace fw3::clitest

// Damaged documents: with --salvage, what was read before the damage in a
// complete file of every format, one warning line and exit status 3;
// without it, one error line, exit status 1 and no file. The document is
// cut at several places and has bytes changed; the tests know where each of
// its paragraphs, rows and records lies in the file and ask for every one
// that ends before the damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_helpers.h"
#include "damaged_samples.h"
#include "run.h"

namespace fw3::clitest {
namespace {

// The JSON's paragraphs, rows and records as the markers they begin with,
// in document order.
std::vector<std::string> JsonItems(const nlohmann::json &doc) {
    std::vector<std::string> items;
    for (const auto &s : doc.at("sections")) {
        if (s.at("type") == "text") {
            for (const auto &p : s.at("paragraphs")) {
                std::string text;
                for (const auto &c : p.at("content"))
                    if (c.contains("text")) text += c.at("text").get<std::string>();
                while (!text.empty() && text.back() == ' ') text.pop_back();
                items.push_back(text);
            }
        } else {
            for (const auto &row : s.at(s.at("type") == "spreadsheet" ? "rows" : "records")) {
                const auto &cells = row.is_array() ? row : row.at("fields");
                const auto &first = cells.at(0);
                items.push_back(first.is_object() ? first.at("text").get<std::string>() : first.get<std::string>());
            }
        }
    }
    return items;
}

void ExpectSalvaged(const std::string &format, const std::string &out, const std::vector<Item> &before,
                    uint64_t size) {
    if (format == "json") {
        const nlohmann::json doc = nlohmann::json::parse(out);  // throws when not valid
        EXPECT_FALSE(doc.at("damage").at("message").get<std::string>().empty());
        EXPECT_LE(doc.at("damage").at("offset").get<uint64_t>(), size);
        const std::vector<std::string> items = JsonItems(doc);
        ASSERT_GE(items.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(items[i], before[i].marker) << i;
    } else if (format == "html") {
        EXPECT_TRUE(out.size() > 16 && out.compare(out.size() - 16, 16, "</body>\n</html>\n") == 0) << out;
        EXPECT_TRUE(Contains(out, "<p class=\"damage\"><strong>Damaged document:</strong> "));
        if (!std::string(FW3_TIDY).empty()) {
            EXPECT_EQ(HtmlProblems(out), std::vector<std::string>{});
        }
        ExpectInOrder(out, before);
    } else if (format == "info") {
        EXPECT_TRUE(Contains(out, "\ndamage: ")) << out;
    } else if (format == "trace") {
        size_t breaks = 0;
        for (size_t at = 0; (at = out.find("OutBreak(1, 0)", at)) != std::string::npos; ++at) ++breaks;
        size_t paragraphs = 0;
        for (const Item &item : before) paragraphs += item.kind == 'p';
        EXPECT_GE(breaks, paragraphs);
        EXPECT_EQ(out.back(), '\n');
    } else {
        ExpectInOrder(out, before);
    }
}

TEST(Salvage, DamagedDocumentsGiveWhatWasReadBeforeTheDamageInEveryFormat) {
    const Sample &sample = TheSample();
    ASSERT_EQ(sample.items.size(), 71u);
    ForEachDamaged([](const Damaged &d, const fs::path &doc, const std::vector<Item> &before) {
        for (const char *f : kFormats) {
            const std::string format = f;
            SCOPED_TRACE(format);
            ScratchDir out;
            const std::string target = format == "csv" ? (out / "tables").string() + "/" : (out / "result").string();
            RunResult without = RunFw3({format, doc.string(), "-o", target});
            ExpectOneError(without, doc.string(), "damaged document: ");
            EXPECT_TRUE(ListTree(out.path()).empty());

            RunResult r = RunFw3({format, "--salvage", doc.string(), "-o", target});
            if (format == "csv" && before.size() <= 40) {
                // No table before the damage: nothing to write as CSV.
                ExpectOneError(r, doc.string(), "no table section could be read before it");
                EXPECT_TRUE(ListTree(out.path()).empty());
                continue;
            }
            ExpectDamageWarning(r, doc);
            // (The trace shows every call, the cut record's too.)
            for (const std::string &file : ListTree(out.path())) {
                if (d.absent != nullptr && format != "trace") {
                    EXPECT_FALSE(Contains(ReadFile(out / file), d.absent)) << file;
                }
            }
            if (format == "csv") {
                // One file per table section read, rows and records whole.
                const std::string sheet = ReadFile(out / "tables" / "sample.2.csv");
                std::string expected;
                for (const Item &item : before)
                    if (item.kind == 'r') {
                        const int n = std::stoi(item.marker.substr(4));
                        expected += item.marker + "," + std::to_string(n) + "," + std::to_string(n * 10) + "\r\n";
                    }
                EXPECT_EQ(sheet.substr(0, expected.size()), expected);
                EXPECT_TRUE(sheet.empty() || sheet.back() == '\n') << sheet;
                if (fs::exists(out / "tables" / "sample.3.csv")) {
                    const std::string people = ReadFile(out / "tables" / "sample.3.csv");
                    EXPECT_EQ(people.rfind("Name,City\r\n", 0), 0u);
                    EXPECT_EQ(people.back(), '\n');
                    if (before.size() > 60) ExpectInOrder(people, std::vector<Item>(before.begin() + 60, before.end()));
                }
                continue;
            }
            EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"result"});
            ExpectSalvaged(format, ReadFile(out / "result"), before, d.bytes.size());
        }
    });
}

// CSV to one output: the table sections after the first are read all the
// same, so damage after the first is told; --section N reads up to the
// section after N, as every other format does, and a whole section 2 is
// written whatever comes after it.
TEST(Salvage, CsvToOneOutputTellsDamageAfterItsTable) {
    ScratchDir dir;
    const std::string whole = ReadFile(kOutline);
    const fs::path cut = dir / "cut.fw3";
    WriteFile(cut, whole.substr(0, whole.size() * 56 / 64));
    const std::string costs = RunFw3({"csv", "--section", "2", kOutline.string()}).out;
    ASSERT_TRUE(Contains(costs, "Design,4,12000")) << costs;
    const std::string note = "fw3: " + cut.string() + ": note: wrote the first table section only";
    struct Case {
        std::vector<std::string> args;
        int status;
        bool damageTold, noted;
    } cases[] = {
        {{"csv", "--salvage"}, 3, true, true},
        {{"csv", "--section", "2"}, 0, false, false},
        {{"csv", "--salvage", "--section", "2"}, 0, false, false},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(cut.string());
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult r = RunFw3(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, costs);
        EXPECT_EQ(Contains(r.err, "fw3: " + cut.string() + ": damaged at byte "), c.damageTold) << r.err;
        EXPECT_EQ(Contains(r.err, note), c.noted) << r.err;
        EXPECT_EQ(LineCount(r.err), size_t{c.damageTold} + size_t{c.noted}) << r.err;
    }
    // Without --salvage the damage fails the document, as in every format.
    RunResult failed = RunFw3({"csv", cut.string(), "-o", (dir / "out.csv").string()});
    ExpectOneError(failed, cut.string(), "damaged document: ");
    EXPECT_FALSE(fs::exists(dir / "out.csv"));
}

// --bom: a table whose damage cuts a record short still begins with one
// byte-order mark, and has no other, however many of its lines came before.
TEST(Salvage, ABomTableCutInsideARecordHasOneMark) {
    const Sample &sample = TheSample();
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char *cutIn;  // the field the cut falls in
        std::vector<std::string> options;
        std::string expected;  // the whole output
    } cases[] = {
        {"City 01", {"--no-header"}, bom},
        {"City 01", {}, bom + "Name,City\r\n"},
        {"City 04", {"--no-header"}, bom + "Name 01,City 01\r\nName 02,City 02\r\nName 03,City 03\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cutIn) + ::testing::PrintToString(c.options));
        ScratchDir dir;
        const fs::path doc = dir / "sample.fw3";
        WriteFile(doc, sample.bytes.substr(0, sample.bytes.find(c.cutIn) + 3));
        std::vector<std::string> args = {"csv", "--salvage", "--bom", "--section", "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(doc.string());
        RunResult r = RunFw3(args);
        ExpectDamageWarning(r, doc);
        EXPECT_EQ(r.out, c.expected);
    }
}

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << from << " is not in the text";
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A memo missing only its last byte, which is in its name block, the
// file's last: every format but CSV (no table) gives every paragraph of the
// whole memo and says the damage; the name is the block the cut took.
TEST(Salvage, AMemoMissingItsLastByteKeepsEveryParagraph) {
    ScratchDir in;
    const std::string whole = ReadFile(kMemo);
    const fs::path doc = in / "memo.fw3";
    WriteFile(doc, whole.substr(0, whole.size() - 1));
    const fs::path expected = kExamples / "expected";
    RunResult text = RunFw3({"text", "--salvage", doc.string()});
    EXPECT_EQ(text.status, 3) << text.err;
    EXPECT_EQ(text.out, Replaced(ReadFile(expected / "memo.txt"), "=== [1] Memo (text) ===", "=== [1] (text) ==="));
    RunResult md = RunFw3({"md", "--salvage", doc.string()});
    EXPECT_EQ(md.status, 3) << md.err;
    EXPECT_EQ(md.out, Replaced(ReadFile(expected / "memo.md"), "# Memo\n", "# Section 1\n"));

    RunResult html = RunFw3({"html", "--salvage", doc.string()});
    std::string page = Replaced(ReadFile(expected / "memo.html"), "<h2>Memo</h2>\n", "");
    const size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(html.out.substr(0, end), page.substr(0, end));
    EXPECT_EQ(html.out.substr(html.out.size() - (page.size() - end)), page.substr(end));
    EXPECT_TRUE(Contains(html.out.substr(end), "<p class=\"damage\">")) << html.out;

    RunResult json = RunFw3({"json", "--salvage", doc.string()});
    ASSERT_EQ(json.status, 3) << json.err;
    nlohmann::json got = nlohmann::json::parse(json.out), want = nlohmann::json::parse(ReadFile(expected / "memo.json"));
    EXPECT_EQ(got.at("damage").at("offset"), whole.size() - 1);
    got.erase("damage");
    want["file"]["size"] = whole.size() - 1;
    want["sections"][0]["name"] = nullptr;
    EXPECT_EQ(got, want);

    RunResult info = RunFw3({"info", "--salvage", doc.string()});
    EXPECT_EQ(info.status, 3);
    EXPECT_TRUE(Contains(info.out, "1 section\ndamage: ")) << info.out;
}

// Without --salvage, the trace still prints every call up to the failure
// (the calls --salvage writes), then the error.
TEST(Salvage, TheTracePrintsTheCallsUpToTheFailure) {
    for (const Damaged &d : DamagedSamples()) {
        SCOPED_TRACE(d.what);
        ScratchDir dir;
        WriteFile(dir / "d.fw3", d.bytes);
        RunResult r = RunFw3({"trace", (dir / "d.fw3").string()});
        ExpectOneError(r, (dir / "d.fw3").string(), "damaged document: ");
        RunResult salvaged = RunFw3({"trace", "--salvage", (dir / "d.fw3").string(), "-o", (dir / "t").string()});
        EXPECT_EQ(salvaged.status, 3) << salvaged.err;
        const std::string all = ReadFile(dir / "t");
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(all.substr(0, r.out.size()), r.out);
    }
}

// The code page is chosen from the texts the reading goes through: cut
// where its last section's name block begins, a document is read by a
// salvaging reading past the missing block, and by its sample too; one
// without --salvage stops there, and its choice for a section before the
// damage is made without the texts it never reads.
TEST(Salvage, TheCodePageIsChosenFromWhatTheReadingReads) {
    ScratchDir dir;
    const nlohmann::json description = {
        {"frames",
         {{{"type", "text"}, {"name", "Story"}, {"plain", "The plan for the year is ready."}},
          {{"type", "text"}, {"name", "Notes"}, {"plain", "Read it before the meeting."}},
          {{"type", "text"},
           {"name", "Letter"},
           {"plain", "Дорогой друг, спасибо за письмо. Мы живём хорошо, погода тёплая, дети учатся в школе."}}}}};
    const std::string whole = ReadFile(Build(dir, "letter", description.dump(), {"--encoding", "866"}));
    ASSERT_EQ(Blocks(whole).back().second, 3) << "the last block is the name block";
    WriteFile(dir / "cut.fw3", whole.substr(0, Blocks(whole).back().first));
    const std::string cut = (dir / "cut.fw3").string();

    RunResult salvaged = RunFw3({"json", "--salvage", cut});
    ASSERT_EQ(salvaged.status, 3) << salvaged.err;
    const nlohmann::json doc = nlohmann::json::parse(salvaged.out);
    EXPECT_EQ(doc.at("encoding"), "CP866");
    EXPECT_TRUE(Contains(salvaged.out, "Дорогой друг")) << salvaged.out;

    RunResult first = RunFw3({"json", "--section", "1", cut});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(nlohmann::json::parse(first.out).at("encoding"), "CP437");
    ExpectOneError(RunFw3({"json", cut}), cut, "damaged document: ");
}

// A whole document reads the same with --salvage, and a tree is written in
// full but for its damaged document, which --salvage writes up to its
// damage with exit status 3.
TEST(Salvage, WholeDocumentsAreUnchangedAndTreesCountTheDamaged) {
    for (const fs::path &doc : {kMemo, kBudget, kAddresses, kOutline}) {
        for (const char *format : kFormats) {
            SCOPED_TRACE(doc.filename().string() + " " + format);
            RunResult plain = RunFw3({format, doc.string()}), salvage = RunFw3({format, "--salvage", doc.string()});
            EXPECT_EQ(salvage.status, plain.status) << salvage.err;
            EXPECT_EQ(salvage.out, plain.out);
            EXPECT_EQ(salvage.err, plain.err);
        }
    }
    ScratchDir in, out;
    fs::copy_file(kMemo, in / "memo.fw3");
    WriteFile(in / "cut.fw3", DamagedSamples()[2].bytes);
    RunResult without = RunFw3({"convert", "--to", "json", "-o", (out / "a").string(), in.path().string()});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(ListTree(out / "a"), std::vector<std::string>{"memo.json"});
    RunResult r = RunFw3({"convert", "--salvage", "--to", "json", "-o", (out / "b").string(), in.path().string()});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Contains(r.err, "fw3: " + (in / "cut.fw3").string() + ": damaged at byte ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "converted 2 of 2 files (0 failed, 1 with damage)")) << r.err;
    EXPECT_EQ(LineCount(r.err), 2u) << r.err;
    EXPECT_EQ(ListTree(out / "b"), (std::vector<std::string>{"cut.json", "memo.json"}));
    EXPECT_TRUE(nlohmann::json::parse(ReadFile(out / "b" / "cut.json")).contains("damage"));
}

}  // namespace
}  // namespace fw3::clitest

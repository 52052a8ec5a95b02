// Working through archives: `convert` gives each output its document's
// modification time and resumes a run that was stopped (--skip-existing),
// a document's CSV files appear all or none, and every converting
// subcommand writes one section alone (--section N).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_helpers.h"
#include "run.h"

namespace fw3::clitest {
namespace {

struct timespec ModifiedTime(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

void SetModifiedTime(const fs::path &path, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Archive : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(in / "sub");
        fs::copy_file(kMemo, in / "memo.fw3");
        fs::copy_file(kOutline, in / "sub" / "outline.fw3");
        // 1 March 1991 and a time with nanoseconds.
        SetModifiedTime(in / "memo.fw3", 667785600, 0);
        SetModifiedTime(in / "sub" / "outline.fw3", 667872000, 123456789);
    }
    RunResult Convert(const std::string &format, std::vector<std::string> extra = {}, RunOptions o = {}) {
        std::vector<std::string> args = {"convert", "--to", format, "-o", out.path().string(), in.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunFw3(args, o);
    }
    ScratchDir in, out;
};

TEST_F(Archive, OutputsKeepTheirDocumentsTimesInEveryFormatAndEitherWayOfWriting) {
    for (const char *named : {"", "1"}) {
        for (const char *format : kFormats) {
            SCOPED_TRACE(std::string(format) + (named[0] != '\0' ? " named" : " unnamed"));
            fs::remove_all(out.path());
            fs::create_directory(out.path());
            RunOptions o;
            if (named[0] != '\0') o.env["FW3_NAMED_TEMPORARIES"] = named;
            RunResult r = Convert(format, {}, o);
            ASSERT_EQ(r.status, 0) << r.err;
            for (const std::string &file : ListTree(out.path())) {
                SCOPED_TRACE(file);
                const fs::path source = in / (file.rfind("sub/", 0) == 0 ? "sub/outline.fw3" : "memo.fw3");
                const struct timespec want = ModifiedTime(source), got = ModifiedTime(out / file);
                EXPECT_EQ(got.tv_sec, want.tv_sec);
                // Windows keeps times in units of 100 ns.
                EXPECT_EQ(got.tv_nsec, kUnderWine ? want.tv_nsec / 100 * 100 : want.tv_nsec);
            }
        }
    }
    // Switched off: the time of writing.
    const time_t before = time(nullptr);
    ASSERT_EQ(Convert("text", {"--no-preserve-time"}).status, 0);
    EXPECT_GE(ModifiedTime(out / "memo.txt").tv_sec, before - 1);
}

TEST_F(Archive, SkipExistingLeavesWhatIsThereAndConvertsTheRest) {
    // A run stopped after one document: the other one's output is missing.
    ASSERT_EQ(Convert("html").status, 0);
    WriteFile(out / "memo.html", "kept as it is");
    fs::remove(out / "sub" / "outline.html");
    RunResult r = Convert("html", {"--skip-existing"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "converted 1 of 2 files (0 failed, 1 already converted)")) << r.err;
    EXPECT_EQ(ReadFile(out / "memo.html"), "kept as it is");
    EXPECT_EQ(ReadFile(out / "sub" / "outline.html"), RunFw3({"html", (in / "sub" / "outline.fw3").string()}).out);
    // Without it, every output is written anew.
    ASSERT_EQ(Convert("html").status, 0);
    EXPECT_NE(ReadFile(out / "memo.html"), "kept as it is");
    // Only a regular file under the output's own name counts.
    if (kUnderWine) return;  // wine shows a link of the host as what it leads to
    fs::remove(out / "memo.html");
    WriteFile(out / "elsewhere", "not an output");
    fs::create_symlink(out / "elsewhere", out / "memo.html");
    RunResult linked = Convert("html", {"--skip-existing"});
    EXPECT_TRUE(Contains(linked.err, "converted 1 of 2 files (0 failed, 1 already converted)")) << linked.err;
    EXPECT_FALSE(fs::is_symlink(out / "memo.html"));
    EXPECT_EQ(ReadFile(out / "elsewhere"), "not an output");
}

// With --to csv a document has a file per table section, which appear
// together: any one of them stands for all. A document without a table
// section has none and is read again.
TEST_F(Archive, SkipExistingTakesAnyCsvFileOfADocumentForAll) {
    ASSERT_EQ(Convert("csv").status, 0);
    EXPECT_EQ(ListTree(out.path()), (std::vector<std::string>{"sub/outline.2.csv", "sub/outline.4.csv"}));
    fs::remove(out / "sub" / "outline.2.csv");
    WriteFile(out / "sub" / "outline.4.csv", "kept");
    // Another document's files, and names like its own, do not count.
    WriteFile(out / "sub" / "outline.x.csv", "");
    WriteFile(out / "sub" / "outline.5.txt", "");
    WriteFile(out / "sub" / "outlines.2.csv", "");
    RunResult r = Convert("csv", {"--skip-existing"});
    EXPECT_TRUE(Contains(r.err, "converted 0 of 2 files (0 failed, 1 without a table section, 1 already converted)"))
        << r.err;
    EXPECT_EQ(ReadFile(out / "sub" / "outline.4.csv"), "kept");
    EXPECT_FALSE(fs::exists(out / "sub" / "outline.2.csv"));
    fs::remove(out / "sub" / "outline.4.csv");
    RunResult again = Convert("csv", {"--skip-existing"});
    EXPECT_TRUE(Contains(again.err, "converted 1 of 2 files (0 failed, 1 without a table section)")) << again.err;
    EXPECT_TRUE(fs::exists(out / "sub" / "outline.2.csv"));
}

// One file of a document's set that cannot take its name: the files given
// theirs before it are removed again, and the document fails with one line.
TEST_F(Archive, ADocumentsCsvFilesAppearAllOrNone) {
    for (const char *named : {"", "1"}) {
        SCOPED_TRACE(named[0] != '\0' ? "named" : "unnamed");
        fs::remove_all(out.path());
        fs::create_directories(out / "sub" / "outline.4.csv");  // a directory where a file must go
        RunOptions o;
        if (named[0] != '\0') o.env["FW3_NAMED_TEMPORARIES"] = named;
        RunResult r = Convert("csv", {}, o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "fw3: " + (in / "sub" / "outline.fw3").string() + ": ")) << r.err;
        EXPECT_FALSE(fs::exists(out / "sub" / "outline.2.csv"));
        EXPECT_EQ(ListDir(out / "sub"), std::vector<std::string>{"outline.4.csv"});
        // The same in `fw3 csv -o DIR/`.
        RunResult one = RunFw3({"csv", (in / "sub" / "outline.fw3").string(), "-o", (out / "sub").string() + "/"}, o);
        EXPECT_EQ(one.status, 1) << one.err;
        EXPECT_EQ(ListDir(out / "sub"), std::vector<std::string>{"outline.4.csv"});
    }
}

// --section N: that section alone, as the whole document's output shows it.
TEST(Section, EveryConvertingSubcommandWritesOneSection) {
    const std::string outline = kOutline.string();
    const std::string text = RunFw3({"text", outline}).out;
    RunResult notes = RunFw3({"text", "--section", "3", outline});
    ASSERT_EQ(notes.status, 0) << notes.err;
    EXPECT_EQ(notes.out.rfind("=== [3] Notes (text) ===\n", 0), 0u) << notes.out;
    const size_t from = text.find("=== [3]"), to = text.find("\n=== [4]");
    EXPECT_EQ(notes.out, text.substr(from, to - from));

    const nlohmann::json whole = nlohmann::json::parse(RunFw3({"json", outline}).out);
    const nlohmann::json one = nlohmann::json::parse(RunFw3({"json", "--section", "4", outline}).out);
    EXPECT_EQ(one.at("sections"), nlohmann::json::array({whole.at("sections").at(3)}));
    EXPECT_EQ(one.at("file"), whole.at("file"));

    RunResult html = RunFw3({"html", "--section", "2", outline});
    EXPECT_TRUE(Contains(html.out, "id=\"section-2\"")) << html.out;
    EXPECT_FALSE(Contains(html.out, "id=\"section-1\""));
    EXPECT_FALSE(Contains(html.out, "id=\"section-3\""));
    EXPECT_TRUE(Contains(html.out, "</html>\n"));
    RunResult md = RunFw3({"md", "--section", "1", outline});
    EXPECT_EQ(md.out.rfind("# Introduction\n", 0), 0u) << md.out;
    EXPECT_FALSE(Contains(md.out, "# Costs"));

    for (const char *format : {"text", "html", "json", "md"}) {
        SCOPED_TRACE(format);
        ExpectOneError(RunFw3({format, "--section", "5", outline}), outline,
                       "there is no section 5 (the document has 4 sections)");
    }
}

// The section written, the rest of the document is not read: damage after
// it is not seen; damage inside it is.
TEST(Section, TheRestOfTheDocumentIsNotRead) {
    ScratchDir dir;
    const std::string whole = ReadFile(kOutline);
    const fs::path cut = dir / "cut.fw3";
    WriteFile(cut, whole.substr(0, whole.find("Risks")));
    RunResult first = RunFw3({"text", "--section", "1", cut.string()});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("=== [1] Introduction (text) ===\n", 0), 0u) << first.out;
    ExpectOneError(RunFw3({"text", "--section", "3", cut.string()}), cut.string(), "damaged document");
}

}  // namespace
}  // namespace fw3::clitest

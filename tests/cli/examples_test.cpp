// The sample documents in examples/: each is what `fw3 build` makes of its
// description, and every conversion of it is, byte for byte, the one stored
// in examples/expected/ (scripts/regen-examples.sh writes them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run.h"

namespace fw3::clitest {
namespace {

namespace fs = std::filesystem;

// Compares what the command makes of the sample documents with the outputs stored beside them. The
// parameterized fixture takes one sample by its stem: its description is rebuilt, it is converted
// to the formats of kFormats, and its CSV files are checked as a set. The tests after it do the
// same through convert, first with options, then with all samples in one run. Stored names follow
// from the stem, so memo.fw3 goes with memo.txt, and the stored CSV files found by ExpectedCsv
// decide how many tables a sample must give.
const fs::path kExamples = FW3_EXAMPLES_DIR;
// Built from kExamples, so it must stay below it: constants of one file are initialized from top
// to bottom.
const fs::path kExpected = kExamples / "expected";

// `command` serves both as the command's own name and as the value of --to; `extension` ends the
// stored file's name and the name convert writes.
struct Format {
    const char *command;
    const char *extension;
};
// csv is not in the table because a document can give several CSV files or none; it is tested
// apart.
const Format kFormats[] = {
    {"text", "txt"}, {"html", "html"}, {"json", "json"}, {"trace", "trace"}, {"info", "info"}, {"md", "md"},
};

// The stored CSV files of a sample: STEM.N.csv, one per table section.
std::vector<std::string> ExpectedCsv(const std::string &stem) {
    // For "budget" this takes budget.1.csv and leaves budget.txt. The dot after the stem keeps out
    // a sample whose name merely starts the same way, and the size is tested first because size()
    // - 4 would wrap around on a shorter name. An empty result means that the sample has no table
    // section.
    std::vector<std::string> names;
    for (const std::string &name : ListDir(kExpected))
        if (name.rfind(stem + ".", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".csv")
            names.push_back(name);
    return names;
}

// The parameter is the stem, "memo" for examples/memo.fw3, from which the tests derive every path
// they use.
class Sample : public testing::TestWithParam<const char *> {
protected:
    std::string stem() const { return GetParam(); }
    fs::path document() const { return kExamples / (stem() + ".fw3"); }
};

TEST_P(Sample, IsWhatItsDescriptionBuilds) {
    ScratchDir tmp;
    RunResult r = RunFw3({"build", (kExamples / (stem() + ".json")).string(), "-o", (tmp / "built.fw3").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch prints the advice below and not the bytes of
    // two binary files.
    EXPECT_TRUE(ReadFile(tmp / "built.fw3") == ReadFile(document()))
        << "examples/" << stem() << ".fw3 is out of date: run scripts/regen-examples.sh";
}

TEST_P(Sample, ConvertsToTheStoredOutputInEveryFormat) {
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.command);
        RunResult r = RunFw3({f.command, document().string()});
        ASSERT_EQ(r.status, 0) << r.err;
        // A warning fails the test too, even when the output is right.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, ReadFile(kExpected / (stem() + "." + f.extension)));
    }
}

TEST_P(Sample, WritesEachTableSectionAsTheStoredCsv) {
    const std::vector<std::string> expected = ExpectedCsv(stem());
    ScratchDir tmp;
    RunResult r = RunFw3({"csv", document().string(), "-o", (tmp / "csv").string() + "/"});
    // Without a stored CSV file the sample must be refused with status 1 and a message, not pass
    // with nothing written.
    if (expected.empty()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("no spreadsheet or database section"), std::string::npos) << r.err;
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    // The names are compared before the contents, so a table too many or too few is caught as well
    // as a changed one.
    ASSERT_EQ(ListDir(tmp / "csv"), expected);
    for (const std::string &name : expected) EXPECT_EQ(ReadFile(tmp / "csv" / name), ReadFile(kExpected / name)) << name;
}

// A new sample must be added here and to both lists in ConvertWritesTheStoredOutputsForAllSamples.
// The stem becomes part of the test's name, where GoogleTest takes letters and digits but no
// dashes or dots.
INSTANTIATE_TEST_SUITE_P(Examples, Sample, testing::Values("memo", "budget", "addresses", "outline"),
                         [](const auto &info) { return std::string(info.param); });

// The options of text and CSV do in convert what they do for one document.
TEST(ExamplesTree, ConvertTakesTheTextAndCsvOptions) {
    struct Case {
        const char *to;
        std::vector<std::string> options;
        const char *doc;
        const char *output;  // the name in OUTDIR
    } cases[] = {
        {"text", {"--width", "40"}, "memo", "memo.txt"},
        {"text", {"--width", "0"}, "memo", "memo.txt"},
        {"text", {"--markup"}, "memo", "memo.txt"},
        {"csv", {"--spreadsheet"}, "budget", "budget.1.csv"},
        {"csv", {"--bom", "--header"}, "budget", "budget.1.csv"},
        {"csv", {"--no-header"}, "addresses", "addresses.1.csv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.to) + " " + c.options.front() + " " + c.doc);
        const std::string doc = (kExamples / (std::string(c.doc) + ".fw3")).string();
        std::vector<std::string> one = {c.to, doc};
        one.insert(one.end(), c.options.begin(), c.options.end());
        // Without -o the result comes on standard output; this is the reference for the file that
        // convert writes with the same options.
        RunResult alone = RunFw3(one);
        ASSERT_EQ(alone.status, 0) << alone.err;
        // The option changes the output: the case shows something.
        EXPECT_NE(alone.out, RunFw3({c.to, doc}).out);
        ScratchDir out;
        std::vector<std::string> tree = {"convert", "--to", c.to, "-q", "-o", out.path().string(), doc};
        tree.insert(tree.end(), c.options.begin(), c.options.end());
        RunResult r = RunFw3(tree);
        ASSERT_EQ(r.status, 0) << r.err;
        // The whole of standard output must equal one file, so a case has to be one whose result
        // goes into a single output.
        EXPECT_EQ(ReadFile(out / c.output), alone.out);
    }
}

// Many documents at once give the same files as one at a time.
TEST(ExamplesTree, ConvertWritesTheStoredOutputsForAllSamples) {
    const std::vector<std::string> documents = {"addresses.fw3", "budget.fw3", "memo.fw3", "outline.fw3"};
    std::vector<std::string> paths;
    for (const std::string &doc : documents) paths.push_back((kExamples / doc).string());

    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.command);
        // A directory for each format: files left by the one before would show up in ListTree.
        ScratchDir out;
        std::vector<std::string> args = {"convert", "--to", f.command, "-j", "3", "-o", out.path().string()};
        args.insert(args.end(), paths.begin(), paths.end());
        RunResult r = RunFw3(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected;
        // Drops the four characters of ".fw3" and adds the format's extension: memo.fw3 becomes
        // memo.txt.
        for (const std::string &doc : documents) expected.push_back(doc.substr(0, doc.size() - 4) + "." + f.extension);
        // The lists are compared in order, and an extension can change how names sort.
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(ListTree(out.path()), expected);
        for (const std::string &name : expected) EXPECT_EQ(ReadFile(out / name), ReadFile(kExpected / name)) << name;
    }

    // CSV comes last and apart, as its names cannot be derived from the documents. A sample
    // without tables adds none, and the run must still end with 0, though csv on that document
    // alone ends with 1.
    ScratchDir out;
    std::vector<std::string> args = {"convert", "--to", "csv", "-o", out.path().string()};
    args.insert(args.end(), paths.begin(), paths.end());
    RunResult r = RunFw3(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (const char *stem : {"addresses", "budget", "memo", "outline"})
        for (const std::string &name : ExpectedCsv(stem)) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(ListTree(out.path()), expected);
    for (const std::string &name : expected) EXPECT_EQ(ReadFile(out / name), ReadFile(kExpected / name)) << name;
}

}  // namespace
}  // namespace fw3::clitest

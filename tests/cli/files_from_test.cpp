// fw3 convert --files-from: the documents of a list, each keeping its
// folders below OUTDIR, so that a tree split into lists and converted list
// by list (on several machines, say) comes out as one run over the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run.h"

namespace fw3::clitest {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Checks that converting a list of paths gives the same output tree as converting the directory
// they lie in. The fixture lays out a small tree of samples; Whole converts it in one run as the
// reference, Listed converts a list from inside the tree, and ExpectSameTrees compares names and
// contents. The later tests cover what a list can get wrong: names with newlines, paths that lead
// outside, a list that does not exist and no input at all.
const fs::path kExamples = FW3_EXAMPLES_DIR;

bool Contains(const std::string &haystack, const std::string &needle) {
    return haystack.find(needle) != std::string::npos;
}

// GoogleTest makes a new fixture for each test, so a test may add files to the tree without
// disturbing the others.
class FilesFrom : public testing::Test {
protected:
    void SetUp() override {
        // The folders must come first, since copy_file does not create them.
        fs::create_directories(tree / "sub" / "deeper");
        fs::create_directories(tree / "other");
        fs::copy_file(kExamples / "memo.fw3", tree / "a.fw3");
        fs::copy_file(kExamples / "outline.fw3", tree / "sub" / "b.fw3");
        // The extension in capitals is on purpose: the document must be found when its folder is
        // searched, and its output is still c.txt.
        fs::copy_file(kExamples / "addresses.fw3", tree / "sub" / "deeper" / "c.FW3");
        fs::copy_file(kExamples / "budget.fw3", tree / "other" / "d.fw3");
        // The same name in two folders: two outputs, one in each.
        fs::copy_file(kExamples / "memo.fw3", tree / "other" / "a.fw3");
    }
    // The outputs of one run over the whole tree, and their contents.
    std::vector<std::string> Whole(const std::string &format, const fs::path &out) {
        // The tree is given by its path, yet the outputs are expected relative to its top, as
        // sub/b.txt, which is also how a listed path must come out.
        RunResult r = RunFw3({"convert", "--to", format, "-q", "-o", out.string(), tree.path().string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return ListTree(out);
    }
    // The names are compared first. A failed ASSERT leaves only this helper, so the calling test
    // goes on.
    void ExpectSameTrees(const fs::path &a, const fs::path &b) {
        ASSERT_EQ(ListTree(a), ListTree(b));
        for (const std::string &file : ListTree(a)) EXPECT_EQ(ReadFile(a / file), ReadFile(b / file)) << file;
    }
    // Runs fw3 convert in the tree's top directory on a list.
    RunResult Listed(const std::string &format, const fs::path &out, const std::string &list,
                     std::vector<std::string> extra = {}) {
        // `extra` has to bring --files-from itself, with "-" or with the path of the file "list"
        // in `lists`.
        std::vector<std::string> args = {"convert", "--to", format, "-q", "-o", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        RunOptions o;
        // Listed paths are taken from the current directory, so "sub/b.fw3" is found only when the
        // run starts at the top of the tree.
        o.cwd = tree.path();
        // An argument that is exactly "-" sends the list to standard input; "-0" is another string
        // and does not count. Otherwise the list is written to the file that the caller named.
        if (std::find(args.begin(), args.end(), "-") != args.end()) {
            o.input = list;
        } else {
            WriteFile(lists / "list", list);
        }
        return RunFw3(args, o);
    }
    // Outputs and lists have directories of their own, outside the tree, so that a run over the
    // tree does not meet them.
    ScratchDir tree, out, lists;
};

TEST_F(FilesFrom, ListsGiveTheOutputsOfOneRunOverTheTree) {
    const std::vector<std::string> expected = {"a.txt", "other/a.txt", "other/d.txt", "sub/b.txt", "sub/deeper/c.txt"};
    ASSERT_EQ(Whole("text", out / "whole"), expected);
    struct Case {
        const char *name;
        std::string list;
        bool nul, stdinList;
    };
    // The suffix s on the NUL-separated list keeps its whole length; as a plain C string it would
    // end after "a.fw3". In the list with directories, "sub/" stands for two documents and "other"
    // for two more, which with a.fw3 makes the same five.
    const Case cases[] = {
        {"lines in a file", "a.fw3\nother/a.fw3\nother/d.fw3\nsub/b.fw3\nsub/deeper/c.FW3\n", false, false},
        {"as find prints them, from standard input", "./a.fw3\n./sub/b.fw3\n./sub/deeper/c.FW3\n./other/d.fw3\n./other/a.fw3\n",
         false, true},
        {"NUL-separated, no separator at the end", "a.fw3\0other/a.fw3\0other/d.fw3\0sub/b.fw3\0sub/deeper/c.FW3"s,
         true, true},
        {"directories, empty lines and a trailing slash", "\na.fw3\n\nsub/\nother\n", false, false},
        {"the top directory itself", ".\n", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each case, so that outputs of an earlier one cannot make up for a
        // missing file.
        ScratchDir target;
        std::vector<std::string> extra = {"--files-from", c.stdinList ? "-" : (lists / "list").string()};
        if (c.nul) extra.push_back("-0");
        RunResult r = Listed("text", target / "out", c.list, extra);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ExpectSameTrees(out / "whole", target / "out");
    }
}

TEST_F(FilesFrom, ASplitListConvertedPartByPartGivesTheWholeRun) {
    Whole("csv", out / "whole");
    // Two parts, into one OUTDIR, as two machines would write it.
    ASSERT_EQ(Listed("csv", out / "split", "a.fw3\nsub/deeper/c.FW3\n", {"--files-from", "-"}).status, 0);
    // The second run writes into the directory the first one filled and must leave its files
    // alone. The two documents named a.fw3 are in different parts and still must not collide.
    ASSERT_EQ(Listed("csv", out / "split", "other/d.fw3\nsub/b.fw3\nother/a.fw3\n", {"--files-from", "-"}).status, 0);
    ExpectSameTrees(out / "whole", out / "split");
}

TEST_F(FilesFrom, NamesWithNewlinesNeedNulSeparators) {
    fs::copy_file(kExamples / "memo.fw3", tree / "two\nlines.fw3");
    RunResult nul = Listed("info", out / "nul", "two\nlines.fw3\0"s, {"--files-from", "-", "-0"});
    EXPECT_EQ(nul.status, 0) << nul.err;
    EXPECT_EQ(ListTree(out / "nul"), (std::vector<std::string>{"two\nlines.info"}));
    // Read as lines, the name is two names, neither of them there.
    RunResult lines = Listed("info", out / "lines", "two\nlines.fw3\n", {"--files-from", "-"});
    // Both halves must be reported: the run does not stop at the first name it cannot find.
    EXPECT_EQ(lines.status, 1);
    EXPECT_TRUE(Contains(lines.err, "fw3: two: No such file or directory")) << lines.err;
    EXPECT_TRUE(Contains(lines.err, "fw3: lines.fw3: No such file or directory")) << lines.err;
}

TEST_F(FilesFrom, PathsLeadingOutsideAreRefusedAndTheOthersGoOn) {
    ScratchDir outside;
    fs::copy_file(kExamples / "memo.fw3", outside / "x.fw3");
    const std::string absolute = (outside / "x.fw3").string();
    // From inside tree/sub, "../a.fw3" is a document that exists.
    RunOptions o;
    // Listed is not used here because it starts at the top of the tree, where "../a.fw3" would not
    // lead to a document.
    o.cwd = tree / "sub";
    // One good path is followed by three to refuse: one that climbs out, an absolute file and an
    // absolute directory.
    o.input = "b.fw3\n../a.fw3\n" + absolute + "\n" + outside.path().string() + "\n";
    RunResult r = RunFw3({"convert", "--to", "text", "-o", (out / "o").string(), "--files-from", "-"}, o);
    // A refused path makes the status 1 although b.fw3 is converted.
    EXPECT_EQ(r.status, 1);
    for (const std::string &refused : {std::string("../a.fw3"), absolute, outside.path().string()})
        EXPECT_TRUE(Contains(r.err, "fw3: " + refused + ": refused: a listed path must lead below the current directory"))
            << refused << "\n" << r.err;
    EXPECT_EQ(ListTree(out / "o"), (std::vector<std::string>{"b.txt"}));
    // If "../a.fw3" kept its folders below OUTDIR, its output would land beside "o"; nothing else
    // may be there.
    EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"o"}));
}

TEST_F(FilesFrom, ListAndArgumentsTogetherAndTheMistakes) {
    // Arguments and a list in one run: the arguments' documents at the top.
    RunResult both = Listed("text", out / "both", "sub/b.fw3\n", {"--files-from", "-", (tree / "other" / "d.fw3").string()});
    EXPECT_EQ(both.status, 0) << both.err;
    // The argument other/d.fw3 loses its folder and becomes d.txt, while the listed document keeps
    // "sub/".
    EXPECT_EQ(ListTree(out / "both"), (std::vector<std::string>{"d.txt", "sub/b.txt"}));

    RunResult missingList = RunFw3({"convert", "--to", "text", "-o", (out / "m").string(), "--files-from",
                                    (lists / "no-such-list").string()});
    EXPECT_EQ(missingList.status, 1);
    EXPECT_TRUE(Contains(missingList.err, (lists / "no-such-list").string() + ": No such file or directory"))
        << missingList.err;

    // Neither documents nor a list: this is a mistake in the command line, with status 2 where the
    // missing list gave 1, and OUTDIR must not have been created.
    RunResult nothing = RunFw3({"convert", "--to", "text", "-o", (out / "n").string()});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_TRUE(Contains(nothing.err, "--files-from")) << nothing.err;
    EXPECT_FALSE(fs::exists(out / "n"));
}

}  // namespace
}  // namespace fw3::clitest

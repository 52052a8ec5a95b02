// The command line's mistakes, each told in one line that begins "fw3:",
// names the option or argument and what it takes; the options every
// converting subcommand shares, given before the subcommand; the filter
// library that cannot be loaded; the inputs of `convert` that are missing.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "cli_helpers.h"
#include "run.h"

namespace fw3::clitest {
namespace {

// Runs fw3 with faulty or unusual command lines and checks its exit status, standard output and
// standard error. A table pairs each mistaken argument list with the line expected for it, and one
// loop runs the whole table in a single scratch directory. The other tests build their own runs:
// shared options placed before the subcommand are compared with a plain run, then a filter path
// that does not exist and inputs that are missing are tried. The expected status tells the two
// kinds of failure apart: 2 for a mistake in the command line, 1 when the line is well formed but
// the filter library or an input cannot be opened.
struct BadLine {
    std::vector<std::string> args;
    std::string message;  // the whole line, without its end
};

std::vector<BadLine> BadLines() {
    const std::string memo = kMemo.string(), outline = kOutline.string();
    return {
        {{}, "fw3: a subcommand is required: text, html, csv, json, trace, info, md, odt, ods, xlsx, convert, build"},
        {{"frobnicate", memo}, "fw3: unknown subcommand 'frobnicate' (see fw3 --help)"},
        {{"--no-such", "text", memo}, "fw3: unknown option '--no-such' before the subcommand (see fw3 --help)"},
        {{"text"}, "fw3: text needs FILE: the document, or - for standard input (see fw3 text --help)"},
        {{"text", memo, "--no-such-option"}, "fw3: text has no option --no-such-option (see fw3 text --help)"},
        {{"info", "--section", "2", outline}, "fw3: info has no option --section (see fw3 info --help)"},
        {{"text", "--header", memo}, "fw3: text has no option --header (see fw3 text --help)"},
        {{"text", memo, "extra"}, "fw3: unexpected argument 'extra' for text (see fw3 text --help)"},
        {{"csv", outline, "--section", "0"}, "fw3: --section must be 1 or more (not '0')"},
        {{"html", outline, "--section", "two"}, "fw3: --section must be a whole number, 1 or more (not 'two')"},
        {{"json", outline, "--section=99999999999"},
         "fw3: --section must be 1 or more, at most 4294967295 (not '99999999999')"},
        {{"text", memo, "--section"}, "fw3: --section needs N (see fw3 text --help)"},
        {{"text", memo, "-o", "a", "-o", "b"}, "fw3: --output can be given only once"},
        {{"text", memo, "-o"}, "fw3: --output needs FILE (see fw3 text --help)"},
        {{"text", "--width", "-3", memo}, "fw3: --width must be a whole number, 0 or more (not '-3')"},
        {{"text", "--max-cells", "0", memo}, "fw3: --max-cells must be 1 or more (not '0')"},
        {{"text", memo, "--encoding", "no-such-code-page"},
         "fw3: --encoding must be auto, a code page number such as 850 or an iconv name such as CP850 (unknown "
         "encoding: no-such-code-page)"},
        {{"convert", "--to", "pdf", "-o", "out", memo},
         "fw3: --to must be one of text, html, csv, json, trace, info, md, odt, ods, xlsx (not 'pdf')"},
        {{"convert", "--to", "text", memo},
         "fw3: convert needs --output OUTDIR: output directory (created when missing) (see fw3 convert --help)"},
        {{"convert", "-o", "out", memo}, "fw3: convert needs --to FORMAT: output format (see fw3 convert --help)"},
        {{"convert", "--to", "text", "-o", "out", "-j", "0", memo}, "fw3: --jobs must be from 1 to 1024 (not '0')"},
        {{"convert", "--to", "odt", "-o", "out"},
         "fw3: convert needs documents or directories, or --files-from FILE (see fw3 convert --help)"},
        {{"convert", "--to", "text", "-o", "out", "--files-from"}, "fw3: --files-from needs FILE (see fw3 convert --help)"},
        {{"convert", "--to", "md", "-o", "out", "--section", "2", memo},
         "fw3: convert has no option --section (see fw3 convert --help)"},
        {{"md", outline, "--section", "0"}, "fw3: --section must be 1 or more (not '0')"},
        {{"odt", memo, "--section", "x"}, "fw3: --section must be a whole number, 1 or more (not 'x')"},
        {{"ods", "--section"}, "fw3: --section needs N (see fw3 ods --help)"},
        {{"xlsx", memo, "--width", "3"}, "fw3: xlsx has no option --width (see fw3 xlsx --help)"},
        {{"ods", memo, "--output"}, "fw3: --output needs FILE (see fw3 ods --help)"},
        {{"trace", "--section", "1", memo}, "fw3: trace has no option --section (see fw3 trace --help)"},
        {{"--salvage", "--section", "2", "odt", memo},
         "fw3: unknown option '--section' before the subcommand (see fw3 --help)"},
        {{"convert", "--to", "text", "--to", "html", "-o", "out", memo}, "fw3: --to can be given only once"},
        {{"convert", "--to", "html", "--width", "40", "-o", "out", memo}, "fw3: --width is for --to text only"},
        {{"convert", "--to", "text", "--spreadsheet", "-o", "out", memo}, "fw3: --spreadsheet is for --to csv only"},
        {{"convert", "--to", "md", "--no-header", "-o", "out", memo}, "fw3: --no-header is for --to csv only"},
        {{"convert", "--to", "text", "--width", "-1", "-o", "out", memo},
         "fw3: --width must be a whole number, 0 or more (not '-1')"},
        {{"convert", "-o", "out", memo, "--to"}, "fw3: --to needs FORMAT (see fw3 convert --help)"},
        {{"build", (kExamples / "memo.json").string()},
         "fw3: build needs --output FILE.fw3: the document to write (- for standard output) (see fw3 build --help)"},
        {{"build", (kExamples / "memo.json").string(), "-o", "x.fw3", "--encoding", "no-such-code-page"},
         "fw3: --encoding must be a code page number such as 850 or an iconv name such as CP850 (unknown "
         "encoding: no-such-code-page)"},
        {{"--max-cells", "5", "build", (kExamples / "memo.json").string(), "-o", "x.fw3"},
         "fw3: build has no option --max-cells (see fw3 build --help)"},
        // Only the DOS code pages that the readers take.
        {{"build", (kExamples / "memo.json").string(), "-o", "x.fw3", "-e", "UTF-8"},
         "fw3: --encoding must be a code page number such as 850 or an iconv name such as CP850 (not a DOS code "
         "page that the readers take: UTF-8)"},
        {{"build", (kExamples / "memo.json").string(), "-o", "x.fw3", "-e", "UTF-16"},
         "fw3: --encoding must be a code page number such as 850 or an iconv name such as CP850 (not a DOS code "
         "page that the readers take: UTF-16)"},
        {{"build", (kExamples / "memo.json").string(), "-o", "x.fw3", "-e", "936"},
         "fw3: --encoding must be a code page number such as 850 or an iconv name such as CP850 (not a DOS code "
         "page that the readers take: 936)"},
        // After "--" every word is an argument.
        {{"text", "--", memo, "-x"}, "fw3: unexpected argument '-x' for text (see fw3 text --help)"},
        {{"text", "--"}, "fw3: text needs FILE: the document, or - for standard input (see fw3 text --help)"},
    };
}

TEST(UsageLines, EveryMistakeIsOneLineThatNamesTheOptionAndItsValues) {
    ScratchDir cwd;
    // Rows name relative outputs such as "out" and "x.fw3". Running in the scratch directory makes
    // anything created by mistake land where the check after the loop finds it.
    RunOptions o;
    o.cwd = cwd.path();
    for (const BadLine &bad : BadLines()) {
        std::string shown;
        // The joined arguments label a failure with its row; for the row without arguments the
        // label is empty.
        for (const auto &a : bad.args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunResult r = RunFw3(bad.args, o);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        // An ASSERT leaves the whole test, so rows after a failing one are not run. The steps
        // below treat the output as one line and cut its last character as the newline.
        ASSERT_EQ(LineCount(r.err), 1u) << r.err;
        std::string line = r.err.substr(0, r.err.size() - 1);
        // fw3.exe knows the code pages of its own tables alone, and names
        // them: " (this build reads the code pages 437, 737, ...)".
        if (const size_t pages = line.find(" (this build "); kUnderWine && pages != std::string::npos) {
            EXPECT_TRUE(Contains(line, "the code pages 437, 737, 775, 850,")) << line;
            // Erases from the space before the parenthesis through the closing one, hence the + 1:
            // with pages at 100 and ')' at 180, 81 characters go. The search for ')' starts at
            // pages, so an earlier parenthesis in the line cannot match. The length limit below is
            // applied after this cut.
            line.erase(pages, line.find(')', pages) + 1 - pages);
        }
        EXPECT_LE(line.size(), 200u) << line;
        if (bad.args.empty()) {
            // The list of subcommands ends with those this build has.
            EXPECT_EQ(line.rfind(bad.message, 0), 0u) << line;
        } else {
            // Compared in full, so changing the wording of a message means changing its row too.
            EXPECT_EQ(line, bad.message);
        }
    }
    // Checked once for all rows: a leftover shows that some rejected command still wrote, but not
    // which one.
    EXPECT_TRUE(ListDir(cwd.path()).empty());
}

// The options every converting subcommand shares may come before it, in
// any of their forms, and mean there what they mean after it.
TEST(UsageLines, SharedOptionsComeBeforeTheSubcommandToo) {
    const std::string expected = RunFw3({"text", kMemo.string()}).out;
    // Three spellings of the same options: value as a separate argument, value after "=", and
    // value attached to the short option. The values must leave the memo's text unchanged, since
    // each run is compared with the plain one.
    const std::vector<std::vector<std::string>> lines = {
        {"--filter", FW3_FILTER_LIBRARY, "-e", "437", "--max-cells", "1000", "text", kMemo.string()},
        {"--filter=" + std::string(FW3_FILTER_LIBRARY), "--encoding=437", "--max-cells=1000", "text", kMemo.string()},
        {"-e437", "--salvage", "text", kMemo.string()},
    };
    for (const auto &args : lines) {
        // The first argument is enough as a label because it differs in each row.
        SCOPED_TRACE(args.front());
        RunResult r = RunFw3(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
    // Before the subcommand as after it: a limit that stops the document.
    RunResult limited = RunFw3({"--max-cells", "5", "csv", kBudget.string()});
    // Equal output above would also result if the options were accepted and then dropped. Here the
    // limit has to take effect, and below the filter path has to reach the loader.
    ExpectOneError(limited, kBudget.string(), "more than 5 cells");
    RunResult missing = RunFw3({"--filter", "/nonexistent/libfw3filter.so", "text", kMemo.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "/nonexistent/libfw3filter.so")) << missing.err;
}

// "--" ends the options, as in every command of the system: a document
// whose name begins with "-" follows it.
TEST(UsageLines, TwoDashesEndTheOptions) {
    ScratchDir dir;
    fs::copy_file(kMemo, dir / "-memo.fw3");
    fs::copy_file((kExamples / "memo.json"), dir / "-memo.json");
    RunOptions o;
    o.cwd = dir.path();
    const std::string text = RunFw3({"text", kMemo.string()}).out;
    struct Case {
        std::vector<std::string> args;
        std::string written;  // the file it writes, or "" for standard output
    } cases[] = {
        {{"text", "--", "-memo.fw3"}, ""},
        {{"text", "--width", "65", "-o", "out.txt", "--", "-memo.fw3"}, "out.txt"},
        {{"--salvage", "text", "--", "-memo.fw3"}, ""},
        {{"convert", "--to", "text", "-o", "tree", "--", "-memo.fw3"}, "tree/-memo.txt"},
        {{"build", "-o", "built.fw3", "--", "-memo.json"}, "built.fw3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult r = RunFw3(c.args, o);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.written.empty()) {
            EXPECT_EQ(r.out, text);
        } else if (c.args[0] == "build") {
            EXPECT_EQ(ReadFile(dir / c.written), ReadFile(kMemo));
        } else {
            EXPECT_EQ(ReadFile(dir / c.written), text);
        }
    }
}

// A filter library that cannot be loaded: where its path came from, and
// why; one line.
TEST(UsageLines, AFilterThatCannotBeLoadedSaysWhereItWasLookedFor) {
    // An empty env means the row leaves FW3_FILTER alone; line holds the expected message without
    // its newline.
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string env;
        std::string line;
    } cases[] = {
        {"option", {"--filter", "/nonexistent/lib.so"}, "",
         "fw3: cannot load the filter library /nonexistent/lib.so: cannot open shared object file: No such file or "
         "directory"},
        {"environment", {}, "/nonexistent/lib.so",
         "fw3: cannot load the filter library /nonexistent/lib.so: cannot open shared object file: No such file or "
         "directory (named by FW3_FILTER)"},
    };
    // The rows are taken by non-const reference because under Wine the expected line is shortened
    // in place. The 32 characters removed are exactly "cannot open shared object file: ", which
    // leaves "lib.so: No such file or directory".
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // LoadLibrary's words for it are the system's error alone.
        if (kUnderWine) c.line.erase(c.line.find("cannot open shared object file: "), 32);
        RunOptions o;
        if (!c.env.empty()) o.env["FW3_FILTER"] = c.env;
        std::vector<std::string> args = {"text", kMemo.string()};
        // Added at the end, so --filter follows the subcommand here, while the test above gives it
        // first.
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunFw3(args, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.line + "\n");
    }
}

// Inputs of `convert` that are not there count as documents that failed.
TEST(UsageLines, ConvertCountsMissingInputsAsFailed) {
    ScratchDir out;
    const std::string missing = (out / "missing.fw3").string();
    RunResult r = RunFw3({"convert", "--to", "text", "-o", (out / "t").string(), missing});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can match only at the start, so the missing file must be reported
    // before anything else; the summary may follow.
    EXPECT_EQ(r.err.rfind("fw3: " + missing + ": No such file or directory\n", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, "fw3: converted 0 of 1 files (1 failed)")) << r.err;
    RunResult two = RunFw3({"convert", "--to", "text", "-o", (out / "u").string(), kMemo.string(), missing});
    // One failure is enough for status 1, even though the memo was converted.
    EXPECT_EQ(two.status, 1);
    EXPECT_TRUE(Contains(two.err, "fw3: converted 1 of 2 files (1 failed)")) << two.err;
    // The failed input leaves no file behind. Each run writes to its own subdirectory (t, u, v),
    // so this listing sees the second run alone.
    EXPECT_EQ(ListTree(out / "u"), std::vector<std::string>{"memo.txt"});
    // Named in a --files-from list too.
    ScratchDir cwd;
    fs::copy_file(kMemo, cwd / "memo.fw3");
    // Both names are relative, and the list lies beside memo.fw3 in the directory the command runs
    // in.
    WriteFile(cwd / "list", "memo.fw3\nmissing.fw3\n");
    RunOptions in;
    in.cwd = cwd.path();
    RunResult listed = RunFw3({"convert", "--to", "text", "-o", (out / "v").string(), "--files-from", "list"}, in);
    EXPECT_EQ(listed.status, 1);
    // The message repeats the name as the list spells it, not as a full path.
    EXPECT_TRUE(Contains(listed.err, "fw3: missing.fw3: No such file or directory\n")) << listed.err;
    EXPECT_TRUE(Contains(listed.err, "fw3: converted 1 of 2 files (1 failed)")) << listed.err;
}

// A document of a tree that fails is named with the separator the tree was
// named with: on Windows, a tree named C:\\a\\b gives C:\\a\\b\\sub\\doc.fw3,
// not C:\\a\\b/sub/doc.fw3.
TEST(UsageLines, ADocumentOfATreeIsNamedWithOneSeparator) {
    ScratchDir d;
    fs::create_directories(d / "tree" / "sub");
    WriteFile(d / "tree" / "sub" / "notadoc.fw3", "not a document\n");
    std::string tree = (d / "tree").string();
    char separator = '/';
    if (kUnderWine) {
        // The same folder as Windows names it: drive Z: is the host's root.
        std::replace(tree.begin(), tree.end(), '/', '\\');
        tree = "Z:" + tree;
        separator = '\\';
    }
    RunResult r = RunFw3({"convert", "--to", "text", "-q", "-o", (d / "out").string(), tree});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string named = tree + separator + "sub" + separator + "notadoc.fw3";
    EXPECT_EQ(r.err.rfind("fw3: " + named + ": ", 0), 0u) << r.err;
}

// On Windows "con.fw3" names the console in every folder: the line says
// whether the document or the output was meant, in words, not the system's
// "Invalid handle" or "Bad device type". (A real console takes an output
// straight, as any character device; wine's does not.)
TEST(UsageLines, ADeviceNameSaysWhetherTheInputOrTheOutputIsMeant) {
    if (!kUnderWine) GTEST_SKIP() << "only Windows names its devices in every folder";
    ScratchDir d;
    fs::copy_file(kMemo, d / "con.fw3");
    RunOptions o;
    o.cwd = d.path();
    RunResult in = RunFw3({"text", "con.fw3"}, o);
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.err, "fw3: con.fw3: the document cannot be read: CON is the name of a device on Windows, not of a file\n");
    RunResult out = RunFw3({"text", kMemo.string(), "-o", "con.txt"}, o);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(LineCount(out.err), 1u) << out.err;
    EXPECT_TRUE(Contains(out.err, "cannot create")) << out.err;
    EXPECT_TRUE(Contains(out.err, "con.txt: CON is the name of a device on Windows, not of a file")) << out.err;
}

}  // namespace
}  // namespace fw3::clitest

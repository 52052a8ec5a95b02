// The fw3 command as its users meet it: options and exit codes, where the
// output goes, the filter it loads, bad input, whole trees, and documents
// made with `fw3 build`.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder/document.h"
#include "cli_helpers.h"
#include "run.h"

namespace fw3::clitest {
namespace {

// ---- Options, help and exit codes ----

TEST(Usage, VersionAndHelp) {
    RunResult v = RunFw3({"--version"});
    EXPECT_EQ(v.status, 0);
    // The whole output is compared, so a banner or a second line would fail the test as much as a
    // wrong number.
    EXPECT_EQ(v.out, std::string("fw3 ") + FW3_EXPECTED_VERSION + "\n");

    RunResult h = RunFw3({"--help"});
    EXPECT_EQ(h.status, 0);
    for (const char *sub : {"text", "html", "csv", "json", "trace", "info", "md", "convert", "build"})
        EXPECT_TRUE(Contains(h.out, sub)) << sub;
    EXPECT_TRUE(Contains(h.out, "Exit status"));
}

TEST(Usage, EverySubcommandHasHelp) {
    for (const char *sub : {"text", "html", "csv", "json", "trace", "info", "md", "convert", "build"}) {
        SCOPED_TRACE(sub);
        RunResult r = RunFw3({sub, "--help"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "Usage:")) << r.out;
        // The blanks on both sides ask for the name as a word of its own: "md" inside a longer
        // word such as "command" does not count.
        EXPECT_TRUE(Contains(r.out, std::string(" ") + sub + " ")) << r.out;
        EXPECT_TRUE(Contains(r.out, "-o,--output")) << r.out;
    }
}

TEST(Usage, MistakesOnTheCommandLineExitWith2) {
    // Exit status 2 is kept for a command line that cannot be carried out as written; a document
    // that fails gives 1 in the tests below. Scripts can tell the two apart, so a new kind of
    // mistake belongs in this list.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"pdf", kMemo.string()},
        {"text"},
        {"text", kMemo.string(), "--no-such-option"},
        {"csv", kOutline.string(), "--section", "0"},
        {"csv", kOutline.string(), "--section", "two"},
        {"text", kMemo.string(), "--encoding", "no-such-code-page"},
        {"convert", "--to", "pdf", "-o", "out", kMemo.string()},
        {"convert", "--to", "text", kMemo.string()},
        {"convert", "--to", "text", "-o", "out", "-j", "0", kMemo.string()},
        {"build", (kExamples / "memo.json").string()},
        {"build", (kExamples / "memo.json").string(), "-o", "x.fw3", "--encoding", "no-such-code-page"},
    };
    // Some cases name their output relatively ("out", "x.fw3"). Running them in an empty scratch
    // directory keeps the source tree untouched and lets the listing after the loop show that no
    // case created anything.
    ScratchDir cwd;
    for (const auto &args : cases) {
        std::string shown;
        for (const auto &a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunOptions o;
        o.cwd = cwd.path();
        RunResult r = RunFw3(args, o);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(ListDir(cwd.path()).empty());
}

// ---- Where the output goes ----

TEST(Output, FileGetsExactlyWhatStandardOutputGets) {
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        RunResult shown = RunFw3({format, kOutline.string()});
        ASSERT_EQ(shown.status, 0) << shown.err;
        // Two empty outputs would be equal as well, so the comparison below means something only
        // once the first run is known to have printed text.
        ASSERT_FALSE(shown.out.empty());
        ScratchDir out;
        RunResult written = RunFw3({format, kOutline.string(), "-o", (out / "result").string()});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "");
        // The listing is compared as a whole: besides the right contents it shows that no
        // temporary file stays beside the result.
        EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"result"});
        EXPECT_EQ(ReadFile(out / "result"), shown.out);
        // "-o -" is standard output.
        EXPECT_EQ(RunFw3({format, kOutline.string(), "-o", "-"}).out, shown.out);
    }
}

TEST(Output, ReplacesAnExistingFile) {
    ScratchDir out;
    WriteFile(out / "memo.txt", "old contents\n");
    RunResult r = RunFw3({"text", kMemo.string(), "-o", (out / "memo.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out / "memo.txt"), RunFw3({"text", kMemo.string()}).out);
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"memo.txt"});
}

// A pipe or a device named with -o is written to, never replaced by a file.
TEST(Output, WritesIntoAPipeWithoutReplacingIt) {
    // Each case pairs a command with the bytes it must deliver, once for converted text and once
    // for a built document, since both kinds of subcommand take -o. The pipe's name is added to
    // the arguments in the loop.
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"text", kMemo.string()}, RunFw3({"text", kMemo.string()}).out},
        {{"build", (kExamples / "memo.json").string()}, ReadFile(kMemo)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ScratchDir dir;
        const fs::path fifo = dir / "pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reading end is opened before the run, and without blocking: a plain open for reading
        // would wait for a writer, and a writer without a reader would wait or fail. The output is
        // read only after the run has ended, so it must fit into the pipe's buffer, or the run
        // would block for ever.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", fifo.string()});
        RunResult r = RunFw3(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string got;
        char buf[4096];
        // With the run over there is no writer left, so read returns 0 once the buffer is drained
        // and the loop ends.
        for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        close(reader);
        // Compared inside EXPECT_TRUE so that a failure prints the number of bytes; EXPECT_EQ
        // would print the binary document itself.
        EXPECT_TRUE(got == c.expected) << got.size() << " bytes through the pipe";
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
        EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"pipe"});
    }
}

// -o writes where its name leads: through symbolic links to the file they
// lead to (replaced, the links kept), straight into a device, a pipe or a
// descriptor of the process.
TEST(Output, WritesWhereTheNameLeads) {
    if (kUnderWine) GTEST_SKIP() << "the links and devices of POSIX systems";
    const std::string text = RunFw3({"text", kMemo.string()}).out;
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    WriteFile(dir / "target.txt", "old\n");
    fs::create_symlink("target.txt", dir / "link.txt");
    // A relative link is resolved from the directory it stands in: sub/chain.txt leads to
    // ../link.txt, which leads to target.txt. The output has to follow both steps and land in
    // target.txt.
    fs::create_symlink("../link.txt", dir / "sub" / "chain.txt");
    fs::create_symlink("/dev/null", dir / "null.txt");
    fs::create_symlink(dir / "missing.txt", dir / "dangling.txt");
    // Taken before the first run. Each round must end with these very names, which rules out
    // temporary files and links that were turned into files.
    const std::vector<std::string> names = ListDir(dir.path());
    // The path in named goes to -o, and written is where the text must turn up. An empty written
    // stands for the device, from which nothing can be read back.
    struct Case {
        fs::path named, written;
    } cases[] = {
        {dir / "link.txt", dir / "target.txt"},
        {dir / "sub" / "chain.txt", dir / "target.txt"},
        {dir / "dangling.txt", dir / "missing.txt"},
        {dir / "null.txt", fs::path()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named.string());
        RunResult r = RunFw3({"text", kMemo.string(), "-o", c.named.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        if (!c.written.empty()) {
            EXPECT_EQ(ReadFile(c.written), text);
        }
        // All the links are looked at after each run, not just the one written through, because
        // chain.txt passes over link.txt and both end at the same file.
        for (const Case &link : cases) EXPECT_TRUE(fs::is_symlink(link.named)) << link.named;
        // The run through dangling.txt creates this file. It is removed so that the listing
        // matches names again; in the other rounds it does not exist, and fs::remove then does
        // nothing.
        fs::remove(dir / "missing.txt");
        EXPECT_EQ(ListDir(dir.path()), names);
        EXPECT_EQ(ListDir(dir / "sub"), std::vector<std::string>{"chain.txt"});
    }
    // The run wrote into /dev/null through this link. Replacing the link would lose the target,
    // and replacing what it leads to would turn the device into a regular file, so both are
    // checked.
    EXPECT_EQ(fs::read_symlink(dir / "null.txt"), "/dev/null");
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);

    // Standard output, a pipe or a regular file, by the names of its
    // descriptor, and through a link to one.
    fs::create_symlink("/proc/self/fd/1", dir / "stdout.txt");
    for (const std::string &named : {std::string("/dev/fd/1"), std::string("/proc/self/fd/1"),
                                     (dir / "stdout.txt").string()}) {
        SCOPED_TRACE(named);
        RunResult piped = RunFw3({"text", kMemo.string(), "-o", named});
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, text);
        ScratchDir io;
        RunOptions o;
        // The second run has a regular file as its standard output. Its name in /dev/fd then leads
        // to a file that could be replaced, and the text would miss the descriptor the caller
        // holds; the listing below also shows that no second file was made.
        o.outFile = io / "out.txt";
        RunResult filed = RunFw3({"text", kMemo.string(), "-o", named}, o);
        EXPECT_EQ(filed.status, 0) << filed.err;
        EXPECT_EQ(ReadFile(io / "out.txt"), text);
        EXPECT_EQ(ListDir(io.path()), std::vector<std::string>{"out.txt"});
        EXPECT_TRUE(fs::is_symlink(dir / "stdout.txt"));
    }
}

// A link that leads nowhere for ever, one line.
TEST(Output, ALoopOfLinksFails) {
    if (kUnderWine) GTEST_SKIP() << "the links of POSIX systems";
    ScratchDir dir;
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    RunResult r = RunFw3({"text", kMemo.string(), "-o", (dir / "a").string()});
    // The two links lead to each other, a to b and b to a, so resolving them has no end. The
    // message is the C library's text for ELOOP, and the line names the document being converted
    // while the fault lies in the output.
    ExpectOneError(r, kMemo.string(), "Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
}

TEST(Output, IntoAMissingDirectoryFails) {
    ScratchDir out;
    const std::string target = (out / "no-such-dir" / "memo.txt").string();
    RunResult r = RunFw3({"text", kMemo.string(), "-o", target});
    // The line starts with the document's name, as for any failed conversion, and the reason holds
    // the directory that does not exist. Nothing is created on the way: the directory is not made
    // for a plain file name.
    ExpectOneError(r, kMemo.string(), (out / "no-such-dir").string());
    EXPECT_TRUE(ListDir(out.path()).empty());
}

TEST(Output, StandardInputReadsLikeAFile) {
    const std::string memo = ReadFile(kMemo);
    for (const char *format : {"text", "trace", "csv"}) {
        SCOPED_TRACE(format);
        // The memo has no table section, which csv refuses, so that format gets the budget. The
        // same document is then read by name for comparison.
        const fs::path doc = std::string(format) == "csv" ? kBudget : kMemo;
        RunOptions o;
        o.input = ReadFile(doc);
        RunResult piped = RunFw3({format, "-"}, o);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, RunFw3({format, doc.string()}).out);
    }
    // Formats that name the document call it "stdin".
    RunOptions o;
    o.input = memo;
    RunResult json = RunFw3({"json", "-"}, o);
    ASSERT_EQ(json.status, 0) << json.err;
    // Checked apart from the formats above because the json output holds the document's name, and
    // so cannot equal the output of a run that was given a file.
    EXPECT_TRUE(Contains(json.out, "\"name\":\"stdin\"")) << json.out.substr(0, 200);
    // Bad input on standard input is reported under that name.
    o.input = "";
    ExpectOneError(RunFw3({"text", "-"}, o), "<stdin>", "the file is empty");
}

// ---- CSV: sections and directories ----

TEST(Csv, SectionPicksOneTableSection) {
    // The outline's sections are text, spreadsheet, text and database. A csv run without --section
    // therefore prints section 2 and has to mention that section 4 was left out.
    RunResult all = RunFw3({"csv", kOutline.string()});
    ASSERT_EQ(all.status, 0) << all.err;
    // Rows end in a carriage return and a line feed, the last one too.
    EXPECT_EQ(all.out, "Phase,Weeks,Cost\r\nDesign,4,12000\r\nBuild,10,38500\r\nTest,3,9000\r\n");
    // Without --section, the first table section and a note naming the others.
    EXPECT_TRUE(Contains(all.err, "first table section only")) << all.err;

    RunResult second = RunFw3({"csv", kOutline.string(), "--section", "4"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, ReadFile(kExamples / "expected" / "outline.4.csv"));
    // The note about other table sections belongs to the automatic choice; a section asked for by
    // number is printed without it.
    EXPECT_EQ(second.err, "");

    ScratchDir out;
    RunResult text = RunFw3({"csv", kOutline.string(), "--section", "1", "-o", (out / "x.csv").string()});
    // The number counts all sections of the document, not its tables: 4 is the second table here,
    // and 1 is text and is refused. A number past the end, such as 9, gets the same wording.
    ExpectOneError(text, kOutline.string(), "section 1 is not a table section (the document has 2 table sections)");
    RunResult beyond = RunFw3({"csv", kOutline.string(), "--section", "9", "-o", (out / "x.csv").string()});
    ExpectOneError(beyond, kOutline.string(), "section 9 is not a table section");
    EXPECT_TRUE(ListDir(out.path()).empty());

    RunResult none = RunFw3({"csv", kMemo.string(), "-o", (out / "x.csv").string()});
    ExpectOneError(none, kMemo.string(), "no spreadsheet or database section");
    EXPECT_TRUE(ListDir(out.path()).empty());
}

TEST(Csv, DirectoryGetsOneFilePerTableSection) {
    ScratchDir out;
    // An existing directory, and a new one named with a trailing slash.
    fs::create_directory(out / "existing");
    // A directory that exists is recognised as one. For a name that does not exist yet the
    // trailing slash is what asks for a directory; without it the name would be that of a single
    // file, as in the x.csv runs above.
    for (const std::string &dir : {(out / "existing").string(), (out / "new").string() + "/"}) {
        SCOPED_TRACE(dir);
        RunResult r = RunFw3({"csv", kOutline.string(), "-o", dir});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const fs::path d = fs::path(dir[dir.size() - 1] == '/' ? dir.substr(0, dir.size() - 1) : dir);
        EXPECT_EQ(ListDir(d), (std::vector<std::string>{"outline.2.csv", "outline.4.csv"}));
        EXPECT_EQ(ReadFile(d / "outline.2.csv"), ReadFile(kExamples / "expected" / "outline.2.csv"));
        EXPECT_EQ(ReadFile(d / "outline.4.csv"), ReadFile(kExamples / "expected" / "outline.4.csv"));
    }
    // With --section, that section's file alone.
    RunResult one = RunFw3({"csv", kOutline.string(), "--section", "4", "-o", (out / "one").string() + "/"});
    ASSERT_EQ(one.status, 0) << one.err;
    // The number in the file's name is the section's number in the document, so the file is called
    // outline.4.csv even when it is the only one written.
    EXPECT_EQ(ListDir(out / "one"), std::vector<std::string>{"outline.4.csv"});
}

// Thousands of table sections: their files wait for the end of the
// document without holding a descriptor each (on Windows, past the C
// runtime's 2048, without a handle each either).
TEST(Csv, ManyTableSectionsWithFewDescriptors) {
    // Each of the 2500 sheets has one cell holding its own number, so that an output under the
    // wrong name would show.
    build::Document doc;
    for (int i = 0; i < 2500; ++i)
        doc.Add(build::Spreadsheet{.widths = {9}, .rows = {build::Row{build::TextCell("sheet " + std::to_string(i))}}});
    ScratchDir dir;
    WriteFile(dir / "many.fw3", Bytes(doc.bytes()));
    RunOptions o;
    // At most 64 descriptors for 2500 pending files: a run that kept one open for each would fail
    // after a few dozen. The number also has to cover the standard streams, the document and the
    // filter library while it loads.
    o.maxOpenFiles = 64;
    RunResult r = RunFw3({"csv", (dir / "many.fw3").string(), "-o", (dir / "out").string() + "/"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> files = ListDir(dir / "out");
    EXPECT_EQ(files.size(), 2500u);
    EXPECT_EQ(ReadFile(dir / "out" / "many.1.csv"), "sheet 0\r\n");
    // Sheets are numbered from 0 and sections from 1, so the last file, many.2500.csv, holds
    // "sheet 2499".
    EXPECT_EQ(ReadFile(dir / "out" / "many.2500.csv"), "sheet 2499\r\n");
}

// ---- HTML ----

// The problems an HTML checker finds in a page.
TEST(Html, PagesAreValidAndEscapeEveryText) {
    if (std::string(FW3_TIDY).empty()) GTEST_SKIP() << "tidy is not installed";
    ScratchDir dir;
    // Markup characters go into each place where a document's text reaches the page: section
    // names, paragraphs, plain and bold cells, field names and record values. A place that forgot
    // to escape would either upset the checker or show up in the raw strings below.
    const fs::path hostile = Build(dir, "hostile", R"({"frames": [
        {"type": "text", "name": "<b>R&D</b> \"1\" 'a'",
         "text": ["if a < b && c > d then </p><script>x</script>", {"tab": true}, "&amp;", {"lineEnd": true}]},
        {"type": "spreadsheet", "name": "</h2>", "rows": [["</td><td>", {"text": "<i>", "attributes": ["bold"]}]]},
        {"type": "database", "name": "&", "fields": ["<th>"], "records": [["\"quoted\" & 'single'"]]}]})");
    for (const fs::path &doc : {kMemo, kBudget, kAddresses, kOutline, hostile}) {
        SCOPED_TRACE(doc.filename().string());
        RunResult r = RunFw3({"html", doc.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(HtmlProblems(r.out), std::vector<std::string>{});
        if (doc != hostile) continue;
        // These must not occur at all, so each is a string that the page's own markup does not
        // produce either. The page has header cells, for instance, yet a bare "<th>" is not among
        // its tags.
        for (const char *raw : {"<script>", "</td><td>", "<th>", "<b>R&D", "<i>", "'a'", "\"1\""})
            EXPECT_FALSE(Contains(r.out, raw)) << raw;
        // The same texts in escaped form, most with the tags around them, to prove that they were
        // kept and not dropped. Text that already looks escaped is escaped again: "&amp;" in the
        // document becomes "&amp;amp;" in the page.
        for (const char *escaped : {"<h2>&lt;b&gt;R&amp;D&lt;/b&gt; &quot;1&quot; &#39;a&#39;</h2>",
                                    "if a &lt; b &amp;&amp; c &gt; d then &lt;/p&gt;&lt;script&gt;", "&amp;amp;",
                                    "<td class=\"left\">&lt;/td&gt;&lt;td&gt;</td>", "<b>&lt;i&gt;</b>",
                                    "<h2>&lt;/h2&gt;</h2>", "&lt;th&gt;</th>",
                                    "<td>&quot;quoted&quot; &amp; &#39;single&#39;</td>"})
            EXPECT_TRUE(Contains(r.out, escaped)) << escaped;
    }
}

// ---- JSON ----

// Checks one value against the structure docs/json-schema.md gives.
void CheckSection(const nlohmann::json &s, size_t index) {
    // The function returns nothing because ASSERT macros can only leave a void function, and they
    // leave this one alone, not the test that called it. A key that does not exist makes at()
    // throw, which the test framework reports as a failure.
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s.at("index"), index);
    EXPECT_TRUE(s.at("name").is_string() || s.at("name").is_null());
    const std::string type = s.at("type");
    auto attributes = [](const nlohmann::json &a) {
        ASSERT_TRUE(a.is_array());
        // The codes must rise strictly and lie between 2 and 4, because last starts at 1. [2, 4]
        // passes; [4, 2], [2, 2] and [1] fail. An empty list is allowed and stands for plain text.
        int last = 1;
        for (const auto &n : a) {
            ASSERT_TRUE(n.is_number_integer());
            EXPECT_GT(n.get<int>(), last);
            EXPECT_LE(n.get<int>(), 4);
            last = n.get<int>();
        }
    };
    if (type == "text") {
        for (const auto &p : s.at("paragraphs")) {
            EXPECT_TRUE(p.at("alignment").is_number_integer());
            EXPECT_TRUE(p.at("align").is_string());
            for (const char *k : {"left", "right", "firstLine"}) EXPECT_TRUE(p.at("indents").at(k).is_number_integer());
            for (const char *k : {"left", "right"}) EXPECT_TRUE(p.at("margins").at(k).is_number_integer());
            for (const auto &t : p.at("tabStops")) EXPECT_TRUE(t.is_number_integer());
            for (const auto &item : p.at("content")) {
                // An item of a paragraph is either a piece of text with its attributes or an
                // object with a single key for something that is not text. One that mixed the two
                // would be checked as text.
                if (item.contains("text")) {
                    EXPECT_TRUE(item.at("text").is_string());
                    attributes(item.at("attributes"));
                } else {
                    ASSERT_EQ(item.size(), 1u) << item;
                    EXPECT_TRUE(item.contains("tab") || item.contains("lineBreak") || item.contains("pageMarker")) << item;
                }
            }
        }
    } else if (type == "spreadsheet") {
        // A row may stop before the last column but may not go past it. Cells inside a row can be
        // null, and those are skipped since they carry neither text nor alignment.
        const size_t columns = s.at("columns").size();
        for (const auto &c : s.at("columns")) {
            EXPECT_TRUE(c.at("name").is_string());
            EXPECT_TRUE(c.at("width").is_number_integer());
        }
        for (const auto &row : s.at("rows")) {
            ASSERT_TRUE(row.is_array());
            EXPECT_LE(row.size(), columns);
            for (const auto &cell : row) {
                if (cell.is_null()) continue;
                EXPECT_TRUE(cell.at("text").is_string());
                EXPECT_LE(cell.at("alignment").get<int>(), 2);
                EXPECT_TRUE(cell.at("align").is_string());
                attributes(cell.at("attributes"));
            }
        }
    } else {
        // The last branch takes whatever is neither text nor spreadsheet, so an unknown type fails
        // here and is not passed over.
        ASSERT_EQ(type, "database");
        const size_t fields = s.at("fields").size();
        for (const auto &f : s.at("fields")) {
            EXPECT_TRUE(f.at("name").is_string());
            EXPECT_TRUE(f.at("width").is_number_integer());
        }
        for (const auto &r : s.at("records")) {
            EXPECT_TRUE(r.at("position").is_number_unsigned());
            // Unlike a spreadsheet's row, a record has as many entries as there are fields; a
            // value that is absent stands as null in its place.
            ASSERT_EQ(r.at("fields").size(), fields);
            for (const auto &v : r.at("fields")) EXPECT_TRUE(v.is_string() || v.is_null());
        }
    }
}

TEST(Json, OutputIsOneDocumentOfTheDocumentedShape) {
    struct Case {
        fs::path doc;
        std::vector<std::string> types;
    } cases[] = {
        {kMemo, {"text"}},
        {kBudget, {"spreadsheet"}},
        {kAddresses, {"database"}},
        {kOutline, {"text", "spreadsheet", "text", "database"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc.filename().string());
        RunResult r = RunFw3({"json", c.doc.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        nlohmann::json j = nlohmann::json::parse(r.out);
        // The name is given without folder and extension: memo.fw3 is called "memo".
        EXPECT_EQ(j.at("file").at("name"), c.doc.stem().string());
        EXPECT_EQ(j.at("file").at("size"), fs::file_size(c.doc));
        EXPECT_EQ(j.at("file").at("format"), "Framework III");
        EXPECT_EQ(j.at("encoding"), "CP437");
        // An ASSERT, because the loop below indexes the sections by the expected types and must
        // not run past a shorter list. Inside the loop i counts from 0 while the document's own
        // index starts at 1, hence i + 1.
        ASSERT_EQ(j.at("sections").size(), c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(j["sections"][i].at("type"), c.types[i]);
            CheckSection(j["sections"][i], i + 1);
        }
    }
}

// ---- Code pages ----

TEST(Encoding, TextsAreReadInTheCodePageGiven) {
    ScratchDir dir;
    const std::string description = R"({"frames": [
        {"type": "text", "name": "Smørrebrød", "text": ["Smørrebrød", {"lineEnd": true}]},
        {"type": "spreadsheet", "name": "Prices", "rows": [["Brød", "£3"]]}]})";
    // Not every character exists in code page 437.
    WriteFile(dir / "nordic.json", description);
    // Built without an encoding first. Code page 437 has the pound sign but no ø, so the
    // description cannot be written, and the run must leave no document instead of one with
    // replaced characters.
    RunResult refused = RunFw3({"build", (dir / "nordic.json").string(), "-o", (dir / "nordic.fw3").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "cannot be written in the document's code page")) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "nordic.fw3"));

    // Code page 850 has all the characters. Its byte for ø is 0x9B, which 437 reads as the cent
    // sign, while the pound sign is 0x9C in both. The first case below therefore gets a wrong ø
    // and a right £.
    const fs::path doc = Build(dir, "nordic", description, {"--encoding", "850"});
    struct Case {
        std::vector<std::string> encoding;
        const char *text, *cell;
    } cases[] = {
        {{"-e", "437"}, "Sm\u00a2rrebr\u00a2d", "Br\u00a2d,\u00a33"},  // 437: 0x9B is the cent sign
        {{}, "Smørrebrød", "Brød,£3"},  // chosen from the texts
        {{"--encoding", "850"}, "Smørrebrød", "Brød,£3"},
        {{"-e", "CP850"}, "Smørrebrød", "Brød,£3"},
    };
    // One encoding is tried on two commands: text shows the section's name and its paragraph, csv
    // the cells, so names, running text and table cells are all seen to use the same code page.
    // The spellings 850 and CP850 must mean the same.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> text = {"text", doc.string()}, csv = {"csv", doc.string()};
        text.insert(text.end(), c.encoding.begin(), c.encoding.end());
        csv.insert(csv.end(), c.encoding.begin(), c.encoding.end());
        RunResult t = RunFw3(text);
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_TRUE(Contains(t.out, std::string("=== [1] ") + c.text + " (text) ===")) << t.out;
        EXPECT_TRUE(Contains(t.out, std::string("\n") + c.text + "\n")) << t.out;
        RunResult s = RunFw3(csv);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, std::string(c.cell) + "\r\n");
    }
}

// ---- The filter library ----

TEST(Filter, OptionAndEnvironmentChooseTheLibrary) {
    // Three files stand for the ways a library can be wrong: one that does not exist, one that
    // exists but is no library, and one that loads but lacks an export. Each must be told apart in
    // the message.
    const std::string real = FW3_FILTER_LIBRARY, incomplete = FW3_STUB_FILTER_INCOMPLETE;
    const std::string missing = "/nonexistent/libfw3filter.so";
    const std::string notALibrary = (kExamples / "memo.json").string();
    const std::string expected = RunFw3({"text", kMemo.string()}).out;
    // A case sets the library through FW3_FILTER, through --filter, or through both at once. Where
    // both are set the option decides, for good and for bad: a missing file given by option fails
    // although the environment names a working library.
    struct Case {
        const char *what;
        std::string env;                 // FW3_FILTER, empty: unset
        std::vector<std::string> option;
        int status;
        std::vector<std::string> inError;
    } cases[] = {
        {"environment", real, {}, 0, {}},
        {"environment, missing file", missing, {}, 1, {missing, "cannot load"}},
        {"option wins over environment", missing, {"--filter", real}, 0, {}},
        {"option, missing file", real, {"--filter", missing}, 1, {missing}},
        {"option, missing export", "", {"--filter", incomplete}, 1, {incomplete, "does not export VwDoSpecial"}},
        {"environment, missing export", incomplete, {}, 1, {incomplete, "does not export VwDoSpecial"}},
        {"not a library", "", {"--filter", notALibrary}, 1, {notALibrary, "cannot load"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions o;
        // An empty entry leaves the variable unset; setting it to an empty value would be a
        // different case.
        if (!c.env.empty()) o.env["FW3_FILTER"] = c.env;
        ScratchDir out;
        std::vector<std::string> args = {"text", kMemo.string(), "-o", (out / "memo.txt").string()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        RunResult r = RunFw3(args, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A run that succeeds has only its output to compare; what follows in the loop concerns
        // refusals.
        if (c.status == 0) {
            EXPECT_EQ(ReadFile(out / "memo.txt"), expected);
            continue;
        }
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        for (const auto &part : c.inError) EXPECT_TRUE(Contains(r.err, part)) << r.err;
        // In words, never the system's message with its blank left unfilled.
        EXPECT_FALSE(Contains(r.err, "%1")) << r.err;
        if (kUnderWine && c.option.size() == 2 && c.option[1] == notALibrary) {
            EXPECT_TRUE(Contains(r.err, "not a 32-bit Windows DLL")) << r.err;
        }
        EXPECT_TRUE(ListDir(out.path()).empty());
        // The whole-tree command refuses the same way, before any output.
        RunResult tree = RunFw3({"convert", "--to", "text", "-o", (out / "tree").string(), kMemo.string(),
                                 "--filter", c.option.empty() ? c.env : c.option[1]},
                                o);
        // The same library is handed to convert by --filter in each refused case, also where text
        // got it from the environment. The failure is one of the whole run, so no document may
        // have been converted before it.
        EXPECT_EQ(tree.status, 1);
        for (const auto &part : c.inError) EXPECT_TRUE(Contains(tree.err, part)) << tree.err;
        EXPECT_FALSE(fs::exists(out / "tree" / "memo.txt"));
    }
}

// Without an option or FW3_FILTER, the library beside the program comes
// before the one of the build tree.
TEST(Filter, TheLibraryBesideTheProgramComesFirst) {
    ScratchDir dir;
    // The program is copied into a directory of its own so that the test decides what lies beside
    // it. The copy of the stub gets the file name under which the program looks for its filter.
    fs::copy_file(kProgramFile, dir / kProgramName);
    fs::copy_file(FW3_STUB_FILTER, dir / kFilterFileName);
    RunOptions o;
    o.program = dir / kProgramName;
    // The stub's silent mode makes its use visible: the memo converts with the real library, so
    // the error about a missing end can only come from the stub. The variable stays set for the
    // second run, whose success shows that the stub is no longer loaded.
    o.env["FW3_STUB_MODE"] = "silent";
    ExpectOneError(RunFw3({"text", kMemo.string()}, o), kMemo.string(), "it never reports its end");
    // Gone from beside it, the build's own library serves; on Windows
    // the program looks nowhere else.
    fs::remove(dir / kFilterFileName);
    RunResult r = RunFw3({"text", kMemo.string()}, o);
    if (kUnderWine) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "no filter library found: no fw3filter.dll in")) << r.err;
        return;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ReadFile(kExamples / "expected" / "memo.txt"));
}

// A document that never reports its end is stopped by the host's own bounds.
TEST(Filter, DocumentThatNeverEndsIsReportedAsDamaged) {
    struct Case {
        const char *mode, *reason;
    } cases[] = {
        {"silent", "damaged document: it never reports its end"},
        {"endless", "damaged document: the document never reports its end (more than"},
        {"sections", "damaged document: more sections than the file can hold"},
    };
    // The document is the same converting memo each time; the stub library misbehaves in its
    // place. Each mode must run into its own bound, with its own reason, and the conversion must
    // stop by itself, since nothing here would end a run that went on for ever.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDir out;
        RunOptions o;
        o.env["FW3_STUB_MODE"] = c.mode;
        RunResult r = RunFw3({"text", kMemo.string(), "--filter", FW3_STUB_FILTER, "-o", (out / "x.txt").string()}, o);
        ExpectOneError(r, kMemo.string(), c.reason);
        EXPECT_TRUE(ListDir(out.path()).empty());
    }
}

// An output appears only when complete: it is written without a name (or,
// where files cannot be made so, under a temporary name), and interrupted, a
// run leaves neither. On Windows it has its temporary name from the start,
// doomed to be deleted with its handle until it is complete: ended outright
// (SIGTERM under wine, as TerminateProcess), a run leaves nothing of it;
// the named form is removed by the handler of the console's Ctrl-C (SIGINT
// under wine), and only then.
TEST(Filter, InterruptedConversionLeavesNoOutput) {
    ScratchDir tree;
    fs::create_directory(tree / "sub");
    fs::copy_file(kMemo, tree / "a.fw3");
    fs::copy_file(kMemo, tree / "sub" / "b.fw3");
    // Three ways in which an output comes about: a single document, one read from standard input,
    // and a tree worked on by two jobs. The arguments end in -o because the output's name depends
    // on a directory made anew in each round.
    struct Case {
        const char *what;
        std::vector<std::string> args;  // the output directory follows
    } cases[] = {
        {"one document", {"text", kMemo.string(), "-o"}},
        {"standard input", {"text", "-", "-o"}},
        {"a tree", {"convert", "--to", "text", "-j", "2", tree.path().string(), "-o"}},
    };
    for (const bool named : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named temporaries" : ", unnamed temporaries"));
            ScratchDir out, tmp;
            std::vector<std::string> args = c.args;
            // The text command takes the name of a file, convert that of a directory.
            args.push_back(c.args[0] == "text" ? (out / "memo.txt").string() : out.path().string());
            // A code page given, so that the output begins with the reading
            // itself (an automatic choice reads the texts' start first).
            args.insert(args.end(), {"--filter", FW3_STUB_FILTER, "-e", "437"});
            RunOptions o;
            o.env["FW3_STUB_MODE"] = "slow";
            if (named) o.env["FW3_NAMED_TEMPORARIES"] = "1";
            // A copy of standard input, if one is made, goes here. (Not
            // under wine, which keeps its own in TMPDIR: the Windows
            // program's temporary folder is that of wine's registry, and
            // its copy is deleted with its handle.)
            if (!kUnderWine) o.env["TMPDIR"] = tmp.path().string();
            // Given in each case, although only the one with "-" reads it.
            o.inputFile = kMemo;
            // Started without waiting, since the run has to be caught while it is still writing.
            // From here to the wait below the process must be signalled and collected, so no check
            // in between may leave the test.
            pid_t pid = StartFw3(args, o);
            bool sawTemporary = false;
            // Up to 2000 looks, 5 ms apart, make about ten seconds. The stub's slow mode keeps the
            // run busy meanwhile; the loop ends as soon as an output in progress is seen.
            for (int i = 0; i < 2000 && !sawTemporary; ++i) {
                for (const auto &name : ListTree(out.path())) {
                    const std::string file = fs::path(name).filename().string();
                    EXPECT_EQ(file.front(), '.') << "a final name appeared before the end: " << name;
                    EXPECT_TRUE(named || kUnderWine) << "a name appeared before the end: " << name;
                    // A temporary name begins with a dot and holds ".txt." and ".part", so the
                    // final name is part of it. Any name without the leading dot has already
                    // failed the check above.
                    sawTemporary = sawTemporary || (file.front() == '.' && Contains(file, ".txt.") && Contains(file, ".part"));
                }
                // A file without a name does not appear in a listing, so the process itself is
                // asked whether it holds one in the output directory.
                if (!named && !kUnderWine) sawTemporary = HoldsFileIn(pid, out.path());
                if (!sawTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // On Windows an output has its name a moment before it is
            // doomed: the signal is to come while it is written.
            if (kUnderWine) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int signal = kUnderWine && named ? SIGINT : SIGTERM;
            kill(pid, signal);
            // The run has to end by the signal itself: handling it and then exiting with an
            // ordinary status would hide the interruption from a shell or a script.
            EXPECT_EQ(WaitFw3(pid), EndedBy(signal));
            // Checked after the process has been collected. Without it the test could pass on a
            // run that was stopped before it had begun to write, when there was nothing to remove.
            EXPECT_TRUE(sawTemporary);
            const std::vector<std::string> left = AfterRun([&] { return ListTree(out.path()); });
            // The message after << is evaluated only when the check fails, so front() is not
            // called on the empty list of a run that left nothing.
            EXPECT_TRUE(left.empty()) << left.front();
            EXPECT_TRUE(ListDir(tmp.path()).empty()) << ListDir(tmp.path()).front();
        }
}

// ---- Bad input ----

struct BadInput {
    const char *name;
    // Puts the bad document into the directory given and returns its path. The first case creates
    // nothing and returns the name alone.
    std::function<fs::path(const ScratchDir &)> make;
    std::vector<const char *> reasons;  // one of them
    // Set where file permissions are what makes the document bad. Root can read such a file all
    // the same, so the test has to change the user for it.
    bool permissions = false;           // root runs it as nobody
};

constexpr unsigned kNobody = 65534;

// The cases are functions and not ready files because each runs in a scratch directory of its own.
// An entry added here is tried in all the formats and needs no further code.
std::vector<BadInput> BadInputs() {
    return {
        {"missing", [](const ScratchDir &d) { return d / "missing.fw3"; }, {"No such file or directory"}},
        {"directory",
         [](const ScratchDir &d) {
             fs::create_directory(d / "folder.fw3");
             return d / "folder.fw3";
         },
         {"is a directory"}},
        {"unreadable",
         [](const ScratchDir &d) {
             fs::copy_file(kMemo, d / "locked.fw3");
             fs::permissions(d / "locked.fw3", fs::perms::none);
             return d / "locked.fw3";
         },
         {"Permission denied"},
         /*permissions=*/true},
        {"empty",
         [](const ScratchDir &d) {
             WriteFile(d / "empty.fw3", "");
             return d / "empty.fw3";
         },
         {"the file is empty"}},
        {"random bytes",
         [](const ScratchDir &d) {
             // The seed is fixed and the generator's sequence is laid down by the C++ standard, so
             // the "random" document is the same on each run and machine. The cast keeps the low
             // eight bits of each number.
             std::mt19937 rng(1991);
             std::string bytes(4096, '\0');
             for (char &c : bytes) c = static_cast<char>(rng());
             WriteFile(d / "noise.fw3", bytes);
             return d / "noise.fw3";
         },
         {"no Framework III content found", "damaged document"}},
        {"truncated",
         [](const ScratchDir &d) {
             // Cut in the middle, the document begins properly and then ends inside its contents.
             // The reader is well into its work when it finds the damage, and output already
             // produced has to be dropped.
             std::string whole = ReadFile(kBudget);
             WriteFile(d / "cut.fw3", whole.substr(0, whole.size() / 2));
             return d / "cut.fw3";
         },
         {"damaged document"}},
        {"truncated text",
         [](const ScratchDir &d) {
             std::string whole = ReadFile(kOutline);
             WriteFile(d / "cut2.fw3", whole.substr(0, 200));
             return d / "cut2.fw3";
         },
         {"damaged document"}},
        {"no frame",
         [](const ScratchDir &d) {
             // Two blocks and no frame: the file is neither empty nor cut, it simply holds nothing
             // to convert. This separates "no content" from "damaged".
             build::Document doc;
             doc.Add(build::Block(build::kKindFiller));
             doc.Add(build::Block(build::kKindFiller));
             WriteFile(d / "frameless.fw3", Bytes(doc.bytes()));
             return d / "frameless.fw3";
         },
         {"no Framework III content found"}},
    };
}

TEST(BadInput, OneErrorLineExit1AndNoOutputInEveryFormat) {
    for (const BadInput &bad : BadInputs()) {
        SCOPED_TRACE(bad.name);
        ScratchDir in, out;
        const fs::path doc = bad.make(in);
        RunOptions o;
        if (bad.permissions && geteuid() == 0) {
            // Permissions do not stop root: the run becomes another user,
            // who may enter both directories and write the output.
            o.asUser = kNobody;
            // Others get the right to enter the input directory but not to list it, which is
            // enough to open a file by its full name. The output directory is opened fully because
            // the other user has to create files there.
            fs::permissions(in.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            fs::permissions(out.path(), fs::perms::all);
            // That user must reach the program and the filter library: a
            // build inside a private folder leaves this case out.
            fs::copy_file(kMemo, in / "probe.fw3");
            // A readable copy of the memo is tried first as that user. If even this fails, the
            // cause is the place of the build and not the document, and the case would report a
            // wrong reason; it is left out with a note.
            if (RunFw3({"info", (in / "probe.fw3").string()}, o).status != 0) {
                std::cerr << "note: the unreadable-file case needs the build to be readable by uid " << kNobody
                          << "; left out\n";
                continue;
            }
        }
        for (const char *format : kFormats) {
            SCOPED_TRACE(format);
            // For csv the output is a directory, asked for with the trailing slash; the other
            // formats write one file. Either way the output tree must have no files afterwards.
            const std::string target =
                std::string(format) == "csv" ? (out / "tables").string() + "/" : (out / "result").string();
            RunResult r = RunFw3({format, doc.string(), "-o", target}, o);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
            EXPECT_EQ(r.err.rfind("fw3: " + doc.string() + ": ", 0), 0u) << r.err;
            bool named = false;
            // One of the listed reasons is enough. For the random bytes either of two answers is
            // right, depending on how far a reader gets with them.
            for (const char *reason : bad.reasons) named = named || Contains(r.err, reason);
            EXPECT_TRUE(named) << r.err;
            EXPECT_TRUE(ListTree(out.path()).empty()) << "left " << ListTree(out.path()).front();
            EXPECT_FALSE(fs::exists(out / "result"));
        }
    }
}

// A FIFO, or anything else that is not a regular file, is refused at once:
// opening one must not wait for a writer. A thread opens the FIFO for
// writing after a few seconds, so that a run that waits comes back (and the
// test fails on its time) instead of hanging.
TEST(BadInput, AFifoIsRefusedAtOnce) {
    ScratchDir in, out;
    const fs::path fifo = in / "pipe.fw3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each format is run on the pipe, and convert as well, which reaches its documents by another
    // way on the command line.
    std::vector<std::vector<std::string>> runs;
    for (const char *format : kFormats) runs.push_back({format, fifo.string()});
    runs.push_back({"convert", "-q", "--to", "text", "-o", (out / "tree").string(), fifo.string()});
    for (const auto &args : runs) {
        SCOPED_TRACE(args.front());
        std::atomic<bool> done{false};
        std::thread release([&] {
            // Waits about five seconds, 500 steps of 10 ms, unless the run ends before. The limit
            // of four seconds checked below lies under it, so a run that had to be released by
            // this thread fails on its time.
            for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!done) {
                // Without a reader this open fails at once and does not wait, so the thread cannot
                // hang. With one it succeeds and lets the reader go on; closing then gives it the
                // end of the file. It is repeated because a run might open the pipe more than
                // once.
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        RunResult r = RunFw3(args);
        const auto took = std::chrono::steady_clock::now() - start;
        // Set before the join: the thread loops until it sees this flag, and joining first would
        // wait for ever.
        done = true;
        release.join();
        EXPECT_LT(took, std::chrono::seconds(4)) << "fw3 waited for a writer";
        EXPECT_EQ(r.status, 1) << r.err;
        // Under wine a FIFO of the host is a file that cannot be read
        // (Windows keeps its pipes out of the file system).
        EXPECT_TRUE(Contains(r.err, "fw3: " + fifo.string() + (kUnderWine ? ": " : ": not a regular file"))) << r.err;
    }
    EXPECT_TRUE(ListTree(out.path()).empty());
}

// ---- Whole trees ----

class Tree : public testing::Test {
protected:
    // Three documents at three depths, and a text file that is to be passed over. The extension
    // .FW3 in capitals counts like the small one, which is why the tests below speak of three
    // files.
    void SetUp() override {
        fs::create_directories(in / "sub" / "deeper");
        fs::copy_file(kMemo, in / "a.fw3");
        fs::copy_file(kOutline, in / "sub" / "b.fw3");
        fs::copy_file(kAddresses, in / "sub" / "deeper" / "c.FW3");
        WriteFile(in / "notes.txt", "not a document");
    }
    // Runs the command for a single document and returns what it prints. The tests compare convert
    // with it, so a difference between the two ways of converting shows up without stored samples.
    std::string Expected(const char *format, const fs::path &doc) {
        RunResult r = RunFw3({format, doc.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // The test framework makes a new fixture object for each test, so both directories start empty
    // and nothing carries over from one test to the next.
    ScratchDir in, out;
};

// Folders and documents named in many scripts, with a space, and with
// characters beyond the first 65536 (two UTF-16 units each on Windows):
// converted under the same names, and named alike in the messages, in a
// list (--files-from) and in the outputs.
TEST(Scripts, ATreeNamedInManyScriptsKeepsItsNames) {
    struct Case {
        std::string path;  // below the tree
        fs::path sample;   // the document copied there
        std::string expected;
    } cases[] = {
        {"Ελληνικά/Σημείωμα.fw3", kMemo, "memo.txt"},
        {"Кириллица/Бюджет.fw3", kBudget, "budget.txt"},
        {"日本語/住所録.fw3", kAddresses, "addresses.txt"},
        {"עברית ועוד/מתאר.fw3", kOutline, "outline.txt"},
        {"Emoji \xf0\x9f\x93\x81/\xf0\x9f\x93\x9d notes.fw3", kMemo, "memo.txt"},
        {"Çà et là.fw3", kMemo, "memo.txt"},
    };
    ScratchDir tree, out;
    std::vector<std::string> outputs;
    std::string list;
    for (const Case &c : cases) {
        const fs::path doc = tree / c.path;
        fs::create_directories(doc.parent_path());
        fs::copy_file(c.sample, doc);
        // Cuts the four bytes of ".fw3" and adds the new extension. Counting bytes is enough even
        // for names in other scripts, because the end of the path is plain ASCII.
        outputs.push_back(c.path.substr(0, c.path.size() - 4) + ".txt");
        list += c.path + "\n";
    }
    // The listing is compared in sorted order, while the cases stand in an order of their own.
    std::sort(outputs.begin(), outputs.end());
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "--files-from" : "the tree");
        const fs::path to = out / (listed ? "listed" : "walked");
        RunOptions o;
        std::vector<std::string> args = {"convert", "--to", "text", "-q", "-o", to.string()};
        if (listed) {
            // The names in the list are relative to the tree, so the run has to start there. The
            // outputs must then keep the folders, exactly as when the tree itself is given.
            o.cwd = tree.path();
            o.input = list;
            args.insert(args.end(), {"--files-from", "-"});
        } else {
            args.push_back(tree.path().string());
        }
        RunResult r = RunFw3(args, o);
        // With -q and no failure the run has nothing to say; what it printed is shown only if the
        // status is wrong.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ListTree(to), outputs);
        for (const Case &c : cases)
            EXPECT_EQ(ReadFile(to / (c.path.substr(0, c.path.size() - 4) + ".txt")),
                      ReadFile(kExamples / "expected" / c.expected))
                << c.path;
    }
    // The name as it is, in UTF-8, on standard output and in a message.
    const std::string greek = (tree / "Ελληνικά" / "Σημείωμα.fw3").string();
    RunResult info = RunFw3({"info", greek});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("file: Σημείωμα\n", 0), 0u) << info.out;
    const std::string missing = (tree / "日本語" / "ない.fw3").string();
    RunResult gone = RunFw3({"text", missing});
    EXPECT_EQ(gone.status, 1);
    // The message is compared whole, so a name that was escaped, cut or put into another encoding
    // would fail here, as would a second line.
    EXPECT_EQ(gone.err, "fw3: " + missing + ": No such file or directory\n");
}

TEST_F(Tree, ConvertsEveryDocumentKeepingTheFolders) {
    // One job, four jobs, and the program's own choice, for which -j is left out. The results must
    // be the same however the documents are shared out.
    for (const char *jobs : {"1", "4", ""}) {
        SCOPED_TRACE(jobs);
        ScratchDir target;
        // The output directory does not exist yet; convert makes it together with the folders
        // below.
        std::vector<std::string> args = {"convert", "--to", "html", "-o", (target / "out").string(), in.path().string()};
        if (*jobs != '\0') args.insert(args.end(), {"-j", jobs});
        RunResult r = RunFw3(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, "converted 3 of 3 files (0 failed)")) << r.err;
        EXPECT_EQ(ListTree(target / "out"), (std::vector<std::string>{"a.html", "sub/b.html", "sub/deeper/c.html"}));
        EXPECT_EQ(ReadFile(target / "out" / "sub" / "b.html"), Expected("html", in / "sub" / "b.fw3"));
        EXPECT_EQ(ReadFile(target / "out" / "sub" / "deeper" / "c.html"), Expected("html", in / "sub" / "deeper" / "c.FW3"));
    }
}

TEST_F(Tree, EachFailureIsOneLineAndTheOthersGoOn) {
    WriteFile(in / "empty.fw3", "");
    std::string budget = ReadFile(kBudget);
    WriteFile(in / "sub" / "cut.fw3", budget.substr(0, budget.size() / 2));
    const std::string missing = (in / "missing.fw3").string();
    // The inputs are a tree and a file that does not exist. Together they make six documents: the
    // three of the fixture, the empty one, the one cut in half, and the missing one.
    RunResult r = RunFw3({"convert", "--to", "text", "-j", "4", "-o", out.path().string(), in.path().string(), missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "fw3: " + (in / "empty.fw3").string() + ": the file is empty\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "fw3: " + (in / "sub" / "cut.fw3").string() + ": damaged document")) << r.err;
    EXPECT_TRUE(Contains(r.err, "fw3: " + missing + ": No such file or directory\n")) << r.err;
    // The missing input counts as a document that failed.
    EXPECT_TRUE(Contains(r.err, "converted 3 of 6 files (3 failed)")) << r.err;
    // Three failures and the summary make four lines: no failure is reported twice, and no worker
    // adds a line of its own.
    EXPECT_EQ(LineCount(r.err), 4u) << r.err;
    // Only complete outputs, no temporary files.
    EXPECT_EQ(ListTree(out.path()), (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/deeper/c.txt"}));
    EXPECT_EQ(ReadFile(out / "a.txt"), Expected("text", kMemo));
}

TEST_F(Tree, QuietLeavesOnlyTheErrors) {
    WriteFile(in / "empty.fw3", "");
    RunResult r = RunFw3({"convert", "--to", "json", "-q", "-o", out.path().string(), in.path().string()});
    EXPECT_EQ(r.status, 1);
    // The comparison takes the whole of standard error, so the summary has to be silent too, while
    // the exit status still tells of the failure.
    EXPECT_EQ(r.err, "fw3: " + (in / "empty.fw3").string() + ": the file is empty\n");
}

// On a terminal a progress bar with counts and throughput; elsewhere none.
TEST_F(Tree, ProgressBarOnlyOnATerminal) {
    // wine draws a program's console on a terminal itself, with control
    // sequences of its own between the characters.
    if (kUnderWine) GTEST_SKIP() << "wine redraws the console on a terminal";
    RunOptions terminal;
    terminal.stderrTerminal = true;
    RunResult shown = RunFw3({"convert", "--to", "text", "-o", (out / "a").string(), in.path().string()}, terminal);
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The bar's last state must be drawn, not just some state on the way: all three files counted,
    // although a small tree is finished almost at once.
    EXPECT_TRUE(Contains(shown.err, "3/3 files, 0 failed")) << shown.err;
    EXPECT_TRUE(Contains(shown.err, " MB/s")) << shown.err;
    EXPECT_TRUE(Contains(shown.err, "converted 3 of 3 files")) << shown.err;

    RunResult piped = RunFw3({"convert", "--to", "text", "-o", (out / "b").string(), in.path().string()});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_FALSE(Contains(piped.err, "3/3 files")) << piped.err;
    // The bar is redrawn in place with carriage returns. In a log file they would leave one
    // unreadable line, so there must be none when standard error is not a terminal.
    EXPECT_FALSE(Contains(piped.err, "\r")) << piped.err;

    RunResult quiet = RunFw3({"convert", "-q", "--to", "text", "-o", (out / "c").string(), in.path().string()}, terminal);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // The word stands in the bar ("3/3 files") and in the summary ("3 of 3 files"), so its absence
    // shows that -q turns off both, even on a terminal.
    EXPECT_FALSE(Contains(quiet.err, "files")) << quiet.err;
}

TEST_F(Tree, CsvWritesEveryTableSectionAndSkipsTextOnlyDocuments) {
    RunResult r = RunFw3({"convert", "--to", "csv", "-o", out.path().string(), in.path().string()});
    // The memo has no table section and gives no file, which counts as neither a conversion nor a
    // failure: the status stays 0 and the summary mentions it separately.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "1 without a table section")) << r.err;
    EXPECT_EQ(ListTree(out.path()),
              (std::vector<std::string>{"sub/b.2.csv", "sub/b.4.csv", "sub/deeper/c.1.csv"}));
    EXPECT_EQ(ReadFile(out / "sub" / "b.4.csv"), ReadFile(kExamples / "expected" / "outline.4.csv"));
}

TEST_F(Tree, TwoDocumentsForOneOutputName) {
    // a.fw3 and a.FW3 both lead to a.txt. One of them must be refused with a message and not
    // silently replace the other's output; which of the two it is does not matter here.
    fs::copy_file(kBudget, in / "a.FW3");
    RunResult r = RunFw3({"convert", "--to", "text", "-o", out.path().string(), in.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "its output would overwrite that of")) << r.err;
    EXPECT_EQ(ListTree(out.path()), (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/deeper/c.txt"}));
}

// Two documents whose outputs differ only in letter case: one output where
// the output folder takes them for one name (always on Windows), the later
// document failing as for any two documents with one output; two outputs
// where it tells them apart.
TEST(Output, ConvertTellsOutputsApartAsTheOutputFolderDoes) {
    ScratchDir in, out;
    fs::create_directory(in / "a");
    fs::create_directory(in / "b");
    fs::copy_file(kMemo, in / "a" / "Memo.fw3");
    fs::copy_file(kOutline, in / "b" / "memo.fw3");
    // One job makes the order certain: a/Memo.fw3 comes first and gets its output, so the second
    // document is the one to fail. Both files are named directly, which puts their outputs side by
    // side and not in the folders a and b.
    RunResult r = RunFw3({"convert", "--to", "text", "-j", "1", "-o", out.path().string(),
                          (in / "a" / "Memo.fw3").string(), (in / "b" / "memo.fw3").string()});
    if (kUnderWine) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "fw3: " + (in / "b" / "memo.fw3").string() +
                                        ": its output would overwrite that of " + (in / "a" / "Memo.fw3").string()))
            << r.err;
        EXPECT_TRUE(Contains(r.err, "converted 1 of 2 files (1 failed)")) << r.err;
        EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"Memo.txt"});
        EXPECT_EQ(ReadFile(out / "Memo.txt"), RunFw3({"text", kMemo.string()}).out);
        return;
    }
    // Elsewhere the test counts on a scratch folder that keeps Memo.txt and memo.txt apart, as the
    // usual file systems of Linux do. The last line checks that the second file holds the second
    // document.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"Memo.txt", "memo.txt"}));
    EXPECT_EQ(ReadFile(out / "memo.txt"), RunFw3({"text", kOutline.string()}).out);
}

// Nothing lands outside the output directory.
TEST_F(Tree, SymbolicLinksInTheOutputDirectoryAreNotFollowed) {
    if (kUnderWine) GTEST_SKIP() << kWineFollowsLinks;
    // Two traps are laid in the output directory: the folder sub leads outside, and a.txt leads to
    // a file outside. Unlike the -o of a single document, which follows links on purpose, convert
    // must write through neither.
    ScratchDir outside;
    fs::create_directory(outside / "elsewhere");
    fs::create_directory_symlink(outside / "elsewhere", out / "sub");
    WriteFile(outside / "victim.txt", "keep\n");
    fs::create_symlink(outside / "victim.txt", out / "a.txt");

    RunResult r = RunFw3({"convert", "--to", "text", "-o", out.path().string(), in.path().string()});
    EXPECT_EQ(r.status, 1);
    // The documents under sub/ fail: their folder is a link.
    EXPECT_TRUE(Contains(r.err, "fw3: " + (in / "sub" / "b.fw3").string() + ": cannot open")) << r.err;
    // The documents b and c both lie below sub and fail with it; a.fw3 is the one converted. The
    // failures do not stop it.
    EXPECT_TRUE(Contains(r.err, "converted 1 of 3 files (2 failed)")) << r.err;
    EXPECT_TRUE(ListDir(outside / "elsewhere").empty());
    // The link at an output's name is replaced, not written through.
    EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep\n");
    EXPECT_FALSE(fs::is_symlink(out / "a.txt"));
    EXPECT_EQ(ReadFile(out / "a.txt"), Expected("text", kMemo));
}

TEST_F(Tree, FileNamesWithDotsStayInside) {
    ScratchDir odd;
    for (const char *name : {"...fw3", ".fw3", "..a.fw3", "a b.fw3"}) fs::copy_file(kOutline, odd / name);
    RunResult text = RunFw3({"convert", "--to", "text", "-o", (out / "text").string(), odd.path().string()});
    ASSERT_EQ(text.status, 0) << text.err;
    // The last extension alone is replaced: "...fw3" has the stem ".." and becomes "...txt". A
    // name that is nothing but ".fw3" has no extension, so it is kept whole and becomes
    // ".fw3.txt".
    EXPECT_EQ(ListTree(out / "text"), (std::vector<std::string>{"...txt", "..a.txt", ".fw3.txt", "a b.txt"}));
    RunResult csv = RunFw3({"convert", "--to", "csv", "-o", (out / "csv").string(), odd.path().string()});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(ListTree(out / "csv"), (std::vector<std::string>{"...2.csv", "...4.csv", "..a.2.csv", "..a.4.csv",
                                                               ".fw3.2.csv", ".fw3.4.csv", "a b.2.csv", "a b.4.csv"}));
    // The stem ".." on its own would name the parent directory. A file that had escaped that way
    // would stand here beside the two output folders.
    EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"csv", "text"}));
}

TEST_F(Tree, LinksAndDotDotInTheInputsStayInside) {
    if (kUnderWine) GTEST_SKIP() << kWineFollowsLinks;
    ScratchDir outside;
    fs::copy_file(kBudget, outside / "z.fw3");
    // One link to a directory and one to a file, both leading to the same budget outside the tree.
    // Had either been followed, an output for link/z or sub/y would appear in the listing below.
    fs::create_directory_symlink(outside.path(), in / "link");
    fs::create_symlink(outside / "z.fw3", in / "sub" / "y.fw3");
    // The path keeps its ".." as written, since joining paths does not simplify them. Taken
    // literally below the output directory, sub/../a would still be inside, but a leading ".."
    // would not.
    const std::string dotted = (in / "sub" / ".." / "a.fw3").string();
    RunResult r = RunFw3({"convert", "--to", "info", "-o", out.path().string(), (in / "sub" / "..").string(), dotted});
    // a.fw3 twice: once from the tree, once named directly; the second
    // would overwrite the first.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "fw3: " + dotted + ": its output would overwrite")) << r.err;
    // Links inside a tree are not followed; nothing went above OUTDIR.
    EXPECT_EQ(ListTree(out.path()), (std::vector<std::string>{"a.info", "sub/b.info", "sub/deeper/c.info"}));
    EXPECT_EQ(ListTree(outside.path()), std::vector<std::string>{"z.fw3"});
}

// ---- fw3 build ----

TEST(Build, DescriptionFromStandardInputAndDocumentToStandardOutput) {
    ScratchDir dir;
    const std::string description = ReadFile(kExamples / "memo.json");
    RunOptions o;
    o.input = description;
    RunResult r = RunFw3({"build", "-", "-o", (dir / "memo.fw3").string()}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    // The built document equals the stored sample byte for byte. The builder must therefore write
    // nothing that changes from run to run, and memo.json and memo.fw3 have to be kept in step.
    EXPECT_EQ(ReadFile(dir / "memo.fw3"), ReadFile(kMemo));
    RunResult toStdout = RunFw3({"build", (kExamples / "memo.json").string(), "-o", "-"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, ReadFile(kMemo));
}

TEST(Build, BadDescriptionsNameThePlaceAndWriteNothing) {
    // A reason begins with the place in the description, counted from 0: frames[0].text[1] is the
    // second item of the first frame's text. Someone who wrote a long description can go straight
    // to the fault.
    struct Case {
        const char *json, *reason;
    } cases[] = {
        {"{\"frames\": [", "not valid JSON"},
        {"{\"frames\": []}", "needs a non-empty list of \"frames\""},
        {"{\"frames\": [{\"type\": \"chart\"}]}", "frames[0]: \"type\" is text, spreadsheet, database or container"},
        {"{\"frames\": [{\"type\": \"text\", \"text\": [{\"tab\": true}, {\"bold\": 1}]}]}",
         "frames[0].text[1]: unknown text item \"bold\""},
        {"{\"frames\": [{\"type\": \"spreadsheet\", \"rows\": [[{\"text\": \"x\", \"align\": \"up\"}]]}]}",
         "frames[0].rows[0][0]: a cell's \"align\" is left, center or right"},
        {"{\"pages\": 1, \"frames\": []}", "unknown key \"pages\""},
        // A zero would end the text where it stands.
        {"{\"frames\": [{\"type\": \"text\", \"text\": [\"ab\\u0000cd\"]}]}",
         "frames[0].text[0]: the text \"ab?cd\" holds the character U+0000"},
        {"{\"frames\": [{\"type\": \"spreadsheet\", \"rows\": [[\"x\", \"\\u0000\"]]}]}",
         "frames[0].rows[0][1]: the text \"?\" holds the character U+0000"},
        {"{\"frames\": [{\"type\": \"database\", \"name\": \"a\\u0000\", \"fields\": [\"f\"], \"records\": []}]}",
         "frames[0]: the text \"a?\" holds the character U+0000"},
        // A byte that is no UTF-8, quoted by the JSON reader, as a
        // control character is: never raw on the terminal.
        {"{\"frames\": [\"\xFF\"]}", "ill-formed UTF-8 byte; last read: '\"?'"},
    };
    // The case with "pages" has an empty list of frames too, yet the unknown key must be what is
    // reported: a mistyped key would otherwise be hidden behind the error it causes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        ExpectBuildRefused(c.json, c.reason);
    }
    // A description that does not exist needs a run of its own, because ExpectBuildRefused writes
    // the description before it starts the program.
    ScratchDir dir;
    ExpectOneError(RunFw3({"build", (dir / "none.json").string(), "-o", (dir / "d.fw3").string()}),
                   (dir / "none.json").string(), "No such file or directory");
}

// A table whose last row lies near the end of the file: the row reader
// places itself past the end without reading there, which is no damage.
TEST(Build, EveryFormatReadsWideTablesItMakes) {
    // Two widths next to each other and one far beyond, each with a single filled cell, so that
    // the table is far wider than the data it holds.
    for (int columns : {250, 251, 400}) {
        SCOPED_TRACE(columns);
        ScratchDir dir;
        const fs::path doc = Build(dir, "wide", "{\"frames\": [{\"type\": \"spreadsheet\", \"columns\": " +
                                                    std::to_string(columns) + ", \"rows\": [[\"a\"]]}]}");
        for (const char *format : kFormats) {
            SCOPED_TRACE(format);
            RunResult r = RunFw3({format, doc.string()});
            EXPECT_EQ(r.status, 0) << r.err;
            // Nothing may be reported, not even by csv: with one table section there are no others
            // to mention.
            EXPECT_EQ(r.err, "");
            // What info prints is not asked to hold the cell; the other formats are.
            if (std::string(format) != "info") {
                EXPECT_TRUE(Contains(r.out, "a")) << r.out;
            }
        }
    }
}

// ---- Memory ----

// The peak memory of one fw3 run, in kilobytes.
long PeakKilobytes(const std::vector<std::string> &args) {
    pid_t pid = StartFw3(args);
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one process, where a total over all children would mix in
    // earlier runs. A run that fails or is ended by a signal returns -1, which the caller's check
    // for a value above 0 turns into a failure.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// A document of `frames` word frames of some 60 kB of text each, and a
// spreadsheet of 2000 rows (block ids run out long before a table could
// take many megabytes).
std::string LargeDocument(int frames) {
    build::Document doc;
    std::string paragraph;
    // Numbered lines are joined until there are at least 60000 characters, and the loop below cuts
    // them into about a hundred paragraphs of 600. The text is thus long without being one huge
    // paragraph.
    for (int i = 0; paragraph.size() < 60000; ++i) paragraph += "Line " + std::to_string(i) + " of the text. ";
    build::Text text;
    for (size_t at = 0; at < paragraph.size(); at += 600) {
        text.Chars(paragraph.substr(at, 600));
        text.Paragraph(build::ParaFormat{});
    }
    text.LineEnd();
    build::Spreadsheet sheet{.widths = {10, 10, 10}};
    for (int r = 0; r < 2000; ++r)
        sheet.rows.push_back(build::Row{build::TextCell("row " + std::to_string(r)), build::TextCell8("12345"),
                                        build::TextCell("a cell")});
    // The sheet is added once, whatever the number of frames. It gives csv a table to write, and
    // the small and the large document differ in their word frames alone.
    doc.Add(sheet);
    for (int f = 0; f < frames; ++f) doc.Add(build::WordFrame{.text = text});
    return Bytes(doc.bytes());
}

TEST(Memory, DoesNotGrowWithTheDocument) {
#ifdef FW3_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's own bookkeeping grows with the work done";
#endif
    ScratchDir dir;
    WriteFile(dir / "small.fw3", LargeDocument(10));
    WriteFile(dir / "large.fw3", LargeDocument(500));
    const auto small = fs::file_size(dir / "small.fw3"), large = fs::file_size(dir / "large.fw3");
    // Guards the test itself: if the large document were not many times the size of the small one,
    // similar peaks would prove nothing.
    ASSERT_GT(large, 15 * small);
    for (const char *format : kFormats) {
        SCOPED_TRACE(format);
        // The csv files go to a directory, all other formats to standard output, so memory is
        // measured on both ways of writing.
        std::string target = std::string(format) == "csv" ? (dir / "csv").string() + "/" : "-";
        // The documents differ by 490 frames of some 60 kB, about 29 MB. The peaks may differ by
        // less than 8 MB, so a reader or writer that kept the whole document in memory would go
        // well past the limit.
        long a = PeakKilobytes({format, (dir / "small.fw3").string(), "-o", target});
        long b = PeakKilobytes({format, (dir / "large.fw3").string(), "-o", target});
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        // Reading the large document may cost a few megabytes more than the
        // small one, never a share of its size.
        EXPECT_LT(b - a, 8 * 1024) << "small: " << a << " kB, large: " << b << " kB, files " << small << " and "
                                   << large << " bytes";
    }
}

}  // namespace
}  // namespace fw3::clitest

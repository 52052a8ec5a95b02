// Nothing lost, nothing left behind, nothing that aborts: an output that is
// its own input, the signals that end a run, the file-size limit, work
// directories of runs that ended, names that are not printable, and what
// `fw3 build` and `-j` are given beyond their means.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_helpers.h"
#include "run.h"

namespace fw3::clitest {
namespace {

namespace b = fw3::build;

// ---- An output that is the input ----

TEST(SameFile, AnOutputThatIsTheInputIsRefused) {
    struct Case {
        const char *what;
        // Makes the input in `d` and gives the arguments, the output last
        // but for options.
        std::function<std::vector<std::string>(const fs::path &d)> args;
        const char *input;  // in d
    } cases[] = {
        {"the same name", [](const fs::path &d) { return std::vector<std::string>{"text", (d / "doc.fw3").string(), "-o", (d / "doc.fw3").string()}; }, "doc.fw3"},
        {"another spelling", [](const fs::path &d) { return std::vector<std::string>{"html", (d / "doc.fw3").string(), "-o", (d / "." / "doc.fw3").string()}; }, "doc.fw3"},
        {"a symbolic link",
         [](const fs::path &d) {
             fs::create_symlink(d / "doc.fw3", d / "link.txt");
             return std::vector<std::string>{"text", (d / "doc.fw3").string(), "-o", (d / "link.txt").string()};
         },
         "doc.fw3"},
        {"a hard link",
         [](const fs::path &d) {
             fs::create_hard_link(d / "doc.fw3", d / "hard.json");
             return std::vector<std::string>{"json", (d / "doc.fw3").string(), "-o", (d / "hard.json").string()};
         },
         "doc.fw3"},
        {"a CSV file of a directory",
         [](const fs::path &d) {
             fs::create_directory(d / "tables");
             fs::create_hard_link(d / "doc.fw3", d / "tables" / "doc.2.csv");
             return std::vector<std::string>{"csv", (d / "doc.fw3").string(), "-o", (d / "tables").string() + "/"};
         },
         "doc.fw3"},
        {"a tree's output",
         [](const fs::path &d) {
             fs::create_directory(d / "out");
             fs::create_hard_link(d / "doc.fw3", d / "out" / "doc.txt");
             return std::vector<std::string>{"convert", "--to", "text", "-q", "-o", (d / "out").string(),
                                             (d / "doc.fw3").string()};
         },
         "doc.fw3"},
        {"standard input",
         [](const fs::path &d) { return std::vector<std::string>{"text", "-", "-o", (d / "doc.fw3").string()}; },
         "doc.fw3"},
        {"the description of fw3 build",
         [](const fs::path &d) {
             return std::vector<std::string>{"build", (d / "doc.json").string(), "-o", (d / "doc.json").string()};
         },
         "doc.json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        fs::copy_file(kOutline, d / "doc.fw3");
        RunOptions o;
        if (std::string(c.what) == "standard input") {
            o.inputFile = d / "doc.fw3";
            o.inputInPlace = true;
        }
        fs::copy_file(kExamples / "outline.json", d / "doc.json");
        const std::vector<std::string> args = c.args(d.path());
        const std::string before = ReadFile(d / c.input);
        const std::vector<std::string> files = ListTree(d.path());
        RunResult r = RunFw3(args, o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, "is the input itself") || Contains(r.err, "is the description itself")) << r.err;
        EXPECT_TRUE(ReadFile(d / c.input) == before);
        EXPECT_EQ(ListTree(d.path()), files);
    }
}

// Standard input is told from the output by the file it is, not by how it
// comes: a pipe and the null device are read as ever, a copy of the output's
// document is read (another file), and the output's own file is refused
// (above) whatever its volume looks like from the handle.
TEST(SameFile, StandardInputThatIsNotTheOutputIsRead) {
    struct Case {
        const char *what;
        std::function<RunOptions(const fs::path &d)> input;
        int status;
        const char *said;  // in the one line of standard error, if any
    } cases[] = {
        {"a pipe", [](const fs::path &) { RunOptions o; o.input = ReadFile(kOutline); return o; }, 0, nullptr},
        {"a copy of the output's document",
         [](const fs::path &d) { RunOptions o; o.inputFile = d / "doc.fw3"; return o; }, 0, nullptr},
        {"the null device",
         [](const fs::path &) { RunOptions o; o.inputFile = "/dev/null"; o.inputInPlace = true; return o; }, 1,
         "the file is empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        fs::copy_file(kOutline, d / "doc.fw3");
        const std::string before = ReadFile(d / "doc.fw3");
        RunResult r = RunFw3({"text", "-", "-o", (d / "doc.fw3").string()}, c.input(d.path()));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(Contains(r.err, "is the input itself")) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ReadFile(d / "doc.fw3"), RunFw3({"text", kOutline.string()}).out);
        } else {
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
            EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
            EXPECT_TRUE(ReadFile(d / "doc.fw3") == before);
        }
    }
}

// ---- Signals ----

// Waits until the run writes an output: a temporary name appears in `out`
// (named temporaries, and every output on Windows), or the process holds a
// file open there.
bool WaitForOutput(pid_t pid, const fs::path &out, bool named) {
    for (int i = 0; i < 2000; ++i) {
        if (named || kUnderWine) {
            for (const auto &name : ListTree(out))
                if (Contains(name, ".part")) {
                    // On Windows an output has its name a moment before it
                    // is doomed: the signal is to come while it is written.
                    if (kUnderWine) std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return true;
                }
        } else if (HoldsFileIn(pid, out)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Every signal whose default ends the process ends it as it would have, and
// leaves neither a file nor a work directory. Under wine: SIGINT is the
// console's Ctrl-C, after which nothing is left in either form; SIGTERM and
// SIGKILL end the process outright, as TerminateProcess does, after which
// nothing is left of the outputs doomed until complete (the named form,
// for file systems that cannot doom a file, cannot be helped then).
TEST(Signals, EveryEndingSignalLeavesNothingBehind) {
    ScratchDir tree;
    fs::copy_file(kMemo, tree / "a.fw3");
    fs::copy_file(kMemo, tree / "b.fw3");
    const std::vector<int> signals =
        kUnderWine ? std::vector<int>{SIGINT, SIGTERM, SIGKILL}
                   : std::vector<int>{SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,     SIGALRM,
                                      SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGPWR,  SIGRTMIN + 1};
    for (const bool named : {false, true})
        for (const int sig : signals)
            for (const bool whole : {false, true}) {
                if (kUnderWine && named && sig != SIGINT) continue;
                SCOPED_TRACE(std::string(strsignal(sig)) + (named ? ", named" : ", unnamed") +
                             (whole ? ", convert" : ", text"));
                ScratchDir out;
                std::vector<std::string> args =
                    whole ? std::vector<std::string>{"convert", "--to", "text", "-j", "2", "-o", out.path().string(),
                                                     tree.path().string()}
                          : std::vector<std::string>{"text", kMemo.string(), "-o", (out / "memo.txt").string()};
                // A code page given: the output begins with the reading
                // itself (an automatic choice reads the texts' start first).
                args.insert(args.end(), {"--filter", FW3_STUB_FILTER, "-e", "437"});
                RunOptions o;
                o.env["FW3_STUB_MODE"] = "slow";
                if (named) o.env["FW3_NAMED_TEMPORARIES"] = "1";
                pid_t pid = StartFw3(args, o);
                EXPECT_TRUE(WaitForOutput(pid, out.path(), named));
                kill(pid, sig);
                EXPECT_EQ(WaitFw3(pid), EndedBy(sig));
                EXPECT_EQ(AfterRun([&] { return ListDir(out.path()); }), std::vector<std::string>{});
            }
}

// A file-size limit fails the output like a full disk: one line, exit 1,
// nothing left; the other documents of a tree go on.
TEST(Signals, AFileSizeLimitIsAWriteErrorNotADeath) {
    if (kUnderWine) GTEST_SKIP() << "a file-size limit is a resource limit of POSIX systems";
    ScratchDir dir;
    b::Document small, large;
    small.Add(b::WordFrame{.text = b::Text::Plain("short")});
    std::string text;
    while (text.size() < 40000) text += "A line of the text that makes the output large. ";
    for (int i = 0; i < 3; ++i) large.Add(b::WordFrame{.text = b::Text::Plain(text)});
    fs::create_directory(dir / "in");
    WriteFile(dir / "in" / "large.fw3", Bytes(large.bytes()));
    WriteFile(dir / "in" / "small.fw3", Bytes(small.bytes()));
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        ScratchDir out;
        RunOptions o;
        o.maxFileSize = 65536;
        if (named) o.env["FW3_NAMED_TEMPORARIES"] = "1";
        RunResult one = RunFw3({"text", (dir / "in" / "large.fw3").string(), "-o", (out / "large.txt").string()}, o);
        ExpectOneError(one, (dir / "in" / "large.fw3").string(), "File too large");
        EXPECT_TRUE(ListDir(out.path()).empty());

        RunResult tree = RunFw3({"convert", "--to", "text", "-q", "-o", (out / "tree").string(), (dir / "in").string()}, o);
        EXPECT_EQ(tree.status, 1);
        EXPECT_EQ(tree.err, "fw3: " + (dir / "in" / "large.fw3").string() + ": write error: File too large\n");
        EXPECT_EQ(ListDir(out / "tree"), std::vector<std::string>{"small.txt"});
    }
}

// More temporary files than any fixed table holds: a CSV file for each of
// 3000 table sections waits for the end of the document (more than the
// 2048 descriptors of the C runtime on Windows).
TEST(Signals, EveryTemporaryFileIsRemovedWhateverTheirCount) {
    ScratchDir dir;
    WriteFile(dir / "big.fw3", std::string(1 << 20, '\0'));  // room for the sections the stub makes
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        ScratchDir out;
        RunOptions o;
        o.env["FW3_STUB_MODE"] = "tables";
        o.env["FW3_STUB_TABLES"] = "3000";
        if (named) o.env["FW3_NAMED_TEMPORARIES"] = "1";
        pid_t pid = StartFw3({"csv", (dir / "big.fw3").string(), "--filter", FW3_STUB_FILTER, "-e", "437", "-o",
                              (out / "tables").string() + "/"},
                             o);
        size_t seen = 0;
        for (int i = 0; i < 6000 && seen < 3000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (fs::exists(out / "tables")) seen = ListDir(out / "tables").size();
        }
        EXPECT_GE(seen, 3000u);
        kill(pid, SIGINT);
        EXPECT_EQ(WaitFw3(pid), EndedBy(SIGINT));
        EXPECT_EQ(AfterRun([&] { return ListDir(out / "tables"); }), std::vector<std::string>{});
    }
}

// ---- Work directories of runs that ended ----

// A work directory's name as a run of this host would give it.
std::string WorkDirName(pid_t pid, const std::string &start) {
    std::string boot;
    std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    uint32_t h = 2166136261u;
    for (const char *p = host; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    return ".fw3-work-" + std::string(hex) + "-" + boot.substr(0, 8) + "-" + std::to_string(pid) + "-" + start +
           "-abcd1234";
}

std::string StartTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return field;
}

TEST(WorkDirs, ThoseOfEndedRunsAreRemovedAtTheStartOfARun) {
    if (kUnderWine) GTEST_SKIP() << "Windows makes no work directories, and leaves those of other systems alone";
    ScratchDir out;
    // A process that has ended, its pid now free.
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    const std::string endedStart = StartTimeOf(ended);  // read while it is a zombie
    WaitFw3(ended);
    const pid_t self = getpid();
    const std::string selfStart = StartTimeOf(self);
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {WorkDirName(ended, endedStart), true},
        {WorkDirName(self, std::to_string(std::stoull(selfStart) + 1)), true},  // the pid of a later process
        {WorkDirName(self, selfStart), false},                                 // a run still going
        {".fw3-work-abcd1234", false},                                          // no owner it names
    };
    for (const Case &c : cases) {
        fs::create_directory(out / c.name);
        WriteFile(out / c.name / ".a.txt.abcdefgh.part", "partial");
    }
    RunResult r = RunFw3({"convert", "--to", "text", "-q", "-o", out.path().string(), kMemo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Case &c : cases) EXPECT_EQ(fs::exists(out / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(out / "memo.txt"));
}

TEST(WorkDirs, ARunKilledOutrightLeavesNothingAfterTheNextRun) {
    ScratchDir tree, out;
    fs::copy_file(kMemo, tree / "a.fw3");
    RunOptions o;
    o.env["FW3_STUB_MODE"] = "slow";
    // Windows makes no work directories: each output is doomed until it is
    // complete, and a run killed outright leaves nothing at all.
    if (!kUnderWine) o.env["FW3_NAMED_TEMPORARIES"] = "1";
    pid_t pid = StartFw3({"convert", "--to", "text", "-j", "1", "-o", out.path().string(), tree.path().string(),
                          "--filter", FW3_STUB_FILTER, "-e", "437"},
                         o);
    ASSERT_TRUE(WaitForOutput(pid, out.path(), true));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitFw3(pid), 128 + SIGKILL);
    if (kUnderWine) {
        EXPECT_EQ(AfterRun([&] { return ListDir(out.path()); }), std::vector<std::string>{});
        return;
    }
    ASSERT_EQ(ListDir(out.path()).size(), 1u);
    EXPECT_EQ(ListDir(out.path()).front().rfind(".fw3-work-", 0), 0u);

    o.env.erase("FW3_STUB_MODE");
    RunResult r = RunFw3({"convert", "--to", "text", "-q", "-o", out.path().string(), tree.path().string()}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"a.txt"});
}

// A second run into the same output directory replaces each output whole.
TEST(WorkDirs, ASecondRunReplacesTheOutputs) {
    ScratchDir tree;
    fs::copy_file(kMemo, tree / "a.fw3");
    fs::copy_file(kOutline, tree / "b.fw3");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        ScratchDir out;
        RunOptions o;
        if (named) o.env["FW3_NAMED_TEMPORARIES"] = "1";
        WriteFile(out / "a.txt", "an older output, longer than the new one will be ............................"
                                 "..................................................................................."
                                 "...................................................................................");
        for (int run = 0; run < 2; ++run) {
            RunResult r = RunFw3({"convert", "--to", "text", "-q", "-o", out.path().string(), tree.path().string()}, o);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
            EXPECT_EQ(ReadFile(out / "a.txt"), ReadFile(kExamples / "expected" / "memo.txt"));
            EXPECT_EQ(ReadFile(out / "b.txt"), ReadFile(kExamples / "expected" / "outline.txt"));
        }
    }
}

// ---- Names that are not printable ----

TEST(Names, ControlCharactersAreQuotedInMessagesAndEscapedInOutputs) {
    if (kUnderWine) GTEST_SKIP() << "a Windows name holds no control character and is always Unicode";
    ScratchDir dir;
    // A name, then how "PREFIXname" and the name's stem are quoted: a
    // quote, PREFIX, then `tail`.
    struct Case {
        std::string name, tail, stem;
    } cases[] = {
        {"a\nb.fw3", "a'$'\\n''b.fw3'", "'a'$'\\n''b'"},
        {"\x1b[31mred.fw3", "'$'\\033''[31mred.fw3'", "$'\\033''[31mred'"},
        {"it's\t.fw3", "it'\\''s'$'\\t''.fw3'", "'it'\\''s'$'\\t'"},
        {"latin\xe9.fw3", "latin'$'\\351''.fw3'", "'latin'$'\\351'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string prefix = (dir / "missing-").string();
        RunResult r = RunFw3({"text", prefix + c.name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "fw3: '" + prefix + c.tail + ": No such file or directory\n");

        const fs::path doc = dir / c.name;
        fs::copy_file(kMemo, doc);
        RunResult html = RunFw3({"html", doc.string()});
        ASSERT_EQ(html.status, 0) << html.err;
        const std::string head = html.out.substr(0, html.out.find("</title>"));
        for (char ch : head) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << int(ch);
        EXPECT_FALSE(Contains(head, "\xe9"));
        RunResult info = RunFw3({"info", doc.string()});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out.rfind("file: " + c.stem + "\n", 0), 0u) << info.out;

        // A tree's lines, one per document.
        ScratchDir tree;
        WriteFile(tree / c.name, "");
        RunResult t = RunFw3({"convert", "--to", "text", "-q", "-o", (tree / "out").string(), tree.path().string()});
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(LineCount(t.err), 1u) << t.err;
        EXPECT_FALSE(Contains(t.err, "\x1b")) << t.err;
    }
}

// ---- fw3 build and -j beyond their means ----

TEST(Limits, BuildRefusesWhatTheFileCannotHoldWithOneLine) {
    struct Case {
        const char *what;
        std::string json, reason;
    } cases[] = {
        {"nesting", "", "containers nest deeper than 256 levels"},
        // A long text is cut into frames, but one item of it is never cut.
        {"text", "{\"frames\": [{\"type\": \"text\", \"text\": [{\"embedded\": \"" + std::string(70000, 'x') + "\"}]}]}",
         "frames[0]: an escape of more than 65535 bytes does not fit in a text frame"},
        {"cell", "{\"frames\": [{\"type\": \"spreadsheet\", \"rows\": [[\"" + std::string(70000, 'x') + "\"]]}]}",
         "frames[0].rows[0][0]: the cell's text is 70000 bytes long; the format holds at most 32767"},
        // Cells of a row of 32,760 take nearly every id; the next table's
        // blocks find none left.
        {"ids", "", "frames[1]: cannot be laid out: out of block ids"},
        {"number", "{\"frames\": [{\"type\": \"spreadsheet\", \"rows\": [[{\"number\": " + std::string(100000, '[') +
                       std::string(100000, ']') + "}]]}]}",
         "a cell's \"number\" is a number or a string of digits"},
    };
    std::string deep = "{\"type\": \"text\", \"plain\": \"x\"}";
    for (int i = 0; i < 20000; ++i) deep = "{\"type\": \"container\", \"children\": [" + deep + "]}";
    cases[0].json = "{\"frames\": [" + deep + "]}";
    std::string row;
    for (int i = 0; i < 32760; ++i) row += std::string(i == 0 ? "" : ",") + "\"a\"";
    cases[3].json = "{\"frames\": [{\"type\": \"spreadsheet\", \"rows\": [[" + row +
                    "]]}, {\"type\": \"spreadsheet\", \"rows\": [[\"a\"]]}]}";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectBuildRefused(c.json, c.reason);
    }
}

TEST(Limits, JobsBeyondWhatTheSystemStartsAreCappedOrRefused) {
    ScratchDir tree, out;
    for (int i = 0; i < 200; ++i) fs::copy_file(kMemo, tree / ("d" + std::to_string(i) + ".fw3"));
    // More than any run starts: refused as a usage error.
    RunResult refused = RunFw3({"convert", "--to", "text", "-j", "100000", "-o", (out / "a").string(), tree.path().string()});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "-j")) << refused.err;
    EXPECT_FALSE(fs::exists(out / "a"));
    // Fewer threads than asked for can start (the user may run only a few
    // processes): the run goes on with those. Root's limits are not kept:
    // the run becomes another user, who must reach the program.
    RunOptions o;
    o.maxProcesses = 8;
    // LeakSanitizer stops the program's threads at its end from a thread of
    // its own, which the limit may leave no room for (every process of the
    // user counts, and a user running the tests has many; root's stand-in
    // has none): the capped run alone is not checked for leaks.
    if (const char *asan = std::getenv("ASAN_OPTIONS")) o.env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    if (geteuid() == 0) {
        o.asUser = 65534;
        fs::permissions(tree.path(), fs::perms::all);
        fs::permissions(out.path(), fs::perms::all);
        if (RunFw3({"info", (tree / "d0.fw3").string()}, o).status != 0) {
            std::cerr << "note: the capped case needs the build to be readable by uid 65534; left out\n";
            return;
        }
    }
    RunResult capped = RunFw3({"convert", "--to", "text", "-j", "1000", "-o", (out / "b").string(), tree.path().string()}, o);
    EXPECT_EQ(capped.status, 0) << capped.err;
    EXPECT_TRUE(Contains(capped.err, "workers asked for could start")) << capped.err;
    EXPECT_TRUE(Contains(capped.err, "converted 200 of 200 files")) << capped.err;
    EXPECT_EQ(ListTree(out / "b").size(), 200u);
}

}  // namespace
}  // namespace fw3::clitest

// fw3 odt, ods and xlsx as a user runs them: the packages they write (read
// back with minizip), where they may go, and what happens on bad input, on
// interruption, with damaged documents and in fw3 convert. Where this fw3
// was built without a
// format, its commands say so and write nothing.
#include <gtest/gtest.h>
#include <signal.h>

#ifdef FW3_HAVE_ODF
#include <minizip/unzip.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "builder/document.h"
#include "cli_helpers.h"
#include "damaged_samples.h"
#include "run.h"

namespace fw3::clitest {
namespace {

// One output format as this build should offer it. `built` follows the build's macros, so one test
// body can check the package where the format exists and the refusal where it does not.
struct Office {
    const char *command;
    const char *media;  // the media type of an ODF package; null for XLSX
    bool built;
};
// The order matters: tests take [0] for ODT and [2] for XLSX by index. ODT and ODS depend on the
// same macro, so those two entries answer for the whole table.
const Office kOffice[] = {
#ifdef FW3_HAVE_ODF
    {"odt", "application/vnd.oasis.opendocument.text", true},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet", true},
#else
    {"odt", nullptr, false},
    {"ods", nullptr, false},
#endif
#ifdef FW3_HAVE_XLSX
    {"xlsx", nullptr, true},
#else
    {"xlsx", nullptr, false},
#endif
};

// A ZIP archive; an ODF package's first entry is its media type, stored:
// the name "mimetype" at offset 30 of the first local header, no extra
// field, method 0, the media type right after the name.
void ExpectPackage(const std::string &bytes, const Office &f) {
    // The checks below start reading as far in as offset 30, and substr throws when its start lies
    // past the end. A failed ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_GE(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    if (f.media == nullptr) {
        // ZIP headers hold entry names uncompressed, so the name can be searched for in the raw
        // bytes without unpacking.
        EXPECT_TRUE(Contains(bytes, "[Content_Types].xml"));
        return;
    }
    // The length is passed because the expected bytes are zeros, at which a plain literal would
    // end.
    EXPECT_EQ(bytes.substr(8, 2), std::string("\0\0", 2)) << "stored";
    // Two little-endian 16-bit numbers: 08 00 is the name's length, 8 for "mimetype", and 00 00
    // the length of the extra field. With no extra field the data starts at 30 + 8 = 38.
    EXPECT_EQ(bytes.substr(26, 4), std::string("\x08\0\0\0", 4)) << "name of 8 bytes, no extra field";
    // For ODT the media type has 39 characters, so this compares 47 bytes from offset 30: the name
    // and the stored data as one string.
    EXPECT_EQ(bytes.substr(30, 8 + std::strlen(f.media)), std::string("mimetype") + f.media);
}

#ifdef FW3_HAVE_ODF
// One file of a package, or "" when it has none of that name.
std::string Entry(const fs::path &package, const char *name) {
    unzFile z = unzOpen64(package.c_str());
    if (z == nullptr) return "";
    std::string out;
    // The 1 asks minizip for a case-sensitive match of the name. The entry is opened only once it
    // has been located.
    if (unzLocateFile(z, name, 1) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK) {
        char buffer[1 << 14];
        // unzReadCurrentFile returns the number of bytes delivered, 0 at the entry's end and a
        // negative value on an error; both of the latter end the loop.
        for (int n; (n = unzReadCurrentFile(z, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
        unzCloseCurrentFile(z);
    }
    unzClose(z);
    return out;
}
#endif

TEST(Office, HelpListsTheCommands) {
    RunResult h = RunFw3({"--help"});
    EXPECT_EQ(h.status, 0);
    for (const Office &f : kOffice) {
        SCOPED_TRACE(f.command);
        // The blanks on both sides make this match the command as a separate word, not as a part
        // of a longer one.
        EXPECT_TRUE(Contains(h.out, std::string(" ") + f.command + " ")) << h.out;
        RunResult r = RunFw3({f.command, "--help"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "-o,--output")) << r.out;
        EXPECT_TRUE(Contains(r.out, "Keeps:") && Contains(r.out, "Cannot keep:")) << r.out;
    }
    // The note must appear exactly when a format is missing: with ODF built in and XLSX not, the
    // right side is !(true && false), which is true.
    EXPECT_EQ(Contains(h.out, "not built into this fw3"), !(kOffice[0].built && kOffice[2].built)) << h.out;
}

TEST(Office, WritesAPackageToAFileOrToStandardOutput) {
    for (const Office &f : kOffice) {
        SCOPED_TRACE(f.command);
        ScratchDir out;
        const fs::path file = out / (std::string("outline.") + f.command);
        RunResult r = RunFw3({f.command, kOutline.string(), "-o", file.string()});
        if (!f.built) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Contains(r.err, "not built into this fw3")) << r.err;
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
            // A refused command must not leave even an empty output file behind.
            EXPECT_TRUE(ListDir(out.path()).empty());
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        // Comparing the whole listing, not just asking for the file, also catches a temporary file
        // left beside the package.
        EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{file.filename().string()});
        ExpectPackage(ReadFile(file), f);
        // Without -o the package goes to standard output, which the run captures; it has to pass
        // the same checks as the file.
        RunResult shown = RunFw3({f.command, kOutline.string()});
        ASSERT_EQ(shown.status, 0) << shown.err;
        ExpectPackage(shown.out, f);
    }
}

#if defined(FW3_HAVE_ODF) && defined(FW3_HAVE_XLSX)
TEST(Office, PackagesHoldTheDocument) {
    ScratchDir out;
    for (const char *f : {"odt", "ods", "xlsx"}) {
        RunResult r = RunFw3({f, kOutline.string(), "-o", (out / (std::string("outline.") + f)).string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string odt = Entry(out / "outline.odt", "content.xml");
    // The > and < around a text make it match an element's whole content. The tab and the line
    // break must arrive as ODF elements, since plain white space would not keep them.
    for (const char *text : {">Introduction<", ">This outline holds the plan, its costs and the people to ask.<",
                             "Risks:<text:tab/>suppliers, weather<text:line-break/>Owner:",
                             ">Phase<", ">12000<", "<table:table-header-rows>", ">Finance<"})
        EXPECT_TRUE(Contains(odt, text)) << text;
    const std::string ods = Entry(out / "outline.ods", "content.xml");
    for (const char *text : {"table:name=\"Costs\"", "table:name=\"Contacts\"", "table:name=\"Text\"",
                             "office:value-type=\"float\" office:value=\"12000\"", ">Phase<", ">Finance<"})
        EXPECT_TRUE(Contains(ods, text)) << text;
    EXPECT_FALSE(Contains(ods, ">12000<")) << "a number is a value, not a text";
    const std::string book = Entry(out / "outline.xlsx", "xl/workbook.xml");
    for (const char *text : {"name=\"Costs\"", "name=\"Contacts\"", "name=\"Text\""})
        EXPECT_TRUE(Contains(book, text)) << text;
    // Worksheets are found by file number: the Costs table is sheet1 and the text sheet3. A change
    // in the order of the sheets therefore breaks the checks from here on, even if the names in
    // the workbook still match.
    const std::string costs = Entry(out / "outline.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(Contains(costs, "<v>12000</v>")) << costs;
    EXPECT_TRUE(Contains(costs, "<t>Phase</t>")) << costs;
    EXPECT_TRUE(Contains(costs, "<col min=\"1\" max=\"1\" width=\"14.7109375\" customWidth=\"1\"/>")) << costs;
    // The paragraph of two lines ("Risks: ... / Owner: ...") has a row of
    // two lines' height: readers do not measure it.
    const std::string text = Entry(out / "outline.xlsx", "xl/worksheets/sheet3.xml");
    EXPECT_TRUE(Contains(text, "<row r=\"5\" ht=\"30\" customHeight=\"1\">")) << text;
}

TEST(Office, TooManyColumnsForXlsxIsOneErrorLine) {
    ScratchDir dir;
    build::Spreadsheet wide;
    wide.name = "wide";
    wide.widths = {9};
    // One column more than the 16384 an XLSX sheet can hold, so this is the smallest width that
    // must be refused. The count is set apart from `widths`, which lists a single column.
    wide.columnCount = 16385;
    wide.rows.emplace_back();
    // Index 16384 is the 16385th cell. Its text differs from the others so that finding "end" in
    // the ODS proves the last column was written.
    for (int c = 0; c < 16385; ++c) wide.rows[0].cells.push_back(build::TextCell(c == 16384 ? "end" : "x"));
    build::Document doc;
    doc.Add(wide);
    const build::Bytes bytes = doc.bytes();
    WriteFile(dir / "wide.fw3", std::string(bytes.begin(), bytes.end()));
    RunResult r = RunFw3({"xlsx", (dir / "wide.fw3").string(), "-o", (dir / "wide.xlsx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fw3: " + (dir / "wide.fw3").string() + ": a sheet of more than 16384 columns does not fit XLSX\n");
    EXPECT_FALSE(fs::exists(dir / "wide.xlsx"));
    // The same document must convert to ODS, which shows that the refusal comes from the XLSX
    // limit and not from the document.
    RunResult ods = RunFw3({"ods", (dir / "wide.fw3").string(), "-o", (dir / "wide.ods").string()});
    EXPECT_EQ(ods.status, 0) << ods.err;
    EXPECT_TRUE(Contains(Entry(dir / "wide.ods", "content.xml"), ">end<"));
}

// --section N: the package holds that section alone.
TEST(Office, OneSectionWithSection) {
    ScratchDir out;
    const std::string outline = kOutline.string();
    // Puts the section into the file name, as in "2.odt", so the packages do not overwrite one
    // another. It uses EXPECT because a failing ASSERT returns without a value, which a lambda
    // returning a path cannot do.
    auto write = [&](const char *f, const char *section) {
        const fs::path package = out / (std::string(section) + "." + f);
        RunResult r = RunFw3({f, "--section", section, outline, "-o", package.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return package;
    };
    // Sections count from 1. In the outline, section 1 is text, 2 the Costs table and 4 the
    // Contacts table, so each package is checked for its own content and for the absence of other
    // sections.
    const std::string odt = Entry(write("odt", "2"), "content.xml");
    EXPECT_TRUE(Contains(odt, ">Costs<") && Contains(odt, ">Phase<")) << odt;
    EXPECT_FALSE(Contains(odt, ">Introduction<") || Contains(odt, ">Contacts<")) << odt;
    const std::string ods = Entry(write("ods", "4"), "content.xml");
    EXPECT_TRUE(Contains(ods, "table:name=\"Contacts\"")) << ods;
    EXPECT_FALSE(Contains(ods, "table:name=\"Costs\"") || Contains(ods, "table:name=\"Text\"")) << ods;
    const std::string book = Entry(write("xlsx", "1"), "xl/workbook.xml");
    EXPECT_TRUE(Contains(book, "name=\"Text\"")) << book;
    EXPECT_FALSE(Contains(book, "name=\"Costs\"") || Contains(book, "name=\"Contacts\"")) << book;
    for (const char *f : {"odt", "ods", "xlsx"}) {
        SCOPED_TRACE(f);
        // Section 5 is the first number past the end of the four sections.
        ExpectOneError(RunFw3({f, "--section", "5", outline, "-o", (out / "none").string()}), outline,
                       "there is no section 5 (the document has 4 sections)");
        EXPECT_FALSE(fs::exists(out / "none"));
    }
}

// Every XML file of a package, one after another.
std::string AllXml(const fs::path &package) {
    unzFile z = unzOpen64(package.c_str());
    if (z == nullptr) return "";
    std::string out;
    // The step to the next entry stands in the loop header, so the `continue` for an entry that is
    // not XML still moves on.
    for (int at = unzGoToFirstFile(z); at == UNZ_OK; at = unzGoToNextFile(z)) {
        char name[512];
        if (unzGetCurrentFileInfo64(z, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        const std::string n = name;
        // The size test comes first because size() - 4 would wrap around for a shorter name. For
        // "content.xml", 11 characters, the comparison starts at 7. Opening comes last, so an
        // entry skipped for its name is never left open.
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".xml") != 0 || unzOpenCurrentFile(z) != UNZ_OK) continue;
        char buffer[1 << 14];
        for (int k; (k = unzReadCurrentFile(z, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(k));
        unzCloseCurrentFile(z);
    }
    unzClose(z);
    return out;
}

// A damaged document: without --salvage one error line and no package;
// with it a package holding every paragraph, row and record before the
// damage (the ODT in document order; the sheets the tables first, then the
// text), one warning line and exit status 3. (The office phase of CI opens
// salvaged packages in LibreOffice.)
TEST(Office, DamagedDocumentsGiveAPackageOfWhatWasReadBeforeTheDamage) {
    // An ASSERT that fails in here returns from this callback alone, which drops the remaining
    // formats of the current sample.
    ForEachDamaged([](const Damaged &d, const fs::path &doc, const std::vector<Item> &before) {
        for (const Office &f : kOffice) {
            SCOPED_TRACE(f.command);
            ScratchDir out;
            const fs::path package = out / (std::string("sample.") + f.command);
            ExpectOneError(RunFw3({f.command, doc.string(), "-o", package.string()}), doc.string(),
                           "damaged document: ");
            // This has to be checked before the next run, which writes to the same path.
            EXPECT_TRUE(ListDir(out.path()).empty());

            RunResult r = RunFw3({f.command, "--salvage", doc.string(), "-o", package.string()});
            ExpectDamageWarning(r, doc);
            ASSERT_EQ(ListDir(out.path()), std::vector<std::string>{package.filename().string()});
            ExpectPackage(ReadFile(package), f);
            const std::string xml = AllXml(package);
            if (std::string(f.command) == "odt") {
                // A text document keeps the reading order within one file, so order can be
                // checked. In the sheet formats tables come before text and may lie in separate
                // files, so there the markers are looked for in the joined XML, in whatever order.
                ExpectInOrder(Entry(package, "content.xml"), before);
            } else {
                for (const Item &item : before) EXPECT_TRUE(Contains(xml, ">" + item.marker + "<")) << item.marker;
            }
            // A null `absent` means that the sample names no text to be kept out of the package.
            if (d.absent != nullptr) {
                EXPECT_FALSE(Contains(xml, d.absent));
            }
        }
    });
    // fw3 convert: the damaged document's package, exit status 3.
    ScratchDir in, out;
    // The sample is picked by its position, so a change in the order of DamagedSamples() changes
    // what this part tests.
    WriteFile(in / "cut.fw3", DamagedSamples()[2].bytes);
    for (const Office &f : kOffice) {
        SCOPED_TRACE(f.command);
        RunResult r = RunFw3({"convert", "--salvage", "--to", f.command, "-o", out.path().string(), in.path().string()});
        EXPECT_EQ(r.status, 3) << r.err;
        // A salvaged document counts as converted and not as failed; the damage shows in its own
        // count and in exit status 3.
        EXPECT_TRUE(Contains(r.err, "converted 1 of 1 files (0 failed, 1 with damage)")) << r.err;
        ExpectPackage(ReadFile(out / (std::string("cut.") + f.command)), f);
    }
}
#endif

#ifdef FW3_OFFICE_MODULE
// The writers are a module that fw3 finds beside itself or, installed, in
// ../lib/fw3; without it, one line and no output.
TEST(Office, TheModuleIsFoundBesideTheProgramOrInLibFw3) {
    ScratchDir prefix;
    fs::create_directories(prefix / "bin");
    // The program is copied to a directory of its own so that no module lies beside it at first.
    fs::copy_file(FW3_EXE, prefix / "bin" / "fw3");
    RunOptions o;
    o.program = prefix / "bin" / "fw3";
    const fs::path out = prefix / "memo.odt";
    RunResult missing = RunFw3({"odt", kMemo.string(), "-o", out.string()}, o);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "module fw3-office.so is not installed")) << missing.err;
    EXPECT_EQ(LineCount(missing.err), 1u) << missing.err;
    EXPECT_FALSE(fs::exists(out));
    // Two documents are given so that a message printed per document would show up as two lines.
    RunResult tree = RunFw3({"convert", "--to", "xlsx", "-o", (prefix / "out").string(), kMemo.string(),
                             kBudget.string()}, o);
    EXPECT_EQ(tree.status, 1);
    EXPECT_EQ(LineCount(tree.err), 1u) << "one line, not one per document: " << tree.err;

    fs::create_directories(prefix / "lib" / "fw3");
    // Seen from bin, this is ../lib/fw3. The command below repeats the first one with the same
    // program and options, so the module's presence is the one thing that can change the result.
    fs::copy_file(FW3_OFFICE_MODULE, prefix / "lib" / "fw3" / "fw3-office.so");
    RunResult found = RunFw3({"odt", kMemo.string(), "-o", out.string()}, o);
    EXPECT_EQ(found.status, 0) << found.err;
    ExpectPackage(ReadFile(out), kOffice[0]);
}
#endif

TEST(Office, NoPackageOnATerminal) {
    for (const Office &f : kOffice) {
        if (!f.built) continue;
        SCOPED_TRACE(f.command);
        RunOptions o;
        o.outFile = "/dev/ptmx";  // a terminal's master side
        RunResult r = RunFw3({f.command, kMemo.string()}, o);
        // Status 2 sets this refusal apart from the 1 that these tests expect for bad documents
        // and for formats not built in.
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, "-o FILE")) << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    }
}

TEST(Office, BadInputIsOneLineAndNoOutput) {
    ScratchDir in;
    WriteFile(in / "empty.fw3", "");
    const std::string budget = ReadFile(kBudget);
    // Half of a real document starts out valid and then breaks off, unlike the empty file;
    // missing.fw3 is never created.
    WriteFile(in / "cut.fw3", budget.substr(0, budget.size() / 2));
    for (const Office &f : kOffice) {
        if (!f.built) continue;
        for (const char *doc : {"empty.fw3", "cut.fw3", "missing.fw3"}) {
            SCOPED_TRACE(std::string(f.command) + " " + doc);
            ScratchDir out, tmp;
            RunOptions o;
            // A temporary directory for this run alone makes leftover files visible, with none
            // from other programs among them.
            o.env["TMPDIR"] = tmp.path().string();
            RunResult r = RunFw3({f.command, (in / doc).string(), "-o", (out / "result").string()}, o);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
            // With a start position of 0, rfind can match only at the beginning, so a result of 0
            // means that the line starts with this prefix.
            EXPECT_EQ(r.err.rfind("fw3: " + (in / doc).string() + ": ", 0), 0u) << r.err;
            EXPECT_TRUE(ListDir(out.path()).empty());
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(ListDir(tmp.path()).empty()) << ListDir(tmp.path()).front();
        }
    }
}

TEST(Office, InterruptedConversionLeavesNothing) {
    for (const bool named : {false, true}) {
        for (const Office &f : kOffice) {
            if (!f.built) continue;
            SCOPED_TRACE(std::string(f.command) + (named ? ", named temporaries" : ", unnamed temporaries"));
            ScratchDir out, tmp;
            RunOptions o;
            // Slows the stub filter down, so that the conversion is still running when the signal
            // arrives.
            o.env["FW3_STUB_MODE"] = "slow";
            if (named) o.env["FW3_NAMED_TEMPORARIES"] = "1";
            o.env["TMPDIR"] = tmp.path().string();
            const std::string name = std::string("memo.") + f.command;
            // A code page given: the reading itself begins at once (an
            // automatic choice reads the texts' start first).
            pid_t pid = StartFw3(
                {f.command, kMemo.string(), "-o", (out / name).string(), "--filter", FW3_STUB_FILTER, "-e", "437"}, o);
            // Under way: the output's temporary file, or the package's
            // (a file without a name in TMPDIR), exists.
            bool sawTemporary = false;
            // Waits until a temporary file exists, because a signal sent earlier would prove
            // nothing about cleaning up. The limit is 2000 tries with 5 ms between them, about 10
            // seconds.
            for (int i = 0; i < 2000 && !sawTemporary; ++i) {
                for (const std::string &file : ListDir(out.path()))
                    sawTemporary = sawTemporary || (file.front() == '.' && Contains(file, name + "."));
                // A file without a name does not appear in a directory listing, so the running
                // process is asked whether it holds one open in either directory.
                sawTemporary = sawTemporary || HoldsFileIn(pid, out.path()) || HoldsFileIn(pid, tmp.path());
                if (!sawTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The signal is sent even if no temporary file was seen, so the process is ended and
            // waited for before the test reports that failure.
            kill(pid, SIGTERM);
            // 128 plus the signal number is the shell's convention for a program ended by a
            // signal; for SIGTERM, 15, that gives 143.
            EXPECT_EQ(WaitFw3(pid), 128 + SIGTERM);
            EXPECT_TRUE(sawTemporary);
            EXPECT_TRUE(ListDir(out.path()).empty()) << ListDir(out.path()).front();
            EXPECT_TRUE(ListDir(tmp.path()).empty()) << ListDir(tmp.path()).front();
        }
    }
}

// A file-size limit fails the workbook as a full disk does, one line and no
// output, whichever file it cuts short: the package itself (a small limit)
// or only the temporary file of a sheet, whose text is larger than the
// compressed package.
TEST(Office, AFileSizeLimitFailsTheWorkbook) {
    if (!kOffice[2].built) GTEST_SKIP() << "XLSX not built in";
    ScratchDir in;
    build::Spreadsheet sheet;
    sheet.name = "large";
    sheet.widths = {20, 20};
    for (int i = 0; i < 4000; ++i) {
        sheet.rows.emplace_back();
        sheet.rows.back().cells = {build::TextCell("row " + std::to_string(i)),
                                   build::TextCell("text " + std::to_string(i * 7919 % 10007))};
    }
    build::Document doc;
    doc.Add(sheet);
    const build::Bytes bytes = doc.bytes();
    WriteFile(in / "large.fw3", std::string(bytes.begin(), bytes.end()));
    {
        ScratchDir out;
        // Without a limit the document must convert; otherwise the failures below could have
        // another cause. The size check then makes sure that, at 131072 bytes, it is not the
        // finished package that hits the limit.
        ASSERT_EQ(RunFw3({"xlsx", (in / "large.fw3").string(), "-o", (out / "whole.xlsx").string()}).status, 0);
        ASSERT_LT(fs::file_size(out / "whole.xlsx"), 131072u) << "the package must fit the larger limit";
    }
    for (const unsigned long limit : {2048ul, 131072ul}) {
        SCOPED_TRACE(limit);
        ScratchDir out;
        RunOptions o;
        o.maxFileSize = limit;
        const std::string doc = (in / "large.fw3").string();
        RunResult one = RunFw3({"xlsx", doc, "-o", (out / "large.xlsx").string()}, o);
        ExpectOneError(one, doc, "cannot write the workbook");
        EXPECT_TRUE(ListDir(out.path()).empty());
        RunResult tree = RunFw3({"convert", "--to", "xlsx", "-o", (out / "tree").string(), in.path().string()}, o);
        EXPECT_EQ(tree.status, 1);
        // One line is the document's error and the other the summary.
        EXPECT_EQ(LineCount(tree.err), 2u) << tree.err;
        EXPECT_TRUE(Contains(tree.err, "fw3: " + doc + ": cannot write the workbook")) << tree.err;
        EXPECT_TRUE(Contains(tree.err, "converted 0 of 1 files (1 failed)")) << tree.err;
        // The tree must hold no partly written workbook after the failure.
        EXPECT_TRUE(ListTree(out / "tree").empty());
    }
}

TEST(Office, ConvertWritesEveryDocumentOfATree) {
    ScratchDir in;
    fs::create_directories(in / "sub");
    fs::copy_file(kMemo, in / "a.fw3");
    fs::copy_file(kOutline, in / "sub" / "b.fw3");
    // An empty document among good ones shows that one failure does not stop the rest of the tree.
    WriteFile(in / "sub" / "c.fw3", "");
    for (const Office &f : kOffice) {
        SCOPED_TRACE(f.command);
        ScratchDir out;
        RunResult r = RunFw3({"convert", "--to", f.command, "-j", "2", "-o", out.path().string(), in.path().string()});
        if (!f.built) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Contains(r.err, "not built into this fw3")) << r.err;
            continue;
        }
        // One failed document is enough for status 1, although the other two are written.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "fw3: " + (in / "sub" / "c.fw3").string() + ": the file is empty\n")) << r.err;
        EXPECT_TRUE(Contains(r.err, "converted 2 of 3 files (1 failed)")) << r.err;
        const std::string ext = std::string(".") + f.command;
        // The place below the input directory is kept and the extension replaced: sub/b.fw3
        // becomes sub/b.odt, and c leaves nothing. The outer parentheses keep the comma inside the
        // braces from splitting the macro's arguments.
        EXPECT_EQ(ListTree(out.path()), (std::vector<std::string>{"a" + ext, "sub/b" + ext}));
        ExpectPackage(ReadFile(out / ("a" + ext)), f);
        ExpectPackage(ReadFile(out / "sub" / ("b" + ext)), f);
    }
}

}  // namespace
}  // namespace fw3::clitest

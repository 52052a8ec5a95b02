// The outputs opened by the programs their readers use: html5lib and tidy
// for the pages, headless Chromium for how they look, LibreOffice for CSV,
// a CommonMark reader for Markdown. Each test is skipped, with the reason,
// where its program is not installed (scripts/ci/15-clients.sh installs
// them all).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "composed.h"
#include "run.h"

namespace fw3::clitest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both folders come in as macros that the build must define as string literals; without them this
// does not compile.
const fs::path kExamples = FW3_EXAMPLES_DIR;
const fs::path kClients = FW3_CLIENTS_DIR;

// What a command left behind. The status stays -1 when no shell could be started, so a test for 0
// fails then too.
struct Shell {
    int status = -1;
    std::string out;  // standard output and error
};

// The command goes through the shell, so every path put into it must first pass through Q. The
// redirection is appended to the end and so covers only the last command of a list or pipeline.
Shell Sh(const std::string &command) {
    Shell r;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[1 << 14];
    // Read to the end before pclose: closing the pipe earlier would cut off a program that is
    // still writing. Appending by count keeps zero bytes.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    // 128 stands for a shell that did not exit normally, so a crash is not taken for success.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

// Puts a string in single quotes, inside which the shell expands nothing. A single quote itself
// closes the quotes, is written escaped, and opens them again: a'b becomes 'a'\''b'.
std::string Q(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The first of these programs on PATH (or the one an environment variable
// names).
std::string Program(const char *variable, std::initializer_list<const char *> names) {
    // A variable that is set wins over PATH and is returned as it stands, without a look at
    // whether the file exists. An empty one counts as not set.
    if (const char *set = std::getenv(variable); set != nullptr && *set != '\0') return set;
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::vector<std::string> list;
    for (std::string d; std::getline(dirs, d, ':');) list.push_back(d);
    // The names are the outer loop, so their order counts before that of the directories: an
    // earlier name in the last directory beats a later name in the first.
    for (const char *name : names)
        for (const std::string &d : list)
            if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    // The empty string means not found; the tests turn it into a skip.
    return "";
}

// A Python that has this module: the system's (where Debian installs its
// packages), else the first on PATH.
std::string PythonWith(const char *module) {
    // The import is tried for real, so a Python without the module is passed over even when it
    // comes first. The program named by FW3_PYTHON is tried second, when the system's lacks the
    // module. The module's name goes into the quoted code as it is and must be a plain identifier.
    for (const std::string &python : {std::string("/usr/bin/python3"), Program("FW3_PYTHON", {"python3"})})
        if (!python.empty() && Sh(Q(python) + " -c 'import " + module + "'").status == 0) return python;
    return "";
}

// Texts compared as a reader reads them: every run of white space (no-break
// spaces too) one space, none at the ends.
std::string Normal(std::string s) {
    // A no-break space is two bytes in UTF-8. It becomes an ordinary space before the loop below,
    // which looks at single bytes and would not know it.
    for (size_t at; (at = s.find("\xC2\xA0")) != std::string::npos;) s.replace(at, 2, " ");
    std::string out;
    for (char c : s) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        // A space is dropped at the start and after another space, so at most one is left over at
        // the end, for the line after the loop. " a \t b " becomes "a b". Running the result
        // through again changes nothing, which lets callers normalize twice.
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---- The documents ----

class Clients : public testing::Test {
protected:
    // Runs once for the whole suite: the documents are built a single time and shared. Tests that
    // need more of them copy the list and add to the copy, so that no test depends on which ran
    // before it.
    static void SetUpTestSuite() {
        // The directory must exist before the first Build, which writes into it.
        dir_ = new ScratchDir;
        docs_ = new std::vector<fs::path>;
        for (const char *stem : {"memo", "budget", "outline", "addresses"}) docs_->push_back(kExamples / (std::string(stem) + ".fw3"));
        // The Chromium test takes its expected tab columns from the same ComposedDocument(), so
        // the document and the expectation cannot drift apart.
        docs_->push_back(Build("composed", ComposedDocument().description));
        // Names, texts, cells and field names full of characters that HTML or Markdown would take
        // as markup. The raw string needs its J delimiter because the text "[x](y)" holds a
        // parenthesis followed by a quote, which would end a plain one.
        docs_->push_back(Build("hostile", R"J({"frames": [
            {"type": "text", "name": "<b>R&D</b> # \"1\" 'a'",
             "text": ["if a < b && c > d then </p><script>x</script>", {"tab": true}, "&amp; *not* _bold_ `code` [x](y)",
                      {"paragraph": {"align": "left"}}, "# not a heading", {"special": true}, "1. not a list",
                      {"paragraph": {"align": "left"}}, {"attributes": ["bold"]}, "bold ", {"attributes": ["italic"]},
                      "italic", {"attributes": []}, "-", {"attributes": ["underline"]}, "under lined ",
                      {"attributes": []}, "| pipe \\ backslash", {"lineEnd": true}]},
            {"type": "spreadsheet", "name": "</h2>", "rows": [["</td><td>", {"text": "<i>|*", "attributes": ["bold"]}]]},
            {"type": "database", "name": "&", "fields": ["<th>", "a|b"], "records": [["\"quoted\" & 'single'", "- x"]]}]})J"));
        // Attributes on spaces alone, hard spaces and tabs.
        docs_->push_back(Build("spaces", R"({"frames": [
            {"type": "text", "text": ["a", {"attributes": ["bold"]}, "   ", {"attributes": ["underline"]}, " ",
                                      {"attributes": ["italic"]}, "x", {"attributes": []}, {"hardSpace": true},
                                      {"attributes": ["bold"]}, {"hardSpace": true}, {"tab": true}, {"attributes": []},
                                      "b", {"lineEnd": true}]},
            {"type": "spreadsheet", "rows": [[{"text": "  ", "attributes": ["bold"]},
                                              {"text": "x y", "attributes": ["underline"]}]]}]})"));
    }
    // A spreadsheet whose second row has a column more than announced.
    static fs::path Grows() {
        // Not in docs_: only the tests that add it read this document. Each call builds the file
        // again under the same name.
        return Build("grows", R"({"frames": [{"type": "spreadsheet", "name": "Grows", "columns": 2, "widths": [6, 4],
                                  "rows": [["a", "b"], ["c", "d", "e"], ["f", "g"]]}]})");
    }
    static void TearDownTestSuite() {
        delete docs_;
        delete dir_;
    }
    // Turns a JSON description into a document with fw3 build. The name becomes the file's stem,
    // from which the tests derive the names of their outputs and choose their expectations, so two
    // documents with one name would overwrite each other.
    static fs::path Build(const std::string &name, const std::string &description) {
        WriteFile(*dir_ / (name + ".json"), description);
        RunResult r = RunFw3({"build", (*dir_ / (name + ".json")).string(), "-o", (*dir_ / (name + ".fw3")).string()});
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a failure the path is returned all the same, and the test goes on with the failure
        // recorded.
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return *dir_ / (name + ".fw3");
    }
    // The format is the fw3 subcommand (html, json, md). The converted document is what the
    // program writes to standard output.
    static std::string Convert(const char *format, const fs::path &doc) {
        RunResult r = RunFw3({format, doc.string()});
        EXPECT_EQ(r.status, 0) << doc << ": " << r.err;
        return r.out;
    }
    // Static because SetUpTestSuite runs without a fixture object; both are null until it has run.
    static ScratchDir *dir_;
    static std::vector<fs::path> *docs_;
};
ScratchDir *Clients::dir_ = nullptr;
std::vector<fs::path> *Clients::docs_ = nullptr;

// ---- HTML ----

TEST_F(Clients, PagesParseWithoutErrorInHtml5libsStrictMode) {
    const std::string python = PythonWith("html5lib");
    if (python.empty()) GTEST_SKIP() << "html5lib is not installed (Debian: python3-html5lib)";
    std::string pages;
    // A copy, so that the added document does not reach the other tests.
    std::vector<fs::path> docs = *docs_;
    docs.push_back(Grows());
    for (const fs::path &doc : docs) {
        const fs::path page = *dir_ / (doc.stem().string() + ".html");
        WriteFile(page, Convert("html", doc));
        pages += " " + Q(page.string());
    }
    // One run of the script takes all pages, each path quoted by itself. Its status must be 0 and
    // its output empty, so a mere message on standard error fails the test too.
    const Shell r = Sh(Q(python) + " " + Q((kClients / "html5lib_check.py").string()) + pages);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
}

TEST_F(Clients, TidyFindsNothingToSay) {
    const std::string tidy = Program("FW3_TIDY", {"tidy"});
    if (tidy.empty()) GTEST_SKIP() << "tidy is not installed (Debian: tidy)";
    std::vector<fs::path> docs = *docs_;
    docs.push_back(Grows());
    for (const fs::path &doc : docs) {
        // The suffix keeps these pages apart from those that other tests write for the same
        // documents.
        const fs::path page = *dir_ / (doc.stem().string() + "-tidy.html");
        WriteFile(page, Convert("html", doc));
        // With -q and -e tidy prints only its errors and warnings, not the page. The output alone
        // decides: a tidy that cannot be started leaves the shell's message there and fails the
        // test as well.
        const Shell r = Sh(Q(tidy) + " -q -e " + Q(page.string()));
        EXPECT_EQ(r.out, "") << doc.filename();
    }
}

// The texts of a document in the order a page shows them: section names,
// paragraphs, header cells, cells; empty ones left out.
std::vector<std::string> DocumentTexts(const json &doc) {
    std::vector<std::string> texts;
    // Normalizes before testing for emptiness, so a text of white space alone is left out like an
    // empty one.
    auto add = [&](const std::string &s) {
        if (!Normal(s).empty()) texts.push_back(Normal(s));
    };
    // Each kind of section has only some of the keys below. A missing one yields an empty array,
    // so one loop body serves them all and keeps the order of the page.
    for (const json &s : doc.at("sections")) {
        if (s.at("name").is_string()) add(s.at("name"));
        for (const json &p : s.value("paragraphs", json::array())) {
            std::string text;
            // An item without text, such as a tab, counts as a space; without it the words on its
            // two sides would run together and differ from what the page shows.
            for (const json &item : p.at("content")) text += item.contains("text") ? item.at("text").get<std::string>() : " ";
            add(text);
        }
        for (const json &c : s.value("columns", json::array())) add(c.at("name"));
        for (const json &f : s.value("fields", json::array())) add(f.at("name"));
        for (const json &row : s.value("rows", json::array()))
            for (const json &cell : row)
                if (cell.is_object()) add(cell.value("text", ""));
        for (const json &record : s.value("records", json::array()))
            for (const json &field : record.at("fields"))
                if (field.is_string()) add(field);
    }
    return texts;
}

// Renders a page in headless Chromium at a window width and returns what
// page_check.js measured in it.
json Render(const std::string &chromium, const fs::path &page, int width) {
    // The measuring script goes in just before the last closing body tag, so the document's
    // content is parsed by the time it runs. A page without that tag makes insert throw.
    std::string html = ReadFile(page);
    html.insert(html.rfind("</body>"), "<script>\n" + ReadFile(kClients / "page_check.js") + "</script>\n");
    // The page with the script is a separate file; the converted page itself stays as fw3 wrote
    // it.
    const fs::path checked = page.parent_path() / ("checked-" + page.filename().string());
    WriteFile(checked, html);
    // A fresh profile for each run: settings of an earlier run, or a Chromium already running on
    // the user's own profile, cannot affect the result.
    ScratchDir profile;
    std::string command = Q(chromium) +
                          " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --user-data-dir=" + Q(profile.path().string());
    // Chromium refuses to start as root with its sandbox; users are not root.
    if (geteuid() == 0) command += " --no-sandbox";
    command += " --window-size=" + std::to_string(width) + ",900 --dump-dom " + Q("file://" + checked.string());
    // A browser that hangs is ended after two minutes. It then leaves no result, which is reported
    // below.
    const Shell r = Sh("timeout 120 " + command);
    const std::string open = "<pre id=\"fw3-check\">";
    // The last match is taken, since the dumped page also holds the script's source, which may
    // contain the same tag. When the opening tag is missing, the end is npos as well, so one test
    // covers both.
    const size_t begin = r.out.rfind(open), end = begin == std::string::npos ? begin : r.out.find("</pre>", begin);
    if (end == std::string::npos) {
        // The empty object tells the caller that the failure is already recorded and there is
        // nothing to compare. Only the start of the output is quoted, to keep the log short.
        ADD_FAILURE() << "no result from Chromium: " << r.out.substr(0, 2000);
        return json::object();
    }
    std::string text = r.out.substr(begin + open.size(), end - begin - open.size());
    for (const auto &[entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
                                    {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}})
        for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), c);
    return json::parse(text);
}

// Whether Chromium starts with its sandbox here: as a user in a container or
// a chroot without user namespaces it cannot, and says so.
bool SandboxCannotStart(const std::string &chromium) {
    if (geteuid() == 0) return false;  // root runs it without (above)
    ScratchDir profile;
    const Shell r = Sh("timeout 60 " + Q(chromium) +
                       " --headless --disable-gpu --no-first-run --disable-background-networking"
                       " --disable-component-update --disable-sync --user-data-dir=" + Q(profile.path().string()) +
                       " --dump-dom about:blank 2>&1");
    // Only this message counts. A start that fails for another reason gives false, and the test
    // then goes on to fail in Render rather than being skipped.
    return r.out.find("No usable sandbox") != std::string::npos;
}

TEST_F(Clients, ChromiumShowsEveryTextWithTheDocumentsLayout) {
    const std::string chromium = Program("FW3_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (Debian: chromium)";
    if (SandboxCannotStart(chromium))
        GTEST_SKIP() << "Chromium's sandbox cannot start for this user here (no user namespaces)";
    // The tab columns expected in the page, one list per line that has tabs. The keys also choose
    // the documents: those without an entry here are passed over below, so a document with no tabs
    // still needs its empty array.
    std::map<std::string, json> tabs = {{"memo", {{10, 30, 40}, {10}, {10}, {10}}}, {"outline", {{10, 10}}},
                                        {"budget", json::array()}, {"addresses", json::array()}};
    tabs["composed"] = json::array();
    // The first column of each line is left out, so columns 0, 10, 30 would be expected as 10, 30.
    // Each line must therefore have at least one column.
    for (const ComposedTabLine &t : ComposedDocument().tabLines)
        tabs["composed"].push_back(std::vector<size_t>(t.columns.begin() + 1, t.columns.end()));
    for (const fs::path &doc : *docs_) {
        const std::string stem = doc.stem().string();
        if (!tabs.count(stem)) continue;
        const fs::path page = *dir_ / (stem + ".html");
        WriteFile(page, Convert("html", doc));
        // The expected texts come from the JSON conversion of the same document, so the test
        // compares two outputs of fw3 and needs no list of texts by hand.
        const std::vector<std::string> expected = DocumentTexts(json::parse(Convert("json", doc)));
        for (int width : {1200, 420}) {
            SCOPED_TRACE(stem + " at " + std::to_string(width) + " px");
            const json seen = Render(chromium, page, width);
            // Render has already reported why there is no result; reading its keys here would
            // throw.
            if (seen.empty()) continue;
            std::vector<std::string> texts;
            // Filtered and normalized exactly as in DocumentTexts, so that the two lists can be
            // compared item by item, order included.
            for (const json &t : seen.at("texts"))
                if (!Normal(t).empty()) texts.push_back(Normal(t));
            EXPECT_EQ(texts, expected);
            // Compared with an empty array rather than by size, so a failure prints what the
            // script found.
            EXPECT_EQ(seen.at("wrapped"), json::array()) << "cells on more than one line";
            EXPECT_EQ(seen.at("narrow"), json::array()) << "columns narrower than stored";
            EXPECT_EQ(seen.at("overflow"), false) << "the page is wider than the window";
            // The tab columns are compared in the wide window only; the texts and the other
            // measurements at both widths.
            if (width == 1200) {
                EXPECT_EQ(seen.at("tabs"), tabs[stem]);
            }
            if (stem == "composed") {
                EXPECT_EQ(seen.at("stickyTop"), 0) << "the header row scrolled away";
                EXPECT_EQ(seen.at("stickyLeft"), 0) << "the first column scrolled away";
            }
        }
    }
}

// ---- CSV ----

struct SheetCell {
    // The type is the value type that LibreOffice stored, such as "string" or "float"; it is empty
    // for an empty cell.
    std::string type, text;
    bool formula = false;
};

// The value of attribute `name` in a tag's text, or "".
std::string Attribute(const std::string &tag, const std::string &name) {
    // The space in front makes the name match from its start: a search for "type" does not stop at
    // "office:value-type".
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    // The 3 covers the space, the equals sign and the opening quote. For "table:formula", 13
    // characters long, the value begins 16 after the match.
    const size_t begin = at + name.size() + 3;
    return tag.substr(begin, tag.find('"', begin) - begin);
}

// The cells of a flat OpenDocument spreadsheet's first rows, in order.
std::vector<SheetCell> FodsCells(const std::string &fods) {
    std::vector<SheetCell> cells;
    const std::string open = "<table:table-cell", close = "</table:table-cell>";
    // The search text has no closing bracket, so it finds cells with and without attributes.
    // Closing tags begin with "</" and do not match.
    for (size_t at = fods.find(open); at != std::string::npos; at = fods.find(open, at + 1)) {
        const size_t tagEnd = fods.find('>', at);
        const std::string tag = fods.substr(at, tagEnd - at);
        SheetCell c;
        c.type = Attribute(tag, "office:value-type");
        c.formula = !Attribute(tag, "table:formula").empty();
        // The tag was cut before its ">", so a slash at its end marks a cell closed in itself. It
        // has no body, and looking for one would take the text of a later cell.
        if (tag.back() != '/') {
            const std::string body = fods.substr(tagEnd + 1, fods.find(close, tagEnd) - tagEnd - 1);
            const size_t p = body.find("<text:p>");
            // Only the first paragraph of a cell is read; 8 is the length of "<text:p>".
            if (p != std::string::npos) c.text = body.substr(p + 8, body.find("</text:p>", p) - p - 8);
        }
        for (const auto &[entity, ch] : {std::pair<std::string, std::string>{"&apos;", "'"}, {"&quot;", "\""},
                                         {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            for (size_t e; (e = c.text.find(entity)) != std::string::npos;) c.text.replace(e, entity.size(), ch);
        // Equal neighbours are stored as one cell with a count. They are written out again, so
        // that a cell's position in the list stays row by row and column by column.
        const std::string repeated = Attribute(tag, "table:number-columns-repeated");
        const int count = repeated.empty() ? 1 : std::stoi(repeated);
        // The break ends the whole scan, not just this row: cells after such a filler are not
        // read. The caller checks that it got enough cells before it compares them.
        if (count > 100) break;  // the empty rest of the row
        for (int i = 0; i < count; ++i) cells.push_back(c);
    }
    return cells;
}

TEST_F(Clients, LibreOfficeReadsSpreadsheetCsvTextsAsText) {
    const std::string soffice = Program("FW3_SOFFICE", {"soffice", "libreoffice"});
    if (soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed (Debian: libreoffice-calc-nogui)";
    // The values look like numbers or formulas to a spreadsheet: leading zeros, an exponent,
    // signs, an equals sign, an at sign. The J delimiter is needed because "@SUM(A1)" holds a
    // parenthesis followed by a quote.
    const fs::path doc = Build("risky", R"J({"frames": [{"type": "database", "fields": ["Text", "Code", "Formula"],
        "records": [["Äpfel", "00001", "=A1+B1"], ["1E5", "-8", "@SUM(A1)"], ["12.50", "+5", "-A1"]]}]})J");
    // Holds the CSV, LibreOffice's own profile and the converted file, so the user's settings play
    // no part.
    ScratchDir out;
    RunResult r = RunFw3({"csv", "--spreadsheet", doc.string(), "-o", (out / "risky.csv").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // As a user opens it: comma-separated, the character set found from
    // the file (the byte-order mark).
    const Shell s = Sh("timeout 300 " + Q(soffice) + " --headless " + Q("-env:UserInstallation=file://" + (out / "profile").string()) +
                       " --infilter=CSV:44,34,,1 --convert-to fods --outdir " + Q(out.path().string()) + " " +
                       Q((out / "risky.csv").string()));
    // The file is what counts, not the exit status. The output is shown when it is missing, and
    // the test stops there, since the rest reads it.
    ASSERT_TRUE(fs::exists(out / "risky.fods")) << s.out;
    const std::vector<SheetCell> cells = FodsCells(ReadFile(out / "risky.fods"));
    // Row by row, the header first. "00001" must come back as text with an apostrophe in front,
    // which keeps its zeros, and "1E5" must not become 100000. Plain signed numbers stay numbers
    // ("+5" is 5), while "-A1", which could be a formula, is text.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"string", "Text"}, {"string", "Code"}, {"string", "Formula"},
        {"string", "Äpfel"}, {"string", "'00001"}, {"string", "'=A1+B1"},
        {"string", "'1E5"}, {"float", "-8"}, {"string", "'@SUM(A1)"},
        {"float", "12.5"}, {"float", "5"}, {"string", "'-A1"}};
    // Further cells may follow, but fewer would let the loop below read past the end, hence
    // ASSERT.
    ASSERT_GE(cells.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].second);
        EXPECT_EQ(cells[i].type, expected[i].first);
        EXPECT_FALSE(cells[i].formula);
        // For a number only the type is compared; its expected text serves just to name the cell
        // in a failure.
        if (expected[i].first == "string") {
            EXPECT_EQ(cells[i].text, expected[i].second);
        }
    }
}

// ---- Markdown ----

// The blocks a CommonMark reader finds in fw3 md's output.
json MarkdownBlocks(const std::string &python, const fs::path &file) {
    const Shell r = Sh(Q(python) + " " + Q((kClients / "md_blocks.py").string()) + " " + Q(file.string()));
    if (r.status != 0) {
        ADD_FAILURE() << r.out;
        return json::array();
    }
    return json::parse(r.out);
}

// What the blocks should hold, from fw3 json: a heading per section, a
// paragraph per paragraph with text, the bold and italic parts, a table
// of the header row and the rows.
json ExpectedBlocks(const json &doc) {
    json blocks = json::array();
    for (const json &s : doc.at("sections")) {
        // A name that is null or only white space counts as missing, and the heading is then
        // "Section" with the section's index.
        const std::string name = s.at("name").is_string() ? Normal(s.at("name")) : "";
        blocks.push_back({{"heading", name.empty() ? "Section " + std::to_string(s.at("index").get<int>()) : name}});
        for (const json &p : s.value("paragraphs", json::array())) {
            std::string text;
            json strong = json::array(), em = json::array();
            std::string run;
            // The value -1 matches no item, so the first one always calls endRun. The run is still
            // empty then and adds nothing, although -1 has both bits set.
            int attributes = -1;
            // Closes a stretch of equal emphasis: bit 1 puts it among the bold parts, bit 2 among
            // the italic ones, and one with both goes into both lists. Stretches of white space
            // alone are dropped.
            auto endRun = [&]() {
                if (!Normal(run).empty() && (attributes & 1)) strong.push_back(Normal(run));
                if (!Normal(run).empty() && (attributes & 2)) em.push_back(Normal(run));
                run.clear();
            };
            for (const json &item : p.at("content")) {
                int a = 0;
                // Attribute 2 sets the bit for bold and 3 the bit for italic. Others, such as
                // underline, set none, so a change in them alone does not split a run.
                for (const json &n : item.value("attributes", json::array())) a |= n == 2 ? 1 : n == 3 ? 2 : 0;
                const std::string t = item.contains("text") ? item.at("text").get<std::string>() : " ";
                // The run is closed under the old attributes before they are replaced. Bold "bold
                // ", italic "italic" and plain "-" give strong ["bold"], em ["italic"] and the
                // text "bold italic-".
                if (a != attributes) endRun();
                attributes = a;
                run += t;
                text += t;
            }
            // The last run has no change of attributes after it to close it.
            endRun();
            if (!Normal(text).empty()) blocks.push_back({{"paragraph", Normal(text)}, {"strong", strong}, {"em", em}});
        }
        json table = json::array(), header = json::array();
        for (const json &c : s.value("columns", json::array())) header.push_back(c.at("name"));
        for (const json &f : s.value("fields", json::array())) header.push_back(f.at("name"));
        // Sections without columns or fields, such as word text, have no table.
        if (header.empty()) continue;
        table.push_back(header);
        // An empty cell counts as an empty text, and a row shorter than the header is filled up
        // with such cells, since a Markdown table gives every row the header's width.
        for (const json &row : s.value("rows", json::array())) {
            json cells = json::array();
            for (const json &cell : row) cells.push_back(cell.is_object() ? cell.value("text", "") : "");
            while (cells.size() < header.size()) cells.push_back("");
            table.push_back(cells);
        }
        for (const json &record : s.value("records", json::array())) {
            json cells = json::array();
            for (const json &field : record.at("fields")) cells.push_back(field.is_string() ? field : json(""));
            table.push_back(cells);
        }
        blocks.push_back({{"table", table}});
    }
    return blocks;
}

// Blocks compared on their normalized texts.
json Normalized(json blocks, bool emphasis) {
    // Takes its own copy and is applied to both sides of the comparison, so differences in white
    // space alone do not count.
    for (json &b : blocks) {
        if (b.contains("paragraph")) {
            b["paragraph"] = Normal(b["paragraph"]);
            // With the two lists erased here, the loop after it finds nothing to do and the
            // paragraphs are compared by their text only.
            if (!emphasis) b.erase("strong"), b.erase("em");
            for (const char *k : {"strong", "em"})
                if (b.contains(k))
                    for (json &t : b[k]) t = Normal(t);
        }
        if (b.contains("heading")) b["heading"] = Normal(b["heading"]);
        if (b.contains("table"))
            for (json &row : b["table"])
                for (json &cell : row) cell = Normal(cell);
    }
    return blocks;
}

// Paragraphs of random runs of the characters Markdown gives a meaning to,
// in random attributes.
std::string RandomText(unsigned seed) {
    // The sequence of mt19937 for a seed is fixed by the standard, and plain remainders are used
    // rather than the library's distributions, whose results may differ between implementations. A
    // failing seed can thus be repeated anywhere.
    std::mt19937 random(seed);
    const std::string alphabet = "ab cd  e*_`[]<>|~\\&#;!-+=.()0129é½\t";
    // Slots without a name are null and are skipped below. The remainder by which a set is drawn
    // must match the number of entries.
    const char *const attributes[][2] = {{}, {"bold"}, {"italic"}, {"bold", "italic"}, {"underline"}};
    json text = json::array();
    for (int p = 0; p < 150; ++p) {
        if (p > 0) text.push_back({{"paragraph", {{"align", "left"}}}});
        // One to six runs a paragraph, each of one to ten characters.
        for (int r = 0, runs = 1 + static_cast<int>(random() % 6); r < runs; ++r) {
            json list = json::array();
            for (const char *a : attributes[random() % 5])
                if (a != nullptr) list.push_back(a);
            // Written before every run, even as an empty list, so that the attributes of the run
            // before do not carry on.
            text.push_back({{"attributes", list}});
            std::string run;
            for (int n = 1 + static_cast<int>(random() % 10); n > 0; --n) {
                // The index is that of a byte and may fall on the second half of a letter: for é
                // (C3 A9), landing on A9 steps back to C3. The alphabet starts with a plain
                // letter, so the step never leaves the string.
                size_t i = random() % alphabet.size();
                // Whole characters of the two-byte letters.
                while ((static_cast<unsigned char>(alphabet[i]) & 0xC0) == 0x80) --i;
                run += alphabet[i];
                // Adds the second byte of the letter. Only one is added, so the alphabet must hold
                // no character longer than two bytes.
                if (static_cast<unsigned char>(alphabet[i]) >= 0xC0) run += alphabet[i + 1];
            }
            text.push_back(run);
        }
    }
    text.push_back({{"lineEnd", true}});
    // The outer braces around the frame make the value of "frames" an array with one object in it.
    return json({{"frames", {{{"type", "text"}, {"name", "Random " + std::to_string(seed)}, {"text", text}}}}}).dump();
}

TEST_F(Clients, ACommonMarkReaderGivesBackTheParagraphsAndTheCells) {
    const std::string python = PythonWith("markdown_it");
    if (python.empty()) GTEST_SKIP() << "markdown-it is not installed (Debian: python3-markdown-it)";
    std::vector<fs::path> docs = *docs_;
    // The stems must begin with "random": the comparison below recognizes these documents by that.
    for (unsigned seed = 1; seed <= 4; ++seed) docs.push_back(Build("random" + std::to_string(seed), RandomText(seed)));
    for (const fs::path &doc : docs) {
        SCOPED_TRACE(doc.filename().string());
        const fs::path md = *dir_ / (doc.stem().string() + ".md");
        WriteFile(md, Convert("md", doc));
        // Emphasis is compared where no marker stands between a letter and
        // punctuation, which a reader would not take (the random texts).
        const bool emphasis = doc.stem().string().rfind("random", 0) != 0;
        // Both sides start from the same document: one is fw3's Markdown as read by markdown-it,
        // the other is built from fw3's JSON.
        EXPECT_EQ(Normalized(MarkdownBlocks(python, md), emphasis),
                  Normalized(ExpectedBlocks(json::parse(Convert("json", doc))), emphasis));
    }
}

}  // namespace
}  // namespace fw3::clitest

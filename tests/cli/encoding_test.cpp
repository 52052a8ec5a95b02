// The code page a document's texts are read in: chosen from the texts
// unless -e gives it. Each document is made with `fw3 build -e PAGE`, so
// its bytes are those of that page, and read back without an option.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "run.h"

namespace fw3::clitest {
namespace {

namespace fs = std::filesystem;

// Runs the command on documents whose bytes are in a known code page, and checks which page it
// settles on and how the texts then read. Written has the build command encode a sentence;
// EncodingMember and InfoEncodingLine then ask for the page through json and info, and the text
// command shows what became of the letters. The tests go from clear evidence to weak evidence, to
// a page given by option, to two documents in one run. The page expected is not always the one
// written, since a text's letters can have the same bytes in two pages.
bool Contains(const std::string &haystack, const std::string &needle) {
    return haystack.find(needle) != std::string::npos;
}

// A document whose texts are in `page`: a named text frame holding `text`,
// and a spreadsheet whose name and cells are words of it.
fs::path Written(const ScratchDir &dir, const std::string &page, const std::string &text) {
    // The words are cut at single spaces and keep their punctuation, so "Dear Søren" gives "Dear"
    // and "Søren". The text must hold at least one word: front() and back() below have no meaning
    // on an empty array.
    nlohmann::json words = nlohmann::json::array();
    for (size_t at = 0; at < text.size();) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos) space = text.size();
        // Two spaces in a row, or one at the start, would give an empty word; it is skipped.
        if (space > at) words.push_back(text.substr(at, space - at));
        // After the last word `space` is text.size(), so `at` goes one past the end and the loop
        // stops.
        at = space + 1;
    }
    // The rows are given as array({words}), one row with a cell for each word; as a plain list of
    // words each cell would stand where a row belongs.
    const nlohmann::json description = {
        {"frames",
         {{{"type", "text"}, {"name", words.front()}, {"plain", text}},
          {{"type", "spreadsheet"}, {"name", words.back()}, {"rows", nlohmann::json::array({words})}}}}};
    WriteFile(dir / "d.json", description.dump());
    // The page is part of the document's name, so one directory can hold a document for each page.
    // The description d.json is overwritten by the next call.
    const fs::path doc = dir / ("d" + page + ".fw3");
    RunResult r = RunFw3({"build", (dir / "d.json").string(), "-o", doc.string(), "-e", page});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    return doc;
}

// The page as the json output names it. at() and parse() throw when the member is absent or the
// output is no JSON, which fails the test. `option` goes after the document, as in {"-e", "437"}.
std::string EncodingMember(const fs::path &doc, const std::vector<std::string> &option = {}) {
    std::vector<std::string> args = {"json", doc.string()};
    args.insert(args.end(), option.begin(), option.end());
    RunResult r = RunFw3(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out).at("encoding").get<std::string>();
}

// The line of info that begins at "encoding: ", without its newline, or an empty string when there
// is none. Should no newline follow, the count passed to substr is huge and is cut to the end of
// the output.
std::string InfoEncodingLine(const fs::path &doc, const std::vector<std::string> &option = {}) {
    std::vector<std::string> args = {"info", doc.string()};
    args.insert(args.end(), option.begin(), option.end());
    RunResult r = RunFw3(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("encoding: ");
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
}

// Here `page` is what the bytes are written in and `chosen` what must be detected. German written
// in 850 is expected as CP437, because its umlauts and ß have the same bytes in both; Danish
// written in 865 is expected as CP850 for the same reason. The text must read back unchanged
// either way.
TEST(Encoding, TheCodePageIsChosenFromTheTexts) {
    struct Case {
        const char *language, *page, *text;
        const char *chosen;  // the page chosen: where pages read the letters alike, the first of them
        const char *sureness;
    } cases[] = {
        {"German", "437", "Müller aus Köln grüßt die Jäger: Größe, Übermaß und Ärger über Straßen.", "CP437",
         "likely"},
        {"German", "850", "Müller aus Köln grüßt die Jäger: Größe, Übermaß und Ärger über Straßen.", "CP437",
         "likely"},
        {"Danish", "865", "Søren Ørsted spiste rødgrød med fløde på Åbenrå kro; blåbær og æbler, særlig søde i år.",
         "CP850", "likely"},
        {"Danish", "850", "Søren Ørsted spiste rødgrød med fløde på Åbenrå kro; blåbær og æbler, særlig søde i år.",
         "CP850", "likely"},
        {"Portuguese", "860", "A informação está no coração de São Paulo; não há lições fáceis, só ações e opiniões.",
         "CP860", "likely"},
        {"Portuguese", "850", "A informação está no coração de São Paulo; não há lições fáceis, só ações e opiniões.",
         "CP850", "likely"},
        {"Greek", "737", "Καλημέρα κόσμε, η γλώσσα μας είναι ελληνική και τα γράμματα είναι όμορφα.", "CP737",
         "sure"},
        {"Russian", "866", "Съешь же ещё этих мягких французских булок, да выпей чаю. Привет, мир!", "CP866", "sure"},
        {"Czech", "852", "Příliš žluťoučký kůň úpěl ďábelské ódy; čeština má háčky a čárky.", "CP852", "sure"},
        {"Polish", "852", "Zażółć gęślą jaźń, łódź płynie po jeziorze.", "CP852", "likely"},
        {"Icelandic", "861", "Þórður og Guðrún fóru út á sjó; það var ýmislegt að sjá við ströndina.", "CP861",
         "likely"},
        {"Turkish", "857", "Çalışkan öğrenciler güzel şiirler okudu; ağaçlar yeşil ve ılık.", "CP857", "likely"},
        {"a letter", "850", "Søren Ørsted, São Paulo", "CP850", "likely"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " in " + c.page);
        ScratchDir dir;
        const fs::path doc = Written(dir, c.page, c.text);
        // Width 0 matters for the check below: it looks for the whole sentence between two
        // newlines, and a wrapped one would not be found.
        RunResult text = RunFw3({"text", "--width", "0", doc.string()});  // a paragraph a line
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_TRUE(Contains(text.out, std::string("\n") + c.text + "\n")) << text.out;
        RunResult csv = RunFw3({"csv", doc.string()});
        EXPECT_TRUE(Contains(csv.out, std::string(c.text).substr(0, std::string(c.text).find(' ')))) << csv.out;
        EXPECT_EQ(EncodingMember(doc), c.chosen);
        // rfind with position 0 can match only at the start, so this tests a prefix such as
        // "encoding: CP866 (detected, sure: ". The reason after the colon is left open.
        EXPECT_EQ(InfoEncodingLine(doc).rfind(std::string("encoding: ") + c.chosen + " (detected, " + c.sureness + ": ", 0),
                  0u)
            << InfoEncodingLine(doc);
    }
}

// `text` is what was written and `read` what must come out. They differ only for "Dear Søren",
// whose ø is read as a cent sign because 437 is kept. `why` is the beginning of the reason in the
// info line, for the last case no more than "(default: ".
TEST(Encoding, WeakEvidenceKeeps437AndSaysSo) {
    struct Case {
        const char *page, *text, *read, *why;
    } cases[] = {
        {"437", "Plain ASCII, nothing else.", "Plain ASCII, nothing else.",
         "(default: the texts' words have no characters outside ASCII)"},
        // One letter is not enough to leave 437 for: 0x9B is the cent sign there.
        {"850", "Dear Søren", "Dear S\u00a2ren", "(default: too little evidence for another page in 1 character outside ASCII)"},
        // Signs beside figures are no words: 437's micro sign is no Czech letter.
        {"437", "Heated for 5 µs to 25°C, ±3°, about 1½ times as long.",
         "Heated for 5 µs to 25°C, ±3°, about 1½ times as long.", "(default: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ScratchDir dir;
        const fs::path doc = Written(dir, c.page, c.text);
        RunResult text = RunFw3({"text", "--width", "0", doc.string()});  // a paragraph a line
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_TRUE(Contains(text.out, std::string("\n") + c.read + "\n")) << text.out;
        EXPECT_EQ(EncodingMember(doc), "CP437");
        EXPECT_TRUE(Contains(InfoEncodingLine(doc), std::string("encoding: CP437 ") + c.why)) << InfoEncodingLine(doc);
    }
}

// One document written in 865 is read four ways. Under 437 the bytes of ø and Ø become the cent
// and yen signs, while å and Å have the same bytes in both pages and survive. The page is reported
// under the name given, so IBM865 does not turn into CP865, and "auto" goes back to detection,
// which picks CP850.
TEST(Encoding, APageGivenWithTheOptionIsUsedAsGiven) {
    ScratchDir dir;
    const fs::path doc = Written(dir, "865", "Søren Ørsted spiste rødgrød med fløde på Åbenrå kro.");
    struct Case {
        std::vector<std::string> option;
        const char *member, *text;
    } cases[] = {
        {{"-e", "437"}, "CP437", "S\u00a2ren \u00a5rsted spiste r\u00a2dgr\u00a2d med fl\u00a2de p\u00e5 \u00c5benr\u00e5 kro."},
        {{"--encoding", "865"}, "CP865", "Søren Ørsted spiste rødgrød med fløde på Åbenrå kro."},
        {{"-e", "IBM865"}, "IBM865", "Søren Ørsted spiste rødgrød med fløde på Åbenrå kro."},
        {{"-e", "auto"}, "CP850", "Søren Ørsted spiste rødgrød med fløde på Åbenrå kro."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        std::vector<std::string> args = {"text", doc.string()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        // No --width here: the sentence has 52 characters and has to fit on one line at the
        // default width.
        RunResult text = RunFw3(args);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_TRUE(Contains(text.out, std::string("\n") + c.text + "\n")) << text.out;
        EXPECT_EQ(EncodingMember(doc, c.option), c.member);
        // The value is the last of the option's two words. Comparing with `given` checks both
        // sides: "(given)" must be there for a named page and must not be there for "auto".
        const bool given = c.option.back() != "auto";
        EXPECT_EQ(Contains(InfoEncodingLine(doc, c.option), "(given)"), given) << InfoEncodingLine(doc, c.option);
    }
}

// Every document of a tree gets its own page.
TEST(Encoding, ConvertChoosesForEachDocument) {
    ScratchDir dir, out;
    // The copies get names of their own because the outputs are named after them: ru.fw3 becomes
    // ru.json.
    fs::copy_file(Written(dir, "866", "Привет, мир! Съешь же ещё этих мягких французских булок."), dir / "ru.fw3");
    fs::copy_file(Written(dir, "852", "Příliš žluťoučký kůň úpěl ďábelské ódy."), dir / "cs.fw3");
    // Both documents go through one run without -e, so a page chosen for the first and kept for
    // the second would show in the checks below.
    RunResult r = RunFw3({"convert", "--to", "json", "-q", "-o", out.path().string(), (dir / "ru.fw3").string(),
                          (dir / "cs.fw3").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(ReadFile(out / "ru.json")).at("encoding"), "CP866");
    EXPECT_EQ(nlohmann::json::parse(ReadFile(out / "cs.json")).at("encoding"), "CP852");
}

}  // namespace
}  // namespace fw3::clitest

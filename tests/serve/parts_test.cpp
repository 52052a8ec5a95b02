// The parts of fw3 serve on their own: the code page found in a document's
// words, the search index, and the names the collection accepts.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serve_codepage.h"
#include "serve_index.h"
#include "serve_tree.h"

namespace fw3::cli {
namespace {

// UTF-8 text in a DOS code page.
std::string In(const std::string &page, const std::string &utf8) {
    iconv_t cd = iconv_open(("CP" + page).c_str(), "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << page;
    std::string out(utf8.size() * 2, '\0');
    char *in = const_cast<char *>(utf8.data()), *o = out.data();
    size_t il = utf8.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &in, &il, &o, &ol), static_cast<size_t>(-1)) << utf8;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

TEST(CodePageGuess, TellsThePageOfTheLettersOfSeveralScripts) {
    struct Case {
        const char *page, *text;
    };
    const Case cases[] = {
        {"850", "Søren Ørsted bor i Århus, Øster Allé; São Paulo, Ærø og Ålborg."},
        {"866", "Привет, мир! Это письмо о бюджете на следующий год и о встрече в пятницу."},
        {"737", "Καλημέρα σας, αυτή είναι μια επιστολή για τον προϋπολογισμό του έτους."},
        {"852", "Příliš žluťoučký kůň úpěl ďábelské ódy; Łódź, Kraków, Gdańsk."},
        {"437", "Grüße aus München: Straße, Käse, Übermaß, schön, für Sie."},
    };
    for (const Case &c : cases) {
        CodePageGuess guess;
        guess.Add(std::string_view(In(c.page, c.text)));
        const CodePageGuess::Result r = guess.Decide();
        EXPECT_EQ(r.page, c.page) << c.text;
        EXPECT_TRUE(r.evidence) << c.text;
        EXPECT_GT(r.words, 3u) << c.text;
    }
    CodePageGuess ascii;
    ascii.Add(std::string_view("Plain words and nothing beyond ASCII."));
    EXPECT_EQ(ascii.Decide().page, "437");
    EXPECT_FALSE(ascii.Decide().evidence);
}

TEST(CodePageGuess, WordTextMayComeInRunsCutInsideWords) {
    const std::string bytes = In("850", "Søren Ørsted i Århus og Ålborg");
    CodePageGuess guess;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        std::u16string run;
        for (size_t k = i; k < std::min(bytes.size(), i + 3); ++k) run += static_cast<char16_t>(static_cast<unsigned char>(bytes[k]));
        guess.Add(std::u16string_view(run));
    }
    EXPECT_EQ(guess.Decide().page, "850");
}

TEST(SearchIndex, FindsPagesHoldingEveryWordTheLastAsAPrefix) {
    SearchIndex index;
    index.Add(0, 0, "The budget for 1991, Søren's PLAN");
    index.Add(0, 3, "budget again; budget twice");
    index.Add(1, 2, "a plan without the b-word");
    index.Add(2, 0, "budgetary matters");
    auto pages = [&](const std::string &q) {
        std::string out;
        for (const SearchHit &h : index.Find(q, 100)) out += std::to_string(h.document) + ":" + std::to_string(h.page) + " ";
        return out;
    };
    EXPECT_EQ(pages("budget"), "0:0 0:3 2:0 ");   // the last word is a prefix
    EXPECT_EQ(pages("budget plan"), "0:0 ");       // every word
    EXPECT_EQ(pages("PLAN"), "0:0 1:2 ");          // without case
    EXPECT_EQ(pages("søren"), "0:0 ");             // beyond ASCII
    EXPECT_EQ(pages("SØREN"), "0:0 ");
    EXPECT_EQ(pages("1991"), "0:0 ");
    EXPECT_EQ(pages("a"), "");                     // shorter than a word
    EXPECT_EQ(pages("nowhere"), "");
    size_t total = 0;
    EXPECT_EQ(index.Find("budget", 1, &total).size(), 1u);
    EXPECT_EQ(total, 3u);
    // A word on a page is kept once.
    EXPECT_EQ(index.postings(), 15u);
    EXPECT_FALSE(index.full());
}

TEST(SearchIndex, WordsAreRunsOfLettersAndDigits) {
    EXPECT_EQ(SearchIndex::Words("Costs rise by 4½% - see line 12."),
              (std::vector<std::string>{"costs", "rise", "by", "see", "line", "12"}));
    EXPECT_EQ(SearchIndex::Words("ÆRØ, Ålborg"), (std::vector<std::string>{"ærø", "ålborg"}));
    EXPECT_EQ(SearchIndex::Words(std::string(41, 'x') + " ok"), (std::vector<std::string>{"ok"}));
}

TEST(ServeTree, NamesAreAcceptedOnlyWhenPlain) {
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"docs/memo.fw3", true},        {"docs/sub/MEMO.FW3", true},   {"memo.fw3", true},
        {"docs/../memo.fw3", false},    {"docs/./memo.fw3", false},    {"/docs/memo.fw3", false},
        {"docs//memo.fw3", false},      {"docs/memo.fw3/", false},     {"docs/.hidden.fw3", false},
        {"docs/memo.txt", false},       {"docs/memo", false},          {"docs\\memo.fw3", false},
        {std::string("docs/m\0.fw3", 11), false}, {"", false},         {"docs/" + std::string(256, 'a') + ".fw3", false},
    };
    for (const Case &c : cases) EXPECT_EQ(ServeTree::WellFormed(c.name), c.ok) << c.name;
}

}  // namespace
}  // namespace fw3::cli

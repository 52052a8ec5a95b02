// The parts of fw3 serve on their own: the search index, and the names the
// collection accepts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "serve/serve_index.h"
#include "serve/serve_tree.h"

namespace fw3::cli {
namespace {

TEST(SearchIndex, FindsPagesHoldingEveryWordTheLastAsAPrefix) {
    SearchIndex index;
    // The four pages give 6 + 3 + 4 + 2 = 15 postings: the single letters of "Søren's", "a" and
    // "b-word" are dropped, and the second "budget" of page 3 adds nothing.
    index.Add(0, 0, "The budget for 1991, Søren's PLAN");
    index.Add(0, 3, "budget again; budget twice");
    index.Add(1, 2, "a plan without the b-word");
    index.Add(2, 0, "budgetary matters");
    // Joins the hits as "document:page " in the order Find gives them, so the expectations below
    // check order too. The limit of 100 is well above the four pages and cuts nothing.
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
    // The limit cuts the hits returned, not the total, which still counts all three matching
    // pages.
    EXPECT_EQ(index.Find("budget", 1, &total).size(), 1u);
    EXPECT_EQ(total, 3u);
    // A word on a page is kept once.
    EXPECT_EQ(index.postings(), 15u);
    EXPECT_FALSE(index.full());
}

TEST(SearchIndex, WordsAreRunsOfLettersAndDigits) {
    // "4" is dropped as a single character while "12" is long enough; ½ and % belong to no word.
    EXPECT_EQ(SearchIndex::Words("Costs rise by 4½% - see line 12."),
              (std::vector<std::string>{"costs", "rise", "by", "see", "line", "12"}));
    EXPECT_EQ(SearchIndex::Words("ÆRØ, Ålborg"), (std::vector<std::string>{"ærø", "ålborg"}));
    // A run of 41 characters is dropped whole, not cut short, and the word after it is still
    // found.
    EXPECT_EQ(SearchIndex::Words(std::string(41, 'x') + " ok"), (std::vector<std::string>{"ok"}));
}

TEST(ServeTree, NamesAreAcceptedOnlyWhenPlain) {
    struct Case {
        std::string name;
        bool ok;
    };
    // The name with a NUL is given its length, 11, since the literal alone would end at "docs/m"
    // and be refused for its missing extension instead.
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

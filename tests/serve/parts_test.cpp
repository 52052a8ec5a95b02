// The parts of fw3 serve on their own: the search index's file and the
// queries made of what is typed, and the names the collection accepts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "serve/serve_store.h"
#include "serve/serve_tree.h"

namespace fw3::cli {
namespace {

TEST(MatchQuery, WhatIsTypedBecomesQuotedTermsPhrasesAndPrefixes) {
    struct Case {
        std::string typed, match;
        bool typing = false;
    };
    const Case cases[] = {
        {"budget", "\"budget\""},
        {"  Budget   plan ", "\"Budget\" \"plan\""},
        {"budg*", "\"budg\"*"},
        {"budg**", "\"budg\"*"},
        {"\"the budget\"", "\"the budget\""},
        {"\"the budg\"*", "\"the budg\"*"},
        {"\"unclosed phrase", "\"unclosed phrase\""},
        {"a\"b", "\"a\" \"b\""},
        {"NOT OR AND NEAR(", "\"NOT\" \"OR\" \"AND\" \"NEAR(\""},
        {"body:x", "\"body:x\""},
        {"x' OR 1=1; --", "\"x'\" \"OR\" \"1=1;\""},
        {"- * ^ ( ) \"\" {}", ""},
        {"", ""},
        {"café", "\"café\""},
        {"bud", "\"bud\"*", true},
        {"bud ", "\"bud\"", true},
        {"plan bud", "\"plan\" \"bud\"*", true},
        {"\"a phrase\"", "\"a phrase\"", true},
    };
    for (const Case &c : cases) EXPECT_EQ(MatchQuery(c.typed, c.typing), c.match) << c.typed;
    // At most 16 terms.
    std::string many;
    for (int k = 0; k < 40; ++k) many += "w" + std::to_string(k) + " ";
    const std::string m = MatchQuery(many);
    EXPECT_EQ(std::count(m.begin(), m.end(), ' '), 15);
}

// A store in a scratch file of its own.
class StoreTest : public testing::Test {
protected:
    void SetUp() override { file_ = testing::TempDir() + "fw3-store-test-" + std::to_string(getpid()) + "/i.sqlite"; }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::path(file_).parent_path()); }

    static StoredDocument Doc(const std::string &path) {
        StoredDocument d;
        d.path = path;
        d.size = 100;
        d.modified = 5;
        d.sectionCount = 2;
        d.pages = 3;
        d.kinds[0] = 2;
        d.codePage = "850";
        d.guess = host::CodePageGuess{"850", host::Sureness::kSure, 22, 21, 900, 100};
        d.damage = "cut";
        d.sections = {{1, host::SectionType::kText, "Første", 0}, {2, host::SectionType::kDatabase, "People", 2}};
        return d;
    }
    // path:page:section of each hit, best first.
    static std::string Places(Store &store, const std::string &typed, size_t offset = 0, size_t limit = 50,
                              size_t *total = nullptr) {
        std::string out;
        for (const Store::Hit &h : store.Search(MatchQuery(typed), offset, limit, total))
            out += h.path + ":" + std::to_string(h.page) + ":" + std::to_string(h.section) + " ";
        return out;
    }
    std::string file_;
};

TEST_F(StoreTest, FindsRankedFoldedPhrasesAndPrefixesOnTheirPagesAndSections) {
    Store store(file_, "auto");
    store.Begin();
    const int64_t a = store.Put(Doc("a.fw3")), b = store.Put(Doc("b.fw3"));
    store.AddText(a, 0, 0, 1, "The budget for the café in Århus");
    store.AddText(a, 1, 2, 2, "Oslo Oslo Oslo people");
    store.AddText(b, 0, 1, 1, "budgetary matters of Oslo; the budget plan");
    store.AddText(b, 1, 1, 2, "x");
    store.Commit();
    EXPECT_EQ(Places(store, "budget"), "a.fw3:0:1 b.fw3:1:1 ");
    EXPECT_EQ(Places(store, "oslo"), "a.fw3:2:2 b.fw3:1:1 ");  // three times first
    EXPECT_EQ(Places(store, "cafe"), "a.fw3:0:1 ");             // accents folded
    EXPECT_EQ(Places(store, "AARHUS"), "");
    EXPECT_EQ(Places(store, "arhus"), "a.fw3:0:1 ");
    EXPECT_EQ(Places(store, "budg*"), "b.fw3:1:1 a.fw3:0:1 ");  // two words of it
    EXPECT_EQ(Places(store, "\"budget plan\""), "b.fw3:1:1 ");
    EXPECT_EQ(Places(store, "\"plan budget\""), "");
    EXPECT_EQ(Places(store, "budget oslo"), "b.fw3:1:1 ");
    size_t total = 0;
    EXPECT_EQ(Places(store, "oslo", 1, 1, &total), "b.fw3:1:1 ");
    EXPECT_EQ(total, 2u);
    // The hits marked in the snippet.
    const auto hits = store.Search(MatchQuery("cafe"), 0, 1, nullptr);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].snippet, "The budget for the \x01" "café\x02 in Århus");
    // Nothing typed breaks the query or finds what it does not say.
    for (const char *typed : {"\"", "\"\"", "*", "a*b*", "NEAR(a b)", "a:b", "(", ")", "'", ";", "\\", "^a", "-a",
                              "a OR", "OR", "{a b}:c", "\x01", "\xff\xfe", "\"a\" *"}) {
        EXPECT_NO_THROW(store.Search(MatchQuery(typed), 0, 10, &total)) << typed;
        EXPECT_NO_THROW(store.Search(MatchQuery(typed, true), 0, 10, &total)) << typed;
    }
    EXPECT_EQ(Places(store, "oslo OR budget"), "");  // OR is a word, found nowhere
    // Removed with its texts.
    store.Begin();
    store.Remove(a);
    store.Commit();
    EXPECT_EQ(Places(store, "oslo"), "b.fw3:1:1 ");
}

// A word found nearly everywhere: the first kMaxRanked rows are ranked,
// every row is counted.
TEST_F(StoreTest, TheHitsOfACommonWordAreRankedWithinABound) {
    Store store(file_, "auto");
    store.Begin();
    const int64_t key = store.Put(Doc("many.fw3"));
    const uint32_t rows = Store::kMaxRanked + 100;
    for (uint32_t r = 0; r < rows; ++r) {
        // The row past the bound holds the word most often: it would rank first.
        const std::string text = r == rows - 1 ? "common common common common" : "common word " + std::to_string(r);
        store.AddText(key, r, r, 1, text);
    }
    store.Commit();
    size_t total = 0, ranked = 0;
    const auto first = store.Search(MatchQuery("common"), 0, 20, &total, &ranked);
    EXPECT_EQ(total, rows);
    EXPECT_EQ(ranked, Store::kMaxRanked);
    ASSERT_EQ(first.size(), 20u);
    for (const Store::Hit &h : first) EXPECT_LT(h.page, Store::kMaxRanked);
    EXPECT_EQ(store.Search(MatchQuery("common"), Store::kMaxRanked - 5, 20, &total, &ranked).size(), 5u);
    // A rarer word is ranked whole.
    const auto rare = store.Search(MatchQuery("common word"), 0, 20, &total, &ranked);
    EXPECT_EQ(total, rows - 1);
    EXPECT_EQ(ranked, Store::kMaxRanked);
    const auto far = store.Search(MatchQuery("\"common common\""), 0, 20, &total, &ranked);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].page, rows - 1);
    EXPECT_EQ(ranked, 1u);
}

TEST_F(StoreTest, WhatIsStoredLastsAndAnotherEncodingStartsAfresh) {
    {
        Store store(file_, "auto");
        store.Begin();
        const int64_t key = store.Put(Doc("a.fw3"));
        store.AddText(key, 0, 0, 1, "kept words");
        StoredDocument given = Doc("b.fw3");
        given.guess.reset();
        given.failed = true;
        given.failure = "not a document";
        store.Put(given);
        // Stored again: the row is replaced, its texts dropped.
        StoredDocument again = Doc("a.fw3");
        again.size = 200;
        EXPECT_EQ(store.Put(again), key);
        store.AddText(key, 0, 0, 1, "new words");
        store.Commit();
    }
    {
        Store store(file_, "auto");
        std::vector<StoredDocument> docs = store.Load();
        ASSERT_EQ(docs.size(), 2u);
        std::sort(docs.begin(), docs.end(), [](auto &x, auto &y) { return x.path < y.path; });
        const StoredDocument &a = docs[0], &b = docs[1];
        EXPECT_EQ(a.size, 200u);
        EXPECT_EQ(a.modified, 5);
        EXPECT_EQ(a.pages, 3u);
        EXPECT_EQ(a.sectionCount, 2u);
        EXPECT_EQ(a.kinds[0], 2u);
        EXPECT_EQ(a.damage, "cut");
        ASSERT_TRUE(a.guess);
        EXPECT_EQ(a.guess->sureness, host::Sureness::kSure);
        EXPECT_EQ(a.guess->characters, 22u);
        EXPECT_EQ(a.guess->letters, 21u);
        EXPECT_EQ(a.guess->runnerUp, 100);
        ASSERT_EQ(a.sections.size(), 2u);
        EXPECT_EQ(a.sections[0].name, "Første");
        EXPECT_EQ(a.sections[1].type, host::SectionType::kDatabase);
        EXPECT_EQ(a.sections[1].page, 2u);
        EXPECT_TRUE(b.failed);
        EXPECT_FALSE(b.guess);
        EXPECT_EQ(b.failure, "not a document");
        EXPECT_EQ(Places(store, "kept"), "");
        EXPECT_EQ(Places(store, "new"), "a.fw3:0:1 ");
    }
    Store other(file_, "850");
    EXPECT_TRUE(other.Load().empty());
    EXPECT_EQ(Places(other, "new"), "");
}

TEST(StoreFile, TheDefaultIsInTheCacheFolderNamedAfterTheRoots) {
    setenv("XDG_CACHE_HOME", "/cache/here", 1);
    const std::string one = DefaultIndexFile({"/tmp"});
    EXPECT_EQ(one.rfind("/cache/here/fw3/index-", 0), 0u) << one;
    EXPECT_NE(one, DefaultIndexFile({"/"}));
    EXPECT_EQ(one, DefaultIndexFile({"/tmp/"}));  // the same folder
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(DefaultIndexFile({"/tmp"}).rfind("/home/someone/.cache/fw3/index-", 0), 0u);
    EXPECT_THROW(Store("/proc/no/such/index.sqlite", "auto"), StoreError);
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

// The search index's file: made by fw3 index or fw3 serve, in the cache
// folder unless named, kept between runs and brought up to date at each
// start for the documents added, changed and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "server.h"

namespace fw3::servetest {
namespace {

namespace fs = std::filesystem;

clitest::RunResult Index(const std::vector<std::string> &args, const fs::path &cache) {
    std::vector<std::string> all{"index"};
    all.insert(all.end(), args.begin(), args.end());
    clitest::RunOptions o;
    o.env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}, {"XDG_CACHE_HOME", cache.string()}};
    return clitest::RunFw3(all, o);
}

// "N read, N unchanged, N dropped" of fw3 index's line.
std::string Counts(const std::string &line) {
    std::smatch m;
    return std::regex_search(line, m, std::regex(R"(([0-9]+) read, ([0-9]+) unchanged, ([0-9]+) dropped)"))
               ? m[1].str() + " " + m[2].str() + " " + m[3].str()
               : "no counts in: " + line;
}

TEST(ServeIndex, IsKeptBetweenRunsAndFollowsTheCollection) {
    clitest::ScratchDir scratch;
    const fs::path col = scratch / "col", cache = scratch / "cache", file = scratch / "i" / "index.sqlite";
    fs::create_directories(col / "sub");
    const fs::path examples(FW3_EXAMPLES_DIR);
    fs::copy_file(examples / "memo.fw3", col / "memo.fw3");
    fs::copy_file(examples / "outline.fw3", col / "sub" / "outline.fw3");
    fs::copy_file(examples / "addresses.fw3", col / "gone.fw3");
    const std::string colArg = col.string(), fileArg = file.string();

    auto first = Index({colArg, "--index", fileArg}, cache);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Counts(first.out), "3 0 0");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(cache)) << "a file named is the only one made";
    EXPECT_EQ(Counts(Index({colArg, "--index", fileArg}, cache).out), "0 3 0");

    // Changed (another document under the same name), removed and added.
    fs::copy_file(examples / "budget.fw3", col / "memo.fw3", fs::copy_options::overwrite_existing);
    fs::remove(col / "gone.fw3");
    fs::copy_file(examples / "addresses.fw3", col / "sub" / "new.fw3");
    EXPECT_EQ(Counts(Index({colArg, "--index", fileArg}, cache).out), "2 1 1");

    // The server starts from it: nothing to read, and the search finds the
    // documents as they are now.
    ServeProcess server({colArg, "--index", fileArg}, scratch);
    ASSERT_TRUE(server.started()) << server.err();
    ASSERT_TRUE(server.WaitForScan());
    const Answer list = Get(server.port(), "/");
    EXPECT_NE(list.body.find("3 documents. 3 unchanged since the index took them in"), std::string::npos) << list.body;
    EXPECT_EQ(Get(server.port(), "/search?q=memorandum").body.find("/doc/"), std::string::npos);
    EXPECT_NE(Get(server.port(), "/search?q=budget").body.find("/doc/col/memo.fw3?page=1"), std::string::npos);
    EXPECT_NE(Get(server.port(), "/search?q=budget").body.find(">col/memo.fw3</a>"), std::string::npos);
    // The catalogue too: sections and kinds as they were read.
    EXPECT_NE(list.body.find("2 text, 1 spreadsheet, 1 database"), std::string::npos) << "the outline's kinds";
    const Answer outline = Get(server.port(), "/doc/col/sub/outline.fw3");
    EXPECT_NE(outline.body.find("Contacts"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);

    // Without --index, a file of the collection's own in the cache folder.
    auto cached = Index({colArg}, cache);
    EXPECT_EQ(Counts(cached.out), "3 0 0");
    std::vector<fs::path> made;
    for (const auto &e : fs::directory_iterator(cache / "fw3")) made.push_back(e.path().filename());
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(std::regex_match(made[0].string(), std::regex(R"(index-[0-9a-f]{16}\.sqlite)"))) << made[0];
    EXPECT_NE(cached.out.find((cache / "fw3" / made[0]).string()), std::string::npos) << cached.out;
    EXPECT_EQ(Counts(Index({colArg}, cache).out), "0 3 0");
    // Another encoding is another reading of every document.
    EXPECT_EQ(Counts(Index({colArg, "-e", "850"}, cache).out), "3 0 0");

    // A file that cannot be made, or is not an index, is one line; the
    // file is left as it was.
    const auto bad = Index({colArg, "--index", "/proc/none/index.sqlite"}, cache);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    const fs::path other = scratch / "notes.txt";
    clitest::WriteFile(other, std::string(5000, 'n'));
    clitest::RunOptions o;
    o.env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}};
    const auto served = clitest::RunFw3({"serve", colArg, "--index", other.string(), "--port", "0"}, o);
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.err, "fw3: " + other.string() +
                              ": cannot be the search index (file is not a database); remove it, or name another "
                              "file with --index\n");
    const auto indexed = Index({colArg, "--index", other.string()}, cache);
    EXPECT_EQ(indexed.status, 1);
    EXPECT_EQ(indexed.err, served.err);
    EXPECT_EQ(clitest::ReadFile(other), std::string(5000, 'n'));
    // A cache folder that cannot be made: the server serves, its index for
    // this run only, and says so.
    clitest::RunOptions noCache;
    noCache.env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}, {"XDG_CACHE_HOME", other.string()}};
    ServeProcess uncached({colArg}, scratch, noCache);
    ASSERT_TRUE(uncached.started()) << uncached.err();
    ASSERT_TRUE(uncached.WaitForScan());
    EXPECT_NE(uncached.err().find("warning: " + other.string() + "/fw3: "), std::string::npos) << uncached.err();
    EXPECT_NE(uncached.err().find("the search index lasts this run only"), std::string::npos);
    EXPECT_NE(Get(uncached.port(), "/search?q=budget").body.find("/doc/col/memo.fw3?page=1"), std::string::npos);
    EXPECT_EQ(uncached.Stop(), 0);
    // fw3 index has nothing to do then: one line.
    const auto noIndex = Index({colArg}, other);
    EXPECT_EQ(noIndex.status, 1);
    EXPECT_EQ(noIndex.err, "fw3: " + other.string() + "/fw3: Not a directory\n");
}

std::vector<std::string> All(const std::string &text, const std::regex &pattern) {
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.push_back((*it)[0]);
    return out;
}

TEST(ServeIndex, ResultsComeTwentyAPageEveryOneOnce) {
    clitest::ScratchDir scratch;
    const fs::path col = scratch / "col";
    fs::create_directories(col);
    constexpr int kCopies = 45;
    for (int k = 0; k < kCopies; ++k)
        fs::copy_file(fs::path(FW3_EXAMPLES_DIR) / "memo.fw3", col / ("memo" + std::to_string(k) + ".fw3"));
    ServeProcess server({col.string()}, scratch);
    ASSERT_TRUE(server.started()) << server.err();
    ASSERT_TRUE(server.WaitForScan());
    auto hits = [&](int page) {
        return Get(server.port(), "/search?q=memorandum" + (page != 0 ? "&page=" + std::to_string(page) : ""));
    };
    const Answer first = hits(0);
    EXPECT_NE(first.body.find(">45 places, 1 to 20 shown<"), std::string::npos);
    EXPECT_NE(first.body.find("/search?q=memorandum&amp;page=2\" rel=\"next\""), std::string::npos);
    EXPECT_EQ(first.body.find("rel=\"prev\""), std::string::npos);
    EXPECT_NE(hits(2).body.find(">45 places, 21 to 40 shown<"), std::string::npos);
    const Answer last = hits(3);
    EXPECT_NE(last.body.find(">45 places, 41 to 45 shown<"), std::string::npos);
    EXPECT_EQ(last.body.find("rel=\"next\""), std::string::npos);
    EXPECT_NE(last.body.find("/search?q=memorandum&amp;page=2\" rel=\"prev\""), std::string::npos);
    EXPECT_EQ(All(hits(4).body, std::regex("<li><a href=")).size(), 0u);
    // Every document once over the pages.
    std::vector<std::string> seen;
    for (int p = 1; p <= 3; ++p)
        for (const std::string &link : All(hits(p).body, std::regex(R"(<li><a href="/doc/col/memo[0-9]+\.fw3)")))
            seen.push_back(link);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCopies));
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    for (const char *page : {"0", "x", "-1", "99999999999"})
        EXPECT_NE(Get(server.port(), std::string("/search?q=memorandum&page=") + page).body.find(" 1 to 20 shown<"),
                  std::string::npos)
            << page;
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace fw3::servetest

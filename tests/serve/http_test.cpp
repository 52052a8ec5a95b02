// fw3 serve over HTTP: the collection, pages, search and downloads as a
// browser asks for them; no way out of the roots; bounds; a load.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "builder/document.h"
#include "load.h"
#include "server.h"

namespace fw3::servetest {
namespace {

namespace fs = std::filesystem;
using build::Row;
using build::TextCell;

// The paging test matches its tags as exactly four digits, so a count above 10000 would break it.
// Together these give 300 + 250 + 120 = 670 tags, which that test expects once and in this order.
constexpr int kParagraphs = 300, kRows = 250, kRecords = 120;

// Pads the number with zeros to four digits, so that tags have one width and no tag is the
// beginning of another with the same prefix: Tag("para", 7) is "para0007".
std::string Tag(const char *prefix, int n) {
    char buf[32];
    // A result longer than 31 characters would be cut off silently, so prefixes have to stay
    // short. The longest one LongDocument makes here, "hiddencellr", gives 15 characters.
    std::snprintf(buf, sizeof buf, "%s%04d", prefix, n);
    return buf;
}

// A word frame, a spreadsheet and a database, every paragraph, row and
// record tagged; `p` sets the tags and names apart from another such
// document's.
build::Bytes LongDocument(const std::string &p = "") {
    build::Document doc;
    std::string words;
    // The empty line ends a paragraph. `p` joins the tag without a space, so "cutpara0010" is one
    // word and a search for "para0010" does not find it; the hit counts of 1 in the search tests
    // rest on that.
    for (int i = 0; i < kParagraphs; ++i) words += Tag((p + "para").c_str(), i) + " of the long text\n\n";
    build::WordFrame text;
    // The order of the three frames matters: the text becomes section 1, the spreadsheet section 2
    // and the database section 3. The paging test expects the tags in this order, and the damaged
    // copy's CSV is asked for as section 2.
    text.text = build::Text::Plain(words);
    text.name = build::NameText(p + "Chronicle");
    doc.Add(text);
    build::Spreadsheet sheet;
    sheet.widths = {8, 8};
    for (int r = 0; r < kRows; ++r) sheet.rows.push_back(Row{TextCell(Tag((p + "cellr").c_str(), r)), TextCell("x")});
    sheet.name = build::NameText(p + "Ledger");
    doc.Add(sheet);
    build::Database base;
    base.widths = {8, 8};
    base.names = {TextCell(p + "Surname"), TextCell("Town")};
    // The second column is the same in each record, so "oslo" is a word with many hits, which the
    // load test uses, while the tag in the first column picks out one record.
    for (int r = 0; r < kRecords; ++r)
        base.records.push_back(Row{TextCell(Tag((p + "rec").c_str(), r)), TextCell("Oslo")});
    base.name = build::NameText(p + "People");
    doc.Add(base);
    return doc.bytes();
}

// Takes the range from begin to end, so zero bytes in a document are kept and do not end the
// string.
std::string Bytes(const build::Bytes &b) { return std::string(b.begin(), b.end()); }

// The collection: the samples, a long document, a damaged one, one that is
// no document, a text file, and links that lead to a folder beside it.
class Collection {
public:
    // `scratch_` is declared before the two paths, so it exists when they are built from it. The
    // root and the outside folder are siblings, which is what makes the "../outside" links below
    // lead somewhere real: a server that followed them would find the file.
    Collection() {
        root_ = scratch_ / "col";
        outside_ = scratch_ / "outside";
        fs::create_directories(root_ / "examples");
        fs::create_directories(root_ / "long");
        fs::create_directories(outside_);
        // Takes the sample documents alone, whatever else lies in that folder. The listing test
        // counts the collection's documents, so another .fw3 sample there changes its expected
        // total.
        for (const auto &e : fs::directory_iterator(FW3_EXAMPLES_DIR))
            if (e.path().extension() == ".fw3") fs::copy_file(e.path(), root_ / "examples" / e.path().filename());
        const std::string big = Bytes(LongDocument());
        clitest::WriteFile(root_ / "long" / "big.fw3", big);
        // Half of the bytes keeps the start of the document: the first paragraphs and some of the
        // spreadsheet survive, and the tests look for both. The "cut" prefix keeps its words apart
        // from those of big.fw3.
        const std::string other = Bytes(LongDocument("cut"));
        clitest::WriteFile(root_ / "cut.fw3", other.substr(0, other.size() / 2));
        // The name ends in .fw3, so the file is listed like a document, but it cannot be read as
        // one. It is the one unreadable document in the listing's total.
        clitest::WriteFile(root_ / "junk.fw3", std::string(4000, '\x7f'));
        // TOPSECRET stands in the two files that must not be served, this one and the one outside
        // the root. A test can then look for that one word in an answer, whichever file it might
        // have come from.
        clitest::WriteFile(root_ / "notes.txt", "TOPSECRET notes");
        // A whole, readable document, so its absence from the list and the search comes from the
        // dot in its name. Its words begin with "hidden", so a hit could come from no other file.
        clitest::WriteFile(root_ / ".hidden.fw3", Bytes(LongDocument("hidden")));
        build::Document secret;
        build::WordFrame w;
        w.text = build::Text::Plain("TOPSECRET plans");
        secret.Add(w);
        clitest::WriteFile(outside_ / "secret.fw3", Bytes(secret.bytes()));
        // A letter written in code page 850, which the reading finds.
        clitest::WriteFile(scratch_ / "letter.json",
                           R"({"frames": [{"type": "text", "name": "Brev", "text": ["Kære Søren Ørsted, )"
                           R"(mødet i Århus er flyttet til Ålborg. Hilsen fra Æbeltoft og Øster Løgum. )"
                           R"(Vi ses på Frøslev kro, hvor Bjørn og Grethe får rødgrød med fløde og æbleskiver; )"
                           R"(Søs kører bilen til Næstved, Kåre går."]}]})");
        const auto built = clitest::RunFw3({"build", "-e", "850", (scratch_ / "letter.json").string(), "-o",
                                            (root_ / "letter.fw3").string()});
        // EXPECT and not ASSERT: a fatal assertion returns from the function it is in, which
        // GoogleTest does not allow in a constructor. If the build fails, the set-up goes on
        // without the letter.
        EXPECT_EQ(built.status, 0) << built.err;
        // A relative target is resolved from the folder the link is in, here the root. One link
        // leads to a file and the other to a folder, because a check of the last part of a path
        // alone would miss the second.
        fs::create_symlink("../outside/secret.fw3", root_ / "link.fw3");
        fs::create_symlink("../outside", root_ / "linkdir");
    }
    const clitest::ScratchDir &scratch() const { return scratch_; }
    const fs::path &root() const { return root_; }
    const fs::path &outside() const { return outside_; }

private:
    clitest::ScratchDir scratch_;
    fs::path root_, outside_;
};

// Every file opened or read in a folder, by any process, while it lives.
class Watch {
public:
    // Non-blocking, so that Events can empty the queue and return when nothing has happened. The
    // watch covers the folder and the files directly in it, not those of subfolders.
    explicit Watch(const fs::path &dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~Watch() { close(fd_); }
    // Empties the queue, so a second call counts only what came after the first. The read ends the
    // loop with -1 once nothing is left.
    int Events() const {
        char buf[4096];
        int n = 0;
        // An event on a file carries the file's name after the fixed part, so dividing by the
        // fixed size can give more than the true number of events. Zero still means that there
        // were none, and that is what the test compares with.
        for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;) n += static_cast<int>(got / sizeof(inotify_event));
        return n;
    }

private:
    int fd_;
};

// The tests of this fixture share one collection and one running server, since building and
// scanning them for each test would be slow work. A file that a test puts into the root is seen by
// the tests after it unless it is removed.
class Serve : public testing::Test {
protected:
    // The order matters. The watch starts after the collection has written secret.fw3, or that
    // write would count as an event, and before the server starts, so that the server's scan is
    // watched too. Waiting for the scan lets the tests rely on a full list and index.
    static void SetUpTestSuite() {
        collection_ = new Collection;
        watch_ = new Watch(collection_->outside());
        server_ = new ServeProcess({collection_->root().string()}, collection_->scratch());
        ASSERT_TRUE(server_->started()) << server_->err();
        ASSERT_TRUE(server_->WaitForScan());
    }
    static void TearDownTestSuite() {
        // Ctrl-C ends it cleanly (and, in the sanitizer build, with no
        // error or leak found).
        EXPECT_EQ(server_->Stop(), 0) << server_->err();
        // The reverse of the set-up: the server was given the collection's scratch folder, so the
        // collection goes last. Stop and the error text above need the server object, so they come
        // before this.
        delete server_;
        delete watch_;
        delete collection_;
    }
    static Answer Fetch(const std::string &target) { return Get(server_->port(), target); }

public:
    // Public because Command, a function outside the fixture, builds its paths from it.
    static const fs::path &Root() { return collection_->root(); }

protected:

    static Collection *collection_;
    static Watch *watch_;
    static ServeProcess *server_;
};
Collection *Serve::collection_ = nullptr;
Watch *Serve::watch_ = nullptr;
ServeProcess *Serve::server_ = nullptr;

// What `fw3 FORMAT` writes of a document of the collection.
std::string Command(const std::string &format, const std::string &name, const std::vector<std::string> &options = {}) {
    // The format is the subcommand and so comes first, then the options, then the document's path
    // under the root. Only the standard output is returned, so a test that compares with it does
    // not see the command's status.
    std::vector<std::string> args{format};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((Serve::Root() / name).string());
    return clitest::RunFw3(args, {.env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}}}).out;
}

// Every byte of a text as %XX.
std::string PercentEncoded(const std::string &s) {
    std::string out;
    char buf[4];
    // The unsigned type matters: a plain char of 0x80 or more may be negative and would print as
    // more than two hex digits. The buffer holds the percent sign, two digits and the closing
    // zero. A slash is encoded too, as %2F.
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
    }
    return out;
}

// Gives the whole matches, not their groups, from left to right and without overlap. The iterator
// keeps a pointer to the pattern, so the pattern has to outlive the loop; a temporary in the
// caller's argument does.
std::vector<std::string> All(const std::string &text, const std::regex &pattern) {
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.push_back((*it)[0]);
    return out;
}

// Reads the total out of the first "Page N of M" in the page: "Page 2 of 14" gives 14. A page
// without such a line gives -1, which fails the comparisons with a least number of pages.
int PageCount(const std::string &page) {
    std::smatch m;
    return std::regex_search(page, m, std::regex(R"(Page [0-9]+ of ([0-9]+))")) ? std::stoi(m[1]) : -1;
}

TEST_F(Serve, TheCollectionListsEveryDocumentWithWhatWasFound) {
    const Answer a = Fetch("/");
    ASSERT_EQ(a.status, 200);
    for (const char *name : {"addresses.fw3", "budget.fw3", "memo.fw3", "outline.fw3", "big.fw3", "cut.fw3", "junk.fw3"})
        EXPECT_NE(a.body.find(std::string(">") + name + "</a>"), std::string::npos) << name;
    EXPECT_EQ(a.body.find("notes.txt"), std::string::npos);
    EXPECT_EQ(a.body.find("link.fw3"), std::string::npos);
    EXPECT_EQ(a.body.find(".hidden.fw3"), std::string::npos);
    // Links to hits carry "?page=", so its absence means that there were no hits, even though the
    // answer may repeat the query.
    EXPECT_EQ(Fetch("/search?q=hiddenpara0001").body.find("?page="), std::string::npos);
    EXPECT_NE(a.body.find("1 text, 1 spreadsheet, 1 database"), std::string::npos);
    EXPECT_NE(a.body.find("2 text, 1 spreadsheet, 1 database"), std::string::npos);  // outline
    EXPECT_NE(a.body.find("class=\"folder\""), std::string::npos);
    // The four samples named above, big, cut, junk and letter make 8, and junk is the one that
    // cannot be read. The hidden file, the text file and the links are not counted.
    EXPECT_NE(a.body.find("8 documents, 1 that cannot be read"), std::string::npos);
    EXPECT_NE(a.body.find("truncated"), std::string::npos) << "the cut document's damage";

    // Filtered by name, and sorted by size (largest first).
    const Answer memo = Fetch("/?filter=MEMO");
    EXPECT_NE(memo.body.find("memo.fw3"), std::string::npos);
    EXPECT_EQ(memo.body.find("budget.fw3"), std::string::npos);
    const Answer bySize = Fetch("/?sort=size&desc=1");
    const auto names = All(bySize.body, std::regex(R"([a-z]+\.fw3</a>)"));
    // Fatal, because the lines below index into the list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "big.fw3</a>");
    // The cut document is half of one about as long as big.fw3, which still leaves it larger than
    // the samples.
    EXPECT_EQ(names[1], "cut.fw3</a>");
}

TEST_F(Serve, ALongDocumentIsReadPageByPageForwardAndBack) {
    const Answer first = Fetch("/doc/col/long/big.fw3");
    ASSERT_EQ(first.status, 200);
    const int pages = PageCount(first.body);
    // At 60 paragraphs to a page the 300 paragraphs fill 5 pages, so more than 5 means that the
    // tables take up pages of their own.
    ASSERT_GT(pages, 5);
    EXPECT_NE(first.body.find("rel=\"next\""), std::string::npos);
    EXPECT_EQ(first.body.find("rel=\"prev\""), std::string::npos);
    std::vector<std::string> seen;
    // One more than the number of pages, so that the page number is the index; slot 0 stays empty.
    std::vector<std::string> bodies(static_cast<size_t>(pages) + 1);
    for (int p = 1; p <= pages; ++p) {
        const Answer a = Fetch("/doc/col/long/big.fw3?page=" + std::to_string(p));
        ASSERT_EQ(a.status, 200) << p;
        EXPECT_EQ(PageCount(a.body), pages);
        bodies[static_cast<size_t>(p)] = a.body;
        // Searches from the article on, so that a tag in the page's head or in what comes before
        // the article is not counted as text. A page without an article makes substr throw, which
        // fails the test.
        for (auto &t : All(a.body.substr(a.body.find("<article")), std::regex(R"((para|cellr|rec)[0-9]{4})")))
            seen.push_back(t);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < kParagraphs; ++i) expected.push_back(Tag("para", i));
    for (int i = 0; i < kRows; ++i) expected.push_back(Tag("cellr", i));
    for (int i = 0; i < kRecords; ++i) expected.push_back(Tag("rec", i));
    // Comparing the whole lists catches a tag lost at a page break, one shown on two pages, and
    // one out of order.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(bodies[static_cast<size_t>(pages)].find("rel=\"next\""), std::string::npos);
    // Back again, from the last page to the first: the same pages.
    for (int p = pages; p >= 1; --p)
        EXPECT_EQ(Fetch("/doc/col/long/big.fw3?page=" + std::to_string(p)).body, bodies[static_cast<size_t>(p)]) << p;
    // One past the end is refused, not answered with the last page or an empty one.
    EXPECT_EQ(Fetch("/doc/col/long/big.fw3?page=" + std::to_string(pages + 1)).status, 404);
}

// Several readers of one document serve requests at once: each of them,
// new or not, gives every page as the first one did, with the same count of
// pages.
TEST_F(Serve, PagesAskedForAtOnceAreThePagesAskedForOneByOne) {
    const std::string doc = "/doc/col/long/big.fw3?page=";
    const int pages = PageCount(Fetch(doc + "1").body);
    ASSERT_GT(pages, 3);
    std::vector<std::string> alone(static_cast<size_t>(pages) + 1);
    // Fetched one after another before any thread starts: this is what the answers to the parallel
    // requests are compared with.
    for (int p = 1; p <= pages; ++p) alone[static_cast<size_t>(p)] = Fetch(doc + std::to_string(p)).body;
    std::vector<std::thread> clients;
    // One list for each thread, so that the threads write without a lock. The checks on them come
    // after the join.
    std::vector<std::string> mismatches[8];
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            // From the end and from the beginning, so that new readers are
            // asked for far pages first.
            for (int k = 0; k < pages; ++k) {
                // With 10 pages, the even clients ask for 10, 9, ... 1 and the odd ones for 1, 2,
                // ... 10, so both ends of the document are wanted at the same moment.
                const int p = c % 2 == 0 ? pages - k : k + 1;
                if (Fetch(doc + std::to_string(p)).body != alone[static_cast<size_t>(p)])
                    mismatches[c].push_back(std::to_string(p));
            }
        });
    // The lists may be read only once the threads that fill them have ended.
    for (std::thread &t : clients) t.join();
    // The message is put together only when the check fails, and then the list has a first
    // element, so m[0] is there.
    for (const auto &m : mismatches) EXPECT_TRUE(m.empty()) << "pages " << m.size() << ", first " << m[0];
}

TEST_F(Serve, SearchFindsWordsCellsAndNamesOnTheirPages) {
    struct Case {
        std::string query, onPage;  // a text the page of the first hit holds
        size_t hits;
    };
    // A hit is a page, not an occurrence: "para012*" matches para0120 to para0129, but these ten
    // paragraphs stand on one page, the third at 60 to a page, so it counts once. Several words
    // must all be found, so adding "nowhere" leaves nothing.
    const std::vector<Case> cases = {
        {"para0123", "para0123", 1}, {"cellr0200", "cellr0200", 1}, {"rec0099", "rec0099", 1},
        {"ledger", "Ledger", 1},     {"surname", "Surname", 1},     {"para0123 long", "para0123", 1},
        {"para012*", "para0120", 1},  {"para0123 nowhere", "", 0},   {"memorandum", "MEMORANDUM", 1},
    };
    for (const Case &c : cases) {
        const Answer a = Fetch("/search?q=" + httplib::detail::encode_query_param(c.query));
        ASSERT_EQ(a.status, 200) << c.query;
        // Counts the links to document pages, one for each hit. The link is then followed, so that
        // the test checks the page number as well as the count.
        const auto links = All(a.body, std::regex(R"(/doc/[^"]+\?page=[0-9]+)"));
        EXPECT_EQ(links.size(), c.hits) << c.query;
        // Without this a query that finds nothing would index into an empty list. A wrong number
        // of links has already been reported above.
        if (links.empty() || c.hits == 0) continue;
        const Answer page = Fetch(links[0]);
        EXPECT_NE(page.body.find(c.onPage), std::string::npos) << c.query << " -> " << links[0];
    }
    // The words around a hit, the hit marked.
    EXPECT_NE(Fetch("/search?q=para0123").body.find("para0122 of the long text <mark>para0123</mark> of the long"),
              std::string::npos);
    // Without case or accents.
    for (const char *q : {"%C3%85RHUS", "arhus", "AARHUS*", "%C3%A5rh*"})
        EXPECT_EQ(Fetch(std::string("/search?q=") + q).body.find("mødet i <mark>Århus</mark> er") != std::string::npos,
                  q[0] != 'A')
            << q;
    // The results alone, as the script asks for them while typing: the last
    // word a prefix.
    EXPECT_EQ(Fetch("/search?part=results&q=para02").body.find("?page="), std::string::npos);
    // No document holds the word "para02", so the request without `typing` finds nothing. With it
    // the last word counts as a beginning, and para0200 to para0299 match. The answer is a piece
    // of a page, without its own html element.
    const Answer part = Fetch("/search?part=results&q=para02&typing=1");
    EXPECT_EQ(part.body.find("<html"), std::string::npos);
    EXPECT_NE(part.body.find("?page="), std::string::npos);
}

TEST_F(Serve, EachHitNamesThePageAndSectionItStandsOn) {
    struct Case {
        std::string query, label, onPage, marked;  // the label after the link; the page's text; the snippet's marks
    };
    // The outline's sections all begin on page 1.
    const std::vector<Case> cases = {
        {"outline holds", "page 1, Introduction", "This outline holds", "<mark>outline</mark> <mark>holds</mark>"},
        {"weeks", "page 1, Costs", "Weeks", "<mark>Weeks</mark>"},
        {"cellr0200", "Ledger", "cellr0200", "<mark>cellr0200</mark>"},
        {"rec0099", "People", "rec0099", "<mark>rec0099</mark>"},
        {"para0123", "Chronicle", "para0123", "<mark>para0123</mark>"},
        // In the damaged document: its section, and the words around.
        {"cutpara0010", "page 1, cutChronicle", "cutpara0010", "<mark>cutpara0010</mark>"},
    };
    for (const Case &c : cases) {
        const Answer a = Fetch("/search?q=" + httplib::detail::encode_query_param(c.query));
        std::smatch m;
        // Takes the first hit apart: group 1 is the page's address without the section, group 2
        // the section's anchor if there is one, group 3 the label after the link. The anchor is
        // left out of the request below because a fragment is for the browser and not for the
        // server. The groups point into the answer's body, so the answer has to outlive them.
        ASSERT_TRUE(std::regex_search(a.body, m, std::regex(R"re(<li><a href="(/doc/[^"#]+)(#section-[0-9]+)?">[^<]*</a> <span class="muted">([^<]*)</span>)re")))
            << c.query;
        EXPECT_NE(m[3].str().find(c.label), std::string::npos) << c.query << ": " << m[3];
        EXPECT_NE(Fetch(m[1]).body.find(c.onPage), std::string::npos) << c.query;
        EXPECT_NE(a.body.find(c.marked), std::string::npos) << c.query;
    }
}

TEST_F(Serve, TheContentsShowEveryNumberAndMarkTheSectionsOfThePage) {
    const Answer first = Fetch("/doc/col/long/big.fw3");
    const int pages = PageCount(first.body);
    ASSERT_GT(pages, 3);
    // Which sections each page marks as being read.
    auto marked = [&](int page) {
        // Asks for the page and returns the first word of each marked section's name, with a space
        // after it, in the order of the contents. A page on which two sections are read would give
        // "Chronicle Ledger ".
        const Answer a = Fetch("/doc/col/long/big.fw3?page=" + std::to_string(page));
        std::string out;
        for (const std::string &li : All(a.body, std::regex(R"(<li class="here"><a [^>]*>[A-Za-z]+)")))
            out += li.substr(li.rfind('>') + 1) + " ";
        return out;
    };
    EXPECT_EQ(marked(1), "Chronicle ");
    EXPECT_EQ(marked(2), "Chronicle ") << "a page that goes on with a section";
    // Searched for and not compared as a whole, since the end of another section may share the
    // last page with this one.
    EXPECT_NE(marked(pages).find("People"), std::string::npos);
    // Only the first marked is the current place.
    EXPECT_EQ(All(first.body, std::regex("aria-current=\"location\"")).size(), 1u);
    // The list's numbers have room for their digits.
    EXPECT_NE(first.body.find("<ol style=\"padding-left:2em\">"), std::string::npos);
    // The page's style sheets are in its head.
    EXPECT_EQ(first.body.find("<style", first.body.find("<body")), std::string::npos);
    // A page without a style sheet fails here too: find then gives npos, which is not less than
    // any position.
    EXPECT_LT(first.body.find("<style"), first.body.find("</head>"));
}

// The numbers show how operators lose their meaning. "para0123 OR" asks for the word "or" as well,
// which that page lacks, so it finds 0; "-para0123" leaves out nothing and finds 1;
// "body:para0123" asks for "body" as a word. Signs without a word, such as a lone quote or star,
// find 0.
TEST_F(Serve, NothingTypedBreaksTheSearchOrChangesWhatItLooksFor) {
    // Each is searched as the words it holds, and answered as a search.
    const std::vector<std::pair<std::string, size_t>> typed = {
        {"\"", 0},           {"\"\"", 0},        {"*", 0},            {"para0123\"", 1},
        {"NEAR(para0123", 0}, {"para0123 OR", 0},  {"OR para0123", 0},  {"para0123) OR (x", 0},
        {"') OR 1=1 --", 0},  {"body:para0123", 0}, {"^para0123", 1},    {"-para0123", 1},
        {"para0123 AND", 0},  {"{para0123}", 1},   {"para0123*", 1},    {"\"para0123 of the long\"", 1},
    };
    for (const auto &[q, hits] : typed) {
        // Sent as a finished query and as one still being typed. The hits are counted for the
        // finished one alone, because while typing the last word is a prefix and may match more.
        for (const char *typing : {"", "&typing=1"}) {
            const Answer a = Fetch("/search?q=" + httplib::detail::encode_query_param(q) + typing);
            EXPECT_EQ(a.status, 200) << q;
            EXPECT_EQ(a.body.find("could not be made"), std::string::npos) << q;
            if (typing[0] == '\0') {
                EXPECT_EQ(All(a.body, std::regex("<li><a href=")).size(), hits) << q;
            }
        }
    }
}

// What `fw3 info` says of how a document's code page was chosen.
std::string EncodingLine(const std::string &info) {
    std::smatch m;
    // Gives the code page and the reason as "PAGE | REASON", the form ListedEncoding uses, so that
    // the two can be compared as strings. The reason runs to the last parenthesis on the line, so
    // one with parentheses inside stays whole. Without such a line the result is empty.
    return std::regex_search(info, m, std::regex(R"(encoding: (\S+) \((.*)\)\n)")) ? m[1].str() + " | " + m[2].str()
                                                                                : "";
}

// The code page a row of the collection shows, and the reason in its title.
std::string ListedEncoding(const std::string &list, const std::string &name) {
    // The ">" and "</a>" around the name make it the whole text of a link, so a name that merely
    // ends in the same letters is not taken.
    const size_t row = list.find(">" + name + "</a>");
    std::smatch m;
    // Cut at the end of the row, or the patterns below could match the code page of a later
    // document. The string has a name because the groups in `m` point into it. A name that is not
    // listed leaves it empty, and the result is then empty too.
    const std::string rest = row == std::string::npos ? "" : list.substr(row, list.find("</tr>", row) - row);
    // The form for a code page that was not given: the reason is in the title and the word in
    // parentheses says how sure it is. The apostrophe's HTML entity is turned back into the
    // character, so that the reason reads as fw3 info prints it.
    if (std::regex_search(rest, m, std::regex(R"re(<span title="([^"]*)">(\S+) <span class="muted">\((\w+)\))re")))
        return m[2].str() + " | " + std::regex_replace(m[1].str(), std::regex("&#39;"), "'") + " | " + m[3].str();
    // A code page given on the command line has no title with a reason, so "given" stands in both
    // places of the result.
    if (std::regex_search(rest, m, std::regex(R"(<td>(\S+) <span class="muted">\(given\))")))
        return m[1].str() + " | given | given";
    return "";
}

TEST_F(Serve, ADocumentIsShownAndSearchedInTheCodePageFoundInIt) {
    // The page found and how sure, as fw3 info says it.
    const Answer list = Fetch("/");
    // The three documents cover the three degrees: the letter's is sure, the addresses' likely and
    // the outline's a default. The text before the last bar has to be what the command itself
    // prints.
    EXPECT_EQ(ListedEncoding(list.body, "letter.fw3"), EncodingLine(Command("info", "letter.fw3")) + " | sure");
    EXPECT_EQ(ListedEncoding(list.body, "addresses.fw3"),
              EncodingLine(Command("info", "examples/addresses.fw3")) + " | likely");
    EXPECT_EQ(ListedEncoding(list.body, "outline.fw3"), EncodingLine(Command("info", "examples/outline.fw3")) + " | default");
    const Answer page = Fetch("/doc/col/letter.fw3");
    EXPECT_NE(page.body.find("Kære Søren Ørsted"), std::string::npos);
    EXPECT_NE(page.body.find("code page CP850"), std::string::npos);
    // The query is "ørsted" in UTF-8 while the letter is stored in code page 850, so the hit shows
    // that the text was converted before it was indexed.
    EXPECT_NE(Fetch("/search?q=%C3%B8rsted").body.find("letter.fw3?page=1"), std::string::npos);
    const Answer text = Fetch("/download/col/letter.fw3?format=text");
    EXPECT_NE(text.body.find("Århus"), std::string::npos);
}

TEST_F(Serve, ADocumentAddedAfterTheReadingIsShownInTheCodePageFoundInIt) {
    // Not listed, but served: its page is found from a sample taken at the
    // request, as fw3 takes it.
    const fs::path json = collection_->scratch() / "later.json";
    // Written through the build command, so that the document is truly in code page 850. The scan
    // has ended by now, so the server has no code page for it from there.
    clitest::WriteFile(json, R"({"frames": [{"type": "text", "text": ["Hilsen fra Søren i Århus og Ålborg."]}]})");
    const auto built = clitest::RunFw3({"build", "-e", "850", json.string(), "-o", (Root() / "later.fw3").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(Fetch("/doc/col/later.fw3").body.find("Søren i Århus"), std::string::npos);
    EXPECT_EQ(Fetch("/download/col/later.fw3?format=info").body, Command("info", "later.fw3"));
    // The comparison above would also hold if neither side had detected anything; this makes sure
    // that the page was detected.
    EXPECT_NE(Command("info", "later.fw3").find("encoding: CP850 (detected"), std::string::npos);
    // The collection is shared, so the file must not stay for the tests that follow.
    fs::remove(Root() / "later.fw3");
}

TEST_F(Serve, ADocumentChangedOrReplacedByALinkAfterItWasOpenedIsSeenAsItIsNow) {
    const fs::path file = collection_->root() / "changing.fw3";
    // Writes a small document with the given word to the same path again, so the name in the
    // request stays the same while the contents change.
    auto write = [&](const std::string &word) {
        build::Document doc;
        build::WordFrame w;
        w.text = build::Text::Plain(word + " version");
        doc.Add(w);
        clitest::WriteFile(file, Bytes(doc.bytes()));
    };
    write("firstversion");
    EXPECT_NE(Fetch("/doc/col/changing.fw3").body.find("firstversion"), std::string::npos);
    write("secondversionlonger");
    // The first request has already made the server open this document, so a copy kept from then
    // would show the old word here.
    EXPECT_NE(Fetch("/doc/col/changing.fw3").body.find("secondversionlonger"), std::string::npos);
    fs::remove(file);
    // The path was served a moment ago and is now a link out of the root. The answer must be as
    // for any other such link, whatever the server remembers of the path.
    fs::create_symlink("../outside/secret.fw3", file);
    const Answer linked = Fetch("/doc/col/changing.fw3");
    EXPECT_EQ(linked.status, 404);
    EXPECT_EQ(linked.body.find("TOPSECRET"), std::string::npos);
    // Removes the link and not the file it leads to, so secret.fw3 stays for the other tests.
    fs::remove(file);
}

TEST_F(Serve, DamagedAndUnreadableDocumentsFailAlone) {
    const Answer cut = Fetch("/doc/col/cut.fw3");
    // A damaged document is still answered with what could be read of it, along with a notice; one
    // that cannot be read at all is a 500. The list is then asked for again to show that the
    // server goes on.
    EXPECT_EQ(cut.status, 200);
    EXPECT_NE(cut.body.find("This document is damaged"), std::string::npos);
    EXPECT_NE(cut.body.find("cutpara0000"), std::string::npos);
    const Answer junk = Fetch("/doc/col/junk.fw3");
    EXPECT_EQ(junk.status, 500);
    EXPECT_EQ(Fetch("/").status, 200);
}

TEST_F(Serve, EveryFormatDownloadsAsTheCommandWritesIt) {
    // The same code page too, chosen from the same sample: the letter's in
    // 850, the addresses' (German in 437) only likely, the outline's ASCII.
    for (const char *name : {"examples/outline.fw3", "letter.fw3", "examples/addresses.fw3"}) {
        for (const char *format : {"text", "html", "json", "trace", "info"}) {
            const Answer a = Fetch(std::string("/download/col/") + name + "?format=" + format);
            ASSERT_EQ(a.status, 200) << name << " " << format;
            EXPECT_NE(a.disposition.find(fs::path(name).stem().string() + "."), std::string::npos) << format;
            // Compared byte for byte with a separate run of the command on the same file, so any
            // difference in the code page or the layout shows.
            EXPECT_EQ(a.body, Command(format, name)) << name << " " << format;
        }
    }
    // CSV: a file a table section, as fw3 csv --section writes it; its
    // links are under the tables in the contents.
    struct Csv {
        std::string name, section;
        int status;
        std::string file;
    };
    // The outline has two tables, in sections 2 and 4, and a request without a section gets a 404;
    // the budget's gets section 1. Section 1 of the outline is text, 9 and "x" name no section,
    // and the memo is refused as well.
    const std::vector<Csv> csv = {
        {"examples/outline.fw3", "2", 200, "outline.2.csv"}, {"examples/outline.fw3", "4", 200, "outline.4.csv"},
        {"examples/budget.fw3", "", 200, "budget.1.csv"},    {"examples/budget.fw3", "1", 200, "budget.1.csv"},
        {"examples/outline.fw3", "", 404, ""},               {"examples/outline.fw3", "1", 404, ""},
        {"examples/outline.fw3", "9", 404, ""},              {"examples/outline.fw3", "x", 404, ""},
        {"examples/memo.fw3", "", 404, ""},
    };
    for (const Csv &c : csv) {
        const Answer a = Fetch("/download/col/" + c.name + "?format=csv" + (c.section.empty() ? "" : "&section=" + c.section));
        EXPECT_EQ(a.status, c.status) << c.name << " " << c.section;
        if (c.status != 200) {
            EXPECT_NE(a.body.find("<h1>"), std::string::npos) << "a page that says why";
            continue;
        }
        EXPECT_EQ(a.disposition, "attachment; filename=\"" + c.file + "\"");
        // Reads the section back from the file name, so that a request without a section is
        // compared with the one that was chosen: "outline.2.csv" has 13 characters, and the one at
        // 13 - 5 = 8 is "2". This works for sections of one digit.
        const std::string section = c.file.substr(c.file.size() - 5, 1);
        EXPECT_EQ(a.body, Command("csv", c.name, {"--section", section})) << c.name << " " << c.section;
    }
    const Answer outline = Fetch("/doc/col/examples/outline.fw3");
    // The address is inside an HTML attribute, so its "&" is written "&amp;". The closing quote is
    // part of the text looked for, so section 2 is not confused with one such as 20.
    EXPECT_NE(outline.body.find("/download/col/examples/outline.fw3?format=csv&amp;section=2\""), std::string::npos);
    EXPECT_NE(outline.body.find("/download/col/examples/outline.fw3?format=csv&amp;section=4\""), std::string::npos);
    EXPECT_EQ(outline.body.find("format=csv&amp;section=1\""), std::string::npos);
    EXPECT_EQ(Fetch("/download/col/examples/outline.fw3?format=exe").status, 404);
    // A name that would break the header it goes into.
    fs::copy_file(collection_->root() / "examples" / "memo.fw3", collection_->root() / "a\"b; c=d.fw3");
    const Answer odd = Fetch("/download/col/a%22b%3B%20c%3Dd.fw3?format=text");
    EXPECT_EQ(odd.status, 200);
    // The quote, the semicolon, the space and the equals sign each become "_", so nothing in the
    // name can end the quoted value or start another parameter. The semicolon and the space give
    // the two in a row.
    EXPECT_EQ(odd.disposition, "attachment; filename=\"a_b__c_d.txt\"");
}

TEST_F(Serve, ADamagedDocumentDownloadsAsSalvageWritesItAndSaysSo) {
    for (const char *format : {"text", "html", "json", "info", "trace"}) {
        const Answer a = Fetch(std::string("/download/col/cut.fw3?format=") + format);
        ASSERT_EQ(a.status, 200) << format;
        std::string salvaged = Command(format, "cut.fw3", {"--salvage"});
        // These two describe the document and need not hold its text. For the others this makes
        // sure that the command did salvage something, or two empty results could agree.
        if (std::string(format) != "info" && std::string(format) != "trace") {
            ASSERT_NE(salvaged.find("cutpara0000"), std::string::npos) << format;
        }
        // What comes before the salvaged text in the answer. Were the answer shorter than that
        // text, the unsigned difference would wrap and this would be the whole body, so the text
        // comparison below would fail.
        const std::string said = a.body.substr(0, a.body.size() - salvaged.size());
        if (std::string(format) == "text") {
            EXPECT_EQ(a.body.substr(said.size()), salvaged);
            EXPECT_EQ(said.rfind("[damaged at byte ", 0), 0u) << said;
        } else if (std::string(format) == "html") {
            // An HTML download says it in a comment ahead of the html element, so the notice does
            // not show up in the page.
            const size_t comment = a.body.find("<!-- damaged at byte ");
            EXPECT_NE(comment, std::string::npos);
            EXPECT_LT(comment, a.body.find("<html"));
        } else {
            // Nothing is put in front of JSON, info or trace: they are the command's bytes
            // unchanged, and the damage is told in the header checked below.
            EXPECT_EQ(a.body, salvaged) << format;
        }
        EXPECT_NE(a.damage.find("damaged at byte "), std::string::npos) << format;
    }
    EXPECT_NE(Fetch("/download/col/cut.fw3?format=json").body.find("\"damage\""), std::string::npos);
    EXPECT_EQ(Fetch("/download/col/examples/memo.fw3?format=text").damage, "");
    // Its table as far as it was read.
    const Answer ledger = Fetch("/download/col/cut.fw3?format=csv&section=2");
    EXPECT_EQ(ledger.status, 200);
    EXPECT_EQ(ledger.body, Command("csv", "cut.fw3", {"--salvage", "--section", "2"}));
}

TEST_F(Serve, NoRequestReachesOutsideTheRoots) {
    const std::string abs = fs::absolute(collection_->outside() / "secret.fw3").string();
    // The ways out tried here: "..", plain, percent-encoded once and encoded twice; links to a
    // file and a folder; the absolute path, plain and encoded; a zero byte in the name;
    // backslashes. The rest are names that are not served: the text file, the hidden document, a
    // folder that is no root and a path with an empty part.
    const std::vector<std::string> attempts = {
        "col/../outside/secret.fw3",
        "col/%2e%2e/outside/secret.fw3",
        "col/..%2foutside%2fsecret.fw3",
        "col/%2E%2E%2Foutside%2Fsecret.fw3",
        "col/%252e%252e/outside/secret.fw3",
        "col/%252e%252e%252foutside%252fsecret.fw3",
        "col/link.fw3",
        "col/linkdir/secret.fw3",
        "col/./link.fw3",
        "/" + abs,
        PercentEncoded(abs),
        "%2F" + abs.substr(1),
        "col/examples/memo.fw3%00.fw3",
        "col/examples%00/memo.fw3",
        "col/notes.txt",
        "col/%5C..%5Coutside%5Csecret.fw3",
        "outside/secret.fw3",
        "col//examples/memo.fw3",
        "col/.hidden.fw3",
    };
    for (const std::string &a : attempts) {
        for (const char *route : {"/doc/", "/download/"}) {
            // A download gets a valid format, since an unknown one is a 404 by itself and would
            // hide what the path does.
            const std::string target = route + a + (std::string(route) == "/download/" ? "?format=text" : "");
            const Answer answer = Fetch(target);
            EXPECT_EQ(answer.status, 404) << target;
            EXPECT_EQ(answer.body.find("TOPSECRET"), std::string::npos) << target;
        }
    }
    // Below the first page, negative, not plain digits, and a number too large for 32 bits: each
    // is a 404 and is not turned into some other page.
    for (const char *page : {"0", "-1", "1e3", "99999999999", "x"})
        EXPECT_EQ(Fetch(std::string("/doc/col/examples/memo.fw3?page=") + page).status, 404) << page;
    // Nothing beside the root was opened or read, by the requests or by the
    // collection's reading.
    EXPECT_EQ(watch_->Events(), 0);
    // A document inside the root is still served, so the refusals above do not come from a server
    // that refuses everything.
    EXPECT_EQ(Fetch("/doc/col/examples/memo.fw3").status, 200);
}

TEST_F(Serve, RequestsAreBounded) {
    httplib::Client cli("127.0.0.1", server_->port());
    const auto longUri = cli.Get(("/doc/col/" + std::string(20000, 'a') + ".fw3").c_str());
    // An answer is required for the long address. For the large body and the many headers below, a
    // connection closed without an answer counts as a refusal too, so their status is checked only
    // if one came.
    ASSERT_TRUE(longUri);
    EXPECT_GE(longUri->status, 400);
    const auto post = cli.Post("/", std::string(200000, 'x'), "text/plain");
    if (post) {
        EXPECT_GE(post->status, 400);
    }
    httplib::Headers many;
    // The names differ, so these are 200 separate headers, with 40 000 bytes in their values
    // alone.
    for (int i = 0; i < 200; ++i) many.emplace("X-Filler-" + std::to_string(i), std::string(200, 'h'));
    const auto headers = cli.Get("/", many);
    if (headers) {
        EXPECT_GE(headers->status, 400);
    }
    EXPECT_EQ(Fetch("/").status, 200);
}

TEST_F(Serve, ManyClientsAtOnceGetEveryPageAndTheMemoryStaysFlat) {
    LoadPlan plan;
    plan.port = server_->port();
    plan.documents = {"col/long/big.fw3", "col/examples/outline.fw3", "col/examples/memo.fw3",
                      "col/examples/budget.fw3", "col/examples/addresses.fw3", "col/cut.fw3"};
    // Runs in step with `documents`: the first number belongs to big.fw3 and is asked of the
    // server, while the other documents are given one page each.
    plan.pages = {static_cast<unsigned>(PageCount(Fetch("/doc/col/long/big.fw3").body)), 1, 1, 1, 1, 1};
    plan.words = {"para0042", "cellr0100", "ledger", "oslo", "memorandum", "budget", "rec0007"};
    // A first, smaller load lets the server open its documents and fill what it keeps before the
    // memory is measured. Otherwise that one-time growth would count against the limit.
    plan.requests = 300;
    const LoadResult warm = RunLoad(plan);
    EXPECT_EQ(warm.failed, 0u);
    const long before = ResidentKiB(server_->pid());
    // The same plan with more requests, so growth with the number of requests shows between the
    // two measurements. The limit below is 16 * 1024 KiB, which is 16 MiB.
    plan.requests = 2000;
    const LoadResult r = RunLoad(plan);
    const long after = ResidentKiB(server_->pid());
    EXPECT_EQ(r.done, 2000u);
    EXPECT_EQ(r.failed, 0u) << (r.failures.empty() ? "" : r.failures[0]);
    EXPECT_FALSE(r.timedOut);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory aside (up to 256 MiB) to catch
    // uses after free: the resident size says nothing here.
#else
    EXPECT_LE(after - before, 16 * 1024) << "resident KiB " << before << " -> " << after;
#endif
    // The times are printed and not checked, since they depend on the machine.
    std::cout << "[ load ] 32 clients, " << r.done << " requests in " << r.seconds << " s: p50 " << r.p50ms
              << " ms, p99 " << r.p99ms << " ms; resident " << before << " -> " << after << " KiB\n";
}

TEST(ServeCommand, StopsOnCtrlCAndWarnsWhenVisibleToTheNetwork) {
    clitest::ScratchDir scratch;
    ServeProcess local({FW3_EXAMPLES_DIR}, scratch);
    ASSERT_TRUE(local.started());
    // Without --bind there must be no warning, so the one expected below comes from the address
    // given there.
    EXPECT_EQ(local.err().find("warning"), std::string::npos);
    EXPECT_EQ(local.Stop(), 0);
    EXPECT_NE(local.out().find("stopped"), std::string::npos);

    clitest::ScratchDir scratch2;
    ServeProcess open({FW3_EXAMPLES_DIR, "--bind", "0.0.0.0"}, scratch2);
    ASSERT_TRUE(open.started());
    EXPECT_NE(open.err().find("warning: listening on 0.0.0.0"), std::string::npos);
    EXPECT_EQ(open.Stop(), 0);
}

TEST(ServeCommand, ADocumentThatTakesTooLongFailsItsOwnRequestOnly) {
    // A collection and server of its own, because the time limit applies to the whole process and
    // would make the shared fixture's tests fail.
    Collection collection;
    // Less than a millisecond: none at all.
    ServeProcess server({collection.root().string(), "--time-limit", "0.0001"}, collection.scratch());
    ASSERT_TRUE(server.started()) << server.err();
    ASSERT_TRUE(server.WaitForScan());
    const Answer slow = Get(server.port(), "/doc/col/long/big.fw3?page=7");
    EXPECT_EQ(slow.status, 503);
    EXPECT_NE(slow.body.find("took longer than"), std::string::npos);
    // A small document is read before the clock is first looked at; the
    // server goes on.
    EXPECT_EQ(Get(server.port(), "/doc/col/examples/memo.fw3").status, 200);
    EXPECT_EQ(Get(server.port(), "/").status, 200);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeCommand, AnEncodingGivenIsTheOneOfEveryDocument) {
    Collection collection;
    ServeProcess server({collection.root().string(), "-e", "437"}, collection.scratch());
    ASSERT_TRUE(server.started()) << server.err();
    ASSERT_TRUE(server.WaitForScan());
    // The letter is detected as 850 when nothing is given, so 437 here shows that the option
    // overrides the detection.
    EXPECT_EQ(ListedEncoding(Get(server.port(), "/").body, "letter.fw3"), "CP437 | given | given");
    // 850's "ø" is 437's "¢".
    const Answer page = Get(server.port(), "/doc/col/letter.fw3");
    EXPECT_NE(page.body.find("code page CP437"), std::string::npos);
    EXPECT_NE(page.body.find("S¢ren"), std::string::npos);
    const std::string letter = (collection.root() / "letter.fw3").string();
    for (const char *format : {"text", "info"})
        EXPECT_EQ(Get(server.port(), std::string("/download/col/letter.fw3?format=") + format).body,
                  clitest::RunFw3({format, "-e", "437", letter}, {.env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}}}).out)
            << format;
    EXPECT_EQ(server.Stop(), 0);
    // A page iconv does not know is one line, before anything is served.
    const auto bad = clitest::RunFw3({"serve", collection.root().string(), "-e", "nonesuch", "--port", "0"},
                                     {.env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}}});
    // Status 2 for a bad option, as against 1 for a root that cannot be opened.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
}

// A word in more places than a search ranks: all of them counted, the
// first ranked and paged, and the page says so; a rarer word of the same
// document is ranked whole and says nothing of it.
TEST(ServeCommand, ASearchOfAVeryCommonWordSaysHowManyWereRanked) {
    clitest::ScratchDir scratch;
    const fs::path root = scratch / "common";
    fs::create_directories(root);
    // 2100 pages of 60 paragraphs (a page's default), the word on each; in
    // 42 frames of 50 pages (a frame holds less than 64 KiB of text).
    build::Document doc;
    // 42 frames of 3000 paragraphs are 126 000, and at 60 to a page that makes 2100 pages. A line
    // such as "common w0000" with its empty line is 14 bytes, so a frame holds 42 000 bytes and
    // stays under the limit.
    for (int frame = 0; frame < 42; ++frame) {
        std::string words;
        // The tag starts again after 10 000 paragraphs, which makes the rarer words that the last
        // search needs.
        for (int i = frame * 3000; i < (frame + 1) * 3000; ++i) words += "common " + Tag("w", i % 10000) + "\n\n";
        build::WordFrame text;
        text.text = build::Text::Plain(words);
        doc.Add(text);
    }
    clitest::WriteFile(root / "many.fw3", Bytes(doc.bytes()));
    ServeProcess server({root.string(), "--index", ":memory:"}, scratch);
    ASSERT_TRUE(server.started()) << server.err();
    ASSERT_TRUE(server.WaitForScan());
    // The server's own limits, repeated here: a change of either one there has to be made here
    // too. 2000 ranked places at 20 to a page make 100 pages of results.
    const size_t cap = 2000, perPage = 20;
    const std::string notice = "; the first " + std::to_string(cap) + " in the collection's order ranked";

    const Answer first = Get(server.port(), "/search?q=common");
    EXPECT_NE(first.body.find("2100 places, 1 to 20 shown" + notice), std::string::npos) << first.body.substr(0, 2000);
    // The "<" right after the number keeps 100 from matching a longer number such as 1000.
    EXPECT_NE(first.body.find("Page 1 of " + std::to_string(cap / perPage) + "<"), std::string::npos);
    const Answer last = Get(server.port(), "/search?q=common&page=" + std::to_string(cap / perPage));
    // Page 100 begins at 99 * 20 + 1 = 1981. The total still says 2100, but the 100 places beyond
    // the limit have no page, so there is no link to a next one.
    EXPECT_NE(last.body.find("2100 places, 1981 to 2000 shown" + notice), std::string::npos);
    EXPECT_EQ(last.body.find("rel=\"next\""), std::string::npos);
    EXPECT_EQ(All(last.body, std::regex("<li><a href=")).size(), perPage);

    // w0042 is on 13 pages (every 10 000th paragraph).
    const Answer rare = Get(server.port(), "/search?q=w0042");
    // Paragraphs 42, 10042 and so on up to 120042 carry this tag, which makes 13. The closing tag
    // directly after "shown" means that the notice about ranking is not there.
    EXPECT_NE(rare.body.find("13 places, 1 to 13 shown</p>"), std::string::npos) << rare.body.substr(0, 2000);
    EXPECT_EQ(rare.body.find("ranked"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeCommand, ARootThatCannotBeOpenedIsOneLine) {
    const auto r = clitest::RunFw3({"serve", "/nonexistent/folder", "--port", "0"},
                                   {.env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}}});
    EXPECT_EQ(r.status, 1);
    // Compared as a whole, so a second line or another message would fail.
    EXPECT_EQ(r.err, "fw3: /nonexistent/folder: No such file or directory\n");
}

// The server and its HTTP library are a module that fw3 finds beside
// itself or, installed, in ../lib/fw3; the other commands never load them.
TEST(ServeCommand, TheModuleIsFoundBesideTheProgramOrInLibFw3) {
    // The process number keeps test runs at the same time apart, and removing the folder first
    // clears what an ended run with the same number may have left.
    const fs::path prefix = fs::temp_directory_path() / ("fw3-serve-module-" + std::to_string(getpid()));
    fs::remove_all(prefix);
    fs::create_directories(prefix / "bin");
    // Runs from a copy, since the module may lie beside the built program. In the new folder it is
    // neither there nor in ../lib/fw3.
    fs::copy_file(FW3_EXE, prefix / "bin" / "fw3");
    clitest::RunOptions o{.program = prefix / "bin" / "fw3", .env = {{"FW3_FILTER", FW3_FILTER_LIBRARY}}};
    // The same arguments are used before and after the module is put in place. The missing root
    // makes both runs end by themselves, and the message tells how far each one got.
    const auto missing = clitest::RunFw3({"serve", "/nonexistent/folder", "--port", "0"}, o);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("module fw3-serve.so is not installed"), std::string::npos) << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    // Found in ../lib/fw3: the server starts, and stops at the missing root.
    fs::create_directories(prefix / "lib" / "fw3");
    fs::copy_file(FW3_SERVE_MODULE, prefix / "lib" / "fw3" / "fw3-serve.so");
    const auto found = clitest::RunFw3({"serve", "/nonexistent/folder", "--port", "0"}, o);
    EXPECT_EQ(found.status, 1);
    // The complaint is now about the root, which comes from the server, so the module was found
    // and loaded.
    EXPECT_EQ(found.err, "fw3: /nonexistent/folder: No such file or directory\n");
    fs::remove_all(prefix);

    // What the dynamic loader maps for fw3 itself, as ldd asks it.
    const auto loaded = clitest::RunFw3({}, {.env = {{"LD_TRACE_LOADED_OBJECTS", "1"}}});
    // With this variable set, the loader lists the libraries and does not run the program. Finding
    // libc first shows that there is a list at all; with empty output the checks for missing names
    // below would pass without meaning anything.
    EXPECT_NE(loaded.out.find("libc.so"), std::string::npos) << loaded.out;
    for (const char *library : {"httplib", "libssl", "libcrypto", "brotli"})
        EXPECT_EQ(loaded.out.find(library), std::string::npos) << library << " in\n" << loaded.out;
}

}  // namespace
}  // namespace fw3::servetest

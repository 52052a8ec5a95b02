// DocumentReader: a document read page by page gives the events of a whole
// reading, each page read again from its place gives the same events as in
// the first pass, and pages keep to their rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw3host/document_reader.h"
#include "fw3host/errors.h"
#include "fw3host/paged_document.h"
#include "fw3host/session.h"
#include "kit/mixed_documents.h"

namespace fw3 {
namespace {

using namespace host;
using build::Row;
using build::TextCell;

// Every event as one line; the section events apart, so that the content
// of a paged reading can be compared with a whole one.
class Recorder : public DocumentSink {
public:
    std::vector<std::string> content;   // everything but the section events
    std::vector<std::string> sections;  // "+N" and "-N" in order
    uint32_t paragraphs = 0, rows = 0;

    void BeginSection(const SectionInfo &i) override {
        sections.push_back("+" + std::to_string(i.index));
        Add("section " + std::to_string(i.index) + " fields " + std::to_string(i.fields.size()) + " " + i.name,
            i.index);
    }
    void ExtendColumns(const SectionInfo &i) override { Add("extend " + std::to_string(i.columns.size())); }
    void BeginParagraph(const ParagraphFormat &f) override {
        Add("<p " + std::to_string(f.left) + " " + std::to_string(f.alignment) + " " +
            std::to_string(f.tabStops.size()));
    }
    void Text(std::u16string_view t, Attributes a, RunKind k) override {
        std::string s;
        for (char16_t c : t) s += static_cast<char>(c);
        // Runs may be cut at other places in another reading: one line a
        // character.
        for (char c : s) Add(std::string("t") + c + " " + std::to_string(a) + std::to_string(int(k)));
    }
    void Tab(Attributes) override { Add("tab"); }
    void LineBreak() override { Add("br"); }
    void PageMarker() override { Add("marker"); }
    void EndParagraph() override {
        Add("</p>");
        ++paragraphs;
    }
    void CellValue(const Cell &c) override {
        Add("cell " + std::to_string(c.row) + "," + std::to_string(c.column) + " " + std::string(c.text));
    }
    void EndRow(uint32_t r) override {
        Add("row " + std::to_string(r));
        ++rows;
    }
    void FieldData(const FieldValue &f) override {
        Add("field " + std::to_string(f.record) + "," + std::to_string(f.index) + " " + std::string(f.text));
    }
    void EndRecord(uint32_t r, uint32_t pos) override {
        Add("record " + std::to_string(r) + " @" + std::to_string(pos));
        ++rows;
    }
    void EndSection(const SectionInfo &i) override { sections.push_back("-" + std::to_string(i.index)); }

private:
    // A section's first line is recorded once however many pages it spans.
    void Add(const std::string &line, uint32_t section = 0) {
        if (section != 0) {
            if (section == lastSection_) return;
            lastSection_ = section;
        }
        content.push_back(line);
    }
    uint32_t lastSection_ = 0;
};

std::string WriteTemp(const std::string &name, const build::Bytes &bytes) {
    const std::string path = testing::TempDir() + "/reader_" + name + ".fw3";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return path;
}

const FilterLibrary &Filter() {
    static FilterLibrary filter(FW3_FILTER_LIBRARY);
    return filter;
}

std::unique_ptr<DocumentReader> Reader(const std::string &path) {
    return std::make_unique<DocumentReader>(Filter(), std::make_unique<InputFile>(path), path);
}

// Long sections of every kind, with something after each, so that pages
// begin and end inside them and at their ends.
std::vector<kit::MixedDocument> LongDocuments() {
    std::vector<kit::MixedDocument> docs;
    std::string words;
    for (int i = 0; i < 40; ++i) words += "paragraph " + std::to_string(i) + " of the long text\n\n";
    build::Spreadsheet sheet;
    sheet.widths = {6, 8, 10};
    for (int r = 0; r < 23; ++r)
        sheet.rows.push_back(Row{TextCell("r" + std::to_string(r)), TextCell("x"), TextCell("y")});
    build::Database base;
    base.widths = {8, 8};
    base.names = {TextCell("Name"), TextCell("City")};
    for (int r = 0; r < 19; ++r) base.records.push_back(Row{TextCell("n" + std::to_string(r)), TextCell("c")});
    base.name = build::NameText("Base");
    build::WordFrame text;
    text.text = build::Text::Plain(words);
    for (auto order : {0, 1}) {
        kit::MixedDocument d;
        d.name = order == 0 ? "TextSheetBase" : "BaseFirstThenBox";
        if (order == 0) {
            d.doc.Add(text);
            d.doc.Add(sheet);
            d.doc.Add(base);
            d.doc.Add(kit::TaggedWord("Z"));
        } else {
            d.doc.Add(base);
            d.doc.Add(build::Container{.children = {text, base, sheet}});
            d.doc.Add(base);
        }
        docs.push_back(std::move(d));
    }
    return docs;
}

struct Paged {
    std::vector<Place> places;  // places[k]: where page k begins
    std::deque<Recorder> pages;
};

// The events of a reading that goes on over pages, each page to a recorder
// of its own.
class Splitter : public DocumentSink {
public:
    explicit Splitter(std::deque<Recorder> &pages) : pages_(pages) {}
    void BeginSection(const SectionInfo &i) override { pages_.back().BeginSection(i); }
    void ExtendColumns(const SectionInfo &i) override { pages_.back().ExtendColumns(i); }
    void BeginParagraph(const ParagraphFormat &f) override { pages_.back().BeginParagraph(f); }
    void Text(std::u16string_view t, Attributes a, RunKind k) override { pages_.back().Text(t, a, k); }
    void Tab(Attributes a) override { pages_.back().Tab(a); }
    void LineBreak() override { pages_.back().LineBreak(); }
    void PageMarker() override { pages_.back().PageMarker(); }
    void EndParagraph() override { pages_.back().EndParagraph(); }
    void CellValue(const Cell &c) override { pages_.back().CellValue(c); }
    void EndRow(uint32_t r) override { pages_.back().EndRow(r); }
    void FieldData(const FieldValue &f) override { pages_.back().FieldData(f); }
    void EndRecord(uint32_t r, uint32_t p) override { pages_.back().EndRecord(r, p); }
    void EndSection(const SectionInfo &i) override { pages_.back().EndSection(i); }

private:
    std::deque<Recorder> &pages_;
};

Paged ReadPaged(DocumentReader &reader, const PageRule &rule) {
    Paged out;
    out.places.push_back(Place{});
    out.pages.emplace_back();
    Splitter splitter(out.pages);
    const bool more = reader.Read(Place{}, splitter, rule, [&](const Place &next) {
        out.places.push_back(next);
        out.pages.emplace_back();
        return true;
    });
    EXPECT_FALSE(more);
    return out;
}

constexpr PageRule kSmallPages{3, 4, 120};

class PagedReading : public testing::TestWithParam<kit::MixedDocument> {};

TEST_P(PagedReading, PagesHoldTheWholeReadingAndComeBackFromTheirPlaces) {
    const std::string path = WriteTemp(GetParam().name, GetParam().doc.bytes());
    Recorder whole;
    {
        Session session(Filter());
        session.Run(path, whole);
    }
    auto reader = Reader(path);
    Paged paged = ReadPaged(*reader, kSmallPages);

    std::vector<std::string> joined;
    std::set<std::string> begun;  // a section continued on the next page begins there again
    for (size_t k = 0; k < paged.pages.size(); ++k) {
        const Recorder &page = paged.pages[k];
        // Within the rule: the limit, or one more paragraph that was open
        // when the characters filled the page.
        EXPECT_LE(page.paragraphs, kSmallPages.paragraphs) << "page " << k;
        EXPECT_LE(page.rows, kSmallPages.rows) << "page " << k;
        // Every page opens and closes the sections it shows.
        ASSERT_EQ(page.sections.size() % 2, 0u) << "page " << k;
        for (size_t s = 0; s + 1 < page.sections.size(); s += 2)
            EXPECT_EQ(page.sections[s].substr(1), page.sections[s + 1].substr(1)) << "page " << k;
        for (const std::string &line : page.content)
            if (line.rfind("section ", 0) != 0 || begun.insert(line).second) joined.push_back(line);
    }
    EXPECT_EQ(joined, whole.content);

    // Each page again from its place, last first: the same events. The
    // filter keeps link lists outside the save blocks: where one serves
    // several linked frames, a return reads otherwise (PagedDocument finds
    // that out, below).
    if (GetParam().name == "LinkListOfSeveral") return;
    for (size_t k = paged.places.size(); k-- > 0;) {
        Recorder again;
        reader->Read(paged.places[k], again, kSmallPages, [](const Place &) { return false; });
        EXPECT_EQ(again.content, paged.pages[k].content) << "page " << k << " of " << paged.places.size();
        EXPECT_EQ(again.sections, paged.pages[k].sections) << "page " << k;
    }
}

// A whole reading by the page reader is the session's reading, whether the
// reader is fresh or has read pages (and so opens the document again).
TEST_P(PagedReading, AWholeReadingGivesTheSessionsEventsFreshOrAfterPages) {
    const std::string path = WriteTemp(GetParam().name, GetParam().doc.bytes());
    Recorder session;
    Session(Filter()).Run(path, session);
    auto reader = Reader(path);
    Recorder fresh;
    reader->ReadAll(fresh);
    EXPECT_EQ(fresh.content, session.content);
    EXPECT_EQ(fresh.sections, session.sections);
    ReadPaged(*reader, kSmallPages);
    Recorder again;
    reader->ReadAll(again);
    EXPECT_EQ(again.content, session.content);
    EXPECT_EQ(again.sections, session.sections);
}

// The pages of a PagedDocument, in any order, are the pages of a reading
// from the beginning, whether returns hold for the document or not.
TEST_P(PagedReading, APagedDocumentGivesEveryPageAsReadFromTheBeginning) {
    const std::string path = WriteTemp(GetParam().name, GetParam().doc.bytes());
    auto reader = Reader(path);
    const Paged paged = ReadPaged(*reader, kSmallPages);
    const uint32_t count = static_cast<uint32_t>(paged.pages.size());

    PagedDocument doc(Filter(), std::make_unique<InputFile>(path), path, kSmallPages);
    // Backwards (after a reading to the end, which is what makes the
    // link lists of LinkListOfSeveral read otherwise), then middle, last,
    // first, then backwards again.
    std::vector<uint32_t> order;
    for (uint32_t k = count; k-- > 0;) order.push_back(k);
    for (uint32_t k : {count / 2, count - 1, 0u}) order.push_back(k);
    for (uint32_t k = count; k-- > 0;) order.push_back(k);
    for (uint32_t k : order) {
        Recorder page;
        ASSERT_TRUE(doc.Page(k, page)) << "page " << k;
        EXPECT_EQ(page.content, paged.pages[k].content) << "page " << k << " of " << count;
        EXPECT_EQ(page.sections, paged.pages[k].sections) << "page " << k;
    }
    Recorder none;
    EXPECT_FALSE(doc.Page(count, none));
    EXPECT_TRUE(none.content.empty());
    EXPECT_TRUE(doc.complete());
    EXPECT_EQ(doc.knownPages(), count);
    EXPECT_EQ(doc.returnsHold(), GetParam().name != "LinkListOfSeveral");
}

std::vector<kit::MixedDocument> AllDocuments() {
    std::vector<kit::MixedDocument> docs = kit::MixedDocuments();
    for (auto &d : LongDocuments()) docs.push_back(std::move(d));
    return docs;
}

INSTANTIATE_TEST_SUITE_P(Documents, PagedReading, testing::ValuesIn(AllDocuments()),
                         [](const testing::TestParamInfo<kit::MixedDocument> &info) { return info.param.name; });

TEST(PagedReading, LongSectionsAreCutIntoSeveralPages) {
    const auto docs = LongDocuments();
    const std::string path = WriteTemp("long", docs[0].doc.bytes());
    auto reader = Reader(path);
    Paged paged = ReadPaged(*reader, kSmallPages);
    // 40 paragraphs, 3 a page (14 pages, the last with one paragraph);
    // 23 rows, 4 a page, counted on from that last one (6 pages, the last
    // with 3 rows); 19 records, 4 a page, counted on from there (5 pages),
    // the tagged frame on the last.
    EXPECT_EQ(paged.pages.size(), 24u);
    // The database's pages after its first are places before the same
    // announcement, each passing over more records.
    uint32_t lastSkip = 0;
    int databasePages = 0;
    for (const Place &p : paged.places)
        if (p.skipRecords != 0) {
            EXPECT_GT(p.skipRecords, lastSkip);
            lastSkip = p.skipRecords;
            ++databasePages;
        }
    EXPECT_EQ(databasePages, 5);
}

// A page inside a database, once the database has been read through,
// reads its own records where they lie and nothing before them: the fields
// read are those it shows, however deep in the database it is, also on the
// page where the database begins (the filter would read all of it). A reader
// that has not read the database through gives the same page by passing
// over the records before it. Every page after the database's first holds
// records, also when the records fill the last page exactly. The database
// first (followed by a text, 205 records) and last (ending the document,
// 200 records, the last page full).
TEST(PagedReading, ADatabasePageReadsOnlyItsOwnRecords) {
    constexpr PageRule kRule{3, 10, 120};
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "the database ends the document" : "a text after the database");
        build::Database base;
        base.widths = {8, 8};
        base.names = {TextCell("Name"), TextCell("City")};
        for (int r = 0; r < (last ? 200 : 205); ++r)
            base.records.push_back(Row{TextCell("n" + std::to_string(r)), TextCell("c" + std::to_string(r % 7))});
        base.name = build::NameText("Base");
        build::Document doc;
        if (last) doc.Add(kit::TaggedWord("A"));
        doc.Add(base);
        if (!last) doc.Add(kit::TaggedWord("Z"));
        const std::string path = WriteTemp(last ? "base_last" : "base_first", doc.bytes());
        auto reader = Reader(path);
        const Paged paged = ReadPaged(*reader, kRule);
        auto fresh = Reader(path);
        int deep = 0;
        for (size_t k = 0; k < paged.places.size(); ++k) {
            const Place &place = paged.places[k];
            const auto &shown = paged.pages[k].content;
            EXPECT_NE(std::find_if(shown.begin(), shown.end(), [](const std::string &l) { return l.rfind("record ", 0) == 0; }),
                      shown.end())
                << "page " << k << " at record " << place.skipRecords << " holds no record";
            if (place.skipRecords != 0) ++deep;
            Recorder again;
            reader->Read(place, again, kRule, [](const Place &) { return false; });
            EXPECT_EQ(again.content, shown) << "page " << k;
            EXPECT_EQ(again.sections, paged.pages[k].sections) << "page " << k;
            EXPECT_LE(reader->stats().cells, 2u * kRule.rows) << "page " << k << " at record " << place.skipRecords;
            Recorder passing;
            fresh->Read(place, passing, kRule, [](const Place &) { return false; });
            EXPECT_EQ(passing.content, shown) << "page " << k << " by passing over";
        }
        // 10 records a page: the pages after the database's first.
        EXPECT_EQ(deep, last ? 19 : 20);
    }
}

// A file the filter cannot open: one line, and (in the sanitizer build,
// whose leak check runs at the end) the instance given back.
TEST(PagedReading, AFileWithoutADocumentIsRefusedWhenOpened) {
    const std::string path = WriteTemp("junk", build::Bytes(4000, 0x7f));
    try {
        Reader(path);
        ADD_FAILURE() << "opened";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), Error::Kind::kNoContent) << e.what();
    }
}

TEST(PagedReading, ADamagedDocumentGivesItsPagesUpToTheDamage) {
    auto docs = LongDocuments();
    build::Bytes bytes = docs[0].doc.bytes();
    bytes.resize(bytes.size() * 2 / 3);
    const std::string path = WriteTemp("cut", bytes);
    auto reader = Reader(path);
    int pages = 0;
    Recorder r;
    EXPECT_THROW(reader->Read(Place{}, r, kSmallPages,
                              [&](const Place &) {
                                  ++pages;
                                  return true;
                              }),
                 Error);
    EXPECT_GT(pages, 10);
    // The section the damage stood in is closed for the caller.
    EXPECT_EQ(r.sections.size() % 2, 0u);
}

// A cut file whose frame's name block lay beyond the cut: a salvaging
// reader reads the frame on without its name, as a salvaging session does,
// and tells of the damage at the end; one that does not salvage stops at
// the frame.
TEST(PagedReading, ASalvagingReaderReadsOnPastANameTheDamageTook) {
    build::Document doc;
    build::WordFrame text;
    std::string words;
    for (int i = 0; i < 200; ++i) words += "Line" + std::to_string(i) + " of the chronicle, a few words to fill it.\n\n";
    text.text = build::Text::Plain(words);
    text.name = build::NameText("Chronicle");
    doc.Add(text);
    build::Bytes bytes = doc.bytes();
    bytes.resize(bytes.size() / 2 + 5);
    const std::string path = WriteTemp("cutname", bytes);

    SessionLimits salvage;
    salvage.salvage = true;
    Recorder whole;
    Session session(Filter(), salvage);
    session.Run(path, whole);
    ASSERT_TRUE(session.damage());
    ASSERT_GT(whole.paragraphs, 50u);

    for (const bool salvaging : {true, false}) {
        DocumentReader reader(Filter(), std::make_unique<InputFile>(path), path, salvaging ? salvage : SessionLimits{});
        Recorder r;
        try {
            reader.ReadAll(r);
            ADD_FAILURE() << "no damage told";
        } catch (const Error &e) {
            EXPECT_EQ(e.kind(), Error::Kind::kDamaged) << e.what();
        }
        if (salvaging) {
            EXPECT_EQ(r.content, whole.content);
        } else {
            EXPECT_EQ(r.paragraphs, 0u);
        }
    }
}

}  // namespace
}  // namespace fw3

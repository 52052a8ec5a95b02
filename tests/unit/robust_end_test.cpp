// The end of a document stays the end. A host reads until a read reports
// the document break, so a read that has nothing to read must report it
// again: after the end, after a return to a place taken at the end (in the
// instance that took it, in one that was never opened, in one of another
// document), after an open that found no frame. Every loop here is bounded
// by a count of reads; an endless read shows as a failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "kit/documents.h"
#include "kit/expect.h"
#include "kit/mixed_documents.h"
#include "kit/restore_check.h"
#include "kit/session.h"

namespace fw3 {
namespace {

using build::Block;
using build::Container;
using build::Database;
using build::Document;
using build::Row;
using build::Spreadsheet;
using build::TextCell;
using kit::Session;

constexpr const char *kOnlyTheEnd = "OutBreak(2, 0) -> 0\n";

// Small documents, each ending in another way: with a word frame, with a
// word frame and a block the walk passes over (the search then leaves the
// kind of that block behind), with a spreadsheet, a database, a container.
struct Ending {
    const char *name;
    Document doc;
};

std::vector<Ending> Endings() {
    std::vector<Ending> out;
    auto add = [&](const char *name, auto build) {
        Ending e{name, Document()};
        build(e.doc);
        out.push_back(std::move(e));
    };
    add("word", [](Document &d) { d.Add(kit::Word(0x0201, "a")); });
    add("word then filler", [](Document &d) {
        d.Add(kit::Word(0x0201, "a"));
        d.Add(Block(build::kKindFiller).Size(40));
    });
    add("spreadsheet", [](Document &d) {
        d.Add(kit::Word(0x0201, "a"));
        d.Add(kit::Sheet({6, 6}, {Row{TextCell("x"), TextCell("y")}, Row{TextCell("z")}}));
    });
    add("database", [](Document &d) {
        d.Add(kit::Base({6, 6}, {TextCell("N"), TextCell("V")}, {Row{TextCell("n1"), TextCell("v1")}}));
    });
    add("container", [](Document &d) {
        d.Add(Container{.id = 0x0300, .children = {kit::Word(0x0301, "b"), kit::Word(0x0302, "c")}});
    });
    return out;
}

// The place after the read that reported the end of the document.
kit::Place PlaceAtTheEnd(Session &s) {
    EXPECT_TRUE(s.ReadAll(1000));
    kit::Place place;
    place.kind = kit::PlaceKind::kSection;
    place.streamData.resize(VW_STREAM_DATA_SIZE);
    place.sectionData.resize(VW_SECTION_DATA_SIZE);
    s.api.StreamTell(s.stream, s.proc);
    s.api.GetData(place.streamData.data(), s.proc);
    s.api.GetSectionData(place.sectionData.data(), s.proc);
    return place;
}

// Announces and reads section after section until the end of the
// document (true) or until `maxReads` reads have brought none (false).
bool ReadToTheEnd(Session &s, int maxReads) {
    while (s.reads < maxReads) {
        s.Section();
        const uint16_t end = s.ReadSection(maxReads - s.reads);
        if (end == kBreakDocument) return true;
        if (end == 0) return false;
    }
    return false;
}

void PutBack(Session &s, const kit::Place &place) {
    s.api.SetData(place.streamData.data(), s.proc);
    s.api.SetSectionData(place.sectionData.data(), s.proc);
}

TEST(EndOfDocument, ReadsAfterTheEndReportTheEndAndNothingElse) {
    for (const Ending &e : Endings()) {
        SCOPED_TRACE(e.name);
        Session s(e.doc.bytes());
        ASSERT_TRUE(s.ReadAll(1000));
        for (int again = 0; again < 3; ++again) {
            s.host.Clear();
            s.Section();
            s.Read();
            EXPECT_TRACE(s.trace(), kOnlyTheEnd);
        }
    }
}

TEST(EndOfDocument, ReadsAfterTheEndOfEveryMixedDocument) {
    for (const kit::MixedDocument &m : kit::MixedDocuments()) {
        SCOPED_TRACE(m.name);
        Session s(m.doc.bytes());
        ASSERT_TRUE(s.ReadAll(1000));
        s.host.Clear();
        s.Read();
        EXPECT_TRACE(s.trace(), kOnlyTheEnd);
    }
}

TEST(EndOfDocument, ReturnToThePlaceAtTheEndInTheSameInstance) {
    for (const Ending &e : Endings()) {
        SCOPED_TRACE(e.name);
        Session s(e.doc.bytes());
        const kit::Place end = PlaceAtTheEnd(s);
        for (int again = 0; again < 3; ++again) {
            PutBack(s, end);
            EXPECT_EQ(s.api.StreamSeek(s.stream, s.proc), 0);
            s.host.Clear();
            s.Section();
            s.Read();
            EXPECT_TRACE(s.trace(), kOnlyTheEnd);
        }
    }
}

TEST(EndOfDocument, ReturnToThePlaceAtTheEndInOtherInstances) {
    // The place at the end of each document, put back in an instance of
    // the same document that was opened, or read to its end, or never
    // opened: the first read reports the end.
    enum class Before { kNothing, kOpened, kReadToTheEnd };
    for (const Ending &e : Endings()) {
        Session first(e.doc.bytes());
        const kit::Place end = PlaceAtTheEnd(first);
        for (Before before : {Before::kNothing, Before::kOpened, Before::kReadToTheEnd}) {
            SCOPED_TRACE(std::string(e.name) + ", before " + std::to_string(static_cast<int>(before)));
            Session s(e.doc.bytes());
            if (before == Before::kOpened) {
                ASSERT_EQ(s.Open(), 0);
            }
            if (before == Before::kReadToTheEnd) {
                ASSERT_TRUE(s.ReadAll(1000));
            }
            PutBack(s, end);
            s.api.StreamSeek(s.stream, s.proc);
            s.host.Clear();
            s.Read();
            EXPECT_TRACE(s.trace(), kOnlyTheEnd);
        }
    }
}

TEST(EndOfDocument, ReturnToThePlaceAtTheEndOfAnotherDocument) {
    // What such a place leads to in another document is undefined; but the
    // reads come to the end of the document, and stay there.
    const std::vector<Ending> endings = Endings();
    for (const Ending &from : endings) {
        Session first(from.doc.bytes());
        const kit::Place end = PlaceAtTheEnd(first);
        for (const Ending &into : endings) {
            for (bool opened : {false, true}) {
                SCOPED_TRACE(std::string(from.name) + " into " + into.name + (opened ? ", opened" : ""));
                Session s(into.doc.bytes());
                if (opened) {
                    ASSERT_EQ(s.Open(), 0);
                }
                PutBack(s, end);
                s.api.StreamSeek(s.stream, s.proc);
                EXPECT_TRUE(ReadToTheEnd(s, 200));
                s.host.Clear();
                s.Read();
                EXPECT_TRACE(s.trace(), kOnlyTheEnd);
            }
        }
    }
}

TEST(EndOfDocument, EveryPlaceInAnInstanceNeverOpenedComesToTheEnd) {
    // Every place of a reading of each mixed document, put back in an
    // instance that never opened the document: the reads come to the end.
    for (const kit::MixedDocument &m : kit::MixedDocuments()) {
        Session first(m.doc.bytes());
        const kit::Reading reading = kit::ReadRemembering(first, kit::StopEverywhere());
        ASSERT_TRUE(reading.ended) << m.name;
        for (const kit::Place &place : reading.places) {
            Session s(m.doc.bytes());
            const kit::Resumed r = kit::ResumeAt(s, place, kit::StopEverywhere(), 2 * first.reads + 10);
            EXPECT_TRUE(r.ended) << m.name << ", place after read " << place.reads;
        }
    }
}

TEST(EndOfDocument, ReadAfterAnOpenThatFoundNoFrame) {
    Document doc;
    doc.Add(Block(kKindColumnDescription));
    doc.Add(Block(build::kKindFiller).Size(64));
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), VW_STREAM_OPEN_NO_FRAME);
    s.Section();
    s.Read();
    EXPECT_TRACE(s.trace(), kOnlyTheEnd);
}

TEST(EndOfDocument, TableWhoseRowListNamesTheTableItself) {
    // A row is looked up from the table block on, so a row id that is the
    // table's own finds the table block. The table ends where its blocks
    // end all the same: were the walk to go on from the table block, it
    // would take the same table up again, section after section.
    for (bool database : {false, true}) {
        for (int named : {0, 1, 2}) {
            SCOPED_TRACE(std::string(database ? "database" : "spreadsheet") + ", id " + std::to_string(named));
            Document doc;
            const build::Placed table =
                database ? doc.Add(kit::Base({5, 5}, {TextCell("a"), TextCell("b")}, {Row{TextCell("x"), TextCell("y")}}))
                         : doc.Add(kit::Sheet({5, 5}, {Row{TextCell("x"), TextCell("y")}, Row{TextCell("z")}}));
            doc.Add(kit::Word(std::nullopt, "w"));
            std::vector<uint8_t> bytes = doc.bytes();
            kit::Patch16(bytes, table.position + kOffRowList + 2 * named, table.id);
            Session s(bytes);
            ASSERT_TRUE(s.ReadAll(200));
            EXPECT_EQ(s.host.Breaks(kBreakSection), 1);
            EXPECT_EQ(s.host.Count(kOutChar), 2);  // "w" and its line end, once
        }
    }
}

}  // namespace
}  // namespace fw3

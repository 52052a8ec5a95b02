// Returning to remembered places, through the routine table: at every place
// where a read returns, the host remembers the place, reads on, and later
// puts it back; what follows the return must be what followed the place.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "builder/document.h"
#include "kit/damage.h"
#include "kit/mixed_documents.h"
#include "kit/restore_check.h"
#include "kit/session.h"

namespace fw3 {
namespace kit {
void PrintTo(const MixedDocument &m, std::ostream *os) { *os << m.name; }
}  // namespace kit

namespace {

using build::Container;
using build::Document;
using build::Row;
using build::Spreadsheet;
using build::Text;
using build::TextCell;
using build::WordFrame;
using kit::BreakPolicy;
using kit::MixedDocument;
using kit::PlaceKind;
using kit::RestoreCheck;
using kit::RestoreInstances;
using kit::Session;

struct Policy {
    const char *name;
    BreakPolicy answer;
    bool stopsInText;
    bool stopsInSheets;
};

const std::vector<Policy> &Policies() {
    static const std::vector<Policy> policies = {
        {"StopEverywhere", kit::StopEverywhere(), true, true},
        {"StopAtParagraphs", kit::StopAtParagraphs(), true, false},
        {"StopNowhere", kit::StopNowhere(), false, false},
    };
    return policies;
}

// A link list lives in the working area: a return does not bring back the
// ids the walk had taken or not yet taken at the place. Where one list
// serves several linked text frames, only an instance that has read up to
// the place itself holds the right list.
RestoreInstances InstancesFor(const MixedDocument &m) {
    if (m.name == "LinkListOfSeveral") return RestoreInstances{.same = false, .second = true, .opened = false};
    return {};
}

class RestoreEverywhere : public ::testing::TestWithParam<std::tuple<MixedDocument, size_t>> {};

TEST_P(RestoreEverywhere, CallsAfterTheReturnAreThoseAfterThePlace) {
    const MixedDocument &m = std::get<0>(GetParam());
    const Policy &policy = Policies()[std::get<1>(GetParam())];
    RestoreCheck check = kit::CheckRestores(m.doc.bytes(), policy.answer, kit::LinkedFilter(), InstancesFor(m));
    EXPECT_TRUE(check.faults.empty()) << check.faults.size() << " faults:\n" << check.Report();

    // The places the check went through: every section break, and the stops
    // the host asked for.
    ASSERT_TRUE(check.reading.ended);
    EXPECT_GT(check.places(PlaceKind::kSection), 0);
    EXPECT_EQ(check.places(PlaceKind::kParagraph) > 0, policy.stopsInText);
    if (!policy.stopsInSheets) {
        EXPECT_EQ(check.places(PlaceKind::kCell), 0);
    }
    EXPECT_EQ(check.places(PlaceKind::kOther), 0);
}

INSTANTIATE_TEST_SUITE_P(Documents, RestoreEverywhere,
                         ::testing::Combine(::testing::ValuesIn(kit::MixedDocuments()),
                                            ::testing::Range<size_t>(0, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<MixedDocument, size_t>> &info) {
                             return std::get<0>(info.param).name + "_" + Policies()[std::get<1>(info.param)].name;
                         });

// A host that has just been told of a section break, and goes back to an
// earlier place instead of announcing the section: what follows the return
// is what followed that place.
class ReturnFromABreak : public RestoreEverywhere {};

TEST_P(ReturnFromABreak, ToAnEarlierPlace) {
    const MixedDocument &m = std::get<0>(GetParam());
    const Policy &policy = Policies()[std::get<1>(GetParam())];
    Session first(m.doc.bytes());
    const kit::Reading reading = kit::ReadRemembering(first, policy.answer);
    ASSERT_TRUE(reading.ended);
    int pairs = 0;
    for (const kit::Place &at : reading.places) {
        if (at.kind != PlaceKind::kSection) continue;
        for (const kit::Place &back : reading.places) {
            if (back.reads >= at.reads) break;
            Session s(m.doc.bytes());
            ASSERT_TRUE(kit::ReadUpTo(s, policy.answer, at.reads));
            const kit::Resumed r = kit::ResumeAt(s, back, policy.answer);
            EXPECT_EQ(r.seekStatus, 0);
            ASSERT_TRUE(r.ended);
            const std::vector<std::string> expected(reading.lines.begin() + static_cast<std::ptrdiff_t>(back.calls),
                                                    reading.lines.end());
            EXPECT_EQ(r.lines, expected) << "from the break after read " << at.reads << " back to read "
                                         << back.reads;
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 0);
}

// The documents whose link lists a return may leave as they were: all but
// the one with a list for several frames.
std::vector<MixedDocument> WithoutSharedLinkLists() {
    std::vector<MixedDocument> out;
    for (MixedDocument &m : kit::MixedDocuments())
        if (InstancesFor(m).same) out.push_back(std::move(m));
    return out;
}

INSTANTIATE_TEST_SUITE_P(Documents, ReturnFromABreak,
                         ::testing::Combine(::testing::ValuesIn(WithoutSharedLinkLists()),
                                            ::testing::Range<size_t>(0, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<MixedDocument, size_t>> &info) {
                             return std::get<0>(info.param).name + "_" + Policies()[std::get<1>(info.param)].name;
                         });

// A spreadsheet whose last rows have no block, read in a container and
// followed by a second table: the return after its last cell with a block
// must go on where that table's blocks end, not where the walk left the
// later table.
TEST(RestoreInTables, LastRowsWithoutBlockThenAnotherTable) {
    Spreadsheet first;
    first.widths = {6, 6};
    first.rows = {Row{TextCell("a1"), TextCell("a2")}, Row::NoBlock(), Row::NoBlock()};
    Spreadsheet second;
    second.widths = {6};
    second.rows = {Row{TextCell("b1")}, Row{TextCell("b2")}};
    Document doc;
    doc.Add(Container{.children = {first, WordFrame{.text = Text("w").LineEnd()}}});
    doc.Add(second);
    RestoreCheck check = kit::CheckRestores(doc.bytes(), kit::StopEverywhere());
    EXPECT_EQ(check.places(PlaceKind::kCell), 6);
    EXPECT_TRUE(check.faults.empty()) << check.Report();
}

// No row with a block: the place after each cell is the table block itself,
// and the return must not take the table up a second time when it ends.
TEST(RestoreInTables, NoRowWithABlock) {
    Spreadsheet sheet;
    sheet.widths = {6, 6};
    sheet.rows = {Row::NoBlock(), Row::NoBlock()};
    Document doc;
    doc.Add(sheet);
    doc.Add(WordFrame{.text = Text("w").LineEnd()});
    RestoreCheck check = kit::CheckRestores(doc.bytes(), kit::StopEverywhere());
    EXPECT_EQ(check.places(PlaceKind::kCell), 3);
    EXPECT_TRUE(check.faults.empty()) << check.Report();
}

// Damaged documents: the path a return rebuilds from the file may be
// wrong, but the reads after every return still come to the document's
// end.
TEST(RestoreInDamagedDocuments, EveryReturnComesToTheEnd) {
    int returns = 0;
    for (const MixedDocument &m : kit::MixedDocuments()) {
        for (uint64_t seed = 1; seed <= 120; ++seed) {
            const std::vector<uint8_t> bytes = seed % 3 == 0 ? kit::Truncate(m.doc.bytes(), seed)
                                                             : kit::Damage(m.doc.bytes(), seed, 1 + seed % 6);
            Session first(bytes);
            const kit::Reading reading = kit::ReadRemembering(first, kit::StopEverywhere(), 400);
            if (!reading.ended) continue;  // a damaged count made it long: too long to return into
            const int bound = 2 * first.reads + 10;
            for (const kit::Place &place : reading.places) {
                const kit::Resumed r = kit::ResumeAt(first, place, kit::StopEverywhere(), bound);
                EXPECT_TRUE(r.ended) << m.name << ", seed " << seed << ", place after read " << place.reads;
                ++returns;
            }
        }
    }
    EXPECT_GT(returns, 5000);
}

}  // namespace
}  // namespace fw3

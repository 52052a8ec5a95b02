// Whole documents through the routine table: the sections a host is given
// for documents that mix top-level frames, containers of both kinds nested
// several levels deep, filler blocks, link lists and linked text frames.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "builder/document.h"
#include "kit/expect.h"
#include "kit/fixture.h"
#include "kit/mixed_documents.h"
#include "kit/session.h"

namespace fw3 {
namespace {

using build::Container;
using build::Document;
using build::Text;
using build::WordFrame;
using kit::Announced;
using kit::Call;
using kit::MixedDocument;
using kit::MixedDocuments;
using kit::Session;

// The sections of a reading in one line: each section as its type ("word",
// "sheet", "base", or "none" when nothing announced a type), its name, and
// the first character it showed in parentheses; " | " for a section break,
// " ." for the document break. Breaks of other kinds are not shown.
std::string Sections(const std::vector<Call> &calls) {
    std::string out;
    std::string type = "none", name, first;
    auto flush = [&] {
        out += type;
        if (!name.empty()) out += " " + name;
        if (!first.empty()) out += " (" + first + ")";
        type = "none";
        name.clear();
        first.clear();
    };
    for (const Call &c : calls) {
        if (c.routine == kOutSectionType) {
            static const char *const kTypes[] = {"word", "sheet", "base"};
            type = c.args[0] >= 0 && c.args[0] <= 2 ? kTypes[c.args[0]] : "type " + std::to_string(c.args[0]);
        } else if (c.routine == kOutSectionName) {
            name.assign(c.data.begin(), c.data.end());
        } else if (first.empty() && c.routine == kOutChar) {
            first = std::string(1, static_cast<char>(c.args[0]));
        } else if (first.empty() && c.routine == kOutCellText && c.data.size() > 6) {
            first = std::string(1, static_cast<char>(c.data[6]));
        } else if (c.routine == kOutBreak && c.args[0] == kBreakSection) {
            flush();
            out += " | ";
        } else if (c.routine == kOutBreak && c.args[0] == kBreakDocument) {
            flush();
            out += " .";
        }
    }
    return out;
}

// Each member once, in list order; tables show their first cell, or no
// character for a database, whose fields come as field texts.
const std::map<std::string, std::string> kExpectedSections = {
    {"TopLevel", "word WA (A) | sheet SB (B) | base DC | word WD (D) ."},
    {"ContainersOfBothKinds", "word WA (A) | word WB (B) | sheet SC (C) | base DD | word WE (E) ."},
    {"NestedThreeDeep",
     "word WA (A) | word WB (B) | sheet SC (C) | word WD (D) | base DE | word WF (F) | word WG (G) ."},
    {"NestedEndingTogether", "word WA (A) | word WB (B) | sheet SC (C) | word WD (D) ."},
    {"FirstChildPassedOver", "none | word WA (A) | word WB (B) | base DC ."},
    {"LinkedText", "word WA (A) | word (B) | word WC (C) | sheet SD (D) | word (E) | word WF (F) ."},
    {"LinkListInNestedContainer", "word WX (X) | word WY (Y) | word WZ (Z) ."},
    {"LinkListOfSeveral", "word WA (A) | word (B) | word (C) | sheet SD (D) | word WE (E) ."},
    {"ColumnExtension", "word WA (A) | sheet SX (a) | sheet (c) | word WB (B) ."},
    {"NineLevels", "word WA (A) | word WB (B) | sheet SC (C) | word WD (D) ."},
    {"TooDeep", "word WA (A) | word WB (B) | sheet SC (C) | word WD (D) ."},
};

class MixedDocumentTest : public ::testing::TestWithParam<MixedDocument> {};

}  // namespace

namespace kit {
// Failure messages name the document rather than dump its bytes.
void PrintTo(const MixedDocument &m, std::ostream *os) { *os << m.name; }
}  // namespace kit

namespace {

TEST_P(MixedDocumentTest, SectionsInListOrderWithOneBreakBetweenEach) {
    const MixedDocument &m = GetParam();
    Session s(m.doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    ASSERT_EQ(s.openResult, 0);
    ASSERT_TRUE(kExpectedSections.count(m.name)) << "no expected sections for " << m.name;
    EXPECT_EQ(Sections(s.host.calls()), kExpectedSections.at(m.name));

    // Exactly one document break, as the last call.
    EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
    ASSERT_FALSE(s.host.calls().empty());
    EXPECT_EQ(s.host.calls().back().line, "OutBreak(2, 0) -> 0");
}

INSTANTIATE_TEST_SUITE_P(Documents, MixedDocumentTest, ::testing::ValuesIn(MixedDocuments()),
                         [](const ::testing::TestParamInfo<MixedDocument> &info) { return info.param.name; });

// The read in which a container's last member ends, with the container
// itself last in the list of the one above, ends both containers and
// reports one section break; the next read is the next top-level frame's.
TEST(NestedContainers, OneReadEndsTwoContainersWithOneSectionBreak) {
    Document doc;
    doc.Add(Container{.children = {WordFrame{.text = Text("a").LineEnd()},
                                   Container{.children = {WordFrame{.text = Text("b").LineEnd()}}, .kind = 12}}});
    doc.Add(WordFrame{.text = Text("c").LineEnd()});
    Announced s(doc);
    ASSERT_EQ(s.ReadSection(), kBreakSection);  // a
    s.Section();
    s.host.Clear();
    s.Read();
    EXPECT_TRACE(s.trace({kOutChar, kOutBreak}), R"(
        OutChar(0x62)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(3, 0) -> 0
    )");
    s.host.Clear();
    s.Section();
    EXPECT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_TRACE(s.trace({kOutSectionType, kOutChar, kOutBreak}), R"(
        OutSectionType(0)
        OutChar(0x63)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(2, 0) -> 0
    )");

}

}  // namespace
}  // namespace fw3

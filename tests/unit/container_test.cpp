// The container traversal: reading the open member, closing it and finding
// its place in the container's list again, and entering the next member
// that carries content, at the top level and further down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "walk/kinds.h"
#include "kit/documents.h"
#include "kit/expect.h"
#include "kit/mixed_documents.h"
#include "kit/restore_check.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "text/text.h"

namespace fw3 {
namespace {

using build::Block;
using build::Container;
using build::Document;
using build::LinkedText;
using build::Placed;
using build::Text;
using build::WordFrame;
using kit::Announced;
using kit::Session;
using kit::Word;

// A container block written by hand: kind, child count and child ids.
Block ContainerBlock(uint16_t id, std::vector<uint16_t> ids, uint8_t kind = kKindContainer) {
    Block b(kind, id);
    b.U16(kOffCount, static_cast<uint16_t>(ids.size())).Size(kOffChildList);
    for (size_t i = 0; i < ids.size(); ++i) b.U16(kOffChildList + 2 * static_cast<uint32_t>(i), ids[i]);
    return b;
}

// The instance of a session opened and announced, for the traversal to be
// called at the top level.
FilterProc *AtTopLevel(Session &s) {
    FilterProc *p = s.Internal();
    p->level = 0;
    return p;
}

// What a close leaves when the container's list has no member after the
// one it closed: no member open, the list read up to entry `childIndex` of
// `container`, no frame kind, and the stream at `at`.
void ExpectListEnded(const Session &s, const Placed &container, uint16_t childIndex, uint32_t at) {
    const FilterProc *p = s.proc;
    EXPECT_EQ(p->stackDepth, 0);
    EXPECT_EQ(p->childIndex, childIndex);
    EXPECT_EQ(p->childListPos, container.position + kOffChildList + 2u * childIndex);
    EXPECT_EQ(p->frameKind, kNoFrame);
    EXPECT_EQ(BufferTell(s.stream), at);
}

TEST(Traversal, PassesOverAListedBlockOfKind20AndFindsTheNextMemberFromIt) {
    // Between the first word frame and the kind-20 block lies a filler block
    // with the second word frame's id: a lookup from the first member's end
    // would stop there. The lookup of the second member starts at the
    // kind-20 block, the member looked up before it.
    Document doc;
    const Placed container = doc.Add(ContainerBlock(0x0300, {0x0201, 0x0250, 0x0202}));
    doc.Add(Word(0x0201, "a"));
    doc.Add(Block(build::kKindFiller, 0x0202).Size(20));
    doc.Add(Block(kKindColumnDescription, 0x0250).Size(20));
    const Placed second = doc.Add(Word(0x0202, "b"));
    Announced s(doc);
    FilterProc *p = AtTopLevel(s);

    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    EXPECT_EQ(p->stackDepth, 1);
    EXPECT_EQ(p->frameStack[1].kind, kKindWordFrame);
    EXPECT_EQ(p->frameStack[1].start, second.position);
    EXPECT_EQ(p->frameStack[1].end, second.end);
    EXPECT_EQ(p->framePos, second.position);
    EXPECT_EQ(p->frameId, 0x0202);
    EXPECT_EQ(p->enteredFrame, 1u);
    EXPECT_EQ(p->childIndex, 0);
    // Three ids taken: the kind-20 block counted as one.
    EXPECT_EQ(p->childListPos, container.position + kOffChildList + 6);
    // The member is taken up by the next search, from its block start.
    EXPECT_EQ(BufferTell(s.stream), second.position);
}

TEST(Traversal, ExhaustedListEndsTheFrameOnlyAtTheTopLevel) {
    // outer { inner { a } }: the inner list is exhausted at level 1, the
    // outer one at level 0.
    Document doc;
    doc.Add(Container{.id = 0x0300, .children = {Container{.id = 0x0301, .children = {Word(0x0201, "a")}}}});
    const Placed a = doc.At(0x0201);
    struct Case {
        uint8_t level;
        uint8_t frameKind;  // afterwards
        uint8_t stackDepth;
    };
    for (const Case c : {Case{1, kKindContainer, 1}, Case{0, kNoFrame, 0}}) {
        SCOPED_TRACE(c.level);
        Announced s(doc);
        FilterProc *p = AtTopLevel(s);
        ASSERT_EQ(p->stackDepth, 2);
        ASSERT_EQ(p->frameKind, kKindContainer);
        p->level = c.level;
        EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
        EXPECT_EQ(p->level, c.level);
        EXPECT_EQ(p->frameKind, c.frameKind);
        EXPECT_EQ(p->stackDepth, c.stackDepth);
        EXPECT_EQ(p->childIndex, 1);
        EXPECT_EQ(p->enteredFrame, 0u);
        // The walk goes on where the last member's reader left the stream.
        EXPECT_EQ(BufferTell(s.stream), a.end);
        EXPECT_EQ(s.host.Count(kOutChar), 2);
    }
}

TEST(Traversal, MemberThatStopsEarlyKeepsItsPlaceAndReadsOn) {
    Document doc;
    WordFrame two = Word(0x0201);
    two.text = Text::Plain("first\n\nsecond");
    doc.Add(Container{.id = 0x0300, .children = {two, Word(0x0202, "x")}});
    Announced s(doc, {.breaks = {{kBreakParagraph, 1, 1}}});  // stop at the first paragraph break
    FilterProc *p = AtTopLevel(s);
    const uint8_t depth = p->stackDepth;
    const uint16_t index = p->childIndex;
    const uint32_t listPos = p->childListPos;

    EXPECT_EQ(TraverseContainer(p), ReadResult::kStopped);
    EXPECT_EQ(p->stackDepth, depth);
    EXPECT_EQ(p->childIndex, index);
    EXPECT_EQ(p->childListPos, listPos);
    EXPECT_EQ(p->level, 0);
    EXPECT_EQ(s.host.Count(kOutChar), 5);  // "first"

    // The next call reads the same member on, then enters the next one.
    s.host.Clear();
    p->level = 0;
    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    EXPECT_EQ(s.host.Count(kOutChar), 7);  // "second "
    EXPECT_EQ(p->frameId, 0x0202);
    EXPECT_EQ(p->stackDepth, 1);
}

TEST(Traversal, ClosedMemberTakesItsOwnPlaceAfterANestedContainerMovedTheIndex) {
    // outer { a, inner { b, kind 20, c } }: inner's own walk leaves
    // childIndex at 3; when inner is closed, childIndex is its place in the
    // outer list, 2, and one call ends both containers.
    Document doc;
    doc.Add(Container{.id = 0x0300,
                      .children = {Word(0x0201, "a"),
                                   Container{.id = 0x0301,
                                             .children = {Word(0x0202, "b"), kit::ColumnBlock(), Word(0x0203, "c")},
                                             .kind = kKindContainerAlt}}});
    const Placed outer = doc.At(0x0300);
    const Placed c = doc.At(0x0203);
    Announced s(doc);
    FilterProc *p = AtTopLevel(s);
    ASSERT_EQ(s.ReadSection(), kBreakSection);  // a
    s.Section();
    ASSERT_EQ(s.ReadSection(), kBreakSection);  // b
    s.Section();
    ASSERT_EQ(p->stackDepth, 2);
    ASSERT_EQ(p->frameId, 0x0203);

    p->level = 0;
    s.host.Clear();
    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    ExpectListEnded(s, outer, 2, c.end);
    EXPECT_EQ(p->framePos, outer.position);
    EXPECT_EQ(s.host.Count(kOutChar), 2);  // "c "
}

TEST(Traversal, ClosedMemberMissingFromTheListEndsIt) {
    // The list holds two ids; the open member's id stands right behind them,
    // where a search without bound would find it.
    Document doc;
    Block list = ContainerBlock(0x0300, {0x0201, 0x0202});
    list.U16(kOffChildList + 4, 0x0260);
    const Placed container = doc.Add(list);
    const Placed first = doc.Add(Word(0x0201, "a"));
    doc.Add(Word(0x0202, "b"));
    const Placed stray = doc.Add(Block(build::kKindFiller, 0x0260));
    Announced s(doc);
    FilterProc *p = AtTopLevel(s);
    ASSERT_EQ(p->stackDepth, 1);
    // The open member's block start now names the stray block: its id is
    // what the close looks for.
    p->frameStack[1].start = stray.position;

    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    ExpectListEnded(s, container, 2, first.end);
}

TEST(Traversal, MemberNotInTheFileIsPassedOver) {
    Document doc;
    doc.Add(ContainerBlock(0x0300, {0x0201, 0x0777, 0x0202}));
    doc.Add(Word(0x0201, "a"));
    const Placed second = doc.Add(Word(0x0202, "b"));
    Announced s(doc);
    FilterProc *p = AtTopLevel(s);
    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    EXPECT_EQ(p->stackDepth, 1);
    EXPECT_EQ(p->frameStack[1].start, second.position);
    EXPECT_EQ(p->frameId, 0x0202);
}

TEST(Traversal, NoMemberOpenEntersTheNextAndEndsTheSection) {
    // The descent passed over the first listed child: the traversal enters
    // the next member and returns 0, so that the search takes the member up
    // and the host announces it like every other.
    Document doc;
    doc.Add(Container{.id = 0x0300, .children = {kit::ColumnBlock(), Word(0x0201, "a")}});
    const Placed a = doc.At(0x0201);
    Announced s(doc);
    FilterProc *p = AtTopLevel(s);
    ASSERT_EQ(p->stackDepth, 0);
    ASSERT_EQ(p->childIndex, 1);
    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    EXPECT_EQ(p->stackDepth, 1);
    EXPECT_EQ(p->framePos, a.position);
    EXPECT_EQ(p->enteredFrame, 1u);
    EXPECT_EQ(BufferTell(s.stream), a.position);
    EXPECT_EQ(s.trace(), "");

    // Through the read dispatch: a section break, then the member's section.
    Announced t(doc);
    AtTopLevel(t);
    t.Read();
    t.Section();
    EXPECT_TRACE(t.trace({kOutBreak, kOutSectionType}), R"(
        OutBreak(3, 0) -> 0
        OutSectionType(0)
    )");
    EXPECT_EQ(t.ReadSection(), kBreakDocument);
    EXPECT_EQ(t.host.Count(kOutChar), 2);
}

TEST(Traversal, LinkedTextMemberIsReadOnEveryCallUntilItEnds) {
    // Only restored state puts a linked text frame at a member's entry; it
    // is read with the text decoder whether or not linkedHit is set.
    Document doc;
    const Placed container = doc.Add(ContainerBlock(0x0300, {0x0201}));
    doc.Add(Word(0x0201, "a"));
    const Placed linked = doc.Add(LinkedText{0x0501, Text::Plain("x\n\ny")});
    Announced s(doc, {.breaks = {{kBreakParagraph, 1, 1}}});  // stop at the first paragraph break only
    FilterProc *p = AtTopLevel(s);
    p->frameStack[1] = FrameLevel{kKindLinkedText, linked.position, linked.end, 0};
    p->level = 1;
    Seek(p, linked.position + kOffCount);
    ReadFrameFormat(p, kKindLinkedText);
    p->level = 0;
    p->linkedHit = 1;

    EXPECT_EQ(TraverseContainer(p), ReadResult::kStopped);
    EXPECT_EQ(p->linkedHit, 0u);
    EXPECT_TRACE(s.trace({kOutChar, kOutBreak}), "OutChar(0x78)\nOutBreak(1, 0) -> 1\n");

    // linkedHit is clear now: the frame is read on all the same, to its
    // end. Its id is not in the list, which the close then ends.
    s.host.Clear();
    p->level = 0;
    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    EXPECT_TRACE(s.trace({kOutChar, kOutBreak}), "OutChar(0x79)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
    ExpectListEnded(s, container, 1, linked.end);
}

TEST(Traversal, MemberOfAKindWithoutReaderEndsAtOnce) {
    Document doc;
    doc.Add(Container{.id = 0x0300, .children = {Word(0x0201, "a"), Word(0x0202, "b")}});
    const Placed b = doc.At(0x0202);
    Announced s(doc);
    FilterProc *p = AtTopLevel(s);
    p->frameStack[1].kind = build::kKindFiller;
    EXPECT_EQ(TraverseContainer(p), ReadResult::kFinished);
    EXPECT_EQ(s.trace(), "");
    // Closed at once, with the stream at its block's end as a reader that
    // finished leaves it, found in the list, and the next member entered
    // from there.
    EXPECT_EQ(p->stackDepth, 1);
    EXPECT_EQ(p->frameStack[1].start, b.position);
    EXPECT_EQ(p->frameId, 0x0202);
}

TEST(Traversal, MembersNeverGoBeyondTheFrameStack) {
    // Among the documents, eight containers below the top level with word
    // frames at the last entry, and the same one level deeper, where the
    // container of the word frames would take the last entry and is taken
    // up as a top-level frame instead: the stack depth stays within the ten
    // entries through the whole reading.
    for (const kit::MixedDocument &m : kit::MixedDocuments()) {
        SCOPED_TRACE(m.name);
        Session s(m.doc.bytes());
        int deepest = 0;
        auto note = [&] { deepest = std::max<int>(deepest, s.proc->stackDepth); };
        s.host.onCall = [&](const kit::Call &) { note(); };
        ASSERT_EQ(s.Open(), 0);
        note();
        uint16_t end = 0;
        for (int n = 0; n < 100 && end != kBreakDocument; ++n) {
            s.Section();
            end = s.ReadSection();
            ASSERT_NE(end, 0);
        }
        EXPECT_EQ(end, kBreakDocument);
        EXPECT_LT(deepest, kFrameStackSize);
        if (m.name == "NineLevels") {
            EXPECT_EQ(deepest, kFrameStackSize - 1);
        }
        if (m.name == "TooDeep") {
            EXPECT_EQ(deepest, 1);  // the word frames, in their container at the top level
        }
    }
}

}  // namespace
}  // namespace fw3

namespace fw3 {
namespace {

// `depth` containers, each but the innermost listing the next; the
// innermost lists a word frame "deep". Each container may also list a word
// frame "s<level>", after or before the next container. A word frame "top"
// follows the outermost.
enum class Siblings { kNone, kAfter, kBefore };

Document Nested(int depth, Siblings siblings) {
    build::Frame nested = Word(std::nullopt, "deep");
    for (int level = depth - 1; level >= 0; --level) {
        const WordFrame sibling = Word(std::nullopt, ("s" + std::to_string(level)).c_str());
        Container c;
        if (siblings == Siblings::kBefore) c.children.push_back(sibling);
        c.children.push_back(nested);
        if (siblings == Siblings::kAfter) c.children.push_back(sibling);
        nested = c;
    }
    Document doc;
    doc.Add(nested);
    doc.Add(Word(std::nullopt, "top"));
    return doc;
}

// The sections Nested() holds, in list order: their texts, each ended by '|'
// but the last.
std::string NestedTexts(int depth, Siblings siblings) {
    std::string out;
    if (siblings == Siblings::kBefore)
        for (int level = 0; level < depth; ++level) out += "s" + std::to_string(level) + "|";
    out += "deep|";
    if (siblings == Siblings::kAfter)
        for (int level = depth - 1; level >= 0; --level) out += "s" + std::to_string(level) + "|";
    return out + "top";
}

// The characters of each section, sections separated by '|'.
std::string SectionTexts(const Session &s) {
    std::string out;
    for (const kit::Call &c : s.host.calls()) {
        if (c.routine == kOutChar && c.args[0] != ' ') out += static_cast<char>(c.args[0]);
        if (c.routine == kOutBreak && c.args[0] == kBreakSection) out += '|';
    }
    return out;
}

TEST(Traversal, FramesAtEveryDepthAreShown) {
    // Deeper than the FrameStack holds, frames are shown all the same, each
    // once and in list order: none is lost at one depth only. Siblings
    // before the nested containers make the traversal meet the container
    // that does not fit, siblings after make the descent meet it.
    for (int depth = 8; depth <= 20; ++depth) {
        for (Siblings siblings : {Siblings::kNone, Siblings::kAfter, Siblings::kBefore}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", siblings " +
                         std::to_string(static_cast<int>(siblings)));
            const Document doc = Nested(depth, siblings);
            Session s(doc.bytes());
            ASSERT_TRUE(s.ReadAll(1000));
            EXPECT_EQ(SectionTexts(s), NestedTexts(depth, siblings));
            // A return to any place between the reads goes on as the first
            // reading went on.
            const kit::RestoreCheck check = kit::CheckRestores(doc.bytes(), kit::StopEverywhere());
            EXPECT_TRUE(check.faults.empty()) << check.Report();
        }
    }
}

}  // namespace
}  // namespace fw3

#include "kit/mixed_documents.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fw3::kit {
namespace {

using build::Block;
using build::Container;
using build::Frame;
using build::LinkedText;
using build::LinkList;
using build::Row;
using build::Text;
using build::TextCell;

constexpr uint8_t kKindColumnBlock = 20;
constexpr uint8_t kKindContainer = 10;
constexpr uint8_t kKindContainerAlt = 12;

LinkedText Linked(uint16_t id, const std::string &tag) { return LinkedText{.id = id, .text = Text(tag + " linked").LineEnd()}; }

Container Box(std::vector<Frame> children, uint8_t kind = kKindContainer) {
    return Container{.children = std::move(children), .kind = kind};
}

MixedDocument Make(std::string name, std::vector<Frame> frames) {
    MixedDocument m{std::move(name), build::Document()};
    for (const Frame &f : frames) m.doc.Add(f);
    return m;
}

}  // namespace

build::WordFrame TaggedWord(const std::string &tag) {
    build::WordFrame w;
    w.text = Text::Plain(tag + " one\n\n" + tag + " two");
    w.name = build::NameText("W" + tag);
    return w;
}

build::Spreadsheet TaggedSheet(const std::string &tag) {
    build::Spreadsheet s;
    s.widths = {9, 12};
    s.rows = {Row{TextCell(tag + "1"), TextCell(tag + "2")}, Row{build::EmptyCell(), build::TextCell8(tag + "3")},
              Row::NoBlock()};
    s.name = build::NameText("S" + tag);
    return s;
}

build::Database TaggedBase(const std::string &tag) {
    build::Database d;
    d.widths = {8, 10};
    d.names = {TextCell("N" + tag), TextCell("V" + tag)};
    d.records = {Row{TextCell(tag + "a"), TextCell("1")}, Row::NoBlock(), Row{build::BlankCell(), TextCell(tag + "c")}};
    d.name = build::NameText("D" + tag);
    return d;
}

Block ColumnBlock() { return Block(kKindColumnBlock).Size(24); }
Block Filler() { return Block(build::kKindFiller).Size(40); }

std::vector<MixedDocument> MixedDocuments() {
    std::vector<MixedDocument> docs;
    docs.push_back(Make("TopLevel", {TaggedWord("A"), TaggedSheet("B"), Filler(), TaggedBase("C"), TaggedWord("D")}));
    docs.push_back(Make("ContainersOfBothKinds",
                        {Box({TaggedWord("A"), ColumnBlock(), TaggedWord("B")}),
                         Box({TaggedSheet("C"), Filler(), TaggedBase("D")}, kKindContainerAlt), TaggedWord("E")}));
    docs.push_back(Make("NestedThreeDeep",
                        {Box({TaggedWord("A"),
                              Box({TaggedWord("B"), Box({TaggedSheet("C"), TaggedWord("D")}), TaggedBase("E")},
                                  kKindContainerAlt),
                              TaggedWord("F")}),
                         TaggedWord("G")}));
    // The innermost container is last in each list: one read ends three.
    docs.push_back(Make("NestedEndingTogether",
                        {Box({TaggedWord("A"), Box({TaggedWord("B"), Box({TaggedSheet("C")})}, kKindContainerAlt)}),
                         TaggedWord("D")}));
    // The first listed child carries nothing: the container is announced
    // with no type, and its members follow.
    docs.push_back(Make("FirstChildPassedOver",
                        {Box({ColumnBlock(), TaggedWord("A"), Filler(), TaggedWord("B")}), TaggedBase("C")}));
    // Linked text frames are read where the link list names them, each
    // list just before its frame; one not listed, and one listed in a
    // container, are passed over.
    docs.push_back(Make("LinkedText",
                        {TaggedWord("A"), LinkList{.ids = {0x0500}}, Linked(0x0500, "B"), Linked(0x0504, "x"),
                         Box({TaggedWord("C"), Linked(0x0506, "y"), TaggedSheet("D")}), LinkList{.ids = {0x0502}},
                         Linked(0x0502, "E"), TaggedWord("F")}));
    // A link list listed in a container between an inner container and a
    // word frame: the traversal passes it over, so the linked text frame
    // after the containers is not read.
    docs.push_back(Make("LinkListInNestedContainer",
                        {Box({Box({Box({TaggedWord("X")}, kKindContainerAlt), LinkList{.ids = {0x0600}},
                                   TaggedWord("Y")})}),
                         Linked(0x0600, "L"), TaggedWord("Z")}));
    // One list for several linked text frames, read one after another; a
    // table frame empties the list, so the frame after it is passed over.
    docs.push_back(Make("LinkListOfSeveral",
                        {LinkList{.ids = {0x0510, 0x0512, 0x0514}}, TaggedWord("A"), Linked(0x0510, "B"),
                         Linked(0x0512, "C"), TaggedSheet("D"), Linked(0x0514, "z"), TaggedWord("E")}));
    // A row wider than the columns: the host announces the section again
    // with the added column before the row is read.
    {
        build::Spreadsheet wide;
        wide.widths = {5, 7};
        wide.rows = {Row{TextCell("a"), TextCell("b")}, Row{TextCell("c"), TextCell("d"), TextCell("e")},
                     Row{TextCell("f")}, Row::NoBlock()};
        wide.name = build::NameText("SX");
        docs.push_back(Make("ColumnExtension", {Box({TaggedWord("A"), wide}), TaggedWord("B")}));
    }
    // Eight containers below the top level, the deepest holding two word
    // frames at the last entry of the frame stack.
    {
        Frame inner = Box({TaggedWord("A"), TaggedWord("B")});
        for (int k = 0; k < 7; ++k) inner = Box({inner}, k % 2 == 0 ? kKindContainerAlt : kKindContainer);
        docs.push_back(Make("NineLevels", {Box({inner, TaggedSheet("C")}), TaggedWord("D")}));
    }
    // One level more: the container of the word frames would take the last
    // entry of the frame stack, with no room for its members; it is taken
    // up as a top-level frame, and what follows it in the file after it.
    {
        Frame inner = Box({TaggedWord("A"), TaggedWord("B")});
        for (int k = 0; k < 8; ++k) inner = Box({inner}, k % 2 == 0 ? kKindContainerAlt : kKindContainer);
        docs.push_back(Make("TooDeep", {Box({inner, TaggedSheet("C")}), TaggedWord("D")}));
    }
    return docs;
}

}  // namespace fw3::kit

// Writes the seed corpora: documents of every frame kind from the builder,
// each with a few ways of steering the host, and inputs for the stream
// target. Usage: fuzz_make_seeds OUTDIR [EXAMPLE.fw3 ...]; writes
// OUTDIR/{host_cycle,restore,stream}/<name>.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "builder/document.h"

namespace {

using namespace fw3::build;
namespace fs = std::filesystem;

// Builds each document in a block of its own and keeps its finished bytes under a short name. main
// turns that name into the start of the seed file names, so names must differ or a later seed
// overwrites an earlier one.
std::vector<std::pair<std::string, Bytes>> Documents() {
    std::vector<std::pair<std::string, Bytes>> out;
    auto add = [&](const std::string &name, const Document &doc) { out.emplace_back(name, doc.bytes()); };
    {
        Document doc;
        ParaFormat indented{.leftIndent = 5, .rightColumn = 60, .alignCode = 0, .firstIndent = -3, .tab = 0x45};
        Text t("Dear reader,");
        t.LineEnd().Chars("a tab").Tab().Chars("and a").HardSpace().Chars("space");
        t.Paragraph(indented).Attributes(kAttr2 | kAttr3).Chars("bold").AttributesOff().LineEnd();
        t.PageMarker(3).Special().Embedded("inline").Chars("end").LineEnd();
        // The ruler's id 0x45 is the same number as the tab value in both the frame's format and
        // the indented paragraph.
        doc.Add(WordFrame{.text = t,
                          .format = {.tab = 0x45},
                          .rulers = {TabRuler{.id = 0x45, .positions = {5, 10, 15}}},
                          .name = "Memo"});
        add("word", doc);
    }
    {
        Document doc;
        // The two ids listed here are the ones the LinkedText entries below carry; change them
        // together.
        LinkList links{.ids = {0x2000, 0x2002}};
        doc.Add(links);
        doc.Add(WordFrame{.text = Text::Plain("first\n\nsecond paragraph\n")});
        doc.Add(LinkedText{.id = 0x2000, .text = Text("linked one").LineEnd()});
        doc.Add(LinkedText{.id = 0x2002, .text = Text("linked two").LineEnd()});
        add("linked", doc);
    }
    {
        Document doc;
        // Three widths, but the middle row has no block and the last row holds only two cells, so
        // rows of differing completeness meet in one grid.
        doc.Add(Spreadsheet{.widths = {9, 12, 18},
                            .rows = {{TextCell("a"), EmptyCell(), TextCell8("c", 0x80)},
                                     Row::NoBlock(),
                                     {BlankCell(), TextCell(CellText("x").Attributes(kAttr2).Chars("y"))}},
                            .name = "Sheet"});
        add("sheet", doc);
    }
    {
        Document doc;
        // Five cells against the three widths declared below.
        Row wide{TextCell("1"), TextCell("2"), TextCell("3"), TextCell("4"), TextCell("5")};
        doc.Add(Spreadsheet{.widths = {5, 6, 7}, .rows = {wide, {TextCell("z")}}});
        add("sheet_wide_row", doc);
    }
    {
        Document doc;
        // Three widths but only two names, and the last record stops one cell short.
        doc.Add(Database{.widths = {9, 12, 4},
                         .names = {TextCell("Name"), TextCell("Town")},
                         .records = {{TextCell("Ann"), TextCell("Oslo"), TextCell("3")},
                                     Row::NoBlock(),
                                     {EmptyCell(), TextCell8("Rome")}},
                         .name = "People"});
        add("database", doc);
    }
    {
        Document doc;
        Container inner{.children = {WordFrame{.text = Text("inner").LineEnd()},
                                     Spreadsheet{.widths = {4}, .rows = {{TextCell("q")}}}},
                        .kind = 12};
        doc.Add(Container{.children = {WordFrame{.text = Text("outer").LineEnd()}, Block(20), inner,
                                       Database{.widths = {3}, .names = {TextCell("N")}, .records = {{TextCell("v")}}}}});
        // A frame behind the outer container, so the document goes on after the nested children
        // end.
        doc.Add(WordFrame{.text = Text("after").LineEnd()});
        add("containers", doc);
    }
    {
        Document doc;
        doc.Add(Container{.children = {Block(33), WordFrame{.text = Text("second").LineEnd()}}});
        add("container_first_passed", doc);
    }
    {
        // Twelve containers, each listing a word frame before and after the
        // next: deeper than the frame stack holds.
        Frame nested = WordFrame{.text = Text("deep").LineEnd()};
        // Works from the inside out: each round wraps the result so far, so "deep" ends up
        // innermost and the last container made is the outermost.
        for (int level = 11; level >= 0; --level)
            nested = Container{.children = {WordFrame{.text = Text("b").LineEnd()}, nested,
                                            WordFrame{.text = Text("a").LineEnd()}}};
        Document doc;
        doc.Add(nested);
        add("deep", doc);
    }
    {
        // Tables of empty cells: rows without a block and a row of empty ids
        // in six columns, records without a block.
        Document doc;
        doc.Add(Spreadsheet{.widths = {3, 3, 3, 3, 3, 3},
                            .rows = {Row::NoBlock(), Row(std::vector<Cell>(6, EmptyCell())), Row::NoBlock(),
                                     {TextCell("z")}}});
        doc.Add(Database{.widths = {4, 4, 4, 4}, .names = {TextCell("N")},
                         .records = {Row::NoBlock(), Row::NoBlock(), {EmptyCell(), TextCell("v")}}});
        add("empty_grid", doc);
    }
    return out;
}

// Replaces an existing file of that name. The directory must already exist, since an ofstream does
// not create one.
void Write(const fs::path &path, const Bytes &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Puts the length of steer in one byte ahead of it, the layout the steered targets take apart, so
// steer may hold at most 255 bytes. For example, {0, 0, 0} gives 3, 0, 0, 0 and then the file.
Bytes Steered(const Bytes &steer, const Bytes &file) {
    Bytes out{static_cast<uint8_t>(steer.size())};
    out.insert(out.end(), steer.begin(), steer.end());
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR [EXAMPLE.fw3 ...]\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char *t : {"host_cycle", "restore", "stream"}) fs::create_directories(out / t);

    auto docs = Documents();
    for (int i = 2; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        docs.emplace_back(fs::path(argv[i]).stem().string(), bytes);
    }
    for (const auto &[name, bytes] : docs) {
        // Host cycle: plain reading; a host that answers 1 everywhere and
        // remembers and returns; records and restores with failing reads.
        Write(out / "host_cycle" / (name + "_plain"), Steered({0, 0, 0}, bytes));
        // 0x80 makes every break answer 1; the next six bytes are one query script entry that
        // yields 0, then a zero for no file failures. The steps follow: 8, 0 remembers slot 0, two
        // zeros step on, and 9, 0 returns there.
        Write(out / "host_cycle" / (name + "_stops"),
              Steered({0x80, 1, 2, 0x00, 0x00, 0x00, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 8, 1, 0, 13, 1, 11, 0,
                       0, 0, 0, 0, 0, 14, 0},
                      bytes));
        // The last byte, 0x89, sets the file's failures: every fifth read and every seventh seek
        // fail, while tells succeed.
        Write(out / "host_cycle" / (name + "_failing"), Steered({2, 3, 0, 1, 6, 0, 0, 0, 0, 0x89}, bytes));
        // Restore: a few fields changed after a few reads; a whole new block.
        Write(out / "restore" / (name + "_fields"),
              Steered({0, 0, 0, 3, 4, 17, 0, 12, 48 + 160, 0, 3, 14, 0, 0, 1}, bytes));
        Write(out / "restore" / (name + "_depth"), Steered({0, 0, 0, 1, 2, 17, 0, 0, 9}, bytes));
    }
    // Stream: a file, then gets, skips, words and seeks of every origin.
    Bytes file(3000);
    // The values start 3, 10, 17 and repeat after 256 bytes. At 3000 bytes the file is longer than
    // one 2048-byte read.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + 3);
    // Each op byte is followed by its operands. 0, 255 gets 64 bytes; 3 with 0x10, 0, 0, 0 seeks
    // to 16; 5 with 0xF0, 0xFF moves back 16. The closing 6, 0, 0, 9, 2 seeks to the end and gets
    // 1536 times beyond it.
    Bytes ops = {0, 255, 0, 255, 2, 3, 0x10, 0, 0, 0, 0, 10, 5, 0xF0, 0xFF, 6, 0xF0, 0xFF, 0, 3, 7, 4, 0, 0x20, 0,
                 9, 200, 5, 0, 0, 8, 0, 0, 0, 0, 0, 4, 1, 10, 6, 0, 0, 9, 2};
    // The first two modes compare every byte, 0x47 with reads cut to 1 + 7 * 37 = 260 bytes. The
    // others set 0x80 for failures: 0x89 fails every read and seek, 0xA3 every third read and
    // every tell.
    for (uint8_t mode : {0x00, 0x47, 0x80 | 0x09, 0x80 | 0x23}) {
        // The size goes low byte first, so 3000 is 0xB8, 0x0B. The target takes it modulo 6000, so
        // a file of 6000 bytes or more would be cut and its remainder read as ops.
        Bytes input{mode, static_cast<uint8_t>(file.size() & 0xFF), static_cast<uint8_t>(file.size() >> 8)};
        input.insert(input.end(), file.begin(), file.end());
        input.insert(input.end(), ops.begin(), ops.end());
        char name[32];
        std::snprintf(name, sizeof name, "walk_%02x", mode);
        Write(out / "stream" / name, input);
    }
    return 0;
}

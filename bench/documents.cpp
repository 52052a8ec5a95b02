/*
 * Builds word-processing, spreadsheet, database and mixed documents in memory by filling builder
 * objects and returning the bytes of the finished document. Text is drawn from a seeded generator
 * passed by reference, so adding or reordering draws changes everything generated after that
 * point. Table contents use no generator: a cell is computed from its row and column numbers
 * alone. Long texts are cut into several word frames and long tables into several table frames.
 * The row count is rounded in one helper, which the cell total reported to callers shares with the
 * table builders.
 */
#include "documents.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw3::bench {
namespace {

using build::Cell;
using build::ParaFormat;
using build::Row;
using build::Text;

// A small linear congruential generator: the same documents everywhere.
class Random {
public:
    // Multiplying by an odd constant is one-to-one modulo 2^32, so different seeds give different
    // starting states; seed 0 starts at 1.
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Next(uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of a generator modulo a power of two repeat with short periods, so the
        // lowest eight are dropped. The result lies in 0 to bound - 1, and bound must not be zero.
        return (state_ >> 8) % bound;
    }

private:
    uint32_t state_;
};

// Words of ordinary prose; the last ones carry CP437 letters (0x81 u with
// diaeresis, 0x82 e acute, 0x84 a with diaeresis, 0x94 o with diaeresis).
constexpr std::string_view kWords[] = {
    "the", "of", "and", "a", "to", "in", "is", "that", "for", "it", "as", "was", "with", "be", "by", "on",
    "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had", "they",
    "framework", "document", "spreadsheet", "database", "outline", "frame", "report", "quarter", "budget",
    "meeting", "schedule", "telephone", "memorandum", "department", "figures", "revenue", "1988", "1989",
    "caf\x82", "M\x81nchen", "na\x8Fve", "K\x94ln", "J\x84ger", "r\x82sum\x82",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Text of one frame, up to about `limit` bytes, always ended by a line end.
Text FrameText(Random &rng, size_t limit, std::string *raw) {
    static const ParaFormat kFormats[] = {
        ParaFormat{},
        ParaFormat{.leftIndent = 4, .rightColumn = 60, .alignCode = 1, .firstIndent = 2, .tab = build::TabEvery(4)},
        ParaFormat{.leftIndent = 0, .rightColumn = 65, .alignCode = 3, .firstIndent = 0, .tab = build::TabEvery(5)},
    };
    Text text;
    size_t column = 0, lines = 0, words = 0;
    uint32_t paragraph = 0;
    // The 96 bytes are held back for one more word with its escapes and line break, plus the
    // closing line end. Adding to the size, rather than subtracting from limit, avoids unsigned
    // wraparound for a limit below 96, which yields just a line end.
    while (text.size() + 96 < limit) {
        std::string_view w = kWords[rng.Next(kWordCount)];
        ++words;
        bool emphasised = words % 37 == 0;
        if (emphasised) text.Attributes(build::kAttr2 | (words % 74 == 0 ? build::kAttr3 : 0));
        text.Chars(w);
        if (raw) raw->append(w);
        if (emphasised) text.AttributesOff();
        column += w.size() + 1;
        // The tab and the hard space are written even when the line is full. An ordinary space is
        // left out once the column reaches 70, because a line break follows.
        if (words % 211 == 0) {
            text.Tab();
            if (raw) raw->push_back('\t');
        } else if (words % 173 == 0) {
            text.HardSpace();
            if (raw) raw->push_back(' ');
        } else if (column < 70) {
            text.Chars(" ");
            if (raw) raw->push_back(' ');
        }
        if (column >= 70) {
            column = 0;
            if (++lines % 7 == 0) {
                text.Paragraph(kFormats[++paragraph % 3]);
            } else {
                text.LineEnd();
            }
            if (raw) raw->push_back('\n');
        }
    }
    text.LineEnd();
    if (raw) raw->push_back('\n');
    return text;
}

constexpr size_t kFrameText = 60000;  // a word frame holds at most 65535 bytes of text
constexpr uint32_t kRowsPerTable = 10000;
constexpr uint16_t kFirstRowId = 0x2000;

// Cell ids repeat from row to row: every lookup walks forward from the
// previous cell, so an id need only be unique within its row.
uint16_t CellIdAt(uint32_t column) { return static_cast<uint16_t>(2 + 2 * column); }

Cell TableCell(uint32_t row, uint32_t column) {
    uint32_t n = row * 7919u + column * 104729u;
    // An empty cell returns before the id assignment below, so it keeps the id EmptyCell gave it.
    if (n % 13 == 0) return build::EmptyCell();
    Cell c;
    std::string s = std::to_string(n % 100000);
    // The tests run in order, so n = 35 lands here and not in the branch for 5. Row 0, column 1
    // gives n = 104729, which none of 13, 7, 5 and 3 divides: plain text "4729".
    if (n % 7 == 0) {
        c = build::TextCell(build::CellText().Attributes(build::kAttr2).Chars(s), 0x80);
    } else if (n % 5 == 0) {
        c = build::TextCell8(build::CellText("item ").Chars(s));
    } else {
        c = build::TextCell(s, n % 3 == 0 ? 0xC0 : 0);
    }
    c.id = CellIdAt(column);
    return c;
}

Row TableRow(uint32_t row, uint32_t width) {
    Row r;
    r.cells.reserve(width);
    for (uint32_t c = 0; c < width; ++c) r.cells.push_back(TableCell(row, c));
    // Ids restart with each table; the largest is 0x2000 + 2 * 9999 = 28190, which fits in 16
    // bits.
    r.id = static_cast<uint16_t>(kFirstRowId + 2 * (row % kRowsPerTable));
    return r;
}

uint32_t RowsFor(uint32_t cells, uint32_t rowWidth) {
    // Adding half a row rounds to the nearest: 1000 cells at width 600 give 1300 / 600 = 2 rows.
    // The width must not be zero.
    return std::max<uint32_t>(1, (cells + rowWidth / 2) / rowWidth);
}

Bytes TableDocument(uint32_t cells, uint32_t rowWidth, bool database) {
    build::Document doc;
    const uint32_t rows = RowsFor(cells, rowWidth);
    std::vector<uint16_t> widths(rowWidth, 9);
    for (uint32_t first = 0; first < rows; first += kRowsPerTable) {
        std::vector<Row> part;
        uint32_t last = std::min(rows, first + kRowsPerTable);
        part.reserve(last - first);
        // The row number runs on across tables, so the contents continue where the last table
        // stopped although the row ids restart.
        for (uint32_t r = first; r < last; ++r) part.push_back(TableRow(r, rowWidth));
        if (database) {
            build::Database d;
            d.widths = widths;
            for (uint32_t c = 0; c < rowWidth; ++c) {
                Cell name = build::TextCell("field" + std::to_string(c + 1));
                name.id = CellIdAt(c);
                d.names.push_back(std::move(name));
            }
            d.records = std::move(part);
            d.name = "records";
            doc.Add(d);
        } else {
            build::Spreadsheet s;
            s.widths = widths;
            s.rows = std::move(part);
            s.name = "figures";
            doc.Add(s);
        }
    }
    return doc.bytes();
}

// Tables of `cells` empty cells in rows of `rowWidth` (split as above):
// rows with no block, or rows whose every cell id marks an empty cell.
Bytes EmptyTableDocument(uint32_t cells, uint32_t rowWidth, bool database, bool rowBlocks) {
    build::Document doc;
    const uint32_t rows = RowsFor(cells, rowWidth);
    const std::vector<uint16_t> widths(rowWidth, 9);
    const Row empty = rowBlocks ? Row(std::vector<Cell>(rowWidth, build::EmptyCell())) : Row::NoBlock();
    for (uint32_t first = 0; first < rows; first += kRowsPerTable) {
        const std::vector<Row> part(std::min(rows, first + kRowsPerTable) - first, empty);
        if (database) {
            build::Database d;
            d.widths = widths;
            d.records = part;
            doc.Add(d);
        } else {
            build::Spreadsheet t;
            t.widths = widths;
            t.rows = part;
            doc.Add(t);
        }
    }
    return doc.bytes();
}

}  // namespace

Bytes TextDocument(uint64_t textBytes, std::string *raw, uint32_t seed) {
    Random rng(seed);
    build::Document doc;
    uint64_t total = 0;
    if (raw) raw->reserve(textBytes + textBytes / 16);
    while (total < textBytes) {
        // The minimum of 200 leaves room for words in the last frame; a limit of 10 would produce
        // frames holding only a line end.
        size_t limit = static_cast<size_t>(std::min<uint64_t>(kFrameText, std::max<uint64_t>(textBytes - total, 200)));
        build::WordFrame f;
        f.text = FrameText(rng, limit, raw);
        total += f.text.size();
        doc.Add(f);
    }
    return doc.bytes();
}

Bytes SpreadsheetDocument(uint32_t cells, uint32_t rowWidth) { return TableDocument(cells, rowWidth, false); }
Bytes DatabaseDocument(uint32_t cells, uint32_t rowWidth) { return TableDocument(cells, rowWidth, true); }

Bytes EmptyCellsDocument(uint32_t cells, uint32_t rowWidth, bool database, bool rowBlocks) {
    return EmptyTableDocument(cells, rowWidth, database, rowBlocks);
}

// Widening before the multiplication keeps the product from wrapping at 32 bits. The total can
// differ from the request: 1000 cells at width 600 become 1200.
uint64_t TableCells(uint32_t cells, uint32_t rowWidth) { return uint64_t{RowsFor(cells, rowWidth)} * rowWidth; }

Bytes SmallDocument(uint32_t seed) {
    Random rng(seed);
    build::Document doc;
    build::WordFrame f;
    // The limit, 2000 to 4999, is drawn before the words because arguments are evaluated before
    // the call.
    f.text = FrameText(rng, 2000 + rng.Next(3000), nullptr);
    const std::string name = "memo " + std::to_string(seed);
    f.name = build::NameText(std::string_view(name));
    doc.Add(f);
    build::Spreadsheet s;
    s.widths = {9, 9, 9, 9, 9};
    // The bound is drawn anew at each test, giving 4 to 11 rows; moving the draw out of the loop
    // would change the documents.
    for (uint32_t r = 0; r < 4 + rng.Next(8); ++r) s.rows.push_back(TableRow(r + seed, 5));
    s.name = "figures";
    doc.Add(s);
    return doc.bytes();
}

uint64_t EnvNumber(const char *name, uint64_t fallback) {
    const char *v = std::getenv(name);
    // An empty value needs its own test, since the end-of-string check below would accept it as 0.
    if (v == nullptr || *v == '\0') return fallback;
    char *end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    return end != nullptr && *end == '\0' ? n : fallback;
}

}  // namespace fw3::bench

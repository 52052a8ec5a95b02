// Spreadsheets and databases as plain-text tables, laid out from the widths
// the document stores for its columns and written a row at a time: nothing
// is held back to be measured.
//
// Each column has a slot of its stored width, the slots kGap columns
// apart. A cell sits in its slot as it is aligned; a text wider than its
// slot runs on (a right-aligned one first into the gap on its left), and
// the cells after it on the line move right only as far as they must to
// keep one space between texts. Nothing is cut.
//
// A table wider than the line is printed in bands of whole columns, each
// band with the first column again on its left (where that column is at
// most half the line and leaves room for the band's first column of its
// own): the first band goes out as the rows come, the later ones
// wait in a BandSpill and follow it at the table's end, a blank line apart;
// a later band none of whose own columns holds a cell is left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/layout/band_spill.h"
#include "fw3host/codepage.h"
#include "writers/layout/line_bytes.h"
#include "output/output.h"
#include "writers/layout/table_layout.h"  // CellAlign

namespace fw3::cli {

struct TextColumn {
    std::string name;  // UTF-8
    uint32_t width = 0;
};

class TextTable {
public:
    static constexpr int32_t kGap = 2;
    static constexpr int32_t kDefaultWidth = 9;  // a column without a stored width
    static constexpr int32_t kWidest = 255;      // stored widths above are taken as this

    // `width`: the line's width in columns; 0 or less: one band.
    TextTable(ByteSink &out, const host::CodePage &cp, int32_t width, size_t spillBound = size_t(1) << 18)
        : out_(out), cp_(cp), width_(width), spill_(spillBound) {}

    // The columns, at the start and again when more columns come: the
    // columns known already keep their places.
    void SetColumns(const std::vector<TextColumn> &columns);
    // A cell of the current row: text in the document's code page.
    void Cell(uint32_t column, std::string_view text, CellAlign align);
    void EndRow();
    void Finish();

private:
    struct Slot {
        size_t band;
        int32_t x, width;
    };
    struct Band {
        int32_t right = 0;      // where its last slot ends
        bool firstAgain = false;  // the first column is repeated on its left
        bool hasOwn = false;      // it holds a column of its own
        bool headerDue = true;    // its header goes before its next line
        bool holds = false;       // a cell of its own columns has text
        LineBytes line;
        int32_t column = 0;  // the line's width so far
    };
    static int32_t SlotWidth(uint32_t stored);
    void AddSlots(size_t from);
    void Place(Band &band, const Slot &slot, std::string_view text, CellAlign align, bool codePage);
    void WriteLine(size_t band);
    void WriteHeader(size_t band);

    ByteSink &out_;
    const host::CodePage &cp_;
    int32_t width_;
    std::vector<TextColumn> columns_;
    std::vector<Slot> slots_;
    std::vector<Band> bands_;
    BandSpill spill_;
    LineBytes scratch_;
};

}  // namespace fw3::cli

/*
 * Builds one line per band for the current row and writes them all at each row's end. SetColumns,
 * or a Cell beyond the known columns, has AddSlots fix each new column's band and position; Cell
 * then puts text on the band's line through Place, and EndRow writes each line, after a header
 * where one is due. Cells should come in column order, because Place only moves right along a
 * line. The last row needs its EndRow before Finish, which does not write a line still being
 * built.
 */
#include "writers/layout/text_table.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::cli {

int32_t TextTable::SlotWidth(uint32_t stored) {
    if (stored == 0) return kDefaultWidth;
    // Clamped while still unsigned, so a huge stored width cannot turn negative in the cast.
    return static_cast<int32_t>(std::min<uint32_t>(stored, kWidest));
}

void TextTable::SetColumns(const std::vector<TextColumn> &columns) {
    const size_t known = columns_.size();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i < known) {
            // Only the name changes: the slot was placed from the old width, and rows may already
            // be written with it.
            columns_[i].name = columns[i].name;
        } else {
            columns_.push_back(columns[i]);
        }
    }
    AddSlots(known);
}

// Places the columns from `from` on: into the last band while they fit in
// the line's width, else into a new band (a band takes at least one column
// of its own, however wide).
void TextTable::AddSlots(size_t from) {
    for (size_t c = from; c < columns_.size(); ++c) {
        const int32_t w = SlotWidth(columns_[c].width);
        if (c == 0) {
            bands_.push_back({});
            bands_[0].right = w;
            bands_[0].hasOwn = true;
            slots_.push_back({0, 0, w});
            continue;
        }
        Band *band = &bands_.back();
        int32_t x = band->right + kGap;
        // With a line of 65 and columns 20 wide, slots start at 0, 22 and 44; a fourth would end
        // at 86, so it opens a band, at 22 behind the repeated first column.
        if (width_ > 0 && band->hasOwn && x + w > width_) {
            const int32_t first = slots_[0].width;
            bands_.push_back({});
            // Taken again because push_back may have moved the bands.
            band = &bands_.back();
            band->firstAgain = 2 * first <= width_ && first + kGap + w <= width_;
            x = band->firstAgain ? first + kGap : 0;
        }
        band->hasOwn = true;
        band->right = x + w;
        // A band that gains a column prints its header again before its next line, even if it had
        // one.
        band->headerDue = true;
        slots_.push_back({bands_.size() - 1, x, w});
    }
}

void TextTable::Place(Band &band, const Slot &slot, std::string_view text, CellAlign align, bool codePage) {
    if (text.empty()) return;
    // Code-page text counts one column per byte; names and rules are UTF-8 and count by character.
    const auto length = static_cast<int32_t>(codePage ? text.size() : host::Utf8Length(text));
    int32_t start = slot.x;
    if (align == CellAlign::kRight) start += slot.width - length;
    if (align == CellAlign::kCenter) start += (slot.width - length) / 2;
    // A right-aligned text of 12 in a slot at 11, 9 wide, would start at 8; if the line already
    // reaches 9, it starts at 10.
    start = std::max(start, band.column == 0 ? 0 : band.column + 1);
    band.line.Spaces(static_cast<size_t>(start - band.column));
    if (!codePage) {
        band.line.Append(text);
    } else if (std::find(text.begin(), text.end(), '\t') == text.end()) {
        band.line.Convert(cp_, text);
    } else {
        // A tab inside a cell would undo the layout: it is a space here.
        std::string spaced(text);
        std::replace(spaced.begin(), spaced.end(), '\t', ' ');
        band.line.Convert(cp_, spaced);
    }
    band.column = start + length;
}

void TextTable::Cell(uint32_t column, std::string_view text, CellAlign align) {
    if (column >= columns_.size()) {
        // More cells than columns: further columns as wide as the last.
        const uint32_t last = columns_.empty() ? 0 : columns_.back().width;
        const size_t known = columns_.size();
        columns_.resize(column + 1, TextColumn{std::string(), last});
        AddSlots(known);
    }
    if (column == 0) {
        // The repeated first column does not set `holds`, so it cannot keep an otherwise empty
        // band in the output.
        for (Band &band : bands_)
            if (&band == &bands_[0] || band.firstAgain) Place(band, slots_[0], text, align, true);
        return;
    }
    const Slot &slot = slots_[column];
    Band &band = bands_[slot.band];
    Place(band, slot, text, align, true);
    band.holds = band.holds || !text.empty();
}

void TextTable::WriteLine(size_t band) {
    Band &b = bands_[band];
    b.line.Append('\n');
    if (band == 0) {
        out_.Write(b.line.view());
    } else {
        // Written even when the row has nothing in this band, so rows keep the same order and
        // count in every band.
        spill_.Append(band, b.line.view());
    }
    b.line.clear();
    b.column = 0;
}

// The column names and a rule under each slot.
void TextTable::WriteHeader(size_t band) {
    Band &b = bands_[band];
    b.headerDue = false;
    std::string rule;
    for (size_t pass = 0; pass < 2; ++pass) {
        for (size_t c = 0; c < slots_.size(); ++c) {
            const Slot &slot = slots_[c];
            if (!(slot.band == band || (c == 0 && b.firstAgain))) continue;
            // Slot 0 names band 0, so its copy is pointed at the band being written.
            const Slot at = c == 0 ? Slot{band, 0, slot.width} : slot;
            rule.assign(static_cast<size_t>(slot.width), '-');
            Place(b, at, pass == 0 ? std::string_view(columns_[c].name) : std::string_view(rule), CellAlign::kLeft,
                  false);
        }
        WriteLine(band);
    }
}

void TextTable::EndRow() {
    for (size_t band = 0; band < bands_.size(); ++band) {
        if (bands_[band].headerDue) {
            // The row's cells wait while the header goes first.
            scratch_.swap(bands_[band].line);
            // Saved with the line, since Place measures from it and the header has to start from
            // 0.
            const int32_t column = bands_[band].column;
            bands_[band].line.clear();
            bands_[band].column = 0;
            WriteHeader(band);
            bands_[band].line.swap(scratch_);
            bands_[band].column = column;
        }
        WriteLine(band);
    }
}

void TextTable::Finish() {
    for (size_t band = 0; band < bands_.size(); ++band) {
        if (band == 0) {
            // Still due here when no row followed the columns, so a table without rows shows its
            // header.
            if (bands_[0].headerDue) WriteHeader(0);
            continue;
        }
        if (!bands_[band].holds) continue;
        if (bands_[band].headerDue) WriteHeader(band);
        out_.Write("\n");
        spill_.WriteOut(band, out_);
    }
}

}  // namespace fw3::cli

// Descriptions of any size cut into frames the format can hold.
//
// A word frame holds at most 65,535 bytes of text (a 16-bit length); a
// table frame lists at most 65,535 rows (a database 65,533 records after
// its names record: the reader's 16-bit count of the ids taken passes the
// list's end by one). Longer texts and tables become several frames in a
// row, each read as a section of its own:
//
//   - A text is cut at the last paragraph break that leaves at most
//     kMaxFrameText bytes in the frame; within a paragraph longer than that,
//     at its last line end, else its last space, else between two
//     characters; never inside an escape. Each frame ends its last
//     paragraph with a line end (where the cut was a space, that space
//     becomes the line end). The next frame has the same name and tab rulers,
//     begins with the format of the paragraph it begins with, and switches
//     on again the attributes in force where it was cut.
//   - A table's rows are cut after every kMaxRows rows (kMaxRecords
//     records); every part has the table's name, columns and widths, and a
//     database part its field names.
//
// What no frame can hold is an error (FitError, saying which item and
// why): a cell's text or a name longer than 32,767 bytes (signed 16-bit
// lengths), a row of more than 32,767 cells, an escape of more than a
// frame's text, more than 65,535 frames in one container.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/document.h"

namespace fw3::build {

inline constexpr size_t kMaxFrameText = 65535;
inline constexpr size_t kMaxRows = 65535;
inline constexpr size_t kMaxRecords = 65533;
inline constexpr size_t kMaxChildren = 65535;
// A cell's or a name's text, and a table's columns: signed 16-bit counts.
inline constexpr size_t kMaxShortText = 32767;
inline constexpr size_t kMaxColumns = 32767;

// An item the format cannot hold. path() names it inside the frame, in the
// terms of fw3 build's descriptions (".rows[3][2]", ".children[1].name"),
// empty for the frame itself.
class FitError : public std::length_error {
public:
    FitError(const std::string &path, const std::string &why) : std::length_error(why), path_(path) {}
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The frame as one or more frames that the format holds, in reading order;
// a container's children fitted the same way. `frame` is taken apart.
// Throws FitError.
std::vector<Frame> Fit(Frame &&frame);

// The parts of a text frame, of a spreadsheet and of a database.
std::vector<WordFrame> SplitText(WordFrame &&frame, size_t limit = kMaxFrameText);
std::vector<Spreadsheet> SplitTable(Spreadsheet &&sheet, size_t rows = kMaxRows);
std::vector<Database> SplitTable(Database &&base, size_t records = kMaxRecords);


}  // namespace fw3::build

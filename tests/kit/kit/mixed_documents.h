// Documents that mix every kind of frame, for the tests that drive whole
// documents: top-level word frames, spreadsheets and databases; containers
// of both kinds holding word frames, tables, filler blocks and nested
// containers; link lists and linked text frames.
//
// Every frame that carries content is named by a letter that its text, its
// first cell or its section name carries, so that a trace shows which frame
// a section is.
#pragma once

#include <string>
#include <vector>

#include "builder/document.h"

namespace fw3::kit {

struct MixedDocument {
    std::string name;  // for test names: letters, digits and '_'
    build::Document doc;
};

// Paragraphs "<tag> one" and "<tag> two", the second after a paragraph
// format escape.
build::WordFrame TaggedWord(const std::string &tag);
// 2 columns; a row of "<tag>1", "<tag>2", a row with an empty cell and a
// kind-8 cell, and a row with no block.
build::Spreadsheet TaggedSheet(const std::string &tag);
// 2 fields named "N<tag>" and "V<tag>"; three records, the second with no
// block.
build::Database TaggedBase(const std::string &tag);
// A block the walk and the traversal pass over: kind 20 (a column
// description, met where a frame could be) or a filler kind.
build::Block ColumnBlock();
build::Block Filler();

// The documents: each is read by the end-to-end tests as a whole and with
// returns to every place between reads.
std::vector<MixedDocument> MixedDocuments();

}  // namespace fw3::kit

// A large document composed for the tests of the outputs: word text in every
// alignment with indents and tab rulers, a spreadsheet wider than a line
// and longer than a screen, a database. What went into it is kept beside
// the description, so that tests can look for it in what fw3 writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fw3::clitest {

struct ComposedTabLine {
    std::vector<std::string> fields;  // the texts between the tabs
    std::vector<size_t> columns;      // where each starts (the first at its indent)
};

struct ComposedAligned {
    std::string text;  // a paragraph of one line
    int left, rightColumn;
    const char *align;  // "center" or "right"
};

struct Composed {
    std::string description;  // for fw3 build
    std::vector<std::string> paragraphs;
    std::vector<ComposedTabLine> tabLines;
    std::vector<ComposedAligned> aligned;
    std::vector<uint32_t> widths;                 // the spreadsheet's
    std::vector<std::vector<std::string>> cells;  // its rows
};

const Composed &ComposedDocument();

}  // namespace fw3::clitest

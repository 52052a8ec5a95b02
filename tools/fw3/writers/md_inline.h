// Markdown (CommonMark, with GitHub's pipe tables) for runs of text:
// escaping that gives the text back unchanged, and bold and italic as
// **...** and *...* wherever a CommonMark reader will read them so. Where it
// would not (a marker between a letter and punctuation, or touching the
// marker of the run before), the run is written without its emphasis, and
// its text stays exact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fw3host/events.h"

namespace fw3::cli {

struct MarkdownRun {
    std::string text;  // UTF-8
    host::Attributes attributes = 0;
};

// Appends one line of inline Markdown for the runs, leading and trailing
// white space dropped. The characters that would start a block (a heading,
// a list, a quote, a rule) are escaped at the line's start when `lineStart`
// is set; the table cell separator `|` is escaped everywhere, so no text
// makes a table.
void AppendMarkdownInline(std::string &out, const std::vector<MarkdownRun> &runs, bool lineStart);

// The same for the text of one table cell, all in one set of attributes
// (`scratch` is working room kept by the caller).
void AppendMarkdownCell(std::string &out, std::string &scratch, std::string_view text, host::Attributes attributes);

}  // namespace fw3::cli

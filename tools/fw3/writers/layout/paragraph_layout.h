// Word text laid out in character columns, as Framework III shows it: each
// paragraph's lines wrapped at spaces between its indents, aligned, and its
// tabs expanded to the paragraph's tab stops.
//
// A line is kept as the character codes the filter passed, one column
// each, and turned into UTF-8 only when it is written: finding where a line
// ends costs a look back from the margin to the last space, nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/codepage.h"
#include "fw3host/events.h"
#include "writers/layout/line_bytes.h"
#include "output/output.h"

namespace fw3::cli {

// The column of the first tab stop to the right of `column`: the nearest
// of the paragraph's stops (twips, in any order, rounded up to whole
// columns), else the next default stop (every kDefaultTabColumns columns).
inline constexpr int32_t kDefaultTabColumns = 5;
int32_t NextTabStop(const std::vector<host::TabStop> &stops, int32_t column);

inline constexpr int32_t kTwipsPerColumn = 144;
inline constexpr int32_t kTextColumns = 65;  // the text area: 9360 twips

class ParagraphLayout {
public:
    // `width`: the text area in columns; 0: no wrapping and no alignment,
    // one line per paragraph (and per line break) indented as its first
    // line; negative: the width the paragraph's margins give.
    ParagraphLayout(ByteSink &out, const host::CodePage &cp, int32_t width) : out_(out), cp_(cp), width_(width) {}

    void Begin(const host::ParagraphFormat &format);
    // Characters as the filter passed them (a tab among them is a tab).
    void Append(std::u16string_view codes);
    // Hard spaces: written as U+00A0, never where a line ends.
    void AppendHardSpaces(size_t count);
    // Characters put after the text so far, before the spaces that follow
    // it (marks that close a marked stretch).
    void InsertBeforeSpaces(std::u16string_view codes);
    void Tab();
    void LineBreak();
    void End();
    // Writes the lines that wait (End writes them too).
    void Flush();

private:
    int32_t Start() const { return first_ ? firstStart_ : left_; }
    int32_t Room() const { return edge_ - Start(); }
    size_t Columns() const { return line_.size() - head_; }
    std::u16string_view Line() const { return std::u16string_view(line_).substr(head_); }
    void ClearLine();
    void AppendText(std::u16string_view codes);
    void Wrap();
    void FlushUnwrapped();
    void Emit(std::u16string_view content, bool last);
    void Justify(std::u16string &line, std::u16string_view content, size_t extra) const;
    void Convert(std::u16string_view codes, size_t at);

    ByteSink &out_;
    const host::CodePage &cp_;
    int32_t width_;
    int32_t left_ = 0, firstStart_ = 0, edge_ = 0;  // columns
    host::ParagraphAlignment alignment_ = host::ParagraphAlignment::kLeft;
    std::vector<host::TabStop> stops_;
    // The current line without its indent, a code a column: line_ from
    // head_ on (the lines ended before it are dropped now and then).
    std::u16string line_;
    size_t head_ = 0;
    bool first_ = true;
    bool wraps_ = true;
    bool flushed_ = false;  // part of the current line has been written (no wrapping)
    std::vector<size_t> hard_;  // where line_ holds hard spaces, in order
    std::u16string justified_;
    LineBytes emitted_;  // what is to be written
};

}  // namespace fw3::cli

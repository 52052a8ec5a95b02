// Word text laid out in character columns, as Framework III shows it: each
// paragraph's lines wrapped at spaces between its indents, aligned, and its
// tabs expanded to the paragraph's tab stops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/events.h"
#include "output.h"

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
    ParagraphLayout(ByteSink &out, int32_t width) : out_(out), width_(width) {}

    void Begin(const host::ParagraphFormat &format);
    // Text of `columns` characters (UTF-8, no tab, no line end). Lines end
    // only at ASCII spaces: a hard space (U+00A0) keeps its words together.
    void Append(std::string_view utf8, size_t columns);
    void Tab();
    void LineBreak();
    void End();

private:
    int32_t Start() const { return first_ ? firstStart_ : left_; }
    int32_t Room() const { return edge_ - Start(); }
    void Wrap();
    void FlushUnwrapped();
    size_t ByteOfColumn(size_t column) const;
    void Emit(std::string_view content, size_t columns, bool last);
    void Justify(std::string &line, std::string_view content, size_t extra) const;

    ByteSink &out_;
    int32_t width_;
    int32_t left_ = 0, firstStart_ = 0, edge_ = 0;  // columns
    uint16_t alignment_ = 1;
    std::vector<host::TabStop> stops_;
    std::string line_;  // the current line without its indent
    size_t columns_ = 0;
    bool first_ = true;
    bool wraps_ = true;
    bool flushed_ = false;  // part of the current line has been written (no wrapping)
    std::string emitted_;
};

}  // namespace fw3::cli

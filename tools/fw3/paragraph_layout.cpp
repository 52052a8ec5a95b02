#include "paragraph_layout.h"

#include <algorithm>
#include <climits>

#include "fw3host/codepage.h"

namespace fw3::cli {

int32_t NextTabStop(const std::vector<host::TabStop> &stops, int32_t column) {
    int32_t best = INT32_MAX;
    for (const host::TabStop &stop : stops) {
        if (stop.position <= 0) continue;
        const int32_t at = (stop.position + kTwipsPerColumn - 1) / kTwipsPerColumn;
        if (at > column && at < best) best = at;
    }
    if (best != INT32_MAX) return best;
    return (std::max(column, 0) / kDefaultTabColumns + 1) * kDefaultTabColumns;
}

namespace {

// A line is never narrower than this many columns (or the whole width, when
// that is less), whatever its indents say.
constexpr int32_t kNarrowest = 10;
// Without wrapping, a paragraph's text is written out whenever this much of
// it is waiting.
constexpr size_t kFlushBytes = size_t(1) << 16;

void TrimSpaces(std::string &s, size_t &columns) {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    columns -= s.size() - end;
    s.resize(end);
}

}  // namespace

void ParagraphLayout::Begin(const host::ParagraphFormat &f) {
    int32_t width = width_;
    if (width < 0) {
        width = (f.marginRight - f.marginLeft) / kTwipsPerColumn;
        if (width <= 0) width = kTextColumns;
    }
    wraps_ = width > 0;
    const int32_t left = f.left / kTwipsPerColumn, right = f.right / kTwipsPerColumn;
    const int32_t first = (f.left + f.firstLine) / kTwipsPerColumn;
    if (wraps_) {
        const int32_t narrowest = std::min(width, kNarrowest);
        edge_ = std::max(std::min(width, width - right), narrowest);
        left_ = std::clamp(left, 0, edge_ - narrowest);
        firstStart_ = std::clamp(first, 0, edge_ - narrowest);
    } else {
        edge_ = INT32_MAX;
        left_ = std::max(0, left);
        firstStart_ = std::max(0, first);
    }
    alignment_ = f.alignment;
    stops_ = f.tabStops;
    line_.clear();
    columns_ = 0;
    first_ = true;
    flushed_ = false;
}

void ParagraphLayout::Append(std::string_view utf8, size_t columns) {
    line_.append(utf8.data(), utf8.size());
    columns_ += columns;
    if (!wraps_) {
        if (line_.size() >= kFlushBytes) FlushUnwrapped();
    } else if (columns_ > static_cast<size_t>(Room())) {
        Wrap();
    }
}

void ParagraphLayout::Tab() {
    const int32_t here = Start() + static_cast<int32_t>(columns_);
    int32_t next = NextTabStop(stops_, here);
    // A stop beyond the right margin: the tab is a space, where the line
    // may end.
    if (next > edge_) next = here + 1;
    line_.append(static_cast<size_t>(next - here), ' ');
    columns_ += static_cast<size_t>(next - here);
    if (wraps_ && columns_ > static_cast<size_t>(Room())) Wrap();
}

void ParagraphLayout::LineBreak() {
    TrimSpaces(line_, columns_);
    Emit(line_, columns_, true);
    line_.clear();
    columns_ = 0;
    first_ = false;
}

void ParagraphLayout::End() {
    TrimSpaces(line_, columns_);
    Emit(line_, columns_, true);
    line_.clear();
    columns_ = 0;
    first_ = true;
}

size_t ParagraphLayout::ByteOfColumn(size_t column) const {
    if (columns_ == line_.size()) return column;  // all ASCII: a byte a column
    size_t seen = 0;
    for (size_t i = 0; i < line_.size(); ++i) {
        if ((static_cast<unsigned char>(line_[i]) & 0xC0) == 0x80) continue;
        if (seen++ == column) return i;
    }
    return line_.size();
}

// Ends lines while the text is wider than the room: at the last space that
// fits, or within a word that is wider than the whole line.
void ParagraphLayout::Wrap() {
    while (columns_ > static_cast<size_t>(Room())) {
        const size_t room = static_cast<size_t>(Room());
        const size_t cut = ByteOfColumn(room);
        size_t end = cut;
        if (line_[cut] != ' ') {
            const size_t space = line_.rfind(' ', cut - 1);
            end = space == std::string::npos ? 0 : space;
        }
        while (end > 0 && line_[end - 1] == ' ') --end;
        size_t next = end;
        if (end == 0) {
            // No space with text before it: spaces that fill the room are
            // dropped, a word wider than the room is cut.
            const size_t text = line_.find_first_not_of(' ');
            if (text == std::string::npos || text >= cut) {
                const size_t drop = text == std::string::npos ? line_.size() : text;
                line_.erase(0, drop);
                columns_ -= drop;
                continue;
            }
            end = next = cut;
        } else {
            while (next < line_.size() && line_[next] == ' ') ++next;
        }
        const std::string_view head(line_.data(), end);
        const size_t headColumns = columns_ == line_.size() ? end : host::Utf8Length(head);
        const size_t gone = columns_ == line_.size() ? next : host::Utf8Length({line_.data(), next});
        Emit(head, headColumns, false);
        line_.erase(0, next);
        columns_ -= gone;
        first_ = false;
    }
}

void ParagraphLayout::FlushUnwrapped() {
    if (!flushed_) emitted_.assign(static_cast<size_t>(Start()), ' ');
    else emitted_.clear();
    emitted_ += line_;
    out_.Write(emitted_);
    flushed_ = true;
    line_.clear();
    columns_ = 0;
}

void ParagraphLayout::Emit(std::string_view content, size_t columns, bool last) {
    emitted_.clear();
    if (flushed_) {
        // The start of this line has been written already.
        flushed_ = false;
    } else if (!content.empty()) {
        size_t pad = 0;
        const size_t room = static_cast<size_t>(std::max(Room(), 0));
        const bool aligned = wraps_ && columns < room;
        if (aligned && alignment_ == 2) pad = room - columns;
        if (aligned && alignment_ == 3) pad = (room - columns) / 2;
        emitted_.append(static_cast<size_t>(Start()) + pad, ' ');
        if (aligned && alignment_ == 4 && !last) {
            Justify(emitted_, content, room - columns);
            content = {};
        }
    }
    emitted_.append(content.data(), content.size());
    emitted_ += '\n';
    out_.Write(emitted_);
}

// Widens the spaces between words, the first gaps one more than the later
// ones, until the line fills the room; leading spaces stay as they are.
void ParagraphLayout::Justify(std::string &line, std::string_view content, size_t extra) const {
    size_t i = 0, gaps = 0;
    while (i < content.size() && content[i] == ' ') ++i;
    for (size_t j = i; j < content.size(); ++j)
        if (content[j] == ' ' && content[j - 1] != ' ') ++gaps;
    if (gaps == 0) {
        line.append(content.data(), content.size());
        return;
    }
    const size_t each = extra / gaps, more = extra % gaps;
    line.append(content.data(), i);
    for (size_t gap = 0; i < content.size(); ++i) {
        line += content[i];
        if (content[i] == ' ' && content[i - 1] != ' ') line.append(each + (gap++ < more ? 1 : 0), ' ');
    }
}

}  // namespace fw3::cli

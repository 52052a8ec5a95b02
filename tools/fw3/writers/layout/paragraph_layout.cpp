#include "writers/layout/paragraph_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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
constexpr size_t kFlushCodes = size_t(1) << 15;
// A hard space in a line: a code no character has.
constexpr char16_t kHardSpace = 0xFFFF;

}  // namespace

void ParagraphLayout::ClearLine() {
    line_.clear();
    head_ = 0;
    hard_.clear();
}

// Lines are written a paragraph (or this much) at a time.
void ParagraphLayout::Flush() {
    if (!emitted_.empty()) out_.Write(emitted_.view());
    emitted_.clear();
}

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
    alignment_ = f.align();
    stops_ = f.tabStops;
    ClearLine();
    first_ = true;
    flushed_ = false;
}

void ParagraphLayout::Append(std::u16string_view codes) {
    // A tab among the characters (embedded text passes them on) is a tab
    // like any other. Codes are below 256, so a byte 9 is a tab's low byte.
    const char *bytes = reinterpret_cast<const char *>(codes.data());
    const size_t size = codes.size() * 2;
    for (size_t from = 0;;) {
        const void *tab = std::memchr(bytes + from, '\t', size - from);
        const size_t at = tab == nullptr ? size : static_cast<size_t>(static_cast<const char *>(tab) - bytes);
        if (at % 2 != 0) {
            from = at + 1;
            continue;
        }
        AppendText(codes.substr(from / 2, (at - from) / 2));
        if (at == size) return;
        Tab();
        from = at + 2;
    }
}

// Spaces past the margin wait for the text after them before the line is
// ended: until then, marks may still be put before them.
void ParagraphLayout::AppendText(std::u16string_view codes) {
    line_.append(codes.data(), codes.size());
    if (!wraps_) {
        if (line_.size() >= kFlushCodes) FlushUnwrapped();
    } else if (Columns() > static_cast<size_t>(Room()) && line_.back() != u' ') {
        Wrap();
    }
}

void ParagraphLayout::InsertBeforeSpaces(std::u16string_view codes) {
    size_t at = line_.size();
    while (at > head_ && line_[at - 1] == u' ') --at;
    line_.insert(at, codes);
    for (size_t &h : hard_)
        if (h >= at) h += codes.size();
}

void ParagraphLayout::AppendHardSpaces(size_t count) {
    for (size_t i = 0; i < count; ++i) hard_.push_back(line_.size() + i);
    line_.append(count, kHardSpace);
    AppendText({});
}

void ParagraphLayout::Tab() {
    const int32_t here = Start() + static_cast<int32_t>(Columns());
    int32_t next = NextTabStop(stops_, here);
    // A stop beyond the right margin: the tab is a space, where the line
    // may end.
    if (next > edge_) next = here + 1;
    line_.append(static_cast<size_t>(next - here), u' ');
}

void ParagraphLayout::LineBreak() {
    while (line_.size() > head_ && line_.back() == u' ') line_.pop_back();
    if (wraps_ && Columns() > static_cast<size_t>(Room())) Wrap();
    Emit(Line(), true);
    ClearLine();
    first_ = false;
}

void ParagraphLayout::End() {
    LineBreak();
    Flush();
    first_ = true;
}

// Ends lines while the text is wider than the room: at the last space that
// fits, or within a word that is wider than the whole line.
void ParagraphLayout::Wrap() {
    while (Columns() > static_cast<size_t>(Room())) {
        const std::u16string_view line = Line();
        const size_t cut = static_cast<size_t>(Room());
        size_t end = cut;
        if (line[cut] != u' ') {
            const size_t space = line.rfind(u' ', cut - 1);
            end = space == std::u16string_view::npos ? 0 : space;
        }
        while (end > 0 && line[end - 1] == u' ') --end;
        size_t next = end;
        if (end == 0) {
            // No space with text before it: spaces that fill the room are
            // dropped, a word wider than the room is cut.
            const size_t text = line.find_first_not_of(u' ');
            if (text == std::u16string_view::npos || text >= cut) {
                head_ += text == std::u16string_view::npos ? line.size() : text;
                continue;
            }
            end = next = cut;
        } else {
            while (next < line.size() && line[next] == u' ') ++next;
        }
        Emit(line.substr(0, end), false);
        head_ += next;
        first_ = false;
    }
    if (head_ >= 4096) {
        line_.erase(0, head_);
        hard_.erase(hard_.begin(), std::lower_bound(hard_.begin(), hard_.end(), head_));
        for (size_t &at : hard_) at -= head_;
        head_ = 0;
    }
}

// Appends the UTF-8 form of codes to what is to be written: codes that
// stand at `at` in line_, or (npos) that are to be searched for hard
// spaces.
void ParagraphLayout::Convert(std::u16string_view codes, size_t at) {
    size_t done = 0;
    auto nbsp = [&](size_t i) {
        emitted_.Convert(cp_, codes.substr(done, i - done));
        emitted_.Append("\xC2\xA0");
        done = i + 1;
    };
    if (at == std::u16string::npos) {
        for (size_t i; !hard_.empty() && (i = codes.find(kHardSpace, done)) != std::u16string_view::npos;) nbsp(i);
    } else {
        for (auto h = std::lower_bound(hard_.begin(), hard_.end(), at); h != hard_.end() && *h < at + codes.size(); ++h)
            nbsp(*h - at);
    }
    emitted_.Convert(cp_, codes.substr(done));
}

void ParagraphLayout::FlushUnwrapped() {
    if (!flushed_) emitted_.Spaces(static_cast<size_t>(Start()));
    Convert(Line(), head_);
    Flush();
    flushed_ = true;
    ClearLine();
}

// Ends a line that begins at the current line's start with `content`.
void ParagraphLayout::Emit(std::u16string_view content, bool last) {
    size_t at = head_;
    if (flushed_) {
        // The start of this line has been written already.
        flushed_ = false;
    } else if (!content.empty()) {
        size_t pad = 0;
        const size_t room = static_cast<size_t>(std::max(Room(), 0)), columns = content.size();
        const bool aligned = wraps_ && columns < room;
        if (aligned && alignment_ == host::ParagraphAlignment::kRight) pad = room - columns;
        if (aligned && alignment_ == host::ParagraphAlignment::kCenter) pad = (room - columns) / 2;
        emitted_.Spaces(static_cast<size_t>(Start()) + pad);
        if (aligned && alignment_ == host::ParagraphAlignment::kJustify && !last) {
            Justify(justified_, content, room - columns);
            content = justified_;
            at = std::u16string::npos;
        }
    }
    Convert(content, at);
    emitted_.Append('\n');
    if (emitted_.size() >= kFlushCodes) Flush();
}

// Widens the spaces between words, the first gaps one more than the later
// ones, until the line fills the room; leading spaces stay as they are.
void ParagraphLayout::Justify(std::u16string &line, std::u16string_view content, size_t extra) const {
    line.clear();
    size_t i = 0, gaps = 0;
    while (i < content.size() && content[i] == u' ') ++i;
    for (size_t j = i; j < content.size(); ++j)
        if (content[j] == u' ' && content[j - 1] != u' ') ++gaps;
    if (gaps == 0) {
        line.assign(content);
        return;
    }
    const size_t each = extra / gaps, more = extra % gaps;
    line.assign(content.substr(0, i));
    for (size_t gap = 0; i < content.size(); ++i) {
        line += content[i];
        if (content[i] == u' ' && content[i - 1] != u' ') line.append(each + (gap++ < more ? 1 : 0), u' ');
    }
}

}  // namespace fw3::cli

/*
 * Makes a frame fit the format's limits and gives back one or more frames in its place. Short
 * texts and row widths are checked first, since splitting can't help those, and fail with a
 * FitError. Then word text is cut by TextSplitter, tables are cut by row count, and a container
 * has its children fitted one by one. Parts keep the order of the source and only the first keeps
 * the id. An error raised deep in a tree gains one path step at each container on its way out.
 */
#include "builder/fit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace fw3::build {
namespace {

constexpr uint8_t kLineEnd = 0x0D;
constexpr uint8_t kSpace = 0x20;
constexpr size_t kAttributeEscape = 4;  // the bytes that switch attributes on again

using Piece = Text::Piece;

// Where a part of a text ends and the next begins.
struct Cut {
    size_t end = 0;      // the part holds the bytes before it
    size_t resume = 0;   // the next part's first byte
    bool closed = false; // the part's last byte is already its line end
};

// Works in one forward pass: both cursors only advance, so an object serves a single Split. The
// text is held by reference and has to outlive it.
class TextSplitter {
public:
    TextSplitter(const Text &text, size_t limit) : bytes_(text.bytes()), pieces_(text.pieces()), limit_(limit) {}

    std::vector<WordFrame> Split(const WordFrame &frame) {
        std::vector<WordFrame> parts;
        size_t start = 0;
        ParaFormat format = frame.format;
        uint8_t attributes = 0;
        for (;;) {
            // A part that starts inside an attribute run first repeats the attributes, and those 4
            // bytes count against the limit: with a limit of 100, 96 are left for the source's
            // bytes.
            const size_t reopen = attributes != 0 ? kAttributeEscape : 0;
            WordFrame part;
            part.id = parts.empty() ? frame.id : std::nullopt;
            part.format = format;
            part.rulers = frame.rulers;
            part.name = frame.name;
            if (attributes != 0) part.text.Attributes(attributes);
            if (bytes_.size() - start + reopen <= limit_) {
                part.text.Raw(Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(start), bytes_.end()));
                parts.push_back(std::move(part));
                return parts;
            }
            // A cut that isn't closed ends at least one byte before the stop, which leaves room
            // for the line end added below: with limit 100 from byte 0, at most 99 bytes plus one.
            const Cut cut = Find(start, start + limit_ - reopen);
            part.text.Raw(Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                                bytes_.begin() + static_cast<std::ptrdiff_t>(cut.end)));
            if (!cut.closed) part.text.LineEnd();
            parts.push_back(std::move(part));
            StateAt(cut.resume, format, attributes);
            start = cut.resume;
        }
    }

private:
    size_t EndOf(size_t piece) const { return piece + 1 < pieces_.size() ? pieces_[piece + 1].start : bytes_.size(); }

    // The best cut of the bytes from `start` on, for a part that ends
    // before `stop` (its closing line end included): a paragraph break, else
    // a line end, a space, an escape's edge or any character, the last of
    // each.
    Cut Find(size_t start, size_t stop) {
        while (piece_ + 1 < pieces_.size() && pieces_[piece_ + 1].start <= start) ++piece_;
        std::optional<Cut> paragraph, line, space, any;
        for (size_t i = piece_; i < pieces_.size() && pieces_[i].start < stop; ++i) {
            const Piece &p = pieces_[i];
            if (p.kind != Piece::Kind::kChars) {
                // A cut at `start` itself would yield an empty part and no progress, hence the
                // strict comparison here and below.
                if (p.start > start && p.start < stop)
                    (p.kind == Piece::Kind::kParagraph ? paragraph : any) = Cut{p.start, p.start, false};
                if (p.kind != Piece::Kind::kParagraph && EndOf(i) > start && EndOf(i) < stop)
                    any = Cut{EndOf(i), EndOf(i), false};
                continue;
            }
            const size_t from = std::max<size_t>(p.start, start), to = std::min(EndOf(i), stop);
            bool lineHere = false, spaceHere = false;
            for (size_t at = to; at-- > from && !(lineHere && spaceHere);) {
                // This line end stays in its part and none is added, so the cut may reach right up
                // to the stop.
                if (!lineHere && bytes_[at] == kLineEnd) {
                    line = Cut{at + 1, at + 1, true};
                    lineHere = true;
                }
                // The space is dropped and a line end takes its place: "ab cde" with a limit of 5
                // becomes "ab" and "cde".
                if (!spaceHere && bytes_[at] == kSpace && at > start) {
                    space = Cut{at, at + 1, false};
                    spaceHere = true;
                }
            }
            if (std::min(to, stop - 1) > start) any = Cut{std::min(to, stop - 1), std::min(to, stop - 1), false};
        }
        // A paragraph break wins however early it lies, so a part can be much shorter than the
        // limit.
        if (paragraph) return Resume(*paragraph);
        for (const std::optional<Cut> *c : {&line, &space, &any})
            if (*c) return **c;
        // Reached when an escape at `start` runs to the stop or beyond it, which leaves no edge to
        // cut at.
        throw std::length_error("an escape of more than " + std::to_string(limit_) +
                                " bytes does not fit in a text frame");
    }

    // A cut before a paragraph break goes on after the break, whose format
    // becomes the next frame's.
    Cut Resume(Cut cut) const {
        // Piece starts ascend, so the break is found by its position. One at 40 takes seven bytes:
        // the part ends at 40, the next resumes at 47, and the break's bytes land in neither.
        const auto it = std::lower_bound(pieces_.begin(), pieces_.end(), cut.end,
                                         [](const Piece &p, size_t at) { return p.start < at; });
        cut.resume = EndOf(static_cast<size_t>(it - pieces_.begin()));
        return cut;
    }

    // The format and the attributes in force at `at`.
    void StateAt(size_t at, ParaFormat &format, uint8_t &attributes) {
        // Stops before `at`, since a piece that starts there is written out with the next part.
        // What no piece changes keeps its value from the part before.
        for (; state_ < pieces_.size() && pieces_[state_].start < at; ++state_) {
            if (pieces_[state_].kind == Piece::Kind::kParagraph) format = pieces_[state_].format;
            if (pieces_[state_].kind == Piece::Kind::kAttributes) attributes = pieces_[state_].attributes;
        }
    }

    const Bytes &bytes_;
    const std::vector<Piece> &pieces_;
    // Bytes in one part's text, with the repeated attributes and the closing line end counted in.
    size_t limit_;
    size_t piece_ = 0;  // the piece the next search starts in
    size_t state_ = 0;  // the first piece StateAt has not taken in
};

template <typename Table>
std::vector<Table> SplitRows(Table &&table, std::vector<Row> Table::*rows, size_t per) {
    if ((table.*rows).size() <= per) return {std::move(table)};
    // Taken out before the loop so that the copies of `table` below carry everything but rows.
    // With `per` at 100, 250 rows give parts of 100, 100 and 50; `per` has to be above 0 for
    // `first` to advance.
    std::vector<Row> all = std::move(table.*rows);
    std::vector<Table> parts;
    for (size_t first = 0; first < all.size(); first += per) {
        Table part = table;
        if (!parts.empty()) part.id.reset();
        const size_t last = std::min(all.size(), first + per);
        (part.*rows).assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(first)),
                            std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(last)));
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace

std::vector<WordFrame> SplitText(WordFrame &&frame, size_t limit) {
    if (frame.text.size() <= limit) return {std::move(frame)};
    return TextSplitter(frame.text, limit).Split(frame);
}

std::vector<Spreadsheet> SplitTable(Spreadsheet &&sheet, size_t rows) {
    return SplitRows(std::move(sheet), &Spreadsheet::rows, rows);
}

std::vector<Database> SplitTable(Database &&base, size_t records) {
    return SplitRows(std::move(base), &Database::records, records);
}

namespace {

std::string Index(size_t i) { return "[" + std::to_string(i) + "]"; }

void CheckText(const Bytes &text, const std::string &path, const char *what) {
    // Counts encoded bytes, escapes included; a text of exactly kMaxShortText passes.
    if (text.size() > kMaxShortText)
        throw FitError(path, std::string(what) + " is " + std::to_string(text.size()) +
                                 " bytes long; the format holds at most " + std::to_string(kMaxShortText));
}

void CheckRows(const std::vector<Row> &rows, const std::string &path) {
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].cells.size() > kMaxColumns)
            throw FitError(path + Index(r), "a row of " + std::to_string(rows[r].cells.size()) +
                                                " cells; the format holds at most " + std::to_string(kMaxColumns));
        // Path indexes count from 0: the third row's sixth cell is ".rows[2][5]".
        for (size_t c = 0; c < rows[r].cells.size(); ++c)
            CheckText(rows[r].cells[c].text.bytes(), path + Index(r) + Index(c), "the cell's text");
    }
}

template <typename T>
void CheckTexts(const T &desc) {
    // `if constexpr` keeps a branch from being compiled for types without its members. A word
    // frame's main text isn't checked here, because it can be split.
    if constexpr (std::is_same_v<T, WordFrame>) {
        if (desc.name) CheckText(desc.name->bytes(), ".name", "the name");
    } else if constexpr (std::is_same_v<T, Spreadsheet>) {
        CheckText(desc.name.bytes(), ".name", "the name");
        CheckRows(desc.rows, ".rows");
    } else if constexpr (std::is_same_v<T, Database>) {
        CheckText(desc.name.bytes(), ".name", "the name");
        for (size_t k = 0; k < desc.names.size(); ++k)
            CheckText(desc.names[k].text.bytes(), ".fields" + Index(k), "the field's name");
        CheckRows(desc.records, ".records");
    }
}

}  // namespace

std::vector<Frame> Fit(Frame &&frame) {
    return std::visit(
        [](auto &&desc) -> std::vector<Frame> {
            using T = std::decay_t<decltype(desc)>;
            CheckTexts(desc);
            std::vector<Frame> out;
            if constexpr (std::is_same_v<T, WordFrame> || std::is_same_v<T, Spreadsheet> ||
                          std::is_same_v<T, Database>) {
                auto parts = [&] {
                    if constexpr (std::is_same_v<T, WordFrame>) {
                        try {
                            return SplitText(std::move(desc));
                        } catch (const std::length_error &e) {
                            // The path is empty at this level; a container around the frame adds
                            // its own step.
                            throw FitError("", e.what());
                        }
                    } else {
                        return SplitTable(std::move(desc));
                    }
                }();
                for (auto &p : parts) out.emplace_back(std::move(p));
            } else if constexpr (std::is_same_v<T, Container>) {
                Container c;
                c.id = desc.id;
                c.kind = desc.kind;
                for (size_t k = 0; k < desc.children.size(); ++k) {
                    try {
                        for (Frame &part : Fit(std::move(desc.children[k]))) c.children.push_back(std::move(part));
                    } catch (const FitError &e) {
                        // Paths grow from the inside out: ".rows[4]" in child 0 of child 2 ends as
                        // ".children[2].children[0].rows[4]".
                        throw FitError(".children" + Index(k) + e.path(), e.what());
                    }
                }
                // Counted after the fitting because splits add children. A container itself isn't
                // split, so too many is an error.
                if (c.children.size() > kMaxChildren)
                    throw FitError("", "a container holds at most " + std::to_string(kMaxChildren) +
                                           " frames, this one " + std::to_string(c.children.size()));
                out.emplace_back(std::move(c));
            } else {
                out.emplace_back(std::move(desc));
            }
            return out;
        },
        std::move(frame.description));
}

}  // namespace fw3::build

/*
 * Turns frame descriptions into the bytes of a document. Add settles the frame's id, Place picks
 * the code for the description's type, and that code fills a Block, which Append encodes onto the
 * end of data_ and records in placed_. A block stores the ids of the blocks it refers to but comes
 * before them in the file, so those ids are chosen first and handed on when the blocks are placed.
 * The id counters are shared by the whole document, so the order of the NewId calls decides which
 * id a block gets.
 */
#include "builder/document.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "block_layout.h"

namespace fw3::build {
namespace {

// Where this builder puts the texts of cells and of short blocks, and
// the word that names the first block.
constexpr uint32_t kOffCellText = 18;
constexpr uint32_t kOffShortText = 12;  // name blocks, link lists, linked text frames
constexpr uint32_t kOffFirstBlock = 0;

// 17 becomes 32, while 16 and 0 stay as they are.
constexpr uint32_t RoundUp(uint32_t n) { return (n + kUnit - 1) / kUnit * kUnit; }

// Throws instead of dropping the high bits, so an oversized count never reaches the file as a
// small one: 65,536 would otherwise be stored as 0. `what` opens the error's message.
uint16_t Narrow16(size_t value, const char *what) {
    if (value > 0xFFFF) throw std::length_error(std::string(what) + " does not fit in 16 bits");
    return static_cast<uint16_t>(value);
}

// Low byte first: 0x1234 is stored as 34 12. The buffer grows when the word lies past its end,
// with zeros in any gap.
void Set16(Bytes &b, uint32_t offset, uint16_t value) {
    if (b.size() < offset + 2) b.resize(offset + 2, 0);
    b[offset] = static_cast<uint8_t>(value & 0xFF);
    b[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The id stays unset, so CellId chooses one when the row is placed.
Cell MakeCell(Cell::Form form, CellText text, uint8_t format) {
    Cell c;
    c.form = form;
    c.text = std::move(text);
    c.format = format;
    return c;
}

}  // namespace

// ---- Block ----

Block &Block::U8(uint32_t offset, uint8_t value) {
    // Growing comes first, as the index on the next line must exist; bytes skipped over read as 0.
    Size(offset + 1);
    body_[offset] = value;
    return *this;
}

Block &Block::U16(uint32_t offset, uint16_t value) {
    Set16(body_, offset, value);
    return *this;
}

// Later writes replace earlier ones where they overlap. Empty `bytes` still extend the body to
// `offset`.
Block &Block::Put(uint32_t offset, const Bytes &bytes) {
    Size(offset + static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), body_.begin() + offset);
    return *this;
}

Block &Block::Size(uint32_t bytes) {
    if (body_.size() < bytes) body_.resize(bytes, 0);
    return *this;
}

Block &Block::Length(uint16_t units) {
    length_ = units;
    return *this;
}

Block &Block::Byte4(uint8_t value) {
    byte4_ = value;
    return *this;
}

// A body of 20 bytes becomes 32 bytes with a stated length of 2. After Length(4) it is padded to
// 64 bytes; after Length(1) all 32 bytes are still written and only the header says 1.
Bytes Block::Encode(uint16_t id) const {
    uint32_t contents = RoundUp(static_cast<uint32_t>(body_.size()));
    uint32_t stated = length_ ? kUnit * *length_ : contents;
    Bytes out = body_;
    out.resize(std::max(contents, stated), 0);
    // The header goes in last, over whatever the caller put at those offsets with U8, U16 or Put.
    Set16(out, 0, Narrow16(length_ ? *length_ : contents / kUnit, "block length"));
    Set16(out, kOffId, id);
    out[4] = byte4_;
    out[kOffKind] = kind_;
    return out;
}

// ---- Cells and rows ----

Cell TextCell(std::string_view chars, uint8_t format) { return TextCell(CellText(chars), format); }
Cell TextCell(CellText text, uint8_t format) { return MakeCell(Cell::Form::kText7, std::move(text), format); }
Cell TextCell8(std::string_view chars, uint8_t format) { return TextCell8(CellText(chars), format); }
Cell TextCell8(CellText text, uint8_t format) { return MakeCell(Cell::Form::kText8, std::move(text), format); }
// Leaves only an odd id in its row, whereas BlankCell gets a block of its own that has no text.
Cell EmptyCell() { return MakeCell(Cell::Form::kNoBlock, {}, 0); }
Cell BlankCell() { return MakeCell(Cell::Form::kBlank, {}, 0); }

// RowIds lists such a row as 0 and PlaceRow writes nothing for it.
Row Row::NoBlock() {
    Row r;
    r.noBlock = true;
    return r;
}

// ---- Document ----

Document::Document(uint16_t firstBlock, IdScheme ids) : ids_(ids) {
    data_.assign(kUnit * firstBlock, 0);
    if (data_.size() < 2) data_.resize(2, 0);  // the first-block word itself
    Set16(data_, kOffFirstBlock, firstBlock);
}

namespace {
// The limit in the message is the number of even ids other than 0: 2 to 0xFFFE, or 65,534 / 2.
[[noreturn]] void OutOfIds() {
    throw std::length_error("out of block ids: the document's frames and its widest row need more than the format's "
                            "32,767 ids");
}
}  // namespace

// Ids given in descriptions are not tracked here; keeping them apart from the allocated ones is up
// to the caller.
uint16_t Document::NewId() {
    if (ids_ == IdScheme::kReuseInTables) {
        // Computed in 32 bits because the counter starts at 0x10000, one step above the first id,
        // 0xFFFE. An id equal to the highest cell id is refused too, so the two ranges never
        // overlap.
        const uint32_t id = lowestOwnId_ - 2;
        if (id <= std::max<uint32_t>(highestCellId_, kRowIds[1])) OutOfIds();
        lowestOwnId_ = id;
        return static_cast<uint16_t>(id);
    }
    uint16_t id = nextId_;
    nextId_ = static_cast<uint16_t>(nextId_ + 2);
    // The 16-bit counter wraps: taking 0xFFFE brings it to 0, below kFirstAutoId. The last id
    // returned before this throw is therefore 0xFFFC.
    if (nextId_ < kFirstAutoId) OutOfIds();
    return id;
}

void Document::PadTo(uint32_t position) {
    // The current end is accepted when it lies on a boundary, and then nothing is added.
    if (position % kUnit != 0 || position < end()) throw std::invalid_argument("PadTo: not a later unit boundary");
    data_.resize(position, 0);
}

const Placed &Document::At(uint16_t id) const {
    for (const Placed &p : placed_)
        if (p.id == id) return p;
    throw std::out_of_range("no block with id " + std::to_string(id));
}

Placed Document::Append(const Block &block, uint16_t id) {
    // Encode returns whole units, so this adds bytes only when the data before the block ends off
    // a boundary, as the bare two-byte word of a document made with firstBlock 0 does.
    data_.resize(RoundUp(end()), 0);
    Placed p;
    p.id = id;
    p.kind = block.kind();
    p.position = end();
    Bytes bytes = block.Encode(id);
    // Taken from the header, not from the bytes written: a 32-byte block after Length(1) ends 16
    // bytes after its start here, though the next block still follows all 32.
    p.end = p.position + kUnit * (bytes[0] | bytes[1] << 8);
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    placed_.push_back(p);
    return p;
}

namespace {

// The id a description asks for, if any.
std::optional<uint16_t> DescribedId(const Frame &frame) {
    return std::visit(
        [](const auto &desc) -> std::optional<uint16_t> {
            // Block keeps its id private behind id(); the other descriptions have it as a plain
            // field.
            if constexpr (std::is_same_v<std::decay_t<decltype(desc)>, Block>)
                return desc.id();
            else
                return desc.id;
        },
        frame.description);
}

}  // namespace

// Parent 0 marks a frame that is in no container.
Placed Document::Add(const Frame &frame) { return Place(frame, IdFor(DescribedId(frame)), 0); }

// `id` is already settled by the caller, since a container has written it into its child list by
// now. The Block and LinkList branches do not use `parent`; a raw Block holds what its caller put
// there.
Placed Document::Place(const Frame &frame, uint16_t id, uint16_t parent) {
    return std::visit(
        [&](const auto &desc) -> Placed {
            using T = std::decay_t<decltype(desc)>;
            if constexpr (std::is_same_v<T, Block>) {
                return Append(desc, id);
            } else {
                if constexpr (std::is_same_v<T, WordFrame>) {
                    return PlaceWordFrame(desc, id, parent);
                } else if constexpr (std::is_same_v<T, LinkedText>) {
                    Block b(kKindLinkedText);
                    const Bytes &text = desc.text.bytes();
                    b.U16(kOffCount, Narrow16(text.size(), "text length")).U16(kOffListOffset, kOffShortText);
                    b.U16(kOffParentId, parent).Put(kOffShortText, text);
                    return Append(b, id);
                } else if constexpr (std::is_same_v<T, LinkList>) {
                    Block b(kKindLinkList);
                    b.U16(kOffCount, Narrow16(desc.ids.size(), "link count")).U16(kOffListOffset, kOffShortText);
                    for (size_t i = 0; i < desc.ids.size(); ++i)
                        b.U16(kOffShortText + 2 * static_cast<uint32_t>(i), desc.ids[i]);
                    return Append(b, id);
                } else if constexpr (std::is_same_v<T, Spreadsheet>) {
                    // This count also tells RowIds which rows widen the table, so a stated
                    // columnCount changes the ids given under kReuseInTables.
                    int16_t n = desc.columnCount ? *desc.columnCount : static_cast<int16_t>(desc.widths.size());
                    return PlaceTable(id, parent, desc.flags, desc.name, desc.widths, n, nullptr, desc.rows);
                } else if constexpr (std::is_same_v<T, Database>) {
                    int16_t n = desc.fieldCount ? *desc.fieldCount : static_cast<int16_t>(desc.widths.size());
                    // The flag is added even when the caller replaced `flags`, and the non-null
                    // names pointer makes PlaceTable write the names record.
                    return PlaceTable(id, parent, static_cast<uint8_t>(desc.flags | kTableFlagDatabase), desc.name,
                                      desc.widths, n, &desc.names, desc.records);
                } else {
                    static_assert(std::is_same_v<T, Container>);
                    return PlaceContainer(desc, id, parent);
                }
            }
        },
        frame.description);
}

Placed Document::PlaceWordFrame(const WordFrame &f, uint16_t id, uint16_t parent) {
    const ParaFormat &fmt = f.format;
    Block b(kKindWordFrame);
    b.U16(kOffParentId, parent);
    b.U8(kOffFormat, fmt.Flags())
        .U8(kOffLeftIndent, fmt.leftIndent)
        .U8(kOffRightColumn, fmt.rightColumn)
        .U8(kOffAlignIndent, fmt.AlignIndentByte())
        .U8(kOffTab, fmt.tab);
    uint32_t at = kOffChildList;  // the rulers begin where a container's child list would
    b.Size(at);
    for (const TabRuler &r : f.rulers) {
        Bytes rec = r.Encode();
        b.Put(at, rec);
        at += static_cast<uint32_t>(rec.size());
    }
    const Bytes &text = f.text.bytes();
    // The text starts where the last ruler ends, so its offset depends on the rulers and has to
    // fit in 16 bits, just as its length does.
    b.U16(kOffCount, Narrow16(text.size(), "text length")).U16(kOffListOffset, Narrow16(at, "text offset"));
    b.Put(at, text);
    // Chosen before the frame is appended, because the frame stores it; the name block itself
    // follows below.
    uint16_t nameId = f.name ? NewId() : 0;
    b.U16(kOffNameId, nameId);
    Placed placed = Append(b, id);
    if (f.name) {
        const Bytes &name = f.name->bytes();
        Block n(kKindName);
        n.U16(kOffCount, Narrow16(name.size(), "name length")).U16(kOffListOffset, kOffShortText);
        n.Put(kOffShortText, name);
        Append(n, nameId);
    }
    return placed;
}

// With kUnique, a container given 0x1000 lists its two children as 0x1002 and 0x1004, and a name
// on the first child then gets 0x1006. Each child is placed with its own name, rows or children
// before the next one starts.
Placed Document::PlaceContainer(const Container &c, uint16_t id, uint16_t parent) {
    std::vector<uint16_t> ids;
    for (const Frame &child : c.children) ids.push_back(IdFor(DescribedId(child)));
    Block b(c.kind);
    b.U16(kOffCount, Narrow16(ids.size(), "child count")).U16(kOffParentId, parent);
    b.Size(kOffChildList);
    for (size_t i = 0; i < ids.size(); ++i) b.U16(kOffChildList + 2 * static_cast<uint32_t>(i), ids[i]);
    Placed placed = Append(b, id);
    for (size_t i = 0; i < ids.size(); ++i) Place(c.children[i], ids[i], id);
    return placed;
}

// The result starts with the names record when there is one, but `widens` counts from the first of
// `rows`. With kUnique it stays all false, as cells take new ids there anyway.
std::vector<uint16_t> Document::RowIds(const std::vector<Row> &rows, const Row *names, int16_t columnCount,
                                       std::vector<bool> &widens) {
    std::vector<uint16_t> list;
    list.reserve(rows.size() + 1);
    widens.assign(rows.size(), false);
    if (ids_ == IdScheme::kUnique) {
        if (names) list.push_back(IdFor(names->id));
        for (const Row &r : rows) list.push_back(r.noBlock ? 0 : IdFor(r.id));
        return list;
    }
    size_t placed = 0;
    // A database's names record gets 2 and its records 4, 2, 4. Rows without a block and rows with
    // an id of their own do not advance the alternation, so the allocated ids on either side of
    // them still differ.
    auto next = [&](const Row &r) -> uint16_t { return r.id ? *r.id : kRowIds[placed++ % 2]; };
    if (names) list.push_back(next(*names));
    // The columns a spreadsheet has when each row is read: a wider row makes
    // the reader announce the columns again and look that row up from the
    // table's own block, past every row before it; so are its cells, as the
    // reading of the row starts over from there.
    int32_t columns = columnCount;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        if (r.noBlock) {
            list.push_back(0);
            continue;
        }
        // The stored count is what matters here, even when it differs from the number of cells
        // described.
        const int32_t cells = r.cellCount ? *r.cellCount : static_cast<int32_t>(r.cells.size());
        // Databases are left out. In a spreadsheet of 2 columns, rows of 2, 3, 3 and 4 cells get
        // 2, a new id, 2 and a new id; the third row fits the 3 columns that the second one set.
        if (names == nullptr && cells > columns) {
            columns = cells;
            widens[i] = true;
            ++placed;  // the alternation goes on after it
            list.push_back(r.id ? *r.id : NewId());
            continue;
        }
        list.push_back(next(r));
    }
    return list;
}

uint16_t Document::CellId(const Cell &cell, size_t column, bool own) {
    if (cell.form == Cell::Form::kNoBlock) return cell.id ? *cell.id : kCellIdEmpty;
    if (cell.id) return *cell.id;
    if (ids_ == IdScheme::kUnique || own) return NewId();
    // Column 0 gets 6 and column 3 gets 12. The sum is kept in size_t so that a very wide row
    // reaches the check below instead of wrapping to a small id.
    const size_t id = kFirstCellId + 2 * column;
    if (id >= lowestOwnId_) OutOfIds();
    // NewId stops above this mark, so the widest row so far limits the ids left for later frames.
    highestCellId_ = std::max<uint32_t>(highestCellId_, static_cast<uint32_t>(id));
    return static_cast<uint16_t>(id);
}

Placed Document::PlaceTable(uint16_t id, uint16_t parent, uint8_t flags, const NameText &name,
                            const std::vector<uint16_t> &widths, int16_t columnCount,
                            const std::vector<Cell> *names, const std::vector<Row> &rows) {
    // With kUnique, a spreadsheet given 0x1000 has its name at 0x1002, its columns at 0x1004 and
    // its rows from 0x1006; cell ids come after those of all the rows. Reordering these calls
    // would renumber the blocks.
    uint16_t nameId = NewId();
    uint16_t columnsId = NewId();
    Row namesRow;
    if (names) namesRow.cells = *names;
    std::vector<bool> widens;
    const std::vector<uint16_t> list = RowIds(rows, names ? &namesRow : nullptr, columnCount, widens);

    Block t(kKindTableFrame);
    // The names record is counted as a row: a database of 3 records stores 4.
    t.U16(kOffCount, Narrow16(list.size(), "row count")).U16(kOffParentId, parent).U16(kOffNameId, nameId);
    t.U8(kOffFormat, flags).U16(kOffColumnBlockId, columnsId);
    t.Size(kOffRowList + 2);  // the first id is read even when the list is empty
    for (size_t i = 0; i < list.size(); ++i) t.U16(kOffRowList + 2 * static_cast<uint32_t>(i), list[i]);
    Placed placed = Append(t, id);

    const Bytes &nameBytes = name.bytes();
    Block n(kKindName);
    n.U16(kOffCount, Narrow16(nameBytes.size(), "name length")).U16(kOffListOffset, kOffShortText);
    n.Put(kOffShortText, nameBytes);
    Append(n, nameId);

    Block cols(kKindColumnDescription);
    cols.U16(kOffCount, static_cast<uint16_t>(columnCount)).Size(kOffColumnWidths);
    // All the widths are written, whatever the stored count says.
    for (size_t i = 0; i < widths.size(); ++i) cols.U16(kOffColumnWidths + 2 * static_cast<uint32_t>(i), widths[i]);
    Append(cols, columnsId);

    // `k` walks the id list and `i` the rows; with a names record the list runs one entry ahead.
    size_t k = 0;
    if (names) PlaceRow(namesRow, list[k++]);
    for (size_t i = 0; i < rows.size(); ++i) PlaceRow(rows[i], list[k++], widens[i]);
    return placed;
}

void Document::PlaceRow(const Row &row, uint16_t id, bool ownCellIds) {
    if (row.noBlock) return;
    std::vector<uint16_t> ids;
    ids.reserve(row.cells.size());
    // The row's block comes before its cells yet lists their ids, so they are all chosen first and
    // reused below.
    for (size_t i = 0; i < row.cells.size(); ++i) ids.push_back(CellId(row.cells[i], i, ownCellIds));
    Block r(kKindRow);
    int16_t count = row.cellCount ? *row.cellCount : static_cast<int16_t>(Narrow16(ids.size(), "cell count"));
    r.U16(kOffCount, static_cast<uint16_t>(count)).Size(kOffCellIds);
    for (size_t i = 0; i < ids.size(); ++i) r.U16(kOffCellIds + 2 * static_cast<uint32_t>(i), ids[i]);
    Append(r, id);
    for (size_t i = 0; i < ids.size(); ++i) PlaceCell(row.cells[i], ids[i]);
}

void Document::PlaceCell(const Cell &cell, uint16_t id) {
    uint8_t kind = kKindBlankCell;
    switch (cell.form) {
        case Cell::Form::kNoBlock: return;
        case Cell::Form::kText7: kind = kKindTextCell; break;
        case Cell::Form::kText8: kind = kKindTextCell8; break;
        case Cell::Form::kBlank: break;
    }
    const Bytes &text = cell.text.bytes();
    Block c(kind);
    c.U16(kOffCount, Narrow16(text.size(), "cell text length")).U16(kOffListOffset, kOffCellText);
    // The format byte sits at 17, just before the text at 18. A cell with the text "ab" thus fills
    // 20 bytes and takes two units.
    c.U8(kOffCellFormat, cell.format).Put(kOffCellText, text);
    Append(c, id);
}

}  // namespace fw3::build

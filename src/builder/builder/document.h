// builder/builder/: the document builder's interface.
//
// Writes Framework III documents: blocks on 16-byte boundaries, each with its
// 6-byte header, laid out in the order the filter reads them.
//
//   Document doc;
//   doc.Add(WordFrame{.text = Text("Hello").LineEnd(), .name = "Memo"});
//   doc.Add(Spreadsheet{.widths = {9, 12}, .rows = {{TextCell("a"), TextCell("b")}}});
//   Bytes file = doc.bytes();
//
// A frame description places the frame's block and every block the frame refers to:
// its name block, a table's column-description block, rows and cells, a
// container's children. Ids are taken from the description or allocated,
// always even, so that no cell id reads as an empty cell (IdScheme). Block
// gives byte-level control for documents the descriptions cannot express.
// Descriptions larger than one frame holds are cut to fit by builder/fit.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "builder/encoding.h"

namespace fw3::build {

// The kinds of the blocks the filter reaches only by id (name, row and
// record blocks), and of cells.
using fw3::kKindBlankCell;
using fw3::kKindName;
using fw3::kKindRow;
using fw3::kKindTextCell;
using fw3::kKindTextCell8;
// A kind the filter neither enters nor looks up: filler between frames,
// this builder's own choice.
inline constexpr uint8_t kKindFiller = 33;

// The first id Document allocates with IdScheme::kUnique; explicit ids
// below it never collide.
inline constexpr uint16_t kFirstAutoId = 0x1000;

// How Document allocates the ids a description leaves open.
enum class IdScheme : uint8_t {
    // Every block its own id, counting up from kFirstAutoId: at most some
    // 30,000 blocks (the tests name blocks by these ids).
    kUnique,
    // As large as the format allows. Rows and cells are found by lookups
    // that walk forward from the block before them (the previous row, or
    // the row and the cell before), so their ids need only differ from the
    // blocks such a lookup passes: the rows of a table alternate between
    // two ids (kRowIds), and the cell in column c has id kFirstCellId + 2c
    // in every row. A row that widens the table is looked up again from the
    // table's start, and so are its cells: they take ids of their own. Frames, names and column
    // descriptions, found from farther back, take ids of their own, counting
    // down from 0xFFFE, which must not meet the cell ids counting up.
    kReuseInTables,
};
inline constexpr uint16_t kRowIds[2] = {0x0002, 0x0004};
inline constexpr uint16_t kFirstCellId = 0x0006;

// Where a block went.
struct Placed {
    uint16_t id = 0;
    uint8_t kind = 0;
    uint32_t position = 0;  // the block's start
    uint32_t end = 0;       // start + 16 * the header's length
};

// One block, byte by byte. Offsets count from the block's start; the header
// (length, id, byte 4, kind) is written when the block is placed. The block
// takes as many 16-byte units as its contents need, or the length set with
// Length when that is more; a smaller Length makes the header lie about it.
class Block {
public:
    explicit Block(uint8_t kind, std::optional<uint16_t> id = std::nullopt) : kind_(kind), id_(id) {}

    Block &U8(uint32_t offset, uint8_t value);
    Block &U16(uint32_t offset, uint16_t value);
    Block &Put(uint32_t offset, const Bytes &bytes);
    // Contents of at least this many bytes.
    Block &Size(uint32_t bytes);
    Block &Length(uint16_t units);
    Block &Byte4(uint8_t value);

    uint8_t kind() const { return kind_; }
    const std::optional<uint16_t> &id() const { return id_; }
    // The bytes as placed with `id`, padded to whole units.
    Bytes Encode(uint16_t id) const;

private:
    uint8_t kind_;
    std::optional<uint16_t> id_;
    Bytes body_ = Bytes(6, 0);
    std::optional<uint16_t> length_;
    uint8_t byte4_ = 0;
};

// A word frame (kind 0): paragraph format header, tab rulers, text.
struct WordFrame {
    std::optional<uint16_t> id;
    Text text;
    ParaFormat format;
    std::vector<TabRuler> rulers;
    // Written as a name block right after the frame; without it the frame's
    // name id is 0.
    std::optional<NameText> name;
};

// A linked text frame (kind 4): text only, read when a link list names it.
struct LinkedText {
    std::optional<uint16_t> id;
    Text text;
};

// A link-list block (kind 21).
struct LinkList {
    std::vector<uint16_t> ids;
    std::optional<uint16_t> id;
};

// A cell of a row: no block (an id with bit 0 set), a text cell of kind 7 or
// 8, or a blank cell block of another kind.
struct Cell {
    enum class Form : uint8_t { kNoBlock, kText7, kText8, kBlank };
    Form form = Form::kNoBlock;
    CellText text;
    uint8_t format = 0;  // byte 17: bits 6 and 7 give the alignment
    std::optional<uint16_t> id;
};
Cell TextCell(std::string_view chars, uint8_t format = 0);
Cell TextCell(CellText text, uint8_t format = 0);
Cell TextCell8(std::string_view chars, uint8_t format = 0);
Cell TextCell8(CellText text, uint8_t format = 0);
Cell EmptyCell();
Cell BlankCell();

// A row block (spreadsheet) or record block (database) with its cells.
struct Row {
    Row() = default;
    Row(std::initializer_list<Cell> cells) : cells(cells) {}
    explicit Row(std::vector<Cell> cells) : cells(std::move(cells)) {}
    // A row whose id in the row list is 0: no block, every cell empty.
    static Row NoBlock();

    std::vector<Cell> cells;
    bool noBlock = false;
    std::optional<int16_t> cellCount;  // the count stored at offset 6; cells.size() by default
    std::optional<uint16_t> id;
};

// A spreadsheet: table frame (kind 14), name block, column-description block
// (kind 20), then each row block followed by its cell blocks.
struct Spreadsheet {
    std::optional<uint16_t> id;
    std::vector<uint16_t> widths;  // width entries; the low byte is the width
    std::vector<Row> rows;
    // A table's name id is looked up even when it is 0, so a name block is
    // always written; an empty name by default.
    NameText name;
    std::optional<int16_t> columnCount;  // stored column count; widths.size() by default
    uint8_t flags = 0;                   // byte 83 of the table frame; bit 3 clear
};

// A database: table frame with bit 3 of byte 83 set, name block,
// column-description block, the names record with its name cells, then each
// record block followed by its cell blocks.
struct Database {
    std::optional<uint16_t> id;
    std::vector<uint16_t> widths;
    std::vector<Cell> names;  // the names record's cells
    std::vector<Row> records;
    NameText name;
    std::optional<int16_t> fieldCount;  // stored column count; widths.size() by default
    uint8_t flags = kTableFlagDatabase;
};

struct Frame;

// A container frame (kind 10 or 12) followed by its children in list order;
// each child's parent id is the container's.
struct Container {
    std::optional<uint16_t> id;
    std::vector<Frame> children;
    uint8_t kind = 10;
};

// Anything Document::Add places.
struct Frame {
    using Description = std::variant<WordFrame, LinkedText, LinkList, Spreadsheet, Database, Container, Block>;
    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Description, T &&> &&
                                                      !std::is_same_v<std::decay_t<T>, Frame>>>
    Frame(T &&frame) : description(std::forward<T>(frame)) {}  // NOLINT: descriptions convert implicitly
    Description description;
};

class Document {
public:
    // The first block follows a 16-byte file header whose first word is 1.
    Document() : Document(1) {}
    // The first block at 16 * firstBlock; the bytes before it are 0 but for
    // the first-block word.
    explicit Document(uint16_t firstBlock, IdScheme ids = IdScheme::kUnique);

    // Places the frame and what it refers to at the end of the document; the
    // frame's own block comes first.
    Placed Add(const Frame &frame);
    // Zero bytes up to `position`, a multiple of 16 not before the end.
    void PadTo(uint32_t position);
    // An even id not handed out before (nor as a cell id, with
    // kReuseInTables). Throws std::length_error when none is left.
    uint16_t NewId();

    uint32_t end() const { return static_cast<uint32_t>(data_.size()); }
    const Bytes &bytes() const { return data_; }
    // Every block placed, in file order.
    const std::vector<Placed> &blocks() const { return placed_; }
    // The first block placed with this id; a std::out_of_range if none.
    // With kReuseInTables, row and cell ids name many blocks.
    const Placed &At(uint16_t id) const;

private:
    Placed Place(const Frame &frame, uint16_t id, uint16_t parent);
    Placed Append(const Block &block, uint16_t id);
    uint16_t IdFor(const std::optional<uint16_t> &id) { return id ? *id : NewId(); }
    Placed PlaceWordFrame(const WordFrame &f, uint16_t id, uint16_t parent);
    Placed PlaceContainer(const Container &c, uint16_t id, uint16_t parent);
    Placed PlaceTable(uint16_t id, uint16_t parent, uint8_t flags, const NameText &name,
                      const std::vector<uint16_t> &widths, int16_t columnCount, const std::vector<Cell> *names,
                      const std::vector<Row> &rows);
    // `ownCellIds`: cells with ids of their own (a row that widens the table).
    void PlaceRow(const Row &row, uint16_t id, bool ownCellIds = false);
    void PlaceCell(const Cell &cell, uint16_t id);
    // The ids of a table's row list (the names record first), and for each
    // of `rows` whether it widens the table.
    std::vector<uint16_t> RowIds(const std::vector<Row> &rows, const Row *names, int16_t columnCount,
                                 std::vector<bool> &widens);
    uint16_t CellId(const Cell &cell, size_t column, bool own);

    Bytes data_;
    IdScheme ids_ = IdScheme::kUnique;
    uint16_t nextId_ = kFirstAutoId;
    // kReuseInTables: the last id counted down, the highest cell id given.
    uint32_t lowestOwnId_ = 0x10000;
    uint32_t highestCellId_ = 0;
    std::vector<Placed> placed_;
};

}  // namespace fw3::build

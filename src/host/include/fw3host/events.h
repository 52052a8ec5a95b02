// The document as a stream of events. A Session turns the filter's
// output-routine calls into these calls on a DocumentSink, in document
// order, in one pass. Every text, record and vector handed to a sink is
// valid only during the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/errors.h"

namespace fw3::host {

enum class SectionType : uint16_t { kText = 0, kSpreadsheet = 1, kDatabase = 2 };

// Character attributes as bits: bit 0 attribute 2, bit 1 attribute 3, bit 2
// attribute 4 (the bits of CellTextRecord).
using Attributes = uint16_t;
inline constexpr Attributes kAttribute2 = 1;
inline constexpr Attributes kAttribute3 = 2;
inline constexpr Attributes kAttribute4 = 4;

// A spreadsheet column: its letters and the stored width.
struct Column {
    std::string name;
    uint32_t width = 0;
};

// How a paragraph is aligned: the filter's codes 1 to 4; any other code
// (0 before a paragraph's format is announced) is kUnknown.
enum class ParagraphAlignment { kUnknown = 0, kLeft = 1, kRight = 2, kCenter = 3, kJustify = 4 };
constexpr ParagraphAlignment ParagraphAlignmentOf(uint16_t code) {
    return code >= 1 && code <= 4 ? static_cast<ParagraphAlignment>(code) : ParagraphAlignment::kUnknown;
}

// How a spreadsheet cell or a field's name is aligned: the filter's codes
// 1 right and 2 center; any other code is left.
enum class CellAlignment { kLeft, kRight, kCenter };
constexpr CellAlignment CellAlignmentOf(uint16_t code) {
    return code == 1 ? CellAlignment::kRight : code == 2 ? CellAlignment::kCenter : CellAlignment::kLeft;
}

// The word for an alignment that style sheets and OpenDocument use
// ("left", "right", "center", "justify"); null for kUnknown.
constexpr const char *AlignmentName(ParagraphAlignment a) {
    switch (a) {
        case ParagraphAlignment::kLeft: return "left";
        case ParagraphAlignment::kRight: return "right";
        case ParagraphAlignment::kCenter: return "center";
        case ParagraphAlignment::kJustify: return "justify";
        case ParagraphAlignment::kUnknown: break;
    }
    return nullptr;
}
constexpr const char *AlignmentName(CellAlignment a) {
    return a == CellAlignment::kRight ? "right" : a == CellAlignment::kCenter ? "center" : "left";
}

// A database field: its name (bytes in the document's code page), the
// stored width and the alignment code of its name cell.
struct Field {
    std::string name;
    uint32_t width = 0;
    uint16_t alignment = 0;  // the code, as the filter passed it
    CellAlignment align() const { return CellAlignmentOf(alignment); }
};

struct DocumentInfo {
    std::string path;        // as given to the session
    uint64_t fileSize = 0;
    uint16_t typeCode = 0;   // from VwStreamOpen's file information
    uint16_t version = 0;
    std::string formatName;  // "Framework III" (trailing spaces removed)
};

struct SectionInfo {
    uint32_t index = 0;  // counted from 1 in document order
    SectionType type = SectionType::kText;
    bool hasName = false;
    std::string name;              // bytes in the document's code page
    std::vector<Column> columns;   // spreadsheets
    std::vector<Field> fields;     // databases
};

struct TabStop {
    int32_t position = 0;  // twips
    uint16_t kind = 1;
    uint16_t leader = 0;
};

// The format a paragraph was announced with: twips and the alignment code 1
// to 4 as the filter passes them.
struct ParagraphFormat {
    int32_t marginLeft = 0, marginRight = 9360;
    int32_t left = 0, right = 0, firstLine = 0;
    uint16_t alignment = 0;
    std::vector<TabStop> tabStops;
    ParagraphAlignment align() const { return ParagraphAlignmentOf(alignment); }
};

// What a run of characters is.
enum class RunKind {
    kText,          // OutChar: characters of the text
    kSpecialSpace,  // OutCharEx kind 1: a special (hard) space
    kMarker,        // OutCharEx kind 2: the text of a page marker line
};

// How a spreadsheet cell came.
enum class CellKind {
    kNoBlock,  // OutCellEmpty: the cell has no block
    kBlank,    // OutCellText without text: a cell block with no content
    kText,     // OutCellText with text
};

struct Cell {
    uint32_t row = 0;     // counted from 0 within the section
    uint32_t column = 0;  // counted from 0
    CellKind kind = CellKind::kNoBlock;
    uint16_t alignment = 0;   // cell alignment code 0, 1 or 2
    Attributes attributes = 0;
    std::string_view text;    // bytes in the document's code page
    CellAlignment align() const { return CellAlignmentOf(alignment); }
};

struct FieldValue {
    uint32_t record = 0;  // counted from 0 within the section
    uint32_t index = 0;   // field index, counted from 0
    bool hasText = false; // false: no cell block (OutFieldText with null) or a cell without text
    bool hasBlock = false; // a cell block exists (OutFieldText with text, or OutFieldEmpty)
    std::string_view text;
};

// The consumer of a document. Calls come in this grammar:
//   BeginDocument  { BeginSection  section-content  EndSection }  [ DocumentDamaged ]  EndDocument
// text section:    { BeginParagraph { Text | Tab | LineBreak | PageMarker } EndParagraph }
// spreadsheet:     { { Cell } EndRow | ExtendColumns }
// database:        { { Field } EndRecord }
// A paragraph's text comes in runs: a run holds characters of one kind with
// one set of attributes; a long stretch may come as several runs.
class DocumentSink {
public:
    virtual ~DocumentSink() = default;
    virtual void BeginDocument(const DocumentInfo &) {}
    virtual void BeginSection(const SectionInfo &) {}
    // The spreadsheet's columns grew (a row had more cells than columns);
    // the section goes on with the columns in the new info.
    virtual void ExtendColumns(const SectionInfo &) {}
    virtual void BeginParagraph(const ParagraphFormat &) {}
    // Character codes as the filter passed them, untranslated.
    virtual void Text(std::u16string_view, Attributes, RunKind) {}
    virtual void Tab(Attributes) {}
    virtual void LineBreak() {}   // OutSpecial(3, 2)
    virtual void PageMarker() {}  // OutSpecial(4, 1): this paragraph is a page marker line
    virtual void EndParagraph() {}
    virtual void CellValue(const Cell &) {}
    virtual void EndRow(uint32_t /*row*/) {}
    virtual void FieldData(const FieldValue &) {}
    virtual void EndRecord(uint32_t /*record*/, uint32_t /*position*/) {}
    virtual void EndSection(const SectionInfo &) {}
    // The document is damaged, and what came before the damage is all there
    // is: the paragraph, row and section being read have been ended (a
    // database record cut short has not: its fields come without their
    // EndRecord), and EndDocument follows. Only a session that salvages
    // damaged documents calls it (SessionLimits::salvage).
    virtual void DocumentDamaged(const Damage &) {}
    virtual void EndDocument() {}
};

}  // namespace fw3::host

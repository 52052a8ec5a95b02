/*
 * Turns the filter's output calls into sink events. Characters gather in a run that goes out when
 * its look changes, it is full, or another event must follow it. Announcements gather in `pending`
 * until TakeAnnouncement opens a section or widens the current table, while cells and fields get
 * their numbers from counters kept here. Damage, a limit passed or an exception sets `aborted`,
 * after which Refuse turns calls away.
 */
#include "translator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace fw3::host {
namespace {

// Copies up to the first zero or the limit, so a name that fills its array without a zero is taken
// whole.
std::string Bounded(const char *text, size_t limit) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, limit));
}

}  // namespace

Translator::Translator(const SessionLimits &limits, SessionStats &stats, const FileHostFile &file, uint64_t fileSize)
    : limits(&limits), stats(&stats), file(&file) {
    // With a base of 1000 and 10 calls per byte, a file of 200 bytes may make 3000 calls.
    callBudget = limits.callsBase + limits.callsPerByte * fileSize;
    // At least 1, because Append stores a character after each flush even when the configured run
    // length is 0.
    runCapacity = static_cast<uint32_t>(std::clamp<size_t>(limits.runLength, 1, UINT32_MAX / 2));
    runBuffer.reset(new char16_t[runCapacity]);  // left uninitialized: written before read
}

// What the translator knew that a place keeps, each field of the
// translator with the place's own: `op(translator's, place's)`.
template <typename T, typename P, typename Op>
void Translator::PairFields(T &t, P &p, Op op) {
    op(t.inSection, p.inSection);
    op(t.current, p.section);
    op(t.sectionCount, p.sectionCount);
    op(t.format, p.format);
    op(t.attributes, p.attributes);
    op(t.row, p.row);
    op(t.record, p.record);
}

// Column, field number, open paragraph and pending run are not kept. ReturnTo sets them to none,
// so a place is good only where none of them is under way.
void Translator::SaveTo(Place &p) const {
    PairFields(*this, p, [](const auto &from, auto &to) { to = from; });
}

void Translator::ReturnTo(const Place &p) {
    aborted = false;
    error = nullptr;
    damage.reset();
    tooLarge.clear();
    runSize = runCounted = fastEnd = 0;
    pendingTyped = false;
    PairFields(*this, p, [](auto &to, const auto &from) { to = from; });
    inTabs = inParagraph = false;
    column = field = 0;
    sectionBreak = documentEnd = stopAtBreaks = false;
}

// False means the call must not be carried out, because the reading had stopped already or stops
// here. A call count equal to the budget still passes, so the subtraction in AllowShortWay cannot
// go below zero.
bool Translator::Refuse(bool content) {
    if (aborted) return false;
    if (limits->refuseBeyondEnd) {
        if (file->beyondEnd) {
            NoteDamage("it refers to data beyond the end of the file (truncated?)", true);
            return false;
        }
        // In a whole document the filter reads past the last byte only
        // when it looks for the next frame after the last one; content
        // after that means it looked for blocks that are not there.
        if (content && file->endReached) {
            NoteDamage("blocks it refers to are missing from the file (truncated?)", true);
            return false;
        }
    }
    if (stats->outputCalls > callBudget) {
        NoteDamage("the document never reports its end (more than " + std::to_string(callBudget) + " output calls)");
        return false;
    }
    return true;
}

void Translator::NoteDamage(const std::string &why, bool atEnd) {
    // The first cause wins: later damage is often only its consequence, and an exception already
    // caught ranks before both. The position is cut to the file size, since a read may have aimed
    // past it.
    if (!damage && !error) {
        damage = fw3::host::Damage{why, std::min(file->position, file->size)};
        damageAtEnd = atEnd;
    }
    aborted = true;
    // Closes the short way as well, or characters would still enter the run without passing
    // Refuse.
    fastEnd = 0;
}

bool Translator::CountCell() {
    // Cells and database fields share this count. With a limit of 100 the hundredth passes, and
    // the next one stops the reading.
    if (++stats->cells <= limits->maxCells) return true;
    if (tooLarge.empty() && !error)
        tooLarge = "its tables hold more than " + std::to_string(limits->maxCells) + " cells";
    aborted = true;
    fastEnd = 0;
    return false;
}

void Translator::Fail() {
    // Works only inside a catch block, where current_exception has something to give. The first
    // exception is kept.
    if (!error) error = std::current_exception();
    aborted = true;
    fastEnd = 0;
}

void Translator::ClearRun() {
    // Sync has to come first: once both counters are zero, the characters that came by the short
    // way can no longer be told from counted ones.
    Sync();
    runSize = runCounted = 0;
    fastEnd = 0;
}

// ---- Sections ----

void Translator::BeginAnnouncement() {
    pendingTyped = false;
    pending = SectionInfo{};
}

void Translator::TakeAnnouncement() {
    if (!pendingTyped) return;
    // An unnamed spreadsheet announcement with more columns than the open one widens it: 3 columns
    // followed by 5 goes on as the same table. With 3 again, or with a name, a new section begins.
    const bool extension = inSection && current.type == SectionType::kSpreadsheet &&
                           pending.type == SectionType::kSpreadsheet && !pending.hasName &&
                           pending.columns.size() > current.columns.size();
    if (extension) {
        // Ends a row begun under the old width before the columns change, as its remaining cells
        // will not come.
        if (column != 0) EndRow();
        current.columns = std::move(pending.columns);
        sink->ExtendColumns(current);
        return;
    }
    CloseSection();
    OpenSection(std::move(pending));
}

void Translator::EnsureSection() {
    if (inSection) return;
    // Content outside an announced section: take it as text.
    SectionInfo implicit;
    implicit.type = SectionType::kText;
    OpenSection(std::move(implicit));
}

void Translator::OpenSection(SectionInfo info) {
    // Numbers start at 1, and sections opened by EnsureSection count too.
    info.index = ++sectionCount;
    ++stats->sections;
    current = std::move(info);
    inSection = true;
    row = column = record = field = 0;
    inParagraph = false;
    // Drops any text left over, so the section before must have been flushed by CloseSection.
    ClearRun();
    sink->BeginSection(current);
}

void Translator::CloseSection() {
    if (!inSection) return;
    // Text goes out before the paragraph that holds it ends, and both before the section. A second
    // call finds inSection false and does nothing.
    FlushRun();
    if (inParagraph) {
        inParagraph = false;
        sink->EndParagraph();
    }
    if (current.type == SectionType::kSpreadsheet && column != 0) EndRow();
    inSection = false;
    sink->EndSection(current);
}

// ---- Word text ----

void Translator::EnsureParagraph() {
    EnsureSection();
    if (inParagraph) return;
    inParagraph = true;
    // The format is taken as it stands now, so indents, margins or tabs set later show from the
    // next paragraph on.
    sink->BeginParagraph(format);
}

void Translator::FlushRun() {
    if (runSize == 0) return;
    Sync();
    fastEnd = 0;
    const std::u16string_view text(runBuffer.get(), runSize);
    runSize = runCounted = 0;
    // The view points into runBuffer, which the next run overwrites, so a sink that keeps the text
    // has to copy it.
    sink->Text(text, runAttributes, runKind);
}

// Called only inside an output routine (after Enter, which counted it).
void Translator::Append(uint16_t ch, RunKind kind) {
    EnsureParagraph();
    // With room for 4 characters, abcdef goes out as abcd and ef. A change of attributes or kind
    // cuts a run in the same way.
    if (runSize != 0 && (runAttributes != attributes || runKind != kind || runSize >= runCapacity)) FlushRun();
    if (runSize == 0) {
        runAttributes = attributes;
        runKind = kind;
    }
    runBuffer[runSize++] = static_cast<char16_t>(ch);
    runCounted = runSize;
}

// After a character of plain text: lets the next ones take the short way
// while nothing that would change them can happen in between.
void Translator::AllowShortWay() {
    // An observer has to see each call, so it rules the short way out.
    if (aborted || observer != nullptr || runKind != RunKind::kText) return;
    if (limits->refuseBeyondEnd && (file->beyondEnd || file->endReached)) return;
    const uint64_t room = callBudget - stats->outputCalls;  // Enter let this call through
    const uint32_t left = runCapacity - runSize;
    // Ends at the nearer of budget and buffer: at 10 characters of 256, a room of 1000 calls gives
    // 256 and a room of 5 gives 15. The character after that comes through OutChar again.
    fastEnd = runSize + (room < left ? static_cast<uint32_t>(room) : left);
}

void Translator::OutChar(uint16_t ch) {
    Append(ch, RunKind::kText);
    AllowShortWay();
}

void Translator::OutCharEx(uint16_t ch, uint16_t kind) {
    Append(ch, kind == 1 ? RunKind::kSpecialSpace : kind == 2 ? RunKind::kMarker : RunKind::kText);
}

void Translator::OutSpecial(uint16_t kind, uint16_t subKind) {
    // Each known pair flushes first, so ab, tab, c reaches the sink in that order. Unknown pairs
    // do nothing and open no paragraph.
    if (kind == 1 && subKind == 1) {
        EnsureParagraph();
        FlushRun();
        sink->Tab(attributes);
    } else if (kind == 3 && subKind == 2) {
        EnsureParagraph();
        FlushRun();
        sink->LineBreak();
    } else if (kind == 4 && subKind == 1) {
        EnsureParagraph();
        FlushRun();
        sink->PageMarker();
    }
}

void Translator::OutCharAttr(uint16_t attribute, uint16_t on) {
    if (attribute < 2 || attribute > 4) return;
    // Attributes 2, 3 and 4 become bits 1, 2 and 4: from 1, switching 4 on gives 5, then switching
    // 2 off gives 4. The open run is not touched; Append cuts it when the next character differs.
    auto bit = static_cast<Attributes>(1u << (attribute - 2));
    attributes = on != 0 ? static_cast<Attributes>(attributes | bit) : static_cast<Attributes>(attributes & ~bit);
}

void Translator::OutParaIndents(int32_t left, int32_t right, int32_t firstLine) {
    format.left = left;
    format.right = right;
    format.firstLine = firstLine;
}

void Translator::OutTabsBegin() {
    inTabs = true;
    tabs.clear();
}

void Translator::OutTabsEnd() {
    // The finished list replaces the old one whole, so a begin and end with no stops between them
    // clears the tabs. An end without a begin changes nothing.
    if (inTabs) format.tabStops = tabs;
    inTabs = false;
}

void Translator::OutTabStop(const TabStopRecord *stop) {
    // The filter announces at most 32 stops; more are not kept.
    if (inTabs && stop != nullptr && tabs.size() < 64) tabs.push_back({stop->position, stop->kind, stop->leader});
}

void Translator::OutMargins(int32_t left, int32_t right) {
    format.marginLeft = left;
    format.marginRight = right;
}

int32_t Translator::OutBreak(uint16_t kind, uint32_t value) {
    switch (kind) {
        case kBreakParagraph:
            // A break with no text before it still gives the sink an empty paragraph, begun and
            // ended.
            EnsureParagraph();
            FlushRun();
            inParagraph = false;
            sink->EndParagraph();
            // Read after EndParagraph, for the sink may ask for the stop during that very call, as
            // PageSink does when the paragraph fills its page.
            return stopAtBreaks ? 1 : 0;
        case kBreakCell: return stopAtBreaks ? 1 : 0;
        case kBreakDocument: documentEnd = true; return 0;
        // Only notes the break. The section stays open until TakeAnnouncement or CloseSection ends
        // it.
        case kBreakSection: sectionBreak = true; return 0;
        case kBreakRecord:
            if (InTable(SectionType::kDatabase)) {
                // The sink gets the number from 0 before it moves on. The answer stays 0 even when
                // a stop is wanted, as a database is divided into pages by the sink itself.
                sink->EndRecord(record, value);
                ++record;
                field = 0;
            }
            return 0;
        default: return 0;
    }
}

// ---- Tables ----

void Translator::EndRow() {
    sink->EndRow(row);
    ++row;
    // Column 0 stands for no row begun; TakeAnnouncement and CloseSection test it to end a
    // half-filled row.
    column = 0;
}

void Translator::NextCell(Cell &cell) {
    if (!CountCell()) return;
    cell.row = row;
    cell.column = column;
    sink->CellValue(cell);
    // With 3 columns the third cell ends the row. With none announced, each cell is a row of its
    // own.
    if (++column >= current.columns.size()) EndRow();
}

void Translator::OutCellEmpty(const CellEmptyRecord *) {
    if (!InTable(SectionType::kSpreadsheet)) return;
    Cell cell;
    cell.kind = CellKind::kNoBlock;
    NextCell(cell);
}

void Translator::OutCellText(const CellTextRecord *cellRecord, uint16_t length, const char *text, uint16_t) {
    if (!InTable(SectionType::kSpreadsheet)) return;
    Cell cell;
    if (cellRecord != nullptr) {
        cell.alignment = cellRecord->alignment;
        // Keeps the three bits that OutCharAttr also uses.
        cell.attributes = cellRecord->attributes & 7;
    }
    if (text != nullptr) {
        cell.kind = CellKind::kText;
        cell.text = std::string_view(text, strnlen(text, length));
    } else {
        // A cell record without text is blank, which is not the same as the kNoBlock of
        // OutCellEmpty; ShownContent holds back only the latter.
        cell.kind = CellKind::kBlank;
    }
    NextCell(cell);
}

void Translator::AddField(const char *text, uint16_t length, bool block) {
    if (!InTable(SectionType::kDatabase) || !CountCell()) return;
    FieldValue value;
    value.record = record;
    value.index = field++;
    // Three cases reach the sink: block and text, a block without text from OutFieldEmpty, and
    // neither when OutFieldText gets a null.
    value.hasBlock = block;
    value.hasText = text != nullptr;
    if (text != nullptr) value.text = std::string_view(text, strnlen(text, length));
    sink->FieldData(value);
}

void Translator::OutFieldEmpty(uint16_t) { AddField(nullptr, 0, true); }

void Translator::OutFieldText(const char *text, uint16_t length, uint16_t) {
    AddField(text, length, text != nullptr);
}

void Translator::OutColumnInfo(const ColumnInfoRecord *r) {
    if (r == nullptr) return;
    if (pending.columns.size() >= kMaxColumns) return NoteDamage("more than 65536 columns announced");
    pending.columns.push_back({Bounded(r->name, sizeof r->name), r->width});
}

void Translator::OutFieldInfo(const FieldInfoRecord *r) {
    if (r == nullptr) return;
    if (pending.fields.size() >= kMaxColumns) return NoteDamage("more than 65536 fields announced");
    pending.fields.push_back({Bounded(r->name, sizeof r->name), r->width, r->alignment});
}

void Translator::OutSectionType(uint16_t type) {
    // Starts the announcement afresh, so a name, columns or fields given before the type are lost.
    pending = SectionInfo{};
    pending.type = type == 1 ? SectionType::kSpreadsheet : type == 2 ? SectionType::kDatabase : SectionType::kText;
    pendingTyped = true;
}

void Translator::OutSectionName(const char *name) {
    // Set even for a null or empty name, and enough to keep TakeAnnouncement from treating the
    // section as a widening.
    pending.hasName = true;
    pending.name = Bounded(name, 500);
}

// The answer to code 1 holds the first column in its low half and the last in its high half: 4
// columns give 0x00030000, none give 0xFFFF0000. Other codes get 0.
void Translator::OutQuery(uint16_t code, uint32_t *answer) {
    if (answer == nullptr) return;
    if (code != 1) {
        *answer = 0;
        return;
    }
    // The whole row: columns 0 to the last announced one. With no columns
    // (or when stopping) the range is empty: last below first.
    int32_t last = aborted ? -1 : static_cast<int32_t>(inSection ? current.columns.size() : 0) - 1;
    // Without this limit, 65536 columns would give a last column of 0xFFFF, the same word as the
    // empty range.
    if (last > 0x7FFF) last = 0x7FFF;
    *answer = static_cast<uint32_t>(static_cast<uint16_t>(last)) << 16;
}

}  // namespace fw3::host

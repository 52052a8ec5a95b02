// The event translator: turns the filter's output-routine calls into the
// events of a DocumentSink (fw3host/events.h), in document order, in one
// pass, as the content listener of a document-import library turns its
// parser's calls into a document. It has one member for every output
// routine, named after it (callbacks.cpp calls them), and keeps
// what a document's calls must agree on: the section being announced and
// the one being read, the paragraph's format, the run of characters being
// gathered, the row and the field.
//
// It also decides when to stop: after a sink threw, or when the file shows
// damage or the document never ends, every further call is refused, and the
// filter is asked to stop where it can.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw3filter/fw3filter.h"
#include "fw3host/events.h"
#include "fw3host/errors.h"
#include "fw3host/host_file.h"
#include "fw3host/place.h"
#include "fw3host/reading.h"
#include "fw3host/trace.h"

namespace fw3::host {

class Translator {
public:
    // For a file of `fileSize` bytes read under `limits`, counting in
    // `stats`; `file` is the file's state, which the refusals look at.
    Translator(const SessionLimits &limits, SessionStats &stats, const FileHostFile &file, uint64_t fileSize);

    // Where the events go and who sees each call (null: nobody).
    void SetSink(DocumentSink *to) { sink = to; }
    void SetObserver(CallObserver *to) { observer = to; }
    // The observer of a call that is taken; null while calls are refused.
    CallObserver *ObserverOfCall() const { return observer == nullptr || aborted ? nullptr : observer; }
    // Where a trace line is made for an observer that keeps no lines of its
    // own. The translator's, not the thread's: a thread-local object with a
    // destructor is destroyed, in the mingw-w64 runtime, after the storage
    // under it was given back (the emulated thread-local storage is freed
    // first), so its destructor would free what another thread now holds.
    TraceBuffer &ScratchLine() {
        scratchLine.clear();
        return scratchLine;
    }

    // The generation of the slot the translator holds (fw3host callbacks).
    uint32_t Generation() const { return generation; }
    void SetGeneration(uint32_t g) { generation = g; }

    // The short way of a character of plain text: one test, one store;
    // false when the character must take the long way (OutChar).
    bool TakeShortWay(uint16_t ch) {
        if (runSize >= fastEnd) return false;
        runBuffer[runSize++] = static_cast<char16_t>(ch);
        return true;
    }
    // The word that closes the short way, for the file to clear when it
    // reaches its end (InputFile::ClearOnEnd).
    uint32_t *ShortWayEnd() { return &fastEnd; }

    // Why the calls are refused, if they are: the sink's exception, the
    // tables' size, the damage seen (and whether it was data wanted from
    // beyond the file's end).
    const std::exception_ptr &SinkError() const { return error; }
    bool SinkFailed() const { return static_cast<bool>(error); }
    const std::string &TooLarge() const { return tooLarge; }
    const std::optional<Damage> &FoundDamage() const { return damage; }
    bool DamageAtEnd() const { return damageAtEnd; }

    // The breaks seen since ClearBreaks.
    bool SectionBreak() const { return sectionBreak; }
    bool DocumentEnd() const { return documentEnd; }
    void ClearBreaks() { sectionBreak = documentEnd = false; }
    // While set, the read returns at the next paragraph or cell break (how
    // a pager ends a page at a place it can come back to).
    void StopAtBreaks(bool on) { stopAtBreaks = on; }

    bool InSection() const { return inSection; }
    // The next record of the database being read is record `n` (counted
    // from 0): for a page whose records are read one by one.
    void CountRecordsFrom(uint32_t n) {
        record = n;
        field = 0;
    }
    const SectionInfo &Current() const { return current; }
    uint32_t SectionCount() const { return sectionCount; }
    // Between paragraphs and rows: nothing gathered, no row begun.
    bool AtBoundary() const { return sectionBreak || (!inParagraph && runSize == 0 && column == 0); }

    // What a place keeps of the translator, and the translator put back as
    // it stood there: between paragraphs and rows, nothing refused,
    // nothing pending.
    void SaveTo(Place &p) const;
    void ReturnTo(const Place &p);

    // Before each call of an output routine: counts it, and false when it is
    // to be refused. `content`: the call carries content (every routine but
    // OutBreak).
    bool Enter(bool content) {
        Sync();
        fastEnd = 0;
        ++stats->outputCalls;
        // The common case in a few tests, inline; the reasons to stop out of
        // line.
        if (!aborted && !(limits->refuseBeyondEnd && (file->beyondEnd || (content && file->endReached))) &&
            stats->outputCalls <= callBudget)
            return true;
        return Refuse(content);
    }
    // A sink threw: the exception is kept for the session to rethrow.
    void Fail();
    // Calls are taken again after damage a driver passes over.
    void ForgetDamage() {
        aborted = false;
        damage.reset();
        damageAtEnd = false;
    }
    // Counts the calls that took the short way.
    void Sync() {
        stats->outputCalls += runSize - runCounted;
        runCounted = runSize;
    }

    // Between the section announcements of the session's driver.
    void BeginAnnouncement();
    // The announcement made: a new section, or more columns for the
    // spreadsheet being read.
    void TakeAnnouncement();
    void CloseSection();

    // One member per output routine.
    void OutChar(uint16_t ch);
    void OutCharEx(uint16_t ch, uint16_t kind);
    void OutSpecial(uint16_t kind, uint16_t subKind);
    void OutCharAttr(uint16_t attribute, uint16_t on);
    void OutParaAlign(uint16_t alignment) { format.alignment = alignment; }
    void OutParaIndents(int32_t left, int32_t right, int32_t firstLine);
    void OutTabsBegin();
    void OutTabsEnd();
    void OutTabStop(const TabStopRecord *stop);
    void OutMargins(int32_t left, int32_t right);
    int32_t OutBreak(uint16_t kind, uint32_t value);
    void OutCellEmpty(const CellEmptyRecord *cell);
    void OutCellText(const CellTextRecord *cell, uint16_t length, const char *text, uint16_t reserved);
    void OutFieldEmpty(uint16_t reserved);
    void OutFieldText(const char *text, uint16_t length, uint16_t reserved);
    void OutColumnsBegin() { pending.columns.clear(); }
    void OutFieldsBegin() { pending.fields.clear(); }
    void OutColumnInfo(const ColumnInfoRecord *column);
    void OutFieldInfo(const FieldInfoRecord *field);
    void OutColumnsEnd() {}
    void OutFieldsEnd() {}
    void OutSectionType(uint16_t type);
    void OutSectionName(const char *name);
    void OutQuery(uint16_t code, uint32_t *answer);

private:
    // First, together: what the short way of a character looks at
    // (TakeShortWay). The run being gathered is runSize codes in runBuffer
    // (room for runCapacity). Characters of plain text reach it by that way
    // (one test, one store) while runSize < fastEnd; every other call, and
    // anything that changes what a character would do (attributes, a break,
    // stopping, the file's end flags, the call budget), sets fastEnd to 0
    // first. The calls taken the short way are counted when the run is
    // brought up to date (Sync): the codes from runCounted on.
    uint32_t generation = 0;
    uint32_t runSize = 0;
    uint32_t fastEnd = 0;
    uint32_t runCounted = 0;
    std::unique_ptr<char16_t[]> runBuffer;
    uint32_t runCapacity = 0;

    DocumentSink *sink = nullptr;
    CallObserver *observer = nullptr;
    TraceBuffer scratchLine;
    const SessionLimits *limits;
    SessionStats *stats;
    const FileHostFile *file;

    // Stopping.
    bool aborted = false;
    std::exception_ptr error;
    // The damage found: why, and where the file was being read (its end
    // when that was beyond it).
    std::optional<Damage> damage;
    bool damageAtEnd = false;   // `damage` is data wanted from beyond the file's end
    std::string tooLarge;  // why the tables are refused, when they are
    uint64_t callBudget = 0;

    // Section announcements: the one being made (pending) and the section
    // being read (current).
    bool pendingTyped = false;
    SectionInfo pending;
    bool inSection = false;
    SectionInfo current;
    uint32_t sectionCount = 0;

    // Breaks seen during the current read.
    bool sectionBreak = false;
    bool documentEnd = false;
    bool stopAtBreaks = false;

    // Word text.
    ParagraphFormat format;
    std::vector<TabStop> tabs;
    bool inTabs = false;
    bool inParagraph = false;
    Attributes attributes = 0;
    Attributes runAttributes = 0;
    RunKind runKind = RunKind::kText;

    // Tables.
    uint32_t row = 0, column = 0;
    uint32_t record = 0, field = 0;

    static constexpr size_t kMaxColumns = 65536;

    // Each field a place keeps with the place's own: `op(translator's, place's)`.
    template <typename T, typename P, typename Op>
    static void PairFields(T &t, P &p, Op op);
    [[gnu::noinline, gnu::cold]] bool Refuse(bool content);
    void NoteDamage(const std::string &why, bool atEnd = false);
    // Counts a cell or field; false (and stopping) past the limit.
    bool CountCell();
    void ClearRun();
    void EnsureSection();
    void OpenSection(SectionInfo info);
    void EnsureParagraph();
    void FlushRun();
    void Append(uint16_t ch, RunKind kind);
    void AllowShortWay();
    bool InTable(SectionType type) const { return inSection && current.type == type; }
    // Ends the spreadsheet row being read: its cells have come.
    void EndRow();
    void NextCell(Cell &cell);
    void AddField(const char *text, uint16_t length, bool block);
};

}  // namespace fw3::host

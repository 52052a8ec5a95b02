// One document read through the filter, in the host's order of calls:
//
//   VwAllocProc, VwLocalUp, VwSetSoRtn for each output routine, VwSetUser,
//   VwStreamOpen, { VwStreamSection, VwStreamRead ... until OutBreak 3 or 2 },
//   VwLocalDown, VwFreeProc
//
// The output-routine calls become DocumentSink events. The user words
// passed to VwSetUser are a slot number and a generation in a table of
// running sessions, never a pointer: the words are 32-bit.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "fw3host/events.h"
#include "fw3host/filter_library.h"

namespace fw3::host {

// Sees every output-routine call as the filter made it, with the host's
// answer, before the call becomes events (for traces).
class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void OnChar(uint16_t) {}
    virtual void OnCharEx(uint16_t, uint16_t) {}
    virtual void OnSpecial(uint16_t, uint16_t) {}
    virtual void OnCharAttr(uint16_t, uint16_t) {}
    virtual void OnParaAlign(uint16_t) {}
    virtual void OnParaIndents(int32_t, int32_t, int32_t) {}
    virtual void OnTabsBegin() {}
    virtual void OnTabsEnd() {}
    virtual void OnTabStop(const TabStopRecord *) {}
    virtual void OnMargins(int32_t, int32_t) {}
    virtual void OnBreak(uint16_t, uint32_t, int32_t /*answer*/) {}
    virtual void OnCellEmpty(const CellEmptyRecord *) {}
    virtual void OnCellText(const CellTextRecord *, uint16_t, const char *, uint16_t) {}
    virtual void OnFieldEmpty(uint16_t) {}
    virtual void OnFieldText(const char *, uint16_t, uint16_t) {}
    virtual void OnColumnsBegin() {}
    virtual void OnFieldsBegin() {}
    virtual void OnColumnInfo(const ColumnInfoRecord *) {}
    virtual void OnFieldInfo(const FieldInfoRecord *) {}
    virtual void OnColumnsEnd() {}
    virtual void OnFieldsEnd() {}
    virtual void OnSectionType(uint16_t) {}
    virtual void OnSectionName(const char *) {}
    virtual void OnQuery(uint16_t, uint32_t /*answer stored*/) {}
};

struct SessionLimits {
    // VwStreamRead calls in a row that make no output-routine call.
    uint32_t idleReads = 64;
    // Output-routine calls per byte of the file, plus a fixed allowance.
    uint64_t callsPerByte = 4096;
    uint64_t callsBase = uint64_t(1) << 24;
    // Sections: one per 16-byte block at most, plus an allowance.
    uint64_t sectionsBase = 1024;
    // Longest run of characters handed to a sink in one call.
    size_t runLength = 4096;
    // A document that asks for positions beyond the end of the file is
    // treated as damaged.
    bool refuseBeyondEnd = true;
};

struct SessionStats {
    uint64_t outputCalls = 0;
    uint64_t reads = 0;     // VwStreamRead calls
    uint64_t sections = 0;
};

class Session {
public:
    explicit Session(const FilterLibrary &filter, SessionLimits limits = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Reads the document at `path` to its end, handing events to `sink`
    // (and every call to `observer` when given). Throws Error: kInput when
    // the file cannot be read, kNoContent when the filter finds no frame,
    // kDamaged when the document is damaged or never ends; exceptions from
    // the sink pass through after the filter's call has returned.
    void Run(const std::string &path, DocumentSink &sink, CallObserver *observer = nullptr);

    const SessionStats &stats() const { return stats_; }

    struct State;  // the translation of calls into events

private:
    const FilterLibrary &filter_;
    SessionLimits limits_;
    SessionStats stats_;
};

}  // namespace fw3::host

// One document read through the filter, in the host's order of calls:
//
//   VwAllocProc, VwLocalUp, VwSetSoRtn for each output routine, VwSetUser,
//   VwStreamOpen, { VwStreamSection, VwStreamRead ... until OutBreak 3 or 2 },
//   VwLocalDown, VwFreeProc
//
// The output-routine calls become DocumentSink events (fw3host/translator.h);
// the host's routines are installed by fw3host/callbacks.h.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "fw3host/events.h"
#include "fw3host/filter_library.h"

namespace fw3::host {

class TraceBuffer;  // fw3host/trace.h

// Sees every output-routine call as the filter made it, with the host's
// answer, as one line of the trace format (fw3host/trace.h, without its line
// end), before the call becomes events.
class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void OnCall(int routine, std::string_view line) = 0;
    // An observer that gathers the lines in a buffer of its own can have
    // each line made straight into it, with its line end: the buffer to
    // append the next line to (OnCall then sees the line there, without its
    // end), or null for a buffer of the session's.
    virtual TraceBuffer *Lines() { return nullptr; }
    // After the document's last call, when it was read to its end (or, when
    // the session salvages, up to its damage).
    virtual void OnEnd() {}
};

// Ten million cells: far more than a spreadsheet held in a DOS machine's
// memory stores, and more than the widest extent commonly used (256 columns
// by 32 767 rows); a document declaring more stops in well under a second.
inline constexpr uint64_t kDefaultMaxCells = 10'000'000;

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
    // Cells of spreadsheets and fields of databases, counted over the
    // whole document: a table declares its grid, and a few bytes can
    // declare billions of cells, each of them an output call.
    uint64_t maxCells = kDefaultMaxCells;
    // A document that asks for positions beyond the end of the file is
    // treated as damaged.
    bool refuseBeyondEnd = true;
    // A damaged document is ended for the sink with what was read before
    // the damage (DocumentSink::DocumentDamaged, then EndDocument) instead
    // of an Error; Session::damage() says what happened.
    bool salvage = false;
};

struct SessionStats {
    uint64_t fileSize = 0;  // the document's size, once it is open
    uint64_t cells = 0;     // spreadsheet cells and database fields
    uint64_t outputCalls = 0;
    uint64_t reads = 0;     // VwStreamRead calls
    uint64_t sections = 0;
    uint64_t fileReads = 0;  // system reads of the document's file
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
    // kDamaged when the document is damaged or never ends, kTooLarge when
    // its tables hold more cells than the limits allow; exceptions from
    // the sink pass through after the filter's call has returned.
    //
    // With limits.salvage, damage after the document's opening ends the
    // reading instead: the sink's document is ended (see DocumentSink::
    // DocumentDamaged), the observer's OnEnd is called, and Run returns with
    // damage() set. When the sink's EndDocument then finds nothing to show
    // (ShownContent's kNoContent), the damage is thrown as without salvage.
    void Run(const std::string &path, DocumentSink &sink, CallObserver *observer = nullptr);

    const SessionStats &stats() const { return stats_; }
    // The damage the last Run salvaged from, if any.
    const std::optional<Damage> &damage() const { return damage_; }

private:
    const FilterLibrary &filter_;
    SessionLimits limits_;
    SessionStats stats_;
    std::optional<Damage> damage_;
};

}  // namespace fw3::host

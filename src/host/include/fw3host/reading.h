// What a reading of a document is given and what it counts, whichever
// driver reads it (Session, DocumentReader): the limits that refuse a
// damaged or endless document, the counts of the work done, and an
// observer of every output-routine call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace fw3::host

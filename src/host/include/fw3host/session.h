// One document read through the filter, in the host's order of calls:
//
//   VwAllocProc, VwLocalUp, VwSetSoRtn for each output routine, VwSetUser,
//   VwStreamOpen, { VwStreamSection, VwStreamRead ... until OutBreak 3 or 2 },
//   VwLocalDown, VwFreeProc
//
// The output-routine calls become DocumentSink events (the
// translator); the host's routines are installed by its callbacks.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "fw3host/events.h"
#include "fw3host/filter_library.h"
#include "fw3host/reading.h"

namespace fw3::host {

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

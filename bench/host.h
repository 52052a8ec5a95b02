// The benchmark host: reads whole documents through the filter's routine
// table, as any host does, with output routines that only count. Nothing
// here allocates while a document is read.
#pragma once

#include <cstdint>

#include "fw3filter/fw3filter.h"
#include "kit/filter_api.h"

namespace fw3::bench {

struct Counts {
    uint64_t chars = 0;   // OutChar and OutCharEx
    uint64_t cells = 0;   // spreadsheet cells and database fields
    uint64_t records = 0; // database records
    uint64_t descriptions = 0;  // columns (OutColumnInfo) and fields (OutFieldInfo) announced
    uint64_t other = 0;   // every other output routine
};

// The filter from the shared library the build made (loaded with dlopen,
// routines from its VwGetRtns); the linked static library when the shared
// one cannot be loaded.
const kit::FilterApi &Filter();

// The host's OutChar, which the floor calls once per byte as the filter
// calls it once per character: both pay for the same routine.
OutCharFn HostOutChar();
// The counts that the routines called with user1 0 add to.
void CountInto(Counts &counts);

// Reads the document behind `file` from VwStreamOpen to the end of the
// document; false when the filter found no frame or never reached the end.
bool ReadDocument(const kit::FilterApi &api, HostFile *file, Counts &counts);

}  // namespace fw3::bench

// The filter as a host sees it: the routines of its routine table, typed.
// LinkedFilter() is the filter linked into the test program; a host that
// loads the shared library builds the same table from the VwGetRtns it found.
#pragma once

#include "fw3filter/fw3filter.h"
#include "fw3host/routines.h"

namespace fw3::kit {

struct FilterApi : host::FilterRoutines {
    // Fetches the 19-entry routine table through `getRtns`.
    static FilterApi FromTable(VwGetRtnsFn getRtns);
};

#if defined(FW3_KIT_SHARED_FILTER)
// The end-to-end programs link no filter: theirs is the shared library at
// the path FW3_KIT_SHARED_FILTER (libfw3filter.so, or fw3filter.dll under
// wine), loaded at run time and looked up by name as a host does. A load
// failure ends the program with a message.
const FilterApi &SharedFilter();
inline const FilterApi &LinkedFilter() { return SharedFilter(); }
#else
// The filter linked into this program (the static library in the tests).
inline const FilterApi &LinkedFilter() {
    static const FilterApi api = FilterApi::FromTable(&VwGetRtns);
    return api;
}
#endif

}  // namespace fw3::kit

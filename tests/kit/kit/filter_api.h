// The filter as a host sees it: the routines of its routine table, typed.
// LinkedFilter() is the filter linked into the test program; a host that
// loads the shared library builds the same table from the VwGetRtns it found.
#pragma once

#include "fw3filter/fw3filter.h"

namespace fw3::kit {

struct FilterApi {
    VwStreamOpenFn StreamOpen = nullptr;
    VwStreamSectionFn StreamSection = nullptr;
    VwStreamReadFn StreamRead = nullptr;
    VwStreamTellFn StreamTell = nullptr;
    VwStreamSeekFn StreamSeek = nullptr;
    VwGetInfoFn GetInfo = nullptr;
    VwGetDataFn GetData = nullptr;
    VwSetDataFn SetData = nullptr;
    VwLocalUpFn LocalUp = nullptr;
    VwLocalDownFn LocalDown = nullptr;
    VwAllocProcFn AllocProc = nullptr;
    VwFreeProcFn FreeProc = nullptr;
    VwSetUserFn SetUser = nullptr;
    VwSetSoRtnFn SetSoRtn = nullptr;
    VwStreamCloseFn StreamClose = nullptr;
    VwGetSectionDataFn GetSectionData = nullptr;
    VwSetSectionDataFn SetSectionData = nullptr;
    VwStreamReadRecordFn StreamReadRecord = nullptr;
    VwDoSpecialFn DoSpecial = nullptr;

    // Fetches the 19-entry routine table through `getRtns`.
    static FilterApi FromTable(VwGetRtnsFn getRtns);
};

// The filter linked into this program (the static library in the tests).
inline const FilterApi &LinkedFilter() {
    static const FilterApi api = FilterApi::FromTable(&VwGetRtns);
    return api;
}

}  // namespace fw3::kit

// The filter's routine table, typed: what VwGetRtns hands a host, each entry
// as the routine it is. Header only, so a program that reaches the filter
// another way (linked in, or loaded by a path of its own) uses it too.
#pragma once

#include "fw3filter/fw3filter.h"

namespace fw3::host {

// The typed routines of the routine table (entries 1 to 19).
struct FilterRoutines {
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
};

// Each entry of a table that VwGetRtns filled (19 entries) back to its own
// type. The table stores every routine as the generic VwRoutine; converting
// back to the routine's real type is what makes each call well defined.
inline FilterRoutines RoutinesFromTable(const VwRoutine (&table)[kVwDoSpecial]) {
    auto entry = [&table]<typename Fn>(Fn &slot, int number) { slot = reinterpret_cast<Fn>(table[number - 1]); };
    FilterRoutines r;
    entry(r.StreamOpen, kVwStreamOpen);
    entry(r.StreamSection, kVwStreamSection);
    entry(r.StreamRead, kVwStreamRead);
    entry(r.StreamTell, kVwStreamTell);
    entry(r.StreamSeek, kVwStreamSeek);
    entry(r.GetInfo, kVwGetInfo);
    entry(r.GetData, kVwGetData);
    entry(r.SetData, kVwSetData);
    entry(r.LocalUp, kVwLocalUp);
    entry(r.LocalDown, kVwLocalDown);
    entry(r.AllocProc, kVwAllocProc);
    entry(r.FreeProc, kVwFreeProc);
    entry(r.SetUser, kVwSetUser);
    entry(r.SetSoRtn, kVwSetSoRtn);
    entry(r.StreamClose, kVwStreamClose);
    entry(r.GetSectionData, kVwGetSectionData);
    entry(r.SetSectionData, kVwSetSectionData);
    entry(r.StreamReadRecord, kVwStreamReadRecord);
    entry(r.DoSpecial, kVwDoSpecial);
    return r;
}

}  // namespace fw3::host

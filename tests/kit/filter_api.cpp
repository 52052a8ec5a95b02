#include "kit/filter_api.h"

namespace fw3::kit {
namespace {

template <typename Fn>
Fn Entry(VwRoutine *table, int entry) {
    return reinterpret_cast<Fn>(table[entry - 1]);
}

}  // namespace

FilterApi FilterApi::FromTable(VwGetRtnsFn getRtns) {
    VwRoutine table[kVwDoSpecial] = {};
    getRtns(table, kVwDoSpecial);
    FilterApi api;
    api.StreamOpen = Entry<VwStreamOpenFn>(table, kVwStreamOpen);
    api.StreamSection = Entry<VwStreamSectionFn>(table, kVwStreamSection);
    api.StreamRead = Entry<VwStreamReadFn>(table, kVwStreamRead);
    api.StreamTell = Entry<VwStreamTellFn>(table, kVwStreamTell);
    api.StreamSeek = Entry<VwStreamSeekFn>(table, kVwStreamSeek);
    api.GetInfo = Entry<VwGetInfoFn>(table, kVwGetInfo);
    api.GetData = Entry<VwGetDataFn>(table, kVwGetData);
    api.SetData = Entry<VwSetDataFn>(table, kVwSetData);
    api.LocalUp = Entry<VwLocalUpFn>(table, kVwLocalUp);
    api.LocalDown = Entry<VwLocalDownFn>(table, kVwLocalDown);
    api.AllocProc = Entry<VwAllocProcFn>(table, kVwAllocProc);
    api.FreeProc = Entry<VwFreeProcFn>(table, kVwFreeProc);
    api.SetUser = Entry<VwSetUserFn>(table, kVwSetUser);
    api.SetSoRtn = Entry<VwSetSoRtnFn>(table, kVwSetSoRtn);
    api.StreamClose = Entry<VwStreamCloseFn>(table, kVwStreamClose);
    api.GetSectionData = Entry<VwGetSectionDataFn>(table, kVwGetSectionData);
    api.SetSectionData = Entry<VwSetSectionDataFn>(table, kVwSetSectionData);
    api.StreamReadRecord = Entry<VwStreamReadRecordFn>(table, kVwStreamReadRecord);
    api.DoSpecial = Entry<VwDoSpecialFn>(table, kVwDoSpecial);
    return api;
}

}  // namespace fw3::kit

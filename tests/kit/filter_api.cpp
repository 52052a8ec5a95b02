/*
 * Has `getRtns` fill a zeroed table, then assigns the typed routines to FilterApi's base part.
 */
#include "kit/filter_api.h"

namespace fw3::kit {

FilterApi FilterApi::FromTable(VwGetRtnsFn getRtns) {
    VwRoutine table[kVwDoSpecial] = {};
    getRtns(table, kVwDoSpecial);
    FilterApi api;
    static_cast<host::FilterRoutines &>(api) = host::RoutinesFromTable(table);
    return api;
}

}  // namespace fw3::kit

// The filter's routine table, typed: what VwGetRtns hands a host, each entry
// as the routine it is. Header only, so a program that reaches the filter
// another way (linked in, or loaded by a path of its own) uses it too.
#pragma once

#include "fw3filter/fw3filter.h"

namespace fw3::host {

// The typed routines of the routine table (entries 1 to 19), one member
// per routine of the list, named as the list names it.
struct FilterRoutines {
#define FW3_ROUTINE_MEMBER(number, name, member, type, result, params) type member = nullptr;
    VW_EXPORTED_ROUTINES(FW3_ROUTINE_MEMBER)
#undef FW3_ROUTINE_MEMBER
};

// The number of routines in the table: the highest entry of the list.
inline constexpr int kTableRoutines = kVwDoSpecial;

// Each entry of a table that VwGetRtns filled (19 entries) back to its own
// type. The table stores every routine as the generic VwRoutine; converting
// back to the routine's real type is what makes each call well defined.
inline FilterRoutines RoutinesFromTable(const VwRoutine (&table)[kTableRoutines]) {
    FilterRoutines r;
#define FW3_ROUTINE_ENTRY(number, name, member, type, result, params) \
    r.member = reinterpret_cast<type>(table[number - 1]);
    VW_EXPORTED_ROUTINES(FW3_ROUTINE_ENTRY)
#undef FW3_ROUTINE_ENTRY
    return r;
}

}  // namespace fw3::host

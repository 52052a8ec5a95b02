// Typed calls of the host's output routines. Each slot holds a routine of
// exactly the type its number fixes (the host's, or one of the filter's own
// do-nothing routines of that type), so each helper converts the stored
// address back to that type and calls it with the user words appended.
#pragma once

#include <cstdint>

#include "boundary/filter_proc.h"

namespace fw3 {

// Slots are stored in the order 1..13, 15, 16, 14, 17..65.
constexpr int SlotOf(int number) {
    // Number 14 is stored after 16, so 15 and 16 each move down one more place: 15 goes to slot
    // 13, 16 to 14 and 14 to 15. Nothing is range checked here, and number 0 would give -1, so a
    // number from outside has to be checked first, as VwSetSoRtn does.
    return number == 14 ? 15 : (number == 15 || number == 16) ? number - 2 : number - 1;
}
static_assert(SlotOf(1) == 0 && SlotOf(13) == 12 && SlotOf(15) == 13 && SlotOf(16) == 14 && SlotOf(14) == 15 &&
              SlotOf(17) == 16 && SlotOf(65) == 64);

// The cast checks nothing: Fn must be the type that belongs to the number, or the call goes
// through the wrong signature. There is no null test either. It relies on VwLocalUp having filled
// the slots and on VwSetSoRtn storing the default routine in place of null.
template <typename Fn>
inline Fn RoutineAt(const FilterProc *p, int number) {
    return reinterpret_cast<Fn>(p->routines[SlotOf(number)]);
}

// The user words are read from the instance at each call, so a change made by VwSetUser reaches
// the next routine called.
inline void OutChar(FilterProc *p, uint16_t ch) { RoutineAt<OutCharFn>(p, kOutChar)(ch, p->user1, p->user2); }
inline void OutCharEx(FilterProc *p, uint16_t ch, uint16_t kind) {
    RoutineAt<OutCharExFn>(p, kOutCharEx)(ch, kind, p->user1, p->user2);
}
inline void OutSpecial(FilterProc *p, uint16_t kind, uint16_t subKind) {
    RoutineAt<OutSpecialFn>(p, kOutSpecial)(kind, subKind, p->user1, p->user2);
}
inline void OutCharAttr(FilterProc *p, uint16_t attribute, uint16_t on) {
    RoutineAt<OutCharAttrFn>(p, kOutCharAttr)(attribute, on, p->user1, p->user2);
}
inline void OutParaAlign(FilterProc *p, uint16_t alignment) {
    RoutineAt<OutParaAlignFn>(p, kOutParaAlign)(alignment, p->user1, p->user2);
}
// All three values have the same type, so a swapped order at a call would compile unnoticed.
inline void OutParaIndents(FilterProc *p, int32_t left, int32_t right, int32_t firstLine) {
    RoutineAt<OutParaIndentsFn>(p, kOutParaIndents)(left, right, firstLine, p->user1, p->user2);
}
inline void OutTabsBegin(FilterProc *p) { RoutineAt<OutTabsBeginFn>(p, kOutTabsBegin)(p->user1, p->user2); }
inline void OutTabsEnd(FilterProc *p) { RoutineAt<OutTabsEndFn>(p, kOutTabsEnd)(p->user1, p->user2); }
inline void OutTabStop(FilterProc *p, const TabStopRecord *stop) {
    RoutineAt<OutTabStopFn>(p, kOutTabStop)(stop, p->user1, p->user2);
}
inline void OutMargins(FilterProc *p, int32_t left, int32_t right) {
    RoutineAt<OutMarginsFn>(p, kOutMargins)(left, right, p->user1, p->user2);
}
// The one helper that hands back the routine's result; a slot still holding its default routine
// answers 0.
inline int32_t OutBreak(FilterProc *p, uint16_t kind, uint32_t value) {
    return RoutineAt<OutBreakFn>(p, kOutBreak)(kind, value, p->user1, p->user2);
}
inline void OutCellEmpty(FilterProc *p, const CellEmptyRecord *cell) {
    RoutineAt<OutCellEmptyFn>(p, kOutCellEmpty)(cell, p->user1, p->user2);
}
// The length comes before the text here, but after it in OutFieldText. It has 16 bits, so a longer
// count is cut: 65537 would arrive as 1.
inline void OutCellText(FilterProc *p, const CellTextRecord *cell, uint16_t length, const char *text) {
    RoutineAt<OutCellTextFn>(p, kOutCellText)(cell, length, text, 0, p->user1, p->user2);
}
inline void OutFieldEmpty(FilterProc *p) { RoutineAt<OutFieldEmptyFn>(p, kOutFieldEmpty)(0, p->user1, p->user2); }
inline void OutFieldText(FilterProc *p, const char *text, uint16_t length) {
    RoutineAt<OutFieldTextFn>(p, kOutFieldText)(text, length, 0, p->user1, p->user2);
}
inline void OutColumnsBegin(FilterProc *p) {
    RoutineAt<OutColumnsBeginFn>(p, kOutColumnsBegin)(p->user1, p->user2);
}
inline void OutFieldsBegin(FilterProc *p) { RoutineAt<OutFieldsBeginFn>(p, kOutFieldsBegin)(p->user1, p->user2); }
inline void OutColumnInfo(FilterProc *p, const ColumnInfoRecord *column) {
    RoutineAt<OutColumnInfoFn>(p, kOutColumnInfo)(column, p->user1, p->user2);
}
inline void OutFieldInfo(FilterProc *p, const FieldInfoRecord *field) {
    RoutineAt<OutFieldInfoFn>(p, kOutFieldInfo)(field, p->user1, p->user2);
}
inline void OutColumnsEnd(FilterProc *p) { RoutineAt<OutColumnsEndFn>(p, kOutColumnsEnd)(p->user1, p->user2); }
inline void OutFieldsEnd(FilterProc *p) { RoutineAt<OutFieldsEndFn>(p, kOutFieldsEnd)(p->user1, p->user2); }
inline void OutSectionType(FilterProc *p, uint16_t type) {
    RoutineAt<OutSectionTypeFn>(p, kOutSectionType)(type, p->user1, p->user2);
}
// Unlike cell and field text, the name goes out without a length.
inline void OutSectionName(FilterProc *p, const char *name) {
    RoutineAt<OutSectionNameFn>(p, kOutSectionName)(name, p->user1, p->user2);
}
// The default routine leaves the answer untouched and the result is dropped, so the caller should
// set a fallback value before the call.
inline void OutQuery(FilterProc *p, uint16_t code, uint32_t *answer) {
    RoutineAt<OutQueryFn>(p, kOutQuery)(code, answer, p->user1, p->user2);
}

// The do-nothing routine of the given number's type, as stored in a slot.
VwRoutine DefaultRoutine(int number);

}  // namespace fw3

/*
 * The output routines the filter calls on its host, listed once.
 *
 * Each line names a routine's number (the slot VwSetSoRtn installs it in),
 * its name, the type of a pointer to it, and its parameters: its own, then
 * the two user words VwSetUser gave, which every routine receives last.
 * Every routine uses the C calling convention and returns a 32-bit answer;
 * the filter looks at the answer of OutBreak only.
 *
 * fw3filter.h makes the constant k<name> (kOutChar = 1, ...) and the
 * pointer type of each routine from this list; code that needs something
 * for every routine (a table of defaults, callbacks, a trace) expands the
 * list with a macro of its own:
 *
 *   #define ROUTINE(number, name, type, params) ...
 *   VW_OUTPUT_ROUTINES(ROUTINE)
 *
 * Plain C; included by fw3filter.h after the records it names.
 */
#ifndef FW3FILTER_OUTPUT_ROUTINES_H
#define FW3FILTER_OUTPUT_ROUTINES_H

#include <stdint.h>

/* The user words, the last two parameters of every output routine. */
#define VW_USER_WORDS uint32_t user1, uint32_t user2

/* clang-format off */
#define VW_OUTPUT_ROUTINES(X) \
    /* A character of word text, untranslated. */ \
    X(1,  OutChar,         OutCharFn,         (uint16_t ch, VW_USER_WORDS)) \
    /* A character of a kind: 1 a special space, 2 a page marker's text. */ \
    X(2,  OutCharEx,       OutCharExFn,       (uint16_t ch, uint16_t kind, VW_USER_WORDS)) \
    /* (1, 1) a tab; (3, 2) a line break; (4, 1) a page marker line begins. */ \
    X(3,  OutSpecial,      OutSpecialFn,      (uint16_t kind, uint16_t subKind, VW_USER_WORDS)) \
    /* Character attribute 2, 3 or 4 switched on (1) or off (0). */ \
    X(4,  OutCharAttr,     OutCharAttrFn,     (uint16_t attribute, uint16_t on, VW_USER_WORDS)) \
    /* The paragraph alignment, 1 to 4. */ \
    X(6,  OutParaAlign,    OutParaAlignFn,    (uint16_t alignment, VW_USER_WORDS)) \
    /* Paragraph indents in twips. */ \
    X(7,  OutParaIndents,  OutParaIndentsFn,  (int32_t left, int32_t right, int32_t firstLine, VW_USER_WORDS)) \
    /* Tab stops are announced: OutTabsBegin, OutTabStop for each, OutTabsEnd. */ \
    X(8,  OutTabsBegin,    OutTabsBeginFn,    (VW_USER_WORDS)) \
    X(9,  OutTabsEnd,      OutTabsEndFn,      (VW_USER_WORDS)) \
    X(10, OutTabStop,      OutTabStopFn,      (const TabStopRecord *stop, VW_USER_WORDS)) \
    /* The text area's margins in twips: 0 and 9360. */ \
    X(11, OutMargins,      OutMarginsFn,      (int32_t left, int32_t right, VW_USER_WORDS)) \
    /* A break (VwBreakKind); the host's answer may end the read. */ \
    X(13, OutBreak,        OutBreakFn,        (uint16_t kind, uint32_t value, VW_USER_WORDS)) \
    /* A spreadsheet cell without a block, and one with a block. */ \
    X(14, OutCellEmpty,    OutCellEmptyFn,    (const CellEmptyRecord *cell, VW_USER_WORDS)) \
    X(15, OutCellText,     OutCellTextFn,     (const CellTextRecord *cell, uint16_t length, const char *text, \
                                               uint16_t reserved, VW_USER_WORDS)) \
    /* A database field: a cell block without text, or a text (null: no cell block). */ \
    X(17, OutFieldEmpty,   OutFieldEmptyFn,   (uint16_t reserved, VW_USER_WORDS)) \
    X(18, OutFieldText,    OutFieldTextFn,    (const char *text, uint16_t length, uint16_t reserved, VW_USER_WORDS)) \
    /* A spreadsheet's columns and a database's fields are announced. */ \
    X(20, OutColumnsBegin, OutColumnsBeginFn, (VW_USER_WORDS)) \
    X(21, OutFieldsBegin,  OutFieldsBeginFn,  (VW_USER_WORDS)) \
    X(22, OutColumnInfo,   OutColumnInfoFn,   (const ColumnInfoRecord *column, VW_USER_WORDS)) \
    X(23, OutFieldInfo,    OutFieldInfoFn,    (const FieldInfoRecord *field, VW_USER_WORDS)) \
    X(24, OutColumnsEnd,   OutColumnsEndFn,   (VW_USER_WORDS)) \
    X(25, OutFieldsEnd,    OutFieldsEndFn,    (VW_USER_WORDS)) \
    /* The section's type (VwSectionType) and its name, zero-terminated. */ \
    X(26, OutSectionType,  OutSectionTypeFn,  (uint16_t type, VW_USER_WORDS)) \
    X(27, OutSectionName,  OutSectionNameFn,  (const char *name, VW_USER_WORDS)) \
    /* Code 1: the host stores the columns to read, the first in the low half. */ \
    X(32, OutQuery,        OutQueryFn,        (uint16_t code, uint32_t *answer, VW_USER_WORDS))
/* clang-format on */

#endif /* FW3FILTER_OUTPUT_ROUTINES_H */

/*
 * The routines the filter exports, listed once.
 *
 * Each line names a routine's entry in the routine table VwGetRtns fills
 * (1 to 19), its exported name, the name a host gives the typed entry
 * (the exported name without "Vw"), the type of a pointer to it, what it
 * returns and its parameters. VwGetRtns itself is the one export outside
 * the table; it is declared in fw3filter.h by hand.
 *
 * fw3filter.h makes the constant k<name> (kVwStreamOpen = 1, ...), the
 * pointer type and the declaration of each routine from this list; code
 * that needs something for every routine (the routine table, a host's
 * loader, a list of the names) expands the list with a macro of its own:
 *
 *   #define EXPORT(number, name, member, type, result, params) ...
 *   VW_EXPORTED_ROUTINES(EXPORT)
 *
 * Plain C; included by fw3filter.h after the records it names.
 */
#ifndef FW3FILTER_EXPORTED_ROUTINES_H
#define FW3FILTER_EXPORTED_ROUTINES_H

#include <stdint.h>

/* clang-format off */
#define VW_EXPORTED_ROUTINES(X) \
    X(1,  VwStreamOpen,       StreamOpen,       VwStreamOpenFn,       int32_t,      (StreamBuffer *stream, uint32_t unused1, uint32_t unused2, VwFileInfo *info, FilterProc *proc)) \
    X(2,  VwStreamSection,    StreamSection,    VwStreamSectionFn,    uint16_t,     (StreamBuffer *stream, FilterProc *proc)) \
    X(3,  VwStreamRead,       StreamRead,       VwStreamReadFn,       uint16_t,     (StreamBuffer *stream, FilterProc *proc)) \
    X(4,  VwStreamTell,       StreamTell,       VwStreamTellFn,       uint16_t,     (StreamBuffer *stream, FilterProc *proc)) \
    X(5,  VwStreamSeek,       StreamSeek,       VwStreamSeekFn,       uint16_t,     (StreamBuffer *stream, FilterProc *proc)) \
    X(6,  VwGetInfo,          GetInfo,          VwGetInfoFn,          int32_t,      (void *answer, uint16_t code)) \
    X(7,  VwGetData,          GetData,          VwGetDataFn,          void,         (void *block, FilterProc *proc)) \
    X(8,  VwSetData,          SetData,          VwSetDataFn,          void,         (const void *block, FilterProc *proc)) \
    X(9,  VwLocalUp,          LocalUp,          VwLocalUpFn,          void,         (HostFile *file, StreamBuffer **stream, FilterProc *proc)) \
    X(10, VwLocalDown,        LocalDown,        VwLocalDownFn,        void,         (StreamBuffer *stream, HostFile **file)) \
    X(11, VwAllocProc,        AllocProc,        VwAllocProcFn,        FilterProc *, (void)) \
    X(12, VwFreeProc,         FreeProc,         VwFreeProcFn,         void,         (FilterProc *proc)) \
    X(13, VwSetUser,          SetUser,          VwSetUserFn,          void,         (uint32_t user1, uint32_t user2, FilterProc *proc)) \
    X(14, VwSetSoRtn,         SetSoRtn,         VwSetSoRtnFn,         void,         (int16_t number, VwRoutine routine, FilterProc *proc)) \
    X(15, VwStreamClose,      StreamClose,      VwStreamCloseFn,      void,         (void)) \
    X(16, VwGetSectionData,   GetSectionData,   VwGetSectionDataFn,   void,         (void *block, FilterProc *proc)) \
    X(17, VwSetSectionData,   SetSectionData,   VwSetSectionDataFn,   void,         (const void *block, FilterProc *proc)) \
    X(18, VwStreamReadRecord, StreamReadRecord, VwStreamReadRecordFn, int32_t,      (StreamBuffer *stream, uint32_t position, FilterProc *proc)) \
    /* Filled only when the table has 19 entries or more. */ \
    X(19, VwDoSpecial,        DoSpecial,        VwDoSpecialFn,        void,         (void))
/* clang-format on */

#endif /* FW3FILTER_EXPORTED_ROUTINES_H */

#define _POSIX_C_SOURCE 200809L
/* A stand-in for the filter library, loaded by fw3 through --filter or
 * FW3_FILTER, for the host's own guards: it opens every file as a document
 * and then misbehaves as FW3_STUB_MODE says.
 *
 *   silent    every read returns without calling an output routine
 *   endless   every read emits a paragraph; the document never ends
 *   sections  every read reports a section break; the sections never end
 *   slow      like endless, a millisecond per read (to be interrupted)
 *   tables    every section a spreadsheet of one cell; after as many
 *             sections as FW3_STUB_TABLES says (1000 by default), a
 *             millisecond per section (to be interrupted)
 *
 * Built a second time with STUB_WITHOUT_DOSPECIAL, it lacks the export
 * VwDoSpecial, as a library of the wrong version would. */
#include <stdlib.h>
#include <time.h>
#include <string.h>

#include "fw3filter/fw3filter.h"

#define STUB_API __attribute__((visibility("default")))

struct FilterProc {
    VwRoutine slots[kOutRoutineCount + 1];
    uint32_t user1, user2;
    int mode;
    long sections, fastSections;
};
struct StreamBuffer {
    HostFile *file;
};

enum { kSilent, kEndless, kSections, kSlow, kTables };

static int32_t FW3_CALL Nothing(void) { return 0; }

static int ModeFromEnvironment(void) {
    const char *m = getenv("FW3_STUB_MODE");
    if (m != NULL && strcmp(m, "silent") == 0) return kSilent;
    if (m != NULL && strcmp(m, "sections") == 0) return kSections;
    if (m != NULL && strcmp(m, "slow") == 0) return kSlow;
    if (m != NULL && strcmp(m, "tables") == 0) return kTables;
    return kEndless;
}

static int32_t CallBreak(FilterProc *p, uint16_t kind) {
    return ((OutBreakFn)p->slots[kOutBreak])(kind, 0, p->user1, p->user2);
}

STUB_API int32_t FW3_CALL VwStreamOpen(StreamBuffer *stream, uint32_t unused1, uint32_t unused2, VwFileInfo *info,
                                       FilterProc *proc) {
    (void)stream, (void)unused1, (void)unused2, (void)proc;
    memset(info, 0, sizeof *info);
    info->typeCode = 122;
    info->version = 1;
    memcpy(info->name, "Framework III ", 15);
    return 0;
}

static void Pause(void) {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, NULL);
}

/* A spreadsheet section of one column "A", named "t". */
static void AnnounceTable(FilterProc *p) {
    ColumnInfoRecord column;
    memset(&column, 0, sizeof column);
    column.size = sizeof column;
    column.width = 9;
    column.name[0] = 'A';
    ((OutSectionTypeFn)p->slots[kOutSectionType])(kSectionSpreadsheet, p->user1, p->user2);
    ((OutColumnsBeginFn)p->slots[kOutColumnsBegin])(p->user1, p->user2);
    ((OutColumnInfoFn)p->slots[kOutColumnInfo])(&column, p->user1, p->user2);
    ((OutColumnsEndFn)p->slots[kOutColumnsEnd])(p->user1, p->user2);
    ((OutSectionNameFn)p->slots[kOutSectionName])("t", p->user1, p->user2);
}

/* Its one cell, then the next section. */
static void ReadTable(FilterProc *p) {
    CellTextRecord cell;
    memset(&cell, 0, sizeof cell);
    cell.size = sizeof cell;
    if (++p->sections > p->fastSections) Pause();
    ((OutCellTextFn)p->slots[kOutCellText])(&cell, 1, "x", 0, p->user1, p->user2);
    CallBreak(p, kBreakCell);
    CallBreak(p, kBreakSection);
}

STUB_API uint16_t FW3_CALL VwStreamSection(StreamBuffer *stream, FilterProc *p) {
    (void)stream;
    if (p->mode == kTables) {
        AnnounceTable(p);
        return 0;
    }
    ((OutSectionTypeFn)p->slots[kOutSectionType])(kSectionWordProcessing, p->user1, p->user2);
    return 0;
}

STUB_API uint16_t FW3_CALL VwStreamRead(StreamBuffer *stream, FilterProc *p) {
    (void)stream;
    switch (p->mode) {
        case kTables: ReadTable(p); break;
        case kSlow: Pause();
            /* fall through */
        case kEndless:
            for (const char *c = "again"; *c != '\0'; ++c) ((OutCharFn)p->slots[kOutChar])((uint16_t)*c, p->user1, p->user2);
            CallBreak(p, kBreakParagraph);
            break;
        case kSections: CallBreak(p, kBreakSection); break;
        default: break;
    }
    return 0;
}

STUB_API uint16_t FW3_CALL VwStreamTell(StreamBuffer *stream, FilterProc *proc) {
    (void)stream, (void)proc;
    return 0;
}
STUB_API uint16_t FW3_CALL VwStreamSeek(StreamBuffer *stream, FilterProc *proc) {
    (void)stream, (void)proc;
    return 0;
}
STUB_API int32_t FW3_CALL VwGetInfo(void *answer, uint16_t code) {
    (void)answer, (void)code;
    return 0;
}
STUB_API void FW3_CALL VwGetData(void *block, FilterProc *proc) { (void)block, (void)proc; }
STUB_API void FW3_CALL VwSetData(const void *block, FilterProc *proc) { (void)block, (void)proc; }

STUB_API void FW3_CALL VwLocalUp(HostFile *file, StreamBuffer **stream, FilterProc *p) {
    *stream = calloc(1, sizeof **stream);
    if (*stream != NULL) (*stream)->file = file;
    for (int i = 0; i <= kOutRoutineCount; ++i) p->slots[i] = (VwRoutine)Nothing;
}
STUB_API void FW3_CALL VwLocalDown(StreamBuffer *stream, HostFile **file) {
    *file = stream != NULL ? stream->file : NULL;
    free(stream);
}
STUB_API FilterProc *FW3_CALL VwAllocProc(void) {
    FilterProc *p = calloc(1, sizeof *p);
    if (p != NULL) {
        const char *tables = getenv("FW3_STUB_TABLES");
        p->mode = ModeFromEnvironment();
        p->fastSections = tables != NULL ? atol(tables) : 1000;
    }
    return p;
}
STUB_API void FW3_CALL VwFreeProc(FilterProc *proc) { free(proc); }
STUB_API void FW3_CALL VwSetUser(uint32_t user1, uint32_t user2, FilterProc *p) {
    p->user1 = user1;
    p->user2 = user2;
}
STUB_API void FW3_CALL VwSetSoRtn(int16_t number, VwRoutine routine, FilterProc *p) {
    if (number >= 1 && number <= kOutRoutineCount) p->slots[number] = routine;
}
STUB_API void FW3_CALL VwStreamClose(void) {}
STUB_API void FW3_CALL VwGetSectionData(void *block, FilterProc *proc) { (void)block, (void)proc; }
STUB_API void FW3_CALL VwSetSectionData(const void *block, FilterProc *proc) { (void)block, (void)proc; }
STUB_API int32_t FW3_CALL VwStreamReadRecord(StreamBuffer *stream, uint32_t position, FilterProc *proc) {
    (void)stream, (void)position, (void)proc;
    return 0;
}
#ifndef STUB_WITHOUT_DOSPECIAL
STUB_API void FW3_CALL VwDoSpecial(void) {}
#endif

STUB_API void FW3_CALL VwGetRtns(VwRoutine *table, uint16_t entries) {
    VwRoutine all[19] = {
        (VwRoutine)VwStreamOpen,     (VwRoutine)VwStreamSection,  (VwRoutine)VwStreamRead,
        (VwRoutine)VwStreamTell,     (VwRoutine)VwStreamSeek,     (VwRoutine)VwGetInfo,
        (VwRoutine)VwGetData,        (VwRoutine)VwSetData,        (VwRoutine)VwLocalUp,
        (VwRoutine)VwLocalDown,      (VwRoutine)VwAllocProc,      (VwRoutine)VwFreeProc,
        (VwRoutine)VwSetUser,        (VwRoutine)VwSetSoRtn,       (VwRoutine)VwStreamClose,
        (VwRoutine)VwGetSectionData, (VwRoutine)VwSetSectionData, (VwRoutine)VwStreamReadRecord,
        (VwRoutine)Nothing,
    };
    for (uint16_t i = 0; i < entries && i < 19; ++i) table[i] = all[i];
}

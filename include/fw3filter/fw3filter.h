/*
 * fw3filter: the host's contract with the Framework III document filter.
 *
 * A host loads the filter library, fetches its routine table with VwGetRtns,
 * allocates an instance, hands it a HostFile, installs its output routines and
 * then pulls the document section by section:
 *
 *   VwGetRtns -> VwAllocProc -> VwLocalUp -> VwSetSoRtn ... / VwSetUser
 *   -> VwStreamOpen -> { VwStreamSection, VwStreamRead ... until OutBreak 3 or 2 }
 *   -> VwLocalDown -> VwFreeProc
 *
 * Every routine uses the C calling convention. Records and texts handed to
 * output routines live in the filter's memory and are valid only during the
 * call. This header is plain C and is included by the filter itself.
 */
#ifndef FW3FILTER_FW3FILTER_H
#define FW3FILTER_FW3FILTER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define FW3_CALL __cdecl
#if defined(FW3_BUILDING_FILTER)
#define FW3_API __declspec(dllexport)
#else
#define FW3_API
#endif
#else
#define FW3_CALL
#if defined(FW3_BUILDING_FILTER)
#define FW3_API __attribute__((visibility("default")))
#else
#define FW3_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The instance record and the stream are opaque to hosts. */
typedef struct FilterProc FilterProc;
typedef struct StreamBuffer StreamBuffer;

/* ------------------------------------------------------------------------
 * HostFile: the host's file object. The five members are stored in the
 * object itself; the filter calls Read, Seek and Tell. Each returns 0 for
 * success and any other value for failure. A host may embed HostFile as the
 * first member of its own structure to carry its own state.
 * ---------------------------------------------------------------------- */
typedef struct HostFile HostFile;
struct HostFile {
    /* 1st member: not called by the filter. */
    int32_t(FW3_CALL *Reserved1)(HostFile *file);
    /* Reads up to size (2048) bytes at the file's position into buffer and
     * stores the number delivered in *count (0 at the end of the file). */
    int32_t(FW3_CALL *Read)(HostFile *file, uint8_t *buffer, uint32_t size, uint32_t *count);
    /* 3rd member: not called by the filter. */
    int32_t(FW3_CALL *Reserved3)(HostFile *file);
    /* Moves the file's position: origin 0 from the start, 2 from the end.
     * The offset is a 32-bit value; from the end it is taken as signed. */
    int32_t(FW3_CALL *Seek)(HostFile *file, uint32_t origin, uint32_t offset);
    /* Stores the file's current position at *position. */
    int32_t(FW3_CALL *Tell)(HostFile *file, uint32_t *position);
};

/* ------------------------------------------------------------------------
 * Records handed to the host. All little-endian as laid out in memory on
 * the platforms the filter runs on; sizes and offsets are fixed.
 * ---------------------------------------------------------------------- */

/* Filled by VwStreamOpen: 19 bytes are written. */
typedef struct VwFileInfo {
    uint16_t typeCode;   /* 122 */
    uint16_t version;    /* 1 */
    char name[15];       /* "Framework III " and a terminating zero */
} VwFileInfo;

/* One record serves every stop of one announcement (OutTabStop). */
typedef struct TabStopRecord {
    uint16_t kind;       /* 1 */
    uint16_t reserved2;  /* 0 */
    uint16_t leader;     /* 0 */
    uint16_t reserved6;  /* 0 */
    int32_t position;    /* stop position in twips */
} TabStopRecord;

/* One per spreadsheet column (OutColumnInfo). */
typedef struct ColumnInfoRecord {
    uint16_t size;       /* 48 */
    uint16_t reserved2;  /* 0 */
    uint32_t width;      /* the stored width, unconverted */
    char name[40];       /* A, B, ..., AA, ...: at most 6 letters, zero-terminated */
} ColumnInfoRecord;

/* One per database field (OutFieldInfo). */
typedef struct FieldInfoRecord {
    uint16_t size;       /* 60 */
    uint16_t reserved2;  /* 0 */
    uint32_t width;      /* the stored width, unconverted */
    char name[40];       /* the field's name, zero-terminated; may be empty */
    uint16_t fieldCode;  /* 12 */
    uint16_t reserved50; /* 0 */
    uint32_t reserved52; /* 0 */
    uint16_t reserved56; /* 0 */
    uint16_t alignment;  /* cell alignment code 0, 1 or 2 of the name cell */
} FieldInfoRecord;

/* Passed with every spreadsheet cell that has a block (OutCellText). */
typedef struct CellTextRecord {
    uint16_t size;       /* 6 */
    uint16_t alignment;  /* 0, 1 or 2 */
    uint16_t attributes; /* bit 0 attribute 2, bit 1 attribute 3, bit 2 attribute 4 */
} CellTextRecord;

/* Passed with every spreadsheet cell that has no block (OutCellEmpty). */
typedef struct CellEmptyRecord {
    uint16_t size;       /* 32 */
    uint16_t code;       /* 9 */
    uint8_t reserved[28];
} CellEmptyRecord;

/* ------------------------------------------------------------------------
 * Output routines (fw3filter/output_routines.h lists them). Each receives
 * its own arguments, then the two user words given by VwSetUser. Install
 * them with VwSetSoRtn, cast to VwRoutine; the filter calls each number
 * through exactly the type the list gives it.
 * ---------------------------------------------------------------------- */
typedef void(FW3_CALL *VwRoutine)(void);

#include "fw3filter/output_routines.h"

/* kOutChar = 1, kOutCharEx = 2, ...: the number of each routine. */
#define VW_ROUTINE_NUMBER(number, name, type, params) k##name = number,
enum VwOutputRoutineNumber {
    VW_OUTPUT_ROUTINES(VW_ROUTINE_NUMBER)
    kOutRoutineCount = 65 /* the slots: numbers 1 to 65 */
};
#undef VW_ROUTINE_NUMBER

/* OutCharFn, OutCharExFn, ...: the type of each routine. */
#define VW_ROUTINE_TYPE(number, name, type, params) typedef int32_t(FW3_CALL *type) params;
VW_OUTPUT_ROUTINES(VW_ROUTINE_TYPE)
#undef VW_ROUTINE_TYPE

/* OutBreak kinds. */
enum VwBreakKind {
    kBreakParagraph = 1, /* end of a paragraph; answer 1 ends the read */
    kBreakDocument = 2,  /* end of the document */
    kBreakSection = 3,   /* next section reached, or columns to announce again */
    kBreakCell = 4,      /* after each emitted spreadsheet cell; non-zero ends the read */
    kBreakRecord = 5     /* end of a database record; value is its file position */
};

/* OutSectionType values. */
enum VwSectionType { kSectionWordProcessing = 0, kSectionSpreadsheet = 1, kSectionDatabase = 2 };

/* ------------------------------------------------------------------------
 * VwGetInfo query codes and the sizes of the save blocks.
 * ---------------------------------------------------------------------- */
enum VwInfoCode {
    kInfoStreamDataSize = 1,   /* 16-bit: 48 */
    kInfoProcSize = 2,         /* 16-bit: size of the saved groups and the working area */
    kInfoCode3 = 3,            /* 16-bit: 0 */
    kInfoCode4 = 4,            /* 16-bit: 400 */
    kInfoCode5 = 5,            /* 16-bit: 440 */
    kInfoCode6 = 6,            /* 16-bit: 1 */
    kInfoFormatIds = 7,        /* one 16-bit id per format read: 1203 */
    kInfoBuildDate = 8,        /* 12 bytes: "Jan 30 1996" */
    kInfoBuildTime = 9,        /* 9 bytes: "08:57:33" */
    kInfoCode10 = 10,          /* 16-bit: 0 */
    kInfoSectionDataSize = 11, /* 16-bit: 748 */
    kInfoCode12 = 12           /* 32-bit: 0x12345678 */
};

#define VW_STREAM_DATA_SIZE 48
#define VW_SECTION_DATA_SIZE 748
#define VW_FORMAT_ID 1203
#define VW_STREAM_OPEN_NO_FRAME (-3)

/* ------------------------------------------------------------------------
 * The exported routines and the routine table.
 * ---------------------------------------------------------------------- */
#include "fw3filter/exported_routines.h"

/* kVwStreamOpen = 1, ...: each routine's entry in the routine table. */
#define VW_EXPORT_ENTRY(number, name, member, type, result, params) k##name = number,
enum VwRoutineEntry { VW_EXPORTED_ROUTINES(VW_EXPORT_ENTRY) };
#undef VW_EXPORT_ENTRY

/* VwStreamOpenFn, ...: the type of each routine, and its declaration. */
#define VW_EXPORT_TYPE(number, name, member, type, result, params) typedef result(FW3_CALL *type) params;
VW_EXPORTED_ROUTINES(VW_EXPORT_TYPE)
#undef VW_EXPORT_TYPE
typedef void(FW3_CALL *VwGetRtnsFn)(VwRoutine *table, uint16_t entries);

/* Fills table[0] .. table[17] with entries 1 to 18, and table[18] with
 * VwDoSpecial when entries is 19 or more. The table must hold 18 entries
 * whatever is passed. */
FW3_API void FW3_CALL VwGetRtns(VwRoutine *table, uint16_t entries);

#define VW_EXPORT_DECLARATION(number, name, member, type, result, params) FW3_API result FW3_CALL name params;
VW_EXPORTED_ROUTINES(VW_EXPORT_DECLARATION)
#undef VW_EXPORT_DECLARATION

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks, in C11 and C++ alike. */
#ifdef __cplusplus
#define FW3_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define FW3_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
FW3_STATIC_ASSERT(offsetof(HostFile, Read) == 1 * sizeof(void (*)(void)), "HostFile.Read is the 2nd member");
FW3_STATIC_ASSERT(offsetof(HostFile, Seek) == 3 * sizeof(void (*)(void)), "HostFile.Seek is the 4th member");
FW3_STATIC_ASSERT(offsetof(HostFile, Tell) == 4 * sizeof(void (*)(void)), "HostFile.Tell is the 5th member");
FW3_STATIC_ASSERT(offsetof(VwFileInfo, version) == 2, "file info layout");
FW3_STATIC_ASSERT(offsetof(VwFileInfo, name) == 4, "file info layout");
FW3_STATIC_ASSERT(sizeof(TabStopRecord) == 12, "TabStopRecord is 12 bytes");
FW3_STATIC_ASSERT(offsetof(TabStopRecord, leader) == 4, "TabStopRecord layout");
FW3_STATIC_ASSERT(offsetof(TabStopRecord, position) == 8, "TabStopRecord layout");
FW3_STATIC_ASSERT(sizeof(ColumnInfoRecord) == 48, "ColumnInfoRecord is 48 bytes");
FW3_STATIC_ASSERT(offsetof(ColumnInfoRecord, width) == 4, "ColumnInfoRecord layout");
FW3_STATIC_ASSERT(offsetof(ColumnInfoRecord, name) == 8, "ColumnInfoRecord layout");
FW3_STATIC_ASSERT(sizeof(FieldInfoRecord) == 60, "FieldInfoRecord is 60 bytes");
FW3_STATIC_ASSERT(offsetof(FieldInfoRecord, width) == 4, "FieldInfoRecord layout");
FW3_STATIC_ASSERT(offsetof(FieldInfoRecord, name) == 8, "FieldInfoRecord layout");
FW3_STATIC_ASSERT(offsetof(FieldInfoRecord, fieldCode) == 48, "FieldInfoRecord layout");
FW3_STATIC_ASSERT(offsetof(FieldInfoRecord, reserved50) == 50, "FieldInfoRecord layout");
FW3_STATIC_ASSERT(offsetof(FieldInfoRecord, reserved52) == 52, "FieldInfoRecord layout");
FW3_STATIC_ASSERT(offsetof(FieldInfoRecord, reserved56) == 56, "FieldInfoRecord layout");
FW3_STATIC_ASSERT(offsetof(FieldInfoRecord, alignment) == 58, "FieldInfoRecord layout");
FW3_STATIC_ASSERT(sizeof(CellTextRecord) == 6, "CellTextRecord is 6 bytes");
FW3_STATIC_ASSERT(offsetof(CellTextRecord, alignment) == 2, "CellTextRecord layout");
FW3_STATIC_ASSERT(offsetof(CellTextRecord, attributes) == 4, "CellTextRecord layout");
FW3_STATIC_ASSERT(sizeof(CellEmptyRecord) == 32, "CellEmptyRecord is 32 bytes");
FW3_STATIC_ASSERT(offsetof(CellEmptyRecord, code) == 2, "CellEmptyRecord layout");
#undef FW3_STATIC_ASSERT

#endif /* FW3FILTER_FW3FILTER_H */

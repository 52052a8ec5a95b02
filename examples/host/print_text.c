/*
 * print_text: a small host of the Framework III document filter. It prints
 * the text of every section of a document: word-processing text with its
 * paragraphs and tabs, spreadsheet rows and database records with their
 * cells separated by tabs. Characters arrive in the DOS code page 437 and
 * are written as UTF-8.
 *
 *   print_text FILE.fw3
 *
 * Exit status: 0 done, 1 the file could not be read, 2 usage.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fw3filter/fw3filter.h>

/* ---- The HostFile: the filter reads the document through it. ---- */

typedef struct StdioFile {
    HostFile file; /* first, so the filter's HostFile* is the StdioFile* */
    FILE *fp;
} StdioFile;

static int32_t FW3_CALL FileUnused(HostFile *file) {
    (void)file;
    return 0;
}

static int32_t FW3_CALL FileRead(HostFile *file, uint8_t *buffer, uint32_t size, uint32_t *count) {
    FILE *fp = ((StdioFile *)file)->fp;
    *count = (uint32_t)fread(buffer, 1, size, fp);
    return ferror(fp) ? 1 : 0;
}

static int32_t FW3_CALL FileSeek(HostFile *file, uint32_t origin, uint32_t offset) {
    FILE *fp = ((StdioFile *)file)->fp;
    if (origin == 2) return fseek(fp, (long)(int32_t)offset, SEEK_END) == 0 ? 0 : 1;
    return fseek(fp, (long)offset, SEEK_SET) == 0 ? 0 : 1;
}

static int32_t FW3_CALL FileTell(HostFile *file, uint32_t *position) {
    long at = ftell(((StdioFile *)file)->fp);
    if (at < 0) return 1;
    *position = (uint32_t)at;
    return 0;
}

/* ---- The output routines: what the filter tells the host. ---- */

/* The user words are 32 bits wide, too narrow for a pointer on a 64-bit
 * machine; this host reads one document at a time and keeps its state here. */
static struct {
    uint16_t lastBreak; /* kBreakSection or kBreakDocument once a section ends */
    int columns;        /* columns or fields announced for the current section */
    int cell;           /* cells or fields printed in the current row or record */
    int lineOpen;       /* something printed since the last line end */
    char fields[2048];  /* a database's field names, printed after its name */
} host;

static const uint16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

static void PutByte(uint8_t byte) {
    uint16_t code = byte < 0x80 ? byte : kCodePage437[byte - 0x80];
    if (byte < 0x20 && byte != '\t') return; /* other control bytes carry no text */
    if (code < 0x80) {
        putchar(code);
    } else if (code < 0x800) {
        putchar(0xC0 | (code >> 6));
        putchar(0x80 | (code & 0x3F));
    } else {
        putchar(0xE0 | (code >> 12));
        putchar(0x80 | ((code >> 6) & 0x3F));
        putchar(0x80 | (code & 0x3F));
    }
    host.lineOpen = 1;
}

static void PutText(const char *text, uint16_t length) {
    for (uint16_t i = 0; text != NULL && i < length && text[i] != '\0'; ++i) PutByte((uint8_t)text[i]);
}

static void EndLine(void) {
    putchar('\n');
    host.lineOpen = 0;
}

/* A tab before every cell or field but the first of its row or record. */
static void NextCell(void) {
    if (host.cell++ > 0) putchar('\t');
}

static int32_t FW3_CALL OnChar(uint16_t ch, uint32_t u1, uint32_t u2) {
    (void)u1, (void)u2;
    PutByte((uint8_t)ch);
    return 0;
}

static int32_t FW3_CALL OnCharEx(uint16_t ch, uint16_t kind, uint32_t u1, uint32_t u2) {
    (void)kind, (void)u1, (void)u2;
    PutByte((uint8_t)ch);
    return 0;
}

static int32_t FW3_CALL OnSpecial(uint16_t kind, uint16_t subKind, uint32_t u1, uint32_t u2) {
    (void)u1, (void)u2;
    if (kind == 1 && subKind == 1) putchar('\t'); /* a tab */
    if (kind == 3 && subKind == 2) EndLine();      /* a line break inside a paragraph */
    return 0;
}

/* A section is announced by its type, then its columns or fields, then its
 * name. */
static int32_t FW3_CALL OnSectionType(uint16_t type, uint32_t u1, uint32_t u2) {
    (void)type, (void)u1, (void)u2;
    host.columns = 0;
    host.cell = 0;
    host.fields[0] = '\0';
    return 0;
}

static int32_t FW3_CALL OnSectionName(const char *name, uint32_t u1, uint32_t u2) {
    (void)u1, (void)u2;
    if (host.lineOpen) EndLine();
    fputs("== ", stdout);
    PutText(name, UINT16_MAX);
    fputs(" ==", stdout);
    EndLine();
    if (host.fields[0] != '\0') {
        PutText(host.fields, sizeof host.fields);
        EndLine();
    }
    return 0;
}

static int32_t FW3_CALL OnColumnInfo(const ColumnInfoRecord *column, uint32_t u1, uint32_t u2) {
    (void)column, (void)u1, (void)u2;
    host.columns++;
    return 0;
}

/* A database's field names make its first line, under its name. */
static int32_t FW3_CALL OnFieldInfo(const FieldInfoRecord *field, uint32_t u1, uint32_t u2) {
    (void)u1, (void)u2;
    size_t used = strlen(host.fields);
    size_t room = sizeof host.fields - used;
    snprintf(host.fields + used, room, "%s%.*s", host.columns > 0 ? "\t" : "", (int)sizeof field->name,
             field->name);
    host.columns++;
    return 0;
}

static int32_t FW3_CALL OnCellText(const CellTextRecord *cell, uint16_t length, const char *text,
                                   uint16_t reserved, uint32_t u1, uint32_t u2) {
    (void)cell, (void)reserved, (void)u1, (void)u2;
    NextCell();
    PutText(text, length);
    return 0;
}

static int32_t FW3_CALL OnCellEmpty(const CellEmptyRecord *cell, uint32_t u1, uint32_t u2) {
    (void)cell, (void)u1, (void)u2;
    NextCell();
    return 0;
}

static int32_t FW3_CALL OnFieldText(const char *text, uint16_t length, uint16_t reserved, uint32_t u1,
                                    uint32_t u2) {
    (void)reserved, (void)u1, (void)u2;
    NextCell();
    PutText(text, length);
    return 0;
}

static int32_t FW3_CALL OnFieldEmpty(uint16_t reserved, uint32_t u1, uint32_t u2) {
    (void)reserved, (void)u1, (void)u2;
    NextCell();
    return 0;
}

/* Every column of a spreadsheet: the first is 0, the last 0x7FFF. */
static int32_t FW3_CALL OnQuery(uint16_t code, uint32_t *answer, uint32_t u1, uint32_t u2) {
    (void)code, (void)u1, (void)u2;
    *answer = 0x7FFF0000u;
    return 0;
}

/* Answering 0 lets each read run to the end of its section. */
static int32_t FW3_CALL OnBreak(uint16_t kind, uint32_t value, uint32_t u1, uint32_t u2) {
    (void)value, (void)u1, (void)u2;
    switch (kind) {
    case kBreakParagraph:
        EndLine();
        break;
    case kBreakCell: /* a spreadsheet row ends after its last column */
        if (host.columns > 0 && host.cell >= host.columns) {
            EndLine();
            host.cell = 0;
        }
        break;
    case kBreakRecord:
        EndLine();
        host.cell = 0;
        break;
    case kBreakSection:
    case kBreakDocument:
        if (host.lineOpen) EndLine();
        host.lastBreak = kind;
        break;
    }
    return 0;
}

static void Install(FilterProc *proc, int number, VwRoutine routine) {
    VwSetSoRtn((int16_t)number, routine, proc);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.fw3\n", argv[0]);
        return 2;
    }
    StdioFile in = {{FileUnused, FileRead, FileUnused, FileSeek, FileTell}, fopen(argv[1], "rb")};
    if (in.fp == NULL) {
        perror(argv[1]);
        return 1;
    }

    /* The host's order of calls: an instance, its stream over the file,
     * then the output routines (VwLocalUp resets every slot). */
    FilterProc *proc = VwAllocProc();
    StreamBuffer *stream = NULL;
    if (proc != NULL) VwLocalUp(&in.file, &stream, proc);
    if (stream == NULL) {
        fprintf(stderr, "%s: no memory for the filter\n", argv[1]);
        return 1;
    }
    Install(proc, kOutChar, (VwRoutine)OnChar);
    Install(proc, kOutCharEx, (VwRoutine)OnCharEx);
    Install(proc, kOutSpecial, (VwRoutine)OnSpecial);
    Install(proc, kOutBreak, (VwRoutine)OnBreak);
    Install(proc, kOutSectionType, (VwRoutine)OnSectionType);
    Install(proc, kOutSectionName, (VwRoutine)OnSectionName);
    Install(proc, kOutColumnInfo, (VwRoutine)OnColumnInfo);
    Install(proc, kOutFieldInfo, (VwRoutine)OnFieldInfo);
    Install(proc, kOutCellText, (VwRoutine)OnCellText);
    Install(proc, kOutCellEmpty, (VwRoutine)OnCellEmpty);
    Install(proc, kOutFieldText, (VwRoutine)OnFieldText);
    Install(proc, kOutFieldEmpty, (VwRoutine)OnFieldEmpty);
    Install(proc, kOutQuery, (VwRoutine)OnQuery);

    int status = 0;
    VwFileInfo info;
    if (VwStreamOpen(stream, 0, 0, &info, proc) == 0) {
        /* Each section: announce it, then read until the filter reports the
         * next section or the end of the document. A bound on the reads
         * keeps a damaged file from holding the host forever. */
        while (host.lastBreak != kBreakDocument) {
            host.lastBreak = 0;
            VwStreamSection(stream, proc);
            long reads = 0;
            while (host.lastBreak == 0 && reads++ < 1000000) VwStreamRead(stream, proc);
            if (host.lastBreak == 0) {
                fprintf(stderr, "%s: the document does not come to an end\n", argv[1]);
                status = 1;
                break;
            }
        }
    } else {
        fprintf(stderr, "%s: no Framework III frame found\n", argv[1]);
        status = 1;
    }

    HostFile *back = NULL;
    VwLocalDown(stream, &back);
    VwFreeProc(proc);
    fclose(((StdioFile *)back)->fp);
    return status;
}

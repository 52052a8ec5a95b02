// The filter's memory: exactly two blocks per open document, the instance
// (VwAllocProc) and the stream (VwLocalUp), both released by VwFreeProc and
// VwLocalDown, and nothing allocated or released by any other routine,
// however much is read.
//
// This program replaces malloc, calloc, realloc and free (glibc lets a
// program do so) with versions that keep a ledger while a test watches. The
// host of these tests allocates nothing while the filter runs: its file is a
// plain array and its output routines only note the breaks, so every entry
// in the ledger is the filter's. Under AddressSanitizer, which supplies its
// own allocator, and without glibc (the Windows build, whose filter takes
// its memory from the system's local and global memory services instead),
// the replacement is left out and the tests are skipped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "builder/document.h"
#include "kit/filter_api.h"

#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
#define FW3_LEDGER 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW3_LEDGER 0
#endif
#endif
#ifndef FW3_LEDGER
#define FW3_LEDGER 1
#endif

namespace {

struct Ledger {
    bool watching = false;
    int allocations = 0;
    int releases = 0;
    void *lastAllocated = nullptr;
    void *lastReleased = nullptr;
    // Blocks allocated while watching and not yet released.
    static constexpr int kMaxLive = 64;
    void *live[kMaxLive] = {};
    int liveCount = 0;
    void Allocated(void *p) {
        ++allocations;
        lastAllocated = p;
        if (liveCount < kMaxLive) live[liveCount++] = p;
    }
    void Released(void *p) {
        ++releases;
        lastReleased = p;
        for (int i = 0; i < liveCount; ++i) {
            if (live[i] == p) {
                live[i] = live[--liveCount];
                break;
            }
        }
    }
};
Ledger gLedger;

}  // namespace

#if FW3_LEDGER
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);

void *malloc(size_t size) {
    void *p = __libc_malloc(size);
    if (gLedger.watching && p != nullptr) gLedger.Allocated(p);
    return p;
}
void *calloc(size_t count, size_t size) {
    void *p = __libc_calloc(count, size);
    if (gLedger.watching && p != nullptr) gLedger.Allocated(p);
    return p;
}
void *realloc(void *old, size_t size) {
    void *p = __libc_realloc(old, size);
    if (gLedger.watching) {
        if (old != nullptr) gLedger.Released(old);
        if (p != nullptr) gLedger.Allocated(p);
    }
    return p;
}
void free(void *p) {
    if (gLedger.watching && p != nullptr) gLedger.Released(p);
    __libc_free(p);
}
}  // extern "C"
#endif

namespace fw3 {
namespace {

using namespace build;

// ---- A host that allocates nothing ----

struct ArrayFile {
    HostFile file;  // first: the filter's HostFile pointer leads back here
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
};

ArrayFile &Of(HostFile *f) { return *reinterpret_cast<ArrayFile *>(f); }

extern "C" {
int32_t FW3_CALL FileUnused(HostFile *) { return 1; }
int32_t FW3_CALL FileRead(HostFile *f, uint8_t *buffer, uint32_t size, uint32_t *count) {
    ArrayFile &a = Of(f);
    uint32_t n = a.position < a.size ? a.size - a.position : 0;
    if (n > size) n = size;
    std::memcpy(buffer, a.bytes + a.position, n);
    a.position += n;
    *count = n;
    return 0;
}
int32_t FW3_CALL FileSeek(HostFile *f, uint32_t origin, uint32_t offset) {
    ArrayFile &a = Of(f);
    int64_t target = origin == 2 ? int64_t{a.size} + static_cast<int32_t>(offset) : int64_t{offset};
    if (target < 0) return 1;
    a.position = static_cast<uint32_t>(target);
    return 0;
}
int32_t FW3_CALL FileTell(HostFile *f, uint32_t *position) {
    *position = Of(f).position;
    return 0;
}

// Breaks of the document being read: the section's end, the document's end
// and the position of the last database record.
struct Breaks {
    bool section = false, document = false;
    uint32_t record = 0xFFFFFFFFu;
} gBreaks;

int32_t FW3_CALL NoteBreak(uint16_t kind, uint32_t value, uint32_t, uint32_t) {
    if (kind == kBreakSection) gBreaks.section = true;
    if (kind == kBreakDocument) gBreaks.document = true;
    if (kind == kBreakRecord) gBreaks.record = value;
    return 0;
}
}  // extern "C"

ArrayFile MakeFile(const std::vector<uint8_t> &bytes) {
    ArrayFile a;
    a.file = {&FileUnused, &FileRead, &FileUnused, &FileSeek, &FileTell};
    a.bytes = bytes.data();
    a.size = static_cast<uint32_t>(bytes.size());
    return a;
}

// The ledger's entries over one stretch of the filter's calls.
struct Watch {
    Watch() {
        gLedger.allocations = gLedger.releases = 0;
        gLedger.lastAllocated = gLedger.lastReleased = nullptr;
        gLedger.watching = true;
    }
    ~Watch() { gLedger.watching = false; }
    int allocations() const { return gLedger.allocations; }
    int releases() const { return gLedger.releases; }
};

// One document through every routine that concerns it; the allocations and
// releases of each stage are checked as it goes. The number of sections
// read to the document's end, or -1 when it did not end.
int ReadThrough(const std::vector<uint8_t> &bytes, const kit::FilterApi &api) {
    ArrayFile file = MakeFile(bytes);
    FilterProc *proc = nullptr;
    {
        Watch w;
        proc = api.AllocProc();
        EXPECT_EQ(w.allocations(), 1) << "VwAllocProc";
        EXPECT_EQ(w.releases(), 0);
        EXPECT_EQ(gLedger.lastAllocated, static_cast<void *>(proc));
    }
    if (proc == nullptr) {
        ADD_FAILURE() << "no instance";
        return -1;
    }
    StreamBuffer *stream = nullptr;
    {
        Watch w;
        api.LocalUp(&file.file, &stream, proc);
        EXPECT_EQ(w.allocations(), 1) << "VwLocalUp";
        EXPECT_EQ(w.releases(), 0);
        EXPECT_EQ(gLedger.lastAllocated, static_cast<void *>(stream));
    }
    if (stream == nullptr) {
        ADD_FAILURE() << "no stream";
        api.FreeProc(proc);
        return -1;
    }
    int sections = 0;
    {
        // Everything from here to VwLocalDown allocates nothing.
        Watch w;
        api.SetSoRtn(kOutBreak, reinterpret_cast<VwRoutine>(&NoteBreak), proc);
        api.SetUser(7, 9, proc);
        gBreaks = {};
        VwFileInfo info{};
        uint8_t streamData[VW_STREAM_DATA_SIZE];
        uint8_t sectionData[VW_SECTION_DATA_SIZE];
        uint32_t answer[8];
        api.GetInfo(answer, kInfoProcSize);
        if (api.StreamOpen(stream, 0, 0, &info, proc) == 0) {
            while (!gBreaks.document && sections++ < 1000) {
                api.StreamSection(stream, proc);
                gBreaks.section = false;
                for (int reads = 0; !gBreaks.section && !gBreaks.document && reads < 100000; ++reads) {
                    api.StreamRead(stream, proc);
                    // A place remembered and returned to between reads.
                    if (reads % 7 == 3) {
                        api.StreamTell(stream, proc);
                        api.GetData(streamData, proc);
                        api.GetSectionData(sectionData, proc);
                        api.SetData(streamData, proc);
                        api.SetSectionData(sectionData, proc);
                        api.StreamSeek(stream, proc);
                    }
                }
                if (gBreaks.record != 0xFFFFFFFFu) api.StreamReadRecord(stream, gBreaks.record, proc);
            }
        }
        EXPECT_EQ(w.allocations(), 0) << "while reading";
        EXPECT_EQ(w.releases(), 0) << "while reading";
    }
    {
        Watch w;
        HostFile *back = nullptr;
        api.LocalDown(stream, &back);
        EXPECT_EQ(back, &file.file);
        EXPECT_EQ(w.allocations(), 0) << "VwLocalDown";
        EXPECT_EQ(w.releases(), 1) << "VwLocalDown";
        EXPECT_EQ(gLedger.lastReleased, static_cast<void *>(stream));
    }
    {
        Watch w;
        api.FreeProc(proc);
        EXPECT_EQ(w.allocations(), 0) << "VwFreeProc";
        EXPECT_EQ(w.releases(), 1) << "VwFreeProc";
        EXPECT_EQ(gLedger.lastReleased, static_cast<void *>(proc));
    }
    return gBreaks.document ? sections : -1;
}

Text Prose(int lines) {
    Text t;
    for (int i = 0; i < lines; ++i) {
        t.Chars("Figures for the quarter ").Attributes(kAttr2).Chars("in bold").AttributesOff().Tab().Chars("end");
        if (i % 4 == 3) {
            t.Paragraph(ParaFormat{.leftIndent = static_cast<uint8_t>(i % 5), .tab = 0x41});
        } else {
            t.LineEnd();
        }
        if (i % 50 == 25) t.PageMarker(static_cast<uint8_t>(i % 10)).Special().Embedded("note");
    }
    t.LineEnd();
    return t;
}

std::vector<Row> Rows(int rows, int width) {
    std::vector<Row> out;
    for (int r = 0; r < rows; ++r) {
        Row row;
        for (int c = 0; c < width; ++c) {
            if ((r + c) % 9 == 0) {
                row.cells.push_back(EmptyCell());
                continue;
            }
            Cell cell = c % 4 == 0 ? TextCell8(CellText().Attributes(kAttr3).Chars(std::to_string(c)))
                                   : TextCell(std::to_string(r * 1000 + c), 0x80);
            cell.id = static_cast<uint16_t>(2 + 2 * c);
            row.cells.push_back(cell);
        }
        row.id = static_cast<uint16_t>(0x2000 + 2 * r);
        out.push_back(row);
    }
    return out;
}

std::vector<uint8_t> MixedDocument() {
    Document doc;
    for (int f = 0; f < 8; ++f)
        doc.Add(WordFrame{.text = Prose(300), .rulers = {TabRuler{0x41, {4, 10, 20, 40}}}, .name = "memo"});
    Spreadsheet sheet;
    sheet.widths.assign(600, 9);
    sheet.rows = Rows(4, 600);
    sheet.name = "wide";
    doc.Add(sheet);
    Database db;
    db.widths.assign(12, 9);
    for (int c = 0; c < 12; ++c) {
        Cell name = TextCell("field" + std::to_string(c));
        name.id = static_cast<uint16_t>(2 + 2 * c);
        db.names.push_back(name);
    }
    db.records = Rows(200, 12);
    doc.Add(db);
    doc.Add(Container{.children = {WordFrame{.text = Prose(20)}, Spreadsheet{.widths = {9, 9}, .rows = Rows(3, 2)}}});
    return doc.bytes();
}

class Allocations : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FW3_LEDGER) GTEST_SKIP() << "the allocator cannot be replaced in this build";
    }
};

TEST_F(Allocations, TwoBlocksPerDocumentNoneWhileReadingAllReleased) {
    const std::vector<uint8_t> doc = MixedDocument();
    // Eight word frames, a spreadsheet, a database and a container's two.
    EXPECT_EQ(ReadThrough(doc, kit::LinkedFilter()), 12);
    EXPECT_EQ(gLedger.liveCount, 0);
}

TEST_F(Allocations, DamagedDocumentsAllocateNoMore) {
    const std::vector<uint8_t> doc = MixedDocument();
    // Cut short at many places, and with bytes changed here and there.
    for (size_t cut = 16; cut < doc.size(); cut += doc.size() / 37) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ReadThrough(std::vector<uint8_t>(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(cut)),
                    kit::LinkedFilter());
    }
    std::vector<uint8_t> changed = doc;
    for (size_t i = 16; i < changed.size(); i += 211) changed[i] = static_cast<uint8_t>(changed[i] * 31 + 7);
    ReadThrough(changed, kit::LinkedFilter());
    EXPECT_EQ(gLedger.liveCount, 0);
}

TEST_F(Allocations, InstancesOpenAtOnceEachHaveTheirOwnTwoBlocks) {
    const kit::FilterApi &api = kit::LinkedFilter();
    const std::vector<uint8_t> doc = MixedDocument();
    ArrayFile files[3] = {MakeFile(doc), MakeFile(doc), MakeFile(doc)};
    FilterProc *procs[3] = {};
    StreamBuffer *streams[3] = {};
    Watch w;
    for (int i = 0; i < 3; ++i) {
        procs[i] = api.AllocProc();
        ASSERT_NE(procs[i], nullptr);
        api.LocalUp(&files[i].file, &streams[i], procs[i]);
        ASSERT_NE(streams[i], nullptr);
    }
    EXPECT_EQ(w.allocations(), 6);
    EXPECT_EQ(gLedger.liveCount, 6);
    VwFileInfo info{};
    for (int i = 0; i < 3; ++i) {
        api.StreamOpen(streams[i], 0, 0, &info, procs[i]);
        api.StreamSection(streams[i], procs[i]);
        api.StreamRead(streams[i], procs[i]);
    }
    EXPECT_EQ(w.allocations(), 6);
    for (int i = 2; i >= 0; --i) {
        HostFile *back = nullptr;
        api.LocalDown(streams[i], &back);
        api.FreeProc(procs[i]);
    }
    EXPECT_EQ(w.releases(), 6);
    EXPECT_EQ(gLedger.liveCount, 0);
}

TEST_F(Allocations, TheLedgerSeesAnAllocationAndItsRelease) {
    // The ledger itself: a block taken and given back while watching.
    Watch w;
    void *p = std::calloc(1, 48);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w.allocations(), 1);
    EXPECT_EQ(gLedger.liveCount, 1);
    std::free(p);
    EXPECT_EQ(w.releases(), 1);
    EXPECT_EQ(gLedger.liveCount, 0);
}

}  // namespace
}  // namespace fw3

// The fuzz targets, one function per entry point of the filter:
//
//   HostCycle  the whole host cycle on arbitrary file bytes, with the host's
//              answers, remember-and-return steps and single-record reads
//              chosen by the input;
//   Restore    a document read some way, then save blocks of arbitrary
//              bytes put back, the place returned to and read on;
//   Stream     the input stream alone against a model of the file.
//
// Input of HostCycle and Restore: one byte n, n bytes that steer the host,
// then the file. Every target is deterministic and does no I/O; each call
// of the filter must stay within the work bound, which the counting build
// traps (src/filter/stream/stream.h): its stream operations in proportion
// to the bytes seen, its output calls and loop rounds to the bytes and the
// grid the document declares. Both steered targets end as every host ends:
// reading with answers of 0 until the document break, which must come
// within a number of reads the file justifies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "harness.h"
#include "instance/reads.h"

namespace fw3::fuzz {

// The most work one call has taken, in stream operations per byte of the
// file seen, over the life of the process (for the closing report).
struct WorkRecord {
    double highestRatio = 0;   // operations per byte of the data seen
    double highestShare = 0;   // operations as a share of the bound
    double highestCallShare = 0;  // output calls and loop rounds as a share of their bound
    uint64_t highestWork = 0;
    ~WorkRecord() {
        if (std::getenv("FW3_FUZZ_WORK_REPORT") != nullptr)
            std::fprintf(stderr,
                         "fw3 fuzz: highest work %llu operations, highest ratio %.2f per byte, "
                         "highest share of the bound %.3f, of the call bound %.3f\n",
                         static_cast<unsigned long long>(highestWork), highestRatio, highestShare,
                         highestCallShare);
    }
};
inline WorkRecord workRecord;

// FW3_FUZZ_TRACE=1 in the environment: each exported call and its work
// on stderr, to see what an input does.
inline const bool kTraceCalls = std::getenv("FW3_FUZZ_TRACE") != nullptr;

inline void NoteWork(const StreamBuffer *b, const char *call = "") {
#if defined(FW3_COUNT_WORK)
    if (kTraceCalls) std::fprintf(stderr, "%s: %llu\n", call, static_cast<unsigned long long>(b->work));
    if (b->work > workRecord.highestWork) workRecord.highestWork = b->work;
    // Calls that saw under 64 bytes are measured against 64.
    const double ratio = static_cast<double>(b->work) / (b->dataEnd < 64 ? 64 : b->dataEnd);
    if (ratio > workRecord.highestRatio) workRecord.highestRatio = ratio;
    const double share = static_cast<double>(b->work) / static_cast<double>(b->workLimit);
    if (share > workRecord.highestShare) workRecord.highestShare = share;
    const double callShare = static_cast<double>(b->calls) / static_cast<double>(b->callLimit);
    if (callShare > workRecord.highestCallShare) workRecord.highestCallShare = callShare;
#else
    (void)b;
    (void)call;
#endif
}

// One open document, driven as a host drives it.
class Driver {
public:
    explicit Driver(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        proc = VwAllocProc();
        if (proc == nullptr) Fault("VwAllocProc failed");
        VwLocalUp(file.host(), &stream, proc);
        if (stream == nullptr) Fault("VwLocalUp made no stream");
        host.Install(proc);
    }
    ~Driver() {
        HostFile *back = nullptr;
        VwLocalDown(stream, &back);
        if (back != file.host()) Fault("VwLocalDown gave back another HostFile");
        VwFreeProc(proc);
        FuzzHost::current = nullptr;
    }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    int32_t Open() {
        VwFileInfo info{};
        const int32_t r = VwStreamOpen(stream, 0, 0, &info, proc);
        NoteWork(stream, "VwStreamOpen");
        if (r != 0 && r != VW_STREAM_OPEN_NO_FRAME) Fault("VwStreamOpen result other than 0 and -3");
        needSection = true;
        ended = r != 0;
        return r;
    }
    // A host stops a document whose declared grid is beyond what it will
    // show (as fw3 does): a table's grid may rightly be far larger than its
    // file, and its read, though within the bound, would take the fuzzer's
    // time. The grid is the one the counting build takes from the file.
    static constexpr uint64_t kMostCells = uint64_t{1} << 20;
    bool Refuses() {
#if defined(FW3_COUNT_WORK)
        if (stream->tableCells > kMostCells) refused = true;
#endif
        if (refused) ended = true;
        return refused;
    }
    void Section() {
        if (Refuses()) return;
        VwStreamSection(stream, proc);
        NoteWork(stream, "VwStreamSection");
        needSection = false;
    }
    void Read() {
        if (Refuses()) return;
        host.lastBreakKind = 0;
        if (VwStreamRead(stream, proc) != 0) Fault("VwStreamRead result other than 0");
        NoteWork(stream, "VwStreamRead");
        if (host.lastBreakKind == kBreakSection) needSection = true;
        if (host.lastBreakKind == kBreakDocument) ended = true;
    }
    // What a host does next: announce a section it was told of, else read.
    void Step() {
        if (needSection)
            Section();
        else
            Read();
    }
    void ReadRecord(uint32_t position) {
        VwStreamReadRecord(stream, position, proc);
        NoteWork(stream, "VwStreamReadRecord");
    }
    struct Place {
        uint8_t streamData[VW_STREAM_DATA_SIZE];
        uint8_t sectionData[VW_SECTION_DATA_SIZE];
    };
    void Remember(Place &place) {
        VwStreamTell(stream, proc);
        NoteWork(stream, "VwStreamTell");
        VwGetData(place.streamData, proc);
        VwGetSectionData(place.sectionData, proc);
    }
    void PutBack(const Place &place) {
        VwSetData(place.streamData, proc);
        VwSetSectionData(place.sectionData, proc);
    }
    uint16_t Return() {
        const uint16_t r = VwStreamSeek(stream, proc);
        NoteWork(stream, "VwStreamSeek");
        if (r != 0 && r != 0xFFFF) Fault("VwStreamSeek result other than 0 and 0xFFFF");
        return r;
    }
    // The plain copies give back what they were given.
    void CheckCopies(const Place &place) {
        Place back{};
        VwGetData(back.streamData, proc);
        VwGetSectionData(back.sectionData, proc);
        if (std::memcmp(&back, &place, sizeof back) != 0) Fault("a save block did not come back as it was put");
    }

    FuzzFile file;
    FuzzHost host;
    FilterProc *proc = nullptr;
    StreamBuffer *stream = nullptr;
    bool needSection = false;
    bool ended = false;
    bool refused = false;  // the declared grid is beyond kMostCells
};

// The host's answers and the file's failures, from the steering bytes.
inline void Configure(Driver &d, Input &steer) {
    const uint8_t answers = steer.U8();
    if (answers & 0x80) {
        d.host.breakAnswers = {1};  // a host that never stops answering 1
    } else {
        for (int i = 0; i < (answers & 7); ++i) d.host.breakAnswers.push_back(BreakAnswerFrom(steer.U8()));
    }
    const uint8_t queries = steer.U8();
    for (int i = 0; i < (queries & 3); ++i) {
        const uint8_t kind = steer.U8();
        d.host.queryAnswers.push_back(QueryAnswerFrom(kind, steer.U32()));
    }
    const uint8_t failures = steer.U8();
    if (failures & 0x80) {
        d.file.failReadEvery = (failures & 7) * 5u;
        d.file.failSeekEvery = ((failures >> 3) & 3) * 7u;
        d.file.failTellEvery = ((failures >> 5) & 3) * 3u;
        d.file.readLimit = 2048;
    } else if (failures & 0x40) {
        d.file.readLimit = 1u + (failures & 0x3F) * 32u;  // short reads
    }
}

// The input of a steered target: a length byte and that many steering bytes
// (first what Configure takes), then the document, opened by a driver the
// steering configured.
struct Steered {
    Steered(const uint8_t *data, size_t size)
        : in(data, size), steerBytes(in.Take(in.U8())), steer(steerBytes.data(), steerBytes.size()), d(in.Rest()) {
        Configure(d, steer);
    }
    Input in;
    std::vector<uint8_t> steerBytes;
    Input steer;
    Driver d;
};

// Bounds of one run's steered part.
inline constexpr int kMaxNaturalSteps = 300;
inline constexpr int kMaxSteeredSteps = 200;

// Reads on as every host ends, answering 0 to every break and storing no
// column range, until the document break. Each read then ends a section
// (or asks for the columns to be announced again), and each section is a
// frame the walk enters beyond the one before, each column announcement a
// row wider than the ones before: the end comes within a read for each 16
// bytes and each 2 bytes of the file.
inline void ReadToTheEnd(Driver &d) {
    d.host.breakAnswers.clear();
    d.host.queryAnswers.clear();
    d.ended = false;
    const size_t reads = d.file.bytes.size() / 2 + d.file.bytes.size() / 16 + 64;
    for (size_t i = 0; i < reads && !d.ended; ++i) d.Step();
    if (!d.ended) Fault("the reads did not come to the end of the document");
}

inline int HostCycle(const uint8_t *data, size_t size) {
    Steered run(data, size);
    Input &steer = run.steer;
    Driver &d = run.d;

    if (d.Open() != 0 && steer.empty()) return 0;
    Driver::Place places[4]{};
    bool taken[4] = {};
    for (int step = 0; step < kMaxSteeredSteps && !steer.empty() && !d.refused; ++step) {
        const uint8_t op = steer.U8();
        switch (op % 16) {
            case 7: d.Section(); break;
            case 8: {  // remember a place
                const int slot = steer.U8() % 4;
                d.Remember(places[slot]);
                taken[slot] = true;
                break;
            }
            case 9:
            case 13: {  // return to a place taken earlier, then read on
                const int slot = steer.U8() % 4;
                if (!taken[slot]) break;
                d.PutBack(places[slot]);
                d.CheckCopies(places[slot]);
                if (op % 16 == 9) d.Return();
                d.Read();
                break;
            }
            case 10: {  // a record at a position OutBreak(5, position) reported
                if (d.host.recordPositions.empty()) break;
                const uint8_t k = steer.U8();
                uint32_t where = d.host.recordPositions[k % d.host.recordPositions.size()];
                // Now and then a little off: inside the record's block or
                // in the one before.
                if (k & 0x80) where += static_cast<uint32_t>(static_cast<int8_t>(steer.U8()) % 24);
                d.ReadRecord(where);
                break;
            }
            case 11: {  // a record anywhere
                const uint32_t where = steer.U32();
                d.ReadRecord((where & 0x80000000u) ? where : where % (d.file.bytes.size() + 64));
                break;
            }
            case 12:  // the host moves its own file
                d.file.position = steer.U32() % (d.file.bytes.size() + 4096);
                break;
            case 14: {  // only the stream block back
                const int slot = steer.U8() % 4;
                if (!taken[slot]) break;
                VwSetData(places[slot].streamData, d.proc);
                d.Return();
                break;
            }
            case 15: d.Open(); break;
            default: d.Step(); break;
        }
    }
    ReadToTheEnd(d);
    return 0;
}

// The fields of the two save blocks, by offset in the pair of blocks.
struct Field {
    uint16_t offset;
    uint8_t width;
};
inline constexpr uint16_t kStack = VW_STREAM_DATA_SIZE;  // frameStack[0]
inline constexpr Field kFields[] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 2}, {14, 2}, {16, 1}, {17, 1}, {18, 1}, {20, 2}, {22, 1},
    {24, 2}, {26, 2}, {28, 1}, {30, 2}, {32, 1}, {34, 2}, {36, 2}, {40, 4}, {44, 4},
    // frameStack entries 0, 1 and 9: kind, start, end, childCount
    {kStack + 0, 1}, {kStack + 4, 4}, {kStack + 8, 4}, {kStack + 12, 2},
    {kStack + 16, 1}, {kStack + 20, 4}, {kStack + 24, 4}, {kStack + 28, 2},
    {kStack + 144, 1}, {kStack + 148, 4}, {kStack + 156, 2},
    {kStack + 160, 1}, {kStack + 162, 2}, {kStack + 164, 2},        // level, columnCount, columnCount2
    {kStack + 668, 4}, {kStack + 672, 2}, {kStack + 734, 2},        // customTabs, tabStops[0], [31]
    {kStack + 736, 4}, {kStack + 740, 4},                            // textEnd, textStart
};

inline uint32_t EdgeValue(uint8_t pick, uint32_t fileSize, const Driver::Place &place, const Field &field) {
    uint32_t current = 0;
    std::memcpy(&current, reinterpret_cast<const uint8_t *>(&place) + field.offset, field.width);
    switch (pick % 16) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 9;
        case 3: return 10;
        case 4: return 255;
        case 5: return 0x7FFF;
        case 6: return 0x8000;
        case 7: return 0xFFFF;
        case 8: return 0xFFFFFFFFu;
        case 9: return fileSize;
        case 10: return fileSize + 16;
        case 11: return current + 1;
        case 12: return current - 1;
        case 13: return current + 16 * (pick >> 4);  // a later block boundary
        case 14: return current + 5;                 // inside a block
        default: return current ^ (1u << (pick >> 4));
    }
}

inline int Restore(const uint8_t *data, size_t size) {
    Steered run(data, size);
    Input &steer = run.steer;
    Driver &d = run.d;
    if (d.Open() != 0 && steer.empty()) return 0;

    // Read some way into the document and take the place there.
    const int before = steer.U8() % 32;
    for (int i = 0; i < before && !d.ended; ++i) d.Step();
    Driver::Place place{};
    d.Remember(place);

    // Change it: single fields of either block, or whole blocks of the
    // input's bytes.
    const uint8_t how = steer.U8();
    if (how & 0x80) {
        std::vector<uint8_t> raw = steer.Take(sizeof place);
        if (!raw.empty()) std::memcpy(&place, raw.data(), raw.size());
    }
    const int patches = how & 15;
    auto *bytes = reinterpret_cast<uint8_t *>(&place);
    for (int i = 0; i < patches; ++i) {
        const uint8_t form = steer.U8();
        if (form & 0x80) {
            // A field the readers index or walk from, set to a value at an
            // edge: the fuzzer finds these faster than by bytes alone.
            const Field &field = kFields[steer.U8() % (sizeof kFields / sizeof kFields[0])];
            const uint32_t value = EdgeValue(steer.U8(), static_cast<uint32_t>(d.file.bytes.size()), place, field);
            std::memcpy(bytes + field.offset, &value, field.width);
            continue;
        }
        const uint16_t at = steer.U16() % sizeof place;
        const int n = form % 4 == 3 ? 4 : form % 4 == 2 ? 2 : 1;
        for (int k = 0; k < n && at + k < static_cast<int>(sizeof place); ++k) bytes[at + k] = steer.U8();
    }

    d.PutBack(place);
    d.CheckCopies(place);
    if (!(how & 0x40)) d.Return();
    // Then as a host reads on: sections, reads, and records anywhere.
    for (int step = 0; step < kMaxNaturalSteps; ++step) {
        const uint8_t op = steer.U8();
        if (op % 8 == 7) {
            const uint32_t where = steer.U32();
            d.ReadRecord(where % (d.file.bytes.size() + 64));
        } else if (op % 8 == 6) {
            d.Section();
        } else {
            d.Step();
        }
        if ((d.ended && steer.empty()) || d.refused) break;
    }
    ReadToTheEnd(d);
    return 0;
}

// ---- The stream against a model of the file ----

class StreamModel {
public:
    StreamModel(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    // The next byte and the position after it.
    uint16_t Get() {
        uint16_t value;
        if (position_ < bytes_.size() && !pastEnd_) {
            value = bytes_[position_];
            ++position_;
        } else {
            // Past the end the position counts every get, up to 32767 beyond
            // where the streak began.
            if (!pastEnd_) {
                pastEnd_ = true;
                base_ = position_;
                streak_ = 0;
            }
            if (streak_ < 32767) ++streak_;
            position_ = base_ + streak_;
            value = 0xFFFF;
        }
        return value;
    }
    void Seek(uint32_t position) {
        position_ = position;
        pastEnd_ = false;
    }
    uint32_t position() const { return position_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    const std::vector<uint8_t> &bytes_;
    uint32_t position_ = 0;
    bool pastEnd_ = false;
    uint32_t base_ = 0;
    uint32_t streak_ = 0;
};

inline int Stream(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.U8();
    const size_t fileSize = in.U16() % 6000;
    FuzzFile file(in.Take(fileSize));
    // Failures make the host's data unreliable: then only the bounds and
    // the seek results are checked, not the bytes.
    const bool strict = (mode & 0x80) == 0;
    if (!strict) {
        file.failReadEvery = mode & 7;
        file.failSeekEvery = (mode >> 3) & 3;
        file.failTellEvery = (mode >> 5) & 3;
    } else if (mode & 0x40) {
        file.readLimit = 1u + (mode & 0x3F) * 37u;
    }
    StreamModel model(file.bytes);

    FilterProc *proc = VwAllocProc();
    StreamBuffer *b = nullptr;
    VwLocalUp(file.host(), &b, proc);
    proc->stream = b;

    auto check = [&](uint16_t got, uint16_t expected) {
        if (got != 0xFFFF && got > 0xFF) Fault("a byte out of range");
        if (strict && got != expected) Fault("a byte other than the file's");
    };
    auto checkTell = [&]() {
        if (strict && BufferTell(b) != model.position()) Fault("BufferTell other than the logical position");
    };

    for (int step = 0; step < 200 && !in.empty(); ++step) {
        const uint8_t op = in.U8();
        switch (op % 10) {
            case 0: {
                const int n = 1 + in.U8() % 64;
                for (int i = 0; i < n; ++i) check(GetByte(b), model.Get());
                break;
            }
            case 1: {
                const int n = 1 + in.U8() % 64;
                for (int i = 0; i < n; ++i) {
                    SkipByte(b);
                    model.Get();
                }
                break;
            }
            case 2: {
                const uint16_t lo = model.Get();
                const uint16_t hi = model.Get();
                const uint16_t w = GetWord(proc);
                if (strict && w != static_cast<uint16_t>(lo + 256u * hi)) Fault("GetWord other than the file's");
                break;
            }
            case 3:
            case 4: {  // absolute, near the data or anywhere
                uint32_t to = in.U32();
                if (op % 10 == 3) to %= model.size() + 4200;
                const uint16_t r = BufferSeek(b, to, 0);
                if (strict && r != 0) Fault("a seek failed without a failing host");
                if (BufferTell(b) != to) Fault("BufferSeek did not place the stream at its target");
                model.Seek(to);
                break;
            }
            case 5: {  // relative to the logical position
                const int32_t by = static_cast<int16_t>(in.U16());
                const uint32_t to = BufferTell(b) + static_cast<uint32_t>(by);
                BufferSeek(b, static_cast<uint32_t>(by), 1);
                if (BufferTell(b) != to) Fault("origin 1 did not add to the logical position");
                model.Seek(to);
                break;
            }
            case 6: {  // relative to the end, resolved by the host
                const int32_t by = static_cast<int16_t>(in.U16());
                const uint32_t before = BufferTell(b);
                const uint16_t r = BufferSeek(b, static_cast<uint32_t>(by), 2);
                const uint32_t target = model.size() + static_cast<uint32_t>(by);
                if (r != 0) {
                    // Refused while resolving the end: nothing moved. Refused
                    // at the final seek: the window stands at the target.
                    if (BufferTell(b) != before && BufferTell(b) != target)
                        Fault("a refused seek from the end moved the stream elsewhere");
                    model.Seek(BufferTell(b));
                } else {
                    if (strict && BufferTell(b) != target)
                        Fault("origin 2 did not land at the end plus the offset");
                    model.Seek(BufferTell(b));
                }
                break;
            }
            case 7: {  // any other origin is taken as 0
                const uint16_t origin = static_cast<uint16_t>(3 + in.U16() % 65533);
                const uint32_t to = in.U16() % (model.size() + 100);
                BufferSeek(b, to, origin);
                if (BufferTell(b) != to) Fault("an unknown origin was not taken as 0");
                model.Seek(to);
                break;
            }
            case 8:  // the host moves its own file
                file.position = in.U32();
                break;
            case 9: {  // a long run, far past the end
                const int n = 512 * (1 + in.U8() % 4);
                for (int i = 0; i < n; ++i) check(GetByte(b), model.Get());
                break;
            }
        }
        checkTell();
        // (An empty window, remaining 0, delivers nothing from next.)
        if (b->remaining > 0 && b->next != b->data + (b->filled - static_cast<uint32_t>(b->remaining)))
            Fault("next does not point at the byte to deliver");
        if (b->filled > 2048) Fault("more than 2048 bytes in the window");
    }

    HostFile *back = nullptr;
    VwLocalDown(b, &back);
    VwFreeProc(proc);
    return 0;
}

}  // namespace fw3::fuzz

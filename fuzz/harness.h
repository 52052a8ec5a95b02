// The pieces every fuzz target shares: a reader of the fuzzer's input, a
// HostFile over bytes in memory that can be told to fail, and a host whose
// output routines check what they are handed and answer as the input says.
//
// Header only, so that the replay tests (tests/unit/robust_corpus_test.cpp)
// build the same targets with any compiler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "fw3filter/fw3filter.h"
#include "fw3host/output_callbacks.h"

namespace fw3::fuzz {

// A fault the sanitizers cannot see: report it and stop, so the fuzzer
// keeps the input.
[[noreturn]] inline void Fault(const char *what) {
    std::fprintf(stderr, "fw3 fuzz: %s\n", what);
    std::abort();
}

// The input, taken from the front; past its end every value is 0.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    size_t left() const { return at_ < size_ ? size_ - at_ : 0; }
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    // The next n bytes (fewer at the end).
    std::vector<uint8_t> Take(size_t n) {
        if (n > left()) n = left();
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::vector<uint8_t> Rest() { return Take(left()); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// A HostFile over bytes. Each member can be made to fail: on its calls
// whose number (counted from 1) is a multiple of the given period, or never
// when the period is 0. A read may also deliver fewer bytes than asked for.
struct FuzzFile {
    HostFile file;  // first, so the filter's HostFile * is this record
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    uint32_t failReadEvery = 0, failSeekEvery = 0, failTellEvery = 0;
    uint32_t readLimit = 2048;
    uint32_t reads = 0, seeks = 0, tells = 0;

    explicit FuzzFile(std::vector<uint8_t> contents) : bytes(std::move(contents)) {
        file.Reserved1 = &Unused;
        file.Read = &Read;
        file.Reserved3 = &Unused;
        file.Seek = &Seek;
        file.Tell = &Tell;
    }
    FuzzFile(const FuzzFile &) = delete;
    FuzzFile &operator=(const FuzzFile &) = delete;
    HostFile *host() { return &file; }

    static FuzzFile &Of(HostFile *f) { return *reinterpret_cast<FuzzFile *>(f); }
    static bool Fails(uint32_t count, uint32_t every) { return every != 0 && count % every == 0; }
    static int32_t FW3_CALL Unused(HostFile *) { Fault("the filter called a HostFile member it must not call"); }
    static int32_t FW3_CALL Read(HostFile *f, uint8_t *buffer, uint32_t size, uint32_t *count) {
        FuzzFile &me = Of(f);
        if (size != 2048) Fault("Read asked for other than 2048 bytes");
        if (Fails(++me.reads, me.failReadEvery)) {
            *count = 2048;  // a failing read may store anything
            return 1;
        }
        uint32_t n = 0;
        if (me.position < me.bytes.size()) {
            n = static_cast<uint32_t>(me.bytes.size()) - me.position;
            if (n > size) n = size;
            if (n > me.readLimit) n = me.readLimit;
            std::memcpy(buffer, me.bytes.data() + me.position, n);
            me.position += n;
        }
        *count = n;
        return 0;
    }
    static int32_t FW3_CALL Seek(HostFile *f, uint32_t origin, uint32_t offset) {
        FuzzFile &me = Of(f);
        if (Fails(++me.seeks, me.failSeekEvery)) return 1;
        if (origin == 0) {
            me.position = offset;
        } else if (origin == 2) {
            me.position = static_cast<uint32_t>(me.bytes.size()) + offset;
        } else {
            Fault("Seek with an origin other than 0 and 2");
        }
        return 0;
    }
    static int32_t FW3_CALL Tell(HostFile *f, uint32_t *position) {
        FuzzFile &me = Of(f);
        if (Fails(++me.tells, me.failTellEvery)) return 1;
        *position = me.position;
        return 0;
    }
};

// The host. Its output routines read every byte of each record and text
// they are handed (so AddressSanitizer sees any that lies outside the
// filter's memory), check what the records must hold, answer OutBreak from
// a script and store OutQuery's answer from another.
class FuzzHost {
public:
    // Answer scripts, used round and round; empty: always 0.
    std::vector<int32_t> breakAnswers;
    std::vector<uint32_t> queryAnswers;  // 0xFFFFFFFF in a script: store nothing
    // Positions reported by OutBreak(5, position), the most recent last.
    std::vector<uint32_t> recordPositions;
    uint32_t lastBreakKind = 0;
    uint64_t calls = 0;
    uint32_t checksum = 0;

    void Install(FilterProc *proc);
    static FuzzHost *current;

    int32_t Break(uint16_t kind, uint32_t value) {
        lastBreakKind = kind;
        if (kind < 1 || kind > 5) Fault("OutBreak of an unknown kind");
        if (kind == kBreakRecord) {
            if (recordPositions.size() >= 64) recordPositions.erase(recordPositions.begin());
            recordPositions.push_back(value);
        } else if (value != 0) {
            Fault("OutBreak with a value other than 0 for a kind other than 5");
        }
        if (breakAnswers.empty()) return 0;
        return breakAnswers[breakIndex_++ % breakAnswers.size()];
    }
    void Query(uint16_t code, uint32_t *answer) {
        if (code != 1) Fault("OutQuery with a code other than 1");
        if (queryAnswers.empty()) return;
        uint32_t a = queryAnswers[queryIndex_++ % queryAnswers.size()];
        if (a != 0xFFFFFFFFu) *answer = a;
    }
    void Touch(const void *data, size_t size) {
        const auto *b = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) checksum = checksum * 31 + b[i];
        ++calls;
    }
    // A zero-terminated text of at most `limit` bytes with its zero.
    void TouchText(const char *text, size_t limit, const char *what) {
        if (text == nullptr) Fault(what);
        size_t n = 0;
        while (text[n] != '\0') {
            if (++n >= limit) Fault(what);
        }
        Touch(text, n + 1);
    }

private:
    size_t breakIndex_ = 0;
    size_t queryIndex_ = 0;
};

inline FuzzHost *FuzzHost::current = nullptr;

namespace detail {

inline FuzzHost &H() { return *FuzzHost::current; }

// Every argument is read whole: numbers as they are, each record and text
// by the checks of its own routine below.
inline void TouchArg(uint16_t value) { H().Touch(&value, sizeof value); }
inline void TouchArg(int32_t value) { H().Touch(&value, sizeof value); }
inline void TouchArg(uint32_t value) { H().Touch(&value, sizeof value); }

// The host's routines: every one touches its arguments; those below check
// what their records and texts must hold, and OutBreak and OutQuery answer
// from the input's scripts.
struct Routines {
    template <int N, typename... Args>
    static int32_t Call(host::RoutineNumber<N>, uint32_t, uint32_t, Args... args) {
        if constexpr (sizeof...(Args) == 0) H().Touch(nullptr, 0);
        (TouchArg(args), ...);
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutTabStop>, uint32_t, uint32_t, const TabStopRecord *stop) {
        H().Touch(stop, sizeof *stop);
        if (stop->kind != 1) Fault("TabStopRecord without kind 1");
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutMargins>, uint32_t, uint32_t, int32_t l, int32_t r) {
        if (l != 0 || r != 9360) Fault("OutMargins other than 0, 9360");
        H().Touch(&r, 4);
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutBreak>, uint32_t, uint32_t, uint16_t kind, uint32_t value) {
        return H().Break(kind, value);
    }
    static int32_t Call(host::RoutineNumber<kOutCellEmpty>, uint32_t, uint32_t, const CellEmptyRecord *cell) {
        H().Touch(cell, 4);
        if (cell->size != 32 || cell->code != 9) Fault("CellEmptyRecord without 32, 9");
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutCellText>, uint32_t, uint32_t, const CellTextRecord *cell,
                        uint16_t length, const char *text, uint16_t) {
        H().Touch(cell, sizeof *cell);
        if (cell->size != 6) Fault("CellTextRecord without size 6");
        TouchLengthText(text, length, "cell text not ended by a zero after its length",
                        "a null cell text with a length");
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutFieldEmpty>, uint32_t, uint32_t, uint16_t) {
        H().Touch(nullptr, 0);
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutFieldText>, uint32_t, uint32_t, const char *text, uint16_t length,
                        uint16_t) {
        TouchLengthText(text, length, "field text not ended by a zero after its length",
                        "a null field text with a length");
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutColumnInfo>, uint32_t, uint32_t, const ColumnInfoRecord *column) {
        H().Touch(column, sizeof *column);
        if (column->size != 48) Fault("ColumnInfoRecord without size 48");
        H().TouchText(column->name, 7, "column name longer than 6 letters");
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutFieldInfo>, uint32_t, uint32_t, const FieldInfoRecord *field) {
        H().Touch(field, sizeof *field);
        if (field->size != 60 || field->fieldCode != 12) Fault("FieldInfoRecord without 60, 12");
        H().TouchText(field->name, sizeof field->name, "field name not ended inside its area");
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutSectionName>, uint32_t, uint32_t, const char *name) {
        H().TouchText(name, 500, "section name not ended inside the text buffer");
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutQuery>, uint32_t, uint32_t, uint16_t code, uint32_t *answer) {
        H().Query(code, answer);
        return 0;
    }

    // A text handed with its length: the length's bytes and a zero after
    // them, or null with no length.
    static void TouchLengthText(const char *text, uint16_t length, const char *notEnded, const char *nullWithLength) {
        if (text != nullptr) {
            H().Touch(text, length);
            if (text[length] != '\0') Fault(notEnded);
        } else if (length != 0) {
            Fault(nullWithLength);
        }
    }
};

}  // namespace detail

inline void FuzzHost::Install(FilterProc *proc) {
    current = this;
    host::InstallOutputCallbacks<detail::Routines>(
        [&](int number, VwRoutine routine) { VwSetSoRtn(static_cast<int16_t>(number), routine, proc); });
    VwSetUser(0x66757A7A, 0x686F7374, proc);
}

// OutBreak answers as the input gives them: mostly 0 and 1, sometimes
// another value, negative ones included.
inline int32_t BreakAnswerFrom(uint8_t b) {
    switch (b % 8) {
        case 0: case 1: case 2: return 0;
        case 3: case 4: case 5: return 1;
        case 6: return -1;
        default: return static_cast<int32_t>(b) - 64;
    }
}

// OutQuery answers: the widest range, a range of the input's, a reversed or
// negative one, or nothing stored.
inline uint32_t QueryAnswerFrom(uint8_t kind, uint32_t value) {
    switch (kind % 8) {
        case 0: return 0x7FFF0000u;                 // 0 .. 32767
        case 1: return value & 0x000F000Fu;          // small columns
        case 2: return (value & 0xF) << 16 | ((value >> 8) & 0xF);  // either order
        case 3: return 0x0000FFFFu;                 // first 65535 (-1), last 0: reversed
        case 4: return 0xFFFF8000u;                 // -32768 .. -1
        case 5: return 0xFFFFFFFFu;                 // store nothing
        default: return value;                      // anything
    }
}

}  // namespace fw3::fuzz

// One instance of the filter over one document's file, and the host's order
// of calls on it, kept in this one place for every driver (the session and
// the page reader):
//
//   Open:      VwAllocProc, VwLocalUp, VwSetSoRtn for each output routine,
//              VwSetUser, VwStreamOpen
//   Announce:  VwStreamSection
//   Read:      VwStreamRead, until a section or document break (a whole
//              document: ReadSection until the document's end)
//   Record:    VwStreamReadRecord, one database record read again where
//              it lies, once the database has been announced
//   Remember:  VwStreamTell, VwGetData, VwGetSectionData
//   Return:    VwSetData, VwSetSectionData, VwStreamSeek
//   Release:   VwLocalDown, VwFreeProc (also when the run is destroyed)
//
// After each call of the filter the run checks what went wrong in it and
// throws it as the Error the drivers document (fw3host/session.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "fw3filter/fw3filter.h"
#include "fw3host/events.h"
#include "fw3host/host_file.h"
#include "fw3host/routines.h"
#include "fw3host/reading.h"

#include "callbacks.h"
#include "translator.h"

namespace fw3::host {

// What the filter lets a host keep of a place: its two save blocks.
struct FilterPlace {
    std::array<uint8_t, VW_STREAM_DATA_SIZE> streamData{};
    std::array<uint8_t, VW_SECTION_DATA_SIZE> sectionData{};
};

class FilterRun {
public:
    // The translator is set up for the file (its sink and observer are the
    // driver's to set); the filter is not touched before Open.
    FilterRun(const FilterRoutines &routines, InputFile &input, const SessionLimits &limits, SessionStats &stats);
    ~FilterRun() { Release(); }
    FilterRun(const FilterRun &) = delete;
    FilterRun &operator=(const FilterRun &) = delete;

    Translator &translator() { return t_; }
    const Translator &translator() const { return t_; }

    // A new instance over the file where it stands, the host's routines
    // installed, the document opened. DocumentInfo::path is the caller's.
    DocumentInfo Open();

    // The next section's announcement: `check` runs after the filter's
    // call (Check, or a driver's own that may pass over some damage), then
    // the translator takes the announcement.
    template <typename AfterCall>
    void Announce(AfterCall check) {
        t_.BeginAnnouncement();
        r_.StreamSection(stream_, proc_);
        check();
        TakeAnnouncement();
    }
    // One read; false at the document's end. Damaged when the filter reads
    // more than the limits allow in a row without a call.
    bool Read();
    // The database record at `position` (as its record break gave it), read
    // by itself; the database being read must have been announced.
    void ReadRecord(uint32_t position);
    // The reads in a row without a call counted anew.
    void ResetIdle() { idle_ = 0; }
    // The way a whole document is read, a section at a time: the next
    // announcement (checked by `check`), then reads until a section or
    // document break; false after the document's end.
    template <typename AfterCall>
    bool ReadSection(AfterCall check) {
        Announce(check);
        ResetIdle();
        while (Read() && !t_.SectionBreak()) {
        }
        return !t_.DocumentEnd();
    }

    FilterPlace Remember() const;
    void Return(const FilterPlace &place);

    void Release();

    // After each call of the filter: what went wrong in it, reported.
    void Check();
    // After the document's end: damaged when the walk took a cut in the
    // file's last 16-byte unit for the end.
    void CheckCutEnd();

private:
    void TakeAnnouncement();
    [[noreturn]] void Damaged(const std::string &why) const;

    const FilterRoutines &r_;
    InputFile &input_;
    const SessionLimits &limits_;
    SessionStats &stats_;
    Translator t_;
    std::unique_ptr<SlotHold> slot_;
    FilterProc *proc_ = nullptr;
    StreamBuffer *stream_ = nullptr;
    uint32_t idle_ = 0;
};

}  // namespace fw3::host

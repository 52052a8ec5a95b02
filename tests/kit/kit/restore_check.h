// Returning to remembered places, as a host does it: read a document to its
// end, remembering the place after every read (VwStreamTell, VwGetData,
// VwGetSectionData), then put each place back (VwSetData, VwSetSectionData,
// VwStreamSeek) and read to the end again. The calls after the return must
// be the calls that followed the place in the first reading.
//
//   RestoreCheck check = CheckRestores(doc.bytes(), StopEverywhere());
//   EXPECT_GT(check.places(PlaceKind::kCell), 0);
//   EXPECT_TRUE(check.faults.empty()) << check.Report();
//
// Each place is put back in three instances of the document: the one that
// made the first reading (after it has read to the end, and after every
// earlier place has been put back and read on), a second one that has read
// up to the place by itself, and a third one that has only opened the
// document. Everything goes through the routine table, so the check runs
// against any build of the filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/filter_api.h"
#include "kit/session.h"

namespace fw3::kit {

// The host's answer to a break, from the break alone: a second reading of
// the same stretch gets the same answers.
using BreakPolicy = std::function<int32_t(uint16_t kind, uint32_t value)>;
// Stops at every paragraph break and after every spreadsheet cell.
BreakPolicy StopEverywhere();
// Stops at paragraph breaks only; spreadsheets are read in one go.
BreakPolicy StopAtParagraphs();
// Never stops: reads return only between sections.
BreakPolicy StopNowhere();

// Why the read before a place returned.
enum class PlaceKind {
    kParagraph,  // the host stopped at a paragraph break
    kCell,       // the host stopped after a spreadsheet cell
    kSection,    // the read reported a section break; VwStreamSection comes next
    kOther,      // the read returned with neither (a reader stopped by itself)
};
const char *PlaceKindName(PlaceKind kind);

struct Place {
    PlaceKind kind = PlaceKind::kOther;
    int reads = 0;     // VwStreamRead calls up to and including the one that returned here
    size_t calls = 0;  // output-routine calls up to here
    std::vector<uint8_t> streamData;
    std::vector<uint8_t> sectionData;
};

// A whole reading: every call's trace line, and the places between reads.
struct Reading {
    std::vector<std::string> lines;
    std::vector<Place> places;
    bool ended = false;  // the document break came before the reads ran out
};

// Opens the document in `s` and reads it to its end, announcing every
// section, with the host answering by `policy`; remembers a place after
// every read but the last.
Reading ReadRemembering(Session &s, const BreakPolicy &policy, int maxReads = 10000);

// Opens the document in `s` and reads as ReadRemembering does until
// `reads` reads have been made; false when the document ended first.
bool ReadUpTo(Session &s, const BreakPolicy &policy, int reads);

// Puts `place` back into `s` (VwSetData, VwSetSectionData, VwStreamSeek)
// and reads on to the end of the document: the calls made from there.
struct Resumed {
    uint16_t seekStatus = 0;
    std::vector<std::string> lines;
    bool ended = false;
};
Resumed ResumeAt(Session &s, const Place &place, const BreakPolicy &policy, int maxReads = 10000);

// The instances a place is put back in.
struct RestoreInstances {
    bool same = true;    // the instance of the first reading
    bool second = true;  // one that has read up to the place by itself
    bool opened = true;  // one that has only opened the document
};

struct RestoreCheck {
    Reading reading;
    // One line per place and instance whose calls after the return differ
    // from the first reading's, with the difference.
    std::vector<std::string> faults;
    int places(PlaceKind kind) const;
    // The faults, at most `limit` of them, for a failure message.
    std::string Report(size_t limit = 3) const;
};

RestoreCheck CheckRestores(const std::vector<uint8_t> &bytes, const BreakPolicy &policy,
                           const FilterApi &api = LinkedFilter(), RestoreInstances instances = {},
                           int maxReads = 10000);

}  // namespace fw3::kit

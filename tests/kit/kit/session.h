// One open document, driven through the filter's routine table as a host
// drives it: a MemoryFile over the bytes, an instance with its stream, and a
// RecordingHost installed on it.
//
//   Session s(doc.bytes());
//   s.host.AnswerBreaks(kBreakParagraph, 1);
//   ASSERT_TRUE(s.ReadAll());
//   EXPECT_TRACE(s.trace(), R"(
//       OutSectionType(0)
//       ...)");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/filter_api.h"
#include "kit/memory_file.h"
#include "kit/recording_host.h"

namespace fw3::kit {

class Session {
public:
    // More reads than any test document needs: a filter that reaches it does
    // not come to an end.
    static constexpr int kDefaultMaxReads = 100000;

    // VwAllocProc, VwLocalUp over a MemoryFile of the bytes, the host's
    // routines and user words.
    explicit Session(std::vector<uint8_t> bytes, const FilterApi &api = LinkedFilter());
    // VwLocalDown, VwFreeProc.
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int32_t Open();  // VwStreamOpen, filling `info`
    uint16_t Section();
    uint16_t Read();
    // Reads until a read reports the section's end: the break kind, 3 (next
    // section, or columns to announce again) or 2 (end of the document); 0
    // when maxReads reads brought neither.
    uint16_t ReadSection(int maxReads = kDefaultMaxReads);
    // Open, then announce and read every section to the document's end.
    // False when the reads ran out first; true also when Open found no frame.
    bool ReadAll(int maxReads = kDefaultMaxReads);

    // The instance, its stream field set to the session's stream, for tests
    // that call the filter's internal operations.
    FilterProc *Internal();

    std::string trace() const { return host.trace(); }
    std::string trace(std::initializer_list<int> only) const { return host.trace(only); }

    const FilterApi &api;
    MemoryFile file;
    RecordingHost host;
    FilterProc *proc = nullptr;
    StreamBuffer *stream = nullptr;
    VwFileInfo info{};
    int32_t openResult = 0;
    int reads = 0;  // VwStreamRead calls so far
};

// The trace of a whole document read with a host that answers 0 to every
// break; "read limit reached" ends it if the reads run out.
std::string DocumentTrace(const std::vector<uint8_t> &bytes, const FilterApi &api = LinkedFilter());

}  // namespace fw3::kit

// A session made ready for the call a test is about: the host's answers
// set, the document opened and, for Announced, its first section announced;
// the trace empty after.
//
//   kit::Announced s(doc, {.query = 0x00020001u, .breaks = {{kBreakCell, 1}}});
//   s.Read();
//   EXPECT_TRACE(s.trace(), ...);
//
// Both are Sessions: everything a test does with a Session it does with
// them. A document that does not open is a failure of the test; the session
// then announces nothing, and the test goes on to fail on what it checks.
//
// GoogleTest reports that failure, so only test programs include this
// header; kit/documents.h includes it for the tests that use both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "builder/document.h"
#include "kit/session.h"

namespace fw3::kit {

// The column range a RecordingHost gives until told otherwise: columns 0
// to 32767.
inline constexpr uint32_t kAllColumns = 0x7FFF0000u;

// One rule for OutBreak, as RecordingHost::AnswerBreaks takes it: `answer`
// to the `nth` break of `kind`, counted from 1; nth 0 is every one.
struct BreakAnswer {
    uint16_t kind = 0;
    int32_t answer = 0;
    int nth = 0;
};

// What the host answers from the start, before the document is opened.
struct Answers {
    // The word OutQuery stores; none stores nothing.
    std::optional<uint32_t> query = kAllColumns;
    // The rules for OutBreak, the first that matches giving its answer;
    // with none, every break is answered 0.
    std::vector<BreakAnswer> breaks;
};

// Opened: the answers set, VwStreamOpen called, the trace cleared.
class Opened : public Session {
public:
    explicit Opened(std::vector<uint8_t> bytes, const Answers &answers = {}) : Session(std::move(bytes)) {
        host.queryAnswer = answers.query;
        for (const BreakAnswer &b : answers.breaks) host.AnswerBreaks(b.kind, b.answer, b.nth);
        EXPECT_EQ(Open(), 0) << "the document does not open";
        host.Clear();
    }
    explicit Opened(const build::Document &doc, const Answers &answers = {}) : Opened(doc.bytes(), answers) {}
};

// Announced: opened, then the first section announced with VwStreamSection,
// and the trace cleared again.
class Announced : public Opened {
public:
    explicit Announced(std::vector<uint8_t> bytes, const Answers &answers = {}) : Opened(std::move(bytes), answers) {
        if (openResult != 0) return;
        Section();
        host.Clear();
    }
    explicit Announced(const build::Document &doc, const Answers &answers = {}) : Announced(doc.bytes(), answers) {}
};

}  // namespace fw3::kit

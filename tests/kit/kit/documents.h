// Small helpers the unit tests share for building documents, finding the
// blocks a frame placed, patching the bytes; kit/fixture.h, included here,
// opens a session on the document.
//
// Everything here hands back values: a block found in a document is a copy,
// so it stays valid when the document it came from is a temporary.
//
// GoogleTest assertions report what is not found, so only test programs
// include this header; the kit's library does not.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "builder/document.h"
#include "kit/fixture.h"
#include "kit/session.h"
#include "instance/reads.h"

namespace fw3::kit {

// ---- Frames ----

// A spreadsheet with these width entries and rows, and this section name.
inline build::Spreadsheet Sheet(std::vector<uint16_t> widths, std::vector<build::Row> rows,
                                build::NameText name = {}) {
    build::Spreadsheet t;
    t.widths = std::move(widths);
    t.rows = std::move(rows);
    t.name = std::move(name);
    return t;
}

// A database with these width entries, field names and records.
inline build::Database Base(std::vector<uint16_t> widths, std::vector<build::Cell> names,
                            std::vector<build::Row> records) {
    build::Database t;
    t.widths = std::move(widths);
    t.names = std::move(names);
    t.records = std::move(records);
    return t;
}

// A word frame of one paragraph, `chars` and a line end.
inline build::WordFrame Word(std::optional<uint16_t> id = std::nullopt, const char *chars = "w") {
    build::WordFrame w;
    w.id = id;
    w.text = build::Text(chars).LineEnd();
    return w;
}

// ---- Blocks placed ----

// Every block of `kind`, in file order.
inline std::vector<build::Placed> OfKind(const build::Document &doc, uint8_t kind) {
    std::vector<build::Placed> out;
    for (const build::Placed &b : doc.blocks())
        if (b.kind == kind) out.push_back(b);
    return out;
}

// The first block of `kind`; a failure and a block of kind 0 at 0 if there
// is none.
inline build::Placed FirstOfKind(const build::Document &doc, uint8_t kind) {
    for (const build::Placed &b : doc.blocks())
        if (b.kind == kind) return b;
    ADD_FAILURE() << "no block of kind " << int{kind};
    return build::Placed{};
}

// The first block of `kind` placed after `from`; `from` itself, with a
// failure, if there is none.
inline build::Placed NextOfKind(const build::Document &doc, const build::Placed &from, uint8_t kind) {
    for (const build::Placed &b : doc.blocks())
        if (b.position > from.position && b.kind == kind) return b;
    ADD_FAILURE() << "no block of kind " << int{kind} << " after " << from.position;
    return from;
}

// Writes a little-endian word at `at`.
inline void Patch16(std::vector<uint8_t> &bytes, uint32_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value & 0xFF);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// ---- Sessions ----
//
// Sessions opened on a document, and announced, are in kit/fixture.h.

// The most stream operations any one exported call of the session has
// done. Only a build that counts the work (FW3_COUNT_WORK, the default for
// the tests) knows it; elsewhere it answers 0.
inline uint64_t PeakWork(const Session &s) {
#if defined(FW3_COUNT_WORK)
    return s.stream->workPeak;
#else
    (void)s;
    return 0;
#endif
}

}  // namespace fw3::kit

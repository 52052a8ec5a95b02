// Document events for the office tests, made in one line each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fw3host/events.h"

namespace fw3::cli::office::test {

inline host::SectionInfo Section(uint32_t index, host::SectionType type, std::string name) {
    host::SectionInfo info;
    info.index = index;
    info.type = type;
    info.hasName = !name.empty();
    info.name = std::move(name);
    return info;
}

inline host::Cell TextCell(uint32_t column, const char *text, uint16_t alignment = 0, host::Attributes attributes = 0) {
    host::Cell c;
    c.column = column;
    c.kind = host::CellKind::kText;
    c.text = text;
    c.alignment = alignment;
    c.attributes = attributes;
    return c;
}

// Three records of two fields, the first field "Ann", "Bob" and "Cut",
// the second `second`; "Cut" without its EndRecord, as damage leaves a
// record cut short.
inline void RecordsTheLastCutShort(host::DocumentSink &sink, const char *second) {
    host::FieldValue f;
    f.hasText = f.hasBlock = true;
    for (const char *name : {"Ann", "Bob", "Cut"}) {
        f.index = 0;
        f.text = name;
        sink.FieldData(f);
        f.index = 1;
        f.text = second;
        sink.FieldData(f);
        if (std::string_view(name) != "Cut") sink.EndRecord(0, 0);
    }
}

}  // namespace fw3::cli::office::test

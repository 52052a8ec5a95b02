// What makes a page of a DocumentReader (fw3host/document_reader.h), and a
// place in a document it can return to: the filter's two save blocks and
// what the host knew there.
#pragma once

#include <array>
#include <cstdint>

#include "fw3filter/fw3filter.h"
#include "fw3host/events.h"

namespace fw3::host {

struct PageRule {
    uint32_t paragraphs = 60;
    uint32_t rows = 100;  // spreadsheet rows or database records
    uint32_t characters = 16 * 1024;
};

struct Place {
    // The document's beginning: read from a fresh open.
    bool start = true;
    std::array<uint8_t, VW_STREAM_DATA_SIZE> streamData{};
    std::array<uint8_t, VW_SECTION_DATA_SIZE> sectionData{};
    // A section announcement (VwStreamSection) comes next.
    bool announce = true;
    // What this host knew there.
    bool inSection = false;
    SectionInfo section;
    uint32_t sectionCount = 0;
    ParagraphFormat format;
    Attributes attributes = 0;
    uint32_t row = 0, record = 0;
    // Records of the database announced next that belong to earlier pages.
    uint32_t skipRecords = 0;
};

}  // namespace fw3::host

// The code pages as tables of the program's own, for systems without
// iconv (Windows). The tables are generated from glibc's iconv when the
// program is built (src/host/codepage/generate_tables.cpp), so they read
// and write each page as the POSIX build does; a test compares both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw3::host::tables {

struct Page {
    uint16_t number;
    // The names iconv takes for the page: "CPn", "IBMn" (in any case).
    bool cpName, ibmName;
    // The character of each byte; -1 where the page defines none.
    int32_t points[256];
    // What UTF-8 text is written as: (code point << 8) | byte for every
    // character of the Basic Multilingual Plane that the page can write
    // (more than the inverse of `points` where iconv maps several
    // characters to one byte), sorted.
    const uint32_t *encodings;
    uint32_t encodingCount;
};

// Every page, by number; generated.
extern const Page kPages[];
extern const size_t kPageCount;

// The page a name stands for ("CP850", "ibm850"), as iconv names it; null
// when there is none.
const Page *FindPage(const std::string &name);

// The numbers of the pages, for a message: "437, 737, ...".
std::string PageList();

}  // namespace fw3::host::tables

// Writes the documents of the end-to-end benchmarks into a directory:
//
//   text.fw3      word frames with at least --text-mib MiB of text
//   text.raw      the characters of that text alone (for cat and iconv)
//   text-1m.fw3   the same kind of document with 1 MiB of text
//   small/NNNNN.fw3  --small documents of a few kilobytes
//   sheet.fw3     a spreadsheet of --cells cells in rows of 10
//   records.fw3   a database of the same cells: --cells / 10 records of 10 fields
//   sheet-small.fw3, records-small.fw3  the same with --cells / 100 cells
//
// fw3-bench-documents OUTDIR [--text-mib N] [--small N] [--cells N]
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "documents.h"

namespace {

bool Write(const std::string &path, const void *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::perror(path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [--text-mib N] [--small N]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    uint64_t textMib = 64, small = 10000, cells = 1000000;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--text-mib") == 0) textMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--small") == 0) small = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--cells") == 0) cells = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    mkdir(dir.c_str(), 0777);
    mkdir((dir + "/small").c_str(), 0777);

    std::string raw;
    auto text = fw3::bench::TextDocument(textMib << 20, &raw);
    if (!Write(dir + "/text.fw3", text.data(), text.size()) || !Write(dir + "/text.raw", raw.data(), raw.size()))
        return 1;
    auto oneMib = fw3::bench::TextDocument(1 << 20, nullptr, 2);
    if (!Write(dir + "/text-1m.fw3", oneMib.data(), oneMib.size())) return 1;
    const auto tableCells = static_cast<uint32_t>(std::min<uint64_t>(cells, UINT32_MAX));
    const struct {
        const char *name;
        uint32_t cells;
        bool database;
    } tables[] = {{"/sheet.fw3", tableCells, false},
                  {"/records.fw3", tableCells, true},
                  {"/sheet-small.fw3", tableCells / 100, false},
                  {"/records-small.fw3", tableCells / 100, true}};
    for (const auto &t : tables) {
        auto doc = t.database ? fw3::bench::DatabaseDocument(t.cells, 10) : fw3::bench::SpreadsheetDocument(t.cells, 10);
        if (!Write(dir + t.name, doc.data(), doc.size())) return 1;
    }
    for (uint64_t i = 0; i < small; ++i) {
        auto doc = fw3::bench::SmallDocument(static_cast<uint32_t>(i));
        char name[32];
        std::snprintf(name, sizeof name, "/small/%05llu.fw3", static_cast<unsigned long long>(i));
        if (!Write(dir + name, doc.data(), doc.size())) return 1;
    }
    std::printf("text.fw3 %zu bytes (%zu bytes of characters), text-1m.fw3 %zu bytes, %llu small documents\n",
                text.size(), raw.size(), oneMib.size(), static_cast<unsigned long long>(small));
    return 0;
}

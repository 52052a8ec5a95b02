// The subcommands of `fw3`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "fw3host/session.h"

namespace fw3::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a document could not be converted
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDamaged = 3;  // converted with damage (--salvage): what was read before it

// The most workers `fw3 convert -j` starts; fewer when the system refuses
// more threads.
inline constexpr unsigned kMaxJobs = 1024;

struct CommonOptions {
    std::string filter;        // --filter
    std::string encoding = "auto";  // -e: auto, a code page number or an iconv name
    uint64_t maxCells = host::kDefaultMaxCells;  // --max-cells
    bool salvage = false;  // --salvage: a damaged document written as far as it was read
};

// How text and CSV are written: the options of `fw3 text` and `fw3 csv`,
// and of `fw3 convert --to text|csv`.
struct FormatOptions {
    int32_t width = -1;   // text: --width (-1: the document's text area)
    bool markup = false;  // text: --markup
    bool noHeader = false, header = false;  // csv: --no-header, --header
    bool bom = false, spreadsheet = false;  // csv: --bom, --spreadsheet
};

struct ConvertOneOptions {
    CommonOptions common;
    Format format = Format::kText;
    std::string input;         // a path or "-"
    std::string output = "-";  // a path, "-", or for csv a directory
    uint32_t section = 0;      // --section: that section alone (0: all)
    FormatOptions written;
};

struct ConvertTreeOptions {
    CommonOptions common;
    Format format = Format::kText;
    std::string outdir;
    std::vector<std::string> inputs;
    std::string filesFrom;  // --files-from: a list of documents ("-": standard input)
    bool nul = false;       // -0: the list's names end in NUL, not a newline
    unsigned jobs = 0;      // 0: the number of cores; at most kMaxJobs
    bool quiet = false;
    // Each output gets its source's modification time, unless --no-preserve-time.
    bool noPreserveTime = false;
    bool skipExisting = false;  // --skip-existing: documents whose outputs are there are left alone
    FormatOptions written;
};

struct BuildOptions {
    std::string description;
    std::string output;
    std::string encoding = "437";
};

struct ServeOptions {
    std::vector<std::string> roots;  // directories and documents; "." when none
    std::string bind = "127.0.0.1";
    uint16_t port = 8330;            // 0: any free port
    std::string filter;
    std::string encoding = "auto";   // auto: the code page found in each document
    unsigned threads = 0;            // 0: four a core, 16 to 64
    double timeLimit = 10;           // seconds a request may spend reading a document
};

int RunConvertOne(const ConvertOneOptions &options);
int RunConvertTree(const ConvertTreeOptions &options);
int RunBuild(const BuildOptions &options);
int RunServe(const ServeOptions &options);

}  // namespace fw3::cli

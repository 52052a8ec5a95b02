// The subcommands of `fw3`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fw3host/session.h"

namespace fw3::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a document could not be converted
inline constexpr int kExitUsage = 2;

// The most workers `fw3 convert -j` starts; fewer when the system refuses
// more threads.
inline constexpr unsigned kMaxJobs = 1024;

enum class Format { kText, kHtml, kCsv, kJson, kTrace, kInfo };

struct CommonOptions {
    std::string filter;        // --filter
    std::string encoding = "437";
    uint64_t maxCells = host::kDefaultMaxCells;  // --max-cells
};

struct ConvertOneOptions {
    CommonOptions common;
    Format format = Format::kText;
    std::string input;         // a path or "-"
    std::string output = "-";  // a path, "-", or for csv a directory
    uint32_t section = 0;
    bool noHeader = false, header = false;
};

struct ConvertTreeOptions {
    CommonOptions common;
    Format format = Format::kText;
    std::string outdir;
    std::vector<std::string> inputs;
    unsigned jobs = 0;  // 0: the number of cores; at most kMaxJobs
    bool quiet = false;
};

struct BuildOptions {
    std::string description;
    std::string output;
    std::string encoding = "437";
};

int RunConvertOne(const ConvertOneOptions &options);
int RunConvertTree(const ConvertTreeOptions &options);
int RunBuild(const BuildOptions &options);

// The extension an output of this format gets.
const char *FormatExtension(Format format);

}  // namespace fw3::cli

// What the tests of the fw3 command share: the sample documents, the
// formats, and the checks of a failed run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "builder/document.h"
#include "run.h"

#if defined(__SANITIZE_ADDRESS__)
#define FW3_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW3_UNDER_ASAN 1
#endif
#endif

namespace fw3::clitest {

namespace fs = std::filesystem;

inline const fs::path kExamples = FW3_EXAMPLES_DIR;
inline const fs::path kMemo = kExamples / "memo.fw3";
inline const fs::path kBudget = kExamples / "budget.fw3";
inline const fs::path kOutline = kExamples / "outline.fw3";  // text, spreadsheet (2), text, database (4)
inline const fs::path kAddresses = kExamples / "addresses.fw3";

// wine (8) shows a program the symbolic links of the host as the files and
// directories they lead to, and makes neither junctions nor links of
// Windows: fw3.exe's refusal of reparse points cannot be seen there.
inline constexpr const char *kWineFollowsLinks =
    "wine shows the host's symbolic links as what they lead to and makes no junction";

inline const char *const kFormats[] = {"text", "html", "csv", "json", "trace", "info", "md"};

inline bool Contains(const std::string &haystack, const std::string &needle) {
    return haystack.find(needle) != std::string::npos;
}

// A failed conversion: exit 1 and exactly one line on standard error that
// names the file and the reason.
inline void ExpectOneError(const RunResult &r, const std::string &file, const std::string &reason) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("fw3: " + file + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, reason)) << "wanted \"" << reason << "\" in: " << r.err;
}

inline fs::path Build(const ScratchDir &dir, const std::string &name, const std::string &description,
               const std::vector<std::string> &extra = {}) {
    WriteFile(dir / (name + ".json"), description);
    std::vector<std::string> args = {"build", (dir / (name + ".json")).string(), "-o", (dir / (name + ".fw3")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunFw3(args);
    if (r.status != 0) ADD_FAILURE() << "fw3 build " << name << ": " << r.err;
    return dir / (name + ".fw3");
}

// fw3 build refuses a description: one line naming it and the reason, and
// nothing written.
inline void ExpectBuildRefused(const std::string &json, const std::string &reason) {
    ScratchDir dir;
    WriteFile(dir / "d.json", json);
    RunResult r = RunFw3({"build", (dir / "d.json").string(), "-o", (dir / "d.fw3").string()});
    ExpectOneError(r, (dir / "d.json").string(), reason);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"d.json"});
}

inline std::string Bytes(const build::Bytes &b) { return std::string(b.begin(), b.end()); }

// What tidy finds wrong in an HTML page, a line each (FW3_TIDY, where it
// is installed).
inline std::vector<std::string> HtmlProblems(const std::string &page) {
    ScratchDir dir;
    WriteFile(dir / "page.html", page);
    std::vector<std::string> problems;
    std::string report;
    FILE *p = popen(("'" + std::string(FW3_TIDY) + "' -q -e '" + (dir / "page.html").string() + "' 2>&1").c_str(), "r");
    char buf[4096];
    for (size_t n; p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0;) report.append(buf, n);
    if (p != nullptr) pclose(p);
    std::stringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) problems.push_back(line);
    return problems;
}

}  // namespace fw3::clitest

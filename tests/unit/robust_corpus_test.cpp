// The fuzzers' seed corpora and every input they found a fault with, run
// through the same targets as ordinary tests (any compiler, no libFuzzer):
// fuzz/corpus/<target>/ and fuzz/regressions/<target>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/targets.h"

namespace fw3 {
namespace {

namespace fs = std::filesystem;

// The source tree, found from this file's own path. A Windows build run
// under wine sees the build machine's root as drive Z.
fs::path FuzzDir() {
    const fs::path dir = fs::path(__FILE__).parent_path() / ".." / ".." / "fuzz";
#if defined(_WIN32)
    std::error_code error;
    if (!fs::is_directory(dir, error)) return fs::path("Z:" + dir.generic_string());
#endif
    return dir;
}

std::vector<fs::path> Inputs(const std::string &folder, const std::string &target) {
    std::vector<fs::path> files;
    const fs::path dir = FuzzDir() / folder / target;
    if (!fs::is_directory(dir)) return files;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> Load(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

using Target = int (*)(const uint8_t *, size_t);

void Replay(const std::string &target, Target run, size_t atLeast) {
    size_t count = 0;
    for (const char *folder : {"corpus", "regressions"}) {
        for (const fs::path &file : Inputs(folder, target)) {
            SCOPED_TRACE(file.string());
            const std::vector<uint8_t> bytes = Load(file);
            // A fault ends the program (the harness aborts, the counting
            // build traps a call beyond the work bound).
            EXPECT_EQ(run(bytes.data(), bytes.size()), 0);
            ++count;
        }
    }
    EXPECT_GE(count, atLeast) << "the corpus of " << target << " is missing";
}

TEST(RobustCorpus, HostCycle) { Replay("host_cycle", &fuzz::HostCycle, 10); }
TEST(RobustCorpus, Restore) { Replay("restore", &fuzz::Restore, 10); }
TEST(RobustCorpus, Stream) { Replay("stream", &fuzz::Stream, 4); }

}  // namespace
}  // namespace fw3

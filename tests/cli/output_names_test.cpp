// The names of a run's outputs, called directly: names compared as a file
// system that ignores letter case compares them, two documents of a tree
// whose outputs differ only in case, and an output that is never moved over
// one the run wrote before it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fw3host/errors.h"
#include "convert/tree_walk.h"
#include "output/output.h"
#include "sys/names.h"

namespace fw3::cli {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "fw3-names-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

std::string Read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputNames, CaseFoldedComparesAsACaseBlindFileSystem) {
    const std::pair<const char *, const char *> cases[] = {
        {"Memo", "memo"},
        {"SUB/Memo.FW3", "sub/memo.fw3"},
        {"\xC3\x84RGER-\xC3\x9F", "\xC3\xA4rger-\xC3\x9F"},      // ÄRGER-ß: ß has no capital here
        {"\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},  // ŁÓDŹ
        {"\xC5\xB8", "\xC3\xBF"},                                  // Ÿ
        {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"},  // ΣΟΦ
        {"\xD0\x81\xD0\x96", "\xD1\x91\xD0\xB6"},                  // ЁЖ
        {"\xC3\x97", "\xC3\x97"},                                  // ×, no letter
        {"a\xFF" "B", "a\xFF" "b"},                                // a byte that is no UTF-8 is kept
    };
    for (const auto &[name, folded] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CaseFolded(name), folded);
    }
}

// The walk of a tree: two documents whose outputs differ only in case have
// one output when the output directory ignores case, two otherwise.
TEST(OutputNames, TheWalkTellsOutputsApartAsTheOutputDirectoryDoes) {
    TempDir dir;
    fs::create_directories(dir.path / "a");
    fs::create_directories(dir.path / "b");
    std::ofstream(dir.path / "a" / "Memo.fw3") << "x";
    std::ofstream(dir.path / "b" / "memo.fw3") << "x";
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        std::vector<std::string> errors;
        std::vector<Job> jobs;
        Walker walker([&](Job &&j) { jobs.push_back(std::move(j)); }, errors);
        walker.IgnoreCase(ignore);
        ASSERT_TRUE(walker.Input((dir.path / "a" / "Memo.fw3").string()));
        ASSERT_TRUE(walker.Input((dir.path / "b" / "memo.fw3").string()));
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(jobs[0].refused, "");
        EXPECT_EQ(jobs[1].refused.find("its output would overwrite that of") == 0, ignore) << jobs[1].refused;
    }
}

TEST(OutputNames, ThisFileSystemTellsCasesApart) {
    // /tmp of the machines the tests run on is case-sensitive; the probe
    // leaves nothing behind.
    TempDir dir;
    OutputDir out(dir.path.string(), false);
    EXPECT_FALSE(NamesIgnoreCase(out));
    EXPECT_TRUE(Names(dir.path).empty());
}

void Write(const OutputDir &dir, const std::string &name, const std::string &text) {
    AtomicOutput out(dir, name);
    out.Write(text);
    out.Commit();
}

// An output replaces a file that was there before the run, never one that
// the run wrote (on a file system that ignores case, a name that differs
// only in case finds it).
TEST(OutputNames, AnOutputOfThisRunIsNeverReplaced) {
    TempDir dir;
    std::ofstream(dir.path / "older.txt") << "before the run";
    OutputDir out(dir.path.string(), false);
    Write(out, "older.txt", "first");
    EXPECT_EQ(Read(dir.path / "older.txt"), "first");
    try {
        Write(out, "older.txt", "second");
        ADD_FAILURE() << "replaced an output of this run";
    } catch (const host::Error &e) {
        EXPECT_NE(std::string(e.what()).find("would replace one written earlier by this run"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Read(dir.path / "older.txt"), "first");
    // A name taken by another file of the run: the same whether the
    // directory was found to replace files already or not.
    Write(out, "new.txt", "new");
    EXPECT_THROW(Write(out, "new.txt", "again"), host::Error);
    EXPECT_EQ(Read(dir.path / "new.txt"), "new");
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"new.txt", "older.txt"}));
}

// A conversion with a run of its own (one call of the Python package) may
// write again what an earlier run wrote; within it, the guard holds, and
// after it the enclosing run's outputs are its own again.
TEST(OutputNames, ARunOfItsOwnMayWriteWhatAnEarlierRunWrote) {
    TempDir dir;
    OutputDir out(dir.path.string(), false);
    Write(out, "a.txt", "process");
    {
        const OutputRunScope first;
        Write(out, "a.txt", "first call");
        EXPECT_THROW(Write(out, "a.txt", "first call again"), host::Error);
    }
    {
        const OutputRunScope second;
        Write(out, "a.txt", "second call");
    }
    EXPECT_EQ(Read(dir.path / "a.txt"), "second call");
    // Back in the process's run: a.txt was written by another run since.
    Write(out, "a.txt", "process again");
    EXPECT_THROW(Write(out, "a.txt", "process once more"), host::Error);
    EXPECT_EQ(Read(dir.path / "a.txt"), "process again");
}

}  // namespace
}  // namespace fw3::cli

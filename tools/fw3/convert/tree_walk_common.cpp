// The parts of the walk of tree_walk.h that are the same on every system:
// the names that count as documents, the lists of --files-from, and what
// becomes of two documents with one output.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include "convert/convert.h"
#include "sys/names.h"
#include "sys/platform.h"
#include "convert/tree_walk.h"

namespace fw3::cli {
namespace {

namespace fs = std::filesystem;

// A path from UTF-8 and back, for lexical work only: the characters are
// kept whatever the system's narrow encoding.
fs::path Lexical(const std::string &utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Generic(const fs::path &path) {
    const std::u8string s = path.generic_u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

bool HasFw3Extension(const std::string &name) {
    if (name.size() < 4) return false;
    const char *e = name.data() + name.size() - 4;
    // Setting bit 0x20 turns 'F' into 'f' and 'W' into 'w', so "A.FW3" matches too.
    return e[0] == '.' && (e[1] | 0x20) == 'f' && (e[2] | 0x20) == 'w' && e[3] == '3';
}

bool Walker::Input(const std::string &input) { return Start(input, std::string(), false); }

bool Walker::Listed(const std::string &path) {
    // Normalizing first leaves ".." at the front only when the path climbs out: "a/../b.fw3"
    // becomes "b.fw3", while "a/../../b.fw3" becomes "../b.fw3" and counts as outside.
    const fs::path lexical = Lexical(path).lexically_normal();
    std::string normal = Generic(lexical);
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (normal == ".") normal.clear();
    // A root, or on Windows a drive ("C:", "C:\"), leads anywhere.
    const bool outside =
        !normal.empty() && (lexical.has_root_path() || normal == ".." || normal.rfind("../", 0) == 0);
    // The input stays as the list wrote it; the normalized form serves for the place below OUTDIR.
    return Start(path, normal, outside);
}

namespace {

constexpr const char *kOutside = "refused: a listed path must lead below the current directory";

}  // namespace

bool Walker::StartDocument(const std::string &input, const std::string &relative, bool outside, uint64_t inode) {
    Job j;
    j.input = input;
    // "a/b.fw3" gives "a"; an empty `relative` stays empty, the top of the output directory.
    j.relative = Generic(Lexical(relative).parent_path());
    // A refused document still becomes a job, so it is counted and its error told like that of a
    // failed conversion.
    if (outside) j.refused = kOutside;
    j.stem = DocumentStem(input);
    j.inode = inode;
    Found(std::move(j));
    return true;
}

void Walker::FoundInDirectory(const std::string &prefix, const Entry &e, const std::string &relative, bool refused) {
    Job j;
    j.input = prefix + e.key;
    j.relative = relative;
    if (refused) j.refused = "refused: its path would lead outside the output directory";
    j.stem = DocumentStem(e.key);
    j.inode = e.inode;
    Found(std::move(j));
}

// Unlike a document, a directory that leads outside yields no job: its error goes to errors_ and
// the false result tells the caller not to walk it.
bool Walker::DirectoryInside(const std::string &input, bool outside) {
    if (outside) errors_.push_back(ShownName(input) + ": " + kOutside);
    return !outside;
}

bool ForEachListed(const std::string &file, char separator, const std::function<void(const std::string &)> &each,
                   std::string &error) {
    std::ifstream named;
    if (file != "-") {
        named.open(platform::PathOf(file), std::ios::binary);
        if (!named) {
            error = ShownName(file) + ": " + std::strerror(errno);
            return false;
        }
    }
    std::istream &in = file == "-" ? std::cin : named;
    std::string name;
    while (std::getline(in, name, separator)) {
        // Done before the test for an empty name, so that a blank CR LF line is passed over. In a
        // list separated by NULs a '\r' belongs to the name and stays.
        if (platform::kCrLfLines && separator == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) each(name);
    }
    // Reaching the end sets the eof and fail bits but not bad, so this picks out a read error. The
    // names read before it have already gone to `each`.
    if (in.bad()) {
        error = (file == "-" ? std::string("standard input") : ShownName(file)) + ": cannot read the list";
        return false;
    }
    return true;
}

// The folder and stem make the key, and the first document to claim it stays its owner, so a third
// claimant's message names the first as well. A later one is passed on with `refused` set, not
// dropped, and a refusal it already carries is kept.
void Walker::Found(Job &&j) {
    std::string key = j.relative + "/" + j.stem;
    if (ignoreCase_) key = CaseFolded(key);
    auto [it, inserted] = owners_.try_emplace(std::move(key), j.input);
    if (!inserted && j.refused.empty()) j.refused = "its output would overwrite that of " + ShownName(it->second);
    found_(std::move(j));
}

}  // namespace fw3::cli

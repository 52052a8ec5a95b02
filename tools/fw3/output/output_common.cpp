// The parts of the output files and of the tree walk that are the same on
// every system: buffered writes, temporary names, relative paths.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fw3host/errors.h"
#include "output/output.h"
#include "sys/platform.h"
#include "sys/names.h"

namespace fw3::cli {

using host::Error;

// Outputs are made without a name unless FW3_NAMED_TEMPORARIES is set: the
// named form is then used everywhere, as on a file system without unnamed
// files (for the tests of that form).
bool UnnamedWanted() {
    static const bool wanted = [] {
        const char *v = std::getenv("FW3_NAMED_TEMPORARIES");
        return v == nullptr || *v == '\0' || std::strcmp(v, "0") == 0;
    }();
    return wanted;
}

void FdSink::WriteAll(const char *p, size_t left) {
    while (left > 0) {
        const long n = platform::WriteSome(fd_, p, left);
        if (n < 0) throw Error(Error::Kind::kOutput, std::string("write error: ") + std::strerror(errno));
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void AtomicOutput::Write(std::string_view bytes) {
    if (!sink_) throw Error(Error::Kind::kOutput, "written after its end: " + ShownName(finalPath_));
    sink_->Write(bytes);
}

void AtomicOutput::Flush() {
    if (sink_) sink_->Flush();
}

namespace {

struct RunOutputs {
    std::mutex mutex;
    std::unordered_map<std::string, uint64_t> runOf;  // the run that wrote each output
};

RunOutputs &Written() {
    static RunOutputs outputs;
    return outputs;
}

// The calling thread's run: 0, the process's, unless a scope gave it one.
std::atomic<uint64_t> gRuns{0};
thread_local uint64_t tRun = 0;

}  // namespace

OutputRunScope::OutputRunScope() : previous_(tRun) { tRun = ++gRuns; }
OutputRunScope::~OutputRunScope() { tRun = previous_; }

bool NoteWrittenByRun(const std::string &key) {
    if (key.empty()) return true;
    RunOutputs &w = Written();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto [at, added] = w.runOf.try_emplace(key, tRun);
    if (added) return true;
    if (at->second == tRun) return false;
    at->second = tRun;
    return true;
}

bool WrittenByRun(const std::string &key) {
    if (key.empty()) return false;
    RunOutputs &w = Written();
    std::lock_guard<std::mutex> lock(w.mutex);
    const auto at = w.runOf.find(key);
    return at != w.runOf.end() && at->second == tRun;
}

void AtomicOutput::RefuseReplacingThisRun() const {
    throw Error(Error::Kind::kOutput, "refused: the output " + ShownName(finalPath_) +
                                              " would replace one written earlier by this run (a name that differs "
                                              "only in letter case?)");
}

void FdSink::Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kSize) {
        Flush();
        if (bytes.size() >= kSize) {
            WriteAll(bytes.data(), bytes.size());  // as it is, not copied first
            return;
        }
    }
    buffer_.append(bytes.data(), bytes.size());
}

void FdSink::Flush() {
    // Emptied whatever happens, a write error included.
    struct Empty {
        std::string &buffer;
        ~Empty() { buffer.clear(); }
    } empty{buffer_};
    WriteAll(buffer_.data(), buffer_.size());
}

// A temporary name for `name`: ".NAME.XXXXXXXX.part" (without NAME when the
// whole would be too long).
std::string TemporaryName(const std::string &name) {
    // Appended piece by piece (GCC 12 warns falsely about the
    // concatenations once they are inlined).
    const std::string suffix = RandomSuffix();
    std::string temp(1, '.');
    if (name.size() + suffix.size() + 7 <= 255) temp.append(name).append(1, '.');
    temp.append(suffix).append(".part");
    return temp;
}

bool SafeRelativePath(const std::string &relative) {
    if (relative.empty() || relative.front() == '/') return false;
    std::stringstream parts(relative);
    std::string part;
    size_t count = 0;
    while (std::getline(parts, part, '/')) {
        ++count;
        if (part.empty() || part == "." || part == "..") return false;
        // Where the system takes other separators (or a drive, a stream),
        // a component holds none of them.
        if (part.find_first_of(platform::kSeparators) != std::string::npos) return false;
        if (platform::kDrives && part.find(':') != std::string::npos) return false;
    }
    return count > 0 && relative.back() != '/';
}

void SplitPath(const std::string &path, std::string &dir, std::string &name) {
    // Through a view: each part is assigned from its own position and
    // length, never from a temporary string.
    const std::string_view whole(path);
    const size_t slash = whole.find_last_of(platform::kSeparators);
    if (slash == std::string_view::npos) {
        dir.assign(1, '.');
        name.assign(whole);
        return;
    }
    // A root keeps its separator: "/", and on Windows "C:\".
    const bool root = slash == 0 || (platform::kDrives && slash == 2 && whole[1] == ':');
    dir.assign(whole.substr(0, root ? slash + 1 : slash));
    name.assign(whole.substr(slash + 1));
}

}  // namespace fw3::cli

// `fw3 convert`: whole trees, in parallel, each output renamed into place
// when complete, nothing written outside the output directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "convert.h"
#include "fw3host/errors.h"

namespace fw3::cli {
namespace {

namespace fs = std::filesystem;
using host::Error;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kSizeUnknown = UINT64_MAX;

struct Job {
    std::string input;     // as found
    std::string relative;  // output subdirectory under OUTDIR ("" for the top)
    std::string stem;      // output name without extension
    uint64_t size = 0;
    std::string refused;   // set when the job must not run
};

bool HasFw3Extension(const std::string &name) {
    if (name.size() < 4) return false;
    const char *e = name.data() + name.size() - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'f' && (e[2] | 0x20) == 'w' && e[3] == '3';
}

// The jobs found so far, taken by the workers while the walk goes on. The
// walker never waits: when the queue is full it converts a document itself.
class JobQueue {
public:
    static constexpr size_t kCapacity = 1024;
    bool Full() {
        std::lock_guard lock(mutex_);
        return jobs_.size() >= kCapacity;
    }
    void Push(Job &&job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // Waits for a job; false when the queue is closed and empty.
    bool Pop(Job &job, bool wait = true) {
        std::unique_lock lock(mutex_);
        if (wait) ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool closed_ = false;
};

// Walks the documents named on the command line: files as given,
// directories for *.fw3 files. Symbolic links inside a tree are not
// followed. The documents come in the order of their paths (as a sort of
// the whole tree's paths would give them), each passed to `found` as soon
// as its directory has been read.
class Walker {
public:
    Walker(std::function<void(Job &&)> found, std::vector<std::string> &errors)
        : found_(std::move(found)), errors_(errors) {}

    void Input(const std::string &input) {
        std::error_code ec;
        fs::file_status st = fs::status(input, ec);
        if (ec || !fs::exists(st)) {
            errors_.push_back(input + ": No such file or directory");
            return;
        }
        if (!fs::is_directory(st)) {
            Job j;
            j.input = input;
            j.stem = DocumentStem(input);
            j.size = fs::is_regular_file(st) ? fs::file_size(input, ec) : 0;
            Found(std::move(j));
            return;
        }
        input_ = input;
        int fd = open(input.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != EACCES) errors_.push_back(input + ": " + std::strerror(errno));
            return;
        }
        Directory(fd, (fs::path(input) / "").string(), std::string());
    }

private:
    struct Entry {
        std::string key;  // the name, with a '/' after a directory's
        bool directory;
    };

    // Reads the directory open at `fd` (and closes it), then passes on its
    // documents and walks its subdirectories in the order of their keys.
    // Returns false when an error ends the walk of this input.
    bool Directory(int fd, const std::string &prefix, const std::string &relative) {
        DIR *d = fdopendir(fd);
        if (d == nullptr) {
            const int e = errno;
            close(fd);
            errors_.push_back(input_ + ": " + std::strerror(e));
            return false;
        }
        std::vector<Entry> entries;
        for (;;) {
            errno = 0;
            const dirent *de = readdir(d);
            if (de == nullptr) {
                if (errno != 0) {
                    const int e = errno;
                    closedir(d);
                    errors_.push_back(input_ + ": " + std::strerror(e));
                    return false;
                }
                break;
            }
            const char *n = de->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            unsigned char type = de->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                entries.push_back({std::string(n) + '/', true});
            } else if (type == DT_REG) {
                std::string name(n);
                if (HasFw3Extension(name)) entries.push_back({std::move(name), false});
            }
        }
        // A directory's key ends in '/': in the order of the keys, a file
        // comes where a sort of the whole tree's paths puts it.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
        const bool refused = !relative.empty() && !SafeRelativePath(relative);
        bool ok = true;
        for (size_t i = 0; i < entries.size() && ok; ++i) {
            Entry &e = entries[i];
            if (!e.directory) {
                Job j;
                j.input = prefix + e.key;
                j.relative = relative;
                if (refused) j.refused = "refused: its path would lead outside the output directory";
                j.stem = DocumentStem(e.key);
                j.size = kSizeUnknown;  // the worker asks, in parallel
                Found(std::move(j));
                continue;
            }
            std::string name = e.key;
            name.pop_back();
            int sub = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                const int err = errno;
                // Unreadable, or replaced by something else meanwhile: left out.
                if (err == EACCES || err == ELOOP || err == ENOTDIR || err == ENOENT) continue;
                errors_.push_back(input_ + ": " + std::strerror(err));
                ok = false;
                break;
            }
            ok = Directory(sub, prefix + e.key, relative.empty() ? name : relative + "/" + name);
        }
        closedir(d);
        return ok;
    }

    // Two documents that would write the same output: the later one fails.
    void Found(Job &&j) {
        std::string key = j.relative + "/" + j.stem;
        auto [it, inserted] = owners_.try_emplace(std::move(key), j.input);
        if (!inserted && j.refused.empty()) j.refused = "its output would overwrite that of " + it->second;
        found_(std::move(j));
    }

    std::function<void(Job &&)> found_;
    std::vector<std::string> &errors_;
    std::string input_;
    std::unordered_map<std::string, std::string> owners_;
};

class Progress {
public:
    explicit Progress(bool quiet) : bar_(!quiet && isatty(2)), start_(Clock::now()) {}

    // One more document found; the walk has ended.
    void Add() {
        std::lock_guard lock(mutex_);
        ++total_;
    }
    void WalkDone() {
        std::lock_guard lock(mutex_);
        walking_ = false;
        // Every document found may be done already, its last bar held back
        // while the walk went on: the bar is drawn at its end here.
        if (bar_ && total_ != 0 && done_ == total_) Draw();
    }

    void Done(uint64_t bytes, bool failed, const std::string &errorLine) {
        std::lock_guard lock(mutex_);
        ++done_;
        bytes_ += bytes;
        if (failed) ++failed_;
        if (!errorLine.empty()) {
            if (bar_) std::cerr << "\r\x1b[K";
            std::cerr << errorLine << "\n";
            shown_ = Clock::time_point{};
        }
        if (!bar_) return;
        auto now = Clock::now();
        if ((walking_ || done_ != total_) && now - shown_ < std::chrono::milliseconds(100)) return;
        shown_ = now;
        Draw();
    }
    void Finish(size_t skipped, bool quiet) {
        std::lock_guard lock(mutex_);
        if (bar_) std::cerr << "\r\x1b[K";
        if (quiet) return;
        double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        char line[240];
        std::snprintf(line, sizeof line, "fw3: converted %zu of %zu files (%zu failed%s) in %.2f s, %.1f MB/s\n",
                      done_ - failed_ - skipped, total_, failed_,
                      skipped != 0 ? (", " + std::to_string(skipped) + " without a table section").c_str() : "",
                      seconds, Rate());
        std::cerr << line;
    }
    // An error line of the walk, shown at once.
    void Line(const std::string &line) {
        std::lock_guard lock(mutex_);
        if (bar_) std::cerr << "\r\x1b[K";
        std::cerr << line << "\n";
        shown_ = Clock::time_point{};
    }
    size_t failed() const { return failed_; }

private:
    // The bar as it stands; the mutex is held.
    void Draw() {
        const int width = 30;
        int filled = total_ == 0 ? width : static_cast<int>(width * done_ / total_);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        char line[200];
        std::snprintf(line, sizeof line, "\r\x1b[K[%s] %zu/%zu files, %zu failed, %.1f MB/s", bar.c_str(), done_,
                      total_, failed_, Rate());
        std::cerr << line << std::flush;
    }
    double Rate() const {
        double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return seconds > 0 ? static_cast<double>(bytes_) / 1e6 / seconds : 0.0;
    }
    std::mutex mutex_;
    size_t total_ = 0, done_ = 0, failed_ = 0;
    bool walking_ = true;
    uint64_t bytes_ = 0;
    bool bar_;
    Clock::time_point start_, shown_{};
};

// What one worker keeps from one document to the next.
struct Worker {
    // Its temporary files go to a directory of its own (when one can be
    // made; beside each output otherwise): see WorkDir. Made with the first
    // document.
    std::unique_ptr<WorkDir> temps;
    bool tried = false;
    // The output subdirectory of the previous document.
    std::string relative;
    std::optional<OutputDir> sub;
    std::string failure;
};

// The conversion of each document of the trees into its place below OUTDIR.
class TreeConverter {
public:
    TreeConverter(const ConvertTreeOptions &o, const host::FilterLibrary &filter, const host::CodePage &codePage,
                  const OutputDir &root, Progress &progress)
        : o_(o), filter_(filter), codePage_(codePage), root_(root), progress_(progress) {}

    // One document: written, or its failure reported; counted either way.
    void Convert(Worker &w, const Job &j) {
        std::string &failure = w.failure;
        failure.clear();
        try {
            if (!j.refused.empty()) throw Error(Error::Kind::kOutput, j.refused);
            if (!Write(w, j)) ++skipped_;
        } catch (const std::exception &e) {
            failure = "fw3: " + j.input + ": " + e.what();
        }
        uint64_t size = j.size;
        if (size == kSizeUnknown) {
            std::error_code ec;
            size = fs::file_size(j.input, ec);
            if (ec) size = 0;
        }
        progress_.Done(size, !failure.empty(), failure);
    }

    // Documents without a table section, for CSV.
    size_t skipped() const { return skipped_.load(); }

private:
    // The directory the document's outputs go to, opened once for a run of
    // documents of one directory.
    const OutputDir &DirectoryOf(Worker &w, const Job &j) {
        if (!w.tried) {
            w.tried = true;
            try {
                w.temps = std::make_unique<WorkDir>(root_);
            } catch (const Error &) {
            }
        }
        if (j.relative.empty()) {
            w.sub.reset();
        } else if (!w.sub || w.relative != j.relative) {
            w.sub.reset();
            w.sub.emplace(root_.Sub(j.relative));
            w.relative = j.relative;
        }
        return w.sub ? *w.sub : root_;
    }

    // False when a CSV conversion found no table section to write.
    bool Write(Worker &w, const Job &j) {
        const OutputDir &dir = DirectoryOf(w, j);
        WriterOptions wo;
        wo.codePage = &codePage_;
        wo.title = j.stem;
        if (o_.format == Format::kCsv) {
            std::list<AtomicOutput> files;
            CsvOpen open = [&](const host::SectionInfo &info) -> ByteSink & {
                return files.emplace_back(dir, CsvFileName(j.stem, info.index), w.temps.get());
            };
            ConvertResult r = ConvertDocument(filter_, o_.format, j.input, wo, nullptr, open);
            for (auto &f : files) f.Commit();
            return r.tablesWritten != 0;
        }
        AtomicOutput out(dir, j.stem + FormatExtension(o_.format), w.temps.get());
        ConvertDocument(filter_, o_.format, j.input, wo, &out, {});
        out.Commit();
        return true;
    }

    const ConvertTreeOptions &o_;
    const host::FilterLibrary &filter_;
    const host::CodePage &codePage_;
    const OutputDir &root_;
    Progress &progress_;
    std::atomic<size_t> skipped_{0};
};

}  // namespace

int RunConvertTree(const ConvertTreeOptions &o) {
    std::unique_ptr<host::CodePage> codePage;
    try {
        codePage = std::make_unique<host::CodePage>(o.common.encoding);
    } catch (const std::invalid_argument &e) {
        std::cerr << "fw3: " << e.what() << "\n";
        return kExitUsage;
    }
    std::unique_ptr<host::FilterLibrary> filter;
    std::unique_ptr<OutputDir> root;
    try {
        filter = LoadFilter(o.common);
        root = std::make_unique<OutputDir>(o.outdir, true);
    } catch (const Error &e) {
        std::cerr << "fw3: " << e.what() << "\n";
        return kExitFailed;
    }
    InstallCleanupHandlers();

    const unsigned workers = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    Progress progress(o.quiet);
    TreeConverter converter(o, *filter, *codePage, *root, progress);

    // The workers start at once and take the documents while the walk goes
    // on; the walk is this thread's, which then works like the others.
    JobQueue queue;
    auto work = [&] {
        Worker w;
        Job j;
        while (queue.Pop(j)) converter.Convert(w, j);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);

    std::vector<std::string> errors;
    {
        Worker self;
        Job spare;
        Walker walker(
            [&](Job &&j) {
                progress.Add();
                // A full queue: this thread converts one of its documents
                // (with one worker, all of them as they are found).
                while (queue.Full() && queue.Pop(spare, false)) converter.Convert(self, spare);
                queue.Push(std::move(j));
            },
            errors);
        for (const std::string &input : o.inputs) {
            const size_t before = errors.size();
            walker.Input(input);
            for (size_t e = before; e < errors.size(); ++e) progress.Line("fw3: " + errors[e]);
        }
        progress.WalkDone();
        queue.Close();
        Job j;
        while (queue.Pop(j)) converter.Convert(self, j);
    }
    for (auto &t : threads) t.join();
    progress.Finish(converter.skipped(), o.quiet);
    return progress.failed() != 0 || !errors.empty() ? kExitFailed : kExitOk;
}

}  // namespace fw3::cli

// `fw3 convert`: whole trees, in parallel, each output renamed into place
// when complete, nothing written outside the output directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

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
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".fw3";
}

// The documents named on the command line: files as given, directories
// walked for *.fw3 files. Symbolic links inside a tree are not followed.
std::vector<Job> CollectJobs(const std::vector<std::string> &inputs, std::vector<std::string> &errors) {
    std::vector<Job> jobs;
    for (const std::string &input : inputs) {
        std::error_code ec;
        fs::file_status st = fs::status(input, ec);
        if (ec || !fs::exists(st)) {
            errors.push_back(input + ": No such file or directory");
            continue;
        }
        if (!fs::is_directory(st)) {
            Job j;
            j.input = input;
            j.stem = DocumentStem(input);
            j.size = fs::is_regular_file(st) ? fs::file_size(input, ec) : 0;
            jobs.push_back(std::move(j));
            continue;
        }
        std::vector<Job> found;
        std::string lastParent, lastRelative;
        fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec), end;
        if (ec) {
            errors.push_back(input + ": " + ec.message());
            continue;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) {
                errors.push_back(input + ": " + ec.message());
                break;
            }
            // The entry's type as the directory listing gave it: no call
            // per file when the file system tells.
            if (it->is_symlink(ec) || ec || !it->is_regular_file(ec) || ec) continue;
            const fs::path &p = it->path();
            const std::string name = p.filename().string();
            if (!HasFw3Extension(name)) continue;
            Job j;
            j.input = p.string();
            // The files of one directory come together: their relative
            // directory is worked out once.
            const std::string parent = j.input.substr(0, j.input.size() - name.size());
            if (parent != lastParent) {
                fs::path rel = p.lexically_relative(input).parent_path();
                lastParent = parent;
                lastRelative = rel.empty() || rel == "." ? std::string() : rel.generic_string();
            }
            j.relative = lastRelative;
            if (!j.relative.empty() && !SafeRelativePath(j.relative))
                j.refused = "refused: its path would lead outside the output directory";
            j.stem = DocumentStem(name);
            j.size = kSizeUnknown;  // the worker asks, in parallel
            found.push_back(std::move(j));
        }
        std::sort(found.begin(), found.end(), [](const Job &a, const Job &b) { return a.input < b.input; });
        for (auto &j : found) jobs.push_back(std::move(j));
    }
    return jobs;
}

class Progress {
public:
    Progress(size_t total, bool quiet) : total_(total), bar_(!quiet && isatty(2)), start_(Clock::now()) {}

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
        if (done_ != total_ && now - shown_ < std::chrono::milliseconds(100)) return;
        shown_ = now;
        const int width = 30;
        int filled = total_ == 0 ? width : static_cast<int>(width * done_ / total_);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        char line[200];
        std::snprintf(line, sizeof line, "\r\x1b[K[%s] %zu/%zu files, %zu failed, %.1f MB/s", bar.c_str(), done_,
                      total_, failed_, Rate());
        std::cerr << line << std::flush;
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
    size_t failed() const { return failed_; }

private:
    double Rate() const {
        double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return seconds > 0 ? static_cast<double>(bytes_) / 1e6 / seconds : 0.0;
    }
    std::mutex mutex_;
    size_t total_, done_ = 0, failed_ = 0;
    uint64_t bytes_ = 0;
    bool bar_;
    Clock::time_point start_, shown_{};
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

    std::vector<std::string> errors;
    std::vector<Job> jobs = CollectJobs(o.inputs, errors);
    for (const auto &e : errors) std::cerr << "fw3: " << e << "\n";

    // Two documents that would write the same output: the later one fails.
    std::map<std::string, std::string> owners;
    for (Job &j : jobs) {
        std::string key = j.relative + "/" + j.stem;
        auto [it, inserted] = owners.emplace(key, j.input);
        if (!inserted && j.refused.empty()) j.refused = "its output would overwrite that of " + it->second;
    }

    unsigned workers = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    workers = static_cast<unsigned>(std::min<size_t>(workers, std::max<size_t>(jobs.size(), 1)));
    Progress progress(jobs.size(), o.quiet);
    std::atomic<size_t> next{0};
    std::atomic<size_t> skipped{0};

    auto work = [&] {
        // This worker's temporary files go to a directory of its own (when
        // one can be made; beside each output otherwise): see WorkDir.
        std::unique_ptr<WorkDir> temps;
        try {
            temps = std::make_unique<WorkDir>(*root);
        } catch (const Error &) {
        }
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job &j = jobs[i];
            std::string failure;
            bool skip = false;
            try {
                if (!j.refused.empty()) throw Error(Error::Kind::kOutput, j.refused);
                std::optional<OutputDir> sub;
                if (!j.relative.empty()) sub.emplace(root->Sub(j.relative));
                const OutputDir &dir = sub ? *sub : *root;
                WriterOptions wo;
                wo.codePage = codePage.get();
                wo.title = j.stem;
                if (o.format == Format::kCsv) {
                    std::list<AtomicOutput> files;
                    CsvOpen open = [&](const host::SectionInfo &info) -> ByteSink & {
                        return files.emplace_back(dir, CsvFileName(j.stem, info.index), temps.get());
                    };
                    ConvertResult r = ConvertDocument(*filter, o.format, j.input, wo, nullptr, open);
                    for (auto &f : files) f.Commit();
                    skip = r.tablesWritten == 0;
                } else {
                    AtomicOutput out(dir, j.stem + FormatExtension(o.format), temps.get());
                    ConvertDocument(*filter, o.format, j.input, wo, &out, {});
                    out.Commit();
                }
            } catch (const Error &e) {
                failure = "fw3: " + j.input + ": " + e.what();
            } catch (const std::exception &e) {
                failure = "fw3: " + j.input + ": " + e.what();
            }
            if (skip) ++skipped;
            uint64_t size = j.size;
            if (size == kSizeUnknown) {
                std::error_code ec;
                size = fs::file_size(j.input, ec);
                if (ec) size = 0;
            }
            progress.Done(size, !failure.empty(), failure);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (auto &t : threads) t.join();
    progress.Finish(skipped.load(), o.quiet);
    return progress.failed() != 0 || !errors.empty() ? kExitFailed : kExitOk;
}

}  // namespace fw3::cli

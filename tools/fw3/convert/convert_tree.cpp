// `fw3 convert`: whole trees, in parallel, each output renamed into place
// when complete, nothing written outside the output directory.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "formats/formats.h"
#include "convert/existing_outputs.h"
#include "fw3host/errors.h"
#include "sys/names.h"
#include "output/output_set.h"
#include "sys/platform.h"
#include "convert/progress.h"
#include "convert/tree_walk.h"

namespace fw3::cli {
namespace {

using host::Error;

// What one worker keeps from one document to the next.
struct Worker {
    // Where files without a name cannot be made, its temporary files go to
    // a directory of its own (when one can be made; beside each output
    // otherwise): see WorkDir. Made with the first document.
    std::unique_ptr<WorkDir> temps;
    bool tried = false;
    // The output subdirectory of the previous document.
    std::string relative;
    std::optional<OutputDir> sub;
    std::string failure;
    // What the output directories held before this run (--skip-existing).
    ExistingOutputs existing;
};

// The conversion of each document of the trees into its place below OUTDIR.
class TreeConverter {
public:
    TreeConverter(const ConvertTreeOptions &o, const host::FilterLibrary &filter,
                  const host::CodePageChooser &codePages, const OutputDir &root, Progress &progress)
        : o_(o), filter_(filter), codePages_(codePages), root_(root), progress_(progress) {}

    // One document: written, or its failure reported; counted either way.
    void Convert(Worker &w, const Job &j) {
        std::string &failure = w.failure;
        failure.clear();
        host::Session session(filter_, LimitsOf(o_.common));
        Outcome outcome = Outcome::kWritten;
        try {
            if (!j.refused.empty()) throw Error(Error::Kind::kOutput, j.refused);
            outcome = Write(w, j, session);
        } catch (const Error &e) {
            failure = FailureLine(j.input, e);
        } catch (const std::exception &e) {
            failure = "fw3: " + ShownName(j.input) + ": " + OneLine(e.what());
        }
        if (outcome == Outcome::kNoTable) ++skipped_;
        if (outcome == Outcome::kExisting) ++existing_;
        const bool damaged = failure.empty() && session.damage().has_value();
        if (damaged) {
            ++damaged_;
            failure = DamageLine(j.input, *session.damage());
        }
        // The size the session found when it opened the file: no second
        // look at the file.
        progress_.Done(session.stats().fileSize, !failure.empty() && !damaged, failure);
    }

    // Documents without a table section, for CSV; documents whose outputs
    // were there (--skip-existing); documents written up to their damage.
    Progress::Others others() const { return {skipped_.load(), existing_.load(), damaged_.load()}; }

private:
    // The directory the document's outputs go to, opened once for a run of
    // documents of one directory.
    const OutputDir &DirectoryOf(Worker &w, const Job &j) {
        if (!w.tried) {
            w.tried = true;
            try {
                if (!MakesUnnamedFiles(root_)) w.temps = std::make_unique<WorkDir>(root_);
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

    enum class Outcome { kWritten, kNoTable, kExisting };

    Outcome Write(Worker &w, const Job &j, host::Session &session) {
        const OutputDir &dir = DirectoryOf(w, j);
        if (o_.skipExisting && w.existing.Has(dir, j.relative, j.stem, o_.format)) return Outcome::kExisting;
        struct timespec modified {};
        if (!o_.noPreserveTime) modified = platform::ModifiedTime(j.input);
        const host::CodePageChooser::Choice codePage = ChooseCodePage(codePages_, filter_, o_.format, j.input);
        WriterOptions wo;
        wo.codePage = codePage.page;
        wo.codePageGuess = codePage.guess ? &*codePage.guess : nullptr;
        wo.title = DocumentTitle(j.stem);
        ApplyFormatOptions(o_.written, wo);
        auto prepare = [&](AtomicOutput &file) {
            file.Protect(j.input, j.inode);
            if (!o_.noPreserveTime) file.KeepTime(modified);
        };
        if (o_.format == Format::kCsv) {
            OutputSet files;
            CsvOpen open = [&](const host::SectionInfo &info) -> ByteSink & {
                AtomicOutput &file = files.Add(dir, CsvFileName(j.stem, info.index), w.temps.get());
                prepare(file);
                return file;
            };
            ConvertResult r = ConvertDocument(session, o_.format, j.input, wo, nullptr, open);
            CheckTableBeforeDamage(r);
            files.CommitAll();
            return r.tablesWritten != 0 ? Outcome::kWritten : Outcome::kNoTable;
        }
        AtomicOutput out(dir, j.stem + FormatExtension(o_.format), w.temps.get());
        prepare(out);
        ConvertDocument(session, o_.format, j.input, wo, &out, {});
        out.Commit();
        return Outcome::kWritten;
    }

    const ConvertTreeOptions &o_;
    const host::FilterLibrary &filter_;
    const host::CodePageChooser &codePages_;
    const OutputDir &root_;
    Progress &progress_;
    std::atomic<size_t> skipped_{0}, existing_{0}, damaged_{0};
};

// The workers besides the walking thread, started as documents are found
// (no more than there are documents to convert) up to the number asked
// for, or as many as the system lets start.
class Workers {
public:
    Workers(unsigned wanted, std::function<void()> work) : wanted_(wanted), work_(std::move(work)) {}
    ~Workers() { Join(); }
    // One more document found.
    void Found() {
        if (refused_ || ++found_ <= threads_.size() || threads_.size() + 1 >= wanted_) return;
        try {
            threads_.emplace_back(work_);
        } catch (const std::system_error &e) {
            refused_ = true;
            note_ = "fw3: note: " + std::to_string(threads_.size() + 1) + " of the " + std::to_string(wanted_) +
                    " workers asked for could start (" + e.what() + ")";
        }
    }
    void Join() {
        for (auto &t : threads_) t.join();
        threads_.clear();
    }
    // Why fewer workers run than asked for, or "".
    const std::string &note() const { return note_; }

private:
    unsigned wanted_;
    std::function<void()> work_;
    std::vector<std::thread> threads_;
    size_t found_ = 0;
    bool refused_ = false;
    std::string note_;
};

// The walk of the documents and trees named, on this thread, which
// converts documents itself when the queue is full and, once the walk is
// done, like the workers until the queue is empty. The errors of the walk
// go to `errors`, each told as it comes.
void WalkAndConvert(const ConvertTreeOptions &o, bool ignoreCase, TreeConverter &converter, Progress &progress,
                    JobQueue &queue, Workers &workers, std::vector<std::string> &errors) {
    Worker self;
    Job spare;
    Walker walker(
        [&](Job &&j) {
            progress.Add();
            // A full queue: this thread converts one of its documents
            // (with one worker, all of them as they are found).
            while (queue.Full() && queue.Pop(spare, false)) converter.Convert(self, spare);
            queue.Push(std::move(j));
            workers.Found();
        },
        errors);
    walker.IgnoreCase(ignoreCase);
    size_t told = 0;  // the errors shown so far
    auto tell = [&] {
        for (; told < errors.size(); ++told) progress.Line("fw3: " + errors[told]);
    };
    // A document or directory named that is not there counts as a
    // document that failed, its error told as its outcome.
    auto named = [&](bool found) {
        if (!found) {
            progress.Add();
            progress.Done(0, true, "fw3: " + errors.back());
            errors.pop_back();
        }
        tell();
    };
    for (const std::string &input : o.inputs) {
        named(walker.Input(input));
    }
    if (!o.filesFrom.empty()) {
        std::string error;
        if (!ForEachListed(o.filesFrom, o.nul ? '\0' : '\n', [&](const std::string &p) { named(walker.Listed(p)); },
                           error))
            errors.push_back(error);
        tell();
    }
    if (!workers.note().empty() && !o.quiet) progress.Line(workers.note());
    progress.WalkDone();
    queue.Close();
    Job j;
    while (queue.Pop(j)) converter.Convert(self, j);
}

}  // namespace

int RunConvertTree(const ConvertTreeOptions &o) {
    std::unique_ptr<host::CodePageChooser> codePages = CodePageOrUsage(o.common);
    if (codePages == nullptr) return kExitUsage;
    std::unique_ptr<host::FilterLibrary> filter;
    std::unique_ptr<OutputDir> root;
    try {
        filter = LoadFilter(o.common);
        root = std::make_unique<OutputDir>(o.outdir, true);
    } catch (const Error &e) {
        std::cerr << FailureLine(std::string(), e) << "\n";
        return kExitFailed;
    }
    InstallCleanupHandlers();
    RemoveStaleWorkDirs(*root);

    const unsigned wanted = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    Progress progress(o.quiet);
    TreeConverter converter(o, *filter, *codePages, *root, progress);

    // The workers take the documents while the walk goes on; the walk is
    // this thread's, which then works like the others.
    JobQueue queue;
    Workers workers(std::min(wanted, kMaxJobs), [&] {
        Worker w;
        Job j;
        while (queue.Pop(j)) converter.Convert(w, j);
    });
    // Whatever ends the walk, the workers see the queue closed before they
    // are waited for.
    struct Closing {
        JobQueue &queue;
        ~Closing() { queue.Close(); }
    } closing{queue};

    std::vector<std::string> errors;
    WalkAndConvert(o, NamesIgnoreCase(*root), converter, progress, queue, workers, errors);
    workers.Join();
    const Progress::Others others = converter.others();
    progress.Finish(others, o.quiet);
    if (progress.failed() != 0 || !errors.empty()) return kExitFailed;
    return others.damaged != 0 ? kExitDamaged : kExitOk;
}

}  // namespace fw3::cli

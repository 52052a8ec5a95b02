/*
 * Carries one conversion from its options to an exit status. RunConvertOne resolves the code page
 * and the filter, copies standard input to a temporary file when the input is "-", opens the sink
 * and calls ConvertDocument, which runs a session into the writer of the format. CSV gets its
 * sinks through the CsvOpen callback instead, which here yields either a new file for each call or
 * one shared output. Files are committed after the read and the table checks, and a host::Error
 * becomes a message on standard error and kExitFailed.
 */
#include "convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "fw3host/errors.h"
#include "fw3host/session.h"

namespace fw3::cli {

using host::Error;

const char *FormatExtension(Format format) {
    switch (format) {
        case Format::kText: return ".txt";
        case Format::kHtml: return ".html";
        case Format::kCsv: return ".csv";
        case Format::kJson: return ".json";
        case Format::kTrace: return ".trace";
        case Format::kInfo: return ".info";
    }
    return ".txt";
}

std::string DocumentStem(const std::string &path) {
    std::string dir, name;
    SplitPath(path, dir, name);
    // The name must be longer than the extension, so "REPORT.FW3" gives "REPORT" while a file
    // called just ".fw3" keeps its name.
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        // Taking unsigned char matters: tolower is undefined for the negative values that bytes
        // above 0x7F have where char is signed.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".fw3") name.resize(name.size() - 4);
    }
    return name.empty() ? "document" : name;
}

std::string CsvFileName(const std::string &stem, uint32_t sectionIndex) {
    return stem + "." + std::to_string(sectionIndex) + ".csv";
}

// Turns the constructor's invalid_argument into a null result, so callers test the pointer and
// need no catch of their own.
std::unique_ptr<host::CodePage> CodePageOrUsage(const CommonOptions &options) {
    try {
        return std::make_unique<host::CodePage>(options.encoding);
    } catch (const std::invalid_argument &e) {
        std::cerr << "fw3: " << e.what() << "\n";
        return nullptr;
    }
}

std::unique_ptr<host::FilterLibrary> LoadFilter(const CommonOptions &options) {
    host::FilterLocation where;
    where.explicitPath = options.filter;
    return std::make_unique<host::FilterLibrary>(host::ResolveFilterPath(where));
}

namespace {
// Events to nobody: the trace is all the observer's.
class NullSink : public host::DocumentSink {};
}  // namespace

// Each call builds a fresh session and a writer that lives just for the run. `out` is dereferenced
// in every case but kCsv, so it may be null for CSV alone, and the table counts stay 0 for the
// other formats.
ConvertResult ConvertDocument(const host::FilterLibrary &filter, Format format, const std::string &path,
                              const WriterOptions &options, ByteSink *out, const CsvOpen &csvOpen) {
    host::Session session(filter);
    ConvertResult result;
    switch (format) {
        case Format::kText: session.Run(path, *MakeTextWriter(*out, options)); break;
        case Format::kHtml: session.Run(path, *MakeHtmlWriter(*out, options)); break;
        case Format::kJson: session.Run(path, *MakeJsonWriter(*out, options)); break;
        case Format::kInfo: session.Run(path, *MakeInfoWriter(*out, options)); break;
        case Format::kTrace: {
            NullSink none;
            auto observer = MakeTraceObserver(*out);
            session.Run(path, none, observer.get());
            out->Flush();
            break;
        }
        // The writer is a named local here because its counts are read after the run. If csvOpen
        // throws, the exception leaves this function and the counts are lost with the writer.
        case Format::kCsv: {
            CsvWriter writer(csvOpen, options);
            session.Run(path, writer);
            result.tablesSeen = writer.tablesSeen();
            result.tablesWritten = writer.tablesWritten();
            break;
        }
    }
    return result;
}

namespace {

// Standard input copied to a temporary file: the filter seeks. The file is
// removed at once and read through its descriptor, so nothing is left
// behind, whatever ends the run.
class StdinCopy {
public:
    StdinCopy() {
        const char *tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. The name has to be a writable string because mkostemp
        // replaces the six X's in place.
        std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fw3-stdin-XXXXXX";
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw Error(Error::Kind::kInput, std::string("cannot create a temporary file: ") + std::strerror(errno));
        unlink(name.c_str());
        char buf[1 << 16];
        for (;;) {
            ssize_t n = read(0, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("cannot read: ");
            if (n == 0) break;
            // A write may take fewer bytes than asked, so the loop goes on from `done`: if 65536
            // bytes were read and 40000 written, the next call starts at buf + 40000 with 25536
            // left.
            for (ssize_t done = 0; done < n;) {
                ssize_t w = write(fd_, buf + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) Fail("cannot copy to a temporary file: ");
                done += w;
            }
        }
        // The name is already unlinked, so this path is the way to open the data again. It works
        // only while fd_ is open, hence the object must outlive the whole conversion.
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~StdinCopy() { close(fd_); }
    const std::string &path() const { return path_; }

private:
    // The destructor does not run for an object whose constructor throws, so the descriptor is
    // closed here. errno is saved first because close may change it.
    [[noreturn]] void Fail(const char *what) {
        int e = errno;
        close(fd_);
        throw Error(Error::Kind::kInput, what + std::string(std::strerror(e)));
    }
    int fd_ = -1;
    std::string path_;
};

// Thrown by the CSV output when a second table section begins and only one
// output is open: the rest of the document is not needed.
struct SkipRest {};

std::string NoTableMessage(uint32_t section, uint32_t seen) {
    if (section != 0)
        return "section " + std::to_string(section) + " is not a table section (the document has " +
               std::to_string(seen) + " table sections)";
    return "no spreadsheet or database section to write as CSV";
}

// A path that does not exist, or that stat cannot reach, gives false, so a directory still to be
// created is recognised by its trailing slash in RunConvertOne.
bool IsDirectory(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int RunConvertOne(const ConvertOneOptions &o) {
    const std::string shown = o.input == "-" ? "<stdin>" : o.input;
    // Declared outside the try block and kept to the end, since the writer options hold a plain
    // pointer to it.
    std::unique_ptr<host::CodePage> codePage = CodePageOrUsage(o.common);
    if (codePage == nullptr) return kExitUsage;
    try {
        auto filter = LoadFilter(o.common);
        std::unique_ptr<StdinCopy> stdinCopy;
        std::string path = o.input;
        if (o.input == "-") {
            stdinCopy = std::make_unique<StdinCopy>();
            path = stdinCopy->path();
        }
        WriterOptions wo;
        wo.codePage = codePage.get();
        wo.title = o.input == "-" ? "stdin" : DocumentStem(o.input);
        wo.section = o.section;
        wo.databaseHeader = !o.noHeader;
        wo.spreadsheetHeader = o.header;

        const bool toStdout = o.output.empty() || o.output == "-";
        if (!toStdout) InstallCleanupHandlers();

        // back() needs a non-empty string, which the toStdout test before it ensures. A trailing
        // slash asks for a directory even when there is none yet.
        if (o.format == Format::kCsv && !toStdout && (IsDirectory(o.output) || o.output.back() == '/')) {
            // One file per table section, all renamed into place only when
            // the whole document has been read.
            OutputDir dir(o.output, true);
            // A list keeps its elements in place as it grows, so the references handed out by the
            // callback stay valid when later sections add files.
            std::list<AtomicOutput> files;
            std::string stem = o.input == "-" ? "stdin" : DocumentStem(o.input);
            CsvOpen open = [&](const host::SectionInfo &info) -> ByteSink & {
                return files.emplace_back(dir, CsvFileName(stem, info.index));
            };
            ConvertResult r = ConvertDocument(*filter, o.format, path, wo, nullptr, open);
            // Checked before the first Commit, so a document without a matching table commits
            // nothing.
            if (r.tablesWritten == 0) throw Error(Error::Kind::kNoContent, NoTableMessage(o.section, r.tablesSeen));
            for (auto &f : files) f.Commit();
            return kExitOk;
        }

        std::unique_ptr<ByteSink> sink;
        FileOutput *file = nullptr;
        if (toStdout) {
            sink = std::make_unique<FdSink>(1);
        } else {
            auto output = std::make_unique<FileOutput>(o.output);
            file = output.get();
            sink = std::move(output);
        }
        bool csvStarted = false;
        CsvOpen open = [&](const host::SectionInfo &) -> ByteSink & {
            // Several table sections to one output: the first one only,
            // unless --section chose.
            if (csvStarted) throw SkipRest{};
            csvStarted = true;
            return *sink;
        };
        ConvertResult r;
        try {
            r = ConvertDocument(*filter, o.format, path, wo, sink.get(), open);
        } catch (const SkipRest &) {
            // The exception skipped the assignment to r, so the counts are filled in by hand: one
            // table was written and a second had begun. 2 is enough to trigger the note below,
            // though the document may hold more.
            r.tablesWritten = 1;
            r.tablesSeen = 2;
        }
        if (o.format == Format::kCsv && r.tablesWritten == 0)
            throw Error(Error::Kind::kNoContent, NoTableMessage(o.section, r.tablesSeen));
        // Buffered output goes out before the commit, and an error thrown up to here leaves the
        // file uncommitted.
        sink->Flush();
        if (file != nullptr) file->Commit();
        if (o.format == Format::kCsv && o.section == 0 && r.tablesSeen > 1)
            std::cerr << "fw3: " << shown
                      << ": note: wrote the first table section only; choose one with --section N or write "
                         "them all with -o DIRECTORY/\n";
        return kExitOk;
    } catch (const Error &e) {
        // A filter that fails to load has nothing to do with the document, so that message carries
        // no document name.
        std::cerr << "fw3: " << (e.kind() == Error::Kind::kLoad ? std::string() : shown + ": ") << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace fw3::cli

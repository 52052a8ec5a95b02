/*
 * Turns one document into one output, or into a set of CSV files. RunConvertOne loads the filter,
 * copies standard input to a scratch file if needed, chooses the code page, fills the writer
 * options and passes a session to ConvertToCsvDirectory or ConvertToOne. Both go through
 * ConvertDocument to ConvertWith, which picks the writer and puts the content and section filters
 * in front of it. Commits come after the read and the table checks. A host::Error ends as a line
 * on standard error and kExitFailed, while damage that was salvaged travels back in ConvertResult
 * and ends as kExitDamaged.
 */
#include "convert/convert.h"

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
#include <string_view>
#include <utility>

#include "fw3host/errors.h"
#include "fw3host/filter_search.h"
#include "fw3host/session.h"
#include "fw3host/shown_content.h"
#include "sys/names.h"
#include "formats/formats.h"
#include "formats/office.h"
#include "convert/one_section.h"
#include "output/output_set.h"
#include "sys/platform.h"

namespace fw3::cli {

using host::Error;

int CheckFormatOutput(Format format, bool toStandardOutput) {
    if (const char *why = FormatUnavailable(format)) {
        std::cerr << "fw3: " << why << "\n";
        return kExitFailed;
    }
    // Formats that do not come from the module need neither the terminal check nor the load, so
    // they are accepted here.
    if (!RowOf(format).fromModule) return kExitOk;
    // Tested before the module is loaded, and reported as a usage error because a different
    // command line cures it.
    if (toStandardOutput && platform::StdoutIsTerminal()) {
        std::cerr << "fw3: a package is not written to a terminal: name a file with -o FILE, or redirect the output\n";
        return kExitUsage;
    }
    // Loaded before any document is read: a module that is missing is one
    // line, not one per document.
    if (const char *missing = OfficeModuleMissing()) {
        std::cerr << "fw3: " << missing << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

std::string DocumentStem(const std::string &path) {
    std::string dir, name;
    SplitPath(path, dir, name);
    // Strictly longer than four characters, so that removing the extension cannot leave an empty
    // name: "a.fw3" becomes "a", but ".fw3" stays as it is.
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".fw3") name.resize(name.size() - 4);
    }
    return name.empty() ? "document" : name;
}

std::string DocumentTitle(const std::string &stem) { return ShownName(stem); }

host::SessionLimits LimitsOf(const CommonOptions &options) {
    host::SessionLimits limits;
    limits.maxCells = options.maxCells;
    limits.salvage = options.salvage;
    return limits;
}

// Sets only the fields that come from the command line's format options; the code page, title and
// section are the caller's to fill in. The two header switches work in opposite senses: database
// headers are on unless noHeader, spreadsheet headers are off unless header.
void ApplyFormatOptions(const FormatOptions &given, WriterOptions &options) {
    options.width = given.width;
    options.markup = given.markup;
    options.databaseHeader = !given.noHeader;
    options.spreadsheetHeader = given.header;
    // --spreadsheet is for office programs, which want the mark too.
    options.csvBom = given.bom || given.spreadsheet;
    options.csvSpreadsheet = given.spreadsheet;
}

std::string FailureLine(const std::string &name, const host::Error &error) {
    std::string line = "fw3: ";
    // An empty name leaves out the document part, which RunConvertOne uses for a filter that does
    // not load.
    if (!name.empty()) line += ShownName(name) + ": ";
    line += OneLine(error.what());
    if (error.kind() == Error::Kind::kTooLarge) line += " (--max-cells N allows more)";
    return line;
}

// Has to run before a caller's own test for tablesWritten == 0, or a damaged document would be
// reported as one without tables. It does nothing when a table was written or there was no damage.
void CheckTableBeforeDamage(const ConvertResult &result) {
    if (result.tablesWritten != 0 || !result.damage) return;
    throw Error(Error::Kind::kDamaged,
                "damaged document: " + result.damage->what + " (no table section could be read before it)");
}

std::string DamageLine(const std::string &name, const host::Damage &damage) {
    return "fw3: " + ShownName(name) + ": damaged at byte " + std::to_string(damage.offset) + ": " +
           OneLine(damage.what) + "; wrote what could be read before it";
}

std::string CsvFileName(const std::string &stem, uint32_t sectionIndex) {
    return stem + "." + std::to_string(sectionIndex) + ".csv";
}

std::string EncodingUsageLine(const std::string &why, bool autoToo) {
    return std::string("fw3: --encoding must be ") + (autoToo ? "auto, " : "") +
           "a code page number such as 850 or an iconv name such as CP850 (" + OneLine(why) + ")";
}

std::unique_ptr<host::CodePageChooser> CodePageOrUsage(const CommonOptions &options) {
    try {
        return std::make_unique<host::CodePageChooser>(options.encoding, options.salvage);
    } catch (const std::invalid_argument &e) {
        std::cerr << EncodingUsageLine(e.what(), true) << "\n";
        return nullptr;
    }
}

host::CodePageChooser::Choice ChooseCodePage(const host::CodePageChooser &chooser, const host::FilterLibrary &filter,
                                             Format format, const std::string &path) {
    return format == Format::kTrace ? chooser.Unread() : chooser.For(filter, path);
}

std::unique_ptr<host::FilterLibrary> LoadFilter(const CommonOptions &options) {
    host::FilterLocation where;
    where.explicitPath = options.filter;
    return host::LoadFilterLibrary(where);
}

namespace {
// Events to nobody: the trace is all the observer's.
class NullSink : public host::DocumentSink {};
}  // namespace

// Wraps Session::Run as the callback ConvertWith expects. The damage is asked of the session once
// the run has returned; if Run throws, no result is returned at all.
ConvertResult ConvertDocument(host::Session &session, Format format, const std::string &path,
                              const WriterOptions &options, ByteSink *out, const CsvOpen &csvOpen) {
    ConvertResult result = ConvertWith([&](host::DocumentSink &sink, host::CallObserver *observer) {
        session.Run(path, sink, observer);
    }, format, options, out, csvOpen);
    result.damage = session.damage();
    return result;
}

// Works on any reader, not just a session, and therefore leaves result.damage unset for the
// caller. `out` is not used for CSV and may be null there; the other formats dereference it.
ConvertResult ConvertWith(const DocumentRead &read, Format format, const WriterOptions &options, ByteSink *out,
                          const CsvOpen &csvOpen) {
    ConvertResult result;
    // Runs the reader into a writer through the filters the options call for. Exceptions serve as
    // the early stop: the two caught here mean the chosen section is complete, and anything else
    // goes on to the caller.
    auto run = [&](host::DocumentSink &writer) {
        if (options.section == 0 || RowOf(format).wholeDocument) {
            host::ShownContent shown(writer);
            read(shown, nullptr);
            return;
        }
        if (format == Format::kCsv) {
            // CSV counts the table sections before the one chosen (and all
            // of them when it is none), and stops as OneSection does once
            // the next section after it begins.
            host::ShownContent shown(writer);
            try {
                read(shown, nullptr);
            } catch (const CsvWriter::SectionWritten &) {
            }
            return;
        }
        // Events pass from the reader to `shown`, then to `one`, then to the writer, so content
        // that is not shown is dropped before the section is picked out.
        OneSection one(writer, options.section);
        host::ShownContent shown(one);
        try {
            read(shown, nullptr);
        } catch (const SectionDone &) {
        }
    };
    // The trace bypasses `run`, so neither the section choice nor the content filter applies to
    // it.
    if (format == Format::kTrace) {
        // Every call as the filter made it, content or not.
        NullSink none;
        auto observer = MakeTraceObserver(*out);
        try {
            read(none, observer.get());
        } catch (const host::Error &) {
            // The calls up to the failure, for the report that follows.
            observer->OnEnd();
            out->Flush();
            throw;
        }
        out->Flush();
    } else if (format == Format::kCsv) {
        // Lives outside `run`, so its counts can still be read after SectionWritten has cut the
        // reading short.
        CsvWriter writer(csvOpen, options);
        run(writer);
        result.tablesSeen = writer.tablesSeen();
        result.tablesWritten = writer.tablesWritten();
    } else {
        // The writer made here is a temporary that lasts until the end of this statement, which
        // covers the whole read.
        run(*RowOf(format).make(*out, options));
    }
    return result;
}

namespace {

// Standard input copied to a scratch file: the filter seeks. Nothing of it
// is left behind, whatever ends the run (platform::ScratchFile).
class StdinCopy {
public:
    // A throw in here needs no cleanup code: file_ is a finished member by then, and its
    // unique_ptr releases the scratch file.
    StdinCopy() {
        std::string error;
        file_ = platform::ScratchFile::Make(error);
        if (!file_) throw Error(Error::Kind::kInput, "cannot create a temporary file: " + error);
        char buf[1 << 16];
        // `at` is the offset in the copy and grows by what was really read: after reads of 65536
        // and 100 bytes, the second piece is written at 65536 and `at` ends at 65636.
        for (uint64_t at = 0;;) {
            const long n = platform::ReadSome(0, buf, sizeof buf);
            if (n < 0) throw Error(Error::Kind::kInput, std::string("cannot read: ") + std::strerror(errno));
            if (n == 0) break;
            try {
                file_->WriteAt(at, std::string_view(buf, static_cast<size_t>(n)));
            } catch (const Error &e) {
                // Rethrown as kInput whatever kind WriteAt gave, so that a failed copy counts as
                // trouble with the input and not with an output.
                throw Error(Error::Kind::kInput, e.what());
            }
            at += static_cast<uint64_t>(n);
        }
    }
    const std::string &path() const { return file_->path(); }

private:
    std::unique_ptr<platform::ScratchFile> file_;
};

// Where the table sections after the first go when only one output is open:
// they are read all the same, so that damage after the first is seen.
class Dropped : public ByteSink {
public:
    void Write(std::string_view) override {}
    void Flush() override {}
};

// Section 0 means none was chosen. With section 3 in a document with two tables, the text is
// "section 3 is not a table section (the document has 2 table sections)".
std::string NoTableMessage(uint32_t section, uint32_t seen) {
    if (section != 0)
        return "section " + std::to_string(section) + " is not a table section (the document has " +
               std::to_string(seen) + " table sections)";
    return "no spreadsheet or database section to write as CSV";
}

}  // namespace

namespace {

// Refuses an output that is the input itself, under any name: the input
// would be replaced by its own conversion.
// Standard input counts as the file it comes from.
void CheckNotInput(const std::string &input, const std::string &output) {
    // Identities are compared instead of the path strings, which can differ for the same file.
    const FileId in = input == "-" ? platform::StandardInputIdentity() : IdentityOf(input);
    if (IdentityOf(output) == in)
        throw Error(Error::Kind::kOutput, "refused: the output " + ShownName(output) + " is the input itself");
}

// CSV, one file per table section, all renamed into place only when the
// whole document has been read.
ConvertResult ConvertToCsvDirectory(host::Session &session, const ConvertOneOptions &o, const std::string &path,
                                    const WriterOptions &wo) {
    // Declared before the files so that it is destroyed after them.
    OutputDir dir(o.output, true);
    OutputSet files;
    std::string stem = o.input == "-" ? "stdin" : DocumentStem(o.input);
    CsvOpen open = [&](const host::SectionInfo &info) -> ByteSink & {
        AtomicOutput &file = files.Add(dir, CsvFileName(stem, info.index));
        // CheckNotInput has compared only the directory with the input, so each file made inside
        // it is guarded separately. Standard input has no path to pass.
        if (o.input != "-") file.Protect(o.input);
        return file;
    };
    ConvertResult r = ConvertDocument(session, o.format, path, wo, nullptr, open);
    // The order matters: damage is the better explanation for missing tables, so it is reported
    // ahead of the plain no-content error.
    CheckTableBeforeDamage(r);
    if (r.tablesWritten == 0) throw Error(Error::Kind::kNoContent, NoTableMessage(o.section, r.tablesSeen));
    // Reached also for a salvaged document that gave at least one table; its files are committed
    // and r.damage tells the caller.
    files.CommitAll();
    return r;
}

// One output, standard output or the file -o names.
ConvertResult ConvertToOne(host::Session &session, const ConvertOneOptions &o, const std::string &path,
                           const WriterOptions &wo, const std::string &shown) {
    std::unique_ptr<ByteSink> sink;
    // A second, non-owning pointer to the sink, kept because Commit is called on FileOutput and
    // not through ByteSink. It stays null for standard output.
    FileOutput *file = nullptr;
    if (o.output.empty() || o.output == "-") {
        sink = std::make_unique<FdSink>(1);
    } else {
        auto output = std::make_unique<FileOutput>(o.output);
        if (o.input != "-") output->Protect(o.input);
        file = output.get();
        sink = std::move(output);
    }
    bool csvStarted = false;
    Dropped dropped;
    CsvOpen open = [&](const host::SectionInfo &) -> ByteSink & {
        // Several table sections to one output: the first one only,
        // unless --section chose.
        if (csvStarted) return dropped;
        csvStarted = true;
        return *sink;
    };
    ConvertResult r = ConvertDocument(session, o.format, path, wo, sink.get(), open);
    // These checks come before the flush and the commit, so a CSV run without a table does not
    // replace the file named by -o.
    if (o.format == Format::kCsv) CheckTableBeforeDamage(r);
    if (o.format == Format::kCsv && r.tablesWritten == 0)
        throw Error(Error::Kind::kNoContent, NoTableMessage(o.section, r.tablesSeen));
    sink->Flush();
    if (file != nullptr) file->Commit();
    // With a section chosen, one table is what was asked for, so the note is limited to section 0.
    if (o.format == Format::kCsv && o.section == 0 && r.tablesSeen > 1)
        std::cerr << "fw3: " << ShownName(shown)
                  << ": note: wrote the first table section only; choose one with --section N or write "
                     "them all with -o DIRECTORY/\n";
    return r;
}

}  // namespace

int RunConvertOne(const ConvertOneOptions &o) {
    const std::string shown = o.input == "-" ? "<stdin>" : o.input;
    std::unique_ptr<host::CodePageChooser> codePages = CodePageOrUsage(o.common);
    // The usage line has already been printed by CodePageOrUsage.
    if (codePages == nullptr) return kExitUsage;
    try {
        auto filter = LoadFilter(o.common);
        const bool toStdout = o.output.empty() || o.output == "-";
        // Uses o.input and not the path set below, because the scratch copy of standard input is a
        // different file from the one it was read from. It also comes before standard input is
        // consumed.
        if (!toStdout) CheckNotInput(o.input, o.output);
        // Declared at this level so that the scratch file outlives both the code page choice and
        // the session's run, which open it by path.
        std::unique_ptr<StdinCopy> stdinCopy;
        std::string path = o.input;
        if (o.input == "-") {
            stdinCopy = std::make_unique<StdinCopy>();
            path = stdinCopy->path();
        }
        // Stays in scope for the whole conversion, since wo.codePageGuess points into it. For an
        // automatic choice the document is read here once before the session reads it again.
        const host::CodePageChooser::Choice codePage = ChooseCodePage(*codePages, *filter, o.format, path);
        WriterOptions wo;
        wo.codePage = codePage.page;
        wo.codePageGuess = codePage.guess ? &*codePage.guess : nullptr;
        wo.title = DocumentTitle(o.input == "-" ? "stdin" : DocumentStem(o.input));
        wo.section = o.section;
        ApplyFormatOptions(o.written, wo);
        if (!toStdout) InstallCleanupHandlers();

        host::Session session(*filter, LimitsOf(o.common));
        // The toStdout test comes first because it rules out an empty output name, on which back()
        // would be undefined.
        const ConvertResult r =
            o.format == Format::kCsv && !toStdout && (platform::IsDirectory(o.output) || o.output.back() == '/')
                ? ConvertToCsvDirectory(session, o, path, wo)
                : ConvertToOne(session, o, path, wo, shown);
        // By now the output is written and, for files, committed; damage changes only the message
        // and the exit status.
        if (!r.damage) return kExitOk;
        std::cerr << DamageLine(shown, *r.damage) << "\n";
        return kExitDamaged;
    } catch (const Error &e) {
        std::cerr << FailureLine(e.kind() == Error::Kind::kLoad ? std::string() : shown, e) << "\n";
        return kExitFailed;
    }
}

}  // namespace fw3::cli

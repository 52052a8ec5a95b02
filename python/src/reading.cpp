/*
 * Reads documents for Python: an opening pass gathers a document's outline, a stream hands out one
 * section's items, and whole documents are converted to other formats. The pieces share one filter
 * and a set of code page choosers that live for the process. Opening fixes the path, limits and
 * code page, which later streams and section texts reuse, so a document must be fully built before
 * either starts. In a stream, a worker thread turns reading events into items, packs them into
 * batches and waits when the queue is full, while the caller takes them out one by one.
 */
#include "reading.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "convert/one_section.h"
#include "fw3host/errors.h"
#include "fw3host/filter_search.h"
#include "fw3host/shown_content.h"
#include "office/sheet_model.h"
#include "output/output.h"
#include "output/output_set.h"

namespace fw3::python {

using host::Error;

// Asks the loader which file holds this very function, so the answer is the loaded module's place
// and not that of the Python program. It is empty when the loader cannot tell, and Filter then
// adds no candidate of its own.
std::string ModuleDirectory() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&ModuleDirectory), &self) == 0 || self.dli_fname == nullptr) return {};
    return std::filesystem::path(self.dli_fname).parent_path().string();
}

// The filter and the choosers live as long as the process: never destroyed,
// since threads that Python does not wait for (daemon threads, and the
// reading threads of the iterators they hold) may still be reading with them
// while the process ends.
const host::FilterLibrary &Filter() {
    // Threads that arrive during the first load wait for it and then share its result.
    static std::once_flag once;
    static host::FilterLibrary *filter = nullptr;
    // A load that throws leaves the flag unset: the next call tries again.
    std::call_once(once, [] {
        std::vector<std::string> candidates = host::DefaultFilterCandidates();
        const std::string here = ModuleDirectory();
        // The module's own directory goes to the front of the list, ahead of the default places.
        if (!here.empty())
            candidates.insert(candidates.begin(), (std::filesystem::path(here) / host::FilterFileName()).string());
        filter = host::LoadFilterLibrary(host::FilterLocation{}, candidates).release();
    });
    return *filter;
}

// Keeps one chooser for each pair of encoding and salvage, built under the lock so that two
// threads never build the same one. The reference stays good after the lock is gone, because a
// finished entry is never removed and the map holds only a pointer to it.
const host::CodePageChooser &Chooser(const std::string &encoding, bool salvage) {
    static auto *mutex = new std::mutex;
    static auto *made = new std::map<std::pair<std::string, bool>, std::unique_ptr<host::CodePageChooser>>;
    const std::lock_guard<std::mutex> lock(*mutex);
    // Indexing puts an empty entry in the map before there is a chooser to fill it.
    auto &chooser = (*made)[{encoding, salvage}];
    if (!chooser) {
        try {
            chooser = std::make_unique<host::CodePageChooser>(encoding, salvage);
        } catch (...) {
            // Takes the empty entry out again, so that encodings the constructor refuses do not
            // pile up in the map.
            made->erase({encoding, salvage});
            throw;
        }
    }
    return *chooser;
}

// Turns a cell's or field's text into the narrowest fitting value. Empty text becomes the empty
// value, a count of 0 decimals gives an integer, more give a double, and a negative count leaves
// text. A number that does not fit also stays text: with 0 decimals, "42" becomes 42, but
// "99999999999999999999" exceeds int64_t, from_chars reports an error and the digits are kept as
// they are.
Value ValueOf(std::string utf8) {
    if (utf8.empty()) return std::monostate{};
    const int decimals = cli::office::PlainDecimalPlaces(utf8);
    const char *first = utf8.data(), *last = first + utf8.size();
    if (decimals == 0) {
        int64_t n = 0;
        if (std::from_chars(first, last, n).ec == std::errc()) return n;
    } else if (decimals > 0) {
        double x = 0;
        if (std::from_chars(first, last, x).ec == std::errc()) return x;
    }
    return utf8;
}

namespace {

// The outline of each section as the pass at opening sees it.
class OutlineSink : public host::DocumentSink {
public:
    OutlineSink(const host::CodePage &codePage, Document &document) : cp_(codePage), document_(document) {}

    void BeginDocument(const host::DocumentInfo &info) override { document_.fileSize = info.fileSize; }
    // The count starts again here, since one sink sees all the sections of the pass.
    void BeginSection(const host::SectionInfo &) override { size_ = 0; }
    void EndParagraph() override { ++size_; }
    void EndRow(uint32_t) override { ++size_; }
    void EndRecord(uint32_t, uint32_t) override { ++size_; }
    // Adds the section's entry only at its end, when the count of paragraphs, rows and records is
    // complete. Field names are decoded with the document's code page, while column names are
    // taken as they come.
    void EndSection(const host::SectionInfo &info) override {
        SectionOutline &s = document_.sections.emplace_back();
        s.index = info.index;
        s.type = info.type;
        if (info.hasName) s.name = cp_.Decode(info.name);
        s.size = size_;
        for (const host::Column &c : info.columns) s.columns.push_back({c.name, c.width});
        for (const host::Field &f : info.fields) s.columns.push_back({cp_.Decode(f.name), f.width});
    }

private:
    const host::CodePage &cp_;
    Document &document_;
    uint64_t size_ = 0;
};

}  // namespace

// Puts bytes held in memory into a file, because a session reads from a path. mkstemp fills in the
// X letters within path itself, so path then names the file that was made.
TemporaryFile::TemporaryFile(const std::string &bytes) {
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fw3-python-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) throw Error(Error::Kind::kInput, std::string("cannot create a temporary file: ") + std::strerror(errno));
    // One write may take fewer bytes than asked: if 4096 of 10000 go through, the next round
    // starts at 4096. A call broken off by a signal is simply repeated.
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close and unlink may change errno, so it is saved first. The file must be removed
            // here, as the destructor does not run for an object whose constructor throws.
            const int error = errno;
            close(fd);
            unlink(path.c_str());
            throw Error(Error::Kind::kInput, std::string("cannot write a temporary file: ") + std::strerror(error));
        }
        at += static_cast<size_t>(n);
    }
    close(fd);
}

TemporaryFile::~TemporaryFile() { unlink(path.c_str()); }

// The steps depend on each other: the path must be final before the code page is chosen from it,
// and the code page must be stored before the outline sink takes a reference to it. With bytes
// given, the temporary file's path replaces the caller's.
Document::Document(std::string given, const std::string *bytes, const std::string &encoding, bool salvage,
                   uint64_t maxCells)
    : path(std::move(given)) {
    const host::CodePageChooser &chooser = Chooser(encoding, salvage);
    const host::FilterLibrary &filter = Filter();
    if (bytes != nullptr) {
        temporary = std::make_unique<TemporaryFile>(*bytes);
        path = temporary->path;
    }
    limits.maxCells = maxCells;
    limits.salvage = salvage;
    codePage = chooser.For(filter, path);
    host::Session session(filter, limits);
    OutlineSink outline(*codePage.page, *this);
    host::ShownContent shown(outline);
    session.Run(path, shown);
    damage = session.damage();
}

namespace {

// Thrown into the reading when the caller has let go of the stream.
struct Cancelled {};

// A batch is handed over once it holds this many values (cells, fields,
// paragraphs); at most kQueued batches wait.
constexpr size_t kBatchValues = 4096;
constexpr size_t kQueued = 2;

// The events of one section as items.
class ItemSink : public host::DocumentSink {
public:
    ItemSink(SectionStream &stream, const host::CodePage &codePage) : stream_(stream), cp_(codePage) {}

    void BeginSection(const host::SectionInfo &info) override { fields_ = info.fields.size(); }
    void BeginParagraph(const host::ParagraphFormat &format) override {
        // The last paragraph was moved away, so a fresh one is assigned to start from a known
        // state.
        paragraph_ = Paragraph{};
        paragraph_.format = format;
    }
    void Text(std::u16string_view codes, host::Attributes attributes, host::RunKind kind) override {
        piece_.clear();
        if (kind == host::RunKind::kSpecialSpace) {
            // Each code becomes a no-break space in UTF-8, whatever its own value is.
            for (size_t i = 0; i < codes.size(); ++i) piece_ += "\xC2\xA0";
        } else {
            cp_.Append(piece_, codes);
        }
        Add(piece_, attributes);
    }
    void Tab(host::Attributes attributes) override { Add("\t", attributes); }
    // The break takes the attributes of the run before it, so it joins that run and does not start
    // another.
    void LineBreak() override { Add("\n", paragraph_.runs.empty() ? 0 : paragraph_.runs.back().attributes); }
    void PageMarker() override { paragraph_.pageMarker = true; }
    void EndParagraph() override { stream_.Push(std::move(paragraph_)); }

    void CellValue(const host::Cell &cell) override {
        // Columns may be skipped, so the row grows to reach the cell: column 3 in an empty row
        // makes four values, the first three left at their default.
        if (row_.size() <= cell.column) row_.resize(cell.column + 1);
        row_[cell.column] = cell.kind == host::CellKind::kText ? ValueOf(cp_.Decode(cell.text)) : Value{};
    }
    void EndRow(uint32_t) override {
        stream_.Push(std::move(row_));
        row_ = Row();
    }
    void FieldData(const host::FieldValue &field) override {
        if (record_.size() <= field.index) record_.resize(field.index + 1);
        record_[field.index] = field.hasText ? ValueOf(cp_.Decode(field.text)) : Value{};
    }
    void EndRecord(uint32_t, uint32_t) override {
        // Pads a record to the section's field count, so that missing fields at the end still have
        // a place: 5 fields with data up to index 2 give 5 values. The max keeps a longer record
        // from being cut.
        record_.resize(std::max(record_.size(), fields_));
        stream_.Push(std::move(record_));
        record_ = Row();
    }
    // A record cut short by damage is left out, as every writer leaves it.
    void EndSection(const host::SectionInfo &) override { record_.clear(); }

private:
    // Appends to the whole text and to the last run together, so the runs joined always equal the
    // text. Attributes outside the three kept are masked off before the comparison, so a change in
    // those alone does not split a run.
    void Add(std::string_view utf8, host::Attributes attributes) {
        attributes &= host::kAttribute2 | host::kAttribute3 | host::kAttribute4;
        paragraph_.text += utf8;
        if (paragraph_.runs.empty() || paragraph_.runs.back().attributes != attributes)
            paragraph_.runs.push_back({std::string(), attributes});
        paragraph_.runs.back().text += utf8;
    }

    SectionStream &stream_;
    const host::CodePage &cp_;
    size_t fields_ = 0;
    Paragraph paragraph_;
    std::string piece_;
    Row row_, record_;
};

// An empty row still weighs 1; at 0, a long stretch of empty rows would never fill a batch.
size_t Weight(const Item &item) {
    const Row *row = std::get_if<Row>(&item);
    return row != nullptr ? std::max<size_t>(row->size(), 1) : 1;
}

}  // namespace

// The thread shares ownership of the document, so its path, limits and code page outlast the
// caller's own hold on it. The thread is started in the body, once the initializers have run.
// SectionDone counts as a normal end of the reading, and Cancelled ends it without a failure.
SectionStream::SectionStream(std::shared_ptr<const Document> document, uint32_t section)
    : document_(std::move(document)) {
    thread_ = std::thread([this, section] {
        try {
            host::Session session(Filter(), document_->limits);
            ItemSink items(*this, *document_->codePage.page);
            cli::OneSection one(items, section);
            host::ShownContent shown(one);
            try {
                session.Run(document_->path, shown);
            } catch (const cli::SectionDone &) {
            }
        } catch (const Cancelled &) {
        } catch (...) {
            // An exception that left the thread function would end the process, so it is kept for
            // Next to throw on the caller's thread.
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
        // Runs however the reading ended, and after failure_ is set. Without it Next would wait
        // forever, and the items of the last unfilled batch would be lost.
        Send(true);
    });
}

// The flag is set under the mutex so that a worker about to wait cannot miss it, and the wake-up
// must come before the join, or a worker waiting for room would never finish. The worker looks at
// the flag only when it sends a full batch, so the join may last until then or until the section
// ends.
SectionStream::~SectionStream() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SectionStream::Push(Item item) {
    // Weighed before the move, which may leave the item empty.
    fillingWeight_ += Weight(item);
    filling_.push_back(std::move(item));
    if (fillingWeight_ >= kBatchValues) Send(false);
}

// Moves the filled batch into the queue. The last call neither waits for room nor throws
// Cancelled: it runs outside the worker's try block, where an exception would end the process, and
// nobody may be left to make room.
void SectionStream::Send(bool last) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!last) {
        changed_.wait(lock, [&] { return cancelled_ || queue_.size() < kQueued; });
        if (cancelled_) throw Cancelled{};
    }
    // Empty batches are never queued, so Next can take the first item of a batch without checking.
    if (!filling_.empty()) queue_.push_back(std::move(filling_));
    filling_.clear();
    fillingWeight_ = 0;
    ended_ = last;
    lock.unlock();
    changed_.notify_all();
}

// Items of the batch in hand are given out without the lock, since only this method touches
// taking_ and taken_. For that reason two threads must not call it on one stream at once.
std::optional<Item> SectionStream::Next() {
    if (taken_ < taking_.size()) return std::move(taking_[taken_++]);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
    // Queued batches come before the end is looked at, so items read ahead of a failure still
    // reach the caller.
    if (queue_.empty()) {
        // The section's end: what ended the reading, once; then nothing.
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        return std::nullopt;
    }
    taking_ = std::move(queue_.front());
    queue_.pop_front();
    taken_ = 0;
    lock.unlock();
    // Tells a worker held back by a full queue that there is room again.
    changed_.notify_all();
    return std::move(taking_[taken_++]);
}

namespace {

// An output gathered in memory.
class StringSink : public cli::ByteSink {
public:
    explicit StringSink(std::string &out) : out_(out) {}
    void Write(std::string_view bytes) override { out_ += bytes; }
    void Flush() override {}

private:
    std::string &out_;
};

}  // namespace

// Runs the text writer on one section and drops its first line, so "H\nx\ny\n" gives "x\ny\n".
// Output without any line break gives an empty string.
std::string SectionText(const Document &document, uint32_t section) {
    cli::WriterOptions options;
    options.codePage = document.codePage.page;
    options.width = 0;
    options.section = section;
    std::string out;
    StringSink sink(out);
    host::Session session(Filter(), document.limits);
    cli::ConvertDocument(session, cli::Format::kText, document.path, options, &sink, {});
    const size_t heading = out.find('\n');
    return heading == std::string::npos ? std::string() : out.substr(heading + 1);
}

namespace {

struct FormatName {
    const char *name;
    cli::Format format;
};
// The one list of format names: the lookup, its error message and FormatNames all follow it, in
// this order.
constexpr FormatName kFormats[] = {
    {"text", cli::Format::kText}, {"html", cli::Format::kHtml}, {"md", cli::Format::kMarkdown},
    {"csv", cli::Format::kCsv},   {"json", cli::Format::kJson}, {"info", cli::Format::kInfo},
    {"trace", cli::Format::kTrace}, {"odt", cli::Format::kOdt}, {"ods", cli::Format::kOds},
    {"xlsx", cli::Format::kXlsx},
};

cli::Format FormatOf(const std::string &to) {
    for (const FormatName &f : kFormats)
        if (to == f.name) return f.format;
    std::string names;
    for (const FormatName &f : kFormats) names += std::string(names.empty() ? "" : ", ") + f.name;
    throw std::invalid_argument("to=" + to + " is no format: it must be one of " + names);
}

// Thrown by the CSV output when a second table section begins and only one
// output is open, as the command stops there.
struct SkipRest {};

// Must be called before the output is committed, so that a conversion that wrote no table fails
// without committing anything. The check for damage goes first and may end the call with its own
// error.
void NeedTable(const cli::ConvertResult &result, uint32_t section) {
    cli::CheckTableBeforeDamage(result);
    if (result.tablesWritten != 0) return;
    throw Error(Error::Kind::kNoContent,
                section != 0 ? "section " + std::to_string(section) + " is not a table section (the document has " +
                                   std::to_string(result.tablesSeen) + " table sections)"
                             : std::string("no spreadsheet or database section to write as CSV"));
}

}  // namespace

const std::vector<std::string> &FormatNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const FormatName &f : kFormats) out.push_back(f.name);
        return out;
    }();
    return names;
}

// Checks the request before any filter is loaded or output opened, so a bad option costs nothing.
// A width of -1 stands for one not given, which is why it passes for every format.
ConvertOutcome Convert(const std::string &path, const std::string &shownName, bool fromBytes,
                       const ConvertRequest &request) {
    // Each conversion is a run of its own: a later one may write the same
    // output again, as the command run twice would.
    const cli::OutputRunScope run;
    const cli::Format format = FormatOf(request.to);
    if (request.width < -1) throw std::invalid_argument("width must be 0 or more, or None");
    if (format != cli::Format::kText && (request.width != -1 || request.markup))
        throw std::invalid_argument("width and markup are for to=\"text\" only");
    if (format != cli::Format::kCsv && (request.noHeader || request.header || request.bom || request.spreadsheet))
        throw std::invalid_argument("header, database_header, bom and spreadsheet are for to=\"csv\" only");
    const host::CodePageChooser &chooser = Chooser(request.encoding, request.salvage);
    const host::FilterLibrary &filter = Filter();

    const host::CodePageChooser::Choice codePage = cli::ChooseCodePage(chooser, filter, format, path);
    const std::string stem = fromBytes ? std::string("stdin") : cli::DocumentStem(shownName);
    cli::WriterOptions options;
    options.codePage = codePage.page;
    // Points into the local codePage, which therefore has to stay in place until the conversion is
    // done.
    options.codePageGuess = codePage.guess ? &*codePage.guess : nullptr;
    options.title = cli::DocumentTitle(stem);
    options.section = request.section;
    cli::FormatOptions written;
    written.width = request.width;
    written.markup = request.markup;
    written.noHeader = request.noHeader;
    written.header = request.header;
    written.bom = request.bom;
    written.spreadsheet = request.spreadsheet;
    cli::ApplyFormatOptions(written, options);
    cli::CommonOptions common;
    common.encoding = request.encoding;
    common.maxCells = request.maxCells;
    common.salvage = request.salvage;
    host::Session session(filter, cli::LimitsOf(common));

    ConvertOutcome outcome;
    cli::ConvertResult result;
    // A trailing slash asks for a directory even if none exists yet; without one, the path must
    // already be a directory. Any other CSV request gets a single output.
    const bool toDirectory = format == cli::Format::kCsv && request.output &&
                             (request.output->ends_with('/') || std::filesystem::is_directory(*request.output));
    if (toDirectory) {
        cli::OutputDir dir(*request.output, true);
        cli::OutputSet files;
        // Called for each table section to be written; the section's index goes into the file
        // name, which keeps the tables apart.
        cli::CsvOpen open = [&](const host::SectionInfo &info) -> cli::ByteSink & {
            cli::AtomicOutput &file = files.Add(dir, cli::CsvFileName(stem, info.index));
            if (!fromBytes) file.Protect(path);
            return file;
        };
        result = cli::ConvertDocument(session, format, path, options, nullptr, open);
        NeedTable(result, request.section);
        // Reached only when the conversion and the table check did not throw, so the files are
        // committed together at the end.
        files.CommitAll();
    } else {
        std::unique_ptr<cli::ByteSink> sink;
        cli::FileOutput *file = nullptr;
        if (request.output) {
            auto output = std::make_unique<cli::FileOutput>(*request.output);
            if (!fromBytes) output->Protect(path);
            // The sink takes over ownership, and this plain pointer is kept for the commit below.
            file = output.get();
            sink = std::move(output);
        } else {
            sink = std::make_unique<StringSink>(outcome.bytes);
        }
        bool csvStarted = false;
        cli::CsvOpen open = [&](const host::SectionInfo &) -> cli::ByteSink & {
            if (csvStarted) throw SkipRest{};
            csvStarted = true;
            return *sink;
        };
        try {
            result = cli::ConvertDocument(session, format, path, options, sink.get(), open);
        } catch (const SkipRest &) {
            // The exception kept ConvertDocument from returning a result, so the counts are set by
            // hand. The 2 means at least two tables, which is enough for the check and the note
            // below.
            result.tablesWritten = 1;
            result.tablesSeen = 2;
        }
        if (format == cli::Format::kCsv) NeedTable(result, request.section);
        // Flushing comes before the commit, so that the committed file holds all that was written.
        sink->Flush();
        if (file != nullptr) file->Commit();
        if (format == cli::Format::kCsv && request.section == 0 && result.tablesSeen > 1)
            outcome.notes.push_back(shownName +
                                    ": wrote the first table section only; choose one with section=N or write them "
                                    "all with output=\"DIRECTORY/\"");
    }
    // Damage that did not stop the conversion is told by a flag and a note, and the output stays.
    if (result.damage) {
        outcome.damaged = true;
        outcome.notes.push_back(cli::DamageLine(shownName, *result.damage));
    }
    return outcome;
}

}  // namespace fw3::python

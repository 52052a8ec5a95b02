// What the Python module reads of a document, in plain C++: the document's
// outline (its sections, code page and damage) from one pass when it is
// opened, and each section's content as a stream of items that a reading
// thread hands over in batches while the caller takes them. Nothing here
// touches the interpreter: the bindings (module.cpp) release the GIL around
// every call that reads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "fw3host/codepage_choice.h"
#include "fw3host/events.h"
#include "fw3host/filter_library.h"
#include "fw3host/session.h"

namespace fw3::python {

// The filter, loaded once for the process: $FW3_FILTER, then the library
// installed beside the module, then the host's usual places. Throws
// host::Error(kLoad).
const host::FilterLibrary &Filter();
// The folder the module is in, where it looks for the filter and the
// command's office module first.
std::string ModuleDirectory();

// The chooser for an encoding ("auto", "850", "CP850"), made once per
// encoding and kept: it is safe to share between threads. Throws
// std::invalid_argument for a page that cannot serve.
const host::CodePageChooser &Chooser(const std::string &encoding, bool salvage);

// A cell or field value: none (no text), an integer or a float where a
// workbook gets a number (office::PlainDecimalPlaces), else text (UTF-8).
using Value = std::variant<std::monostate, int64_t, double, std::string>;
Value ValueOf(std::string utf8);

struct Column {
    std::string name;  // UTF-8: a column's letters, a field's name
    uint32_t width = 0;
};

struct SectionOutline {
    uint32_t index = 0;
    host::SectionType type = host::SectionType::kText;
    std::optional<std::string> name;  // UTF-8; none when the document gives none
    uint64_t size = 0;                // paragraphs, rows or records
    std::vector<Column> columns;      // as they were at the section's end
};

// Given bytes in a file of their own, for the filter to seek in; removed
// when destroyed. Throws host::Error(kInput).
struct TemporaryFile {
    explicit TemporaryFile(const std::string &bytes);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    std::string path;
};

// A document given as a path or as its bytes (kept in a temporary file
// that goes with the document), with what the pass at opening found.
struct Document {
    // Throws host::Error and std::invalid_argument (the encoding).
    Document(std::string path, const std::string *bytes, const std::string &encoding, bool salvage,
             uint64_t maxCells);

    std::unique_ptr<TemporaryFile> temporary;  // holds given bytes
    std::string path;  // what the filter reads
    host::SessionLimits limits;
    host::CodePageChooser::Choice codePage;
    std::vector<SectionOutline> sections;
    std::optional<host::Damage> damage;
    uint64_t fileSize = 0;
};

struct Run {
    std::string text;  // UTF-8
    host::Attributes attributes = 0;
};

struct Paragraph {
    host::ParagraphFormat format;
    std::string text;       // UTF-8: tabs as \t, line breaks as \n, hard spaces as U+00A0
    std::vector<Run> runs;  // the text cut where its attributes change
    bool pageMarker = false;
};

using Row = std::vector<Value>;
using Item = std::variant<Row, Paragraph>;

// The items of one section, read by a thread of their own: rows of a
// spreadsheet, records of a database (a value per field), paragraphs of a
// text. At most a few batches wait at any time, so a section of any size
// is read in the same memory.
class SectionStream {
public:
    SectionStream(std::shared_ptr<const Document> document, uint32_t section);
    ~SectionStream();
    SectionStream(const SectionStream &) = delete;
    SectionStream &operator=(const SectionStream &) = delete;

    // The next item, or none at the section's end. Waits for the reading
    // thread; rethrows what ended it (host::Error).
    std::optional<Item> Next();

    // Called by the reading thread's sink.
    void Push(Item item);

private:
    void Send(bool last);

    std::shared_ptr<const Document> document_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Item>> queue_;
    std::vector<Item> filling_;  // the reading thread's batch
    size_t fillingWeight_ = 0;
    std::vector<Item> taking_;   // the caller's batch
    size_t taken_ = 0;
    bool ended_ = false, cancelled_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The text of one section as `fw3 text --width 0` writes it, without the
// section's heading line.
std::string SectionText(const Document &document, uint32_t section);

// What fw3.convert takes beside the document.
struct ConvertRequest {
    std::string to;  // the --to word
    std::string encoding = "auto";
    bool salvage = false;
    uint64_t maxCells = host::kDefaultMaxCells;
    uint32_t section = 0;
    int32_t width = -1;
    bool markup = false;
    bool noHeader = false, header = false, bom = false, spreadsheet = false;
    // The output: none to return the bytes; a file; for CSV a directory
    // (an existing one, or a path ending in '/') for one file per table.
    std::optional<std::string> output;
};

struct ConvertOutcome {
    std::string bytes;               // when no output was named
    std::vector<std::string> notes;  // what the command says on standard error beside a success
    bool damaged = false;
};

// Converts the document at `path` as `fw3 FORMAT` does: `shownName` is the
// name given (for messages and the outputs' names), `fromBytes` that it
// came as bytes (named "stdin", as the command names standard input).
// Throws host::Error and std::invalid_argument (a bad argument).
ConvertOutcome Convert(const std::string &path, const std::string &shownName, bool fromBytes,
                       const ConvertRequest &request);

// The --to words.
const std::vector<std::string> &FormatNames();

}  // namespace fw3::python

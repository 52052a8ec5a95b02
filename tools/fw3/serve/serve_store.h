// The file `fw3 serve` keeps what it has read of a collection in, so that it
// reads a document again only when it has changed: an SQLite database of the
// documents (size, modification time, sections, kinds, pages, code page,
// damage) and an FTS5 table of their texts, a row for each section of each
// page, which the search ranks (bm25) and takes its snippets from.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/codepage_guess.h"
#include "fw3host/events.h"

namespace fw3::cli {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A document as the file keeps it.
struct StoredSection {
    uint32_t index = 0;
    host::SectionType type = host::SectionType::kText;
    std::string name;
    uint32_t page = 0;
};
struct StoredDocument {
    int64_t key = 0;  // its row
    std::string path;
    uint64_t size = 0;
    int64_t modified = 0;
    bool failed = false;
    uint32_t sectionCount = 0, pages = 0;
    uint32_t kinds[3] = {0, 0, 0};
    std::string codePage;                    // the page's number ("850")
    std::optional<host::CodePageGuess> guess;  // how it was found; none when given
    std::string damage, failure;
    std::vector<StoredSection> sections;
};

// A statement of a connection, its parameters bound, stepped and reset.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &Bind(int at, int64_t value);
    Statement &Bind(int at, std::string_view text);
    Statement &BindNull(int at);
    bool Step();  // true while a row is there
    void Run();   // steps to the end and resets
    void Reset();
    int64_t Int(int column) const;
    std::string Text(int column) const;
    bool Null(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

class Store {
public:
    // Opens the file, creating it (and its folder) where it is not there;
    // ":memory:" keeps nothing past the run. A file of another layout, or
    // made with another --encoding, is emptied. Throws StoreError.
    Store(const std::string &file, const std::string &encoding);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const std::string &file() const { return file_; }

    // Every document kept.
    std::vector<StoredDocument> Load();

    // The writing, by one thread: in transactions that Commit ends.
    void Begin();
    void Commit();
    // Statements of the writing's own (savepoints).
    void Execute(const char *sql);
    // The document's row and sections (its texts go, to be added again);
    // gives its key.
    int64_t Put(const StoredDocument &doc);
    void AddText(int64_t key, uint32_t row, uint32_t page, uint32_t section, std::string_view text);
    void Remove(int64_t key);

    struct Hit {
        std::string path;
        uint32_t page = 0, section = 0;
        std::string snippet;  // UTF-8, the hits between kMarkOn and kMarkOff
    };
    static constexpr char kMarkOn = '\x01', kMarkOff = '\x02';
    // The rows a safe FTS5 query (MatchQuery) finds, the best first;
    // `total` gets how many there are, `ranked` how many of them were
    // ranked (at most kMaxRanked, the first in the collection's order) and
    // can be paged through. Any thread.
    static constexpr size_t kMaxRanked = 2000;
    std::vector<Hit> Search(const std::string &match, size_t offset, size_t limit, size_t *total,
                            size_t *ranked = nullptr);

    // Rows of text and bytes of the file.
    size_t textRows();
    uint64_t bytes() const;

private:
    void Create(const std::string &encoding);
    sqlite3 *Reader();
    void GiveBack(sqlite3 *db);

    std::string file_, temporary_;
    sqlite3 *writer_ = nullptr;
    // At most kMaxReaders reading connections (each with its own cache):
    // searches beyond them wait for one.
    static constexpr size_t kMaxReaders = 8;
    std::mutex readersMutex_;
    std::condition_variable readerBack_;
    std::vector<sqlite3 *> readers_;  // idle reading connections
    size_t openReaders_ = 0;
};

// A search as its user typed it, as an FTS5 query that finds what it
// says and nothing else: each word quoted (so that no word is an operator
// and no character a syntax error), "several words" a phrase, word* a
// prefix, the terms all required; `lastAsPrefix` takes the last word as
// a prefix too (searching as the user types). Empty when nothing is left
// to look for.
std::string MatchQuery(std::string_view typed, bool lastAsPrefix = false);

// The default file of a collection's index: in $XDG_CACHE_HOME/fw3 (else
// ~/.cache/fw3), named after the roots.
std::string DefaultIndexFile(const std::vector<std::string> &roots);

}  // namespace fw3::cli

/*
 * Keeps the summaries, sections and texts of a collection in an SQLite file, so that a later run
 * can load them, and answers full-text searches from it. Writing goes through one connection: Put
 * stores a document, clears its earlier texts and returns the key that AddText needs, with Begin
 * and Commit around the group. Searches borrow connections from a small pool, so they can run
 * beside the writer. A text row's number holds its document's key in the high bits, which ties the
 * tables together and lets a document's texts be deleted as one range. MatchQuery turns typed
 * words into the expression that Search expects.
 */
#include "serve/serve_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw3::cli {
namespace {

// The layout of the file; another one is emptied and made anew. The page
// numbers it holds are those of the page reader: a change in where pages
// begin is a change of layout (3: a database that fills its last page
// exactly ends on it).
constexpr const char *kLayout = "3";
// Rows of text a document may have: its key above them in the row number.
constexpr int kRowBits = 24;

// sqlite3_errmsg describes the connection's latest failure, so this has to run before any other
// call on the same connection.
[[noreturn]] void Fail(sqlite3 *db, const std::string &what) {
    throw StoreError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

// Takes several statements separated by semicolons and stops at the first that fails. The message
// belongs to SQLite, so it is copied before sqlite3_free.
void Exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "failed";
        sqlite3_free(error);
        throw StoreError(std::string("the search index: ") + message);
    }
}

// With create false, as the readers use it, a missing file is an error instead of a new empty
// index. NOMUTEX leaves out SQLite's own locking, so a connection may be used by only one thread
// at a time; the reader pool hands each one to a single borrower.
sqlite3 *Connect(const std::string &file, bool create) {
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        // A failed open can still leave a handle that needs closing; for a null one the close does
        // nothing.
        sqlite3_close(db);
        throw StoreError(file + ": " + message);
    }
    // Waits up to ten seconds for another connection's lock before reporting the database as busy.
    sqlite3_busy_timeout(db, 10000);
    // Memory bounded whatever the collection's size: a small page cache
    // each, no mapping of the file.
    try {
        // A negative cache size is in KiB, so each connection holds about 4 MiB of pages.
        // Temporary tables and sorts go to disk for the same reason.
        Exec(db, "PRAGMA cache_size = -4096; PRAGMA mmap_size = 0; PRAGMA temp_store = FILE");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    return db;
}

// Folders made as needed, for the user alone (a cache of what they read).
void MakeFolders(const std::string &file) {
    // Starting at 1 passes over the root slash, and the part after the last slash is the file
    // itself: "/a/b/c.sqlite" makes /a and /a/b. A folder that is already there is no error.
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        const std::string dir = file.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            throw StoreError(dir + ": " + std::strerror(errno));
    }
}

// Setting bit 0x20 folds ASCII capitals onto small letters. Bytes from 0x80 up are parts of longer
// UTF-8 characters and all count as word bytes; this is a rough test, and the tokenizer decides
// what a word really is.
bool WordByte(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }

bool HasWord(std::string_view s) {
    for (unsigned char c : s)
        if (WordByte(c)) return true;
    return false;
}

}  // namespace

Statement::Statement(sqlite3 *db, const char *sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(db, "the search index");
}
Statement::~Statement() { sqlite3_finalize(stmt_); }
Statement &Statement::Bind(int at, int64_t value) {
    sqlite3_bind_int64(stmt_, at, value);
    return *this;
}
Statement &Statement::Bind(int at, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call. The
    // length is passed because a view has no terminating null.
    sqlite3_bind_text64(stmt_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}
Statement &Statement::BindNull(int at) {
    sqlite3_bind_null(stmt_, at);
    return *this;
}
// True while there is a row to read, false at the end. On an error the message is copied before
// the reset, and the reset leaves the statement ready to be run again.
bool Statement::Step() {
    const int r = sqlite3_step(stmt_);
    if (r == SQLITE_ROW) return true;
    if (r == SQLITE_DONE) return false;
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw StoreError("the search index: " + message);
}
// For statements whose rows don't matter. It ends with a reset, so one prepared statement can be
// bound and run again in a loop, as Put does for the sections.
void Statement::Run() {
    while (Step()) {
    }
    Reset();
}
void Statement::Reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter that is not bound next
    // time NULL instead of a leftover.
    sqlite3_clear_bindings(stmt_);
}
// Columns count from 0, while the parameters of Bind count from 1. A NULL reads as 0.
int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Statement::Text(int column) const {
    // The text is fetched before its length, because the fetch may convert the value to UTF-8 and
    // change the byte count. With the length given, null bytes inside the text survive.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}
// Ask this before Int or Text on the same column: the reported type is undefined once a value has
// been converted.
bool Statement::Null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Store::Store(const std::string &file, const std::string &encoding) : file_(file) {
    if (file == ":memory:") {
        // Its own file, gone with the run: the reading connections need one
        // to share.
        const char *tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/fw3-index-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) throw StoreError(name + ": " + std::strerror(errno));
        // mkstemp has created the file and put its name in place of the X's. The descriptor isn't
        // needed, since SQLite opens the empty file by name and treats it as a new database.
        close(fd);
        temporary_ = file_ = name;
    } else {
        MakeFolders(file);
    }
    // A constructor that throws gets no destructor call, so the connection and the temporary file
    // are cleaned up here.
    try {
        Create(encoding);
    } catch (const StoreError &e) {
        sqlite3_close(writer_);
        writer_ = nullptr;
        if (!temporary_.empty()) unlink(temporary_.c_str());
        // The file that cannot serve (another program's, or damaged) is
        // left as it is.
        std::string why = e.what();
        // Exec and Connect put their own prefix before SQLite's message. Removing it keeps the
        // final text from naming the index or the file twice.
        for (const std::string &prefix : {std::string("the search index: "), file_ + ": "})
            if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
        throw StoreError(file + ": cannot be the search index (" + why +
                         "); remove it, or name another file with --index");
    }
}

void Store::Create(const std::string &encoding) {
    writer_ = Connect(file_, true);
    // With a write-ahead log, searches go on reading the last committed state while the writer
    // works. NORMAL syncs less often: a power cut may lose the latest commits but does not corrupt
    // the file.
    Exec(writer_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
    Exec(writer_, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    std::map<std::string, std::string> meta;
    {
        Statement s(writer_, "SELECT key, value FROM meta");
        while (s.Step()) meta[s.Text(0)] = s.Text(1);
    }
    // A new file has no entries, and operator[] then gives empty strings, so it takes this path
    // too. The old meta rows go in the same transaction as the tables and the new ones are written
    // afterwards; a run that stops in between finds no layout next time and starts afresh.
    if (meta["layout"] != kLayout || meta["encoding"] != encoding) {
        Exec(writer_, "BEGIN; DROP TABLE IF EXISTS texts; DROP TABLE IF EXISTS sections; "
                      "DROP TABLE IF EXISTS documents; DELETE FROM meta; COMMIT");
        Statement put(writer_, "INSERT INTO meta(key, value) VALUES (?1, ?2)");
        put.Bind(1, "layout").Bind(2, kLayout).Run();
        put.Bind(1, "encoding").Bind(2, encoding).Run();
    }
    // Runs on every open and changes nothing when the tables exist. The unique path is what Put's
    // conflict clause relies on. In texts only the body is searched; page and section are just
    // stored. The tokenizer ignores case and accents, so "cafe" finds "Café".
    Exec(writer_,
         "CREATE TABLE IF NOT EXISTS documents("
         " id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL, modified INTEGER NOT NULL,"
         " failed INTEGER NOT NULL, section_count INTEGER NOT NULL, pages INTEGER NOT NULL,"
         " text_sections INTEGER NOT NULL, sheet_sections INTEGER NOT NULL, base_sections INTEGER NOT NULL, code_page TEXT NOT NULL,"
         " sureness INTEGER, characters INTEGER, letters INTEGER, score INTEGER, runner_up INTEGER,"
         " damage TEXT NOT NULL, failure TEXT NOT NULL);"
         "CREATE TABLE IF NOT EXISTS sections(document INTEGER NOT NULL, idx INTEGER NOT NULL,"
         " type INTEGER NOT NULL, name TEXT NOT NULL, page INTEGER NOT NULL, PRIMARY KEY(document, idx))"
         " WITHOUT ROWID;"
         "CREATE VIRTUAL TABLE IF NOT EXISTS texts USING fts5(body, page UNINDEXED, section UNINDEXED,"
         " tokenize = 'unicode61 remove_diacritics 2')");
}

// Only idle readers are in the list, so every search must have given its connection back before
// the store goes.
Store::~Store() {
    for (sqlite3 *db : readers_) sqlite3_close(db);
    sqlite3_close(writer_);
    if (!temporary_.empty()) {
        for (const char *suffix : {"", "-wal", "-shm"}) unlink((temporary_ + suffix).c_str());
    }
}

std::vector<StoredDocument> Store::Load() {
    std::vector<StoredDocument> docs;
    // From a document's key to its position in docs. A position stays right when push_back moves
    // the elements; a pointer would not.
    std::map<int64_t, size_t> at;
    Statement d(writer_,
                "SELECT id, path, size, modified, failed, section_count, pages, text_sections, sheet_sections, base_sections, code_page,"
                " sureness, characters, letters, score, runner_up, damage, failure FROM documents");
    while (d.Step()) {
        StoredDocument s;
        s.key = d.Int(0);
        s.path = d.Text(1);
        s.size = static_cast<uint64_t>(d.Int(2));
        s.modified = d.Int(3);
        s.failed = d.Int(4) != 0;
        s.sectionCount = static_cast<uint32_t>(d.Int(5));
        s.pages = static_cast<uint32_t>(d.Int(6));
        for (int k = 0; k < 3; ++k) s.kinds[k] = static_cast<uint32_t>(d.Int(7 + k));
        s.codePage = d.Text(10);
        // NULL in sureness means that the code page was stored without a guess. The guess's own
        // page is not stored separately, as it is the same name.
        if (!d.Null(11)) {
            host::CodePageGuess g;
            g.page = s.codePage;
            g.sureness = static_cast<host::Sureness>(d.Int(11));
            g.characters = static_cast<uint32_t>(d.Int(12));
            g.letters = static_cast<uint32_t>(d.Int(13));
            g.score = d.Int(14);
            g.runnerUp = d.Int(15);
            s.guess = g;
        }
        s.damage = d.Text(16);
        s.failure = d.Text(17);
        at[s.key] = docs.size();
        docs.push_back(std::move(s));
    }
    // The order makes each document's sections arrive by index, so appending them is enough.
    Statement sec(writer_, "SELECT document, idx, type, name, page FROM sections ORDER BY document, idx");
    while (sec.Step()) {
        const auto it = at.find(sec.Int(0));
        if (it == at.end()) continue;
        docs[it->second].sections.push_back({static_cast<uint32_t>(sec.Int(1)),
                                             static_cast<host::SectionType>(sec.Int(2)), sec.Text(3),
                                             static_cast<uint32_t>(sec.Int(4))});
    }
    return docs;
}

// Put, AddText and Remove run several statements and open no transaction themselves. Between Begin
// and Commit their changes take effect together; outside, each statement commits alone.
void Store::Begin() { Exec(writer_, "BEGIN"); }
void Store::Execute(const char *sql) { Exec(writer_, sql); }
void Store::Commit() { Exec(writer_, "COMMIT"); }

// Inserts or updates by path, so a document read again keeps its key. Its old sections and texts
// are then deleted, so AddText has to come after Put, with the key returned here.
int64_t Store::Put(const StoredDocument &doc) {
    Statement put(writer_,
                  "INSERT INTO documents(path, size, modified, failed, section_count, pages, text_sections, sheet_sections, base_sections,"
                  " code_page, sureness, characters, letters, score, runner_up, damage, failure)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"
                  " ON CONFLICT(path) DO UPDATE SET size = ?2, modified = ?3, failed = ?4, section_count = ?5,"
                  " pages = ?6, text_sections = ?7, sheet_sections = ?8, base_sections = ?9, code_page = ?10, sureness = ?11,"
                  " characters = ?12, letters = ?13, score = ?14, runner_up = ?15, damage = ?16, failure = ?17"
                  " RETURNING id");
    put.Bind(1, doc.path).Bind(2, static_cast<int64_t>(doc.size)).Bind(3, doc.modified).Bind(4, doc.failed ? 1 : 0);
    put.Bind(5, int64_t{doc.sectionCount}).Bind(6, int64_t{doc.pages});
    for (int k = 0; k < 3; ++k) put.Bind(7 + k, int64_t{doc.kinds[k]});
    put.Bind(10, doc.codePage);
    if (doc.guess) {
        put.Bind(11, static_cast<int64_t>(doc.guess->sureness)).Bind(12, int64_t{doc.guess->characters});
        put.Bind(13, int64_t{doc.guess->letters}).Bind(14, doc.guess->score).Bind(15, doc.guess->runnerUp);
    } else {
        for (int k = 11; k <= 15; ++k) put.BindNull(k);
    }
    put.Bind(16, doc.damage).Bind(17, doc.failure);
    if (!put.Step()) throw StoreError("the search index: the document was not stored");
    const int64_t key = put.Int(0);
    // The returned row leaves the statement unfinished. The key has been read by now, and the
    // reset ends the statement before the deletes and inserts that follow.
    put.Reset();
    Statement clear(writer_, "DELETE FROM sections WHERE document = ?1");
    clear.Bind(1, key).Run();
    Statement texts(writer_, "DELETE FROM texts WHERE rowid BETWEEN ?1 AND ?2");
    // All row numbers that carry this key: for key 5 they run from 83886080 (5 << 24) to
    // 100663295, just below the first of key 6.
    texts.Bind(1, key << kRowBits).Bind(2, (key << kRowBits) | ((int64_t{1} << kRowBits) - 1)).Run();
    Statement sec(writer_, "INSERT INTO sections(document, idx, type, name, page) VALUES (?1, ?2, ?3, ?4, ?5)");
    // The primary key is (document, idx), so two sections with the same index make the insert fail
    // and Put throw.
    for (const StoredSection &s : doc.sections)
        sec.Bind(1, key).Bind(2, int64_t{s.index}).Bind(3, static_cast<int64_t>(s.type)).Bind(4, s.name)
            .Bind(5, int64_t{s.page}).Run();
    return key;
}

// Rows from 16777216 on would spill into the key's bits and land in another document's range, so
// they are left out without an error, as are texts with nothing to search for. Each row number can
// be used once per document; for key 5, row 3 is stored as 83886083.
void Store::AddText(int64_t key, uint32_t row, uint32_t page, uint32_t section, std::string_view text) {
    if (row >= (uint32_t{1} << kRowBits) || !HasWord(text)) return;
    Statement add(writer_, "INSERT INTO texts(rowid, body, page, section) VALUES (?1, ?2, ?3, ?4)");
    add.Bind(1, (key << kRowBits) | row).Bind(2, text).Bind(3, int64_t{page}).Bind(4, int64_t{section}).Run();
}

void Store::Remove(int64_t key) {
    Statement doc(writer_, "DELETE FROM documents WHERE id = ?1");
    doc.Bind(1, key).Run();
    Statement sec(writer_, "DELETE FROM sections WHERE document = ?1");
    sec.Bind(1, key).Run();
    Statement texts(writer_, "DELETE FROM texts WHERE rowid BETWEEN ?1 AND ?2");
    texts.Bind(1, key << kRowBits).Bind(2, (key << kRowBits) | ((int64_t{1} << kRowBits) - 1)).Run();
}

// Hands out an idle connection, or opens one while fewer than kMaxReaders exist; otherwise it
// waits for GiveBack. Each connection taken must be given back, or the pool shrinks for good.
sqlite3 *Store::Reader() {
    std::unique_lock lock(readersMutex_);
    readerBack_.wait(lock, [this] { return !readers_.empty() || openReaders_ < kMaxReaders; });
    if (!readers_.empty()) {
        sqlite3 *db = readers_.back();
        readers_.pop_back();
        return db;
    }
    // The place is counted before the lock is released, so other threads can't pass the limit
    // while this one opens its file, and they needn't wait for the opening.
    ++openReaders_;
    lock.unlock();
    try {
        return Connect(file_, false);
    } catch (...) {
        // The opening failed, so the reserved place is returned under the lock and one waiting
        // thread is woken to try for it.
        lock.lock();
        --openReaders_;
        readerBack_.notify_one();
        throw;
    }
}

void Store::GiveBack(sqlite3 *db) {
    {
        std::lock_guard lock(readersMutex_);
        readers_.push_back(db);
    }
    // Notifying after the lock is released lets the woken thread take it at once.
    readerBack_.notify_one();
}

std::vector<Store::Hit> Store::Search(const std::string &match, size_t offset, size_t limit, size_t *total,
                                      size_t *ranked) {
    std::vector<Hit> hits;
    if (total != nullptr) *total = 0;
    if (ranked != nullptr) *ranked = 0;
    if (match.empty()) return hits;
    sqlite3 *db = Reader();
    // Returns the connection on every way out, exceptions included. The statements below live in
    // inner scopes and are finalized before it runs, so the next borrower gets a connection with
    // no open statements.
    struct Back {
        Store &store;
        sqlite3 *db;
        ~Back() { store.GiveBack(db); }
    } back{*this, db};
    size_t found = 0;
    {
        Statement count(db, "SELECT count(*) FROM texts WHERE texts MATCH ?1");
        count.Bind(1, match);
        if (count.Step()) found = static_cast<size_t>(count.Int(0));
    }
    // Ranking reads where every hit stands: for words found nearly
    // everywhere, the first kMaxRanked rows (in the collection's order) are
    // ranked, and the search's cost stays bounded.
    int64_t last = INT64_MAX;
    if (found > kMaxRanked) {
        // Finds the row number of the kMaxRanked-th hit. Were the limit 3, offset 2 would give the
        // third hit, and the condition rowid <= ?4 below would then keep exactly three.
        Statement bound(db, "SELECT rowid FROM texts WHERE texts MATCH ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
        bound.Bind(1, match).Bind(2, static_cast<int64_t>(kMaxRanked - 1));
        if (bound.Step()) last = bound.Int(0);
    }
    {
        // The shift by 24 recovers the document's key and has to agree with kRowBits. A lower rank
        // is a better match, so ascending order puts the best first. The control characters 1 and
        // 2 stand around each hit in place of markup, so the snippet is still plain text that
        // needs escaping before display.
        Statement find(db,
                       "SELECT d.path, t.page, t.section, snippet(texts, 0, char(1), char(2), '…', 24)"
                       " FROM texts AS t JOIN documents AS d ON d.id = (t.rowid >> 24)"
                       " WHERE texts MATCH ?1 AND t.rowid <= ?4 ORDER BY rank LIMIT ?2 OFFSET ?3");
        find.Bind(1, match).Bind(2, static_cast<int64_t>(limit)).Bind(3, static_cast<int64_t>(offset)).Bind(4, last);
        while (find.Step())
            hits.push_back({find.Text(0), static_cast<uint32_t>(find.Int(1)), static_cast<uint32_t>(find.Int(2)),
                            find.Text(3)});
    }
    if (total != nullptr) *total = found;
    // Tells the caller how many hits the offset can reach; it is below the total when the ranking
    // was cut.
    if (ranked != nullptr) *ranked = std::min(found, kMaxRanked);
    return hits;
}

size_t Store::textRows() {
    Statement count(writer_, "SELECT count(*) FROM texts");
    return count.Step() ? static_cast<size_t>(count.Int(0)) : 0;
}

// Counts the write-ahead log as well, since recent changes may stand only there. A file that does
// not exist adds nothing.
uint64_t Store::bytes() const {
    uint64_t total = 0;
    for (const char *suffix : {"", "-wal"}) {
        struct stat st {};
        if (stat((file_ + suffix).c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

// Makes each word or quoted phrase a quoted term; terms side by side must all match. With
// lastAsPrefix, typing: foo "bar baz" qu gives "foo" "bar baz" "qu"*. Text without a word gives an
// empty string, for which Search returns no hits. Terms after the sixteenth are dropped.
std::string MatchQuery(std::string_view typed, bool lastAsPrefix) {
    constexpr size_t kMaxTerms = 16;
    std::vector<std::string> terms;
    bool lastBare = false;  // the last term a word with nothing after it
    for (size_t i = 0; i < typed.size() && terms.size() < kMaxTerms;) {
        const auto c = static_cast<unsigned char>(typed[i]);
        if (c <= ' ') {
            ++i;
            lastBare = false;
            continue;
        }
        std::string_view words;
        bool prefix = false;
        if (c == '"') {
            const size_t close = typed.find('"', i + 1);
            // A quote that is never closed takes the rest of the text as its phrase, which happens
            // while a phrase is still being typed.
            words = typed.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
            i = close == std::string_view::npos ? typed.size() : close + 1;
            if (i < typed.size() && typed[i] == '*') {
                prefix = true;
                ++i;
            }
            lastBare = false;
        } else {
            const size_t start = i;
            while (i < typed.size() && static_cast<unsigned char>(typed[i]) > ' ' && typed[i] != '"') ++i;
            words = typed.substr(start, i - start);
            // Stars at the end of a word ask for a prefix and are taken off, however many there
            // are: foo** becomes "foo"*.
            while (!words.empty() && words.back() == '*') {
                prefix = true;
                words.remove_suffix(1);
            }
            lastBare = !prefix;
        }
        // A piece such as "--" holds nothing to search for and is dropped. It still ends the word
        // before it, so in "foo --" the word foo is matched whole, not as a prefix.
        if (!HasWord(words)) {
            lastBare = false;
            continue;
        }
        // Inside quotes every character is text: no operator, no column,
        // no syntax; a quote cannot be there (they delimit the terms).
        std::string term;
        term.reserve(words.size() + 3);
        term.append(1, '"').append(words).append(1, '"');
        if (prefix) term += '*';
        terms.push_back(std::move(term));
    }
    // Only a bare word that the text ends on is still being typed. A blank after it, a closing
    // quote or an explicit star settles the term as it is.
    if (lastAsPrefix && lastBare && !terms.empty() && !typed.empty() &&
        static_cast<unsigned char>(typed.back()) > ' ')
        terms.back() += "*";
    std::string match;
    for (const std::string &t : terms) match += (match.empty() ? "" : " ") + t;
    return match;
}

std::string DefaultIndexFile(const std::vector<std::string> &roots) {
    std::string base;
    // Only an absolute path is accepted; an unset, empty or relative variable falls through to
    // HOME, which is held to the same rule.
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        throw StoreError("neither XDG_CACHE_HOME nor HOME names a folder for the search index; give --index FILE");
    }
    // One file for each set of roots, named after their real paths.
    uint64_t hash = 14695981039346656037ULL;
    for (const std::string &root : roots) {
        // realpath resolves links and relative parts, so "docs" and "./docs" lead to the same
        // index. A root that can't be resolved is used as typed. The result is allocated by the
        // call and freed once copied.
        char *real = realpath(root.c_str(), nullptr);
        const std::string name = real != nullptr ? real : root;
        free(real);
        // The null byte after each root marks where it ends; without it, the roots "ab", "c" and
        // "a", "bc" would feed the same bytes and share a file.
        for (unsigned char c : name + '\0') hash = (hash ^ c) * 1099511628211ULL;
    }
    char file[64];
    // Zero padding gives sixteen hex digits for every hash. The fw3 folder need not exist yet, as
    // the Store constructor makes the folders of its file.
    std::snprintf(file, sizeof file, "/fw3/index-%016llx.sqlite", static_cast<unsigned long long>(hash));
    return base + file;
}

}  // namespace fw3::cli

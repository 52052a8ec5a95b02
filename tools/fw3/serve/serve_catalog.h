// What `fw3 serve` knows of its collection: the documents below the roots,
// found and read by one background thread (the pages work before it ends),
// each with its sections, pages, the code page found and its damage; the
// search index; and the documents open for reading page by page.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fw3host/codepage_choice.h"
#include "fw3host/events.h"
#include "fw3host/filter_library.h"
#include "fw3host/host_file.h"
#include "fw3host/paged_document.h"
#include "serve/serve_index.h"
#include "serve/serve_tree.h"

namespace fw3::cli {

struct SectionSummary {
    uint32_t index = 0;
    host::SectionType type = host::SectionType::kText;
    std::string name;  // UTF-8
    uint32_t page = 0; // where it begins, from 0
};

struct DocumentSummary {
    enum class State { kWaiting, kRead, kFailed };
    uint32_t id = 0;
    std::string path;  // the collection name
    uint64_t size = 0;
    int64_t modified = 0;
    State state = State::kWaiting;
    std::vector<SectionSummary> sections;  // the first kMaxSections
    uint32_t sectionCount = 0;
    uint32_t kinds[3] = {0, 0, 0};  // sections of each SectionType
    uint32_t pages = 0;
    // The page its texts are shown in (set once read), and how it was
    // found in them (none when -e gave it).
    host::CodePageChooser::Choice codePage;
    std::string damage;        // why reading stopped early; empty when it did not
    std::string failure;       // why it could not be read at all (kFailed)
    static constexpr size_t kMaxSections = 2000;
};

struct ServeSettings {
    host::PageRule rule;
    std::string encoding = "auto";  // -e: "auto", or a page for every document
    size_t openDocuments = 128;  // documents kept open with their places
    std::chrono::milliseconds requestTime{10000};  // a document's share of one request
    std::chrono::milliseconds scanTime{60000};     // a document's share of the scan
};

// A document open for reading: one reader at a time.
struct OpenDocument {
    std::mutex mutex;
    std::unique_ptr<host::PagedDocument> doc;
    // The file it was opened from: a document changed or replaced since is
    // opened again.
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0;  // nanoseconds
};

// A document that took longer than its share of time.
struct TimeLimit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A sink's share of time: throws TimeLimit once the deadline has passed;
// checked every few events.
class Deadline {
public:
    // `stop`, when given, ends the reading as soon as it is set.
    explicit Deadline(std::chrono::milliseconds budget, const std::atomic<bool> *stop = nullptr)
        : end_(std::chrono::steady_clock::now() + budget), budget_(budget), stop_(stop) {}
    void Check() {
        if (++calls_ % 256 == 0) CheckNow();
    }
    void CheckNow() const;

private:
    std::chrono::steady_clock::time_point end_;
    std::chrono::milliseconds budget_;
    const std::atomic<bool> *stop_;
    uint32_t calls_ = 0;
};

class Catalog {
public:
    Catalog(const ServeTree &tree, const host::FilterLibrary &filter, ServeSettings settings);
    ~Catalog();

    void Start();
    void Stop();

    struct Progress {
        size_t found = 0, read = 0, failed = 0;
        bool walking = true, done = false;
        std::string current;
    };
    Progress progress() const;
    std::vector<std::shared_ptr<const DocumentSummary>> Documents() const;
    std::shared_ptr<const DocumentSummary> Find(const std::string &path) const;
    std::shared_ptr<const DocumentSummary> Get(uint32_t id) const;
    const SearchIndex &index() const { return index_; }
    const ServeSettings &settings() const { return settings_; }

    // The document open for reading (opened now when it is not, or when its
    // file has changed): null when the name is not a document of the
    // collection. Throws host::Error when the filter cannot open it.
    std::shared_ptr<OpenDocument> Open(const std::string &path);
    // The document's file for reading, for a reader of its own (null when
    // the name is not a document of the collection).
    std::unique_ptr<host::InputFile> OpenFile(const std::string &path) const;
    const host::FilterLibrary &filter() const { return filter_; }
    const host::CodePageChooser &codePages() const { return chooser_; }
    // The code page a document is shown in: the one its sample gave when
    // the collection's reading came to it; before that (or when that
    // reading failed), the one a sample taken now gives, as fw3 would
    // choose it (`deadline`, when given, bounds that reading).
    host::CodePageChooser::Choice CodePageFor(const std::string &path, Deadline *deadline = nullptr) const;

private:
    void Run();
    void ReadOne(uint32_t id);
    void Put(const DocumentSummary &summary);

    const ServeTree &tree_;
    const host::FilterLibrary &filter_;
    ServeSettings settings_;
    host::CodePageChooser chooser_;
    SearchIndex index_;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const DocumentSummary>> docs_;
    std::map<std::string, uint32_t, std::less<>> ids_;
    Progress progress_;

    mutable std::mutex openMutex_;
    std::list<std::pair<std::string, std::shared_ptr<OpenDocument>>> open_;  // most recent first

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace fw3::cli

#include "serve/serve_catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fw3host/codepage_choice.h"
#include "fw3host/document_reader.h"
#include "fw3host/errors.h"
#include "fw3host/host_file.h"
#include "serve/serve_text.h"

namespace fw3::cli {
namespace {

using host::SectionType;

// A damaged document is read as --salvage reads it: a section whose name
// the damage took is read on without it.
host::SessionLimits Salvaging() {
    host::SessionLimits limits;
    limits.salvage = true;
    return limits;
}

// Thrown once a sample taken for a request is full.
struct SampleFull {};

// A document's sample (the texts its code page is chosen from), the
// reading's deadline checked as it goes.
class TimedSample : public host::TextSample {
public:
    // No deadline when `deadline` is null.
    TimedSample(const host::SampleLimits &limits, Deadline *deadline, bool stopWhenFull)
        : TextSample(limits), deadline_(deadline), stopWhenFull_(stopWhenFull) {}

    void BeginSection(const host::SectionInfo &i) override {
        CheckTime();
        TextSample::BeginSection(i);
    }
    void Text(std::u16string_view codes, host::Attributes a, host::RunKind kind) override {
        CheckTime();
        TextSample::Text(codes, a, kind);
    }
    void CellValue(const host::Cell &c) override {
        CheckTime();
        TextSample::CellValue(c);
    }
    void FieldData(const host::FieldValue &f) override {
        CheckTime();
        TextSample::FieldData(f);
    }

private:
    void CheckTime() {
        if (deadline_ != nullptr) deadline_->Check();
    }
    void Filled() override {
        if (stopWhenFull_) throw SampleFull{};
    }
    Deadline *deadline_;
    bool stopWhenFull_;
};

// The first reading of a document: its sections and the page each begins
// on, and the sample its code page is chosen from.
class SummarySink : public TimedSample {
public:
    SummarySink(DocumentSummary &s, const host::SampleLimits &limits, Deadline &deadline)
        : TimedSample(limits, &deadline, false), s_(s) {}
    uint32_t page = 0;
    std::vector<std::string> rawNames;  // the sections' names as stored

    void BeginSection(const host::SectionInfo &i) override {
        TimedSample::BeginSection(i);
        if (i.index <= last_) return;  // a section a page begins inside
        last_ = i.index;
        ++s_.sectionCount;
        ++s_.kinds[static_cast<size_t>(i.type) % 3];
        if (s_.sections.size() < DocumentSummary::kMaxSections) {
            s_.sections.push_back({i.index, i.type, std::string(), page});
            rawNames.push_back(i.name);
        }
    }

private:
    DocumentSummary &s_;
    uint32_t last_ = 0;
};

// The second reading: the words of each section of each page, in the code
// page found, for the search index: a row of text each (or more, for a
// long one), so that a hit names the page and section it stands on.
class IndexSink : public PageText {
public:
    IndexSink(Store &store, int64_t key, const host::CodePage &cp, Deadline &deadline)
        : PageText(cp, [&deadline] { deadline.Check(); }), store_(store), key_(key) {
        spill = [this](std::string &) { Flush(); };
    }
    void Page(uint32_t page) {
        Flush();
        page_ = page;
    }
    void BeginSection(const host::SectionInfo &i) override {
        if (i.index != section_) Flush();
        section_ = i.index;
        PageText::BeginSection(i);
    }
    void Flush() {
        // The marks the snippets are made with are never the document's.
        for (char &c : text)
            if (c == Store::kMarkOn || c == Store::kMarkOff) c = ' ';
        if (!text.empty()) store_.AddText(key_, row_++, page_, section_, text);
        text.clear();
    }

private:
    Store &store_;
    int64_t key_;
    uint32_t page_ = 0, section_ = 0, row_ = 0;
};

}  // namespace

void Deadline::CheckNow() const {
    if (stop_ != nullptr && stop_->load()) throw TimeLimit("the server is stopping");
    if (std::chrono::steady_clock::now() > end_)
        throw TimeLimit("took longer than " + std::to_string(budget_.count()) + " ms to read");
}

Catalog::Catalog(const ServeTree &tree, const host::FilterLibrary &filter, ServeSettings settings, Store &store)
    : tree_(tree), filter_(filter), settings_(std::move(settings)), chooser_(settings_.encoding), store_(store) {}

Catalog::~Catalog() { Stop(); }

void Catalog::Start() { thread_ = std::thread([this] { Run(); }); }

void Catalog::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void Catalog::Run() {
    FindDocuments();
    ReadChanged();
    std::lock_guard lock(mutex_);
    progress_.done = true;
    progress_.current.clear();
}

// What the index kept: a document found unchanged (the same size and
// modification time) is taken as it was read; the others are to be read,
// and those no longer there are dropped.
void Catalog::FindDocuments() {
    std::map<std::string, StoredDocument> stored;
    try {
        for (StoredDocument &d : store_.Load()) {
            std::string path = d.path;
            stored.emplace(std::move(path), std::move(d));
        }
    } catch (const StoreError &) {
        // Read all of them again.
    }
    const ServeTree::Skipped skipped = tree_.Walk(
        [&](const TreeFile &f) {
            auto s = std::make_shared<DocumentSummary>();
            s->path = f.path;
            s->size = f.size;
            s->modified = f.modified;
            const auto kept = stored.find(f.path);
            if (kept != stored.end()) {
                if (kept->second.size == f.size && kept->second.modified == f.modified) FromStore(kept->second, *s);
                s->key = kept->second.key;
                stored.erase(kept);
            }
            std::lock_guard lock(mutex_);
            s->id = static_cast<uint32_t>(docs_.size());
            ids_.emplace(f.path, s->id);
            ++progress_.found;
            if (s->fromIndex) {
                ++progress_.read;
                ++progress_.fromIndex;
                if (s->state == DocumentSummary::State::kFailed) ++progress_.failed;
            }
            docs_.push_back(std::move(s));
        },
        [this] { return stop_.load(); });
    size_t removed = 0;
    if (!stop_) {
        try {
            store_.Begin();
            for (const auto &[path, d] : stored) store_.Remove(d.key);
            store_.Commit();
            removed = stored.size();
        } catch (const StoreError &) {
        }
    }
    std::lock_guard lock(mutex_);
    progress_.walking = false;
    progress_.skipped = skipped;
    progress_.removed = removed;
}

// The documents not taken from the index, read and stored in transactions
// of many, ended every second or so: what is read is searched soon, and a
// stop loses little.
void Catalog::ReadChanged() {
    bool open = false;
    auto begun = std::chrono::steady_clock::now();
    for (uint32_t id = 0; !stop_; ++id) {
        {
            std::lock_guard lock(mutex_);
            if (id >= docs_.size()) break;
            if (docs_[id]->fromIndex) continue;
            progress_.current = docs_[id]->path;
        }
        try {
            if (!open) {
                store_.Begin();
                open = true;
                begun = std::chrono::steady_clock::now();
            }
            ReadOne(id);
            if (std::chrono::steady_clock::now() - begun > std::chrono::seconds(1)) {
                store_.Commit();
                open = false;
            }
        } catch (const StoreError &) {
            // The index cannot be written (a full disk): the document is
            // served, though not searched.
        }
    }
    if (open) {
        try {
            store_.Commit();
        } catch (const StoreError &) {
        }
    }
}

void Catalog::FromStore(const StoredDocument &stored, DocumentSummary &s) {
    s.fromIndex = true;
    s.state = stored.failed ? DocumentSummary::State::kFailed : DocumentSummary::State::kRead;
    s.sectionCount = stored.sectionCount;
    s.pages = stored.pages;
    for (int k = 0; k < 3; ++k) s.kinds[k] = stored.kinds[k];
    s.damage = stored.damage;
    s.failure = stored.failure;
    for (const StoredSection &sec : stored.sections) s.sections.push_back({sec.index, sec.type, sec.name, sec.page});
    if (!chooser_.automatic() || !stored.guess) {
        s.codePage = chooser_.Unread();
        return;
    }
    std::lock_guard lock(pagesMutex_);
    auto &page = pages_[stored.codePage];
    try {
        if (!page) page = std::make_unique<host::CodePage>(stored.codePage);
        s.codePage.page = page.get();
        s.codePage.guess = stored.guess;
    } catch (const std::exception &) {
        // A page this system's iconv does not have: read it again.
        s.fromIndex = false;
        s.state = DocumentSummary::State::kWaiting;
        s.sections.clear();
        s.sectionCount = 0;
    }
}

StoredDocument Catalog::ToStore(const DocumentSummary &s) const {
    StoredDocument d;
    d.path = s.path;
    d.size = s.size;
    d.modified = s.modified;
    d.failed = s.state == DocumentSummary::State::kFailed;
    d.sectionCount = s.sectionCount;
    d.pages = s.pages;
    for (int k = 0; k < 3; ++k) d.kinds[k] = s.kinds[k];
    if (s.codePage.guess) {
        d.guess = s.codePage.guess;
        d.codePage = s.codePage.guess->page;
    } else if (s.codePage.page != nullptr) {
        d.codePage = s.codePage.page->name();
    }
    d.damage = s.damage;
    d.failure = s.failure;
    for (const SectionSummary &sec : s.sections) d.sections.push_back({sec.index, sec.type, sec.name, sec.page});
    return d;
}

// Reads a document twice: for its sections, pages and the sample its code
// page is chosen from, then, in that code page, for the index. Each
// document is stored whole or not at all.
void Catalog::ReadOne(uint32_t id) {
    DocumentSummary s = *Get(id);
    store_.Execute("SAVEPOINT document");
    bool stored = false;
    try {
        const int fd = tree_.Open(s.path);
        if (fd < 0) throw host::Error(host::Error::Kind::kInput, "cannot be opened");
        host::PagedDocument doc(filter_, std::make_unique<host::InputFile>(fd), s.path, settings_.rule, Salvaging());
        Deadline deadline(settings_.scanTime, &stop_);
        SummarySink summary(s, chooser_.limits(), deadline);
        try {
            doc.ReadAll(summary, [&](uint32_t page) { summary.page = page; });
        } catch (const host::Error &e) {
            if (e.kind() != host::Error::Kind::kDamaged) throw;
        }
        s.damage = doc.damage();
        s.pages = doc.knownPages();
        s.codePage = chooser_.FromSample(summary.text());
        const host::CodePage &cp = *s.codePage.page;
        for (size_t k = 0; k < s.sections.size(); ++k) s.sections[k].name = cp.Decode(summary.rawNames[k]);
        s.state = DocumentSummary::State::kRead;
        s.key = store_.Put(ToStore(s));
        stored = true;
        IndexSink words(store_, s.key, cp, deadline);
        try {
            doc.ReadAll(words, [&](uint32_t page) { words.Page(page); });
        } catch (const host::Error &e) {
            if (e.kind() != host::Error::Kind::kDamaged) throw;
        }
        words.Flush();
    } catch (const StoreError &) {
        store_.Execute("ROLLBACK TO document; RELEASE document");
        throw;
    } catch (const std::exception &e) {
        s.state = DocumentSummary::State::kFailed;
        s.failure = e.what();
        stored = false;
    }
    if (stop_) {
        // Cut short by the stop: read again next time.
        store_.Execute("ROLLBACK TO document; RELEASE document");
        return;
    }
    if (!stored) {
        store_.Execute("ROLLBACK TO document");
        s.key = store_.Put(ToStore(s));
    }
    store_.Execute("RELEASE document");
    Put(s);
}

void Catalog::Put(const DocumentSummary &summary) {
    auto s = std::make_shared<const DocumentSummary>(summary);
    std::lock_guard lock(mutex_);
    docs_[summary.id] = s;
    ++progress_.read;
    if (summary.state == DocumentSummary::State::kFailed) ++progress_.failed;
}

Catalog::Progress Catalog::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<std::shared_ptr<const DocumentSummary>> Catalog::Documents() const {
    std::lock_guard lock(mutex_);
    return docs_;
}

std::shared_ptr<const DocumentSummary> Catalog::Find(const std::string &path) const {
    std::lock_guard lock(mutex_);
    const auto it = ids_.find(path);
    return it == ids_.end() ? nullptr : docs_[it->second];
}

std::shared_ptr<const DocumentSummary> Catalog::Get(uint32_t id) const {
    std::lock_guard lock(mutex_);
    return id < docs_.size() ? docs_[id] : nullptr;
}

// The name is resolved below the root again on every request: what was
// allowed when the document was opened must still be.
std::optional<ReaderLease> Catalog::Borrow(const std::string &path, std::chrono::milliseconds wait) {
    std::shared_ptr<OpenDocument> open;
    int fd;
    {
        std::lock_guard lock(openMutex_);
        fd = tree_.Open(path);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        fstat(fd, &st);
        const int64_t modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (it->first != path) continue;
            const OpenDocument &d = *it->second;
            if (d.device == st.st_dev && d.inode == st.st_ino && d.size == static_cast<uint64_t>(st.st_size) &&
                d.modified == modified) {
                open_.splice(open_.begin(), open_, it);
                open = it->second;
            } else {
                open_.erase(it);
            }
            break;
        }
        if (!open) {
            open = std::make_shared<OpenDocument>();
            open->device = st.st_dev;
            open->inode = st.st_ino;
            open->size = static_cast<uint64_t>(st.st_size);
            open->modified = modified;
            open_.emplace_front(path, open);
            // A document let go here stays open while a request still reads it.
            while (open_.size() > settings_.openDocuments) open_.pop_back();
        }
    }
    std::unique_lock lock(open->mutex);
    if (open->idle.empty() && open->readers < OpenDocument::kMaxReaders) {
        ++open->readers;
        lock.unlock();
        try {
            auto doc = std::make_unique<host::PagedDocument>(filter_, std::make_unique<host::InputFile>(fd), path,
                                                             settings_.rule, Salvaging());
            return ReaderLease(open, std::move(doc));
        } catch (...) {
            lock.lock();
            --open->readers;
            lock.unlock();
            open->returned.notify_one();
            throw;
        }
    }
    close(fd);
    if (!open->returned.wait_for(lock, wait, [&] { return !open->idle.empty(); }))
        throw TimeLimit("was being read for other requests for longer than " + std::to_string(wait.count()) + " ms");
    auto doc = std::move(open->idle.back());
    open->idle.pop_back();
    return ReaderLease(open, std::move(doc));
}

std::unique_ptr<host::InputFile> Catalog::OpenFile(const std::string &path) const {
    const int fd = tree_.Open(path);
    return fd < 0 ? nullptr : std::make_unique<host::InputFile>(fd);
}

host::CodePageChooser::Choice Catalog::CodePageFor(const std::string &path, Deadline *deadline) const {
    if (!chooser_.automatic()) return chooser_.Unread();
    if (const auto s = Find(path); s && s->state == DocumentSummary::State::kRead) return s->codePage;
    std::unique_ptr<host::InputFile> input = OpenFile(path);
    if (!input) return chooser_.Unread();
    TimedSample sample(chooser_.limits(), deadline, true);
    try {
        host::DocumentReader reader(filter_, std::move(input), path);
        reader.ReadAll(sample);
    } catch (const SampleFull &) {
    } catch (const host::Error &) {
        // What was read before the failure is sample enough, as for fw3.
    }
    return chooser_.FromSample(sample.text());
}

}  // namespace fw3::cli

/*
 * Finds and reads the collection on one background thread while requests ask for what is known so
 * far. Run first walks the tree, giving the documents their ids, then has ReadOne read them one by
 * one: a first pass for sections, pages and the code page, a second for the search index.
 * Summaries are shared as pointers to const and replaced whole under mutex_, so a request can go
 * on using one without the lock. Documents opened for paging live apart from these, in a
 * most-recent-first list under openMutex_. Setting stop_ ends the walk, the loop and a reading
 * under way.
 */
#include "serve/serve_catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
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
    // The exception is the way out of a reader's ReadAll, and CodePageFor catches it. The scan
    // passes false, since it needs the sections after the sample is full too.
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
        // Only an index above the highest so far counts: 1, 1, 2 makes two sections. With last_
        // starting at 0, an index of 0 would not be counted.
        if (i.index <= last_) return;  // a section a page begins inside
        last_ = i.index;
        ++s_.sectionCount;
        ++s_.kinds[static_cast<size_t>(i.type) % 3];
        // The counts above go on past this limit, so 2500 sections give a sectionCount of 2500
        // with 2000 kept. Both vectors grow together, as ReadOne pairs them by position.
        if (s_.sections.size() < DocumentSummary::kMaxSections) {
            s_.sections.push_back({i.index, i.type, std::string(), page});
            rawNames.push_back(i.name);
        }
    }

private:
    DocumentSummary &s_;
    uint32_t last_ = 0;
};

// The second reading: the words of each page, in the code page found, for
// the search index.
class IndexSink : public PageText {
public:
    IndexSink(SearchIndex &index, uint32_t id, const host::CodePage &cp, Deadline &deadline)
        : PageText(cp, [&deadline] { deadline.Check(); }), index_(index), id_(id) {
        spill = [this](std::string &) { Flush(); };
    }
    // Flushes before page_ changes, or the words gathered so far would be filed under the new
    // page. No call follows the last page, so ReadOne flushes that one itself.
    void Page(uint32_t page) {
        Flush();
        page_ = page;
    }
    void Flush() {
        index_.Add(id_, page_, text);
        text.clear();
    }

private:
    SearchIndex &index_;
    uint32_t id_;
    uint32_t page_ = 0;
};

}  // namespace

// Both cases throw TimeLimit, which is no host::Error, so it passes the handlers for damaged files
// and ends the reading.
void Deadline::CheckNow() const {
    if (stop_ != nullptr && stop_->load()) throw TimeLimit("the server is stopping");
    if (std::chrono::steady_clock::now() > end_)
        throw TimeLimit("took longer than " + std::to_string(budget_.count()) + " ms to read");
}

// chooser_ takes its encoding from settings_, as the parameter has been moved from by then; this
// relies on settings_ being declared before chooser_. The tree and the filter are held by
// reference and must outlive the catalog.
Catalog::Catalog(const ServeTree &tree, const host::FilterLibrary &filter, ServeSettings settings)
    : tree_(tree), filter_(filter), settings_(std::move(settings)), chooser_(settings_.encoding) {}

Catalog::~Catalog() { Stop(); }

void Catalog::Start() { thread_ = std::thread([this] { Run(); }); }

// A second call does nothing more, as the thread is no longer joinable; so the destructor can call
// this after ServeCollection has. Destroying a thread still joinable would end the program.
void Catalog::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void Catalog::Run() {
    tree_.Walk(
        [this](const TreeFile &f) {
            auto s = std::make_shared<DocumentSummary>();
            s->path = f.path;
            s->size = f.size;
            s->modified = f.modified;
            std::lock_guard lock(mutex_);
            // The id is the document's position in docs_, so it must be taken under the same lock
            // as the push_back.
            s->id = static_cast<uint32_t>(docs_.size());
            ids_.emplace(f.path, s->id);
            docs_.push_back(std::move(s));
            ++progress_.found;
        },
        [this] { return stop_.load(); });
    {
        std::lock_guard lock(mutex_);
        progress_.walking = false;
    }
    for (uint32_t id = 0; !stop_; ++id) {
        {
            // The lock is held only to pick the document: ReadOne takes mutex_ itself through Get
            // and Put, and would deadlock if it were still held.
            std::lock_guard lock(mutex_);
            if (id >= docs_.size()) break;
            progress_.current = docs_[id]->path;
        }
        ReadOne(id);
    }
    std::lock_guard lock(mutex_);
    progress_.done = true;
    progress_.current.clear();
}

// Reads a document twice: for its sections, pages and the sample its code
// page is chosen from, then, in that code page, for the index.
void Catalog::ReadOne(uint32_t id) {
    // Works on a copy, so requests see the waiting summary until Put swaps in the finished one.
    DocumentSummary s = *Get(id);
    try {
        const int fd = tree_.Open(s.path);
        if (fd < 0) throw host::Error(host::Error::Kind::kInput, "cannot be opened");
        host::PagedDocument doc(filter_, std::make_unique<host::InputFile>(fd), s.path, settings_.rule);
        // One budget covers both passes: with the default 60 s, a first pass of 50 s leaves 10 s
        // for the second.
        Deadline deadline(settings_.scanTime, &stop_);
        SummarySink summary(s, chooser_.limits(), deadline);
        try {
            doc.ReadAll(summary, [&](uint32_t page) { summary.page = page; });
        } catch (const host::Error &e) {
            // Damage keeps what was read up to it, and the document still counts as read; other
            // errors go to the outer handler and mark it failed.
            if (e.kind() != host::Error::Kind::kDamaged) throw;
        }
        s.damage = doc.damage();
        s.pages = doc.knownPages();
        s.codePage = chooser_.FromSample(summary.text());
        const host::CodePage &cp = *s.codePage.page;
        // Names can be decoded only now, because the code page is chosen from the sample of the
        // whole first pass.
        for (size_t k = 0; k < s.sections.size(); ++k) s.sections[k].name = cp.Decode(summary.rawNames[k]);
        IndexSink words(index_, id, cp, deadline);
        try {
            doc.ReadAll(words, [&](uint32_t page) { words.Page(page); });
        } catch (const host::Error &e) {
            if (e.kind() != host::Error::Kind::kDamaged) throw;
        }
        words.Flush();
        s.state = DocumentSummary::State::kRead;
    } catch (const std::exception &e) {
        s.state = DocumentSummary::State::kFailed;
        s.failure = e.what();
    }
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
    // Copies the pointers, so the caller can go through the list without holding up the scan.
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
std::shared_ptr<OpenDocument> Catalog::Open(const std::string &path) {
    // Held through the opening too, so two requests for the same path share one OpenDocument
    // instead of each making its own.
    std::lock_guard lock(openMutex_);
    const int fd = tree_.Open(path);
    if (fd < 0) return nullptr;
    struct stat st {};
    fstat(fd, &st);
    auto same = [&](const OpenDocument &d) {
        // Device and inode tell a file put in its place; size and time tell a change within the
        // same file. Times are compared in nanoseconds: 5 s and 20 ns make 5000000020.
        return d.device == st.st_dev && d.inode == st.st_ino && d.size == static_cast<uint64_t>(st.st_size) &&
               d.modified == st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    };
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->first != path) continue;
        if (!same(*it->second)) {
            open_.erase(it);
            break;
        }
        // The cached document has its own file, and this descriptor served only for the
        // comparison.
        close(fd);
        // splice relinks the node without copying it, so the iterator stays valid for the return
        // below.
        open_.splice(open_.begin(), open_, it);
        return it->second;
    }
    auto open = std::make_shared<OpenDocument>();
    open->device = st.st_dev;
    open->inode = st.st_ino;
    open->size = static_cast<uint64_t>(st.st_size);
    open->modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    open->doc = std::make_unique<host::PagedDocument>(filter_, std::make_unique<host::InputFile>(fd), path,
                                                      settings_.rule);
    // Listed only once the document has been constructed, so a filter error leaves no entry
    // without one.
    open_.emplace_front(path, open);
    // A document let go here stays open while a request still reads it.
    while (open_.size() > settings_.openDocuments) open_.pop_back();
    return open;
}

std::unique_ptr<host::InputFile> Catalog::OpenFile(const std::string &path) const {
    const int fd = tree_.Open(path);
    return fd < 0 ? nullptr : std::make_unique<host::InputFile>(fd);
}

host::CodePageChooser::Choice Catalog::CodePageFor(const std::string &path, Deadline *deadline) const {
    if (!chooser_.automatic()) return chooser_.Unread();
    // A document still waiting, or whose reading failed, has no settled choice here and is sampled
    // below.
    if (const auto s = Find(path); s && s->state == DocumentSummary::State::kRead) return s->codePage;
    std::unique_ptr<host::InputFile> input = OpenFile(path);
    if (!input) return chooser_.Unread();
    TimedSample sample(chooser_.limits(), deadline, true);
    try {
        host::DocumentReader reader(filter_, std::move(input), path);
        // Running out of time is not caught here: TimeLimit goes on to the caller, and no code
        // page is chosen.
        reader.ReadAll(sample);
    } catch (const SampleFull &) {
    } catch (const host::Error &) {
        // What was read before the failure is sample enough, as for fw3.
    }
    return chooser_.FromSample(sample.text());
}

}  // namespace fw3::cli

/*
 * Keeps a summary of every document found and feeds their words to the search index. A background
 * thread (Run) first lists the tree, then reads the documents one by one in ReadOne and replaces
 * each summary through Put. Summaries are shared as const objects, so lookups hold mutex_ only
 * while they copy pointers. Apart from that, Open keeps recently used documents open under
 * openMutex_, the latest first.
 */
#include "serve_catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fw3host/errors.h"
#include "fw3host/host_file.h"
#include "serve_codepage.h"
#include "serve_text.h"

namespace fw3::cli {
namespace {

using host::SectionType;

// The first reading of a document: its sections and the page each begins
// on, and the words that tell its code page.
class SummarySink : public host::DocumentSink {
public:
    // The sink keeps references only: the summary, the guess and the deadline must outlive it.
    SummarySink(DocumentSummary &s, CodePageGuess &guess, Deadline &deadline)
        : s_(s), guess_(guess), deadline_(deadline) {}
    uint32_t page = 0;
    std::vector<std::string> rawNames;  // the sections' names as stored

    // Section indexes have to rise from 1, as last_ starts at 0. With 1, 2, 2, 3 the second 2 is
    // passed over and three sections are counted.
    void BeginSection(const host::SectionInfo &i) override {
        deadline_.Check();
        if (i.index <= last_) return;  // a section a page begins inside
        last_ = i.index;
        ++s_.sectionCount;
        // The remainder keeps the slot within 0 to 2.
        ++s_.kinds[static_cast<size_t>(i.type) % 3];
        guess_.Add(std::string_view(i.name));
        for (const host::Field &f : i.fields) guess_.Add(std::string_view(f.name));
        // The counts above go on past kMaxSections; only the list stops. Both vectors grow
        // together, since ReadOne decodes rawNames[k] into sections[k] once the code page is
        // known.
        if (s_.sections.size() < DocumentSummary::kMaxSections) {
            s_.sections.push_back({i.index, i.type, std::string(), page});
            rawNames.push_back(i.name);
        }
    }
    void Text(std::u16string_view codes, host::Attributes, host::RunKind) override {
        deadline_.Check();
        guess_.Add(codes);
    }
    // Keeps the last word of a paragraph from running into the first of the next.
    void EndParagraph() override { guess_.Add(std::u16string_view(u" ")); }
    void CellValue(const host::Cell &c) override {
        deadline_.Check();
        guess_.Add(c.text);
    }
    void FieldData(const host::FieldValue &f) override {
        deadline_.Check();
        guess_.Add(f.text);
    }

private:
    DocumentSummary &s_;
    CodePageGuess &guess_;
    Deadline &deadline_;
    uint32_t last_ = 0;
};

// The second reading: the words of each page, in the code page found, for
// the search index.
class IndexSink : public PageText {
public:
    IndexSink(SearchIndex &index, uint32_t id, const host::CodePage &cp, Deadline &deadline)
        : PageText(cp, [&deadline] { deadline.Check(); }), index_(index), id_(id) {
        // The callback holds `this`, so the sink must not be copied or moved. A page whose text
        // reaches kSpill goes to the index in several pieces under the same page number.
        spill = [this](std::string &) { Flush(); };
    }
    void Page(uint32_t page) {
        // Has to come before page_ changes, or the text gathered so far would be filed under the
        // new page.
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

// The stop flag is looked at first, so a shutdown is given as the reason even when the time has
// run out as well.
void Deadline::CheckNow() const {
    if (stop_ != nullptr && stop_->load()) throw TimeLimit("the server is stopping");
    if (std::chrono::steady_clock::now() > end_)
        throw TimeLimit("took longer than " + std::to_string(budget_.count()) + " ms to read");
}

// A ServeTree cannot be copied, so tree_ refers to the caller's, which must outlive the catalog.
Catalog::Catalog(const ServeTree &tree, const host::FilterLibrary &filter, ServeSettings settings)
    : tree_(tree), filter_(filter), settings_(std::move(settings)) {}

// The thread uses the members, so it must have ended before they are destroyed.
Catalog::~Catalog() { Stop(); }

void Catalog::Start() { thread_ = std::thread([this] { Run(); }); }

void Catalog::Stop() {
    // The flag must be set before the join: it ends the walk, the loop in Run and, through
    // Deadline, a reading under way. A second call finds nothing to join.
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
            // The id is the place in docs_, so taking the size and appending must happen under one
            // lock.
            std::lock_guard lock(mutex_);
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
    // The lock is let go before ReadOne, so lookups go on during a long reading.
    for (uint32_t id = 0; !stop_; ++id) {
        {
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

// Reads a document twice: for its sections, pages and code page, then, in
// that code page, for the index.
void Catalog::ReadOne(uint32_t id) {
    // Works on a copy; others see the unread summary until Put replaces it.
    DocumentSummary s = *Get(id);
    try {
        const int fd = tree_.Open(s.path);
        if (fd < 0) throw host::Error(host::Error::Kind::kInput, "cannot be opened");
        host::PagedDocument doc(filter_, std::make_unique<host::InputFile>(fd), s.path, settings_.rule);
        CodePageGuess guess;
        // One deadline serves both readings, so scanTime limits them together.
        Deadline deadline(settings_.scanTime, &stop_);
        SummarySink summary(s, guess, deadline);
        try {
            doc.ReadAll(summary, [&](uint32_t page) { summary.page = page; });
        } catch (const host::Error &e) {
            // Damage does not fail the document: what was read before it is kept and the damage
            // noted. Other errors go to the outer catch.
            if (e.kind() != host::Error::Kind::kDamaged) throw;
        }
        s.damage = doc.damage();
        s.pages = doc.knownPages();
        const CodePageGuess::Result found = guess.Decide();
        s.codePage = settings_.forcedCodePage.empty() ? found.page : settings_.forcedCodePage;
        s.codePageEvidence = found.evidence;
        const host::CodePage &cp = CodePageOf(s.codePage);
        for (size_t k = 0; k < s.sections.size(); ++k) s.sections[k].name = cp.Decode(summary.rawNames[k]);
        IndexSink words(index_, id, cp, deadline);
        try {
            doc.ReadAll(words, [&](uint32_t page) { words.Page(page); });
        } catch (const host::Error &e) {
            if (e.kind() != host::Error::Kind::kDamaged) throw;
        }
        // No further page follows the last one to push its text out.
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
    // Whoever holds the old summary keeps it unchanged. Failed documents count as read too, so
    // `read` can catch up with `found`.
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
std::shared_ptr<OpenDocument> Catalog::Open(const std::string &path) {
    // Held while a document is opened, so two requests for one path do not both open it.
    std::lock_guard lock(openMutex_);
    const int fd = tree_.Open(path);
    if (fd < 0) return nullptr;
    struct stat st {};
    fstat(fd, &st);
    auto same = [&](const OpenDocument &d) {
        return d.device == st.st_dev && d.inode == st.st_ino && d.size == static_cast<uint64_t>(st.st_size) &&
               d.modified == st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    };
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->first != path) continue;
        // The file was changed or replaced since. The loop must end here, as erase has made `it`
        // invalid.
        if (!same(*it->second)) {
            open_.erase(it);
            break;
        }
        // The kept document has its own descriptor; this one served only the comparison.
        close(fd);
        // splice moves the entry to the front without copying it, and `it` stays valid for the
        // return.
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
    open_.emplace_front(path, open);
    // A document let go here stays open while a request still reads it.
    while (open_.size() > settings_.openDocuments) open_.pop_back();
    // Still valid if the loop above dropped even this entry, as with openDocuments at 0.
    return open;
}

std::unique_ptr<host::InputFile> Catalog::OpenFile(const std::string &path) const {
    const int fd = tree_.Open(path);
    return fd < 0 ? nullptr : std::make_unique<host::InputFile>(fd);
}

// The map holds pointers, so a reference given out stays good when later names are added.
const host::CodePage &Catalog::CodePageOf(const std::string &name) {
    std::lock_guard lock(openMutex_);
    auto &slot = codePages_[name];
    if (!slot) slot = std::make_unique<host::CodePage>(name);
    return *slot;
}

// A forced page wins, then the one found; a document unknown, not yet read or failed gets "437".
std::string Catalog::CodePageFor(const std::string &path) const {
    if (!settings_.forcedCodePage.empty()) return settings_.forcedCodePage;
    const auto s = Find(path);
    return s && s->state == DocumentSummary::State::kRead ? s->codePage : "437";
}

}  // namespace fw3::cli

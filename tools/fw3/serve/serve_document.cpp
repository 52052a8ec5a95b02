// A document's page and its downloads.
#include <memory>
#include <mutex>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <semaphore>
#include <string>
#include <string_view>
#include <cstdint>
#include <utility>

#include "convert/convert.h"
#include "formats/formats.h"
#include "fw3host/codepage_choice.h"
#include "fw3host/document_reader.h"
#include "fw3host/errors.h"
#include "fw3host/host_file.h"
#include "serve/serve_pages.h"
#include "serve/serve_text.h"

namespace fw3::cli {
namespace {

// Bounds the HTML of the document's own page, not the frame PageHtml puts around it: 16 << 20 is
// 16,777,216 bytes.
constexpr size_t kMaxPageBytes = size_t(16) << 20;
// Each of the two conversions that may run at once has this limit for itself, so their bodies can
// reach 256 MiB together.
constexpr size_t kMaxDownloadBytes = size_t(128) << 20;

// The output grew past what one response may hold.
struct TooLarge {};

// Collects a writer's output in the caller's string, which it holds by reference: the string must
// outlive the sink, and keeps what was written when a later write throws.
class StringSink : public ByteSink {
public:
    StringSink(std::string &out, size_t limit) : out_(out), limit_(limit) {}
    void Write(std::string_view bytes) override {
        // A write is refused whole, before anything is appended. With 16,777,000 bytes held of
        // 16,777,216, a write of 216 bytes still fits and one of 217 throws. TooLarge has no base
        // class, so a handler for std::exception does not catch it.
        if (out_.size() + bytes.size() > limit_) throw TooLarge{};
        out_.append(bytes);
    }
    void Flush() override {}

private:
    std::string &out_;
    size_t limit_;
};

// `page` counts from 1 here, as readers see it; callers that hold a page counted from 0 add one
// first.
std::string DocumentUrl(const std::string &path, uint32_t page) {
    return "/doc/" + UrlPath(path) + "?page=" + std::to_string(page);
}

// `s` may be null, or not yet read; both give a note in place of the list.
std::string Contents(const DocumentSummary *s, const std::string &path, uint32_t page) {
    std::string out = "<nav class=\"toc\" aria-label=\"Sections\"><h2>Sections</h2>\n";
    if (s == nullptr || s->state != DocumentSummary::State::kRead) {
        out += "<p class=\"muted\">Listed once the collection's reading has come to this document.</p>";
    } else {
        out += "<ol>\n";
        for (const SectionSummary &sec : s->sections) {
            const char *kind = SectionTypeName(sec.type);
            // A section's page counts from 0 and `page` from 1: a section with page 4 is linked as
            // page=5 and marked "here" when page 5 is shown.
            out += std::string("<li") + (sec.page + 1 == page ? " class=\"here\"" : "") + "><a href=\"" +
                   DocumentUrl(path, sec.page + 1) + "#section-" + std::to_string(sec.index) + "\">" +
                   (sec.name.empty() ? std::string("(no name)") : Escape(sec.name)) + "</a> <span class=\"muted\">" +
                   kind + ", p. " + std::to_string(sec.page + 1) + "</span></li>\n";
        }
        out += "</ol>\n";
        // The summary may count more sections than it lists: 1200 counted and 1000 listed gives
        // "and 200 more". The comparison also keeps the unsigned subtraction from wrapping.
        if (s->sectionCount > s->sections.size())
            out += "<p class=\"muted\">and " + std::to_string(s->sectionCount - s->sections.size()) + " more</p>";
    }
    return out + "</nav>\n";
}

// While the page count is not known, `pages` is not used: Next is offered on each page and Last on
// none. Page 3 of a known 7 gives First, Previous, "Page 3 of 7", Next, Last. A Next that leads
// past the end is answered by DocumentPage with 404.
std::string Pager(const std::string &path, uint32_t page, uint32_t pages, bool known) {
    std::string s = "<nav class=\"pager\" aria-label=\"Pages\">";
    // The label goes in unescaped because it holds entities; an empty `rel` leaves the attribute
    // out.
    auto link = [&](uint32_t to, const char *label, const char *rel) {
        s += "<a href=\"" + DocumentUrl(path, to) + "\"" + (rel[0] != '\0' ? std::string(" rel=\"") + rel + "\"" : "") +
             ">" + label + "</a> ";
    };
    if (page > 1) {
        link(1, "&laquo; First", "");
        link(page - 1, "&lsaquo; Previous", "prev");
    }
    s += "<span class=\"where\">Page " + std::to_string(page) + (known ? " of " + std::to_string(pages) : "") +
         "</span> ";
    if (!known || page < pages) link(page + 1, "Next &rsaquo;", "next");
    if (known && page < pages) link(pages, "Last &raquo;", "");
    return s + "</nav>\n";
}

std::string Downloads(const std::string &path) {
    std::string s = "<p class=\"downloads\">Download: ";
    // Rows without a media type are not offered, by the same test with which DownloadDocument
    // refuses them.
    for (const FormatRow &f : FormatRows())
        if (f.mediaType != nullptr)
            s += std::string("<a href=\"/download/") + UrlPath(path) + "?format=" + f.word + "\">" + f.word + "</a> ";
    return s + "</p>\n";
}

// A cut of UTF-8 text moved back to the start of a character.
size_t CharacterStart(const std::string &s, size_t at) {
    while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    // A cut at 0 or at the end of the text comes back as it is. In "é" (bytes C3 A9), a cut at 1
    // falls on A9 and moves back to 0.
    return at;
}

}  // namespace

// Gives HTML with the found word marked, or an empty string when the document is missing, its
// reading fails or the query is not on the page. `page` counts from 0 here, unlike in
// DocumentPage.
std::string Snippet(Catalog &catalog, const std::string &path, uint32_t page, const std::string &query) {
    // Counted in bytes, so either cut can fall inside a character and has to go through
    // CharacterStart.
    constexpr size_t kAround = 70;
    std::string text;
    try {
        const std::shared_ptr<OpenDocument> open = catalog.Open(path);
        if (!open) return {};
        PageText sink(*catalog.CodePageFor(path).page);
        // The open document is shared, and so is its progress callback: the lock must be held
        // before the callback is set. The deadline is made after it, so it is not yet running
        // while another request has the document.
        std::lock_guard lock(open->mutex);
        Deadline deadline(std::chrono::milliseconds(2000));
        open->doc->OnProgress([&] { deadline.CheckNow(); });
        // The callback refers to the local deadline, so it must be gone before that is. Declared
        // last, this is destroyed first, with the lock still held, also when Page throws.
        struct Unhook {
            host::PagedDocument &doc;
            ~Unhook() { doc.OnProgress(nullptr); }
        } unhook{*open->doc};
        open->doc->Page(page, sink);
        text = std::move(sink.text);
    } catch (const std::exception &) {
        return {};
    }
    const auto [first, end] = SearchIndex::Locate(text, query);
    if (first == std::string::npos) return {};
    // The test keeps the unsigned subtraction from wrapping: a word at byte 30 starts the snippet
    // at 0, one at 200 starts it at 130.
    const size_t from = CharacterStart(text, first > kAround ? first - kAround : 0);
    // `end` is itself the start of a character or the end of the text, so moving back cannot pass
    // it and `to - end` stays zero or more.
    const size_t to = CharacterStart(text, std::min(text.size(), end + kAround));
    // The three pieces are escaped one by one, so that the mark tags stay markup. An ellipsis
    // stands only at a side where text was cut off.
    return std::string(from > 0 ? "&hellip;" : "") + Escape(text.substr(from, first - from)) + "<mark>" +
           Escape(text.substr(first, end - first)) + "</mark>" + Escape(text.substr(end, to - end)) +
           (to < text.size() ? "&hellip;" : "");
}

namespace {

// The page of a document around the HTML of its page `page`: `damage`
// where its reading stopped, `known` when all its `pages` are known.
std::string PageHtml(host::PagedDocument &doc, const DocumentSummary *summary, const std::string &path, uint32_t page,
                     const std::string &codePage, const std::string &content, const std::string &damage, bool known,
                     uint32_t pages) {
    std::string head;
    // The same conditions as in Pager, so the head's links and the visible ones agree.
    if (page > 1) head += "<link rel=\"prev\" href=\"" + DocumentUrl(path, page - 1) + "\">\n";
    if (!known || page < pages) head += "<link rel=\"next\" href=\"" + DocumentUrl(path, page + 1) + "\">\n";
    std::string s = PageHead(path + " (page " + std::to_string(page) + ")", head);
    s += "<main class=\"document\">\n<h1>" + Escape(path) + "</h1>\n<p class=\"meta\">" +
         SizeText(doc.info().fileSize) + ", code page " + Escape(codePage) + "</p>\n";
    // This is the document's damage as a whole, shown on top of each page; `damage` below marks
    // the place where this page's content ends.
    if (!doc.damage().empty())
        s += "<p class=\"bad\">This document is damaged: " + Escape(doc.damage()) +
             ". It is shown as far as it can be read.</p>\n";
    // `content` is HTML from the writer already and must not be escaped again.
    s += Downloads(path) + "<style>\n" + HtmlStyle() + "</style>\n<div class=\"layout\">\n" +
         Contents(summary, path, page) + "<div class=\"content\">\n" + Pager(path, page, pages, known) +
         "<article class=\"page\">\n" + content + "</article>\n";
    if (!damage.empty()) s += "<p class=\"bad\">Reading stopped here: " + Escape(damage) + ".</p>\n";
    s += Pager(path, page, pages, known) + "</div>\n</div>\n</main>\n" + PageFoot();
    return s;
}

}  // namespace

// `page` counts from 1. Answers 404 for a missing document or page, 503 when time runs out and 500
// when it cannot be read; a damaged or overlong page is still a 200, with what was written so far
// and a note.
PageResult DocumentPage(Catalog &catalog, const std::string &path, uint32_t page) {
    std::shared_ptr<OpenDocument> open;
    try {
        open = catalog.Open(path);
    } catch (const std::exception &e) {
        return {500, MessagePage("Cannot read " + path, e.what())};
    }
    if (!open) return {404, MessagePage("Not found", "There is no such document in the collection.")};
    const auto summary = catalog.Find(path);
    host::CodePageChooser::Choice codePage;
    try {
        // Choosing the code page has a deadline of its own, so one request may use requestTime
        // twice, besides its wait for the lock.
        Deadline sampling(catalog.settings().requestTime);
        codePage = catalog.CodePageFor(path, &sampling);
    } catch (const TimeLimit &e) {
        return {503, MessagePage("Not read in time", path + " " + e.what())};
    }
    const host::CodePage &cp = *codePage.page;

    // Declared outside the try block, so that the HTML written before an exception can still be
    // shown.
    std::string content, damage;
    StringSink out(content, kMaxPageBytes);
    WriterOptions options;
    options.codePage = &cp;
    options.fragment = true;
    bool exists = false;
    // Held until the function returns, because PageHtml and the page counts read the document too.
    std::lock_guard lock(open->mutex);
    Deadline deadline(catalog.settings().requestTime);
    open->doc->OnProgress([&] { deadline.CheckNow(); });
    struct Unhook {
        host::PagedDocument &doc;
        ~Unhook() { doc.OnProgress(nullptr); }
    } unhook{*open->doc};
    try {
        auto writer = MakeHtmlWriter(out, options);
        writer->BeginDocument(open->doc->info());
        // Page 0 must be stopped before the subtraction, which would wrap to 4294967295; `exists`
        // then stays false and the answer is 404.
        exists = page >= 1 && open->doc->Page(page - 1, *writer);
        writer->EndDocument();
    } catch (const host::Error &e) {
        if (e.kind() != host::Error::Kind::kDamaged) return {500, MessagePage("Cannot read " + path, e.what())};
        // The exception came before `exists` was assigned; without this the readable part would be
        // answered with 404.
        exists = true;
        damage = e.what();
    } catch (const TimeLimit &e) {
        return {503, MessagePage("Not read in time", path + " " + e.what())};
    } catch (const TooLarge &) {
        exists = true;
        // PageHtml puts this after "Reading stopped here: " and adds the full stop.
        damage = "this page is longer than the " + SizeText(kMaxPageBytes) + " the server sends; the rest is left out";
    }
    if (!exists) return {404, MessagePage("Not found", path + " has no page " + std::to_string(page) + ".")};
    const bool known = open->doc->complete();
    const uint32_t pages = open->doc->knownPages();
    // On the last page of a document known in full, the document's own damage also marks where its
    // content ends. A message set above is kept.
    if (damage.empty() && known && page == pages) damage = open->doc->damage();

    return {200, PageHtml(*open->doc, summary.get(), path, page, cp.name(), content, damage, known, pages)};
}

// Reads through an input file of its own instead of the shared open document, so a long conversion
// does not hold the lock that page views wait for.
Download DownloadDocument(Catalog &catalog, const std::string &path, const std::string &format) {
    // Conversions hold a whole document's output: two at a time.
    static std::counting_semaphore<2> slots(2);
    const FormatRow *f = RowNamed(format);
    if (f != nullptr && f->mediaType == nullptr) f = nullptr;
    std::unique_ptr<host::InputFile> input = catalog.OpenFile(path);
    // Checked before a slot is taken: a wrong name gets its 404 even while both slots are in use.
    if (f == nullptr || !input) return {404, MessagePage("Not found", "No such document or format."), "", ""};
    if (!slots.try_acquire())
        return {503, MessagePage("Busy", "Other downloads are being made; try again in a moment."), "", ""};
    // Made only after a slot was acquired, and gives it back on each return from here on. The slot
    // bounds the converting, not the sending of the body afterwards.
    struct Release {
        ~Release() { slots.release(); }
    } release;
    Download d;
    d.contentType = f->mediaType;
    // The name goes into a header: letters, digits, '.', '-' and '_' alone.
    d.fileName = DocumentStem(path) + FormatExtension(f->format);
    // Works byte by byte: "a b(1)" becomes "a_b_1_". The cast matters, as isalnum is undefined for
    // negative values.
    for (char &c : d.fileName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    StringSink out(d.body, kMaxDownloadBytes);
    WriterOptions options;
    options.title = DocumentStem(path);
    try {
        // As fw3 chooses it: a trace shows the filter's calls alone.
        const host::CodePageChooser::Choice codePage =
            f->format == Format::kTrace ? catalog.codePages().Unread() : catalog.CodePageFor(path);
        // The options point into `codePage`, which therefore has to live until ConvertWith
        // returns.
        options.codePage = codePage.page;
        options.codePageGuess = codePage.guess ? &*codePage.guess : nullptr;
        host::DocumentReader reader(catalog.filter(), std::move(input), path);
        // Formats that ask for a sink per section get the same one each time, so all sections
        // follow one another in one body.
        ConvertWith(
            [&](host::DocumentSink &sink, host::CallObserver *observer) {
                sink.BeginDocument(reader.info());
                reader.ReadAll(sink, observer);
                sink.EndDocument();
            },
            f->format, options, &out, [&](const host::SectionInfo &) -> ByteSink & { return out; });
    } catch (const TooLarge &) {
        // What was collected in `d.body` is dropped: a download is whole or an error.
        return {503, MessagePage("Too large", "The " + format + " of " + path + " is larger than " +
                                                  SizeText(kMaxDownloadBytes) + "; fw3 convert writes it."), "", ""};
    } catch (const std::exception &e) {
        return {500, MessagePage("Cannot convert " + path, e.what()), "", ""};
    }
    return d;
}

}  // namespace fw3::cli

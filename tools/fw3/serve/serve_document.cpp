// A document's page and its downloads.
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>
#include <mutex>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <semaphore>
#include <string>
#include <string_view>
#include <cstdint>
#include <climits>
#include <utility>

#include "convert/convert.h"
#include "formats/formats.h"
#include "fw3host/codepage_choice.h"
#include "fw3host/document_reader.h"
#include "fw3host/errors.h"
#include "fw3host/host_file.h"
#include "fw3host/session.h"
#include "serve/serve_pages.h"
#include "serve/serve_text.h"

namespace fw3::cli {
namespace {

constexpr size_t kMaxPageBytes = size_t(16) << 20;
constexpr size_t kMaxDownloadBytes = size_t(128) << 20;

// The output grew past what one response may hold.
struct TooLarge {};

class StringSink : public ByteSink {
public:
    StringSink(std::string &out, size_t limit) : out_(out), limit_(limit) {}
    void Write(std::string_view bytes) override {
        if (out_.size() + bytes.size() > limit_) throw TooLarge{};
        out_.append(bytes);
    }
    void Flush() override {}

private:
    std::string &out_;
    size_t limit_;
};

std::string DocumentUrl(const std::string &path, uint32_t page) {
    return "/doc/" + UrlPath(path) + "?page=" + std::to_string(page);
}

// The sections, each linked to the page it begins on; those the page
// shows marked (a page may begin inside a section), and under each table
// the link to its CSV file.
std::string Contents(const DocumentSummary *s, const std::string &path, uint32_t page) {
    std::string out = "<nav class=\"toc\" aria-label=\"Sections\"><h2>Sections</h2>\n";
    if (s == nullptr || s->state != DocumentSummary::State::kRead) {
        out += "<p class=\"muted\">Listed once the collection's reading has come to this document.</p>";
    } else {
        // Room for the numbers' digits: the list's markers stand in its
        // padding, and a box that scrolls clips what is outside it.
        const size_t digits = std::to_string(s->sections.size()).size();
        out += "<ol style=\"padding-left:" + std::to_string(digits + 1) + "em\">\n";
        bool current = false;
        for (size_t k = 0; k < s->sections.size(); ++k) {
            const SectionSummary &sec = s->sections[k];
            const uint32_t first = sec.page + 1;
            const uint32_t next = k + 1 < s->sections.size() ? s->sections[k + 1].page + 1 : UINT32_MAX;
            // On this page: it begins on it, or before it and the next one
            // begins on it or later.
            const bool here = first == page || (first < page && next >= page);
            const char *kind = SectionTypeName(sec.type);
            out += std::string("<li") + (here ? " class=\"here\"" : "") + "><a href=\"" +
                   DocumentUrl(path, first) + "#section-" + std::to_string(sec.index) + "\"" +
                   (here && !current ? " aria-current=\"location\"" : "") + ">" +
                   (sec.name.empty() ? std::string("(no name)") : Escape(sec.name)) + "</a> <span class=\"muted\">" +
                   kind + ", p. " + std::to_string(first) + "</span>";
            if (sec.type != host::SectionType::kText)
                out += "<br><a class=\"csv\" href=\"/download/" + UrlPath(path) + "?format=csv&amp;section=" +
                       std::to_string(sec.index) + "\">CSV</a>";
            out += "</li>\n";
            current = current || here;
        }
        out += "</ol>\n";
        if (s->sectionCount > s->sections.size())
            out += "<p class=\"muted\">and " + std::to_string(s->sectionCount - s->sections.size()) + " more</p>";
    }
    return out + "</nav>\n";
}

std::string Pager(const std::string &path, uint32_t page, uint32_t pages, bool known) {
    std::string s = "<nav class=\"pager\" aria-label=\"Pages\">";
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
    // CSV is a file a table: its links are under the tables in the contents.
    std::string s = "<p class=\"downloads\">Download: ";
    for (const FormatRow &f : FormatRows())
        if (f.mediaType != nullptr && f.format != Format::kCsv)
            s += std::string("<a href=\"/download/") + UrlPath(path) + "?format=" + f.word + "\">" + f.word + "</a> ";
    return s + "</p>\n";
}


}  // namespace

namespace {

// The page of a document around the HTML of its page `page`: `damage`
// where its reading stopped, `known` when all its `pages` are known.
std::string PageHtml(host::PagedDocument &doc, const DocumentSummary *summary, const std::string &path, uint32_t page,
                     const std::string &codePage, const std::string &content, const std::string &damage, bool known,
                     uint32_t pages) {
    std::string head;
    if (page > 1) head += "<link rel=\"prev\" href=\"" + DocumentUrl(path, page - 1) + "\">\n";
    if (!known || page < pages) head += "<link rel=\"next\" href=\"" + DocumentUrl(path, page + 1) + "\">\n";
    head += "<style>\n" + std::string(HtmlStyle()) + "</style>\n";
    std::string s = PageHead(path + " (page " + std::to_string(page) + ")", head);
    s += "<main class=\"document\">\n<h1>" + Escape(path) + "</h1>\n<p class=\"meta\">" +
         SizeText(doc.info().fileSize) + ", code page " + Escape(codePage) + "</p>\n";
    // Known once the document has been read to its end: by this reader, or
    // by the collection's.
    const std::string &damaged = !doc.damage().empty() || summary == nullptr ? doc.damage() : summary->damage;
    if (!damaged.empty())
        s += "<p class=\"bad\">This document is damaged: " + Escape(damaged) +
             ". It is shown as far as it can be read.</p>\n";
    s += Downloads(path) + "<div class=\"layout\">\n" + Contents(summary, path, page) + "<div class=\"content\">\n" +
         Pager(path, page, pages, known) + "<article class=\"page\">\n" + content + "</article>\n";
    if (!damage.empty()) s += "<p class=\"bad\">Reading stopped here: " + Escape(damage) + ".</p>\n";
    s += Pager(path, page, pages, known) + "</div>\n</div>\n</main>\n" + PageFoot();
    return s;
}

// A reader made for this request knows the pages up to this one: the
// collection's reading of the same file knows them all.
void PagesOf(const DocumentSummary *summary, const OpenDocument &file, bool &known, uint32_t &pages) {
    if (known || summary == nullptr || summary->state != DocumentSummary::State::kRead || !summary->damage.empty() ||
        summary->size != file.size || summary->modified != file.modified || summary->pages < pages)
        return;
    known = true;
    pages = summary->pages;
}

}  // namespace

PageResult DocumentPage(Catalog &catalog, const std::string &path, uint32_t page) {
    std::optional<ReaderLease> lease;
    try {
        lease = catalog.Borrow(path, catalog.settings().requestTime);
    } catch (const TimeLimit &e) {
        return {503, MessagePage("Not read in time", path + " " + e.what())};
    } catch (const std::exception &e) {
        return {500, MessagePage("Cannot read " + path, e.what())};
    }
    if (!lease) return {404, MessagePage("Not found", "There is no such document in the collection.")};
    host::PagedDocument &doc = lease->doc();
    const auto summary = catalog.Find(path);
    host::CodePageChooser::Choice codePage;
    try {
        Deadline sampling(catalog.settings().requestTime);
        codePage = catalog.CodePageFor(path, &sampling);
    } catch (const TimeLimit &e) {
        return {503, MessagePage("Not read in time", path + " " + e.what())};
    }
    const host::CodePage &cp = *codePage.page;

    std::string content, damage;
    StringSink out(content, kMaxPageBytes);
    WriterOptions options;
    options.codePage = &cp;
    options.fragment = true;
    bool exists = false;
    Deadline deadline(catalog.settings().requestTime);
    doc.OnProgress([&] { deadline.CheckNow(); });
    struct Unhook {
        host::PagedDocument &doc;
        ~Unhook() { doc.OnProgress(nullptr); }
    } unhook{doc};
    try {
        auto writer = MakeHtmlWriter(out, options);
        writer->BeginDocument(doc.info());
        exists = page >= 1 && doc.Page(page - 1, *writer);
        writer->EndDocument();
    } catch (const host::Error &e) {
        if (e.kind() != host::Error::Kind::kDamaged) return {500, MessagePage("Cannot read " + path, e.what())};
        exists = true;
        damage = e.what();
    } catch (const TimeLimit &e) {
        return {503, MessagePage("Not read in time", path + " " + e.what())};
    } catch (const TooLarge &) {
        exists = true;
        damage = "this page is longer than the " + SizeText(kMaxPageBytes) + " the server sends; the rest is left out";
    }
    if (!exists) return {404, MessagePage("Not found", path + " has no page " + std::to_string(page) + ".")};
    bool known = doc.complete();
    uint32_t pages = doc.knownPages();
    PagesOf(summary.get(), lease->file(), known, pages);
    if (damage.empty() && doc.complete() && page == pages) damage = doc.damage();

    return {200, PageHtml(doc, summary.get(), path, page, cp.name(), content, damage, known, pages)};
}

namespace {

// A download refused, with the page that says why.
Download Refused(int status, std::string page) {
    Download d;
    d.status = status;
    d.body = std::move(page);
    return d;
}

// A sink that takes what a CSV conversion writes of the other tables.
class NoSink : public ByteSink {
public:
    void Write(std::string_view) override {}
    void Flush() override {}
};

// What the damage is, as a line a header may carry: printable ASCII alone.
std::string HeaderText(std::string s) {
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return s;
}

// The table section a CSV download is of: `section`, or the document's only
// one; 0 with `refusal` set where there is no such table.
uint32_t CsvTable(const DocumentSummary *summary, const std::string &path, const std::string &section,
                  Download &refusal) {
    std::vector<uint32_t> tables;
    if (summary != nullptr && summary->state == DocumentSummary::State::kRead)
        for (const SectionSummary &sec : summary->sections)
            if (sec.type != host::SectionType::kText) tables.push_back(sec.index);
    auto refuse = [&](const std::string &title, const std::string &why) {
        refusal = Refused(404, MessagePage(title, why));
        return 0u;
    };
    if (!section.empty()) {
        const bool digits = section.size() <= 9 && section.find_first_not_of("0123456789") == std::string::npos;
        const uint32_t table = digits ? static_cast<uint32_t>(std::stoul(section)) : 0;
        if (std::find(tables.begin(), tables.end(), table) == tables.end())
            return refuse("No such table", path + " has no table section " + section + ".");
        return table;
    }
    if (tables.size() == 1) return tables[0];
    if (tables.empty()) return refuse("No table", path + " has no spreadsheet or database, so it has no CSV.");
    std::string list;
    for (uint32_t t : tables) list += " " + std::to_string(t);
    return refuse("Which table?", path + " has several tables, a CSV file each: sections" + list +
                                      " (their links are in the document's contents).");
}

// Says in the file that it is what could be read of a damaged document,
// where its format has room for it (JSON has its "damage" member).
void SayDamaged(Download &d, Format format, const host::Damage &damage) {
    d.damage = "damaged at byte " + std::to_string(damage.offset) + ": " + damage.what +
               "; this is what could be read before it";
    if (format == Format::kText) d.body.insert(0, "[" + d.damage + "]\n\n");
    if (format == Format::kHtml) {
        const size_t line = d.body.rfind("<!DOCTYPE", 0) == 0 ? d.body.find('\n') + 1 : 0;
        std::string said = d.damage;
        for (size_t at; (at = said.find("--")) != std::string::npos;) said.replace(at, 2, "- -");
        d.body.insert(line, "<!-- " + Escape(said) + " -->\n");
    }
    d.damage = HeaderText(d.damage);
}

// The conversion of the document open at `fd` into `d`, as `fw3 FORMAT
// --salvage` makes it; CSV of `table` alone.
void Convert(Catalog &catalog, const std::string &path, int fd, const FormatRow &f, uint32_t table, Download &d) {
    StringSink out(d.body, kMaxDownloadBytes);
    NoSink elsewhere;
    WriterOptions options;
    options.title = DocumentStem(path);
    // As fw3 chooses it: a trace shows the filter's calls alone.
    const host::CodePageChooser::Choice codePage =
        f.format == Format::kTrace ? catalog.codePages().Unread() : catalog.CodePageFor(path);
    options.codePage = codePage.page;
    options.codePageGuess = codePage.guess ? &*codePage.guess : nullptr;
    // The session reads the file this descriptor has open, whatever is now
    // under its name.
    host::SessionLimits limits;
    limits.salvage = true;
    host::Session session(catalog.filter(), limits);
    const ConvertResult r = ConvertDocument(session, f.format, "/proc/self/fd/" + std::to_string(fd), options, &out,
                                            [&](const host::SectionInfo &i) -> ByteSink & {
                                                if (i.index == table) return out;
                                                return elsewhere;
                                            });
    if (r.damage) SayDamaged(d, f.format, *r.damage);
}

}  // namespace

Download DownloadDocument(Catalog &catalog, const std::string &path, const std::string &format,
                          const std::string &section) {
    // Conversions hold a whole document's output: two at a time.
    static std::counting_semaphore<2> slots(2);
    const FormatRow *f = RowNamed(format);
    if (f == nullptr || f->mediaType == nullptr) return Refused(404, MessagePage("Not found", "No such format."));
    Download refusal;
    const uint32_t table = f->format == Format::kCsv ? CsvTable(catalog.Find(path).get(), path, section, refusal) : 0;
    if (refusal.status != 200) return refusal;
    const int fd = catalog.OpenDescriptor(path);
    if (fd < 0) return Refused(404, MessagePage("Not found", "No such document."));
    struct Close {
        int fd;
        ~Close() { close(fd); }
    } closing{fd};
    if (!slots.try_acquire())
        return Refused(503, MessagePage("Busy", "Other downloads are being made; try again in a moment."));
    struct Release {
        ~Release() { slots.release(); }
    } release;
    Download d;
    d.contentType = f->mediaType;
    // The name goes into a header: letters, digits, '.', '-' and '_' alone.
    d.fileName = f->format == Format::kCsv ? CsvFileName(DocumentStem(path), table)
                                           : DocumentStem(path) + FormatExtension(f->format);
    for (char &c : d.fileName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    try {
        Convert(catalog, path, fd, *f, table, d);
    } catch (const TooLarge &) {
        return Refused(503, MessagePage("Too large", "The " + format + " of " + path + " is larger than " +
                                                         SizeText(kMaxDownloadBytes) + "; fw3 convert writes it."));
    } catch (const std::exception &e) {
        return Refused(500, MessagePage("Cannot convert " + path, e.what()));
    }
    return d;
}

}  // namespace fw3::cli

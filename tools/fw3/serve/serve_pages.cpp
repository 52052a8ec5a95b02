// The collection page, the search page and what all pages share.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fw3host/codepage_choice.h"
#include "fw3host/codepage_guess.h"
#include "serve/serve_pages.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

// A missing key and an empty value both come back as an empty string, so callers can only test for
// emptiness. The map is const, which rules out operator[].
std::string Value(const Query &q, const std::string &key) {
    const auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
}

// Works byte by byte. The lambda takes unsigned char because tolower is undefined for negative
// values, which the bytes of UTF-8 letters would be where char is signed. In the C locale those
// bytes pass unchanged, so only ASCII letters are folded.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// kinds[k] counts sections in the order of the names array, and zero counts are left out: {2, 0,
// 1} gives "2 text, 1 database". All zeros give an empty string.
std::string Kinds(const DocumentSummary &d) {
    static const char *const names[] = {"text", "spreadsheet", "database"};
    std::string out;
    for (int k = 0; k < 3; ++k) {
        if (d.kinds[k] == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(d.kinds[k]) + " " + names[k];
    }
    return out;
}

// Fills the Damage column. "none" appears only for a document that was read and has no damage
// text; one still waiting or failed returns earlier, so it can't pass for undamaged.
std::string StateText(const DocumentSummary &d) {
    switch (d.state) {
        case DocumentSummary::State::kWaiting: return "<span class=\"muted\">not read yet</span>";
        case DocumentSummary::State::kFailed: return "<span class=\"bad\">" + Escape(d.failure) + "</span>";
        case DocumentSummary::State::kRead: break;
    }
    return d.damage.empty() ? "none" : "<span class=\"bad\">" + Escape(d.damage) + "</span>";
}

// The page and how sure its choice is; the whole reason as the title.
std::string CodePageText(const host::CodePageChooser::Choice &choice) {
    // The page is dereferenced without a test, so a choice must have been made. Row keeps to this
    // by calling here only for documents that were read.
    const std::string name = Escape(choice.page->name());
    if (!choice.guess) return name + " <span class=\"muted\">(given)</span>";
    const char *sure = "default";
    if (choice.guess->sureness == host::Sureness::kLikely) sure = "likely";
    if (choice.guess->sureness == host::Sureness::kSure) sure = "sure";
    // The title holds the full reasoning and goes through Escape because it sits inside an
    // attribute. Any sureness other than likely or sure is shown as "default".
    return "<span title=\"" + Escape(host::Describe(*choice.guess)) + "\">" + name + " <span class=\"muted\">(" +
           sure + ")</span></span>";
}

using Docs = std::vector<std::shared_ptr<const DocumentSummary>>;

// The path is the second part of each key, so equal sizes or counts still come out in a fixed
// order. Descending swaps the operands and so turns the paths round too: two documents of equal
// size, a and b, come as a, b ascending and b, a descending. An unknown sort name falls back to
// the path alone.
void Sort(Docs &docs, const std::string &by, bool descending) {
    auto key = [&](const DocumentSummary &d) -> std::tuple<uint64_t, std::string> {
        if (by == "size") return {d.size, d.path};
        if (by == "sections") return {d.sectionCount, d.path};
        if (by == "pages") return {d.pages, d.path};
        // Undamaged documents get 0; damaged, failed and unread ones all get 1, so ascending order
        // puts the undamaged first.
        if (by == "damage") return {d.state == DocumentSummary::State::kRead && d.damage.empty() ? 0 : 1, d.path};
        return {0, d.path};
    };
    std::stable_sort(docs.begin(), docs.end(), [&](const auto &a, const auto &b) {
        return descending ? key(*b) < key(*a) : key(*a) < key(*b);
    });
}

// The indent is cut to four characters because to_string writes six decimals: depth 2 gives
// 2.800000, cut to 2.80, and depth 8 gives 10.000000, cut to 10.0. Both remain valid CSS numbers.
std::string Row(const DocumentSummary &d, const std::string &shown, int depth) {
    std::string s = "<tr><td class=\"name\" style=\"padding-left:" + std::to_string(0.4 + depth * 1.2).substr(0, 4) +
                    "em\"><a href=\"/doc/" + UrlPath(d.path) + "\">" + Escape(shown) + "</a></td>";
    // Until a document has been read its counts mean nothing, so those cells stay empty instead of
    // showing zeros.
    const bool read = d.state == DocumentSummary::State::kRead;
    s += "<td class=\"num\">" + SizeText(d.size) + "</td>";
    s += "<td class=\"num\">" + (read ? std::to_string(d.sectionCount) : std::string()) + "</td>";
    s += "<td>" + (read ? Kinds(d) : std::string()) + "</td>";
    s += "<td class=\"num\">" + (read ? std::to_string(d.pages) : std::string()) + "</td>";
    s += "<td>" + (read ? CodePageText(d.codePage) : std::string()) + "</td>";
    s += "<td>" + StateText(d) + "</td></tr>\n";
    return s;
}

// Sorted by name: the folders as rows of their own, their documents below.
std::string TreeRows(const Docs &docs) {
    std::string s;
    std::vector<std::string> open;  // the folders of the previous row
    for (const auto &d : docs) {
        std::vector<std::string> parts;
        // Splits the path at its slashes; the piece after the last slash ends the loop.
        // "a/b/c.doc" gives a, b and c.doc. At least one piece is always pushed, so parts.end() -
        // 1 and parts.back() below are valid.
        for (size_t start = 0;;) {
            const size_t slash = d->path.find('/', start);
            parts.push_back(d->path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        const std::vector<std::string> folders(parts.begin(), parts.end() - 1);
        // Counts the leading folders shared with the previous row; only those after them get a
        // row. After a/b/x, the path a/c/y shares one, so just "c/" is written. Paths under one
        // folder are adjacent in path order, which is why a folder is not announced twice and why
        // the list must come in sorted by path.
        size_t same = 0;
        while (same < open.size() && same < folders.size() && open[same] == folders[same]) ++same;
        for (size_t k = same; k < folders.size(); ++k)
            s += "<tr class=\"folder\"><td colspan=\"7\" style=\"padding-left:" +
                 std::to_string(0.4 + static_cast<double>(k) * 1.2).substr(0, 4) + "em\">" + Escape(folders[k]) +
                 "/</td></tr>\n";
        open = folders;
        s += Row(*d, parts.back(), static_cast<int>(folders.size()));
    }
    return s;
}

std::string ProgressLine(const Catalog &catalog) {
    // One snapshot serves the whole line, so the read, found and failed counts belong together
    // while the scan goes on.
    const Catalog::Progress p = catalog.progress();
    const SearchIndex &index = catalog.index();
    std::string s = "<p id=\"progress\" class=\"progress\">";
    if (!p.done) {
        s += p.walking ? "Looking for documents: " + std::to_string(p.found) + " found so far. "
                       : "Reading documents: " + std::to_string(p.read) + " of " + std::to_string(p.found) +
                             " read" + (p.current.empty() ? "" : " (" + Escape(p.current) + ")") + ". ";
    } else {
        s += std::to_string(p.found) + " documents" +
             (p.failed != 0 ? ", " + std::to_string(p.failed) + " that cannot be read" : "") + ". ";
    }
    // The upper bound is worked out from the index's own limits: 8 Mi postings of 8 bytes and 16
    // MiB of words give "80.0 MiB". It follows those constants if they change.
    s += "Search index: " + std::to_string(index.words()) + " words, " + std::to_string(index.postings()) +
         " places, " + SizeText(index.bytes()) + " of at most " +
         SizeText(SearchIndex::kMaxPostings * sizeof(SearchHit) + SearchIndex::kMaxWordBytes) +
         (index.full() ? " (full: later documents are not searched)" : "") + ".</p>\n";
    return s;
}

// A header links to its column in ascending order, except that the column now sorted ascending
// links to descending. With by "size" and desc false, Size links to "/?sort=size&amp;desc=1" and
// Name to "/?sort=name". The label and key are inserted unescaped, so they must be literals like
// those CollectionPage passes.
std::string SortLink(const std::string &label, const std::string &key, const std::string &by, bool desc,
                     const std::string &filter) {
    const bool current = by == key;
    std::string href = "/?sort=" + key + (current && !desc ? "&amp;desc=1" : "");
    // The filter travels with the link; without it, a click on a header would bring back the whole
    // collection.
    if (!filter.empty()) href += "&amp;filter=" + UrlQueryValue(filter);
    return "<th scope=\"col\"><a href=\"" + href + "\">" + label + (current ? (desc ? " &#9660;" : " &#9650;") : "") +
           "</a></th>";
}

}  // namespace

std::string CollectionPage(const Catalog &catalog, const Query &query) {
    const std::string by = Value(query, "sort").empty() ? "name" : Value(query, "sort");
    const bool desc = Value(query, "desc") == "1";
    const std::string filter = Value(query, "filter");
    // The list is this call's own, and its elements point to const summaries, so filtering,
    // sorting and cutting it leave the catalog alone.
    Docs docs = catalog.Documents();
    if (!filter.empty()) {
        const std::string f = Lower(filter);
        // The filter is matched against the whole path, so typing a folder's name keeps everything
        // below it.
        std::erase_if(docs, [&](const auto &d) { return Lower(d->path).find(f) == std::string::npos; });
    }
    // Sorting comes before the cut to kMaxRows, so the rows kept are the first in the chosen order
    // and not an arbitrary part of the collection.
    Sort(docs, by, desc);
    // A page of a bounded size however large the collection: the first
    // rows, and a line that says how many more the filter would show.
    constexpr size_t kMaxRows = 5000;
    // Taken before the resize, as the closing line needs it: 12000 matches show 5000 rows and "and
    // 7000 more".
    const size_t matching = docs.size();
    if (docs.size() > kMaxRows) docs.resize(kMaxRows);
    const bool scanning = !catalog.progress().done;
    std::string table = "<table class=\"docs\"><thead><tr>" + SortLink("Name", "name", by, desc, filter) +
                        SortLink("Size", "size", by, desc, filter) + SortLink("Sections", "sections", by, desc, filter) +
                        "<th scope=\"col\">Kinds</th>" + SortLink("Pages", "pages", by, desc, filter) +
                        "<th scope=\"col\">Code page</th>" + SortLink("Damage", "damage", by, desc, filter) +
                        "</tr></thead>\n<tbody id=\"docs\" data-scanning=\"" + (scanning ? "1" : "0") + "\">\n";
    // TreeRows depends on ascending path order. Every other order separates documents of one
    // folder, so those rows are flat and show the full path.
    if (by == "name" && !desc) {
        table += TreeRows(docs);
    } else {
        for (const auto &d : docs) table += Row(*d, d->path, 0);
    }
    if (docs.empty()) table += "<tr><td colspan=\"7\" class=\"muted\">No documents" +
                               std::string(filter.empty() ? "" : " match the filter") + ".</td></tr>\n";
    if (matching > docs.size())
        table += "<tr><td colspan=\"7\" class=\"muted\">and " + std::to_string(matching - docs.size()) +
                 " more: filter by name to see them.</td></tr>\n";
    table += "</tbody></table>\n";
    // The script's request gets the same progress line and table as the full page, built by the
    // same code, but without head, form or foot.
    if (Value(query, "part") == "rows") return ProgressLine(catalog) + table;

    std::string s = PageHead("Framework III documents", scanning ? "<noscript><meta http-equiv=\"refresh\" content=\"3\"></noscript>" : "");
    s += "<main>\n<h1>Framework III documents</h1>\n" + ProgressLine(catalog);
    // The hidden fields carry the sort order through the form; a GET form replaces the query of
    // its action, so the order would otherwise be lost on filtering.
    s += "<form class=\"filter\" method=\"get\" action=\"/\"><label>Filter by name <input name=\"filter\" value=\"" +
         Escape(filter) + "\" autocomplete=\"off\"></label><input type=\"hidden\" name=\"sort\" value=\"" + Escape(by) +
         "\">" + (desc ? "<input type=\"hidden\" name=\"desc\" value=\"1\">" : "") +
         "<button type=\"submit\">Filter</button></form>\n";
    s += "<div class=\"scroll\">" + table + "</div>\n</main>\n" + PageFoot();
    return s;
}

std::string SearchPage(Catalog &catalog, const Query &query) {
    const std::string q = Value(query, "q");
    // Snippets are limited to the first 20 hits because each one takes a further call that goes
    // back to the document; the remaining hits are listed by name and page alone.
    constexpr size_t kShown = 100, kWithSnippet = 20;
    size_t total = 0;
    const std::vector<SearchHit> hits = catalog.index().Find(q, kShown, &total);
    std::string results;
    if (!q.empty()) {
        results += "<p class=\"count\">" + std::to_string(total) + (total == 1 ? " page" : " pages") +
                   (total > kShown ? " (the first " + std::to_string(kShown) + " shown)" : "") + "</p>\n<ol class=\"hits\">\n";
        for (size_t k = 0; k < hits.size(); ++k) {
            const SearchHit &h = hits[k];
            const auto d = catalog.Get(h.document);
            // A hit whose document the catalog does not return is passed over, so the list can be
            // shorter than the count above it.
            if (!d) continue;
            // Ends up as the last section that begins on or before the hit's page, provided the
            // sections are in page order. With sections starting on pages 0, 3 and 7, a hit on
            // page 5 belongs to the second.
            std::string section;
            for (const SectionSummary &sec : d->sections)
                if (sec.page <= h.page) section = sec.name.empty() ? "section " + std::to_string(sec.index) : sec.name;
            // Hits count pages from 0, while the page parameter and the reader count from 1.
            results += "<li><a href=\"/doc/" + UrlPath(d->path) + "?page=" + std::to_string(h.page + 1) + "\">" +
                       Escape(d->path) + "</a> <span class=\"muted\">page " + std::to_string(h.page + 1) +
                       (section.empty() ? "" : ", " + Escape(section)) + "</span>";
            const std::string around = k < kWithSnippet ? Snippet(catalog, d->path, h.page, q) : std::string();
            if (!around.empty()) results += "<br><span class=\"snippet\">" + around + "</span>";
            results += "</li>\n";
        }
        results += "</ol>\n";
    }
    const Catalog::Progress p = catalog.progress();
    if (!p.done)
        results += "<p class=\"progress\">The index is still being built: " + std::to_string(p.read) + " of " +
                   std::to_string(p.found) + " documents so far.</p>\n";
    // The results alone, with the note on the unfinished index included, so search as you type
    // shows it too.
    if (Value(query, "part") == "results") return results;

    std::string s = PageHead(q.empty() ? "Search" : "Search: " + q);
    s += "<main>\n<h1>Search</h1>\n<form class=\"search\" method=\"get\" action=\"/search\"><input type=\"search\" "
         "name=\"q\" id=\"q\" value=\"" + Escape(q) + "\" placeholder=\"Words in texts, cells and names\" "
         "autocomplete=\"off\" autofocus><button type=\"submit\">Search</button></form>\n";
    s += "<div id=\"results\">" + results + "</div>\n</main>\n" + PageFoot();
    return s;
}

std::string Escape(const std::string &utf8) {
    std::string out;
    AppendEscapedHtml(out, utf8);
    return out;
}

// Slashes are kept, so folders stay path components. Everything else outside the unreserved
// characters is encoded by byte: "a b/ü" gives "a%20b/%C3%BC". No quote, ampersand or angle
// bracket is left, so the result can stand in an href without Escape.
std::string UrlPath(const std::string &path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating null.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// As UrlPath, but slashes are encoded as well: "a/b" gives "a%2Fb". A space becomes %20, not a
// plus sign.
std::string UrlQueryValue(const std::string &value) {
    std::string out = UrlPath(value);
    std::string slashes;
    for (char c : out) slashes += c == '/' ? std::string("%2F") : std::string(1, c);
    return slashes;
}

// The title is plain text and gets escaped here; links is markup and goes in as it is. The body
// opened here is closed by PageFoot, so a page must use both.
std::string PageHead(const std::string &title, const std::string &links) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           Escape(title) + "</title>\n<link rel=\"stylesheet\" href=\"/static/serve.css\">\n" + links +
           "</head>\n<body>\n<header class=\"top\"><a class=\"home\" href=\"/\">Collection</a>"
           "<form method=\"get\" action=\"/search\"><input type=\"search\" name=\"q\" placeholder=\"Search\" "
           "aria-label=\"Search\"></form></header>\n";
}

std::string PageFoot() { return "<script src=\"/static/serve.js\" defer></script>\n</body>\n</html>\n"; }

std::string MessagePage(const std::string &title, const std::string &message) {
    return PageHead(title) + "<main>\n<h1>" + Escape(title) + "</h1>\n<p>" + Escape(message) +
           "</p>\n<p><a href=\"/\">Back to the collection</a></p>\n</main>\n" + PageFoot();
}

// Units are powers of 1024 and stop at MiB: 1023 gives "1023 B", 1536 gives "1.5 KiB" and 5 GiB
// gives "5120.0 MiB".
std::string SizeText(uint64_t bytes) {
    char buf[32];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < (1u << 20)) {
        std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    }
    return buf;
}

}  // namespace fw3::cli

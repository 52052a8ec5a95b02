// The pages of `fw3 serve`, as HTML text: the collection, a document's page,
// the search results, and the style sheet and script they share. Plain
// HTML that reads without the script; the script only adds search as you
// type, keyboard paging and the collection filling in while it is read.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "serve/serve_catalog.h"

namespace fw3::cli {

using Query = std::map<std::string, std::string>;

// The collection: `part` "rows" gives the table and the progress line
// alone, for the script.
std::string CollectionPage(const Catalog &catalog, const Query &query);

// The search results for query["q"], the first of them with the words
// around the hit; `part` "results" gives the results alone.
std::string SearchPage(Catalog &catalog, const Query &query);

// The text around the first word of `query` on a page of a document, as
// HTML with the word marked; empty when it cannot be had in time.
std::string Snippet(Catalog &catalog, const std::string &path, uint32_t page, const std::string &query);

// Page `page` (from 1) of a document: its table of contents, the page's
// content as the HTML writer writes it, and the links to the other pages
// and to the downloads. Status 404 when there is no such document or page,
// 500 when the filter cannot read it, 503 when it took too long.
struct PageResult {
    int status = 200;
    std::string html;
};
PageResult DocumentPage(Catalog &catalog, const std::string &path, uint32_t page);

// The whole document in a format of the fw3 command (`format` as --to
// names it); status 404 for an unknown document or format.
struct Download {
    int status = 200;
    std::string body, contentType, fileName;
};
Download DownloadDocument(Catalog &catalog, const std::string &path, const std::string &format);

// A page that says what went wrong.
std::string MessagePage(const std::string &title, const std::string &message);

const char *ServeStyle();
const char *ServeScript();

// Helpers of the pages.
std::string Escape(const std::string &utf8);
std::string UrlPath(const std::string &path);  // each component percent-encoded
std::string UrlQueryValue(const std::string &value);
std::string PageHead(const std::string &title, const std::string &links = "");
std::string PageFoot();
std::string SizeText(uint64_t bytes);

}  // namespace fw3::cli

// A document shown page by page, as a viewer shows it: the places where
// its pages begin are learnt by reading it from the beginning, and page N is
// then read from its own place, so that showing it costs one page wherever
// it lies.
//
// What a return to a place gives is handed on only when it is what the
// reading from the beginning gave: the page's events are kept and a digest
// of them compared with the one taken then. The filter keeps a document's
// link lists outside the save blocks, so a document whose link list serves
// several linked text frames may read otherwise after a return (depending
// on what the instance read before); such a document, once found, is read
// from the beginning for every page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fw3host/document_reader.h"
#include "fw3host/events.h"

namespace fw3::host {

class PagedDocument {
public:
    // Opens the document (throws Error as Session::Run does).
    PagedDocument(const FilterLibrary &filter, std::unique_ptr<InputFile> input, const std::string &name,
                  PageRule rule = {}, SessionLimits limits = {});
    ~PagedDocument();
    PagedDocument(const PagedDocument &) = delete;
    PagedDocument &operator=(const PagedDocument &) = delete;

    const DocumentInfo &info() const;

    // Hands the events of page `n` (counted from 0) to `sink`, as
    // DocumentReader::Read does for one page. False, with nothing handed
    // out, when the document has fewer pages. Throws Error (kDamaged once
    // the events up to the damage have been handed out).
    bool Page(uint32_t n, DocumentSink &sink);

    // Reads the whole document from the beginning, learning every page's
    // place; `sink` sees every event and `pageBegins(n)` is called before
    // the events of page n (n from 0). Throws as Page does.
    void ReadAll(DocumentSink &sink, const std::function<void(uint32_t)> &pageBegins);

    // Pages whose place is known, and whether the last page is among them.
    uint32_t knownPages() const;
    bool complete() const;
    // The damage that ended the reading from the beginning, if any.
    const std::string &damage() const;
    // False once a return has been found to read otherwise.
    bool returnsHold() const;
    // Called every few events of every reading (a page's own and those on
    // the way to it), for the caller to end a reading that takes too long
    // by throwing; the exception passes through.
    void OnProgress(std::function<void()> tick) { tick_ = std::move(tick); }

private:
    struct Entry;
    bool ReadFromBeginning(uint32_t n, DocumentSink &sink, const std::function<void(uint32_t)> *pageBegins);

    std::unique_ptr<DocumentReader> reader_;
    PageRule rule_;
    std::vector<Entry> entries_;
    bool complete_ = false;
    bool returnsHold_ = true;
    std::string damage_;
    std::function<void()> tick_;
};

}  // namespace fw3::host

// A document read page by page, for viewers: the reader stops where a page
// is full, hands back the place where the next page begins, and can be put
// back at any place it handed out, so that showing page N costs the same
// wherever N lies in the document.
//
// A place is what the filter lets a host remember (VwStreamTell, then the
// two save blocks of VwGetData and VwGetSectionData; put back with
// VwSetData, VwSetSectionData and VwStreamSeek) together with what this
// host knew at that point: the section being read, the paragraph format,
// the row and record counts. Places are taken only where the filter stopped
// at a break the host asked it to stop at, or at a section break.
//
// What a page is: it ends at the first paragraph end, spreadsheet row end
// or section break after it holds `paragraphs` paragraphs, `rows` rows or
// records, or `characters` characters of text, whichever comes first. A
// paragraph is never split; a page full of records ends when the next
// record comes. The filter reads a database section in one go and cannot
// be stopped inside it, so a page inside a database is the place before the
// section's announcement and the number of records before the page. Once
// the reader has read a database through, it knows where each record lies
// (VwStreamReadRecord reads one by its position) and what follows the
// database: such a page then costs its own records; before that, the
// records before it are read and passed over. The positions take 4 bytes a
// record, for at most 4 Mi records a reader (a larger database is paged by
// passing over).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fw3host/events.h"
#include "fw3host/filter_library.h"
#include "fw3host/host_file.h"
#include "fw3host/place.h"
#include "fw3host/session.h"

namespace fw3::host {

class DocumentReader {
public:
    // Opens the document (VwStreamOpen). `name` becomes DocumentInfo::path.
    // Throws Error as Session::Run does.
    DocumentReader(const FilterLibrary &filter, std::unique_ptr<InputFile> input, const std::string &name,
                   SessionLimits limits = {});
    ~DocumentReader();
    DocumentReader(const DocumentReader &) = delete;
    DocumentReader &operator=(const DocumentReader &) = delete;

    const DocumentInfo &info() const;

    // Called at the end of each page with the place where the next one
    // begins; reading goes on while it answers true.
    using PageEnd = std::function<bool(const Place &next)>;

    // Reads from `from` on, handing the events of each page to `sink`: a
    // page that begins inside a section begins with BeginSection again, and
    // one that ends inside a section ends with EndSection. BeginDocument and
    // EndDocument are the caller's. Returns false when the document ended,
    // true when `pageEnded` stopped the reading. Throws Error as
    // Session::Run does (kDamaged: the events up to the damage have been
    // handed out, the section closed); exceptions from the sink and from
    // `pageEnded` pass through.
    bool Read(const Place &from, DocumentSink &sink, const PageRule &rule, const PageEnd &pageEnded);

    // Reads from the beginning to the end, as Session::Run does but for
    // BeginDocument and EndDocument, which are the caller's.
    void ReadAll(DocumentSink &sink, CallObserver *observer = nullptr);

    const SessionStats &stats() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fw3::host

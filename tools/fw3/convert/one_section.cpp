/*
 * Narrows a document to one section: the stored document start goes out just before the wanted
 * section's, events pass while that section is open, and the next section to begin throws
 * SectionDone to stop the reading.
 */
#include "convert/one_section.h"

#include "fw3host/errors.h"

namespace fw3::cli {

void OneSection::BeginSection(const host::SectionInfo &info) {
    if (info.index > seen_) seen_ = info.index;
    if (begun_) {
        // The section is written: the rest of the document is not needed.
        EndDocument();
        throw SectionDone{};
    }
    if (info.index != index_) return;
    begun_ = active_ = true;
    inner_.BeginDocument(document_);
    inner_.BeginSection(info);
}

void OneSection::EndSection(const host::SectionInfo &info) {
    if (!active_) return;
    active_ = false;
    inner_.EndSection(info);
}

void OneSection::EndDocument() {
    if (!begun_) {
        throw host::Error(host::Error::Kind::kNoContent,
                          "there is no section " + std::to_string(index_) + " (the document has " +
                              std::to_string(seen_) + (seen_ == 1 ? " section)" : " sections)"));
    }
    // BeginSection may have ended the document already; the inner sink must see its end once.
    if (ended_) return;
    ended_ = true;
    inner_.EndDocument();
}

}  // namespace fw3::cli

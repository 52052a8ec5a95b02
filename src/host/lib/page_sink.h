// The events of a DocumentReader on their way to the caller's sink: counts
// what makes a page full, asks the filter to stop at the next break once it
// is, and passes over the records of a database that belong to earlier
// pages. Used by document_reader.cpp only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "fw3host/events.h"
#include "fw3host/place.h"

#include "translator.h"

namespace fw3::host {

class PageSink : public DocumentSink {
public:
    // A page is full inside a database, where the filter cannot stop: the
    // callee closes the page and opens the next one inside the same section,
    // or throws to end the reading.
    using DatabaseFull = std::function<void(uint32_t recordsDone)>;
    // Every record of a database, passed over or shown: its number in the
    // section (from 0) and the position its record break gave.
    using RecordSeen = std::function<void(uint32_t index, uint32_t position)>;

    PageSink(DocumentSink &out, Translator &t, const PageRule &rule) : out_(out), t_(t), rule_(rule) {}

    // A new page begins; the records of the database it begins in that are
    // numbered below `skip` (the translator's numbers, from 0 in each
    // section) are passed over.
    void NewPage(uint32_t skip) {
        paragraphs_ = rows_ = characters_ = 0;
        firstShown_ = skip;
        full_ = false;
        t_.StopAtBreaks(false);
    }
    void OnDatabaseFull(DatabaseFull f) { databaseFull_ = std::move(f); }
    void OnRecord(RecordSeen f) { recordSeen_ = std::move(f); }
    bool full() const { return full_; }

    void BeginSection(const SectionInfo &info) override { out_.BeginSection(info); }
    void ExtendColumns(const SectionInfo &info) override { out_.ExtendColumns(info); }
    void BeginParagraph(const ParagraphFormat &f) override { out_.BeginParagraph(f); }
    void Text(std::u16string_view text, Attributes a, RunKind kind) override {
        characters_ += static_cast<uint32_t>(text.size());
        if (characters_ >= rule_.characters) Fill();
        out_.Text(text, a, kind);
    }
    void Tab(Attributes a) override { out_.Tab(a); }
    void LineBreak() override { out_.LineBreak(); }
    void PageMarker() override { out_.PageMarker(); }
    void EndParagraph() override {
        out_.EndParagraph();
        if (++paragraphs_ >= rule_.paragraphs) Fill();
    }
    void CellValue(const Cell &cell) override { out_.CellValue(cell); }
    void EndRow(uint32_t row) override {
        out_.EndRow(row);
        if (++rows_ >= rule_.rows) Fill();
    }
    void FieldData(const FieldValue &field) override {
        if (field.record < firstShown_) return;
        EndFullPage(field.record);
        out_.FieldData(field);
    }
    void EndRecord(uint32_t record, uint32_t position) override {
        if (recordSeen_) recordSeen_(record, position);
        if (record < firstShown_) return;
        EndFullPage(record);
        out_.EndRecord(record, position);
        ++rows_;
    }
    void EndSection(const SectionInfo &info) override {
        firstShown_ = 0;
        out_.EndSection(info);
    }

    // Record `next` comes to a page already full of records: the page ends
    // before it, so that a database that fills its last page exactly ends
    // on it (no page without a record after it). Called by the sink itself
    // at a record's first event, or before a record is read.
    void EndFullPage(uint32_t next) {
        if (rows_ < rule_.rows || !databaseFull_) return;
        databaseFull_(next);
        NewPage(0);
    }

private:
    void Fill() {
        full_ = true;
        t_.StopAtBreaks(true);
    }

    DocumentSink &out_;
    Translator &t_;
    const PageRule &rule_;
    DatabaseFull databaseFull_;
    RecordSeen recordSeen_;
    uint32_t paragraphs_ = 0, rows_ = 0, characters_ = 0;
    uint32_t firstShown_ = 0;
    bool full_ = false;
};

}  // namespace fw3::host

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

    // A new page begins; `skip` records of the next database are passed over.
    void NewPage(uint32_t skip) {
        paragraphs_ = rows_ = characters_ = 0;
        skip_ = skip;
        full_ = false;
        t_.StopAtBreaks(false);
    }
    void OnDatabaseFull(DatabaseFull f) { databaseFull_ = std::move(f); }
    void OnRecord(RecordSeen f) { recordSeen_ = std::move(f); }
    // The page goes on in the database at record `done`, whose records
    // before it are not read at all (none is passed over).
    void RecordsDone(uint32_t done) {
        skip_ = 0;
        databaseRecords_ = done;
    }
    bool full() const { return full_; }
    // Records of the database being read, passed over or shown.
    uint32_t databaseRecords() const { return databaseRecords_; }

    void BeginSection(const SectionInfo &info) override {
        databaseRecords_ = 0;
        out_.BeginSection(info);
    }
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
        if (skip_ != 0) return;
        EndFullPage();
        out_.FieldData(field);
    }
    void EndRecord(uint32_t record, uint32_t position) override {
        if (recordSeen_) recordSeen_(databaseRecords_, position);
        if (skip_ != 0) {
            --skip_;
            ++databaseRecords_;
            return;
        }
        EndFullPage();
        ++databaseRecords_;
        out_.EndRecord(record, position);
        ++rows_;
    }
    void EndSection(const SectionInfo &info) override { out_.EndSection(info); }

    // A record comes to a page already full of records: the page ends
    // before it, so that a database that fills its last page exactly ends
    // on it (no page without a record after it). Called by the sink itself
    // at a record's first event, or before a record is read.
    void EndFullPage() {
        if (rows_ < rule_.rows || !databaseFull_) return;
        databaseFull_(databaseRecords_);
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
    uint32_t skip_ = 0;
    uint32_t databaseRecords_ = 0;
    bool full_ = false;
};

}  // namespace fw3::host

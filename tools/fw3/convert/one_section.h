// One section of a document, for --section N: a DocumentSink that passes on
// the events of the section with that index (as ShownContent numbers them)
// and nothing else, the document's own begin and end around it.
//
// Once the section has ended, the next section that begins ends the
// document for the other sink and stops the reading (SectionDone): what
// comes after it is not read, and its damage, if any, is not seen. Damage
// found before the next section begins is passed on, so a --salvage run
// says it.
#pragma once

#include <cstdint>
#include <string>

#include "fw3host/events.h"

namespace fw3::cli {

// Thrown to stop the reading once the section is written; the output is
// complete.
struct SectionDone {};

class OneSection : public host::DocumentSink {
public:
    OneSection(host::DocumentSink &inner, uint32_t index) : inner_(inner), index_(index) {}

    void BeginDocument(const host::DocumentInfo &info) override { document_ = info; }
    void BeginSection(const host::SectionInfo &info) override;
    void ExtendColumns(const host::SectionInfo &info) override {
        if (active_) inner_.ExtendColumns(info);
    }
    void BeginParagraph(const host::ParagraphFormat &format) override {
        if (active_) inner_.BeginParagraph(format);
    }
    void Text(std::u16string_view codes, host::Attributes attributes, host::RunKind kind) override {
        if (active_) inner_.Text(codes, attributes, kind);
    }
    void Tab(host::Attributes attributes) override {
        if (active_) inner_.Tab(attributes);
    }
    void LineBreak() override {
        if (active_) inner_.LineBreak();
    }
    void PageMarker() override {
        if (active_) inner_.PageMarker();
    }
    void EndParagraph() override {
        if (active_) inner_.EndParagraph();
    }
    void CellValue(const host::Cell &cell) override {
        if (active_) inner_.CellValue(cell);
    }
    void EndRow(uint32_t row) override {
        if (active_) inner_.EndRow(row);
    }
    void FieldData(const host::FieldValue &field) override {
        if (active_) inner_.FieldData(field);
    }
    void EndRecord(uint32_t record, uint32_t position) override {
        if (active_) inner_.EndRecord(record, position);
    }
    void EndSection(const host::SectionInfo &info) override;
    void DocumentDamaged(const host::Damage &damage) override {
        if (begun_) inner_.DocumentDamaged(damage);
    }
    // Throws Error(kNoContent) when the document has no such section.
    void EndDocument() override;

private:
    host::DocumentSink &inner_;
    const uint32_t index_;
    host::DocumentInfo document_;
    bool begun_ = false;   // the section has begun (and the document for the other sink)
    bool active_ = false;  // its events are being passed on
    bool ended_ = false;   // the other sink's document has ended
    uint32_t seen_ = 0;    // the highest section index seen
};

}  // namespace fw3::cli

// The events of a stretch of a document kept to be handed on later, in the
// same order, to another sink: for a host that must check what it read
// before it shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/events.h"

namespace fw3::host {

class EventTape : public DocumentSink {
public:
    void BeginSection(const SectionInfo &i) override { Section(kBegin, i); }
    void ExtendColumns(const SectionInfo &i) override { Section(kExtend, i); }
    void BeginParagraph(const ParagraphFormat &f) override {
        formats_.push_back(f);
        Add(kParagraph, static_cast<uint32_t>(formats_.size() - 1));
    }
    void Text(std::u16string_view t, Attributes a, RunKind k) override {
        Add(kText, static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(t.size()), a, k);
        chars_.append(t);
    }
    void Tab(Attributes a) override { Add(kTab, 0, 0, a); }
    void LineBreak() override { Add(kLineBreak); }
    void PageMarker() override { Add(kPageMarker); }
    void EndParagraph() override { Add(kEndParagraph); }
    void CellValue(const Cell &c) override {
        cells_.push_back(c);
        Keep(kCell, cells_.size() - 1, cells_.back().text);
    }
    void EndRow(uint32_t r) override { Add(kEndRow, r); }
    void FieldData(const FieldValue &f) override {
        fieldValues_.push_back(f);
        Keep(kField, fieldValues_.size() - 1, fieldValues_.back().text);
    }
    void EndRecord(uint32_t r, uint32_t position) override { Add(kEndRecord, r, position); }
    void EndSection(const SectionInfo &i) override { Section(kEnd, i); }

    // Hands every event kept to `out`, in order.
    void Replay(DocumentSink &out) const;
    void Clear();

private:
    enum Kind : uint8_t {
        kBegin, kExtend, kParagraph, kText, kTab, kLineBreak, kPageMarker, kEndParagraph,
        kCell, kEndRow, kField, kEndRecord, kEnd
    };
    struct Event {
        Kind kind;
        RunKind run;
        Attributes attributes;
        uint32_t a, b;
    };
    void Add(Kind kind, uint32_t a = 0, uint32_t b = 0, Attributes attributes = 0, RunKind run = RunKind::kText) {
        events_.push_back(Event{kind, run, attributes, a, b});
    }
    void Section(Kind kind, const SectionInfo &i) {
        sections_.push_back(i);
        Add(kind, static_cast<uint32_t>(sections_.size() - 1));
    }
    // A cell's or field's text (at most 500 bytes, the filter's text area),
    // kept in the tape's own bytes: the event holds where, and Replay makes
    // the view again.
    void Keep(Kind kind, size_t index, std::string_view &text) {
        const size_t at = bytes_.size();
        bytes_.append(text);
        Add(kind, static_cast<uint32_t>(index), static_cast<uint32_t>(at), static_cast<Attributes>(text.size()));
        text = {};
    }

    std::vector<Event> events_;
    std::u16string chars_;
    std::string bytes_;
    std::vector<SectionInfo> sections_;
    std::vector<ParagraphFormat> formats_;
    std::vector<Cell> cells_;
    std::vector<FieldValue> fieldValues_;
};

}  // namespace fw3::host

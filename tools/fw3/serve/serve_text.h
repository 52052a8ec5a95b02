// The text of a document's pages as UTF-8, words kept apart: word text, the
// names a section begins with (its own, its columns' and its fields'), cell
// and field texts. What the search index takes in, and where the words
// around a hit are found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "fw3host/codepage.h"
#include "fw3host/events.h"

namespace fw3::cli {

class PageText : public host::DocumentSink {
public:
    // `tick`, when given, is called for every piece of text taken.
    explicit PageText(const host::CodePage &cp, std::function<void()> tick = {})
        : cp_(cp), tick_(std::move(tick)) {}

    std::string text;
    // Called once the text holds kSpill bytes or more: the callee may take
    // it (and clear it). Text left there stops growing at kMax bytes.
    std::function<void(std::string &)> spill;
    static constexpr size_t kSpill = size_t(1) << 16, kMax = size_t(1) << 18;

    void BeginSection(const host::SectionInfo &i) override {
        if (i.index <= last_) return;  // a section a page begins inside: named where it began
        last_ = i.index;
        Bytes(i.name);
        for (const host::Column &c : i.columns) Bytes(c.name);
        for (const host::Field &f : i.fields) Bytes(f.name);
    }
    void Text(std::u16string_view codes, host::Attributes, host::RunKind) override {
        Taken();
        if (text.size() < kMax) cp_.Append(text, codes);
    }
    void Tab(host::Attributes) override { text += ' '; }
    void LineBreak() override { text += ' '; }
    void EndParagraph() override { text += ' '; }
    void CellValue(const host::Cell &c) override { Bytes(c.text); }
    void FieldData(const host::FieldValue &f) override { Bytes(f.text); }

private:
    void Bytes(std::string_view bytes) {
        Taken();
        if (text.size() >= kMax) return;
        cp_.Append(text, bytes);
        text += ' ';
    }
    void Taken() {
        if (tick_) tick_();
        if (spill && text.size() >= kSpill) spill(text);
    }
    const host::CodePage &cp_;
    std::function<void()> tick_;
    uint32_t last_ = 0;
};

}  // namespace fw3::cli

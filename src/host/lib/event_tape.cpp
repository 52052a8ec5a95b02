/*
 * Hands a recorded stretch of events to another sink in the order they arrived. Each event is a
 * small record whose numbers index or slice the tape's side stores, so events and stores must stay
 * in step. Replay leaves the tape unchanged and can be repeated.
 */
#include "event_tape.h"

#include <string_view>

namespace fw3::host {

void EventTape::Replay(DocumentSink &out) const {
    for (const Event &e : events_) {
        switch (e.kind) {
            case kBegin: out.BeginSection(sections_[e.a]); break;
            case kExtend: out.ExtendColumns(sections_[e.a]); break;
            case kEnd: out.EndSection(sections_[e.a]); break;
            case kParagraph: out.BeginParagraph(formats_[e.a]); break;
            // `a` and `b` are start and length in UTF-16 units: after "ab", the text "cde" is kept
            // as 2 and 3.
            case kText: out.Text(std::u16string_view(chars_).substr(e.a, e.b), e.attributes, e.run); break;
            case kTab: out.Tab(e.attributes); break;
            case kLineBreak: out.LineBreak(); break;
            case kPageMarker: out.PageMarker(); break;
            case kEndParagraph: out.EndParagraph(); break;
            case kCell: {
                // The stored cell's own text view is empty, so a copy gets a view of the tape's
                // bytes, with `attributes` holding the length.
                Cell c = cells_[e.a];
                c.text = std::string_view(bytes_).substr(e.b, e.attributes);
                out.CellValue(c);
                break;
            }
            case kEndRow: out.EndRow(e.a); break;
            case kField: {
                FieldValue f = fieldValues_[e.a];
                f.text = std::string_view(bytes_).substr(e.b, e.attributes);
                out.FieldData(f);
                break;
            }
            case kEndRecord: out.EndRecord(e.a, e.b); break;
        }
    }
}

void EventTape::Clear() {
    events_.clear();
    chars_.clear();
    bytes_.clear();
    sections_.clear();
    formats_.clear();
    cells_.clear();
    fieldValues_.clear();
}

}  // namespace fw3::host

// The section start: the announcement of the current section, its type and
// what its kind describes (walk/kinds.h), then its name.
#include "walk/section.h"

#include <cstdint>

#include "document/blocks.h"
#include "instance/output.h"
#include "instance/reads.h"
#include "table/table.h"
#include "walk/kinds.h"

namespace fw3 {
namespace {

// Decodes an encoded name of `length` bytes at the stream position into
// textBuf. A 0 byte opens an escape: 0, 0 stands for a 0 byte; 0 and any
// other byte run up to and including the next 0 byte and stand for one 0
// byte. Whole items are consumed until `length` bytes have been; the text
// ends at the end of the data. Characters beyond the buffer are dropped.
void DecodeName(FilterProc *p, int16_t length) {
    int stored = 0;
    auto store = [&](char c) {
        if (stored < kTextBufSize - 1) p->textBuf[stored++] = c;
    };
    for (int consumed = 0; consumed < length;) {
        uint16_t b = GetByte(p);
        if (b == kEndOfData) break;
        ++consumed;
        if (b != kByteEscape) {
            store(static_cast<char>(b));
            continue;
        }
        b = GetByte(p);
        if (b == kEndOfData) break;
        ++consumed;
        if (b != kByteEscape) {
            // The escape's own bytes, up to its closing 0.
            do {
                b = GetByte(p);
                if (b == kEndOfData) break;
                ++consumed;
            } while (b != kByteEscape);
        }
        store('\0');
        if (b == kEndOfData) break;
    }
    p->textBuf[stored] = '\0';
}

// Announces the name of the frame at the top of the FrameStack, as its
// kind names it: a word frame with name id 0 has no name; a table frame's
// name id is looked up whatever it is. A name block missing from the file
// gives the empty name.
void AnnounceName(FilterProc *p, const FrameLevel &frame, Naming naming) {
    const uint32_t resume = Tell(p);
    Seek(p, frame.start + kOffNameId);
    const uint16_t nameId = GetWord(p);
    if (nameId == 0 && naming == Naming::kUnlessZero) {
        Seek(p, resume);
        return;
    }
    p->textBuf[0] = '\0';
    const uint32_t nameBlock = FindBlockById(p, frame.end, nameId);
    if (nameBlock != kNotFound) {
        Seek(p, nameBlock + kOffNameLength);
        const int16_t length = static_cast<int16_t>(GetWord(p));
        const uint16_t offset = GetWord(p);
        Seek(p, nameBlock + offset);
        DecodeName(p, length);
    }
    OutSectionName(p, p->textBuf);
    Seek(p, resume);
}

}  // namespace

void AnnounceSection(FilterProc *p) {
    const FrameLevel &frame = DepthEntry(p);
    const FrameKind &kind = KindOf(frame.kind);
    if (kind.announce != nullptr) kind.announce(p);
    if (kind.naming != Naming::kNone && p->extraCount == 0) AnnounceName(p, frame, kind.naming);
    p->enteredFrame = 0;
}

}  // namespace fw3

// The readers' contract with the read dispatch. A reader works on the frame
// at frameStack[level], emits a bounded amount of content and returns one
// of these results; the walk that places the instance on a frame answers
// with the same names.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"

namespace fw3 {

enum class ReadResult : uint16_t {
    // The section is finished: the stream stands where the walk goes on, and
    // a reader that finished the top-level frame has set frameKind to 255.
    // From the walk: a frame was entered.
    kFinished = 0,
    // The host stopped the read at a break; the reader is called again.
    kStopped = 1,
    // Inside the text decoder: an escape was acted on and decoding goes on.
    kGoOn = 2,
    // A row holds more cells than the table has columns: the columns are to
    // be announced again before the row is read.
    kExtendColumns = 4,
    // Nothing was read: the frame's kind has no reader, or the walk met the
    // end of the file before a frame.
    kNothing = 0xFFFF,
};

using Reader = ReadResult (*)(FilterProc *);

}  // namespace fw3

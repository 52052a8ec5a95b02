// The floor's loop: every byte of a HostFile read in 2048-byte windows, one
// indirect call per byte to the host's OutChar. Compiled into the benchmark
// program and into a shared library of its own (far_routine.cpp), so that
// its calls can come from another loaded image, as those of a filter
// loaded with dlopen do.
#pragma once

#include <cstdint>

#include "fw3filter/fw3filter.h"

namespace fw3::bench {

inline void FloorRead(HostFile *f, OutCharFn fn, uint8_t (&window)[2048]) {
    for (;;) {
        uint32_t count = 0;
        if (f->Read(f, window, sizeof window, &count) != 0 || count == 0) break;
        for (uint32_t i = 0; i < count; ++i) fn(window[i], 0, 0);
    }
}

}  // namespace fw3::bench

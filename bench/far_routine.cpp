// The floor's loop in a shared library of its own: its calls to the host's
// OutChar, in the benchmark program, cross from one loaded image to another
// as the calls of the filter loaded with dlopen do (on some processors such
// calls cost more than calls within one image).
#include <cstdint>

#include "floor.h"

extern "C" __attribute__((visibility("default"))) void Fw3BenchFarFloor(HostFile *f, OutCharFn fn) {
    uint8_t window[2048];
    fw3::bench::FloorRead(f, fn, window);
}

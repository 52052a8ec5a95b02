// The floor's output routine in a shared library of its own, so that the
// floor's indirect calls cross from one loaded image to another as the
// calls of a filter loaded with dlopen do (on some processors such calls
// cost more than calls within one image). The same work as the host's
// OutChar: one count.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) uint64_t *fw3BenchFarCounts[1];
__attribute__((visibility("default"))) int32_t Fw3BenchFarChar(uint16_t, uint32_t user1, uint32_t) {
    ++*fw3BenchFarCounts[user1];
    return 0;
}
}

// libFuzzer entry: see fuzz/targets.h.
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fw3::fuzz::Restore(data, size); }

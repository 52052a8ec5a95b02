// Finding and loading the filter library, with a message that names every
// place looked at when none serves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fw3host/filter_library.h"

namespace fw3::host {

// The library that `where` selects (see FilterLocation): the explicit path
// or FW3_FILTER alone when given, or else the first of `candidates` that
// exists. Throws Error(kLoad), one line: where the path came from and why
// it did not load (and the candidates before it that were not there), or,
// when no candidate exists, every place looked in.
std::unique_ptr<FilterLibrary> LoadFilterLibrary(const FilterLocation &where,
                                                 const std::vector<std::string> &candidates = DefaultFilterCandidates());

}  // namespace fw3::host

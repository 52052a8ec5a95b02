// The section start of the frame the walk stands on.
#pragma once

#include "instance/filter_proc.h"

namespace fw3 {

// The section's type, a table's columns or fields, and the frame's name.
void AnnounceSection(FilterProc *p);

}  // namespace fw3

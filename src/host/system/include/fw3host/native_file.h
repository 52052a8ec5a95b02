// The system's handle of an open file, as the operating-system layer and
// the host's file (fw3host/host_file.h) pass it.
#pragma once

namespace fw3::host {

#if defined(_WIN32)
using NativeFile = void *;  // a HANDLE
#else
using NativeFile = int;  // a descriptor
#endif

}  // namespace fw3::host

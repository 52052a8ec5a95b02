// Work directories on Windows: none. Outputs there are made beside their
// final names, doomed until they are complete (output_windows.cpp), and a
// rename within one directory takes no lock of the whole volume, so the
// reasons for a work directory do not arise; convert goes on without one
// when it cannot be made.
#include "fw3host/errors.h"
#include "output/output.h"

namespace fw3::cli {

WorkDir::WorkDir(const OutputDir &) {
    throw host::Error(host::Error::Kind::kOutput, "work directories are not used on Windows");
}

WorkDir::~WorkDir() = default;

void RemoveStaleWorkDirs(const OutputDir &) {}

}  // namespace fw3::cli

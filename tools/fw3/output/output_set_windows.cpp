// The names of output_set.h given on Windows. A console event's cleanup
// runs on a thread of its own and waits for the Making under way (cleanup_
// windows.cpp): each name is given and registered in one, so the cleanup
// finds every name given before the last and removes them.
#include <windows.h>

#include <vector>

#include "output/cleanup.h"
#include "fw3host/windows_system.h"
#include "output/output_set.h"

namespace fw3::cli {

void OutputSet::CommitAll() {
    std::vector<TempName> given;
    std::vector<const AtomicOutput *> committed;
    given.reserve(files_.size());
    try {
        for (AtomicOutput &file : files_) {
            Making making;
            file.Commit();
            given.emplace_back(file.path(), TempName::Kind::kFile);
            committed.push_back(&file);
        }
    } catch (...) {
        for (const AtomicOutput *file : committed) DeleteFileW(host::windows::SystemPath(file->path()).c_str());
        throw;
    }
    // All are there: the registrations go (given's destructors).
}

}  // namespace fw3::cli

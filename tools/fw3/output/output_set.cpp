#include "output/output_set.h"

#include <vector>

#include "output/cleanup.h"

namespace fw3::cli {

// The signals are held back while the names are given, and each name is
// given and registered in one Making: the cleanup of an ending signal
// finds every name given before it and removes them.
void OutputSet::CommitAll() {
    HeldSignals held;
    std::vector<TempName> given;
    std::vector<const AtomicOutput *> committed;
    given.reserve(files_.size());
    try {
        for (AtomicOutput &file : files_) {
            // The name and its registration in one step, for the cleanup.
            Making making;
            file.Commit();
            given.push_back(file.FinalName());
            committed.push_back(&file);
        }
    } catch (...) {
        for (const AtomicOutput *file : committed) file->RemoveFinal();
        throw;
    }
    // All are there: the registrations go (given's destructors).
}

}  // namespace fw3::cli

// The outputs of one document that appear together: with --to csv, one file
// per table section. Each is an AtomicOutput; CommitAll gives them their
// names one after another, and until the last has its own, every name
// given is registered for the cleanup of an ending signal (cleanup.h), so
// that whatever ends the process (short of SIGKILL or a crash of the
// system) leaves all of the document's files or none. A run that resumes
// (convert --skip-existing) can then take any one of them for all.
#pragma once

#include <list>
#include <string>

#include "output/output.h"

namespace fw3::cli {

class OutputSet {
public:
    AtomicOutput &Add(const OutputDir &dir, const std::string &name, const WorkDir *work = nullptr) {
        return files_.emplace_back(dir, name, work);
    }
    // Throws host::Error(kOutput) when one cannot be committed; the ones
    // committed before it are removed again.
    void CommitAll();
    bool empty() const { return files_.empty(); }

private:
    std::list<AtomicOutput> files_;
};

}  // namespace fw3::cli

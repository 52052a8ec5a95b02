#include "output/output_set.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "output/cleanup.h"

namespace fw3::cli {
namespace {

// The signals that would end the process are held back in this thread
// while the names are given: a signal for the process goes to another
// thread, whose cleanup waits for the name under way and then removes the
// ones registered; with no other thread, it comes once all are given and
// nothing is registered any more. Faults stay deliverable.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigfillset(&held);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

private:
    sigset_t before_;
};

}  // namespace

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
            given.emplace_back(file.dirFd(), file.name(), TempName::Kind::kFile);
            committed.push_back(&file);
        }
    } catch (...) {
        for (const AtomicOutput *file : committed) unlinkat(file->dirFd(), file->name().c_str(), 0);
        throw;
    }
    // All are there: the registrations go (given's destructors).
}

}  // namespace fw3::cli

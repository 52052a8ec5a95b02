#include "output/cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace fw3::cli {

struct Chunk;

// A registered name: the handler reads the slots without locks; a slot's
// name is written before its descriptor is set and stays valid while the
// descriptor is set.
struct TempSlot {
    std::atomic<int> dirFd{-1};
    std::atomic<bool> taken{false};
    Chunk *owner = nullptr;
    int flags = 0;  // for unlinkat
    char name[256] = {};
};

// Slots come in chunks that are linked on demand and never freed, so that
// the handler can walk them at any moment.
struct Chunk {
    static constexpr int kSlots = 256;
    TempSlot slots[kSlots];
    std::atomic<int> taken{0};
    std::atomic<Chunk *> next{nullptr};
};

namespace {

class Registry {
public:
    TempSlot *Take() {
        for (Chunk *c = &first_;;) {
            for (int i = 0; i < Chunk::kSlots && c->taken.load() < Chunk::kSlots; ++i) {
                bool expected = false;
                if (c->slots[i].taken.compare_exchange_strong(expected, true)) {
                    c->taken.fetch_add(1);
                    c->slots[i].owner = c;
                    return &c->slots[i];
                }
            }
            Chunk *next = c->next.load();
            if (next == nullptr) {
                auto *fresh = new Chunk;
                if (c->next.compare_exchange_strong(next, fresh)) {
                    next = fresh;
                } else {
                    delete fresh;  // another thread linked one first
                }
            }
            c = next;
        }
    }
    // Removes what the set slots name (from a signal handler).
    void RemoveAll() {
        for (Chunk *c = &first_; c != nullptr; c = c->next.load())
            for (TempSlot &s : c->slots) {
                const int fd = s.dirFd.load();
                if (fd >= 0) unlinkat(fd, s.name, s.flags);
            }
    }

private:
    Chunk first_;
};

Registry gFiles;
// Work directories, removed after the files in them.
Registry gDirs;

std::atomic<int> gMaking{0};
std::atomic<bool> gStopping{false};
// This thread's part: 0 outside, 2 counted in gMaking, 1 on the way in or out.
thread_local volatile sig_atomic_t tMaking = 0;
// Makings of this thread inside one another: only the outermost counts.
thread_local int tMakingDepth = 0;

extern "C" void CleanupOnSignal(int sig) {
    gStopping.store(true);
    // The other threads' names under way are registered when they are
    // made; this thread's own, if any, cannot be waited for.
    const int own = tMaking != 0 ? 1 : 0;
    while (gMaking.load() > own) {
    }
    gFiles.RemoveAll();
    gDirs.RemoveAll();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The current disposition of a signal.
void (*Disposition(int sig))(int) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0) return SIG_IGN;  // not a signal this system has
    return (now.sa_flags & SA_SIGINFO) != 0 ? nullptr : now.sa_handler;
}

}  // namespace

TempName::TempName(int dirFd, const std::string &name, Kind kind) {
    if (name.size() >= sizeof slot_->name) throw std::length_error("temporary name too long: " + name);
    Registry &registry = kind == Kind::kFile ? gFiles : gDirs;
    slot_ = registry.Take();
    std::memcpy(slot_->name, name.c_str(), name.size() + 1);
    slot_->flags = kind == Kind::kFile ? 0 : AT_REMOVEDIR;
    slot_->dirFd.store(dirFd);
}

void TempName::Release() {
    if (slot_ == nullptr) return;
    slot_->dirFd.store(-1);
    Chunk *owner = slot_->owner;
    slot_->taken.store(false);
    owner->taken.fetch_sub(1);
    slot_ = nullptr;
}

Making::Making() {
    if (tMakingDepth++ > 0) return;
    tMaking = 1;
    gMaking.fetch_add(1);
    tMaking = 2;
    if (gStopping.load()) {
        // The process is about to end: nothing more is made.
        tMaking = 1;
        gMaking.fetch_sub(1);
        tMaking = 0;
        for (;;) pause();
    }
}

Making::~Making() {
    if (--tMakingDepth > 0) return;
    tMaking = 1;
    gMaking.fetch_sub(1);
    tMaking = 0;
}

void InstallCleanupHandlers() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction sa {};
    sa.sa_handler = &CleanupOnSignal;
    sigfillset(&sa.sa_mask);
    auto install = [&](int sig) {
        // A signal ignored from the start (nohup, a background job) stays
        // ignored.
        if (Disposition(sig) == SIG_DFL) sigaction(sig, &sa, nullptr);
    };
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU, SIGIO,
#ifdef SIGPWR
                    SIGPWR,
#endif
#ifdef SIGSTKFLT
                    SIGSTKFLT,
#endif
                    // The faults too, unless a handler of their own (a
                    // sanitizer's) is installed already.
                    SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP})
        install(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
    if (Disposition(SIGXFSZ) == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
}

struct HeldSignals::Before {
    sigset_t mask;
};

HeldSignals::HeldSignals() : before_(std::make_unique<Before>()) {
    sigset_t held;
    sigfillset(&held);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before_->mask);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_->mask, nullptr); }

}  // namespace fw3::cli

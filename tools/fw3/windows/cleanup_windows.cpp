// The cleanup of cleanup.h on Windows. The console's control events take
// the place of signals: the handler runs on a thread of its own (not inside
// an interrupted one, as a signal does), so plain locks serve. It waits for
// the names under way, lets no new one begin, removes what is registered,
// files before directories, and then ends the process as the event would
// have.
//
// Most outputs need none of it: they are doomed to be deleted from the
// moment they are made until they are complete (output_windows.cpp), which
// holds whatever ends the process, a TerminateProcess included.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "output/cleanup.h"
#include "fw3host/windows_system.h"
#include "sys/platform.h"

namespace fw3::cli {

struct TempSlot {
    std::wstring path;
    bool directory = false;
};

namespace {

std::mutex gLock;  // guards gSlots
std::set<TempSlot *> *gSlots = new std::set<TempSlot *>;  // never freed: the handler may run at any time
// Held shared by every Making, and for good by the handler once it runs.
std::shared_mutex gMaking;
std::atomic<bool> gStopping{false};

constexpr UINT kInterruptedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

void RemoveRegistered() {
    std::lock_guard lock(gLock);
    for (const bool directories : {false, true})
        for (TempSlot *s : *gSlots) {
            if (s->directory != directories) continue;
            if (directories) {
                RemoveDirectoryW(s->path.c_str());
            } else {
                DeleteFileW(s->path.c_str());
            }
        }
}

// Every control event ends the process, as the console's Ctrl-C does
// (STATUS_CONTROL_C_EXIT): ended here, not by the default handler, which
// some systems let end it with status 0, a success. TerminateProcess runs
// nothing more of the program (no handler of atexit, no flush of a
// partial output); the outputs doomed until complete go with their
// handles.
BOOL WINAPI CleanupOnEvent(DWORD) {
    gStopping.store(true);
    gMaking.lock();
    RemoveRegistered();
    platform::GiveBackConsole();
    TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}

}  // namespace

TempName::TempName(const std::string &path, Kind kind) {
    auto *slot = new TempSlot;
    slot->path = host::windows::SystemPath(path);
    slot->directory = kind == Kind::kDirectory;
    std::lock_guard lock(gLock);
    gSlots->insert(slot);
    slot_ = slot;
}

void TempName::Release() {
    if (slot_ == nullptr) return;
    {
        std::lock_guard lock(gLock);
        gSlots->erase(slot_);
    }
    delete slot_;
    slot_ = nullptr;
}

// Makings of this thread inside one another: only the outermost holds the
// lock (a second shared hold could wait behind the handler's).
thread_local int tMakingDepth = 0;

Making::Making() {
    if (tMakingDepth++ > 0) return;
    gMaking.lock_shared();
    if (gStopping.load()) {
        // The process is about to end: nothing more is made.
        gMaking.unlock_shared();
        for (;;) Sleep(INFINITE);
    }
}

Making::~Making() {
    if (--tMakingDepth > 0) return;
    gMaking.unlock_shared();
}

void InstallCleanupHandlers() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    SetConsoleCtrlHandler(&CleanupOnEvent, TRUE);
}

// A console event's cleanup runs on a thread of its own and waits for the
// Making under way: nothing to hold back.
struct HeldSignals::Before {};
HeldSignals::HeldSignals() = default;
HeldSignals::~HeldSignals() = default;

}  // namespace fw3::cli

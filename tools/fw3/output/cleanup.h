// What an ending signal must not leave behind: the temporary files and work
// directories that exist under a name while a run writes its outputs. Each
// is registered before it is made and unregistered once it is gone or has
// its final name; the handler of every signal that would end the process
// removes what is registered, files before directories, and then ends the
// process as the signal would have. On Windows the console's control
// events (Ctrl-C, Ctrl-Break, the console closed, logoff, shutdown) take the
// signals' place (cleanup_windows.cpp).
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace fw3::cli {

struct TempSlot;

// One name in one directory, registered for as long as the object lives
// (or until Release). Registering takes no lock and never fails for want
// of room.
class TempName {
public:
    enum class Kind { kFile, kDirectory };
    TempName() = default;
#if defined(_WIN32)
    // The name by its whole path (UTF-8).
    TempName(const std::string &path, Kind kind);
#else
    // `name` must be shorter than 256 bytes.
    TempName(int dirFd, const std::string &name, Kind kind);
#endif
    ~TempName() { Release(); }
    TempName(const TempName &) = delete;
    TempName &operator=(const TempName &) = delete;
    TempName(TempName &&other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
    TempName &operator=(TempName &&other) noexcept {
        if (this != &other) {
            Release();
            slot_ = other.slot_;
            other.slot_ = nullptr;
        }
        return *this;
    }
    void Release();

private:
    TempSlot *slot_ = nullptr;
};

// A temporary name is made and registered inside a Making: the cleanup of
// a signal waits for those under way and lets no new one begin, so that
// nothing is made after the cleanup has looked. A Making inside another of
// the same thread is part of it.
class Making {
public:
    Making();
    ~Making();
    Making(const Making &) = delete;
    Making &operator=(const Making &) = delete;
};

// The signals that would end the process held back in this thread while
// it lives (on Windows, whose console events come on a thread of their
// own, nothing): a signal for the process goes to another thread, whose
// cleanup waits for the Making under way; with no other thread, it comes
// once the object is gone. Faults stay deliverable.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

private:
    struct Before;
    std::unique_ptr<Before> before_;
};

// Installs the cleanup for every signal whose default action ends the
// process (and that was not ignored when the program started). A file-size
// limit (SIGXFSZ) is not fatal: the write fails with "File too large" and
// the output is given up like any failed write.
void InstallCleanupHandlers();

}  // namespace fw3::cli

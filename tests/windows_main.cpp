// The main of the test programs on Windows (in place of gtest_main).
//
// On Windows, GoogleTest keeps its thread-local values (the trace stack of
// SCOPED_TRACE, the result reporter) with a thread of its own for each
// thread that uses them, which waits for that thread to end and then frees
// its values. Started for the main thread, that thread is still waiting
// when the program exits, and the exit kills it; wine 8 (Debian 12)
// sometimes crashes with a segmentation fault while it kills a thread at
// the exit of a process, after every test passed.
//
// So the tests run on a thread of their own: when it ends, the thread that
// waits for it wakes, frees the values and ends by itself, and the program
// waits for it (for every thread started during the run) before it exits
// with the one thread it began with.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <set>
#include <system_error>
#include <thread>

namespace {

// The threads of this process other than the calling one.
std::set<DWORD> OtherThreads() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId())
            ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// Waits for each thread that is not in `before` to end, up to ten seconds
// each: they are GoogleTest's, which end as soon as the run's thread has.
void WaitForThreadsStartedSince(const std::set<DWORD> &before) {
    for (DWORD id : OtherThreads()) {
        if (before.count(id) != 0) continue;
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        if (thread == nullptr) continue;  // ended meanwhile
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const std::set<DWORD> before = OtherThreads();
    int result = 1;
    auto tests = [&] {
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    };
    try {
        std::thread run(tests);
        run.join();
    } catch (const std::system_error &) {
        // No thread to be had (the machine is out of them): the tests run
        // here, as with GoogleTest's own main.
        tests();
    }
    WaitForThreadsStartedSince(before);
    return result;
}

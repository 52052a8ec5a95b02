// platform/: the memory the filter takes from the system.
#include "platform/memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace fw3 {

#if defined(_WIN32)

void *LocalBlockAlloc(size_t size) {
    HLOCAL handle = LocalAlloc(LMEM_ZEROINIT | LMEM_FIXED, size);  // flags 64
    // A fixed block's handle is its address, so the lock yields the pointer that LocalBlockFree
    // later turns back into a handle.
    return handle ? LocalLock(handle) : nullptr;
}

void LocalBlockFree(void *address) {
    if (address == nullptr) return;
    HLOCAL handle = LocalHandle(address);
    if (handle) LocalFree(handle);
}

void *GlobalBlockAlloc(size_t size, MemHandle *handle) {
    HGLOBAL h = GlobalAlloc(GMEM_ZEROINIT | GMEM_FIXED, size);  // flags 64
    if (!h) return nullptr;
    void *address = GlobalLock(h);
    // The caller gets null and no handle in this case, so the block has to be released here or it
    // would leak.
    if (!address) {
        GlobalFree(h);
        return nullptr;
    }
    *handle = h;
    return address;
}

void GlobalBlockFree(MemHandle handle) {
    GlobalUnlock(static_cast<HGLOBAL>(handle));
    GlobalFree(static_cast<HGLOBAL>(handle));
}

#else

void *LocalBlockAlloc(size_t size) { return std::calloc(1, size); }
void LocalBlockFree(void *address) { std::free(address); }

void *GlobalBlockAlloc(size_t size, MemHandle *handle) {
    void *address = std::calloc(1, size);
    // The address doubles as the handle, which is why GlobalBlockFree can pass it straight to
    // free; on failure *handle keeps its old value.
    if (address) *handle = address;
    return address;
}

void GlobalBlockFree(MemHandle handle) { std::free(handle); }

#endif

}  // namespace fw3

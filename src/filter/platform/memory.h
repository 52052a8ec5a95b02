// Zero-filled memory for the two records the filter owns: the instance
// (local memory, released by its address) and the stream (global memory,
// released by its handle). On Windows these are the platform's local and
// global memory services; elsewhere calloc and free.
#pragma once

#include <cstddef>

namespace fw3 {

using MemHandle = void *;

// A fixed, zero-filled block from the local memory service, or null.
void *LocalBlockAlloc(size_t size);
// Releases a block from LocalBlockAlloc by its address; does nothing for an
// address the service does not know.
void LocalBlockFree(void *address);

// A fixed, zero-filled block from the global memory service; its handle is
// stored at *handle. Null when no memory can be had.
void *GlobalBlockAlloc(size_t size, MemHandle *handle);
void GlobalBlockFree(MemHandle handle);

}  // namespace fw3

// ICU's allocations with a reserve behind them, for a one-shot run under a
// tight memory limit.
#pragma once

#include <cstddef>

namespace corridex {

// Makes ICU take its memory from the heap and, where the heap has none, from
// a reserve of 1 MiB set aside when the program was loaded; when that is used
// up too, the program says "corridex: out of memory" and ends with status 1.
// ICU 72 does not survive every failed allocation (ures_getByKeyWithFallback
// reads through a null one while the stamp's formatter loads its symbols).
// Called first thing, before ICU's first allocation (blocks it took from the
// heap before would still be given back to the heap). False where ICU
// refused the functions.
bool giveIcuAReserve();

// The allocator's parts, for its tests: a block of size bytes from the
// heap, or from the reserve when heapFails; its bytes kept through a resize;
// and whether a block is the reserve's (never given back).
void* icuAllocate(std::size_t size, bool heapFails);
void* icuResize(void* block, std::size_t size, bool heapFails);
void icuRelease(void* block);
bool inIcuReserve(const void* block);

} // namespace corridex

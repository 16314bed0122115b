#include "scanner/icu_reserve.h"

#include <unicode/uclean.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace corridex {
namespace {

constexpr std::size_t reserveSize = std::size_t{1} << 20;
constexpr std::size_t grain = alignof(std::max_align_t);

// Zero pages until used: address space, no memory.
alignas(std::max_align_t) unsigned char reserve[reserveSize];
std::atomic<std::size_t> reserveUsed{0};

// Every block's size sits in front of it, the heap's as the reserve's, for a
// resize to copy; the block starts a grain after.
constexpr std::size_t headerSize = (sizeof(std::size_t) + grain - 1) / grain * grain;

[[noreturn]] void outOfMemory() {
    static const char line[] = "corridex: out of memory\n";
    // The one line is all that can be given: nothing that allocates.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(1);
}

// Writes the size alone: a block moved by realloc keeps its bytes.
void* headed(void* base, std::size_t size) {
    new (base) std::size_t(size);
    return static_cast<unsigned char*>(base) + headerSize;
}

void* baseOf(void* block) {
    return static_cast<unsigned char*>(block) - headerSize;
}

std::size_t sizeOf(void* block) {
    return *std::launder(static_cast<std::size_t*>(baseOf(block)));
}

void* fromReserve(std::size_t size) {
    if (size > reserveSize) {
        outOfMemory();
    }
    // At least one grain: even an empty block's address lies inside the
    // reserve, which is how a release knows it.
    const std::size_t need =
        headerSize + std::max<std::size_t>((size + grain - 1) / grain, 1) * grain;
    if (need > reserveSize) {
        outOfMemory();
    }
    const std::size_t at = reserveUsed.fetch_add(need, std::memory_order_relaxed);
    if (at > reserveSize - need) {
        outOfMemory();
    }
    return headed(reserve + at, size);
}

void* fromHeap(std::size_t size, bool heapFails) {
    void* base =
        heapFails || size > SIZE_MAX - headerSize ? nullptr : std::malloc(headerSize + size);
    return base != nullptr ? headed(base, size) : nullptr;
}

void* allocate(const void* /*context*/, std::size_t size) {
    return icuAllocate(size, false);
}

void* resize(const void* /*context*/, void* block, std::size_t size) {
    return icuResize(block, size, false);
}

void release(const void* /*context*/, void* block) {
    icuRelease(block);
}

} // namespace

bool inIcuReserve(const void* block) {
    const auto* byte = static_cast<const unsigned char*>(block);
    const std::less<> before; // a total order for any two pointers
    return !before(byte, reserve) && before(byte, reserve + reserveSize);
}

void* icuAllocate(std::size_t size, bool heapFails) {
    if (void* block = fromHeap(size, heapFails)) {
        return block;
    }
    return fromReserve(size);
}

void* icuResize(void* block, std::size_t size, bool heapFails) {
    if (block == nullptr) {
        return icuAllocate(size, heapFails);
    }
    if (!inIcuReserve(block) && !heapFails && size <= SIZE_MAX - headerSize) {
        if (void* base = std::realloc(baseOf(block), headerSize + size)) {
            return headed(base, size);
        }
    }
    // A reserve block, or a heap block the heap could not grow (realloc left
    // it as it was): moved whole.
    void* moved = icuAllocate(size, heapFails);
    std::memcpy(moved, block, std::min(size, sizeOf(block)));
    icuRelease(block);
    return moved;
}

void icuRelease(void* block) {
    if (block != nullptr && !inIcuReserve(block)) {
        std::free(baseOf(block));
    }
}

bool giveIcuAReserve() {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, allocate, resize, release, &status);
    return U_SUCCESS(status) != 0;
}

} // namespace corridex

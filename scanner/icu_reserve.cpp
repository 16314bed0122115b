#include "scanner/icu_reserve.h"

#include <unicode/uclean.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corridex {
namespace {

constexpr std::size_t reserveSize = std::size_t{1} << 20;
constexpr std::size_t grain = alignof(std::max_align_t);

// Zero pages until used: address space, no memory.
alignas(std::max_align_t) unsigned char reserve[reserveSize];
std::atomic<std::size_t> reserveUsed{0};

// A reserve block's size sits in front of it, for a resize to copy.
struct BlockHeader {
    std::size_t size;
    alignas(std::max_align_t) unsigned char start[1];
};
constexpr std::size_t headerSize = offsetof(BlockHeader, start);

[[noreturn]] void outOfMemory() {
    static const char line[] = "corridex: out of memory\n";
    // The one line is all that can be given: nothing that allocates.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(1);
}

void* fromReserve(std::size_t size) {
    if (size > reserveSize) {
        outOfMemory();
    }
    const std::size_t need = headerSize + (size + grain - 1) / grain * grain;
    if (need > reserveSize) {
        outOfMemory();
    }
    const std::size_t at = reserveUsed.fetch_add(need, std::memory_order_relaxed);
    if (at > reserveSize - need) {
        outOfMemory();
    }
    auto* header = new (reserve + at) BlockHeader{size, {}};
    return header->start;
}

std::size_t reserveBlockSize(const void* block) {
    const auto* header =
        reinterpret_cast<const BlockHeader*>(static_cast<const unsigned char*>(block) - headerSize);
    return header->size;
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
    return byte >= reserve && byte < reserve + reserveSize;
}

void* icuAllocate(std::size_t size, bool heapFails) {
    if (void* block = heapFails ? nullptr : std::malloc(size)) {
        return block;
    }
    return fromReserve(size);
}

void* icuResize(void* block, std::size_t size, bool heapFails) {
    if (block == nullptr) {
        return icuAllocate(size, heapFails);
    }
    if (!inIcuReserve(block)) {
        if (void* moved = heapFails ? nullptr : std::realloc(block, size)) {
            return moved;
        }
        outOfMemory(); // a heap block's size is not known here to copy it
    }
    void* moved = icuAllocate(size, heapFails);
    std::memcpy(moved, block, std::min(size, reserveBlockSize(block)));
    return moved;
}

void icuRelease(void* block) {
    if (!inIcuReserve(block)) {
        std::free(block);
    }
}

bool giveIcuAReserve() {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, allocate, resize, release, &status);
    return U_SUCCESS(status) != 0;
}

} // namespace corridex

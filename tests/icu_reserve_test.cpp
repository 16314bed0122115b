// ICU's allocator: where the heap has nothing, blocks come from the reserve,
// keep their bytes through a resize and are never handed to free().
#include "scanner/icu_reserve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace corridex {
namespace {

TEST(IcuReserve, TakesOverWhereTheHeapFailsAndKeepsEveryByte) {
    void* heap = icuAllocate(24, false);
    EXPECT_FALSE(inIcuReserve(heap));
    std::memcpy(heap, "from the heap", 14);

    // The heap fails from here on: a new block, a heap block grown, a reserve
    // block grown and shrunk.
    void* spare = icuAllocate(5, true);
    ASSERT_TRUE(inIcuReserve(spare));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(spare) % alignof(std::max_align_t), 0U);
    std::memcpy(spare, "five", 5);
    void* grown = icuResize(spare, 4000, true);
    ASSERT_TRUE(inIcuReserve(grown));
    EXPECT_STREQ(static_cast<const char*>(grown), "five");
    std::memset(static_cast<char*>(grown) + 5, 'x', 3995);
    void* shrunk = icuResize(grown, 3, true);
    EXPECT_EQ(std::string(static_cast<const char*>(shrunk), 3), "fiv");
    void* fresh = icuResize(nullptr, 16, true);
    EXPECT_TRUE(inIcuReserve(fresh));

    // Reserve blocks are not the heap's: releasing them changes nothing.
    for (void* block : {spare, grown, shrunk, fresh}) {
        icuRelease(block);
    }
    void* back = icuResize(heap, 64, false);
    EXPECT_STREQ(static_cast<const char*>(back), "from the heap");
    // A heap block the heap cannot grow moves to the reserve whole.
    void* moved = icuResize(back, 4096, true);
    EXPECT_TRUE(inIcuReserve(moved));
    EXPECT_STREQ(static_cast<const char*>(moved), "from the heap");
}

// A block the reserve cannot hold, whole or after what it gave, ends the
// program with the one line rather than reaching past the reserve.
TEST(IcuReserveDeathTest, SaysOutOfMemoryWhenTheReserveCannotHoldABlock) {
    for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) - 8}) {
        EXPECT_EXIT(icuAllocate(size, true), ::testing::ExitedWithCode(1),
                    "^corridex: out of memory\n$");
    }
    EXPECT_EXIT(
        {
            for (int i = 0; i < 300; ++i) {
                icuAllocate(4000, true);
            }
        },
        ::testing::ExitedWithCode(1), "^corridex: out of memory\n$");
}

} // namespace
} // namespace corridex

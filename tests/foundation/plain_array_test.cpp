/*
 * Checks arrays of plain items whose block, capacity and count are open fields. Reserving enlarges
 * the block and carries the items along, while the count is left for the caller to set. The tests
 * release each block themselves with MemFree.
 */
#include "foundation/plain_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PlainArrayTest, CapacityStartsAt64AndDoubles)
{
    struct Case {
        // Capacity is 64 doubled until the request fits: 65 gives 128, and 300 on top of 64 gives
        // 512. It never shrinks here, and a request of 0 leaves an empty array at 0.
        uint64_t before, request, after;
    } const cases[] = {
        {0, 1, 64}, {0, 64, 64}, {0, 65, 128}, {0, 1000, 1024}, {0, 0, 0},
        {64, 10, 64}, {64, 65, 128}, {128, 129, 256}, {64, 300, 512},
    };
    for (const Case& c : cases) {
        Int32Array a;
        ASSERT_TRUE(a.Reserve(c.before));
        EXPECT_TRUE(a.Reserve(c.request));
        EXPECT_EQ(a.capacity, c.after) << c.before << " then " << c.request;
        EXPECT_EQ(a.count, 0u);
        MemFree(a.items);
    }
}

TEST(PlainArrayTest, GrowthKeepsTheCountedItems)
{
    UInt32Array a;
    ASSERT_TRUE(ReserveUInt32Array(a, 10));
    for (uint32_t i = 0; i < 64; i++)
        a.items[i] = i * 3 + 1;
    a.count = 64;
    ASSERT_TRUE(ReserveUInt32Array(a, 65));
    EXPECT_EQ(a.capacity, 128u);
    EXPECT_EQ(a.count, 64u);  // growth leaves the count to the owner
    for (uint32_t i = 0; i < 64; i++)
        ASSERT_EQ(a.items[i], i * 3 + 1);
    MemFree(a.items);

    RectArray rects;
    ASSERT_TRUE(rects.Reserve(1));
    rects.items[0] = IxaRect(1, 2, 3, 4);
    rects.count = 1;
    ASSERT_TRUE(rects.Reserve(200));
    EXPECT_EQ(rects.capacity, 256u);
    EXPECT_TRUE(rects.items[0] == IxaRect(1, 2, 3, 4));
    MemFree(rects.items);

    PointerArray pointers;
    int target = 0;
    ASSERT_TRUE(ReservePointerArray(pointers, 2));
    pointers.items[0] = &target;
    pointers.count = 1;
    ASSERT_TRUE(ReservePointerArray(pointers, 100));
    EXPECT_EQ(pointers.items[0], &target);
    MemFree(pointers.items);

    Int32Array ints;
    ASSERT_TRUE(ReserveInt32Array(ints, 3));
    EXPECT_EQ(ints.capacity, 64u);
    MemFree(ints.items);
}

TEST(PlainArrayTest, ImpossibleRequestsFailAndChangeNothing)
{
    Int32Array a;
    ASSERT_TRUE(a.Reserve(5));
    a.items[0] = 42;
    a.count = 1;
    int32_t* block = a.items;
    // The last value is the first count whose byte size no longer fits size_t: multiplied by 4 it
    // wraps to 0, so an unchecked product would ask for an empty block and report success.
    for (uint64_t n : {UINT64_MAX, UINT64_MAX / 2, uint64_t(SIZE_MAX / sizeof(int32_t)) + 1}) {
        EXPECT_FALSE(a.Reserve(n)) << n;
        EXPECT_EQ(a.items, block);
        EXPECT_EQ(a.capacity, 64u);
        EXPECT_EQ(a.count, 1u);
        EXPECT_EQ(a.items[0], 42);
    }
    MemFree(a.items);
}

}  // namespace

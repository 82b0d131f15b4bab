/*
 * Pins down how ByteBuffer sizes, moves and releases its block. SetSize rounds a request up in
 * powers of two from 256 bytes, carries the content along when the block changes, and refuses an
 * impossible size without touching anything. The tests call Init before any other use and set the
 * public fields by hand to lend the buffer a stack array.
 */
#include "image/byte_buffer.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(ByteBuffer, GrowsInPowersOfTwoAndKeepsContent)
{
    ByteBuffer buffer;
    buffer.Init();
    ASSERT_TRUE(buffer.SetSize(300));
    EXPECT_EQ(buffer.capacity, 512u);
    EXPECT_EQ(buffer.size, 300u);
    for (int i = 0; i < 300; ++i)
        buffer.data[i] = uint8_t(i * 7);

    uint8_t* before = buffer.data;
    ASSERT_TRUE(buffer.SetSize(100));
    EXPECT_EQ(buffer.capacity, 512u) << "a buffer never shrinks without a divisor";
    EXPECT_EQ(buffer.size, 100u);
    EXPECT_EQ(buffer.data, before);

    // One byte more than the 512-byte block holds forces a move to 1024. Only 100 bytes are
    // compared afterwards, because that was the size before the move.
    ASSERT_TRUE(buffer.SetSize(513));
    EXPECT_EQ(buffer.capacity, 1024u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(buffer.data[i], uint8_t(i * 7)) << "byte " << i;

    // With a divisor, a size below capacity / divisor moves to a smaller block.
    ASSERT_TRUE(buffer.SetSize(100, 4));
    // 1024 / 4 is 256 and 100 is below it, so the block shrinks to 256.
    EXPECT_EQ(buffer.capacity, 256u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(buffer.data[i], uint8_t(i * 7)) << "byte " << i;
    buffer.Free();
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(ByteBuffer, CapacityIsComputedIn64Bits)
{
    const struct {
        uint64_t size;
        uint64_t capacity;
    } cases[] = {
        {0, 256},
        {256, 256},
        {257, 512},
        {(uint64_t(1) << 31) + 1, uint64_t(1) << 32},  // past the top bit of a 32-bit capacity
        {uint64_t(3) << 30, uint64_t(1) << 32},
        {(uint64_t(1) << 32) + 1, uint64_t(1) << 33},
        {ByteBuffer::kMaxBytes, ByteBuffer::kMaxBytes},
        {ByteBuffer::kMaxBytes + 1, 0},
        {UINT64_MAX, 0},
    };
    // A result of 0 means that no capacity can hold the size, while a size of 0 still yields 256.
    for (const auto& c : cases)
        EXPECT_EQ(ByteBuffer::CapacityFor(c.size), c.capacity) << "size " << c.size;
}

TEST(ByteBuffer, ImpossibleSizeFailsAndLeavesTheBufferAlone)
{
    ByteBuffer buffer;
    buffer.Init();
    ASSERT_TRUE(buffer.SetSize(10));
    std::memcpy(buffer.data, "0123456789", 10);
    uint8_t* before = buffer.data;
    for (uint64_t n : {ByteBuffer::kMaxBytes + 1, UINT64_MAX}) {
        EXPECT_FALSE(buffer.SetSize(n)) << n;
        EXPECT_EQ(buffer.data, before);
        EXPECT_EQ(buffer.size, 10u);
        EXPECT_EQ(buffer.capacity, 256u);
        EXPECT_EQ(std::memcmp(buffer.data, "0123456789", 10), 0);
    }
    buffer.Free();
}

TEST(ByteBuffer, BorrowedBlockIsCopiedNeverFreed)
{
    uint8_t borrowedBlock[16] = {1, 2, 3, 4, 5};
    ByteBuffer buffer;
    buffer.Init();
    buffer.data = borrowedBlock;
    buffer.size = 5;
    buffer.capacity = sizeof borrowedBlock;
    buffer.borrowed = true;

    // 12 bytes fit the 16-byte array; 40 do not, so the second call must move the content and
    // clear the borrowed flag.
    ASSERT_TRUE(buffer.SetSize(12));
    EXPECT_EQ(buffer.data, borrowedBlock) << "fits: stays in the borrowed block";
    ASSERT_TRUE(buffer.SetSize(40));  // the stack block must not reach free()
    EXPECT_NE(buffer.data, borrowedBlock);
    EXPECT_FALSE(buffer.borrowed);
    EXPECT_EQ(buffer.capacity, 256u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buffer.data[i], i + 1);
    buffer.Free();

    ByteBuffer view;
    view.Init();
    view.data = borrowedBlock;
    view.borrowed = true;
    // Free drops the pointer to a borrowed block and leaves its bytes as they were.
    view.Free();
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(borrowedBlock[0], 1);
}

}  // namespace

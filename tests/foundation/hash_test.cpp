#include "foundation/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The hash written out plainly from its definition: little-endian words while four bytes remain,
// then single bytes; rotation by (h + 19) mod 32 after each fold.
uint32_t ReferenceHash(const std::vector<uint8_t>& bytes)
{
    uint32_t h = uint32_t(bytes.size());
    uint32_t sum = 0;
    size_t i = 0;
    auto fold = [&](uint32_t v) {
        h ^= uint32_t(v - sum);
        sum += v;
        const unsigned n = (h + 19u) % 32u;
        const uint64_t doubled = (uint64_t(h) << 32) | h;
        h = uint32_t(doubled >> (32 - n));  // rotate left by n, also right for n = 0
    };
    while (bytes.size() - i >= 4) {
        fold(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
             uint32_t(bytes[i + 3]) << 24);
        i += 4;
    }
    for (; i < bytes.size(); i++)
        fold(bytes[i]);
    return h;
}

TEST(HashTest, EmptyBufferIsZero)
{
    EXPECT_EQ(HashBytes("", 0), 0u);
    EXPECT_EQ(HashBytes(nullptr, 0), 0u);
    EXPECT_EQ(HashBytes(nullptr, 12), 0u);
}

TEST(HashTest, FiveBytesFoldOneWordThenOneByte)
{
    const std::vector<uint8_t> five = {0x01, 0x02, 0x03, 0x04, 0x05};
    // By hand: h starts as the length 5; the word 0x04030201 folds first, then the single byte 5.
    auto rotateLeft = [](uint32_t v, unsigned n) { return n ? (v << n) | (v >> (32 - n)) : v; };
    uint32_t h = 5u ^ 0x04030201u;
    h = rotateLeft(h, (h + 19) % 32);
    h ^= 5u - 0x04030201u;
    h = rotateLeft(h, (h + 19) % 32);
    EXPECT_EQ(HashBytes(five.data(), five.size()), h);
    EXPECT_EQ(ReferenceHash(five), h);
}

TEST(HashTest, MatchesThePlainDefinitionForManyBuffers)
{
    std::mt19937 gen(1234);
    for (size_t length = 0; length < 70; length++) {
        std::vector<uint8_t> bytes(length + 1);
        for (uint8_t& b : bytes)
            b = uint8_t(gen());
        // Offset by one byte: words are read from unaligned addresses too.
        const std::vector<uint8_t> view(bytes.begin() + 1, bytes.end());
        ASSERT_EQ(HashBytes(bytes.data() + 1, length), ReferenceHash(view)) << "length " << length;
    }
}

TEST(HashTest, ValuesAreStableBetweenBuilds)
{
    // Stored cache keys depend on these exact values.
    struct Case {
        const char* text;
        uint32_t expected;
    } const cases[] = {
        {"a", 0x03000000u},
        {"abcd", 0x65646362u},
        {"Magnora", 0x2006BACDu},
        {"The quick brown fox jumps over the lazy dog", 0x825AA021u},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.text, c.text + std::char_traits<char>::length(c.text));
        EXPECT_EQ(HashBytes(bytes.data(), bytes.size()), c.expected) << c.text;
        EXPECT_EQ(ReferenceHash(bytes), c.expected) << c.text;
    }
}

}  // namespace

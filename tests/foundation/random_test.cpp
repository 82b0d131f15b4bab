/*
 * Checks a random generator whose seed fixes the whole sequence, in this process and in a fresh
 * one, and whose ranged draws stay inside their bounds. For the second process the test program
 * starts itself again with the seed in an environment variable; a static initialiser finds it,
 * prints the sequence and exits. Parent and child build the text with the same function, so the
 * output is compared as a whole. The last tests use seeds taken from the clock.
 */
#include "foundation/random.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kChildSeedVariable = "MAGNORA_RANDOM_CHILD_SEED";
constexpr int kChildDraws = 16;

std::string SequenceText(uint32_t seed)
{
    IxaRandom r(seed);
    std::string text;
    for (int i = 0; i < kChildDraws; i++) {
        char buf[16];
        // to_chars writes no terminating zero, so res.ptr marks the end. A 32-bit value needs at
        // most 8 hex digits, well within the buffer.
        const auto res = std::to_chars(buf, buf + sizeof buf, r.Next(), 16);
        text.append(buf, res.ptr);
        text += ' ';
    }
    return text;
}

// When the test program is started again with the seed variable set, it prints that seed's sequence
// and leaves before any test runs: a fresh process, with its own address layout and start-up state.
const bool g_childDone = [] {
    const char* seedText = std::getenv(kChildSeedVariable);
    if (!seedText)
        return false;
    // Stays 0 if the text does not parse, since from_chars leaves its target alone on failure.
    uint32_t seed = 0;
    std::from_chars(seedText, seedText + std::char_traits<char>::length(seedText), seed);
    const std::string text = "sequence: " + SequenceText(seed) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // _exit does not flush stdio buffers, so without this call the text could be lost when stdout
    // is a pipe.
    std::fflush(stdout);
    _exit(0);
}();

TEST(RandomTest, FirstValuesArePinned)
{
    // Noise tables, film grain and network starts are built from these sequences; they must never change.
    struct Case {
        uint32_t seed;
        uint32_t expected[4];
    } const cases[] = {
        {0u, {0xB832ECFEu, 0xA22B099Fu, 0xB1A948DFu, 0xE90A1772u}},
        {1u, {0x040C63A7u, 0x63B3CD50u, 0x0EBEE146u, 0x5C4F8EC6u}},
        {12345u, {0x4150ABB7u, 0x4319FAD3u, 0xD852A814u, 0xC11F80FFu}},
        {0xFFFFFFFFu, {0x63849E4Eu, 0xE6E98FE0u, 0x38BAA9B5u, 0x31013FD1u}},
    };
    for (const Case& c : cases) {
        IxaRandom r(c.seed);
        for (uint32_t expected : c.expected)
            EXPECT_EQ(r.Next(), expected) << "seed " << c.seed;
    }
}

TEST(RandomTest, SameSeedGivesSameSequenceInAnotherProcess)
{
    for (uint32_t seed : {0u, 12345u, 0xFFFFFFFFu}) {
        const std::string seedText = std::to_string(seed);
        // Set before the start so that the child inherits it, and removed before the next
        // assertion, which could leave the test with the variable still set.
        ASSERT_EQ(setenv(kChildSeedVariable, seedText.c_str(), 1), 0);
        const testsupport::ToolResult child = testsupport::RunTool({"/proc/self/exe"});
        unsetenv(kChildSeedVariable);
        ASSERT_EQ(child.exitCode, 0);
        EXPECT_EQ(child.out, "sequence: " + SequenceText(seed) + "\n") << "seed " << seed;
    }
}

TEST(RandomTest, SeedRestartsTheSequence)
{
    // Generators a and b share a seed and must agree; c has another one, which catches a generator
    // that ignores its seed.
    IxaRandom a(77), b(77), c(78);
    std::vector<uint32_t> first;
    bool differs = false;
    for (int i = 0; i < 100; i++) {
        const uint32_t v = a.Next();
        first.push_back(v);
        EXPECT_EQ(v, b.Next());
        differs |= v != c.Next();
    }
    EXPECT_TRUE(differs);
    a.Seed(77);
    for (uint32_t v : first)
        ASSERT_EQ(a.Next(), v);
}

TEST(RandomTest, EmptyRangesDoNotDraw)
{
    // Generator b makes no ranged calls, so the comparison below fails if one of the empty ranges
    // used up a value of a.
    IxaRandom a(5), b(5);
    EXPECT_EQ(a.NextInt(0), 0u);
    EXPECT_EQ(a.NextIntBetween(5, 5), 5);
    EXPECT_EQ(a.NextIntBetween(-7, -7), -7);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(a.Next(), b.Next());
}

TEST(RandomTest, RangesHoldTheirBounds)
{
    IxaRandom r(2024);
    struct IntCase {
        // Both bounds are inclusive here, while NextIntBetween leaves out b: from 10 towards 0 it
        // gives 1 to 10. The last two rows span 2^32 - 1 values, a difference that does not fit
        // int32_t.
        int32_t a, b, low, high;
    } const cases[] = {
        {-4000, 4000, -4000, 3999},
        {10, 0, 1, 10},  // downwards: from a towards b, b excluded
        {0, 1, 0, 0},
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX - 1},
        {INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX},
    };
    for (const IntCase& c : cases) {
        // Started at the opposite extremes so that the first draw replaces both.
        int32_t seenLow = INT32_MAX, seenHigh = INT32_MIN;
        for (int i = 0; i < 20000; i++) {
            const int32_t v = r.NextIntBetween(c.a, c.b);
            ASSERT_GE(v, c.low) << c.a << ".." << c.b;
            ASSERT_LE(v, c.high) << c.a << ".." << c.b;
            seenLow = std::min(seenLow, v);
            seenHigh = std::max(seenHigh, v);
        }
        // Only narrow ranges must reach both ends, as 20000 draws cannot cover the 32-bit span.
        // The subtraction is done in 64 bits because INT32_MAX - 1 - INT32_MIN overflows int32_t.
        if (c.high - int64_t(c.low) < 10000) {
            EXPECT_EQ(seenLow, c.low) << c.a << ".." << c.b;
            EXPECT_EQ(seenHigh, c.high) << c.a << ".." << c.b;
        }
    }

    for (uint32_t n : {1u, 2u, 7u, 1000u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 1000; i++)
            ASSERT_LT(r.NextInt(n), n);
    }
}

TEST(RandomTest, DoublesStayBelowTheUpperBound)
{
    IxaRandom r(99);
    struct Case {
        const char* what;
        double a, b;
    } const cases[] = {
        {"unit", 0.0, 1.0},
        {"negative span", -3.5, 2.25},
    };
    for (const Case& c : cases) {
        double low = c.b, high = c.a;
        for (int i = 0; i < 20000; i++) {
            const double v = r.NextDouble(c.a, c.b);
            ASSERT_GE(v, c.a) << c.what;
            ASSERT_LT(v, c.b) << c.what;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // The draws spread over the range rather than sticking to one end.
        EXPECT_LT(low, c.a + (c.b - c.a) * 0.01) << c.what;
        EXPECT_GT(high, c.a + (c.b - c.a) * 0.9) << c.what;
    }

    // Far from zero (steps of 1/8 here) the top sixteenth of the draws would round onto b itself;
    // they are held on the last value below it instead.
    const double a = 1e15, b = 1e15 + 1;
    double high = a;
    for (int i = 0; i < 2000; i++) {
        const double v = r.NextDouble(a, b);
        ASSERT_GE(v, a);
        ASSERT_LT(v, b);
        high = std::max(high, v);
    }
    // The last double below b is 1e15 + 0.875, so the highest draw must be exactly that.
    EXPECT_EQ(high, std::nextafter(b, a));
}

TEST(RandomTest, ClockSeededGeneratorsDiffer)
{
    // Both are created back to back, possibly at the same clock reading, and still have to give
    // different sequences.
    IxaRandom a, b;
    bool differs = false;
    for (int i = 0; i < 8; i++)
        differs |= a.Next() != b.Next();
    EXPECT_TRUE(differs);
}

TEST(RandomTest, ClockSeedIsTheProcessorClockMixedWithAConstant)
{
    const uint32_t before = uint32_t(std::clock());
    // Applying the same XOR again cancels the constant and leaves the clock value, which must lie
    // between the two readings around it.
    const uint32_t seed = GetClockSeed() ^ 0x378B2B3Eu;
    const uint32_t after = uint32_t(std::clock());
    EXPECT_LE(before, seed);
    EXPECT_LE(seed, after);
}

}  // namespace

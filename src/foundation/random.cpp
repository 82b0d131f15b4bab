#include "foundation/random.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace {

// These tables define every sequence the program has ever drawn: saved noise tables, grain and
// trained network starts depend on them. They must never change.
// Each word is a full-period generator modulo 2^32 (multiplier = 1 mod 4, odd addend).
constexpr uint32_t kMultiplier[7] = {2891336453u, 29943829u, 32310901u, 1664525u,
                                     22695477u,   1103515245u, 747796405u};
constexpr uint32_t kAddend[7] = {0x3C6EF35Fu, 0x9E3779B9u, 0x00269EC3u, 0x00003039u,
                                 0x7F4A7C15u, 0x165667B1u, 0x2545F491u};

constexpr bool TablesHoldFullPeriod()
{
    for (int i = 0; i < 7; i++) {
        if (kMultiplier[i] % 4 != 1 || kAddend[i] % 2 != 1)
            return false;
        for (int j = 0; j < i; j++) {
            if (kMultiplier[i] == kMultiplier[j] || kAddend[i] == kAddend[j])
                return false;
        }
    }
    return true;
}
static_assert(TablesHoldFullPeriod(), "every word must run through all 2^32 states");

constexpr uint32_t SeedConstant(int i)
{
    return 37u << (4 * i);
}

constexpr uint32_t RotateRight(uint32_t v, uint32_t n)
{
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

uint32_t NextClockSeed()
{
    // Atomic so that generators made on several threads at once still get a seed each.
    static std::atomic<uint32_t> s_state{GetClockSeed()};
    uint32_t c = s_state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = RotateRight(c, (c & 7) + 6) * 0x27A89351u + 0x3914AB3Fu;
    } while (!s_state.compare_exchange_weak(c, next, std::memory_order_relaxed));
    return next;
}

}  // namespace

IxaRandom::IxaRandom(uint32_t seed)
{
    Seed(seed);
}

IxaRandom::IxaRandom()
{
    Seed(NextClockSeed());
}

void IxaRandom::Seed(uint32_t seed)
{
    for (int i = 0; i < kWords; i++)
        m_w[i] = seed ^ SeedConstant(i);
}

uint32_t IxaRandom::Next()
{
    uint32_t result = 0;
    for (int i = 0; i < kWords; i++) {
        m_w[i] = m_w[i] * kMultiplier[i] + kAddend[i];
        result ^= RotateRight(m_w[i], uint32_t(11 * i) % 32);
    }
    return result;
}

uint32_t IxaRandom::NextInt(uint32_t n)
{
    return n ? Next() % n : 0;
}

int32_t IxaRandom::NextIntBetween(int32_t a, int32_t b)
{
    // Unsigned arithmetic: the span of two extreme ints does not fit in an int.
    if (b > a)
        return int32_t(uint32_t(a) + Next() % (uint32_t(b) - uint32_t(a)));
    if (b < a)
        return int32_t(uint32_t(a) - Next() % (uint32_t(a) - uint32_t(b)));
    return a;
}

double IxaRandom::NextDouble(double a, double b)
{
    const double unit = double(Next() & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
    const double v = a + unit * (b - a);
    // Near the top of a narrow range far from zero the sum can round up onto b itself.
    if (a < b && v >= b)
        return std::nextafter(b, a);
    return v;
}

uint32_t GetClockSeed()
{
    return uint32_t(std::clock()) ^ 0x378B2B3Eu;
}

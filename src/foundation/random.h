// IxaRandom: a small, fast pseudo-random generator with seven 32-bit words of state, stored in place.
// One thread per generator at a time; constructing clock-seeded generators is safe from any thread.
// Reproducible by contract: the same seed gives the same sequence in every build, process and machine
// (noise tables, film grain and network weights depend on it), so the algorithm's constants never change.
// Nothing allocates and nothing fails: a zero range gives its start without drawing.
#pragma once

#include <cstdint>

class IxaRandom {
public:
    explicit IxaRandom(uint32_t seed);
    // Seeded from the processor-time clock; generators made one after another get different seeds.
    IxaRandom();

    void Seed(uint32_t seed);
    uint32_t Next();
    // 0 to n - 1; 0 without drawing when n is 0.
    uint32_t NextInt(uint32_t n);
    // From a towards b, b excluded (b may lie below a); a without drawing when they are equal.
    int32_t NextIntBetween(int32_t a, int32_t b);
    // In [a, b) for a < b.
    double NextDouble(double a, double b);

private:
    static constexpr int kWords = 7;
    uint32_t m_w[kWords];
};

// The processor-time clock's low 32 bits mixed with a fixed constant.
uint32_t GetClockSeed();

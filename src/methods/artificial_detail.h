// Artificial detail: grey grain taken from one process-wide table of noise values, looked up by the
// pixel's absolute position, so the grain of an image is the same in every run and every process and
// tiles written separately join without seams. No random numbers are drawn at run time.
// Threads: any thread may call everything here. The table is built once, on first use, behind a
// once-only guard, and is read-only afterwards; it lives until the process ends.
// Failure: none is reported. Should the table's 128 KiB not be had, or a row's layout not be one of
// 8 or 16 bits per sample, rows are copied without grain.
#pragma once

#include <cstdint>

// The table of grain values: kCount signed values in -kLimit .. kLimit, drawn in order from an
// IxaRandom seeded with kSeed.
class NoiseTable {
public:
    static constexpr int kCount = 32768;
    static constexpr uint32_t kIndexMask = 0x7FFF;
    static constexpr uint32_t kSeed = 2060344349u;
    static constexpr int32_t kLimit = 4000;

    // The values, building them on the first call; null only when their memory could not be had.
    static const int32_t* Values();
};

// Builds the NoiseTable when it does not exist yet.
void EnsureNoiseTable();

// The grain operation of the artificial detail. Holds nothing; constructing one makes sure the table
// exists before the first row needs it.
class GrainNoise {
public:
    GrainNoise();

    // For pixel i of count pixels: v = (amplitude x NoiseTable[(offset + i + 1) & 0x7FFF]) >> 16
    // (rounding toward minus infinity), added to each of the pixel's first `channels` samples and
    // clamped to the sample range (0 .. 255 for 8 bits per channel, 0 .. 65535 for 16). Bytes of a
    // pixel beyond its channels are copied. source and destination may be the same row. An amplitude
    // of 2^bits gives the table's full swing: -16 .. +15 levels at 8 bits, -4000 .. +4000 at 16.
    static void AddNoise(int count, int bitsPerChannel, int channels, int bytesPerPixel, const void* source,
                         void* destination, int amplitude, int64_t offset);
};

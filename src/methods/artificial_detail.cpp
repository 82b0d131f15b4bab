#include "methods/artificial_detail.h"

#include "foundation/memory.h"
#include "foundation/random.h"
#include "image/byte_buffer.h"

#include <algorithm>

namespace {

// Owns the table's block until the process exits.
struct NoiseTableStore {
    ByteBuffer buffer;

    NoiseTableStore()
    {
        buffer.Init();
        if (!buffer.SetSize(uint64_t(NoiseTable::kCount) * sizeof(int32_t)))
            return;
        int32_t* values = reinterpret_cast<int32_t*>(buffer.data);
        // The seed and the order of the draws fix every grain the program ever adds; saved results
        // and tiles computed in other processes depend on them.
        IxaRandom random(NoiseTable::kSeed);
        for (int i = 0; i < NoiseTable::kCount; i++)
            values[i] = random.NextIntBetween(-NoiseTable::kLimit, NoiseTable::kLimit + 1);
    }
    ~NoiseTableStore() { buffer.Free(); }
    NoiseTableStore(const NoiseTableStore&) = delete;
    NoiseTableStore& operator=(const NoiseTableStore&) = delete;
};

template <typename Sample, int32_t kMax>
void AddGrain(int count, int channels, int samplesPerPixel, const Sample* source, Sample* destination,
              int64_t amplitude, uint32_t offset, const int32_t* table)
{
    for (int i = 0; i < count; i++) {
        // Unsigned so that any offset wraps instead of overflowing; 2^15 divides 2^32, so the index
        // is the same as with exact arithmetic.
        const uint32_t index = (offset + uint32_t(i) + 1u) & NoiseTable::kIndexMask;
        const int32_t v = int32_t((amplitude * table[index]) >> 16);
        const Sample* s = source + int64_t(i) * samplesPerPixel;
        Sample* d = destination + int64_t(i) * samplesPerPixel;
        int c = 0;
        for (; c < channels; c++)
            d[c] = Sample(std::clamp(int32_t(s[c]) + v, int32_t(0), kMax));
        for (; c < samplesPerPixel; c++)
            d[c] = s[c];
    }
}

// The same for pixels of exactly kChannels samples, all grained: the common layouts, where a fixed
// channel count lets the compiler unroll the pixel.
template <typename Sample, int32_t kMax, int kChannels>
void AddGrainToWholePixels(int count, const Sample* source, Sample* destination, int64_t amplitude, uint32_t offset,
                           const int32_t* table)
{
    for (int i = 0; i < count; i++) {
        const uint32_t index = (offset + uint32_t(i) + 1u) & NoiseTable::kIndexMask;
        const int32_t v = int32_t((amplitude * table[index]) >> 16);
        const Sample* s = source + int64_t(i) * kChannels;
        Sample* d = destination + int64_t(i) * kChannels;
        for (int c = 0; c < kChannels; c++)
            d[c] = Sample(std::clamp(int32_t(s[c]) + v, int32_t(0), kMax));
    }
}

template <typename Sample, int32_t kMax>
void AddGrainTo(int count, int channels, int samplesPerPixel, const Sample* source, Sample* destination,
                int64_t amplitude, uint32_t offset, const int32_t* table)
{
    if (channels == samplesPerPixel && channels == 3)
        AddGrainToWholePixels<Sample, kMax, 3>(count, source, destination, amplitude, offset, table);
    else if (channels == samplesPerPixel && channels == 4)
        AddGrainToWholePixels<Sample, kMax, 4>(count, source, destination, amplitude, offset, table);
    else
        AddGrain<Sample, kMax>(count, channels, samplesPerPixel, source, destination, amplitude, offset, table);
}

}  // namespace

const int32_t* NoiseTable::Values()
{
    // A function-local static is built exactly once even when two runs start together.
    static NoiseTableStore s_store;
    return reinterpret_cast<const int32_t*>(s_store.buffer.data);
}

void EnsureNoiseTable()
{
    (void)NoiseTable::Values();
}

GrainNoise::GrainNoise()
{
    EnsureNoiseTable();
}

void GrainNoise::AddNoise(int count, int bitsPerChannel, int channels, int bytesPerPixel, const void* source,
                          void* destination, int amplitude, int64_t offset)
{
    if (count <= 0 || !source || !destination || bytesPerPixel <= 0)
        return;
    const int64_t byteCount = int64_t(count) * bytesPerPixel;
    const int32_t* table = NoiseTable::Values();
    const int bytesPerSample = bitsPerChannel == 8 ? 1 : bitsPerChannel == 16 ? 2 : 0;
    if (!table || bytesPerSample == 0 || bytesPerPixel % bytesPerSample != 0) {
        if (source != destination)
            MemMove(destination, source, size_t(byteCount));
        return;
    }
    const int samplesPerPixel = bytesPerPixel / bytesPerSample;
    const int grainChannels = std::clamp(channels, 0, samplesPerPixel);
    const uint32_t start = uint32_t(uint64_t(offset));
    if (bytesPerSample == 1)
        AddGrainTo<uint8_t, 255>(count, grainChannels, samplesPerPixel, static_cast<const uint8_t*>(source),
                                 static_cast<uint8_t*>(destination), amplitude, start, table);
    else
        AddGrainTo<uint16_t, 65535>(count, grainChannels, samplesPerPixel, static_cast<const uint16_t*>(source),
                                    static_cast<uint16_t*>(destination), amplitude, start, table);
}

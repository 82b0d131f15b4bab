// The post passes of the resize methods: the artificial-detail grain table and its lookup, and the
// streaming unsharp mask with its range limit, compared against a plain per-pixel computation, on the
// caller's thread and on worker threads.
#include "methods/artificial_detail.h"
#include "methods/unsharp_mask_pass.h"

#include "filters/image_accessor.h"
#include "foundation/random.h"
#include "image/pixel_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Pixel format ids used below.
constexpr int kGray8 = 10;
constexpr int kGray16 = 11;
constexpr int kRgb24 = 20;
constexpr int kRgb32 = 21;   // 3 channels in 4 bytes
constexpr int kArgb32 = 22;
constexpr int kRgb48 = 25;
constexpr int kArgb64 = 27;
constexpr int kRgb565 = 18;  // packed: no whole samples

// A destination that keeps what is written and remembers every write in call order.
class RecordingAccessor : public ImageAccessor {
public:
    // One call of WriteRows as the pass made it, in absolute image coordinates. The tests read the
    // list to check order, row positions, widths and how many rows have left the pass so far.
    struct Write {
        int x;
        int y;
        int count;
        // The filter the pass names as the source of the row. Tests compare the address and call
        // nothing through it.
        GfxFilter* writer;
    };

    // The rectangle may start anywhere in the image, so x and y are kept as its origin. Every byte
    // starts as 0xEE, which marks places no write has reached: an untouched 16-bit sample reads
    // 0xEEEE.
    RecordingAccessor(int x, int y, int width, int height, PixelFormat format)
        : m_x(x), m_y(y), m_width(width), m_height(height), m_bpp(format.GetBytesPerPixel()),
          m_pixels(size_t(width) * size_t(height) * size_t(m_bpp), 0xEE)
    {
        SetPixelFormat(format);
    }

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    // Reading leaves the caller's buffer as it was, since these tests look at what is written and
    // supply the rows themselves through PutRow.
    void ReadRows(int, int, int, void*, GfxFilter*) override {}
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override
    {
        // Recorded before the bounds check, so a write outside the rectangle still shows in the
        // list although its pixels are dropped.
        m_writes.push_back({x, y, count, filter});
        const int row = y - m_y;
        const int column = x - m_x;
        if (row < 0 || row >= m_height || column < 0 || column + count > m_width)
            return;
        // Byte position inside the rectangle. With the origin at (5, 7), width 17 and one byte per
        // pixel, a row written at (5, 8) is row 1, column 0 and lands at byte 17.
        std::memcpy(&m_pixels[(size_t(row) * m_width + column) * m_bpp], source, size_t(count) * m_bpp);
    }

    const std::vector<Write>& Writes() const { return m_writes; }
    // The row counts from the top of the rectangle, unlike the absolute y kept in Write.
    const uint8_t* Row(int row) const { return &m_pixels[size_t(row) * m_width * m_bpp]; }
    const std::vector<uint8_t>& Bytes() const { return m_pixels; }

private:
    int m_x, m_y, m_width, m_height, m_bpp;
    std::vector<uint8_t> m_pixels;
    std::vector<Write> m_writes;
};

// An image of interleaved samples, width x height x samples per pixel.
template <typename Sample>
struct Picture {
    int width = 0;
    int height = 0;
    // Samples stored per pixel, padding included: the 4-byte RGB format counts 4 here although it
    // has 3 channels.
    int spp = 0;
    std::vector<Sample> samples;

    // Positions are not checked. Callers that need values beyond the border clamp x and y first,
    // as ReferenceSharpen does.
    Sample& At(int x, int y, int c) { return samples[(size_t(y) * width + x) * spp + c]; }
    Sample At(int x, int y, int c) const { return samples[(size_t(y) * width + x) * spp + c]; }
    const Sample* Row(int y) const { return &samples[size_t(y) * width * spp]; }
};

template <typename Sample>
Picture<Sample> MakePicture(int width, int height, int spp)
{
    Picture<Sample> p;
    p.width = width;
    p.height = height;
    p.spp = spp;
    p.samples.assign(size_t(width) * height * spp, 0);
    return p;
}

// Edges, a corner and texture, different in every channel, reaching both ends of the sample range.
template <typename Sample>
Picture<Sample> TestPattern(int width, int height, int spp, int bits)
{
    const int32_t maxSample = (1 << bits) - 1;
    Picture<Sample> p = MakePicture<Sample>(width, height, spp);
    // The fixed start value makes the pattern depend on the arguments alone, so two calls with the
    // same size and depth give equal pictures. The multiplication wraps modulo 2^32, which is
    // defined for unsigned values.
    uint32_t state = 12345;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < spp; c++) {
                // The generator advances for every sample, also in the flat areas that do not use
                // it, so a texture value depends on its position and not on how many textured
                // samples came before.
                state = state * 1103515245u + 12345u;
                int32_t v;
                // The left third is flat per channel: at 8 bits the channels hold 51, 63, 75 and
                // 87. Pictures narrower than 3 pixels have no such part because width / 3 is 0.
                if (x < width / 3)
                    v = maxSample / 5 + c * (maxSample / 20);
                else if (y < height / 2)
                    v = maxSample - c * (maxSample / 30);
                else if ((x + y) % 4 < 2)
                    v = int32_t((state >> 8) % uint32_t(maxSample + 1));
                else
                    v = c == 0 ? 0 : maxSample;
                p.At(x, y, c) = Sample(v);
            }
        }
    }
    return p;
}

// Kernel weights as the sharpening defines them, worked out here from the formula: the normalised
// Gaussian taken amount times away from the identity, outer weights truncated toward zero and the centre
// making the sum 4096.
std::vector<int32_t> ExpectedKernel(double radius, double amount, int& e)
{
    // The kernel reaches e pixels to each side. Adding 0.99 and truncating rounds nearly all
    // fractions up: 1.0 gives 1, 1.875 gives 2, 7.5 gives 8, and even 0.02 gives 1.
    e = int(0.99 + radius);
    const int n = 2 * e + 1;
    // With this factor the Gaussian has fallen to exp(-3), about 0.05, at a distance of one
    // radius.
    const double d = 3.0 / (radius * radius);
    // The sum runs over the whole square window, centre included, so that gauss / sum below is a
    // share of 1.
    double sum = 0;
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            sum += std::exp(-d * (a - e) * (a - e)) * std::exp(-d * (b - e) * (b - e));
    std::vector<int32_t> k(size_t(n) * n);
    int64_t outer = 0;
    for (int a = 0; a < n; a++) {
        for (int b = 0; b < n; b++) {
            if (a == e && b == e)
                continue;
            const double gauss = std::exp(-d * (a - e) * (a - e)) * std::exp(-d * (b - e) * (b - e));
            // The conversion to an integer truncates toward zero, which drops up to one unit of
            // each outer weight. For radius 1 and amount 1 the exact side weight is about -168.7
            // and is stored as -168.
            k[size_t(a) * n + b] = int32_t(4096.0 * (-amount * gauss / sum));
            outer += k[size_t(a) * n + b];
        }
    }
    // The centre takes up whatever the truncation lost, so the weights add up to 4096 exactly and
    // a flat area keeps its value. For radius 1 and amount 1 the outer weights sum to -704, which
    // makes the centre 4800.
    k[size_t(e) * n + e] = int32_t(4096 - outer);
    return k;
}

// Division rounding toward negative infinity, the result of an arithmetic right shift by 12. Plain
// C++ division would turn -1 / 4096 into 0; here -1 gives -1, and so does -4096, while -4097 gives
// -2.
int64_t FloorDiv4096(int64_t v)
{
    return v >= 0 ? v / 4096 : -((-v + 4095) / 4096);
}

// The sharpened picture pixel by pixel: rows and columns outside repeat the nearest one, rows above
// firstRow repeat firstRow (where a run starts), the local range comes from the 5 x 5 neighbourhood
// inside the kernel window.
template <typename Sample>
Picture<Sample> ReferenceSharpen(const Picture<Sample>& in, int bits, double radius, double amount, int firstRow = 0)
{
    int e = 0;
    const std::vector<int32_t> k = ExpectedKernel(radius, amount, e);
    const int n = 2 * e + 1;
    const int64_t maxSample = (int64_t(1) << bits) - 1;
    // Starting from a copy leaves the rows above firstRow as they are in the input, so comparisons
    // should begin at firstRow.
    Picture<Sample> out = in;
    for (int y = firstRow; y < in.height; y++) {
        for (int x = 0; x < in.width; x++) {
            for (int c = 0; c < in.spp; c++) {
                // 64 bits leave room for the large intermediate sums: a centre weight of 7632
                // times a 16-bit white sample is already about 500 million.
                int64_t acc = 0;
                int64_t lo = maxSample, hi = 0;
                for (int a = 0; a < n; a++) {
                    // The upper bound of the window is firstRow, not 0, because a run knows
                    // nothing of the rows before its start. With firstRow 5 and e 2, the window of
                    // row 5 reads rows 5, 5, 5, 6 and 7.
                    const int sy = std::clamp(y + a - e, firstRow, in.height - 1);
                    for (int b = 0; b < n; b++) {
                        const int sx = std::clamp(x + b - e, 0, in.width - 1);
                        const int64_t s = in.At(sx, sy, c);
                        acc += int64_t(k[size_t(a) * n + b]) * s;
                        // Wide kernels still take their limits from at most two pixels to each
                        // side, while a 3 x 3 kernel has just its own 9 samples to look at.
                        if (std::abs(a - e) <= 2 && std::abs(b - e) <= 2) {
                            lo = std::min(lo, s);
                            hi = std::max(hi, s);
                        }
                    }
                }
                int64_t v = FloorDiv4096(acc);
                // The lower limit is about 80 % of the smallest neighbour. It can't be negative,
                // so a strong undershoot does not wrap when it is converted to the unsigned sample
                // type.
                v = std::max(v, FloorDiv4096(lo * 3276));
                // The upper limit is about 80 % of the largest neighbour plus 20 % of white. As
                // 3276 + 820 is 4096, a white neighbour gives exactly maxSample and the result
                // stays within the sample range.
                v = std::min(v, FloorDiv4096(hi * 3276 + 820 * maxSample));
                out.At(x, y, c) = Sample(v);
            }
        }
    }
    return out;
}

// Used with positional initialisers in the order radius, amount, noise. Zero radius or zero amount
// turns the sharpening off, zero noise turns the grain off.
struct PassSettings {
    double radius = 0;
    double amount = 0;
    double noise = 0;
};

// Feeds rows firstRow .. endRow - 1 (the picture's last row when -1) of the picture through a post pass
// over the rectangle at (x0, y0), sharpening on `threads` threads; answers the pass's worker count.
template <typename Sample>
int RunPass(const Picture<Sample>& in, int formatId, const PassSettings& s, RecordingAccessor& dest, int x0 = 0,
            int y0 = 0, int firstRow = 0, int threads = 1, int endRow = -1)
{
    UnsharpRowFilter pass(dest);
    pass.SetRadius(s.radius);
    pass.SetAmount(s.amount);
    pass.SetNoise(s.noise);
    pass.SetThreadCount(threads);
    // The settings go in before Begin, which derives the kernel, the margin and the grain
    // amplitude from them. The rectangle is in destination coordinates, so it has to match the one
    // dest was made for.
    pass.Begin(IxaRect(x0, y0, in.width, in.height), PixelFormat(formatId));
    // Asked for while the run is open, before Finish gives up what Begin set up. 0 means the
    // calling thread does the sharpening itself.
    const int workers = pass.GetWorkerCount();
    // y counts within the picture, PutRow takes the absolute row, hence y0 + y. Starting at
    // firstRow or stopping at endRow imitates a run that covers part of the rectangle.
    for (int y = firstRow; y < (endRow < 0 ? in.height : endRow); y++)
        pass.PutRow(y0 + y, in.width, in.Row(y));
    pass.Finish();
    return workers;
}

// The destination's bytes as typed samples. The number of bytes copied comes from `like`, so it
// needs the size and format of the destination; its own samples are overwritten.
template <typename Sample>
Picture<Sample> Written(const RecordingAccessor& dest, const Picture<Sample>& like)
{
    Picture<Sample> p = like;
    std::memcpy(p.samples.data(), dest.Bytes().data(), p.samples.size() * sizeof(Sample));
    return p;
}

// ---- Artificial detail ----

TEST(NoiseTableTest, IsTheSeededSequenceInEveryRun)
{
    const int32_t* table = NoiseTable::Values();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(NoiseTable::Values(), table);  // built once

    // A second generator with the same seed replays the sequence the table was filled from, so the
    // values must agree in order as well as in range.
    IxaRandom random(2060344349u);
    int32_t lowest = 0, highest = 0;
    for (int i = 0; i < NoiseTable::kCount; i++) {
        // The second bound is exclusive: 4001 allows values up to 4000, as the range checks below
        // confirm. The assertion ends the test at the first difference instead of reporting
        // thousands.
        ASSERT_EQ(table[i], random.NextIntBetween(-4000, 4001)) << "value " << i;
        lowest = std::min(lowest, table[i]);
        highest = std::max(highest, table[i]);
    }
    EXPECT_GE(lowest, -4000);
    EXPECT_LE(highest, 4000);
    // 32768 draws from 8001 values reach both ends.
    EXPECT_EQ(lowest, -4000);
    EXPECT_EQ(highest, 4000);
}

// Each expected sample is computed here in floating point from the table and compared with the
// result of AddNoise, for channels, padding samples, both depths and offsets on either side of the
// table.
TEST(GrainNoiseTest, AddsTheScaledTableValueToEveryChannel)
{
    GrainNoise grain;
    const int32_t* table = NoiseTable::Values();
    const struct {
        const char* what;
        int bits;
        int channels;
        int bpp;
        // A fraction of 65536 that scales the table value. At 16 bits 65536 adds the value itself;
        // at 8 bits 256 is full strength, since 4000 x 256 / 65536 is about 15.6 levels.
        int amplitude;
        // Position in the grain sequence. Pixel i takes table entry offset + i + 1, wrapped to the
        // table's 32768 entries.
        int64_t offset;
        int32_t base;  // every channel starts here
    } cases[] = {
        {"8-bit, full strength", 8, 3, 3, 256, 777, 128},
        {"8-bit, clamped at both ends", 8, 1, 1, 256, 5, 8},
        {"8-bit near white", 8, 1, 1, 256, 5, 250},
        {"8-bit, fifth strength", 8, 4, 4, 51, 0, 100},
        {"8-bit, padding byte copied", 8, 3, 4, 256, 31, 90},
        {"16-bit, full strength", 16, 3, 6, 65536, 139 * 7 + 2, 32768},
        {"16-bit near black", 16, 1, 2, 65536, 40000, 1000},
        {"16-bit near white", 16, 4, 8, 65536, -3, 64000},
        {"16-bit, padding samples copied", 16, 3, 8, 13107, 99, 30000},
        {"offset past the table wraps", 16, 1, 2, 65536, int64_t(1) << 40, 30000},
        {"no amplitude copies", 16, 3, 6, 0, 12, 4321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = 300;
        const int bytesPerSample = c.bits / 8;
        // Whole samples per pixel, which exceeds channels when the format has padding: 4 bytes
        // with 3 channels gives 4 samples, the last of which has to come through without grain.
        const int spp = c.bpp / bytesPerSample;
        const int32_t maxSample = (1 << c.bits) - 1;
        // The 0xAB filling makes samples that AddNoise skips show up in the comparison.
        std::vector<uint8_t> source(size_t(count) * c.bpp), dest(source.size(), 0xAB);
        for (int i = 0; i < count * spp; i++) {
            // Channels share one base value so that the grain is all that varies in them. Padding
            // gets a running pattern, so copying is told apart from writing a constant.
            const int32_t v = (i % spp) < c.channels ? c.base : (i * 7) % (maxSample + 1);
            if (bytesPerSample == 1)
                source[size_t(i)] = uint8_t(v);
            else
                reinterpret_cast<uint16_t*>(source.data())[i] = uint16_t(v);
        }
        GrainNoise::AddNoise(count, c.bits, c.channels, c.bpp, source.data(), dest.data(), c.amplitude, c.offset);
        bool reachedLimit = false;
        for (int i = 0; i < count; i++) {
            // The remainder of a negative number is negative in C++, so 32768 is added and the
            // remainder taken again. Offset -3 at pixel 0 gives -2 and then entry 32766; offset
            // 2^40 is a multiple of 32768 and starts at entry 1.
            const int64_t index = ((c.offset + i + 1) % 32768 + 32768) % 32768;
            // The product is rounded down, not toward zero: at amplitude 256 a table value of 4000
            // adds 15 and -4000 takes away 16.
            const int64_t v = int64_t(std::floor(double(c.amplitude) * table[index] / 65536.0));
            for (int s = 0; s < spp; s++) {
                const size_t at = size_t(i) * spp + s;
                const int32_t in = bytesPerSample == 1 ? source[at] : reinterpret_cast<uint16_t*>(source.data())[at];
                const int32_t out = bytesPerSample == 1 ? dest[at] : reinterpret_cast<uint16_t*>(dest.data())[at];
                const int32_t expected = s < c.channels ? int32_t(std::clamp<int64_t>(in + v, 0, maxSample)) : in;
                ASSERT_EQ(out, expected) << "pixel " << i << " sample " << s;
                reachedLimit = reachedLimit || (s < c.channels && (out == 0 || out == maxSample));
            }
        }
        // Bases this close to an end of the range must hit it within the 300 pixels, otherwise the
        // clamping would have gone unexercised. 61535 is 65535 less the largest table value of
        // 4000. The case without amplitude has base 4321 and so falls outside the condition.
        if (c.base < 20 || c.base > maxSample - 20 || (c.bits == 16 && (c.base < 4000 || c.base > 61535))) {
            EXPECT_TRUE(reachedLimit);
        }

        // In place gives the same.
        std::vector<uint8_t> inPlace = source;
        // Source and destination are the same buffer here, so every sample has to be read before
        // it is overwritten.
        GrainNoise::AddNoise(count, c.bits, c.channels, c.bpp, inPlace.data(), inPlace.data(), c.amplitude,
                             c.offset);
        EXPECT_EQ(inPlace, dest);
    }
}

TEST(GrainNoiseTest, FullStrengthSpansTheDocumentedLevels)
{
    const int32_t* table = NoiseTable::Values();
    // One pixel per table entry, so each entry is used exactly once and the extremes below are
    // exact instead of depending on which part of the table was hit.
    std::vector<uint8_t> in8(NoiseTable::kCount, 128), out8(in8.size());
    GrainNoise::AddNoise(NoiseTable::kCount, 8, 1, 1, in8.data(), out8.data(), 256, -1);
    std::vector<uint16_t> in16(NoiseTable::kCount, 32768), out16(in16.size());
    GrainNoise::AddNoise(NoiseTable::kCount, 16, 1, 2, in16.data(), out16.data(), 65536, -1);
    // The 8-bit span is lopsided because of rounding down: -15.625 becomes -16 and 15.625 becomes
    // 15. At 16 bits nothing is rounded and the span is even.
    EXPECT_EQ(*std::min_element(out8.begin(), out8.end()), 128 - 16);
    EXPECT_EQ(*std::max_element(out8.begin(), out8.end()), 128 + 15);
    EXPECT_EQ(*std::min_element(out16.begin(), out16.end()), 32768 - 4000);
    EXPECT_EQ(*std::max_element(out16.begin(), out16.end()), 32768 + 4000);
    // Offset -1 starts at table entry 0: at 16 bits the grain is the table itself.
    for (int i = 0; i < NoiseTable::kCount; i++)
        ASSERT_EQ(int32_t(out16[size_t(i)]) - 32768, table[i]);
}

TEST(GrainNoiseTest, LayoutsWithoutWholeSamplesAreCopied)
{
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // None of these depths is 8 or 16 bits per sample. The amplitude is at full strength, so grain
    // added by mistake would be easy to see in the 4 x 2 bytes compared.
    for (int bits : {1, 4, 5, 12}) {
        uint8_t dest[8] = {};
        GrainNoise::AddNoise(4, bits, 3, 2, source, dest, 65536, 0);
        EXPECT_EQ(0, std::memcmp(source, dest, sizeof dest)) << bits << " bits";
    }
    // A count of zero or below must return before touching the destination.
    uint8_t untouched[4] = {9, 9, 9, 9};
    GrainNoise::AddNoise(0, 8, 1, 1, source, untouched, 256, 0);
    GrainNoise::AddNoise(-5, 8, 1, 1, source, untouched, 256, 0);
    EXPECT_EQ(untouched[0], 9);
}

// ---- Unsharp masking: set-up ----

TEST(UnsharpRowFilterTest, BeginDecidesMarginKernelAndGrain)
{
    const struct {
        const char* what;
        double radius;
        double amount;
        double noise;
        int formatId;
        // The height decides too: sharpening needs at least e + 1 rows. Radius 1.875 has e = 2, so
        // 2 rows pass through and 3 rows are sharpened.
        int height;
        bool sharpening;
        int margin;
        // The strength is held between 0 and 1, multiplied by 256 or 65536 according to the depth
        // and truncated: 0.2 gives 51 at 8 bits and 13107 at 16 bits.
        int amplitude;
    } cases[] = {
        {"kernel presets' radius 1.875: 5 x 5", 1.875, 0.375, 0, kRgb48, 10, true, 2, 0},
        {"radius 0.02: 3 x 3", 0.02, 1.0, 0, kGray8, 10, true, 1, 0},
        {"radius 7.5: 17 x 17", 7.5, 3.75, 0, kGray8, 40, true, 8, 0},
        {"radius below 0.01", 0.009, 1.0, 0, kGray8, 10, false, 0, 0},
        {"amount below 0.01", 2.0, 0.009, 0, kGray8, 10, false, 0, 0},
        {"rectangle of e rows", 1.875, 1.0, 0, kGray8, 2, false, 0, 0},
        {"rectangle of e + 1 rows", 1.875, 1.0, 0, kGray8, 3, true, 2, 0},
        {"NaN radius", std::nan(""), 1.0, 0, kGray8, 10, false, 0, 0},
        {"NaN amount", 1.0, std::nan(""), 0, kGray8, 10, false, 0, 0},
        {"huge radius is held at 100", 1e300, 1.0, 0, kGray8, 300, true, 100, 0},
        {"packed format passes through", 1.0, 1.0, 1.0, kRgb565, 10, false, 0, 0},
        {"grain at 8 bits", 0, 0, 0.2, kRgb24, 10, false, 0, 51},
        {"grain at 16 bits", 0, 0, 0.2, kArgb64, 10, false, 0, 13107},
        {"grain strength clamped to 1", 0, 0, 7.0, kGray16, 10, false, 0, 65536},
        {"negative grain is none", 0, 0, -1.0, kGray16, 10, false, 0, 0},
        {"NaN grain is none", 0, 0, std::nan(""), kGray16, 10, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAccessor dest(0, 0, 4, c.height, PixelFormat(c.formatId));
        UnsharpRowFilter pass(dest);
        pass.SetRadius(c.radius);
        pass.SetAmount(c.amount);
        pass.SetNoise(c.noise);
        pass.Begin(IxaRect(0, 0, 4, c.height), PixelFormat(c.formatId));
        EXPECT_EQ(pass.IsSharpening(), c.sharpening);
        EXPECT_EQ(pass.GetNoiseAmplitude(), c.amplitude);
        // Without sharpening there is no kernel, and the margin, window and weight checks below
        // would have nothing to look at.
        if (!c.sharpening) {
            EXPECT_EQ(pass.GetKernel(), nullptr);
            continue;
        }
        EXPECT_EQ(pass.GetMargin(), c.margin);
        EXPECT_EQ(pass.GetWindowSize(), 2 * c.margin + 1);
        // The pass reports the factor of the original picture, one more than the amount set: the
        // result is (1 + amount) times the original minus amount times its blurred copy.
        EXPECT_DOUBLE_EQ(pass.GetAmount(), 1.0 + c.amount);
        // The same cap Begin applies, so the expected kernel for radius 1e300 is built for 100,
        // with a window of 201 x 201.
        const double radius = std::min(c.radius, 100.0);
        int e = 0;
        const std::vector<int32_t> expected = ExpectedKernel(radius, c.amount, e);
        // This must hold before the kernel is read: the number of weights taken from the pass's
        // pointer is that of the expected kernel, and a smaller real window would be read past its
        // end.
        ASSERT_EQ(e, c.margin);
        const int32_t* kernel = pass.GetKernel();
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(std::vector<int32_t>(kernel, kernel + expected.size()), expected);
        // Flat areas keep their value only with this sum, because the result is divided by 4096.
        EXPECT_EQ(std::accumulate(kernel, kernel + expected.size(), int64_t(0)), 4096);
        pass.Finish();
        EXPECT_EQ(pass.GetKernel(), nullptr);
    }
}

// At radius 0.02 the exponent factor is 3 / 0.0004 = 7500, and exp(-7500) underflows to zero. All
// outer weights vanish whatever the amount, leaving the centre at 4096 in a 3 x 3 window.
TEST(UnsharpRowFilterTest, TinyRadiusKernelIsTheIdentity)
{
    RecordingAccessor dest(0, 0, 4, 4, PixelFormat(kGray8));
    UnsharpRowFilter pass(dest);
    pass.SetRadius(0.02);
    pass.SetAmount(5.0);
    pass.Begin(IxaRect(0, 0, 4, 4), PixelFormat(kGray8));
    const int32_t* k = pass.GetKernel();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::vector<int32_t>(k, k + 9), (std::vector<int32_t>{0, 0, 0, 0, 4096, 0, 0, 0, 0}));
}

// ---- Unsharp masking: results ----

// Without sharpening every row goes straight to the destination, byte for byte, as it arrives.
TEST(UnsharpRowFilterTest, WithoutSharpeningRowsPassUnchanged)
{
    const struct {
        const char* what;
        PassSettings settings;
        int formatId;
        int height;
    } cases[] = {
        {"amount 0", {2.0, 0.0, 0.0}, kRgb24, 9},
        {"radius 0", {0.0, 1.0, 0.0}, kArgb64, 9},
        {"amount just below 0.01", {1.5, 0.0099, 0.0}, kGray16, 9},
        {"rectangle of e rows", {1.875, 1.0, 0.0}, kRgb48, 2},
        {"one row", {0.5, 1.0, 0.0}, kGray8, 1},
        {"packed format, sharpening and grain asked for", {1.0, 1.0, 1.0}, kRgb565, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelFormat format(c.formatId);
        const int width = 7;
        const int bpp = format.GetBytesPerPixel();
        // Raw bytes instead of a Picture, because the packed format has no whole samples to
        // address.
        std::vector<uint8_t> image(size_t(width) * c.height * bpp);
        for (size_t i = 0; i < image.size(); i++)
            image[i] = uint8_t(i * 37 + 11);
        RecordingAccessor dest(3, 20, width, c.height, format);
        UnsharpRowFilter pass(dest);
        pass.SetRadius(c.settings.radius);
        pass.SetAmount(c.settings.amount);
        pass.SetNoise(c.settings.noise);
        pass.Begin(IxaRect(3, 20, width, c.height), format);
        for (int y = 0; y < c.height; y++) {
            pass.PutRow(20 + y, width, &image[size_t(y) * width * bpp]);
            // Checked after every row, not at the end: a pass without sharpening must not hold
            // rows back until later ones arrive or until Finish.
            ASSERT_EQ(dest.Writes().size(), size_t(y + 1));
            EXPECT_EQ(dest.Writes().back().y, 20 + y);
            EXPECT_EQ(dest.Writes().back().x, 3);
            // The pass names itself as the writer. The cast compares addresses and nothing more.
            EXPECT_EQ(dest.Writes().back().writer, reinterpret_cast<GfxFilter*>(&pass));
        }
        pass.Finish();
        EXPECT_EQ(dest.Bytes(), image);
    }
}

// With weights summing to 4096, a flat value v comes out as v x 4096 / 4096. The local limits
// cannot disturb it: the lower one is at most v and the upper one at least v, with equality at
// black and at white.
TEST(UnsharpRowFilterTest, FlatImagesStayFlat)
{
    const struct {
        const char* what;
        int formatId;
        int spp;
        double radius;
        double amount;
        int32_t value;
    } cases[] = {
        {"8-bit gray mid", kGray8, 1, 1.875, 0.375, 128},
        {"8-bit gray white", kGray8, 1, 1.875, 0.375, 255},
        {"8-bit RGB, wide radius, strong", kRgb24, 3, 7.5, 5.0, 200},
        {"8-bit ARGB black", kArgb32, 4, 2.25, 1.875, 0},
        {"8-bit padded RGB", kRgb32, 4, 0.75, 3.75, 77},
        {"16-bit gray", kGray16, 1, 1.0, 1.0, 60000},
        {"16-bit RGB, radius 5", kRgb48, 3, 5.0, 0.1, 65535},
        {"16-bit ARGB", kArgb64, 4, 1.2, 2.5, 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelFormat format(c.formatId);
        const int width = 23, height = 19;
        RecordingAccessor dest(0, 0, width, height, format);
        // The bits per channel pick the sample type, so one table serves both depths; the same is
        // done in the per-pixel comparison below.
        if (format.GetBitsPerChannel() == 8) {
            Picture<uint8_t> in = MakePicture<uint8_t>(width, height, c.spp);
            std::fill(in.samples.begin(), in.samples.end(), uint8_t(c.value));
            RunPass(in, c.formatId, {c.radius, c.amount, 0.0}, dest);
            EXPECT_EQ(Written(dest, in).samples, in.samples);
        } else {
            Picture<uint16_t> in = MakePicture<uint16_t>(width, height, c.spp);
            std::fill(in.samples.begin(), in.samples.end(), uint16_t(c.value));
            RunPass(in, c.formatId, {c.radius, c.amount, 0.0}, dest);
            EXPECT_EQ(Written(dest, in).samples, in.samples);
        }
        EXPECT_EQ(dest.Writes().size(), size_t(height));
    }
}

// A vertical edge from 50 to 200 at 8 bits, radius 1 (a 3 x 3 kernel), worked by hand. Weights for
// amount 1: corners -8, sides -168, centre 4800. Dark pixel beside the edge: (4800 x 50 - 168 x 350 -
// 8 x 500) >> 12 = 43; bright one: (4800 x 200 - 168 x 650 - 8 x 500) >> 12 = 206; the limits are
// (50 x 3276) >> 12 = 39 and (200 x 3276 + 820 x 255) >> 12 = 211. For amount 5 (corners -41, sides
// -843, centre 7632) the raw values 16 and 233 are held at those limits.
TEST(UnsharpRowFilterTest, EdgeOvershootsWithinTheLocalLimits)
{
    // The sums in the calculation: a dark pixel in column 2 has side neighbours 50, 50, 50 and
    // 200, together 350, and corners 50, 50, 200 and 200, together 500. For the bright pixel in
    // column 3 the sides are 200, 200, 200 and 50, together 650.
    const struct {
        double amount;
        uint8_t dark;
        uint8_t bright;
    } cases[] = {{1.0, 43, 206}, {5.0, 39, 211}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // Six columns leave two on each side of the edge that a 3 x 3 kernel cannot connect to it,
        // so columns 0, 1, 4 and 5 must stay exactly as they were.
        Picture<uint8_t> in = MakePicture<uint8_t>(6, 4, 1);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 6; x++)
                in.At(x, y, 0) = x < 3 ? 50 : 200;
        RecordingAccessor dest(0, 0, 6, 4, PixelFormat(kGray8));
        RunPass(in, kGray8, {1.0, c.amount, 0.0}, dest);
        const Picture<uint8_t> out = Written(dest, in);
        for (int y = 0; y < 4; y++) {
            SCOPED_TRACE(y);  // the top and bottom rows repeat themselves outside, so they match the rest
            EXPECT_EQ(out.At(0, y, 0), 50);
            EXPECT_EQ(out.At(1, y, 0), 50);
            EXPECT_EQ(out.At(2, y, 0), c.dark);
            EXPECT_EQ(out.At(3, y, 0), c.bright);
            EXPECT_EQ(out.At(4, y, 0), 200);
            EXPECT_EQ(out.At(5, y, 0), 200);
        }
    }
}

// Every pixel, the borders included, against the per-pixel computation.
TEST(UnsharpRowFilterTest, MatchesPerPixelSharpening)
{
    // The sizes are chosen for the borders: a single column, whose whole window repeats one pixel
    // sideways, the smallest height that is still sharpened, and an 11 x 11 window over 3 columns,
    // which runs out of the picture on both sides at once.
    const struct {
        const char* what;
        int formatId;
        int spp;
        int width;
        int height;
        double radius;
        double amount;
    } cases[] = {
        {"8-bit gray, 3 x 3", kGray8, 1, 17, 12, 1.0, 1.5},
        {"8-bit RGB, kernel preset 5 x 5", kRgb24, 3, 16, 11, 1.875, 0.375},
        {"8-bit ARGB, strong", kArgb32, 4, 9, 9, 1.5, 5.0},
        {"16-bit RGB, 5 x 5", kRgb48, 3, 15, 13, 2.25, 1.875},
        {"16-bit gray, 7 x 7, strongest", kGray16, 1, 12, 10, 3.0, 7.0},
        {"16-bit ARGB, e + 1 rows", kArgb64, 4, 8, 3, 1.875, 2.5},
        {"8-bit gray, one column", kGray8, 1, 1, 8, 1.0, 2.0},
        {"16-bit gray, wider kernel than the image", kGray16, 1, 3, 12, 5.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An origin away from zero checks that positions inside the rectangle and absolute ones
        // are kept apart.
        RecordingAccessor dest(5, 7, c.width, c.height, PixelFormat(c.formatId));
        if (PixelFormat(c.formatId).GetBitsPerChannel() == 8) {
            const Picture<uint8_t> in = TestPattern<uint8_t>(c.width, c.height, c.spp, 8);
            RunPass(in, c.formatId, {c.radius, c.amount, 0.0}, dest, 5, 7);
            EXPECT_EQ(Written(dest, in).samples, ReferenceSharpen(in, 8, c.radius, c.amount).samples);
        } else {
            const Picture<uint16_t> in = TestPattern<uint16_t>(c.width, c.height, c.spp, 16);
            RunPass(in, c.formatId, {c.radius, c.amount, 0.0}, dest, 5, 7);
            EXPECT_EQ(Written(dest, in).samples, ReferenceSharpen(in, 16, c.radius, c.amount).samples);
        }
        EXPECT_EQ(dest.Writes().size(), size_t(c.height));
    }
}

// Sharpened on worker threads, batch by batch beside the caller, the rows come out as the caller's own
// thread makes them, each written once and in order: whole runs, runs starting below the top, runs that
// stop early (Finish writes the rows whose neighbourhood arrived, as the caller's thread has by then),
// grain included; short runs stay on the caller's thread.
TEST(UnsharpRowFilterTest, WorkerThreadsWriteTheSameRows)
{
    const struct {
        const char* what;
        int formatId;
        int spp;
        int width, height;
        PassSettings settings;
        int firstRow, endRow;  // endRow -1: to the last row
    } cases[] = {
        {"16-bit RGB, kernel preset", kRgb48, 3, 37, 300, {1.875, 1.5, 0.0}, 0, -1},
        {"8-bit gray, 7 x 7, grain", kGray8, 1, 29, 290, {3.0, 2.0, 0.4}, 0, -1},
        {"16-bit ARGB, from row 37", kArgb64, 4, 21, 280, {2.25, 1.0, 0.0}, 37, -1},
        {"8-bit RGB, stopped at row 203", kRgb24, 3, 33, 300, {1.875, 1.0, 0.0}, 0, 203},
        {"16-bit gray, from row 5 to row 271", kGray16, 1, 40, 300, {1.875, 5.0, 0.0}, 5, 271},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool wide = PixelFormat(c.formatId).GetBitsPerChannel() == 16;
        // Both depths are built for every case so that the lambda below can refer to either;
        // `wide` picks the one that matches the format.
        const Picture<uint16_t> in16 = TestPattern<uint16_t>(c.width, c.height, c.spp, 16);
        const Picture<uint8_t> in8 = TestPattern<uint8_t>(c.width, c.height, c.spp, 8);
        auto run = [&](int threads, RecordingAccessor& dest) {
            return wide ? RunPass(in16, c.formatId, c.settings, dest, 3, 9, c.firstRow, threads, c.endRow)
                        : RunPass(in8, c.formatId, c.settings, dest, 3, 9, c.firstRow, threads, c.endRow);
        };
        RecordingAccessor serial(3, 9, c.width, c.height, PixelFormat(c.formatId));
        // The run on the calling thread is the yardstick for the threaded ones, and one thread
        // means no workers.
        EXPECT_EQ(run(1, serial), 0);
        std::vector<int> rows;
        for (const auto& w : serial.Writes())
            rows.push_back(w.y);
        ASSERT_FALSE(rows.empty());
        // The per-pixel computation knows neither grain nor early stops, so the yardstick itself
        // is checked in runs that have neither, and within those for the 16-bit formats.
        if (c.settings.noise == 0.0 && c.endRow < 0) {
            const Picture<uint16_t> expected = ReferenceSharpen(in16, 16, c.settings.radius, c.settings.amount, c.firstRow);
            for (int y = c.firstRow; wide && y < c.height; y++)
                ASSERT_EQ(0, std::memcmp(serial.Row(y), expected.Row(y), size_t(c.width) * c.spp * 2)) << "row " << y;
        }
        // -1 leaves the number of threads to the pass, which is why the worker count is compared
        // just for the positive requests.
        for (int threads : {2, 3, 8, -1}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            RecordingAccessor threaded(3, 9, c.width, c.height, PixelFormat(c.formatId));
            const int workers = run(threads, threaded);
            if (threads > 0)
                EXPECT_EQ(workers, threads);
            // The whole destination is compared, so rows that were not due must still hold their
            // initial filling in both. In the run stopped at row 203 with e = 2, the last row to
            // arrive is 202 and the last one written is 200.
            EXPECT_EQ(threaded.Bytes(), serial.Bytes());
            std::vector<int> threadedRows;
            for (const auto& w : threaded.Writes())
                threadedRows.push_back(w.y);
            // Equal bytes would not show a row written twice or out of turn; the list of row
            // positions does.
            EXPECT_EQ(threadedRows, rows);
        }
    }

    // Too few rows for batches to pay: the caller's thread does the work.
    const Picture<uint8_t> small = TestPattern<uint8_t>(9, 20, 1, 8);
    RecordingAccessor dest(0, 0, 9, 20, PixelFormat(kGray8));
    EXPECT_EQ(RunPass(small, kGray8, {1.875, 1.0, 0.0}, dest, 0, 0, 0, 8), 0);
    EXPECT_EQ(Written(dest, small).samples, ReferenceSharpen(small, 8, 1.875, 1.0).samples);
}

// Rows leave e rows after they arrive, in order; the last row's arrival writes the remaining e + 1.
TEST(UnsharpRowFilterTest, RowsAreWrittenInOrderOnceTheWindowReachesThem)
{
    for (double radius : {1.0, 1.875, 3.0}) {
        SCOPED_TRACE(radius);
        const int e = int(0.99 + radius);
        const int height = 9;
        const Picture<uint8_t> in = TestPattern<uint8_t>(5, height, 1, 8);
        RecordingAccessor dest(0, 100, 5, height, PixelFormat(kGray8));
        UnsharpRowFilter pass(dest);
        pass.SetRadius(radius);
        pass.SetAmount(1.0);
        pass.Begin(IxaRect(0, 100, 5, height), PixelFormat(kGray8));
        for (int y = 0; y < height; y++) {
            pass.PutRow(100 + y, 5, in.Row(y));
            // With e = 2 nothing is written after rows 0 and 1, one row after row 2 and six after
            // row 7. Row 8 is the last, so rows 6, 7 and 8 follow together, the missing ones below
            // being repeats of row 8.
            const size_t expected = y == height - 1 ? size_t(height) : size_t(std::max(0, y - e + 1));
            ASSERT_EQ(dest.Writes().size(), expected) << "after row " << y;
        }
        for (int y = 0; y < height; y++) {
            EXPECT_EQ(dest.Writes()[size_t(y)].y, 100 + y);
            EXPECT_EQ(dest.Writes()[size_t(y)].count, 5);
        }
        // The counts above were taken before this call, so a complete run does not depend on
        // Finish for its last rows.
        pass.Finish();
    }
}

// A run that continues further down (its first rows already in place) sharpens from its first row on,
// repeating that row above itself, and writes nothing above it.
TEST(UnsharpRowFilterTest, RunStartingBelowTheTopSharpensFromItsFirstRow)
{
    // Firstrow 11 is the last of the 12 rows, so that run has a single row which stands in for all
    // rows of its window.
    const struct {
        double radius;
        int firstRow;
    } cases[] = {{1.0, 4}, {1.875, 5}, {1.875, 9}, {1.875, 11}, {3.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " from row " << c.firstRow);
        const Picture<uint16_t> in = TestPattern<uint16_t>(10, 12, 3, 16);
        RecordingAccessor dest(0, 0, 10, 12, PixelFormat(kRgb48));
        RunPass(in, kRgb48, {c.radius, 2.0, 0.0}, dest, 0, 0, c.firstRow);
        ASSERT_EQ(dest.Writes().size(), size_t(12 - c.firstRow));
        EXPECT_EQ(dest.Writes().front().y, c.firstRow);
        const Picture<uint16_t> expected = ReferenceSharpen(in, 16, c.radius, 2.0, c.firstRow);
        const Picture<uint16_t> out = Written(dest, in);
        for (int y = c.firstRow; y < 12; y++)
            EXPECT_EQ(0, std::memcmp(out.Row(y), expected.Row(y), size_t(10) * 3 * 2)) << "row " << y;
        // The bytes still have the destination's initial filling, so the first sample of each row
        // above the start reads 0xEEEE.
        for (int y = 0; y < c.firstRow; y++)
            EXPECT_EQ(out.Row(y)[0], 0xEEEE) << "row " << y << " untouched";
    }
}

// The grain comes after the sharpening, at the written row's absolute position.
TEST(UnsharpRowFilterTest, GrainIsAddedToSharpenedRowsByPosition)
{
    const Picture<uint8_t> in = TestPattern<uint8_t>(11, 8, 3, 8);
    const int x0 = 40, y0 = 300;
    RecordingAccessor plain(x0, y0, 11, 8, PixelFormat(kRgb24));
    RunPass(in, kRgb24, {1.875, 1.0, 0.0}, plain, x0, y0);
    RecordingAccessor grained(x0, y0, 11, 8, PixelFormat(kRgb24));
    RunPass(in, kRgb24, {1.875, 1.0, 0.5}, grained, x0, y0);
    for (int y = 0; y < 8; y++) {
        std::vector<uint8_t> expected(size_t(11) * 3);
        // The expected grain is laid over the plain sharpened row, which fixes the order of the
        // two steps. Strength 0.5 is amplitude 128 at 8 bits. The offset is 139 per absolute row
        // plus the absolute column: the first row has 300 x 139 + 40 = 41740, so its first pixel
        // takes entry 41741 - 32768 = 8973.
        GrainNoise::AddNoise(11, 8, 3, 3, plain.Row(y), expected.data(), 128, int64_t(y0 + y) * 139 + x0);
        EXPECT_EQ(0, std::memcmp(grained.Row(y), expected.data(), expected.size())) << "row " << y;
    }
    // Guards against the comparison above passing because no grain was added at all.
    EXPECT_NE(plain.Bytes(), grained.Bytes());
}

// The grain comes from a fixed table and the position, not from a generator that moves on, so a
// second pass over the same rows repeats the first even at full strength.
TEST(UnsharpRowFilterTest, SameInputGivesTheSameBytes)
{
    const Picture<uint16_t> in = TestPattern<uint16_t>(13, 10, 4, 16);
    RecordingAccessor first(0, 0, 13, 10, PixelFormat(kArgb64));
    RecordingAccessor second(0, 0, 13, 10, PixelFormat(kArgb64));
    RunPass(in, kArgb64, {2.25, 1.5, 1.0}, first);
    RunPass(in, kArgb64, {2.25, 1.5, 1.0}, second);
    EXPECT_EQ(first.Bytes(), second.Bytes());
}

// Grain alone: an image written as a left and a right tile, or as a top and a bottom one, gets the
// grain it gets when written whole.
TEST(UnsharpRowFilterTest, TilesReceiveTheGrainOfTheWholeImage)
{
    const int width = 20, height = 10;
    const Picture<uint16_t> in = TestPattern<uint16_t>(width, height, 3, 16);
    RecordingAccessor whole(0, 0, width, height, PixelFormat(kRgb48));
    RunPass(in, kRgb48, {0.0, 0.0, 0.3}, whole);

    // The first tiling splits the width into 8 and 12 columns, the second the height into 3 and 7
    // rows.
    const struct {
        int x, y, w, h;
    } tilings[2][2] = {{{0, 0, 8, height}, {8, 0, width - 8, height}}, {{0, 0, width, 3}, {0, 3, width, height - 3}}};
    for (const auto& tiles : tilings) {
        RecordingAccessor tiled(0, 0, width, height, PixelFormat(kRgb48));
        for (const auto& t : tiles) {
            // A new pass for each tile, so nothing but the absolute position can connect the grain
            // across the seam. Pixel (8, 0) takes table entry 9 in both cases: as pixel 8 at
            // offset 0 in the whole row, as pixel 0 at offset 8 in the right tile.
            UnsharpRowFilter pass(tiled);
            pass.SetNoise(0.3);
            pass.Begin(IxaRect(t.x, t.y, t.w, t.h), PixelFormat(kRgb48));
            // y is already absolute here, and the row pointer is moved t.x pixels of 3 samples to
            // the right to reach the tile's part of the row.
            for (int y = t.y; y < t.y + t.h; y++)
                pass.PutRow(y, t.w, in.Row(y) + size_t(t.x) * 3);
            pass.Finish();
        }
        EXPECT_EQ(tiled.Bytes(), whole.Bytes());
    }
}

// Misuse stays inside the buffers: rows wider than the rectangle, rows outside it, missing rows and
// rows handed over without Begin.
TEST(UnsharpRowFilterTest, OddCallsStayInsideTheirBuffers)
{
    // The picture is 12 wide while the first pass covers 6 columns, so each row handed over holds
    // more pixels than the pass has room for.
    const Picture<uint8_t> in = TestPattern<uint8_t>(12, 8, 1, 8);
    RecordingAccessor dest(0, 0, 12, 8, PixelFormat(kGray8));
    {
        UnsharpRowFilter pass(dest);
        pass.SetRadius(1.875);
        pass.SetAmount(1.0);
        pass.Begin(IxaRect(0, 0, 6, 8), PixelFormat(kGray8));
        pass.PutRow(-1, 12, in.Row(0));  // above: ignored
        for (int y = 0; y < 8; y++)
            pass.PutRow(y, 12, in.Row(y));  // wider than the rectangle: cut to it
        pass.PutRow(8, 12, in.Row(7));       // below: ignored
        pass.PutRow(3, 0, in.Row(3));        // empty: ignored
        // A missing row must not be read. All 8 rows have been written by now, and the count below
        // shows that neither this call nor the two before it added another.
        pass.PutRow(3, 6, nullptr);
        for (const auto& w : dest.Writes()) {
            EXPECT_EQ(w.count, 6);
            EXPECT_GE(w.y, 0);
            EXPECT_LT(w.y, 8);
        }
        // One write per row of the rectangle, all of them before any Finish.
        EXPECT_EQ(dest.Writes().size(), size_t(8));
        // No Finish: the destructor frees what Begin took.
    }
    {
        // Without Begin there is no rectangle to cut to and no kernel, so the row goes through at
        // its full 12 pixels. The previous pass had filled just the left 6 columns, so the
        // comparison of all 12 shows that this write took place.
        UnsharpRowFilter unbegun(dest);
        unbegun.PutRow(2, 12, in.Row(2));
        unbegun.Finish();
        EXPECT_EQ(dest.Writes().back().y, 2);
        EXPECT_EQ(0, std::memcmp(dest.Row(2), in.Row(2), 12));
    }
}

}  // namespace

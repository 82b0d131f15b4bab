#include "image/raster_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "image/pixel_values.h"
#include "image/raster_drawing.h"
#include "image/raster_rows.h"

namespace {

// Flags that make a pixel store more than a plain store: mode, alpha weighting and opacity.
constexpr uint32_t kBlendingBits = kRasterOpacityMask | kRasterModeMask | kRasterBlendAlpha;

// trunc(v x 65536 + 0.5). Limited to 2^52 so that start + k x step (each term at most the limit)
// never overflows; NaN (hostile rectangles) reads as 0.
int64_t ToFixed16(double v)
{
    const double t = v * 65536.0 + 0.5;
    if (std::isnan(t))
        return 0;
    constexpr double kLimit = 4503599627370496.0;  // 2^52
    return int64_t(std::clamp(t, -kLimit, kLimit));
}

int ClampOrWrapIndex(int64_t v, int size, bool wrap)
{
    if (v >= 0 && v < size)
        return int(v);
    if (wrap) {
        int64_t r = v % size;
        return int(r < 0 ? r + size : r);
    }
    return v < 0 ? 0 : size - 1;
}

// The four kernel taps of one destination column (or row): source indices, already clamped or
// wrapped, and their weights. Built once per blit, so the pixel loops only multiply and add.
struct Taps {
    int32_t index[4];
    int32_t weight[4];
};

Taps MakeTaps(int64_t position16, int size, uint32_t flags)
{
    Taps t;
    const int64_t base = position16 >> 16;  // floor: arithmetic shift
    const int32_t frac = int32_t(position16 & 0xFFFF);
    const bool wrap = (flags & kRasterWrap) != 0;
    for (int j = 0; j < 4; ++j) {
        t.index[j] = ClampOrWrapIndex(base + j - 1, size, wrap);
        t.weight[j] = ResampleKernelWeight((j - 1) * 65536 - frac, flags);
    }
    return t;
}

inline uint32_t ClampChannel8(int64_t sum)
{
    const int64_t v = sum >> 18;
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One 32-bit ARGB sample from four source rows (each indexed from the column `base`).
inline uint32_t SampleArgb(const uint32_t* const rows[4], const int32_t wy[4], const Taps& tx, int base)
{
    int64_t a = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t* row = rows[i];
        for (int j = 0; j < 4; ++j) {
            const int64_t w = (wy[i] * tx.weight[j]) >> 10;
            const uint32_t p = row[tx.index[j] - base];
            a += w * int64_t(p >> 24);
            r += w * int64_t((p >> 16) & 0xFF);
            g += w * int64_t((p >> 8) & 0xFF);
            b += w * int64_t(p & 0xFF);
        }
    }
    return (ClampChannel8(a) << 24) | (ClampChannel8(r) << 16) | (ClampChannel8(g) << 8) | ClampChannel8(b);
}

// One sample of up to four 16-bit fields (from bit 0 up) of raw wide pixels.
inline uint64_t SampleRaw16(const uint64_t* const rows[4], const int32_t wy[4], const Taps& tx, int base,
                            int fields)
{
    int64_t sums[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const uint64_t* row = rows[i];
        for (int j = 0; j < 4; ++j) {
            const int64_t w = int64_t(wy[i]) * tx.weight[j];
            const uint64_t p = row[tx.index[j] - base];
            for (int c = 0; c < fields; ++c)
                sums[c] += w * int64_t((p >> (16 * c)) & 0xFFFF);
        }
    }
    uint64_t out = 0;
    for (int c = 0; c < fields; ++c) {
        const int64_t v = sums[c] >> 28;
        out |= uint64_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v) << (16 * c);
    }
    return out;
}

// Converted source rows (ARGB or raw wide values) over a fixed column range, the last few kept: a
// kernel needs four rows per destination row and neighbouring destination rows share most of them.
template <class T>
class SourceRows {
public:
    static constexpr int kSlots = 4;

    SourceRows(const IxaImage& image, int firstColumn, int columnCount)
        : m_image(image),
          m_first(firstColumn),
          m_count(columnCount),
          m_data(size_t(columnCount) * kSlots)
    {
        for (int i = 0; i < kSlots; ++i) {
            m_row[i] = -1;
            m_used[i] = 0;
        }
    }
    bool ok() const { return m_data.data() != nullptr; }
    int first() const { return m_first; }

    // Row y, indexed from column first(). The pointer stays valid until kSlots other rows were asked.
    const T* Row(int y)
    {
        ++m_clock;
        int victim = 0;
        for (int i = 0; i < kSlots; ++i) {
            if (m_row[i] == y) {
                m_used[i] = m_clock;
                return Slot(i);
            }
            if (m_used[i] < m_used[victim])
                victim = i;
        }
        Load(Slot(victim), y);
        m_row[victim] = y;
        m_used[victim] = m_clock;
        return Slot(victim);
    }

private:
    T* Slot(int i) const { return m_data.data() + size_t(i) * size_t(m_count); }
    void Load(T* out, int y) const;

    const IxaImage& m_image;
    int m_first, m_count;
    ScratchArray<T> m_data;
    int m_row[kSlots];
    uint64_t m_used[kSlots];
    uint64_t m_clock = 0;
};

template <>
void SourceRows<uint32_t>::Load(uint32_t* out, int y) const
{
    ReadRowArgb32(m_image, m_first, y, m_count, out);
}

template <>
void SourceRows<uint64_t>::Load(uint64_t* out, int y) const
{
    ReadRowRaw64(m_image, m_first, y, m_count, out);
}

// Stores a row of ARGB colours at (x, y) as SetPixelBlended would; plain stores inside the image go
// through the row writer.
void StoreArgbRow(IxaImage& dest, int x, int y, int count, const uint32_t* argb, uint32_t flags)
{
    const bool inside = y >= 0 && y < dest.GetHeight() && x >= 0 && int64_t(x) + count <= dest.GetWidth();
    if ((flags & kBlendingBits) == 0 && inside) {
        WriteRowArgb32(dest, x, y, count, argb);
        return;
    }
    for (int j = 0; j < count; ++j)
        dest.SetPixelBlended(x + j, y, argb[j], flags);
}

// The same for 64-bit ARGB colours (PixelLayoutBGRA16) as SetPixelBlended64 would; argb64 is scratch.
void StoreArgb64Row(IxaImage& dest, int x, int y, int count, uint64_t* argb64, uint32_t flags)
{
    const bool inside = y >= 0 && y < dest.GetHeight() && x >= 0 && int64_t(x) + count <= dest.GetWidth();
    if ((flags & kBlendingBits) == 0 && inside) {
        ConvertRowRaw64(argb64, count, Argb64Format(), dest.GetFormat());
        WriteRowRaw64(dest, x, y, count, argb64);
        return;
    }
    for (int j = 0; j < count; ++j)
        dest.SetPixelBlended64(x + j, y, argb64[j], flags);
}

template <size_t N>
void GatherPixels(uint8_t* dest, const uint8_t* sourceRow, const int64_t* offsets, int count)
{
    for (int k = 0; k < count; ++k, dest += N)
        std::memcpy(dest, sourceRow + offsets[k], N);
}

void GatherPixels(uint8_t* dest, const uint8_t* sourceRow, const int64_t* offsets, int count, int bytes)
{
    switch (bytes) {
    case 1: GatherPixels<1>(dest, sourceRow, offsets, count); break;
    case 2: GatherPixels<2>(dest, sourceRow, offsets, count); break;
    case 3: GatherPixels<3>(dest, sourceRow, offsets, count); break;
    case 4: GatherPixels<4>(dest, sourceRow, offsets, count); break;
    case 6: GatherPixels<6>(dest, sourceRow, offsets, count); break;
    case 8: GatherPixels<8>(dest, sourceRow, offsets, count); break;
    default: break;
    }
}

// ---- Area averages ----------------------------------------------------------------------------

// How one destination column covers a source row, in 1/1024 pixel: a partial first pixel, whole
// pixels, a partial last pixel. Depends only on the column, so the blits plan it once.
struct SpanPlan {
    int64_t firstPixel = 0;    // the pixel of the partial first part (if any)
    uint64_t firstWeight = 0;  // 0 when the span starts on a pixel boundary
    int64_t fullPixel = 0;     // the first whole pixel
    int64_t fullCount = 0;
    uint64_t lastWeight = 0;   // the partial pixel after the whole ones
};

SpanPlan PlanSpan(int64_t x, int64_t w)
{
    SpanPlan plan;
    plan.firstPixel = x >> 10;
    plan.fullPixel = plan.firstPixel;
    if (w <= 0)  // a reversed rectangle covers nothing
        return plan;
    int64_t remaining = w;
    const int64_t offset = x & 1023;
    if (offset != 0) {
        plan.firstWeight = uint64_t(std::min<int64_t>(remaining, 1024 - offset));
        remaining -= int64_t(plan.firstWeight);
        plan.fullPixel = plan.firstPixel + 1;
    } else {
        plan.fullPixel = plan.firstPixel;
    }
    plan.fullCount = remaining / 1024;
    plan.lastWeight = uint64_t(remaining % 1024);
    return plan;
}

// Adds weight x channel of the covered pixels of one row to sums and returns the total weight.
// kBits: 8 for ARGB colours, 16 for the fields of raw wide values. Fetch(pixel) gives the value.
template <int kBits, class Fetch>
uint64_t AverageRow(const SpanPlan& plan, Fetch fetch, uint64_t sums[4])
{
    constexpr uint64_t kMask = (uint64_t(1) << kBits) - 1;
    uint64_t total = 0;
    auto add = [&](int64_t pixel, uint64_t weight) {
        const uint64_t v = fetch(pixel);
        for (int c = 0; c < 4; ++c)
            sums[c] += weight * ((v >> (c * kBits)) & kMask);
        total += weight;
    };
    if (plan.firstWeight)
        add(plan.firstPixel, plan.firstWeight);
    for (int64_t i = 0; i < plan.fullCount; ++i)
        add(plan.fullPixel + i, 1024);
    if (plan.lastWeight)
        add(plan.fullPixel + plan.fullCount, plan.lastWeight);
    return total;
}

// Source rows covered by a destination row and the fraction (in 1/1024) each one counts with.
template <class Visit>
void ForEachCoveredRow(int64_t y, int64_t h, Visit visit)
{
    int64_t row = y >> 10;
    int64_t frac = std::min<int64_t>(h, 1024 - (y & 1023));
    while (h > 0 && frac > 0) {
        visit(row, uint64_t(frac));
        h -= frac;
        ++row;
        frac = std::min<int64_t>(h, 1024);
    }
}

// Sums are 64-bit: a large reduction (hundreds of thousands of source pixels per destination pixel)
// overflows 32 bits long before it is unusual for an enlarger's images.
template <int kBits>
struct AreaSums {
    uint64_t sums[4] = {0, 0, 0, 0};
    uint64_t weight = 0;

    void AddRow(const uint64_t rowSums[4], uint64_t rowWeight, uint64_t frac)
    {
        for (int c = 0; c < 4; ++c)
            sums[c] += (rowSums[c] * frac) >> 10;
        weight += (rowWeight * frac) >> 10;
    }
    uint64_t Mean() const
    {
        constexpr uint64_t kMax = (uint64_t(1) << kBits) - 1;
        const uint64_t divisor = weight ? weight : 1;
        uint64_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= std::min(sums[c] / divisor, kMax) << (c * kBits);
        return out;
    }
};

template <int kBits, class Fetch2D>
uint64_t AverageAreaOf(int64_t x, int64_t y, int64_t w, int64_t h, Fetch2D fetch)
{
    if (w <= 0 || h <= 0)
        return 0;
    const SpanPlan plan = PlanSpan(x, w);
    AreaSums<kBits> area;
    ForEachCoveredRow(y, h, [&](int64_t row, uint64_t frac) {
        uint64_t rowSums[4] = {0, 0, 0, 0};
        const uint64_t rowWeight =
            AverageRow<kBits>(plan, [&](int64_t pixel) { return fetch(pixel, row); }, rowSums);
        area.AddRow(rowSums, rowWeight, frac);
    });
    return area.Mean();
}

// The area-average reduction of a whole destination rectangle, streaming through the source rows
// once. T: uint32_t (ARGB colours, kBits 8) or uint64_t (raw wide values, kBits 16).
template <class T, int kBits>
void AreaReduce(const IxaImage& source, const IxaRectF& f, IxaImage& dest, int dx, int dy, int dw, int dh,
                int c0, int c1, int r0, int r1, uint32_t flags)
{
    const int count = c1 - c0;
    const double kx = double(f.width) / dw, ky = double(f.height) / dh;
    const int64_t x0 = int64_t(std::trunc(1024.0 * double(f.x)));
    const int64_t y0 = int64_t(std::trunc(1024.0 * double(f.y)));
    const int width = source.GetWidth(), height = source.GetHeight();

    ScratchArray<SpanPlan> plans{size_t(count)};
    ScratchArray<AreaSums<kBits>> sums{size_t(count)};
    ScratchArray<uint64_t> out64{size_t(count)};
    ScratchArray<uint32_t> out32{size_t(count)};
    if (!plans.data() || !sums.data() || !out64.data() || !out32.data())
        return;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int c = c0; c < c1; ++c) {
        const int64_t a = int64_t(double(c) * 1024.0 * kx), b = int64_t(double(c + 1) * 1024.0 * kx);
        // The scratch memory is raw: each element is constructed in place.
        const SpanPlan& plan = *new (&plans[size_t(c - c0)]) SpanPlan(PlanSpan(x0 + a, b - a));
        lo = std::min(lo, plan.firstPixel);
        hi = std::max(hi, plan.fullPixel + plan.fullCount);
    }
    const int first = int(std::clamp<int64_t>(lo, 0, width - 1));
    const int last = int(std::clamp<int64_t>(hi, 0, width - 1));
    SourceRows<T> rows(source, first, last - first + 1);
    if (!rows.ok())
        return;

    for (int r = r0; r < r1; ++r) {
        for (int k = 0; k < count; ++k)
            new (&sums[size_t(k)]) AreaSums<kBits>();
        const int64_t a = int64_t(double(r) * 1024.0 * ky), b = int64_t(double(r + 1) * 1024.0 * ky);
        ForEachCoveredRow(y0 + a, b - a, [&](int64_t row, uint64_t frac) {
            const T* pixels = rows.Row(int(std::clamp<int64_t>(row, 0, height - 1)));
            auto fetch = [&](int64_t pixel) {
                return uint64_t(pixels[std::clamp<int64_t>(pixel, first, last) - first]);
            };
            for (int k = 0; k < count; ++k) {
                uint64_t rowSums[4] = {0, 0, 0, 0};
                const uint64_t rowWeight = AverageRow<kBits>(plans[size_t(k)], fetch, rowSums);
                sums[size_t(k)].AddRow(rowSums, rowWeight, frac);
            }
        });
        if constexpr (kBits == 8) {
            for (int k = 0; k < count; ++k)
                out32[size_t(k)] = uint32_t(sums[size_t(k)].Mean());
            StoreArgbRow(dest, dx + c0, dy + r, count, out32.data(), flags);
        } else {
            for (int k = 0; k < count; ++k)
                out64[size_t(k)] = sums[size_t(k)].Mean();
            ConvertRowRaw64(out64.data(), count, source.GetFormat(), Argb64Format());
            StoreArgb64Row(dest, dx + c0, dy + r, count, out64.data(), flags);
        }
    }
}

// Source rectangles come from callers' arithmetic; infinities, NaN and coordinates beyond any raster
// are refused before they reach integer conversions.
bool IsUsableRect(const IxaRectF& f)
{
    constexpr double kLimit = 2147483648.0;
    for (const float v : {f.x, f.y, f.width, f.height})
        if (!std::isfinite(v) || std::fabs(double(v)) > kLimit)
            return false;
    return true;
}

// F.x within 1e-5 of a whole number.
bool IsWhole(float v)
{
    return std::fabs(double(v) - std::round(double(v))) <= 1e-5;
}

// The power of two (0-3) by which a source length is divided into dw, or -1.
int BoxShift(float sourceLength, int destLength)
{
    for (int shift = 0; shift <= 3; ++shift)
        if (std::fabs(double(destLength) - double(sourceLength) / double(1 << shift)) < 1e-7)
            return shift;
    return -1;
}

// Mean of 2^sx x 2^sy blocks of 32-bit pixels with 8-bit channels, two channels per word (a block
// of at most 64 pixels keeps each 16-bit lane below 64 x 255).
void BoxReduce(const IxaImage& source, int sx0, int sy0, int shiftX, int shiftY, IxaImage& dest, int dx, int dy,
               int c0, int c1, int r0, int r1, bool blendAlpha)
{
    const int bw = 1 << shiftX, bh = 1 << shiftY, shift = shiftX + shiftY;
    for (int r = r0; r < r1; ++r) {
        uint8_t* d = dest.GetRow(dy + r) + (int64_t(dx) + c0) * 4;
        for (int c = c0; c < c1; ++c, d += 4) {
            uint32_t rb = 0, ag = 0;
            for (int i = 0; i < bh; ++i) {
                const uint8_t* s = source.GetRow(sy0 + r * bh + i) + (int64_t(sx0) + int64_t(c) * bw) * 4;
                for (int j = 0; j < bw; ++j) {
                    uint32_t p;
                    std::memcpy(&p, s + j * 4, 4);
                    rb += p & 0x00FF00FFu;
                    ag += (p >> 8) & 0x00FF00FFu;
                }
            }
            const uint32_t mean = (((ag >> shift) & 0x00FF00FFu) << 8) | ((rb >> shift) & 0x00FF00FFu);
            if (!blendAlpha) {
                std::memcpy(d, &mean, 4);
                continue;
            }
            const uint32_t a = mean >> 24;
            if (a == 0)
                continue;
            uint32_t old;
            std::memcpy(&old, d, 4);
            const uint32_t wOld = 255 - a, wNew = a + 1;
            const uint32_t prb = (((old & 0x00FF00FFu) * wOld + (mean & 0x00FF00FFu) * wNew) >> 8) & 0x00FF00FFu;
            const uint32_t pg = ((((old >> 8) & 0xFFu) * wOld + ((mean >> 8) & 0xFFu) * wNew) >> 8) & 0xFFu;
            const uint32_t result = (old & 0xFF000000u) | prb | (pg << 8);
            std::memcpy(d, &result, 4);
        }
    }
}

}  // namespace

int32_t ResampleKernelWeight(int32_t d, uint32_t flags)
{
    const uint32_t k = flags & 0xFF;
    if (k < 32)
        return d >= -0x7FFF && d <= 0x8000 ? 16384 : 0;
    const int64_t ad = d < 0 ? -int64_t(d) : int64_t(d);
    if (k < 64)
        return ad < 0x10000 ? int32_t((0x10000 - ad) >> 2) : 0;
    const double t = double(ad) / 65536.0;
    double w;
    if (k < 96) {
        if (t < 1)
            w = 1 - t * t - 0.5 * t + 0.5 * t * t * t;
        else if (t < 2)
            w = 1 - 11 * t / 6 + t * t - t * t * t / 6;
        else
            w = 0;
    } else {
        if (t < 1)
            w = 0.5 * t * t * t - t * t + 2.0 / 3.0;
        else if (t < 2)
            w = (2 - t) * (2 - t) * (2 - t) / 6;
        else
            w = 0;
    }
    return int32_t(w * 16384);
}

uint32_t IxaImage::GetPixelBicubic(int64_t x16, int64_t y16, uint32_t flags) const
{
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return 0;
    const Taps tx = MakeTaps(x16, m_width, flags);
    const Taps ty = MakeTaps(y16, m_height, flags);
    uint32_t rowPixels[4][4];
    const uint32_t* rows[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            rowPixels[i][j] = GetPixel(tx.index[j], ty.index[i], flags);
        rows[i] = rowPixels[i];
    }
    // Each row holds exactly the four taps, so the taps index it from 0.
    Taps local = tx;
    for (int j = 0; j < 4; ++j)
        local.index[j] = j;
    return SampleArgb(rows, ty.weight, local, 0);
}

uint64_t IxaImage::GetPixelBicubic64(int64_t x16, int64_t y16, uint32_t flags) const
{
    if (m_format.GetBitsPerChannel() < 16)
        return PixelFromArgb32(GetPixelBicubic(x16, y16, flags), m_format);
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return 0;
    const Taps tx = MakeTaps(x16, m_width, flags);
    const Taps ty = MakeTaps(y16, m_height, flags);
    uint64_t rowPixels[4][4];
    const uint64_t* rows[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            rowPixels[i][j] = GetPixelRaw64(tx.index[j], ty.index[i], flags);
        rows[i] = rowPixels[i];
    }
    Taps local = tx;
    for (int j = 0; j < 4; ++j)
        local.index[j] = j;
    return SampleRaw16(rows, ty.weight, local, 0, std::min(m_format.GetChannelCount(), 4));
}

uint32_t IxaImage::AverageArea(int64_t x, int64_t y, int64_t w, int64_t h) const
{
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return 0;
    return uint32_t(AverageAreaOf<8>(x, y, w, h, [this](int64_t px, int64_t row) {
        return uint64_t(GetPixel(int(std::clamp<int64_t>(px, 0, m_width - 1)),
                                 int(std::clamp<int64_t>(row, 0, m_height - 1))));
    }));
}

uint64_t IxaImage::AverageArea64(int64_t x, int64_t y, int64_t w, int64_t h) const
{
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return 0;
    return AverageAreaOf<16>(x, y, w, h, [this](int64_t px, int64_t row) {
        return GetPixelRaw64(int(std::clamp<int64_t>(px, 0, m_width - 1)),
                             int(std::clamp<int64_t>(row, 0, m_height - 1)));
    });
}

void IxaImage::EnlargeBlit(const IxaRectF& f, IxaImage& dest, int dx, int dy, int dw, int dh, uint32_t flags) const
{
    if ((flags & kRasterOpacityNone) || dw <= 0 || dh <= 0 || !IsUsableRect(f))
        return;
    if (!m_pixels || m_width <= 0 || m_height <= 0 || !dest.m_pixels)
        return;
    const int64_t x0 = std::max(dx, 0), y0 = std::max(dy, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(dx) + dw, dest.m_width);
    const int64_t y1 = std::min<int64_t>(int64_t(dy) + dh, dest.m_height);
    if (x1 <= x0 || y1 <= y0)
        return;
    const int cw = int(x1 - x0), ch = int(y1 - y0);

    // 16.16 positions in 64 bits: a source of 32768 pixels or more already needs more than 31 bits.
    const int64_t stepX = ToFixed16(f.width) / dw, stepY = ToFixed16(f.height) / dh;
    const int64_t startX = ToFixed16(f.x) + (x0 - dx) * stepX;
    const int64_t startY = ToFixed16(f.y) + (y0 - dy) * stepY;
    auto sourceRow = [&](int i) { return ClampOrWrapIndex((startY + i * stepY) >> 16, m_height, false); };

    const PixelFormat sf = m_format, df = dest.m_format;
    const bool kernel = (flags & kRasterKernelMask) != 0;
    const uint32_t mode = flags & kRasterModeMask;
    const int opacity = int(RasterOpacity(flags));
    const bool activeAlpha = (flags & kRasterBlendAlpha) && sf.HasAlpha();
    const int bpp = sf.GetBitsPerPixel();

    if (!kernel) {
        // Point sampling: the source column of each destination column, once.
        ScratchArray<int64_t> columns{size_t(cw)};
        if (!columns.data())
            return;
        for (int k = 0; k < cw; ++k)
            columns[size_t(k)] = ClampOrWrapIndex((startX + k * stepX) >> 16, m_width, false);

        const bool copyable = RowsCopyable(sf, df);
        const bool byteSized = bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64;
        if (copyable && opacity == 0 && mode == 0 && !activeAlpha && byteSized) {
            const int bytes = bpp / 8;
            for (int k = 0; k < cw; ++k)
                columns[size_t(k)] *= bytes;
            for (int i = 0; i < ch; ++i)
                GatherPixels(dest.GetRow(int(y0) + i) + x0 * bytes, GetRow(sourceRow(i)), columns.data(), cw, bytes);
            return;
        }
        if (copyable && mode <= 1 && bpp == 32) {
            ScratchArray<int64_t> offsets{size_t(cw)};
            ScratchArray<uint32_t> row{size_t(cw)};
            if (!offsets.data() || !row.data())
                return;
            for (int k = 0; k < cw; ++k)
                offsets[size_t(k)] = columns[size_t(k)] * 4;
            for (int i = 0; i < ch; ++i) {
                GatherPixels(reinterpret_cast<uint8_t*>(row.data()), GetRow(sourceRow(i)), offsets.data(), cw, 4);
                Blend32Row(dest.GetRow(int(y0) + i) + x0 * 4, reinterpret_cast<const uint8_t*>(row.data()), cw,
                           int(mode), opacity, (flags & kRasterBlendAlpha) != 0);
            }
            return;
        }
        if (mode == 0 && !activeAlpha && (sf.HasId(PixelLayoutBGRA8) || sf.HasId(PixelLayoutBGRX8)) &&
            df.HasId(PixelLayoutRGB8)) {
            for (int i = 0; i < ch; ++i) {
                const uint8_t* s = GetRow(sourceRow(i));
                uint8_t* d = dest.GetRow(int(y0) + i) + x0 * 3;
                for (int k = 0; k < cw; ++k, d += 3) {
                    const uint8_t* p = s + columns[size_t(k)] * 4;
                    d[0] = p[2];
                    d[1] = p[1];
                    d[2] = p[0];
                }
            }
            return;
        }
    }

    // The general path: sampled (or kernel-weighted) colours, stored as SetPixelBlended would.
    ScratchArray<Taps> taps{size_t(cw)};
    if (!taps.data())
        return;
    int first = m_width - 1, last = 0;
    for (int k = 0; k < cw; ++k) {
        const int64_t pos = startX + k * stepX;
        if (kernel) {
            taps[size_t(k)] = MakeTaps(pos, m_width, flags);
        } else {
            // Point sampling as a single full-weight tap.
            const int x = ClampOrWrapIndex(pos >> 16, m_width, false);
            taps[size_t(k)] = Taps{{x, x, x, x}, {0, 0, 0, 0}};
        }
        for (int j = 0; j < 4; ++j) {
            first = std::min(first, int(taps[size_t(k)].index[j]));
            last = std::max(last, int(taps[size_t(k)].index[j]));
        }
    }

    const bool wide = bpp > 32;
    if (!wide) {
        SourceRows<uint32_t> rows(*this, first, last - first + 1);
        ScratchArray<uint32_t> out{size_t(cw)};
        if (!rows.ok() || !out.data())
            return;
        for (int i = 0; i < ch; ++i) {
            if (kernel) {
                const Taps ty = MakeTaps(startY + i * stepY, m_height, flags);
                const uint32_t* r[4];
                for (int t = 0; t < 4; ++t)
                    r[t] = rows.Row(ty.index[t]);
                for (int k = 0; k < cw; ++k)
                    out[size_t(k)] = SampleArgb(r, ty.weight, taps[size_t(k)], first);
            } else {
                const uint32_t* r = rows.Row(sourceRow(i));
                for (int k = 0; k < cw; ++k)
                    out[size_t(k)] = r[taps[size_t(k)].index[0] - first];
            }
            StoreArgbRow(dest, int(x0), int(y0) + i, cw, out.data(), flags);
        }
        return;
    }

    ScratchArray<uint64_t> out{size_t(cw)};
    if (!out.data())
        return;
    if (kernel && sf.GetBitsPerChannel() < 16) {
        // Wide layouts with narrow channels have no field-wise kernel; sample them one by one.
        for (int i = 0; i < ch; ++i) {
            const int64_t y16 = startY + i * stepY;
            for (int k = 0; k < cw; ++k)
                out[size_t(k)] = GetPixelBicubic64(startX + k * stepX, y16, flags);
            ConvertRowRaw64(out.data(), cw, sf, Argb64Format());
            StoreArgb64Row(dest, int(x0), int(y0) + i, cw, out.data(), flags);
        }
        return;
    }
    SourceRows<uint64_t> rows(*this, first, last - first + 1);
    if (!rows.ok())
        return;
    const int fields = std::min(sf.GetChannelCount(), 4);
    for (int i = 0; i < ch; ++i) {
        if (kernel) {
            const Taps ty = MakeTaps(startY + i * stepY, m_height, flags);
            const uint64_t* r[4];
            for (int t = 0; t < 4; ++t)
                r[t] = rows.Row(ty.index[t]);
            for (int k = 0; k < cw; ++k)
                out[size_t(k)] = SampleRaw16(r, ty.weight, taps[size_t(k)], first, fields);
        } else {
            const uint64_t* r = rows.Row(sourceRow(i));
            for (int k = 0; k < cw; ++k)
                out[size_t(k)] = r[taps[size_t(k)].index[0] - first];
        }
        ConvertRowRaw64(out.data(), cw, sf, Argb64Format());
        StoreArgb64Row(dest, int(x0), int(y0) + i, cw, out.data(), flags);
    }
}

void IxaImage::EnlargeTo(IxaImage& dest, int dx, int dy, int dw, int dh, uint32_t flags) const
{
    EnlargeBlit(IxaRectF(0, 0, float(m_width), float(m_height)), dest, dx, dy, dw, dh, flags);
}

void IxaImage::ScaledBlit(const IxaRectF& f, IxaImage& dest, int dx, int dy, int dw, int dh, uint32_t flags) const
{
    if (dw <= 0 || dh <= 0 || (flags & kRasterOpacityNone) || !IsUsableRect(f))
        return;
    if (!m_pixels || m_width <= 0 || m_height <= 0 || !dest.m_pixels)
        return;
    const bool whole = IsWhole(f.x) && IsWhole(f.y);
    if (whole && f.width == float(dw) && f.height == float(dh)) {
        // Rounded, not truncated: 2.999999 is meant as 3.
        BlitRect(IxaRect(int(std::lround(f.x)), int(std::lround(f.y)), dw, dh), dest, dx, dy, flags);
        return;
    }
    if (double(dw) > double(f.width) && double(dh) > double(f.height)) {
        EnlargeBlit(f, dest, dx, dy, dw, dh, flags);
        return;
    }
    if (!m_format.HasAlpha())
        flags &= ~uint32_t(kRasterBlendAlpha);

    // The destination columns and rows to compute: clipped to the destination, except that wrapped
    // stores need every one.
    int c0 = 0, c1 = dw, r0 = 0, r1 = dh;
    if (!(flags & kRasterWrap)) {
        c0 = int(std::max<int64_t>(0, -int64_t(dx)));
        r0 = int(std::max<int64_t>(0, -int64_t(dy)));
        c1 = int(std::min<int64_t>(dw, int64_t(dest.m_width) - dx));
        r1 = int(std::min<int64_t>(dh, int64_t(dest.m_height) - dy));
        if (c1 <= c0 || r1 <= r0)
            return;
    }

    const int shiftX = BoxShift(f.width, dw), shiftY = BoxShift(f.height, dh);
    if (m_format.GetBytesPerPixel() == 4 && m_format.GetBitsPerChannel() == 8 && m_format.IsSameAs(dest.m_format) &&
        (flags & kRasterModeMask) == 0 && whole && shiftX >= 0 && shiftY >= 0) {
        const int sx0 = int(std::lround(f.x)), sy0 = int(std::lround(f.y));
        // Box averages read their blocks directly; the destination is clipped like every other copy.
        const int bc0 = int(std::max<int64_t>(0, -int64_t(dx)));
        const int br0 = int(std::max<int64_t>(0, -int64_t(dy)));
        const int bc1 = int(std::min<int64_t>(dw, int64_t(dest.m_width) - dx));
        const int br1 = int(std::min<int64_t>(dh, int64_t(dest.m_height) - dy));
        const bool sourceInside = sx0 >= 0 && sy0 >= 0 && (int64_t(sx0) + (int64_t(dw) << shiftX)) <= m_width &&
                                  (int64_t(sy0) + (int64_t(dh) << shiftY)) <= m_height;
        if (sourceInside) {
            if (bc1 > bc0 && br1 > br0)
                BoxReduce(*this, sx0, sy0, shiftX, shiftY, dest, dx, dy, bc0, bc1, br0, br1,
                          (flags & kRasterBlendAlpha) != 0);
            return;
        }
    }

    // Channels of up to 8 bits average as ARGB colours; 16-bit channels average their raw fields,
    // which for those layouts hold one channel each.
    if (m_format.GetBitsPerChannel() <= 8)
        AreaReduce<uint32_t, 8>(*this, f, dest, dx, dy, dw, dh, c0, c1, r0, r1, flags);
    else
        AreaReduce<uint64_t, 16>(*this, f, dest, dx, dy, dw, dh, c0, c1, r0, r1, flags);
}

void IxaImage::StretchBlitTo(IxaImage& dest, int dx, int dy, int dw, int dh, uint32_t flags) const
{
    ScaledBlit(IxaRectF(0, 0, float(m_width), float(m_height)), dest, dx, dy, dw, dh, flags);
}

bool IxaImage::Convert(int width, int height, PixelFormat format, int stride, uint32_t flags)
{
    if (width == m_width && height == m_height && format.IsSameAs(m_format))
        return MakeOwned(0);
    // The old pixels become a temporary image (it takes over the owned buffer, if any); when the new
    // ones cannot be had, everything goes back as it was.
    IxaImage old(m_format);
    SwapWith(old);
    if (!Create(width, height, format, stride)) {
        SwapWith(old);
        return false;
    }
    if (width == old.m_width && height == old.m_height)
        old.BlitRect(IxaRect(0, 0, width, height), *this, 0, 0, 0);
    else
        old.EnlargeBlit(IxaRectF(0, 0, float(old.m_width), float(old.m_height)), *this, 0, 0, width, height, flags);
    return true;
}

bool IxaImage::Rescale(int width, int height, uint32_t flags)
{
    return Convert(width, height, m_format, 0, flags);
}

bool IxaImage::ConvertFormat(PixelFormat format, int stride)
{
    return Convert(m_width, m_height, format, stride, 0);
}

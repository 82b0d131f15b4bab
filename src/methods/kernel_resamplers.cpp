#include "methods/kernel_resamplers.h"

#include "appframe/translation.h"
#include "filters/image_accessor.h"
#include "foundation/geometry.h"
#include "methods/gfx_filter_registry.h"
#include "methods/method_job.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/preview_cache.h"
#include "methods/unsharp_mask_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

namespace {

const FilterSettingInfo kKernelSettingInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
};

constexpr int kFractionBits = 12;
constexpr int64_t kOne = int64_t(1) << kFractionBits;  // one source pixel in positions
constexpr int64_t kFractionMask = kOne - 1;
constexpr int kWeightBits = 13;                        // integer weights are in 1/8192
constexpr double kWeightScale = double(1 << kWeightBits);
// Largest sum of weight magnitudes for which every sum of weight x 16-bit sample stays in 31 bits.
constexpr int64_t kMaxWeightMagnitude = INT32_MAX / 65535;
// Integer weights (row phases x column phases x taps x taps x channels) kept for the whole run at most;
// beyond it a row's weights are recomputed whenever its phase differs from the row before's.
constexpr int64_t kMaxCachedWeights = int64_t(1) << 20;

// Accessors tell readers and writers apart by address only; a method and the source window are such
// readers and writers without being engine filters.
GfxFilter* AccessorKey(const void* object)
{
    return static_cast<GfxFilter*>(const_cast<void*>(object));
}

template <typename T>
std::unique_ptr<T[]> NewArray(int64_t count)
{
    if (count <= 0 || uint64_t(count) > SIZE_MAX / sizeof(T))
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(count)]);
}

constexpr double kPi = 3.14159265358979323846;

double Sinc(double t)
{
    if (t < 0.0001)
        return 1.0;
    const double p = kPi * t;
    return std::sin(p) / p;
}

// ---- The shared source window ----

std::mutex s_sourceCacheMutex;
FilterGeneralInterpolation::SourceCache* s_sourceCache = nullptr;
int32_t s_sourceCacheReferences = 0;
bool s_sourceCacheBusy = false;

// A run's hold on a source window: the shared one when it is free, else one of its own.
class SourceWindow {
public:
    SourceWindow() : m_cache(FilterGeneralInterpolation::SourceCache::Claim())
    {
        if (!m_cache) {
            m_own.reset(new (std::nothrow) FilterGeneralInterpolation::SourceCache);
            m_cache = m_own.get();
        }
    }
    ~SourceWindow()
    {
        if (!m_own)
            FilterGeneralInterpolation::SourceCache::Unclaim(m_cache);
    }
    SourceWindow(const SourceWindow&) = delete;
    SourceWindow& operator=(const SourceWindow&) = delete;
    FilterGeneralInterpolation::SourceCache* Get() const { return m_cache; }

private:
    FilterGeneralInterpolation::SourceCache* m_cache;
    std::unique_ptr<FilterGeneralInterpolation::SourceCache> m_own;
};

// ---- Pixel loops ----

struct RowSpan;
using PixelLoop = void (*)(const RowSpan&, int, int);

// What a run of pixels of one destination row needs. Column tables index window samples and weight
// sets; a weight set holds the taps x taps integer weights row-major (tap row, then tap column), each
// repeated once per channel, so that it lines up with the interleaved samples of a tap row.
struct RowSpan {
    const uint16_t* rows[FilterGeneralInterpolation::kMaxTaps];  // the window rows, one per tap
    const int32_t* weights;         // the weight sets of this row, one per column phase
    const int32_t* columnSample;    // per destination column: first tap's sample index in a window row
    const int32_t* columnWeights;   // per destination column: offset of its weight set
    uint16_t* out;                  // the destination row
    int taps;
    int channels;
    // For the loop that weighs colours by alpha: the alpha sample of a pixel; per window column c,
    // the window columns before c that are not opaque (not transparent) in every window row, so that
    // a run of columns is checked with one difference; per column phase whether its weight set takes
    // more than one source pixel; and the loop for pixels that follow the plain rule.
    int alpha;
    const int32_t* notOpaqueBefore;
    const int32_t* notClearBefore;
    const bool* phaseMixes;
    const int32_t* columnPhase;
    PixelLoop plainLoop;
    // For the same loop: the window rows with each colour multiplied by the pixel's alpha, the 32-bit
    // product split into its high and low 16 bits, and the alpha itself as the low half (high 0).
    const uint16_t* premultipliedHigh[FilterGeneralInterpolation::kMaxTaps];
    const uint16_t* premultipliedLow[FilterGeneralInterpolation::kMaxTaps];
};

inline uint16_t ClampSample(int64_t value)
{
    return uint16_t(value < 0 ? 0 : value > 65535 ? 65535 : value);
}

template <int N, int C>
__attribute__((always_inline)) inline void ComputePixelsBody(const RowSpan& span, int from, int to)
{
    // The taps of one source row are N x C consecutive samples; with the weights repeated for each
    // channel, a tap row is one plain multiply-add over them, which the compiler turns into vector code.
    constexpr int M = N * C;
    for (int i = from; i < to; ++i) {
        const int32_t* w = span.weights + span.columnWeights[i];
        const int32_t first = span.columnSample[i];
        const uint16_t* s[N];
        for (int k = 0; k < N; ++k)
            s[k] = span.rows[k] + first;
        int32_t sums[M];
        for (int m = 0; m < M; ++m) {
            int32_t sum = 0;
            for (int k = 0; k < N; ++k)
                sum += w[k * M + m] * int32_t(s[k][m]);
            sums[m] = sum;
        }
        uint16_t* out = span.out + size_t(i) * C;
        for (int c = 0; c < C; ++c) {
            int32_t acc = 0;
            for (int l = 0; l < N; ++l)
                acc += sums[l * C + c];
            out[c] = ClampSample(acc >> kWeightBits);
        }
    }
}

template <int N, int C>
void ComputePixels(const RowSpan& span, int from, int to)
{
    ComputePixelsBody<N, C>(span, from, to);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop for processors with 8-lane integer vectors and a 32-bit vector multiply, chosen at run
// time: the baseline instruction set has no such multiply, so its loop stays mostly scalar.
template <int N, int C>
__attribute__((target("avx2"))) void ComputePixelsAvx2(const RowSpan& span, int from, int to)
{
    ComputePixelsBody<N, C>(span, from, to);
}

bool HaveAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#else
template <int N, int C>
void ComputePixelsAvx2(const RowSpan& span, int from, int to)
{
    ComputePixelsBody<N, C>(span, from, to);
}

bool HaveAvx2()
{
    return false;
}
#endif

// Any tap and channel count, and weight sets too large for 32-bit sums (which no shipped kernel
// produces): the sums are kept in 64 bits, so they are exact where 32 bits would have wrapped.
void ComputePixelsAnyLayout(const RowSpan& span, int from, int to)
{
    const int n = span.taps, channels = span.channels;
    int64_t acc[FilterGeneralInterpolation::kMaxChannels];
    for (int i = from; i < to; ++i) {
        const int32_t* w = span.weights + span.columnWeights[i];
        const int32_t first = span.columnSample[i];
        std::fill(acc, acc + channels, 0);
        for (int k = 0; k < n; ++k) {
            const uint16_t* s = span.rows[k] + first;
            const int32_t* wk = w + k * n * channels;
            for (int l = 0; l < n; ++l) {
                for (int c = 0; c < channels; ++c)
                    acc[c] += int64_t(wk[l * channels + c]) * s[l * channels + c];
            }
        }
        uint16_t* out = span.out + size_t(i) * size_t(channels);
        for (int c = 0; c < channels; ++c)
            out[c] = ClampSample(acc[c] >> kWeightBits);
    }
}

// (2n + d) / 2d, truncated and held at 65535, for n >= 0 and 0 < d < 2^31 (a sum of alpha-weighed
// weights), n < 2^47 (that sum times samples), given inverse = 1 / 2d as a double: both numbers are
// exact as doubles (below 2^53) and their product is off from the real quotient by less than 2^-35
// below 65536, so truncated it is the integer quotient or one beside it, which the integer test puts
// right. One division per pixel instead of one 64-bit division per channel.
inline uint16_t RoundedQuotient(int64_t n, int64_t d, double inverse)
{
    const int64_t numerator = 2 * n + d, denominator = 2 * d;
    if (numerator >= 65536 * denominator)
        return 65535;
    int64_t q = int64_t(double(numerator) * inverse);
    q -= q * denominator > numerator ? 1 : 0;
    q += (q + 1) * denominator <= numerator ? 1 : 0;
    return uint16_t(q);
}

// Colours of unassociated alpha weighed by their alpha: c = sum(w a c) / sum(w a), rounded, and 0
// where the weighted alphas sum to 0, as ImageMagick resizes such images; the alpha itself is summed as
// every other loop sums it. Only weight sets that fit the 32-bit loops come here: their weights stay
// within 2^15 in magnitude and their magnitudes sum to at most 2^15, so w x a and every sum of such
// products fit 32 bits, and every sum of w x a x c stays exact in 64.
// The sums of pixel i: acc[c] = sum(w a c) for every channel, total = sum(w a).
template <int N, int C>
__attribute__((always_inline)) inline void SumWeighedByAlpha(const RowSpan& span, int i, int64_t* acc, int64_t& total)
{
    const int n = N > 0 ? N : span.taps;
    const int channels = C > 0 ? C : span.channels;
    const int alpha = span.alpha;
    const int32_t* w = span.weights + span.columnWeights[i];
    const int32_t first = span.columnSample[i];
    std::fill_n(acc, channels, 0);
    total = 0;
    for (int k = 0; k < n; ++k) {
        const uint16_t* s = span.rows[k] + first;
        const int32_t* wk = w + k * n * channels;
        for (int l = 0; l < n; ++l) {
            const uint16_t* pixel = s + l * channels;
            const int32_t weighed = wk[l * channels] * int32_t(pixel[alpha]);
            total += weighed;
            for (int c = 0; c < channels; ++c)
                acc[c] += int64_t(weighed) * int32_t(pixel[c]);
        }
    }
}

// Pixel i from its sums.
inline void StoreWeighedByAlpha(const RowSpan& span, int i, int channels, const int64_t* acc, int64_t total)
{
    uint16_t* out = span.out + size_t(i) * size_t(channels);
    // Negative lobes can make either sum negative; a negative quotient clamps to 0, so rounding need
    // only be right for quotients of 0 and above.
    const int64_t sign = total < 0 ? -1 : 1;
    const int64_t denominator = total * sign;
    const double inverse = total == 0 ? 0.0 : 1.0 / double(2 * denominator);
    for (int c = 0; c < channels; ++c) {
        if (c == span.alpha) {
            out[c] = ClampSample(total >> kWeightBits);
        } else if (total == 0) {
            out[c] = 0;
        } else {
            const int64_t numerator = acc[c] * sign;
            out[c] = numerator < 0 ? 0 : RoundedQuotient(numerator, denominator, inverse);
        }
    }
}

template <int N, int C>
struct ScalarAlphaSums {
    static void Sum(const RowSpan& span, int i, int64_t* acc, int64_t& total)
    {
        SumWeighedByAlpha<N, C>(span, i, acc, total);
    }
};

// The same sums from the premultiplied rows, for the shipped tap counts: w x a x c is w x high x 65536
// plus w x low, and each of the two sums of w x 16-bit samples fits 32 bits (the weights' magnitudes
// sum to at most 2^15), so they are taken like the plain loop's sums, which vectorise, and joined in 64
// bits. The sums are the scalar loop's.
template <int N, int C>
struct PremultipliedSums {
    __attribute__((always_inline)) static inline void Sum(const RowSpan& span, int i, int64_t* acc, int64_t& total)
    {
        constexpr int M = N * C;
        const int32_t* w = span.weights + span.columnWeights[i];
        const int32_t first = span.columnSample[i];
        int32_t high[M], low[M];
        for (int m = 0; m < M; ++m) {
            int32_t h = 0, l = 0;
            for (int k = 0; k < N; ++k) {
                h += w[k * M + m] * int32_t(span.premultipliedHigh[k][first + m]);
                l += w[k * M + m] * int32_t(span.premultipliedLow[k][first + m]);
            }
            high[m] = h;
            low[m] = l;
        }
        for (int c = 0; c < C; ++c) {
            int32_t h = 0, l = 0;
            for (int t = 0; t < N; ++t) {
                h += high[t * C + c];
                l += low[t * C + c];
            }
            acc[c] = int64_t(h) * 65536 + l;
        }
        // The alpha's high half is 0, its low half the alpha.
        total = acc[span.alpha];
    }
};

// Fills the premultiplied rows (see RowSpan) of `count` window rows.
void PremultiplyRows(const uint16_t* const* rows, int count, int32_t columns, int channels, int alpha,
                     uint16_t* const* high, uint16_t* const* low)
{
    for (int k = 0; k < count; ++k) {
        const uint16_t* row = rows[k];
        for (int64_t p = 0; p < int64_t(columns) * channels; p += channels) {
            const uint32_t a = row[p + alpha];
            for (int c = 0; c < channels; ++c) {
                const uint32_t product = c == alpha ? a : a * row[p + c];
                high[k][p + c] = uint16_t(product >> 16);
                low[k][p + c] = uint16_t(product & 0xFFFF);
            }
        }
    }
}

// A row of an image with unassociated alpha. Pixels whose taps are all opaque keep the plain rule, in
// runs through the plain loop, so opaque areas come out exactly as in an image without alpha; so do
// pixels that take a single source pixel, which mix nothing. Pixels whose taps are all transparent
// have nothing to weigh and come out 0.
template <int N, int C, typename Sums>
__attribute__((always_inline)) inline void ComputeAlphaWeightedBody(const RowSpan& span, int from, int to)
{
    const int n = N > 0 ? N : span.taps;
    const int channels = C > 0 ? C : span.channels;
    int i = from;
    while (i < to) {
        int plainEnd = i;
        for (; plainEnd < to; ++plainEnd) {
            const int32_t column = span.columnSample[plainEnd] / channels;
            const bool opaque = span.notOpaqueBefore[column + n] == span.notOpaqueBefore[column];
            if (!opaque && span.phaseMixes[span.columnPhase[plainEnd]])
                break;
        }
        if (plainEnd > i)
            span.plainLoop(span, i, plainEnd);
        if (plainEnd == to)
            break;
        const int32_t column = span.columnSample[plainEnd] / channels;
        if (span.notClearBefore[column + n] == span.notClearBefore[column])
            std::fill_n(span.out + size_t(plainEnd) * size_t(channels), channels, uint16_t(0));
        else {
            int64_t acc[C > 0 ? C : FilterGeneralInterpolation::kMaxChannels];
            int64_t total;
            Sums::Sum(span, plainEnd, acc, total);
            StoreWeighedByAlpha(span, plainEnd, channels, acc, total);
        }
        i = plainEnd + 1;
    }
}

template <int N, int C>
void ComputeAlphaWeighted(const RowSpan& span, int from, int to)
{
    if constexpr (N > 0 && C > 0)
        ComputeAlphaWeightedBody<N, C, PremultipliedSums<N, C>>(span, from, to);
    else
        ComputeAlphaWeightedBody<N, C, ScalarAlphaSums<N, C>>(span, from, to);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop where the plain loop takes its vector form (see ComputePixelsAvx2).
template <int N, int C>
__attribute__((target("avx2"))) void ComputeAlphaWeightedAvx2(const RowSpan& span, int from, int to)
{
    ComputeAlphaWeightedBody<N, C, PremultipliedSums<N, C>>(span, from, to);
}
#else
template <int N, int C>
void ComputeAlphaWeightedAvx2(const RowSpan& span, int from, int to)
{
    ComputeAlphaWeighted<N, C>(span, from, to);
}
#endif

template <int C>
PixelLoop PickAlphaWeightedForChannels(int taps, bool avx2)
{
    switch (taps) {
        case 2: return avx2 ? ComputeAlphaWeightedAvx2<2, C> : ComputeAlphaWeighted<2, C>;
        case 4: return avx2 ? ComputeAlphaWeightedAvx2<4, C> : ComputeAlphaWeighted<4, C>;
        case 6: return avx2 ? ComputeAlphaWeightedAvx2<6, C> : ComputeAlphaWeighted<6, C>;
        default: return ComputeAlphaWeighted<0, 0>;
    }
}

PixelLoop PickAlphaWeightedLoop(int taps, int channels)
{
    const bool avx2 = HaveAvx2();
    if (channels == 4)
        return PickAlphaWeightedForChannels<4>(taps, avx2);
    if (channels == 2)
        return PickAlphaWeightedForChannels<2>(taps, avx2);
    return ComputeAlphaWeighted<0, 0>;
}

// Classifies the window's columns for the alpha loop (see RowSpan); answers whether all are opaque.
bool ClassifyWindowColumns(const uint16_t* const* rows, int count, int32_t columns, int channels, int alpha,
                           int32_t* notOpaqueBefore, int32_t* notClearBefore)
{
    notOpaqueBefore[0] = notClearBefore[0] = 0;
    for (int32_t column = 0; column < columns; ++column) {
        bool opaque = true, clear = true;
        for (int k = 0; k < count; ++k) {
            const uint16_t a = rows[k][int64_t(column) * channels + alpha];
            opaque &= a == 65535;
            clear &= a == 0;
        }
        notOpaqueBefore[column + 1] = notOpaqueBefore[column] + (opaque ? 0 : 1);
        notClearBefore[column + 1] = notClearBefore[column] + (clear ? 0 : 1);
    }
    return notOpaqueBefore[columns] == 0;
}

template <int N>
PixelLoop PickForTaps(int channels, bool avx2)
{
    switch (channels) {
        case 1: return avx2 ? ComputePixelsAvx2<N, 1> : ComputePixels<N, 1>;
        case 2: return avx2 ? ComputePixelsAvx2<N, 2> : ComputePixels<N, 2>;
        case 3: return avx2 ? ComputePixelsAvx2<N, 3> : ComputePixels<N, 3>;
        case 4: return avx2 ? ComputePixelsAvx2<N, 4> : ComputePixels<N, 4>;
        default: return ComputePixelsAnyLayout;
    }
}

PixelLoop PickPixelLoop(int taps, int channels)
{
    const bool avx2 = HaveAvx2();
    switch (taps) {
        case 2: return PickForTaps<2>(channels, avx2);
        case 4: return PickForTaps<4>(channels, avx2);
        case 6: return PickForTaps<6>(channels, avx2);
        default: return ComputePixelsAnyLayout;
    }
}

// floor(a / 2^12) for any sign: the arithmetic shift.
inline int64_t WholePixels(int64_t position)
{
    return position >> kFractionBits;
}

}  // namespace

// ---- FilterGeneralInterpolation::SourceCache ----

void FilterGeneralInterpolation::SourceCache::Target(ImageAccessor* accessor, int32_t firstColumn, int32_t columns,
                                                     int32_t rowBytes)
{
    m_accessor = accessor;
    m_firstColumn = firstColumn;
    m_columns = columns;
    m_rowBytes = rowBytes;
    Invalidate();
}

void FilterGeneralInterpolation::SourceCache::FillLine(int32_t row, uint8_t* buffer)
{
    m_accessor->ReadRows(m_firstColumn, row, m_columns, buffer, AccessorKey(this));
}

void FilterGeneralInterpolation::SourceCache::AddReference()
{
    std::lock_guard<std::mutex> hold(s_sourceCacheMutex);
    if (s_sourceCacheReferences++ == 0)
        s_sourceCache = new (std::nothrow) SourceCache;
}

void FilterGeneralInterpolation::SourceCache::Release()
{
    std::lock_guard<std::mutex> hold(s_sourceCacheMutex);
    if (s_sourceCacheReferences <= 0 || --s_sourceCacheReferences > 0)
        return;
    delete s_sourceCache;
    s_sourceCache = nullptr;
    s_sourceCacheBusy = false;
}

FilterGeneralInterpolation::SourceCache* FilterGeneralInterpolation::SourceCache::Claim()
{
    std::lock_guard<std::mutex> hold(s_sourceCacheMutex);
    if (!s_sourceCache || s_sourceCacheBusy)
        return nullptr;
    s_sourceCacheBusy = true;
    return s_sourceCache;
}

void FilterGeneralInterpolation::SourceCache::Unclaim(SourceCache* cache)
{
    std::lock_guard<std::mutex> hold(s_sourceCacheMutex);
    if (cache && cache == s_sourceCache)
        s_sourceCacheBusy = false;
}

int32_t FilterGeneralInterpolation::SourceCache::GetReferenceCount()
{
    std::lock_guard<std::mutex> hold(s_sourceCacheMutex);
    return s_sourceCacheReferences;
}

// ---- FilterGeneralInterpolation ----

FilterGeneralInterpolation::FilterGeneralInterpolation(const InterpolationKernel& kernel) : m_kernel(&kernel)
{
    SourceCache::AddReference();
}

FilterGeneralInterpolation::~FilterGeneralInterpolation()
{
    SourceCache::Release();
}

void FilterGeneralInterpolation::RegisterBuiltInPresets()
{
    AddSettingInfos(kKernelSettingInfos, std::size(kKernelSettingInfos));
    struct PresetValues {
        const char* name;
        int32_t state;  // of all three settings; the switch's value is 1 either way
    };
    static const PresetValues kPresets[] = {
        {"With Unsharp masking", 1},
        {"Without Unsharp masking", 0},
    };
    for (const PresetValues& values : kPresets) {
        auto* preset = new mnMethodPreset(*this, values.name);
        preset->SetSettingState(0, values.state);
        preset->SetSettingValue(0, 1.0f);
        preset->SetSettingState(1, values.state);
        preset->SetSettingValue(1, 1.0f);
        preset->SetSettingState(2, values.state);
        preset->SetSettingValue(2, 2.5f);
        if (!InsertPreset(preset, -1))
            delete preset;
    }
}

float FilterGeneralInterpolation::GetPassProgress()
{
    m_progressLock.Lock(__LINE__, __FILE__);
    const float progress = float(m_done) / float(m_total);
    m_progressLock.Unlock();
    return progress;
}

uint64_t FilterGeneralInterpolation::GetDoneCount()
{
    m_progressLock.Lock(__LINE__, __FILE__);
    const uint64_t done = m_done;
    m_progressLock.Unlock();
    return done;
}

uint64_t FilterGeneralInterpolation::GetTotalCount()
{
    m_progressLock.Lock(__LINE__, __FILE__);
    const uint64_t total = m_total;
    m_progressLock.Unlock();
    return total;
}

void FilterGeneralInterpolation::NormalizeWeights(double* weights, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += weights[i];
    if (sum < 0.0001)
        return;
    const double scale = 1.0 / sum;
    for (int i = 0; i < n; ++i)
        weights[i] *= scale;
}

void FilterGeneralInterpolation::Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                                         const IxaRect& destRect, mnMethodJob& job, bool usePreviewCache,
                                         uint32_t previewKey)
{
    const int n = KernelTaps();
    const PixelFormat format = source.GetPixelFormat();
    const int channels = format.GetChannelCount();
    const int destWidth = destRect.width, destHeight = destRect.height;
    if (n < 1 || n > kMaxTaps || channels < 1 || channels > kMaxChannels || destWidth <= 0 || destHeight <= 0)
        return;
    const int half = (n - 1) / 2;

    // Positions are kept in 64 bits, which gives the same values as 32 bits wherever those suffice and
    // lets a source rectangle beyond them be refused instead of wrapping.
    const double sx = sourceRect.x, sy = sourceRect.y, sw = sourceRect.width, sh = sourceRect.height;
    const double limit = double(int64_t(1) << 30);  // pixels
    if (!(std::fabs(sx) < limit && std::fabs(sy) < limit && std::fabs(sw) < limit && std::fabs(sh) < limit))
        return;
    const int64_t stepX = int64_t(sw * double(kOne) / destWidth);
    const int64_t stepY = int64_t(sh * double(kOne) / destHeight);
    const int64_t startX = int64_t(std::floor(sx * double(kOne))) + (stepX - kOne) / 2;
    const int64_t startY = int64_t(std::floor(sy * double(kOne))) + (stepY - kOne) / 2;
    const int64_t endX = startX + (destWidth - 1) * stepX;  // the last column's centre
    const int64_t endY = startY + (destHeight - 1) * stepY;
    const int64_t positionLimit = int64_t(INT32_MAX / 2) * kOne;
    if (std::llabs(startX) > positionLimit || std::llabs(endX) > positionLimit || std::llabs(startY) > positionLimit ||
        std::llabs(endY) > positionLimit)
        return;

    // The source window spans exactly the columns the taps touch.
    const int64_t firstColumn = WholePixels(std::min(startX, endX)) - half;
    const int64_t columns = WholePixels(std::max(startX, endX)) - half + n - firstColumn;
    const int64_t rowBytes = columns * channels * 2;
    if (rowBytes > INT32_MAX)
        return;

    // Column tables: where each column's taps start in a window row, and which of the distinct
    // column fractions (phases) weighs them.
    auto columnSample = NewArray<int32_t>(destWidth);
    auto columnWeights = NewArray<int32_t>(destWidth);
    auto columnPhase = NewArray<int32_t>(destWidth);
    auto phaseOfFraction = NewArray<int32_t>(kOne);
    auto outputRow = NewArray<uint16_t>(int64_t(destWidth) * channels);
    if (!columnSample || !columnWeights || !columnPhase || !phaseOfFraction || !outputRow)
        return;
    const int64_t setSize = int64_t(n) * n * channels;
    std::fill(phaseOfFraction.get(), phaseOfFraction.get() + kOne, -1);
    int32_t columnPhases = 0;
    for (int i = 0; i < destWidth; ++i) {
        const int64_t position = startX + i * stepX;
        columnSample[i] = int32_t((WholePixels(position) - half - firstColumn) * channels);
        int32_t& phase = phaseOfFraction[position & kFractionMask];
        if (phase < 0)
            phase = columnPhases++;
        columnWeights[i] = int32_t(phase * setSize);
        columnPhase[i] = phase;
    }
    auto columnFractions = NewArray<double>(columnPhases);
    auto columnTaps = NewArray<double>(int64_t(columnPhases) * n);
    if (!columnFractions || !columnTaps)
        return;
    for (int64_t f = 0; f < kOne; ++f) {
        if (phaseOfFraction[f] >= 0)
            columnFractions[phaseOfFraction[f]] = double(f) / double(kOne);
    }
    for (int32_t p = 0; p < columnPhases; ++p) {
        double* wx = columnTaps.get() + int64_t(p) * n;
        for (int l = 0; l < n; ++l)
            wx[l] = KernelWeight(double(l - half) - columnFractions[p]);
        NormalizeWeights(wx, n);
    }

    // Row phases, likewise; their integer weight sets are made on first use and kept when they fit.
    std::fill(phaseOfFraction.get(), phaseOfFraction.get() + kOne, -1);
    int32_t rowPhases = 0;
    for (int j = 0; j < destHeight; ++j) {
        int32_t& phase = phaseOfFraction[(startY + j * stepY) & kFractionMask];
        if (phase < 0)
            phase = rowPhases++;
    }
    const int64_t setsPerRow = int64_t(columnPhases) * setSize;
    const bool keepAllSets = int64_t(rowPhases) * setsPerRow <= kMaxCachedWeights;
    const int64_t keptRowPhases = keepAllSets ? rowPhases : 1;
    auto weightSets = NewArray<int32_t>(keptRowPhases * setsPerRow);
    auto setState = NewArray<int8_t>(keptRowPhases);  // 0 not made, 1 fits 32-bit sums, 2 does not
    // Per kept row phase: whether some set takes more than one source pixel, and which do.
    auto setMixes = NewArray<bool>(keptRowPhases);
    auto phaseMixes = NewArray<bool>(keptRowPhases * columnPhases);
    if (!weightSets || !setState || !setMixes || !phaseMixes)
        return;
    std::fill(setState.get(), setState.get() + keptRowPhases, int8_t(0));

    // Colours of unassociated alpha are weighed by it wherever pixels mix. A kernel that takes a
    // single pixel mixes nothing, and layouts with extra samples beside the alpha keep the plain rule.
    const int alpha = format.GetAlphaSampleIndex();
    const bool weighByAlpha =
        alpha >= 0 && channels - format.GetColourChannelCount() == 1 && job.HasUnassociatedAlpha();
    const PixelLoop alphaLoop = weighByAlpha ? PickAlphaWeightedLoop(n, channels) : nullptr;
    std::unique_ptr<int32_t[]> notOpaqueBefore, notClearBefore;
    std::unique_ptr<uint16_t[]> premultiplied;
    uint16_t* premultipliedHigh[kMaxTaps] = {};
    uint16_t* premultipliedLow[kMaxTaps] = {};
    if (weighByAlpha) {
        notOpaqueBefore = NewArray<int32_t>(columns + 1);
        notClearBefore = NewArray<int32_t>(columns + 1);
        premultiplied = NewArray<uint16_t>(2 * n * columns * channels);
        if (!notOpaqueBefore || !notClearBefore || !premultiplied)
            return;
        for (int k = 0; k < n; ++k) {
            premultipliedHigh[k] = premultiplied.get() + int64_t(2 * k) * columns * channels;
            premultipliedLow[k] = premultiplied.get() + int64_t(2 * k + 1) * columns * channels;
        }
    }
    bool windowOpaque = true;
    int32_t madeRowPhase = -1;  // the phase whose sets occupy slot 0 when not all are kept

    SourceWindow window;
    SourceCache* cache = window.Get();
    if (!cache)
        return;
    cache->Target(&source, int32_t(firstColumn), int32_t(columns), int32_t(rowBytes));

    std::unique_ptr<UnsharpRowFilter> unsharp;
    if (GetSwitchByName("nousm")) {
        unsharp.reset(new (std::nothrow) UnsharpRowFilter(dest));
        if (!unsharp)
            return;
        unsharp->SetAmount(double(GetValueByName("in")) * 0.75);
        unsharp->SetRadius(double(GetValueByName("ra")) * 0.75);
        // The post pass sharpens on the job's threads while this one resamples the next rows.
        unsharp->SetThreadCount(GetEngineThreadCount());
        unsharp->Begin(destRect, dest.GetPixelFormat());
    }

    PreviewCache* previewCache = usePreviewCache ? GetPreviewCache() : nullptr;
    int firstComputedRow = 0;
    if (previewCache) {
        firstComputedRow = previewCache->Get(dest, IxaPoint(destRect.x, destRect.y), previewKey);
        firstComputedRow = std::clamp(firstComputedRow, 0, destHeight);
    }
    m_progressLock.Lock(__LINE__, __FILE__);
    m_done = uint64_t(firstComputedRow) * uint64_t(destWidth);
    m_total = uint64_t(destWidth) * uint64_t(destHeight);
    m_progressLock.Unlock();

    const PixelLoop fastLoop = PickPixelLoop(n, channels);
    RowSpan span{};
    span.columnSample = columnSample.get();
    span.columnWeights = columnWeights.get();
    span.out = outputRow.get();
    span.taps = n;
    span.channels = channels;
    span.alpha = alpha;
    span.notOpaqueBefore = notOpaqueBefore.get();
    span.notClearBefore = notClearBefore.get();
    span.columnPhase = columnPhase.get();
    span.plainLoop = fastLoop;
    for (int k = 0; k < n; ++k) {
        span.premultipliedHigh[k] = premultipliedHigh[k];
        span.premultipliedLow[k] = premultipliedLow[k];
    }

    int64_t previousFirstRow = INT64_MIN;
    uint32_t pollCounter = 0;
    bool aborted = false;
    int finishedRows = firstComputedRow;
    for (int j = firstComputedRow; j < destHeight; ++j) {
        const int64_t position = startY + j * stepY;
        const int64_t firstRow = WholePixels(position) - half;
        const int32_t rowPhase = phaseOfFraction[position & kFractionMask];
        const int32_t slot = keepAllSets ? rowPhase : 0;
        int32_t* sets = weightSets.get() + slot * setsPerRow;
        if (setState[slot] == 0 || (!keepAllSets && madeRowPhase != rowPhase)) {
            double wy[kMaxTaps];
            const double fy = double(position & kFractionMask) / double(kOne);
            for (int k = 0; k < n; ++k)
                wy[k] = KernelWeight(double(k - half) - fy);
            NormalizeWeights(wy, n);
            int64_t largest = 0;
            bool mixes = false;
            for (int32_t p = 0; p < columnPhases; ++p) {
                const double* wx = columnTaps.get() + int64_t(p) * n;
                int32_t* set = sets + p * setSize;
                int64_t magnitude = 0;
                int taken = 0;
                for (int k = 0; k < n; ++k) {
                    for (int l = 0; l < n; ++l) {
                        // A weight too large for 32 bits only comes from a kernel without a usable sum;
                        // it is held at the 32-bit limit rather than wrapped.
                        const double w = std::trunc(wx[l] * (wy[k] * kWeightScale));
                        const int32_t weight = int32_t(std::clamp(w, double(INT32_MIN + 1), double(INT32_MAX)));
                        std::fill_n(set + (k * n + l) * channels, channels, weight);
                        magnitude += std::llabs(weight);
                        taken += weight != 0;
                    }
                }
                largest = std::max(largest, magnitude);
                mixes |= taken > 1;
                phaseMixes[int64_t(slot) * columnPhases + p] = taken > 1;
            }
            setState[slot] = largest <= kMaxWeightMagnitude ? 1 : 2;
            setMixes[slot] = mixes;
            madeRowPhase = rowPhase;
        }
        span.weights = sets;

        if (firstRow != previousFirstRow) {
            uint8_t* const* rows = cache->GetRows(int32_t(firstRow), int32_t(rowBytes), n);
            if (!rows)
                break;
            for (int k = 0; k < n; ++k)
                span.rows[k] = reinterpret_cast<const uint16_t*>(rows[k]);
            previousFirstRow = firstRow;
            if (weighByAlpha) {
                windowOpaque = ClassifyWindowColumns(span.rows, n, int32_t(columns), channels, alpha,
                                                     notOpaqueBefore.get(), notClearBefore.get());
                if (!windowOpaque)
                    PremultiplyRows(span.rows, n, int32_t(columns), channels, alpha, premultipliedHigh,
                                    premultipliedLow);
            }
        }
        PixelLoop loop = setState[slot] == 1 ? fastLoop : ComputePixelsAnyLayout;
        if (alphaLoop && setState[slot] == 1 && setMixes[slot] && !windowOpaque)
            loop = alphaLoop;
        span.phaseMixes = phaseMixes.get() + int64_t(slot) * columnPhases;

        int i = 0;
        while (i < destWidth) {
            if (pollCounter >= kAbortPollInterval) {
                if (job.TestAbort()) {
                    aborted = true;
                    break;
                }
                // The pixel after a look is computed without being counted.
                pollCounter = 0;
                loop(span, i, i + 1);
                ++i;
                continue;
            }
            const int end = int(std::min<int64_t>(destWidth, int64_t(i) + (kAbortPollInterval - pollCounter)));
            loop(span, i, end);
            pollCounter += uint32_t(end - i);
            i = end;
        }
        m_progressLock.Lock(__LINE__, __FILE__);
        m_done += uint64_t(i);
        m_progressLock.Unlock();
        if (aborted)
            break;
        if (unsharp)
            unsharp->PutRow(destRect.y + j, destWidth, outputRow.get());
        else
            dest.WriteRows(destRect.x, destRect.y + j, destWidth, outputRow.get(), AccessorKey(this));
        finishedRows = j + 1;
    }

    if (unsharp)
        unsharp->Finish();
    // The post pass writes its last rows only when the last row arrives, so a run with it that stopped
    // early has rows missing that it has computed; only complete rows from the top may be kept.
    const bool complete = finishedRows == destHeight;
    if (previewCache && finishedRows > firstComputedRow && (complete || !unsharp))
        previewCache->Store(dest, IxaRect(destRect.x, destRect.y, destWidth, finishedRows), previewKey);
}

// ---- The nine kernels ----

namespace {

double NearestWeight(double x)
{
    // Half-open, so a sample exactly between two pixels takes the lower one.
    return x >= -0.5 && x < 0.5 ? 1.0 : 0.0;
}

double BilinearWeight(double x)
{
    const double a = std::fabs(x);
    return a < 1.0 ? 1.0 - a : 0.0;
}

double HermiteWeight(double x)
{
    const double a = std::fabs(x);
    return a < 1.0 ? 2.0 * a * a * a - 3.0 * a * a + 1.0 : 0.0;
}

double BellWeight(double x)
{
    const double a = std::fabs(x);
    if (a < 0.5)
        return 0.75 - x * x;
    if (a < 1.5) {
        const double t = a - 1.5;
        return 0.5 * (t * t);
    }
    return 0.0;
}

double MitchellWeight(double x)
{
    const double a = std::fabs(x);
    if (a < 1.0)
        return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
    if (a < 2.0)
        return (-7.0 / 3.0 * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
    return 0.0;
}

double CatmullRomWeight(double x)
{
    const double a = std::fabs(x);
    if (a < 1.0)
        return 1.5 * a * a * a - 2.5 * a * a + 1.0;
    if (a < 2.0)
        return -0.5 * a * a * a + 2.5 * a * a - 4.0 * a + 2.0;
    return 0.0;
}

double BSplineWeight(double x)
{
    const double a = std::fabs(x);
    if (a < 1.0)
        return 0.5 * a * a * a - a * a + 2.0 / 3.0;
    if (a < 2.0) {
        const double t = 2.0 - a;
        return t * t * t / 6.0;
    }
    return 0.0;
}

double BicubicWeight(double x)
{
    const double a = std::fabs(x);
    if (a < 1.0)
        return 0.5 * a * a * a - a * a - 0.5 * a + 1.0;
    // Summed over a common denominator the outer piece is exactly 0 at |x| = 1; term by term it would
    // leave a rounding residue there that spoils the weights of an unscaled copy.
    if (a < 2.0)
        return (6.0 - 11.0 * a + 6.0 * a * a - a * a * a) / 6.0;
    return 0.0;
}

double LanczosWeight(double x)
{
    const double a = std::fabs(x);
    if (a > 3.0)
        return 0.0;
    return Sinc(a) * Sinc(a / 3.0);
}

}  // namespace

const InterpolationKernel kNearestKernel = {FourCC("nn  "), "nn", "Nearest Neighbour", true, 2, NearestWeight};
const InterpolationKernel kBilinearKernel = {FourCC("bili"), "bilinear", "Bilinear", true, 2, BilinearWeight};
const InterpolationKernel kHermiteKernel = {FourCC("hrmt"), "hermite", "Hermite", false, 2, HermiteWeight};
const InterpolationKernel kBellKernel = {FourCC("bell"), "bell", "Bell", false, 4, BellWeight};
const InterpolationKernel kMitchellKernel = {FourCC("mtch"), "mitchell", "Mitchell", false, 4, MitchellWeight};
const InterpolationKernel kCatmullRomKernel = {FourCC("ctmr"), "catmullrom", "Catmull-Rom", false, 4, CatmullRomWeight};
const InterpolationKernel kBSplineKernel = {FourCC("bspl"), "bspline", "B-Spline", false, 4, BSplineWeight};
const InterpolationKernel kBicubicKernel = {FourCC("bicu"), "bicubic", "Bicubic", true, 4, BicubicWeight};
const InterpolationKernel kLanczosKernel = {FourCC("lanc"), "lanczos", "Lanczos", false, 6, LanczosWeight};

uint32_t FilterGeneralInterpolation::GetCode() const
{
    return m_kernel->code;
}

Filter* FilterGeneralInterpolation::NewInstance() const
{
    return new FilterGeneralInterpolation(*m_kernel);
}

wxString FilterGeneralInterpolation::GetDisplayName() const
{
    return m_kernel->translatedName ? GetTranslation(m_kernel->displayName) : wxString(m_kernel->displayName);
}

wxString FilterGeneralInterpolation::GetId() const
{
    return m_kernel->id;
}

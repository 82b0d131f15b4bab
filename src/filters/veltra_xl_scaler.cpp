#include "filters/veltra_xl_scaler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MAGNORA_XL_AVX2 1
#endif

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/scaler_rect.h"
#include "foundation/memory.h"
#include "foundation/thread_lock.h"

const char kVeltraXLDescription[] =
    "\x01id\x02" "0xA005\x01overpartition\x01name\x02Veltra XL scaling\x01params\x02"
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "
    "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1; "
    "double sharpness; min=0; max=1.5; def=0; double edgeBoost; min=0; max=1; def=0; "
    "double detailBoost; min=0; max=1; def=0; bool skinFilter; def=1;";

GfxFilter* CreateVeltraXLScaler(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<MphView2>(host, threadIndex);
}

namespace {

constexpr int32_t kOne = 128;             // weight units per 1.0
constexpr int64_t kOneSquared = 16384;    // units of a product of two weights
constexpr int kMaxSample = 65535;
constexpr double kPi = 3.14159265358979323846;

IxaThreadLock s_globalMph2Lock("MphView2::globalMph2Lock");
int32_t s_lanczos[MphView2::kLanczosEntries];
// Set once the table is complete; every instance reads the table only after its own Init saw it set.
std::atomic<bool> s_lanczosFilled{false};

void FillLanczosTable()
{
    // Single precision, as the table has always been made: the rounded entries depend on it.
    const float pi = 3.14159265358979323846f;
    s_lanczos[0] = kOne;
    for (int i = 1; i < MphView2::kLanczosEntries; ++i) {
        const float x = float(i) / 256.0f;
        const float a = pi * x;
        const float b = a / 3.0f;
        const float value = 128.0f * (std::sin(a) / a) * (std::sin(b) / b);
        s_lanczos[i] = int32_t(std::floor(value + 0.5f));
    }
}

// floor(v) for |v| below 2^31, without the library call that plain x86-64 code makes of it; every
// position, weight and value floored here is far inside that range.
inline int FloorToInt(double v)
{
    const int i = int(v);
    return i - (v < i ? 1 : 0);
}

int32_t Fixed(double v)
{
    return FloorToInt(v * kOne + 0.5);
}

double CubicBSpline(double t)
{
    if (t < 1)
        return (0.5 * t - 1) * t * t + 2.0 / 3.0;
    if (t < 2)
        return ((-t / 6 + 1) * t - 2) * t + 4.0 / 3.0;
    return 0;
}

double QuadraticBSpline(double t)
{
    if (t < 0.5)
        return 0.75 - t * t;
    if (t < 1.5)
        return 0.5 * (1.5 - t) * (1.5 - t);
    return 0;
}

int32_t Lanczos(double d)
{
    const int index = FloorToInt(256 * d + 0.5);
    return index > MphView2::kLanczosEntries - 1 ? 0 : s_lanczos[index];
}

// The quadratic taps of a position: nearest - 1 ... nearest + 1.
inline void QuadraticTaps(double s, int& nearest, int32_t w[3])
{
    nearest = FloorToInt(s + 0.5);
    w[0] = Fixed(QuadraticBSpline(std::fabs(s - (nearest - 1))));
    w[1] = Fixed(QuadraticBSpline(std::fabs(s - nearest)));
    w[2] = kOne - w[0] - w[1];
}

double SCurve(double t)
{
    return (1 - std::cos(kPi * t)) / 2;
}

int ClampSample(int64_t v)
{
    return int(std::min<int64_t>(std::max<int64_t>(v, 0), kMaxSample));
}

// Positions this far out cannot be turned into tap indexes and fetch rectangles without overflow.
constexpr double kPositionLimit = double(1 << 30);

int ClampToInt(double v)
{
    if (!(v > -2147483648.0))
        return std::numeric_limits<int>::min();
    if (!(v < 2147483647.0))
        return std::numeric_limits<int>::max();
    return int(v);
}

// The base value of a sum of weight products: negative overshoot gives 0, overflow of the sample
// range 65535.
int BaseFromSum(int64_t sum)
{
    if (sum < kOneSquared)
        return 0;
    if (sum >= (int64_t(1) << 30))
        return kMaxSample;
    return int(sum / kOneSquared);
}

// The quadratic taps of `count` positions at once (count a multiple of four), as QuadraticTaps gives
// them one by one.
void QuadraticTapsOfPortable(const double* s, int count, int* nearest, int32_t (*w)[3])
{
    for (int k = 0; k < count; ++k)
        QuadraticTaps(s[k], nearest[k], w[k]);
}

#ifdef MAGNORA_XL_AVX2
// Four positions per step, with no branch to mispredict: each lane takes QuadraticTaps' operations in
// its order (no multiply and add fused, floors exact), so the taps are the same. Every position is far
// inside the range FloorToInt serves, where it is the floor.
// QuadraticBSpline of four values: both pieces, then the one each value's range picks.
__attribute__((target("avx2"))) inline __m256d QuadraticBSplines(__m256d t)
{
    const __m256d half = _mm256_set1_pd(0.5), oneAndHalf = _mm256_set1_pd(1.5);
    const __m256d inner = _mm256_sub_pd(_mm256_set1_pd(0.75), _mm256_mul_pd(t, t));
    const __m256d rest = _mm256_sub_pd(oneAndHalf, t);
    const __m256d outer = _mm256_mul_pd(_mm256_mul_pd(half, rest), rest);
    const __m256d beyond = _mm256_blendv_pd(outer, _mm256_setzero_pd(), _mm256_cmp_pd(t, oneAndHalf, _CMP_NLT_UQ));
    return _mm256_blendv_pd(beyond, inner, _mm256_cmp_pd(t, half, _CMP_LT_OQ));
}

// Fixed of four values.
__attribute__((target("avx2"))) inline __m128i FixedOfFour(__m256d v)
{
    return _mm256_cvttpd_epi32(
        _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(double(kOne))), _mm256_set1_pd(0.5))));
}

__attribute__((target("avx2"))) void QuadraticTapsOfAvx2(const double* s, int count, int* nearest, int32_t (*w)[3])
{
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0);
    for (int k = 0; k < count; k += 4) {
        const __m256d position = _mm256_loadu_pd(s + k);
        const __m256d n = _mm256_floor_pd(_mm256_add_pd(position, half));
        const __m256d before = _mm256_andnot_pd(sign, _mm256_sub_pd(position, _mm256_sub_pd(n, one)));
        const __m256d at = _mm256_andnot_pd(sign, _mm256_sub_pd(position, n));
        alignas(16) int32_t ns[4], w0[4], w1[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ns), _mm256_cvttpd_epi32(n));
        _mm_store_si128(reinterpret_cast<__m128i*>(w0), FixedOfFour(QuadraticBSplines(before)));
        _mm_store_si128(reinterpret_cast<__m128i*>(w1), FixedOfFour(QuadraticBSplines(at)));
        for (int i = 0; i < 4; ++i) {
            nearest[k + i] = ns[i];
            w[k + i][0] = w0[i];
            w[k + i][1] = w1[i];
            w[k + i][2] = kOne - w0[i] - w1[i];
        }
    }
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void QuadraticTapsOf(const double* s, int count, int* nearest, int32_t (*w)[3])
{
#ifdef MAGNORA_XL_AVX2
    if (HasAvx2()) {
        QuadraticTapsOfAvx2(s, count, nearest, w);
        return;
    }
#endif
    QuadraticTapsOfPortable(s, count, nearest, w);
}

// The value interpolated along an edge through the neighbourhood P (centre at 2, 2; the position at
// fx, fy from it), sharpened across the edge; g receives how much of it the pixel takes.
double EdgeValue(const int P[5][5], double fx, double fy, double gx, double gy, double e, double edgeThreshold,
                 double sharpness, double& g)
{
    // The unit vector along the edge (column, row), perpendicular to the gradient.
    double tc, tr;
    if (std::fabs(gy) < 1e-6) {
        tc = 0;
        tr = gx > 0 ? 1 : -1;
    } else if (std::fabs(gx) < 1e-6) {
        tc = 1;
        tr = 0;
    } else {
        tc = std::fabs(gy) / e;
        tr = (gx * gy > 0 ? -1 : 1) * std::fabs(gx) / e;
    }
    // O[a][b]: a steps along the edge, b across it. The taps of all nine points first: columns in
    // entries 0 .. 8, rows in 9 .. 17, two more to fill the last four.
    double positions[20] = {};
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) {
            const int k = (a + 1) * 3 + b + 1;
            positions[k] = 2 + fx + a * tc - b * tr;
            positions[9 + k] = 2 + fy + a * tr + b * tc;
        }
    int nearest[20];
    int32_t taps[20][3];
    QuadraticTapsOf(positions, 20, nearest, taps);
    double O[3][3];
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) {
            const int k = (a + 1) * 3 + b + 1;
            const int cn = nearest[k], rn = nearest[9 + k];
            const int32_t* wc = taps[k];
            const int32_t* wr = taps[9 + k];
            int64_t sum = 0;
            if (cn >= 1 && cn <= 3 && rn >= 1 && rn <= 3) {
                // All nine taps inside the neighbourhood, as for most points: no index needs its clamp.
                for (int i = 0; i < 3; ++i) {
                    const int* p = &P[rn - 1 + i][cn - 1];
                    const int64_t across = int64_t(wc[0]) * p[0] + int64_t(wc[1]) * p[1] + int64_t(wc[2]) * p[2];
                    sum += wr[i] * across;
                }
            } else {
                for (int i = 0; i < 3; ++i) {
                    const int pr = std::clamp(rn - 1 + i, 0, 4);
                    int64_t across = 0;
                    for (int j = 0; j < 3; ++j)
                        across += int64_t(wc[j]) * P[pr][std::clamp(cn - 1 + j, 0, 4)];
                    sum += wr[i] * across;
                }
            }
            O[a + 1][b + 1] = double(sum) / kOneSquared;
        }
    // A curved edge is followed less closely along its length and sharpened more across it.
    const double V = std::min(1.0, std::fabs(2 * O[1][1] - O[0][1] - O[2][1]) / 98688);
    g = std::min(1.0, e / 37008 + V);
    if (e < 1.7 * edgeThreshold)
        g *= (e - edgeThreshold) / (0.7 * edgeThreshold);
    const double p = V + 1.0 / 3;
    const double q = (1 - p) / 2;
    const double C = g + sharpness / 3 + 0.8 + V;
    const double r = (1 - C) / 2;
    const double along[3] = {q, p, q};
    const double across[3] = {r, C, r};
    double E = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            E += O[a][b] * along[a] * across[b];
    return E;
}

// A value inside the local range [lo, hi], pushed towards its ends by up to `strength` S-curve steps.
double ShapeInRange(double U, int lo, int hi, double strength)
{
    double t = (U - lo) / (hi - lo);
    // No strength adds nothing to t (zero times the finite step is zero), so the cosine is spared:
    // most refined pixels lie off edges, where the strength is zero.
    if (strength == 0)
        return lo + (hi - lo) * t;
    while (strength > 1) {
        t = SCurve(t);
        strength -= 1;
    }
    return lo + (hi - lo) * (t + strength * (SCurve(t) - t));
}

}  // namespace

MphView2::~MphView2()
{
    ReleaseTables();
}

void MphView2::Init()
{
    // The table is the same for every instance: the first Init fills it, the others only see it done,
    // so no run ever reads entries while another thread writes them.
    if (s_lanczosFilled.load(std::memory_order_acquire))
        return;
    IxaThreadLockHold hold(s_globalMph2Lock, __LINE__, __FILE__);
    if (!s_lanczosFilled.load(std::memory_order_relaxed)) {
        FillLanczosTable();
        s_lanczosFilled.store(true, std::memory_order_release);
    }
}

const int32_t* MphView2::GetLanczosTable()
{
    return s_lanczosFilled.load(std::memory_order_acquire) ? s_lanczos : nullptr;
}

double MphView2::BoostFactor(double enlargement)
{
    if (enlargement >= 1.01)
        return 1.0;
    return std::max(0.15, (enlargement - 0.94) / (1.01 - 0.94));
}

double MphView2::SkinFactor(int red, int green, int blue)
{
    const int sum = red + green + blue;
    if (sum - 33410 < 0 || sum - 33410 > 159340)
        return 1.0;
    const double a = (double(red) / sum - 0.42) / 0.05;
    const double b = (double(blue) / sum - 0.26) / 0.05;
    const double c = (a * a + 1.94 * a * b + b * b) * 0.5 / 0.0591;
    return 1 + 2 * QuadraticBSpline(std::fabs(c)) / 0.75;
}

double MphView2::RangePullWeight(double gradient)
{
    const double G = gradient;
    const double pull = G < 16448 ? G * 0.8 / 16448 : 0.8 - (G - 16448) * 0.2 / 16192;
    // Past G = 81216, which hard-edged blocks of full contrast reach, the ramp turns negative and would
    // push values further out instead of pulling them in.
    return std::clamp(pull, 0.0, 1.0);
}

void MphView2::ReleaseTables()
{
    MemFree(m_columns);
    m_columns = nullptr;
    MemFree(m_sumBuffer);
    m_sumBuffer = nullptr;
    std::fill(m_sums, m_sums + kColumnSumCount, nullptr);
    m_prepared = false;
}

double MphView2::SharpCubic(double t) const
{
    if (t < 1)
        return (m_inner[0] * t + m_inner[1]) * t * t + m_inner[2];
    if (t < 2)
        return ((m_outer[0] * t + m_outer[1]) * t + m_outer[2]) * t + m_outer[3];
    return 0;
}

double MphView2::ColumnPosition(int column) const
{
    // From the whole mapping, never from a partition's origin: a destination column lands on the same
    // source position however the destination was cut up.
    return (double(column) - m_destX + 0.5) * m_sourceWidth / m_destWidth - 0.5 + m_sourceX;
}

double MphView2::RowPosition(int row) const
{
    return (double(row) - m_destY + 0.5) * m_sourceHeight / m_destHeight - 0.5 + m_sourceY;
}

void MphView2::LayOutTaps(double s, Axis axis, Taps& taps) const
{
    const int i = FloorToInt(s);
    taps.first = i;
    taps.sharp[0] = Fixed(SharpCubic(s - i + 1));
    taps.sharp[1] = Fixed(SharpCubic(std::fabs(s - i)));
    taps.sharp[2] = Fixed(SharpCubic(std::fabs(s - i - 1)));
    taps.sharp[3] = kOne - taps.sharp[0] - taps.sharp[1] - taps.sharp[2];
    taps.smooth[0] = Fixed(CubicBSpline(s - i + 1));
    taps.smooth[1] = Fixed(CubicBSpline(std::fabs(s - i)));
    taps.smooth[2] = Fixed(CubicBSpline(std::fabs(s - i - 1)));
    taps.smooth[3] = kOne - taps.smooth[0] - taps.smooth[1] - taps.smooth[2];

    int n = 0;
    QuadraticTaps(s, n, taps.quadratic);
    taps.nearest = n;
    const double dm = std::fabs(s - (n - 1));
    const double dp = std::fabs(s - (n + 1));
    taps.farSide = dm < dp ? -3 : 3;
    int32_t* l = taps.lanczos;
    l[0] = Lanczos(dm + 1);
    l[1] = Lanczos(dm);
    l[2] = Lanczos(std::fabs(s - n));
    l[3] = Lanczos(dp);
    if (axis == Axis::Columns) {
        l[5] = Lanczos(std::min(dm, dp) + 2);
        l[4] = kOne - l[0] - l[1] - l[2] - l[3] - l[5];
    } else {
        l[4] = Lanczos(dp + 1);
        l[5] = kOne - l[0] - l[1] - l[2] - l[3] - l[4];
    }
}

void MphView2::Prepare()
{
    ReleaseTables();
    GfxFilterHost* host = GetHost();
    m_input = host->GetInput(0, GetThreadIndex());
    if (!m_input)
        return;
    m_workingFormat = m_input->GetPixelFormat().WithBitsPerChannel(16);
    const int bytesPerPixel = m_workingFormat.GetBytesPerPixel();
    if (!m_workingFormat.IsValid() || m_workingFormat.GetBitsPerChannel() != 16 || bytesPerPixel <= 0 ||
        bytesPerPixel % 2 != 0)
        return;
    m_input->SetPixelFormat(m_workingFormat);
    m_samplesPerPixel = bytesPerPixel / 2;
    m_colourChannels =
        std::min({m_workingFormat.GetColourChannelCount(), m_samplesPerPixel, int(kMaxColourChannels)});
    const ColourModel model = m_workingFormat.GetColourModel();
    // The model does not tell the order: 16-bit R, G, B widened from id 19 answers the model of
    // B, G, R. The layout itself says where each colour is.
    m_redIndex = m_workingFormat.GetColourSampleIndex(0);
    m_greenIndex = m_workingFormat.GetColourSampleIndex(1);
    m_blueIndex = m_workingFormat.GetColourSampleIndex(2);
    auto isColourSample = [this](int index) { return index >= 0 && index < m_colourChannels; };
    m_rgbType = m_samplesPerPixel >= 3 &&
                (model == ColourModelRgb || model == ColourModelBgr || model == ColourModelRgbAlpha) &&
                isColourSample(m_redIndex) && isColourSample(m_greenIndex) && isColourSample(m_blueIndex);

    const FilterParams& params = host->GetParams();
    m_skinFilter = params.GetInt(params.FindParam("skinFilter"), 0) != 0;
    m_sharpness = std::clamp(float(params.GetDouble(params.FindParam("sharpness"), 0)), 0.0f, 1.5f);
    m_edgeBoost = float(params.GetDouble(params.FindParam("edgeBoost"), 0));
    m_detailBoost = float(params.GetDouble(params.FindParam("detailBoost"), 0));
    const ScalerMapping mapping = ReadScalerMapping(params);
    m_sourceX = mapping.sourceX;
    m_sourceY = mapping.sourceY;
    m_sourceWidth = mapping.sourceWidth;
    m_sourceHeight = mapping.sourceHeight;
    m_destX = mapping.destX;
    m_destY = mapping.destY;
    m_destWidth = mapping.destWidth;
    m_destHeight = mapping.destHeight;

    const IxaRect& rect = GetDestRect();
    const IxaRectD source = GetScalerSourceRect(params, rect);
    if (rect.width <= 0 || rect.height <= 0 || m_destWidth <= 0 || m_destHeight <= 0 || !(source.width >= 1e-12) ||
        !(source.height >= 1e-12))
        return;

    const double enlargement = std::max(m_destWidth / m_sourceWidth, m_destHeight / m_sourceHeight);
    if (enlargement < 1.01) {
        const double factor = BoostFactor(enlargement);
        m_edgeBoost = float(m_edgeBoost * factor);
        m_detailBoost = float(m_detailBoost * factor);
    }

    const double left = ColumnPosition(rect.x);
    const double right = ColumnPosition(int(int64_t(rect.x) + rect.width - 1));
    const double top = RowPosition(rect.y);
    const double bottom = RowPosition(int(int64_t(rect.y) + rect.height - 1));
    for (double p : {left, right, top, bottom})
        if (!(std::fabs(p) < kPositionLimit))
            return;
    m_firstColumn = int(std::floor(left));
    m_lastColumn = int(std::ceil(right));
    // The far Lanczos column of a whole last position lies three past it: seven extra columns in all.
    m_fetchLeft = m_firstColumn - 3;
    m_fetchWidth = m_lastColumn - m_firstColumn + 7;

    const double d = double(m_sharpness) / 3;
    m_inner[0] = 2 * d + 0.5;
    m_inner[1] = -(3 * d + 1);
    m_inner[2] = (d + 1) * 2 / 3;
    m_outer[0] = (-4 * d - 1) / 6;
    m_outer[1] = 3 * d + 1;
    m_outer[2] = -4 * d - 2;
    m_outer[3] = 4 * (d + 1) / 3;

    m_columns = static_cast<ColumnTaps*>(MemAlloc(size_t(rect.width) * sizeof(ColumnTaps)));
    if (!m_columns)
        return;
    Taps taps;
    for (int k = 0; k < rect.width; ++k) {
        LayOutTaps(ColumnPosition(rect.x + k), Axis::Columns, taps);
        ColumnTaps& c = m_columns[k];
        std::copy(taps.sharp, taps.sharp + 4, c.sharp);
        std::copy(taps.smooth, taps.smooth + 4, c.smooth);
        std::copy(taps.quadratic, taps.quadratic + 3, c.quadratic);
        std::copy(taps.lanczos, taps.lanczos + 6, c.lanczos);
        c.fx = ColumnPosition(rect.x + k) - taps.nearest;
        c.sharpColumn = taps.first - 1 - m_fetchLeft;
        c.nearColumn = taps.nearest - 2 - m_fetchLeft;
        c.farColumn = taps.nearest + taps.farSide - m_fetchLeft;
    }
    const size_t samples = size_t(m_fetchWidth) * m_samplesPerPixel;
    if (samples > std::numeric_limits<size_t>::max() / (sizeof(int32_t) * kColumnSumCount))
        return;
    m_sumBuffer = static_cast<int32_t*>(MemAlloc(samples * kColumnSumCount * sizeof(int32_t)));
    if (!m_sumBuffer)
        return;
    for (int i = 0; i < kColumnSumCount; ++i)
        m_sums[i] = m_sumBuffer + samples * i;
    m_prepared = true;
}

void MphView2::Finish()
{
    ReleaseTables();
}

void MphView2::GetSourceRect(IxaRect& rect, int)
{
    const IxaRectD s = GetScalerSourceRect(this, rect);
    rect = IxaRect(ClampToInt(std::floor(s.x - 4)), ClampToInt(std::floor(s.y - 4)),
                   ClampToInt(std::ceil(s.width + 9)), ClampToInt(std::ceil(s.height + 9)));
}

void MphView2::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    const IxaRect& rect = GetDestRect();
    if (!m_prepared || !output || width < 0 || x < rect.x || int64_t(x) + width > int64_t(rect.x) + rect.width) {
        CancelRun();
        return;
    }
    output->SetPixelFormat(m_workingFormat);
    // An empty segment has no column whose taps could bound the columns to sum.
    if (width == 0)
        return;

    const double s = m_sharpness;
    const double edgeThreshold = s < 0.5 ? (s + 0.5) * 12336 : 12336;
    const double blendThreshold = s < 0.5 ? 14392 + (1 - 2 * s) * 8 * 257 : 14392;
    const double flatExtra = s < 0.5 ? (1 - 2 * s) * 4 * 257 : 0;
    const int detail = std::clamp(int(m_detailBoost * 640), 0, 640);
    const double edgeBoost = double(m_edgeBoost) * 2.6;

    Taps row;
    const double sy = RowPosition(y);
    LayOutTaps(sy, Axis::Rows, row);
    const int ny = row.nearest;
    uint8_t** lines = m_input->GetLines(IxaRect(m_fetchLeft, ny - 3, m_fetchWidth, 7), this);
    if (!lines) {
        CancelRun();
        return;
    }
    auto* out = static_cast<uint16_t*>(output->BeginWrite(x, y, width, this));
    if (!out) {
        CancelRun();
        return;
    }

    const int spp = m_samplesPerPixel;
    const uint16_t* rows[7];
    for (int i = 0; i < 7; ++i)
        rows[i] = reinterpret_cast<const uint16_t*>(lines[i]);
    // Lines of the fetched window: rows ny - 3 ... ny + 3.
    const int sharpLine = row.first - 1 - (ny - 3);
    const int farLine = 3 + row.farSide;
    const double fy = sy - ny;
    const int dy = fy > 0 ? 1 : -1;
    const double ay = std::fabs(fy);

    // The fetched columns this segment reads: from the far tap left of its first position to the
    // Lanczos taps right of its last.
    const int fromColumn = std::max(0, m_columns[x - rect.x].nearColumn - 1);
    const int toColumn = std::min(m_fetchWidth - 1, m_columns[x + width - 1 - rect.x].nearColumn + 5);
    const int from = fromColumn * spp, to = (toColumn + 1) * spp;
    int32_t* const sharpSums = m_sums[kSharpSum];
    int32_t* const smoothSums = m_sums[kSmoothSum];
    int32_t* const lanczosSums = m_sums[kLanczosSum];
    int32_t* const absX = m_sums[kAbsXSum];
    int32_t* const absY = m_sums[kAbsYSum];
    int32_t* const signedX = m_sums[kSignedXSum];
    int32_t* const signedY = m_sums[kSignedYSum];
    int32_t* const lowCentre = m_sums[kLowCentre];
    int32_t* const highCentre = m_sums[kHighCentre];
    int32_t* const lowBeside = m_sums[kLowBeside];
    int32_t* const highBeside = m_sums[kHighBeside];
    {
        const uint16_t* s0 = rows[sharpLine];
        const uint16_t* s1 = rows[sharpLine + 1];
        const uint16_t* s2 = rows[sharpLine + 2];
        const uint16_t* s3 = rows[sharpLine + 3];
        for (int i = from; i < to; ++i)
            sharpSums[i] = row.sharp[0] * s0[i] + row.sharp[1] * s1[i] + row.sharp[2] * s2[i] + row.sharp[3] * s3[i];
        if (detail > 0)
            for (int i = from; i < to; ++i)
                smoothSums[i] =
                    row.smooth[0] * s0[i] + row.smooth[1] * s1[i] + row.smooth[2] * s2[i] + row.smooth[3] * s3[i];
        const int32_t* l = row.lanczos;
        const uint16_t* far = rows[farLine];
        for (int i = from; i < to; ++i)
            lanczosSums[i] = l[0] * rows[1][i] + l[1] * rows[2][i] + l[2] * rows[3][i] + l[3] * rows[4][i] +
                             l[4] * rows[5][i] + l[5] * far[i];
        // The 3 x 3 extremes around line 3 (the nearest row) and around line 3 + dy: first down each
        // column, into the gradient sums that are made only after, then across three columns.
        const uint16_t* b0 = rows[2 + dy];
        const uint16_t* b1 = rows[3 + dy];
        const uint16_t* b2 = rows[4 + dy];
        for (int i = from; i < to; ++i) {
            signedX[i] = std::min<int>(rows[2][i], std::min<int>(rows[3][i], rows[4][i]));
            signedY[i] = std::max<int>(rows[2][i], std::max<int>(rows[3][i], rows[4][i]));
            absX[i] = std::min<int>(b0[i], std::min<int>(b1[i], b2[i]));
            absY[i] = std::max<int>(b0[i], std::max<int>(b1[i], b2[i]));
        }
        for (int i = from + spp; i < to - spp; ++i) {
            lowCentre[i] = std::min(signedX[i - spp], std::min(signedX[i], signedX[i + spp]));
            highCentre[i] = std::max(signedY[i - spp], std::max(signedY[i], signedY[i + spp]));
            lowBeside[i] = std::min(absX[i - spp], std::min(absX[i], absX[i + spp]));
            highBeside[i] = std::max(absY[i - spp], std::max(absY[i], absY[i + spp]));
        }
        // Every pixel lies between two neighbouring columns' extremes; where all of its channels stay
        // within the least flat threshold there, it keeps its base value.
        int32_t* const pairRange = m_sums[kPairRange];
        int32_t* const pairWidest = m_sums[kPairWidest];
        for (int i = from + spp; i < to - 2 * spp; ++i)
            pairRange[i] = std::max(std::max(highCentre[i], highCentre[i + spp]),
                                    std::max(highBeside[i], highBeside[i + spp])) -
                           std::min(std::min(lowCentre[i], lowCentre[i + spp]),
                                    std::min(lowBeside[i], lowBeside[i + spp]));
        for (int j = fromColumn + 1; j < toColumn - 1; ++j) {
            int widest = 0;
            for (int ch = 0; ch < m_colourChannels; ++ch)
                widest = std::max(widest, pairRange[j * spp + ch]);
            pairWidest[j] = widest;
        }
        // Gradients at each column, down the three lines around the nearest row.
        const int32_t* q = row.quadratic;
        for (int i = from + spp; i < to - spp; ++i) {
            const int gx1 = rows[2][i + spp] - rows[2][i - spp];
            const int gx2 = rows[3][i + spp] - rows[3][i - spp];
            const int gx3 = rows[4][i + spp] - rows[4][i - spp];
            const int gy1 = rows[3][i] - rows[1][i];
            const int gy2 = rows[4][i] - rows[2][i];
            const int gy3 = rows[5][i] - rows[3][i];
            absX[i] = q[0] * std::abs(gx1) + q[1] * std::abs(gx2) + q[2] * std::abs(gx3);
            absY[i] = q[0] * std::abs(gy1) + q[1] * std::abs(gy2) + q[2] * std::abs(gy3);
            signedX[i] = q[0] * gx1 + q[1] * gx2 + q[2] * gx3;
            signedY[i] = q[0] * gy1 + q[1] * gy2 + q[2] * gy3;
        }
    }

    for (int k = 0; k < width; ++k) {
        const ColumnTaps& ct = m_columns[x + k - rect.x];
        const double fx = ct.fx;
        const int sharpOffset = ct.sharpColumn * spp;
        const int nearOffset = ct.nearColumn * spp;  // neighbourhood column 0
        const int centreOffset = nearOffset + 2 * spp;
        const int32_t* lc = ct.lanczos;

        uint16_t* pixel = out + size_t(k) * spp;
        int base[kMaxColourChannels];
        for (int ch = 0; ch < spp; ++ch) {
            const int32_t* v = sharpSums + sharpOffset + ch;
            const int64_t sum = int64_t(ct.sharp[0]) * v[0] + int64_t(ct.sharp[1]) * v[spp] +
                                int64_t(ct.sharp[2]) * v[2 * spp] + int64_t(ct.sharp[3]) * v[3 * spp];
            const int value = BaseFromSum(sum);
            pixel[ch] = uint16_t(value);
            if (ch < kMaxColourChannels)
                base[ch] = value;
        }

        // The skin factor only raises the flat threshold from its least, so a channel whose range stays
        // within the least is flat whatever the factor; most pixels of a photograph never need it.
        const double leastFlatThreshold = 2056 + flatExtra;
        double flatThreshold = -1;

        const int dx = fx > 0 ? 1 : -1;
        if (m_sums[kPairWidest][ct.nearColumn + 2 + (dx > 0 ? 0 : -1)] <= leastFlatThreshold)
            continue;
        const double ax = std::fabs(fx);
        for (int ch = 0; ch < m_colourChannels; ++ch) {
            // The local value range: the 3 x 3 extremes around the four pixels nearest the position.
            const int c0 = centreOffset + ch, c1 = c0 + dx * spp;
            // The blended range lies within the widest of the four, so a channel flat by that bound is
            // flat without blending (rounding the blend cannot step outside the integer extremes).
            if (m_sums[kPairRange][std::min(c0, c1)] <= leastFlatThreshold)
                continue;
            auto bilinear = [ax, ay](int v00, int v01, int v10, int v11) {
                return (1 - ay) * ((1 - ax) * v00 + ax * v01) + ay * ((1 - ax) * v10 + ax * v11);
            };
            const int lo = FloorToInt(bilinear(lowCentre[c0], lowCentre[c1], lowBeside[c0], lowBeside[c1]) + 0.5);
            const int hi = FloorToInt(bilinear(highCentre[c0], highCentre[c1], highBeside[c0], highBeside[c1]) + 0.5);
            if (hi - lo <= leastFlatThreshold)
                continue;
            if (flatThreshold < 0) {
                const double skin = m_skinFilter && m_rgbType
                                        ? SkinFactor(base[m_redIndex], base[m_greenIndex], base[m_blueIndex])
                                        : 1.0;
                flatThreshold = 2056 * skin + flatExtra;
            }
            if (hi - lo <= flatThreshold)
                continue;

            // Gradients over the 3 x 3 pixels around the nearest, weighted by the quadratic taps.
            const int g0 = nearOffset + spp + ch;
            const int32_t* q = ct.quadratic;
            auto weigh = [&](const int32_t* sums) {
                return int64_t(q[0]) * sums[g0] + int64_t(q[1]) * sums[g0 + spp] + int64_t(q[2]) * sums[g0 + 2 * spp];
            };
            const double Ax = double(weigh(absX)) / kOneSquared;
            const double Ay = double(weigh(absY)) / kOneSquared;
            const double G = std::sqrt(Ax * Ax + Ay * Ay);

            double value = base[ch];
            double g = 0;
            if (G > flatThreshold) {
                const int32_t* v = lanczosSums + nearOffset + ch;
                const int64_t lanczosSum = int64_t(lc[0]) * v[0] + int64_t(lc[1]) * v[spp] +
                                           int64_t(lc[2]) * v[2 * spp] + int64_t(lc[3]) * v[3 * spp] +
                                           int64_t(lc[4]) * v[4 * spp] +
                                           int64_t(lc[5]) * lanczosSums[ct.farColumn * spp + ch];
                double U = double(lanczosSum) / kOneSquared;

                double e = 0, E = 0;
                if (G > edgeThreshold) {
                    const double gx = double(weigh(signedX)) / kOneSquared;
                    const double gy = double(weigh(signedY)) / kOneSquared;
                    e = std::fabs(gx) + std::fabs(gy);
                    if (e > edgeThreshold)
                        e = std::sqrt(gx * gx + gy * gy);
                    if (e > edgeThreshold) {
                        int P[5][5];
                        for (int r = 0; r < 5; ++r) {
                            const uint16_t* p = rows[r + 1] + nearOffset + ch;
                            for (int c = 0; c < 5; ++c)
                                P[r][c] = p[c * spp];
                        }
                        E = EdgeValue(P, fx, fy, gx, gy, e, edgeThreshold, s, g);
                    }
                }

                if (G < blendThreshold) {
                    const double v = std::min(1.0, (G - flatThreshold) / (blendThreshold - flatThreshold));
                    U = U * v + base[ch] * (1 - v);
                }
                if (g > 0) {
                    g = std::min(1.0, g * (e / G) * (e / G));
                    U = g == 1 ? E : E * g + U * (1 - g);
                }

                const double w = RangePullWeight(G);
                if (U > hi) {
                    value = U * (1 - w) + hi * w;
                } else if (U < lo) {
                    value = U * (1 - w) + lo * w;
                } else {
                    value = ShapeInRange(U, lo, hi, std::min(edgeBoost, std::max(0.0, g * edgeBoost)));
                }
            }

            int64_t v = ClampSample(int64_t(std::floor(value + 0.5)));
            if (detail > 0) {
                const int32_t* m = smoothSums + sharpOffset + ch;
                const int64_t smooth = int64_t(ct.smooth[0]) * m[0] + int64_t(ct.smooth[1]) * m[spp] +
                                       int64_t(ct.smooth[2]) * m[2 * spp] + int64_t(ct.smooth[3]) * m[3 * spp];
                const int64_t q = (v * 128 - (smooth >> 7)) / 783;
                v += (detail * q) >> 7;
            }
            if (v < lo)
                v = lo - (((lo - v) * 6425) >> 16);
            else if (v > hi)
                v = hi + (((v - hi) * 6425) >> 16);
            pixel[ch] = uint16_t(ClampSample(v));
        }
    }
    output->EndWrite(this);
}

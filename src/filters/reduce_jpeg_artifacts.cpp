#include "filters/reduce_jpeg_artifacts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"

const char kReduceJpegArtifactsDescription[] =
    "\x01id\x02" "0xA00A"
    "\x01name\x02" "Reduce Jpeg Artifacts"
    "\x01params\x02" "double Amount; max=100; def=30;";

GfxFilter* CreateReduceJpegArtifacts(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<ReduceJpegArtifacts>(host, threadIndex);
}

namespace {

// Thresholds on the 16-bit scale: a 3 x 3 range or an edge strength up to kEdgeLow is noise to
// smooth; from kEdgeStrong on an edge is followed along its direction; at kEdgeFull the original
// sample wins over the smoothing entirely.
constexpr int32_t kEdgeLow = 3084;
constexpr float kEdgeLowF = 3084.0f;
constexpr float kEdgeStrong = 6168.0f;
constexpr float kEdgeFull = 16448.0f;
// The 3 x 3 smoothing is [21, 86, 21] in each direction, in units of 1/128 per axis.
constexpr int32_t kSmoothTaps[3] = {21, 86, 21};
constexpr int kSmoothBits = 14;
// Results beyond the local range keep only 6425/65536 (about a tenth) of their excess.
constexpr int64_t kSoftClampFactor = 6425;

int32_t ClampSample(int64_t v)
{
    return int32_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// 96 x the centre line's term plus 16 x the two outer lines' terms, each line's term being 96 x its
// central difference plus 16 x its two one-sided differences. d[k][0..2]: central, left, right
// difference of line k (0..2 for the lines above, through and below the centre).
int64_t GradientSum(const int32_t d[3][3], bool absolute)
{
    int64_t line[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t c = absolute ? std::abs(d[k][0]) : d[k][0];
        const int64_t l = absolute ? std::abs(d[k][1]) : d[k][1];
        const int64_t r = absolute ? std::abs(d[k][2]) : d[k][2];
        line[k] = 96 * c + 16 * (l + r);
    }
    return 96 * line[1] + 16 * (line[0] + line[2]);
}

// The quadratic B-spline.
float SplineWeight(float t)
{
    t = std::fabs(t);
    if (t < 0.5f)
        return 0.75f - t * t;
    if (t < 1.5f) {
        const float d = 1.5f - t;
        return d * d / 2.0f;
    }
    return 0.0f;
}

// The window interpolated at (column, row) with the quadratic B-spline; taps beyond the window repeat
// its edge.
float Interpolate(const int32_t w[5][5], float column, float row)
{
    const int ix = int(std::round(column));
    const int iy = int(std::round(row));
    float kx[3];
    int cc[3];
    for (int dc = -1; dc <= 1; ++dc) {
        kx[dc + 1] = SplineWeight(column - float(ix + dc));
        cc[dc + 1] = std::clamp(ix + dc, 0, 4);
    }
    float sum = 0.0f;
    for (int dr = -1; dr <= 1; ++dr) {
        const float ky = SplineWeight(row - float(iy + dr));
        const int32_t* line = w[std::clamp(iy + dr, 0, 4)];
        float rowSum = 0.0f;
        for (int i = 0; i < 3; ++i)
            rowSum += kx[i] * float(line[cc[i]]);
        sum += ky * rowSum;
    }
    return sum;
}

// Smoothing along a strong edge: gives the smoothed value H and its weight e.
void SmoothAlongEdge(const int32_t w[5][5], float gx, float gy, float ax, float ay, float F, float& H, float& e)
{
    float u;
    float v;
    if (ay < 1e-7f) {
        u = 0.0f;
        v = gx > 0.0f ? 1.0f : -1.0f;
    } else if (ax < 1e-7f) {
        u = 1.0f;
        v = 0.0f;
    } else {
        u = ay / F;
        v = ax / F;
        if ((gx < 0.0f) != (gy < 0.0f))
            v = -v;
    }
    // a runs along the edge, b across it.
    auto S = [&](int a, int b) {
        return Interpolate(w, 2.0f + u * float(a) - v * float(b), 2.0f + v * float(a) + u * float(b));
    };
    const float s00 = S(0, 0);
    const float sm0 = S(-1, 0);
    const float sp0 = S(1, 0);
    // Curvature along the edge: a bent edge is smoothed less.
    const float Z = std::min(std::fabs(2.0f * s00 - sm0 - sp0) / 98688.0f, 1.0f);
    e = std::min(F / 37008.0f + Z, 1.0f);
    if (F < 10485.6f)
        e *= (F - kEdgeStrong) / 4317.6f;
    // T above 1 gives the across-edge neighbours negative weight, which steepens the edge.
    const float T = e + 0.8f + Z;
    const float wc = Z + 1.0f / 3.0f;
    const float ws = (1.0f - wc) / 2.0f;
    H = T * (ws * (sm0 + sp0) + wc * s00) +
        ((1.0f - T) / 2.0f) * (ws * (S(-1, -1) + S(1, -1) + S(-1, 1) + S(1, 1)) + wc * (S(0, -1) + S(0, 1)));
}

}  // namespace

void ReduceJpegArtifacts::GetSourceRect(IxaRect& rect, int)
{
    rect.Inflate(kMargin, kMargin, kMargin, kMargin);
}

void ReduceJpegArtifacts::Prepare()
{
    const FilterParams& params = m_host->GetParams();
    m_amount = params.GetDouble(params.FindParam("Amount"), 1.0);
    m_input = m_host->GetInput(0, m_threadIndex);
    const PixelFormat format = m_input->GetPixelFormat();
    m_workFormat = format.WithBitsPerChannel(16);
    m_samplesPerPixel = format.GetBytesPerPixel() / 2;
    m_channels = format.GetChannelCount();
    m_colourChannels = std::min(format.GetColourChannelCount(), kMaxColourChannels);
    m_usable = format.GetBitsPerChannel() == 16 && m_channels <= m_samplesPerPixel;
    if (!m_usable)
        CancelRun();
}

int ReduceJpegArtifacts::GetMixWeight(double amount)
{
    return std::clamp(int(std::floor(amount * 128.0 + 0.5)), 0, 128);
}

float ReduceJpegArtifacts::GetRangePull(float strength)
{
    const float pull = strength < kEdgeFull ? 0.8f * strength / kEdgeFull
                                            : 0.8f - 0.2f * (strength - kEdgeFull) / 16192.0f;
    return std::clamp(pull, 0.0f, 1.0f);
}

int32_t ReduceJpegArtifacts::RefineSample(const int32_t w[5][5], int32_t smoothed)
{
    const int32_t c0 = w[2][2];
    int32_t mn = c0;
    int32_t mx = c0;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            mn = std::min(mn, w[i][j]);
            mx = std::max(mx, w[i][j]);
        }
    }
    if (mx - mn <= kEdgeLow)
        return smoothed;

    // Central, left and right differences of rows 1..3 (for x) and of columns 1..3 (for y).
    int32_t dx[3][3];
    int32_t dy[3][3];
    for (int k = 1; k <= 3; ++k) {
        dx[k - 1][0] = w[k][3] - w[k][1];
        dx[k - 1][1] = w[k][2] - w[k][0];
        dx[k - 1][2] = w[k][4] - w[k][2];
        dy[k - 1][0] = w[3][k] - w[1][k];
        dy[k - 1][1] = w[2][k] - w[0][k];
        dy[k - 1][2] = w[4][k] - w[2][k];
    }
    constexpr float kGradientScale = 1.0f / 16384.0f;
    const float Gx = float(GradientSum(dx, true)) * kGradientScale;
    const float Gy = float(GradientSum(dy, true)) * kGradientScale;
    const float M = std::sqrt(Gx * Gx + Gy * Gy);
    const float gx = float(GradientSum(dx, false)) * kGradientScale;
    const float gy = -(float(GradientSum(dy, false)) * kGradientScale);

    float result;
    if (M <= kEdgeLowF) {
        result = float(smoothed);
    } else {
        float F = M;
        float e = 0.0f;
        float H = 0.0f;
        if (M > kEdgeStrong) {
            const float ax = std::fabs(gx);
            const float ay = std::fabs(gy);
            F = ax + ay;
            if (F > kEdgeStrong)
                F = std::sqrt(ax * ax + ay * ay);
            if (F > kEdgeStrong)
                SmoothAlongEdge(w, gx, gy, ax, ay, F, H, e);
        }
        float base = float(c0);
        if (M < kEdgeFull) {
            const float t = (M - kEdgeLowF) / 13364.0f;
            base = t * float(c0) + (1.0f - t) * float(smoothed);
        }
        result = base;
        if (e > 0.0f) {
            const float ratio = F / M;
            const float g = std::min(e * (ratio * ratio), 1.0f);
            result = g >= 1.0f ? H : g * H + (1.0f - g) * base;
        }
        if (result > float(mx) || result < float(mn)) {
            const float pull = GetRangePull(M);
            const float bound = result > float(mx) ? float(mx) : float(mn);
            result = (1.0f - pull) * result + pull * bound;
        }
    }

    const float rounded = std::floor(result + 0.5f);
    int64_t o = rounded < 0.0f ? 0 : rounded > 65535.0f ? 65535 : int64_t(rounded);
    if (o < mn)
        o = mn - (((mn - o) * kSoftClampFactor) >> 16);
    if (o > mx)
        o = mx + (((o - mx) * kSoftClampFactor) >> 16);
    return ClampSample(o);
}

void ReduceJpegArtifacts::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    if (!ContinueOrCancel(m_usable && m_input))
        return;
    output->SetPixelFormat(m_workFormat);
    const int q = GetMixWeight(m_amount);
    IxaRect source(x, y, width, 1);
    source.Inflate(kMargin, kMargin, kMargin, kMargin);
    uint8_t** rows = GetLinesOrCancel(m_input, source);
    if (!rows)
        return;
    uint8_t* target = static_cast<uint8_t*>(BeginWriteOrCancel(output, x, y, width));
    if (!target)
        return;
    const size_t pixelBytes = size_t(m_samplesPerPixel) * 2;
    auto sampleAt = [&](int row, int column, int channel) {
        return int32_t(Load16(rows[row] + size_t(column) * pixelBytes + 2 * size_t(channel)));
    };
    // Padding after the samples (an unused channel) goes through from the centre.
    if (m_channels < m_samplesPerPixel)
        std::memcpy(target, rows[kMargin] + kMargin * pixelBytes, size_t(width) * pixelBytes);

    int32_t window[5][5];
    for (int p = 0; p < width; ++p) {
        const int centre = p + kMargin;
        uint8_t* out = target + size_t(p) * pixelBytes;
        for (int c = 0; c < m_channels; ++c) {
            int32_t sum = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    sum += kSmoothTaps[i] * kSmoothTaps[j] * sampleAt(kMargin - 1 + i, centre - 1 + j, c);
            int32_t value = sum >> kSmoothBits;
            if (c < m_colourChannels) {
                for (int i = 0; i < 5; ++i)
                    for (int j = 0; j < 5; ++j)
                        window[i][j] = sampleAt(kMargin - 2 + i, centre - 2 + j, c);
                value = RefineSample(window, value);
            }
            if (q != 128) {
                const int32_t original = sampleAt(kMargin, centre, c);
                value = ClampSample(original + (((value - original) * q) >> 7));
            }
            const uint16_t stored = uint16_t(value);
            std::memcpy(out + 2 * size_t(c), &stored, 2);
        }
    }
    output->EndWrite(this);
}

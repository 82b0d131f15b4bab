/*
 * Resamples packed 8-bit-per-channel pixels in fixed point, one output row at a time. Construction
 * checks the parameters, sizes a band of source rows and fills the weight tables. Run then maps
 * each output row to a source position, slides the band down to cover it, and samples each pixel
 * with a cubic kernel or an edge-guided mix, plus optional grain. Sampling only reads the band's
 * planes and the tables, so PrepareBand must have covered a row first, and rows must go from top
 * to bottom. A run that stops early leaves the first unwritten row in the parameters, where a
 * later run can resume.
 */
#include "methods/veltra_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kOne = VeltraEngine::kOne;
// Weights and fractions carry 14 fractional bits, so 16384 stands for 1 and a product of two such
// numbers needs one shift by 14. This must stay in step with kOne and with the 16384 factors in
// the table builders.
constexpr int kShift = 14;

// Band-pass flags: which planes move with the band and are computed.
constexpr int kFlagEdges = 1;
constexpr int kFlagMinMax = 2;
constexpr int kFlagAntiAlias = 4;
constexpr int kFlagDetail = 8;

// Larger source rectangles would make the band planes (width x at least 80 rows) or the positions in
// 1/16384 pixel unreasonably large; no image the system opens comes near them.
constexpr double kMaxSourceWidth = double(1 << 20);
constexpr double kMaxSourceExtent = double(1 << 30);

// The first edge byte at which a pixel is tested for stair-steps.
constexpr uint32_t kAntiAliasEdgeThreshold = 17;

// Channel k occupies bits 8k to 8k + 7, so channel 0 is the lowest byte.
inline int Channel(uint32_t pixel, int k)
{
    return int((pixel >> (8 * k)) & 0xFF);
}

inline uint32_t WithChannel(uint32_t pixel, int k, int64_t value)
{
    // The clamp keeps an overshooting result from spilling into the neighbouring channel's bits.
    const uint32_t v = uint32_t(std::clamp<int64_t>(value, 0, 255));
    return (pixel & ~(0xFFu << (8 * k))) | (v << (8 * k));
}

// Rounds halves away from zero.
inline int64_t Round(double v)
{
    return std::llround(v);
}

double Sinc(double t)
{
    // Avoids 0 / 0 at the centre. A negative t would also end here and give 1, so callers pass
    // absolute distances.
    if (t < 0.0001)
        return 1.0;
    const double p = kPi * t;
    return std::sin(p) / p;
}

// Flips left to right and moves the anchor with the weights, so the pattern still refers to the
// same pixel: in a width of 5, anchor 3 becomes 1.
StairPattern Mirror(const StairPattern& p)
{
    StairPattern m = p;
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c)
            m.weights[size_t(r) * p.width + (p.width - 1 - c)] = p.weights[size_t(r) * p.width + c];
    m.anchorX = p.width - 1 - p.anchorX;
    return m;
}

// A quarter turn counter-clockwise.
StairPattern Turn(const StairPattern& p)
{
    StairPattern t;
    t.width = p.height;
    t.height = p.width;
    t.weights.assign(p.weights.size(), 0);
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c)
            t.weights[size_t(p.width - 1 - c) * t.width + r] = p.weights[size_t(r) * p.width + c];
    // The anchor takes the same mapping as the weights, (column, row) to (row, width - 1 -
    // column): a 5 x 3 pattern anchored at (3, 1) becomes 3 x 5 anchored at (1, 1).
    t.anchorX = p.anchorY;
    t.anchorY = p.width - 1 - p.anchorX;
    return t;
}

// Each family describes stair-steps of one run length. Entry q of detection and entry q of blend
// belong together, so every push to one list needs its partner in the other, in the same order.
StairPatternSet* BuildStairPatternSet()
{
    auto* set = new StairPatternSet;
    for (int i = 0; i < StairPatternSet::kFamilies; ++i) {
        StairPatternFamily& family = set->families[i];
        const int n = i + 2;
        // Half of n, rounded up: n = 2 gives 1 position along the run, n = 3 and n = 4 give 2. The
        // mirrored copies serve the other half.
        const int m = n / 2 + (i % 2);
        // The positive weights below add up to 2i + 5 and the negative ones to -(2i + 5). The
        // largest possible response is therefore all positive cells at 255 and all negative cells
        // at 0; for i = 0 that is 5 x 255 = 1275. Changing the weights means changing this number
        // too.
        family.exactResponse = (2 * i + 5) * 255;
        for (int j = 0; j < m; ++j) {
            StairPattern d;
            d.width = i + 3;
            d.height = 3;
            d.weights.assign(size_t(d.width) * 3, 0);
            for (int c = 0; c < d.width; ++c) {
                const bool last = c == i + 2;
                d.weights[size_t(c)] = last ? 0 : -2;
                d.weights[size_t(d.width) + c] = last ? -1 : 1;
                d.weights[size_t(2 * d.width) + c] = 1;
            }
            // For j = 0 the repaired pixel is the last one before the step; each further j moves
            // it one pixel away from the step.
            d.anchorX = i - j + 1;
            d.anchorY = 1;
            family.detection.push_back(std::move(d));

            const double q0 = 0.5 - double(j) / n;
            const double q1 = 0.5 - double(j + 1) / n;
            const double v = (q1 < 0 ? q0 / 2 : q0) + std::max(0.0, q1);
            // Share of the pixel itself, in 1/256, growing with the distance from the step. For i
            // = 0, j = 0: v = 0.5, so w = trunc(0.75 x 0.9 x 256) = 172. For i = 2 it is 144 at j
            // = 0 and 201 at j = 1.
            const int32_t w = int32_t(std::min(256.0, (1 - v / 2) * 0.9 * 256));
            StairPattern b;
            b.width = b.height = 3;
            b.weights.assign(9, 0);
            // The three weights sum to 2(256 - w) + 2w = 512, which is the divisor AntiAliasRow
            // uses. With w = 172 they are 168, 172 and 172.
            b.weights[1] = 2 * (256 - w);
            b.weights[4] = w;
            b.weights[7] = w;
            b.anchorX = b.anchorY = 1;
            family.blend.push_back(std::move(b));
        }
        for (int j = 0; j < m; ++j) {
            family.detection.push_back(Mirror(family.detection[size_t(j)]));
            family.blend.push_back(Mirror(family.blend[size_t(j)]));
        }
        // Each pass turns the 2m patterns appended by the pass before, so the turns add up to 90,
        // 180 and 270 degrees and the family ends with 8m patterns.
        for (int turn = 0; turn < 3; ++turn) {
            const size_t from = family.detection.size() - size_t(2 * m);
            for (size_t k = from; k < from + size_t(2 * m); ++k) {
                family.detection.push_back(Turn(family.detection[k]));
                family.blend.push_back(Turn(family.blend[k]));
            }
        }
    }
    return set;
}

}  // namespace

const StairPatternSet& GetStairPatternSet()
{
    // Built once behind the language's once-only guard, so runs starting together on two threads both
    // see the finished set; it never changes afterwards.
    static const StairPatternSet* const s_set = BuildStairPatternSet();
    return *s_set;
}

// Returns null when the tables cannot be allocated. The directions come from the process-wide rand
// sequence, so two tables agree only if it stood at the same point when each was built.
std::unique_ptr<VeltraTables> CreateVeltraTables()
{
    std::unique_ptr<VeltraTables> tables(new (std::nothrow) VeltraTables);
    if (!tables)
        return nullptr;
    for (int i = 0; i < GradientTable::kSize; ++i) {
        float u, v, length2;
        // Draws points in the square until one falls inside the unit circle, which keeps the
        // directions evenly spread. The origin is refused because it has no direction and would
        // divide by zero.
        do {
            u = float(std::rand() % 10000) / 5000.0f - 1.0f;
            v = float(std::rand() % 10000) / 5000.0f - 1.0f;
            length2 = u * u + v * v;
        } while (length2 > 1.0f || length2 == 0.0f);
        const float length = std::sqrt(length2);
        // Scales the point to length 1 in units of 1/16384: (0.3, 0.4) has length 0.5 and becomes
        // (9830, 13107).
        tables->gradients.x[i] = Round(double(16384.0f * u / length));
        tables->gradients.y[i] = Round(double(16384.0f * v / length));
    }
    // Only a pointer to the shared set; the tables do not own it and must not free it.
    tables->patterns = &GetStairPatternSet();
    return tables;
}

// ---- Set-up ----

bool VeltraEngine::Plane::Allocate(int w, int h)
{
    // Running out of memory becomes a false return, which Prepare passes on as an unusable engine.
    // The plane starts zeroed, and border pixels that no later step computes rely on that.
    try {
        pixels.assign(size_t(w) * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        pixels.clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

// Picks how finely a source pixel is divided: more magnification needs more phases. Without
// magnification p0 stays 64, giving floor(log2 64) + 1 = 7 bits, or 128 phases; 100 pixels widened
// to 400 give p0 = 256 and 9 bits. The result lies between 7 and 14, so the later shifts by b - 4
// and by 14 - b cannot be negative.
int VeltraEngine::PhaseBitsFor(float sourceWidth, float sourceHeight, int destWidth, int destHeight)
{
    float p0 = 64.0f;
    if (sourceWidth < float(destWidth))
        p0 = std::trunc(64.0f * float(destWidth) / sourceWidth);
    if (std::trunc(16.0f * float(destHeight) / sourceHeight) > p0)
        p0 = std::trunc(64.0f * float(destHeight) / sourceHeight);
    int bits = 1;
    if (p0 > 1.0f)
        bits = p0 >= 16384.0f ? 15 : int(std::floor(std::log2(double(p0)))) + 1;
    return std::min(bits, 14);
}

// The whole part of the width plus 64 columns of surroundings, rounded up to a multiple of 8 so
// that the three halvings of the detail planes come out even: 100.5 gives 164, then 168.
int VeltraEngine::BandWidthFor(float sourceWidth)
{
    const int64_t w = int64_t(sourceWidth) + 64;
    return int((w + 7) / 8 * 8);
}

// As many rows as fit into 262144 bytes of four-byte pixels, but no more than the source needs,
// held to 76 .. 240 and rounded up to a multiple of 8. A source 1000 wide has a band width of
// 1064, room for 61 rows, and so gets 76, rounded to 80.
int VeltraEngine::BandHeightFor(float sourceWidth, float sourceHeight)
{
    const int64_t w = BandWidthFor(sourceWidth);
    int64_t h = std::min<int64_t>(262144 / (4 * w), int64_t(sourceHeight) + 64);
    h = std::min<int64_t>(std::max<int64_t>(h, 76), 240);
    return int((h + 7) / 8 * 8);
}

VeltraEngine::VeltraEngine(VeltraParams& params, const VeltraTables& tables)
    : m_params(params), m_tables(tables), m_channels(params.channels), m_antiAliasing(params.antiAliasing),
      m_detailStrength(params.artificialDetail)
{
    m_usable = Prepare();
}

VeltraEngine::~VeltraEngine() = default;

bool VeltraEngine::Prepare()
{
    const VeltraParams& p = m_params;
    if (m_channels < 1 || m_channels > kMaxChannels || p.destWidth <= 0 || p.destHeight <= 0 || !m_tables.patterns)
        return false;
    const double sx = p.sourceX, sy = p.sourceY, sw = p.sourceWidth, sh = p.sourceHeight;
    // Written as a negated conjunction so that a NaN in the geometry fails the comparisons and is
    // refused with the out-of-range values.
    if (!(sw > 0.0 && sh > 0.0 && sw <= kMaxSourceWidth && sh <= kMaxSourceExtent &&
          std::fabs(sx) <= kMaxSourceExtent && std::fabs(sy) <= kMaxSourceExtent))
        return false;

    m_phaseBits = PhaseBitsFor(p.sourceWidth, p.sourceHeight, p.destWidth, p.destHeight);
    m_phaseMask = (int64_t(1) << m_phaseBits) - 1;
    m_bandWidth = BandWidthFor(p.sourceWidth);
    m_bandHeight = BandHeightFor(p.sourceWidth, p.sourceHeight);
    BuildKernelTables();

    const int w = m_bandWidth, h = m_bandHeight;
    if (!m_source.Allocate(w, h) || !m_edge.Allocate(w, h) || !m_min.Allocate(w, h) || !m_max.Allocate(w, h))
        return false;
    if (m_antiAliasing && !m_antiAliased.Allocate(w, h))
        return false;
    if (m_detailStrength != 0) {
        for (int o = 0; o < 3; ++o) {
            if (!m_detail[o].Allocate(w >> (o + 1), h >> (o + 1)))
                return false;
        }
    }
    return true;
}

// Fills one row of weights per phase, so sampling looks weights up instead of computing them.
// Needs m_phaseBits to be set, and sampling must use the same phase count.
void VeltraEngine::BuildKernelTables()
{
    const int64_t phases = int64_t(1) << m_phaseBits;
    m_bspline.assign(size_t(phases) * 4, 0);
    m_lagrange.assign(size_t(phases) * 4, 0);
    m_lanczos.assign(size_t(phases) * 6, 0);
    m_sCurve.assign(size_t(phases) + 1, 0);
    const float twoThirds = 2.0f / 3.0f;
    for (int64_t p = 0; p < phases; ++p) {
        const double f = double(p) / double(phases);
        for (int k = 0; k < 4; ++k) {
            // Distance from the sample position to tap k. The four taps sit at offsets -1 to 2
            // from the whole-pixel position, which is why the samplers start at ix - 1.
            const double a = std::fabs(double(k - 1) - f);
            double w = 0.0;
            if (a < 1.0)
                w = 0.5 * a * a * a - a * a + double(twoThirds);
            else if (a < 2.0)
                w = (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
            // B-spline weights are never negative, so this kernel blurs but cannot overshoot. At
            // phase 0 they are 2731, 10923, 2731 and 0.
            m_bspline[size_t(p * 4 + k)] = Round(16384.0 * w);

            const float af = float(a);
            float l = 0.0f;
            if (af < 1.0f)
                l = (af - af * af * af) * -0.5f + 1.0f - af * af;
            else if (af < 2.0f) {
                const float t = 2.0f - af;
                l = (t * t * t - t) / 6.0f;
            }
            // Lagrange weights pass through the source pixels: phase 0 gives 0, 16384, 0, 0.
            // Halfway between two pixels they are -1024, 9216, 9216, -1024, and the negative ends
            // can overshoot.
            m_lagrange[size_t(p * 4 + k)] = Round(double(16384.0f * l));
        }
        int64_t sum = 0;
        int64_t* lanczos = &m_lanczos[size_t(p * 6)];
        for (int k = 0; k < 6; ++k) {
            // Six taps at offsets -2 to 3, so the sampler starts at ix - 2.
            const double a = std::fabs(double(k - 2) - f);
            const double w = a < 3.0 ? Sinc(a) * Sinc(a / 3.0) : 0.0;
            lanczos[k] = Round(16384.0 * w);
            sum += lanczos[k];
        }
        if (sum != 0) {
            // The windowed sinc does not sum to exactly 1, which would shift the brightness from
            // phase to phase. The scale is 2^30 / sum and the shift by 16 brings the total back to
            // about 2^14; rounding down can leave it a few units short.
            const int64_t scale = (int64_t(1) << 30) / sum;
            for (int k = 0; k < 6; ++k)
                lanczos[k] = (scale * lanczos[k]) >> 16;
        }
    }
    // Half a sine wave rising from 0 through 8192 in the middle to 16384. The extra entry at index
    // `phases` is needed because SteepenInRange looks up a full 16384 when a value equals its
    // upper limit.
    for (int64_t i = 0; i <= phases; ++i)
        m_sCurve[size_t(i)] = Round(16384.0 * (std::sin(double(i - phases / 2) * kPi / double(phases)) + 1.0) / 2.0);

    // A neighbour's influence falls linearly with its distance and stops at zero. With a
    // sensitivity of 0.5 a direct neighbour weighs 8192, a diagonal one 4799 and one two pixels
    // away 0; the centre has the full 16384.
    const int64_t s = Round(16384.0 * double(m_params.sensitivity));
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            m_radial[dy + 2][dx + 2] =
                std::max<int64_t>(0, kOne - int64_t(double(s) * std::sqrt(double(dx * dx + dy * dy))));
    m_g = Round(16384.0 * double(m_params.gradientWeight));
    m_l = Round(16384.0 * double(m_params.laplacianWeight));
    // Diagonal neighbours lie farther away and count 0.7 of the straight ones.
    m_gDiagonal = int64_t(0.7f * float(m_g));
    m_lDiagonal = int64_t(0.7f * float(m_l));
}

// ---- The run ----

void RunVeltraEngine(VeltraParams& params, int variant, const VeltraTables& tables)
{
    std::unique_ptr<VeltraEngine> engine(new (std::nothrow) VeltraEngine(params, tables));
    if (engine)
        engine->Run(variant);
}

// Returns without touching the start row when set-up failed. Otherwise the start row ends as the
// first row not written, or as the destination height after a complete run.
void VeltraEngine::Run(int variant)
{
    VeltraParams& p = m_params;
    if (!m_usable)
        return;
    const int b = m_phaseBits;
    const int64_t phases = int64_t(1) << b;
    const int destWidth = p.destWidth, destHeight = p.destHeight;

    // The window starts kMargin pixels before the source rectangle, because the first output
    // positions and their kernels reach outside it. Band columns and the rows passed to
    // ReadSourceRow are counted from this origin, so it must be set before any reading.
    m_windowX = int64_t(std::floor(double(p.sourceX))) - kMargin;
    m_windowY = int64_t(std::floor(double(p.sourceY))) - kMargin;
    m_windowRows = int64_t(std::floor(double(p.sourceHeight) + 64.0));
    p.SetSourceWindow(int(m_windowX), int(m_windowY), m_bandWidth, int(m_windowRows));

    // A horizontal reduction forces the cubic kernel whatever the caller asked for; any other
    // unknown variant ends up edge-adaptive.
    if (p.sourceWidth > float(destWidth))
        variant = kCubicLagrange;
    m_usedVariant = variant == kCubicLagrange ? kCubicLagrange : kEdgeAdaptive;
    const int flags = m_usedVariant == kCubicLagrange ? (kFlagAntiAlias | kFlagDetail)
                                                      : (kFlagEdges | kFlagMinMax | kFlagAntiAlias | kFlagDetail);

    // Progress counts the rows finished by an earlier run as done, so a resumed run continues from
    // its old share.
    const int startRow = std::clamp(p.startRow, 0, destHeight);
    p.progressDone.store(uint64_t(startRow) * uint64_t(destWidth), std::memory_order_relaxed);
    p.progressTotal.store(uint64_t(destWidth) * uint64_t(destHeight), std::memory_order_relaxed);

    // Positions in 1/P source pixel; the steps carry b - 4 further bits so that the rows and columns
    // of a long run do not drift.
    const int extra = b - 4;
    // Example: 100 source pixels to 400 with b = 9 and extra = 5 give (51200 << 5) / 400 = 4096,
    // and column j lies at 4096j >> 5 = 128j, a quarter pixel per column.
    const int64_t stepY = (Round(double(p.sourceHeight) * double(phases)) << extra) / destHeight;
    const int64_t stepX = (Round(double(p.sourceWidth) * double(phases)) << extra) / destWidth;
    // Lines up pixel centres rather than corners. At a fourfold enlargement from source 0 the
    // first position is (0.25 - 1) / 2 = -0.375 pixel, or -192 with 512 phases; shifting and
    // masking that give whole pixel -1 and phase 320.
    const int64_t originY =
        Round((double((p.sourceHeight / float(destHeight) - 1.0f) / 2.0f) + double(p.sourceY)) * double(phases));
    const int64_t originX =
        Round((double((p.sourceWidth / float(destWidth) - 1.0f) / 2.0f) + double(p.sourceX)) * double(phases));

    std::vector<int64_t> columns;
    std::vector<uint32_t> row;
    try {
        columns.resize(size_t(destWidth));
        row.assign(size_t(destWidth), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int j = 0; j < destWidth; ++j)
        columns[size_t(j)] = originX + ((stepX * j) >> extra);

    m_bandFilled = false;
    m_bandOrigin = -64 - int64_t(m_bandHeight);
    m_aborted = false;
    int i = startRow;
    for (; i < destHeight; ++i) {
        const int64_t y = originY + ((stepY * i) >> extra);
        // Positions grow with i, so the band is only asked to move downwards. The margin on both
        // sides must cover the kernels and the border rows whose planes are not computed.
        PrepareBand((y >> b) - kMargin, (y >> b) + kMargin, flags);
        if (m_aborted)
            break;
        for (int j = 0; j < destWidth; ++j) {
            if (p.IsAborted()) {
                m_aborted = true;
                break;
            }
            const int64_t x = columns[size_t(j)];
            uint32_t pixel = m_usedVariant == kCubicLagrange ? Variant1(x, y) : Variant4(x, y);
            if (m_detailStrength != 0)
                pixel = AddArtificialDetail(pixel, x, y);
            row[size_t(j)] = pixel;
        }
        p.progressDone.fetch_add(uint64_t(destWidth), std::memory_order_relaxed);
        if (m_aborted)
            break;
        // The row is written only once complete. An abort or a failed write leaves i at this row,
        // so resuming computes it again from its first pixel.
        if (!p.WriteDestRow(i, row.data())) {
            m_aborted = true;
            break;
        }
    }
    p.startRow = i;
}

// ---- The band ----

void VeltraEngine::ShiftPlane(Plane& plane, int by)
{
    // Source and target overlap when the shift is less than half the plane, hence memmove. The
    // last `by` rows keep old contents until they are read or computed anew.
    const size_t rowPixels = size_t(plane.width);
    std::memmove(plane.Row(0), plane.Row(by), size_t(plane.height - by) * rowPixels * sizeof(uint32_t));
}

// Makes source rows first .. last available in the band, reusing what still fits. Only the lower
// end is tested, so a request for rows above the band would go unnoticed; Run's increasing rows
// rule that out.
void VeltraEngine::PrepareBand(int64_t first, int64_t last, int flags)
{
    const int h = m_bandHeight;
    if (m_bandFilled && last < m_bandOrigin + h)
        return;
    const int64_t d = first - m_bandOrigin;
    if (m_bandFilled && d > 0 && d < h) {
        const int by = int(d);
        ShiftPlane(m_source, by);
        ShiftPlane(m_edge, by);
        if (flags & kFlagMinMax) {
            ShiftPlane(m_min, by);
            ShiftPlane(m_max, by);
        }
        if ((flags & kFlagAntiAlias) && m_antiAliasing)
            ShiftPlane(m_antiAliased, by);
    }
    // Rows at the top that are still valid after the shift. With h = 80 and d = 60, 20 rows are
    // kept and rows 20 to 79 are read; a jump past the band keeps none.
    const int kept = m_bandFilled ? int(std::clamp<int64_t>(h - d, 0, h)) : 0;
    m_bandOrigin = first;
    m_bandFilled = true;

    for (int r = kept; r < h; ++r) {
        if (!m_params.ReadSourceRow(int(m_bandOrigin + r - m_windowY), m_source.Row(r))) {
            m_aborted = true;
            return;
        }
    }

    // The last two rows of the old band had no edges yet, as their neighbours below were missing.
    // They now sit just above `kept`, so with 20 rows kept the work resumes at row 18 and runs
    // through row 77 of 80.
    const int a = kept - 2;
    const int start = std::max(2, a);
    const int end = std::max(2, h - 2);
    // Edges come first because AntiAliasRow uses them to select pixels and then raises some of
    // them.
    for (int r = start; r < end; ++r)
        ComputeEdges(r);
    if (m_antiAliasing) {
        for (int r = start; r < end; ++r) {
            AntiAliasRow(r);
            if (m_aborted || m_params.IsAborted()) {
                m_aborted = true;
                return;
            }
        }
    }
    if (flags & kFlagMinMax) {
        // Minimum and maximum look two rows further in each direction, so their finished area ends
        // two rows earlier. In the same example they resume at row 16 and stop after row 75.
        const int from = std::max(2, a < 2 ? 0 : a - 2);
        const int to = end < 4 ? 2 : end - 2;
        for (int r = from; r < to; ++r)
            ComputeMinMax(r);
    }
    if ((flags & kFlagDetail) && m_detailStrength != 0)
        BuildDetailPyramid();
}

// Takes the stronger of a Laplacian and a gradient measure for each channel. The first and last
// columns lack neighbours and stay at zero, which also keeps AntiAliasRow away from them.
void VeltraEngine::ComputeEdges(int r)
{
    const int w = m_bandWidth;
    if (w < 3)
        return;
    const uint32_t* above = m_source.Row(r - 1);
    const uint32_t* here = m_source.Row(r);
    const uint32_t* below = m_source.Row(r + 1);
    uint32_t* out = m_edge.Row(r);
    for (int x = 1; x < w - 1; ++x) {
        uint32_t edge = 0;
        for (int k = 0; k < m_channels; ++k) {
            const int64_t c = Channel(here[x], k);
            const int64_t up = Channel(above[x], k), down = Channel(below[x], k);
            const int64_t left = Channel(here[x - 1], k), right = Channel(here[x + 1], k);
            const int64_t upLeft = Channel(above[x - 1], k), upRight = Channel(above[x + 1], k);
            const int64_t downLeft = Channel(below[x - 1], k), downRight = Channel(below[x + 1], k);
            const int64_t laplacian = std::llabs(m_lDiagonal * (upLeft + upRight + downLeft + downRight) +
                                                 m_l * (up + down + left + right) - 4 * (m_lDiagonal + m_l) * c);
            const int64_t gradient = m_g * (std::llabs(down - up) + std::llabs(right - left)) +
                                     m_gDiagonal * (std::llabs(downRight - upLeft) + std::llabs(downLeft - upRight));
            // With gradient weight 1 and Laplacian weight 0, a vertical step from 0 on the left to
            // 20 on the right gives 20 x 16384 + 40 x 11468 = 786400, an edge of 47. From 255 x
            // 16384 = 4177920 upwards the result is 255.
            const int64_t strength = std::max(laplacian, gradient);
            edge = WithChannel(edge, k, strength >= 4177921 ? 255 : strength >> kShift);
        }
        out[x] = edge;
    }
}

// Tests the shape alone, independent of contrast: the patch is reduced to dark, middle and bright
// and must fit the pattern in every weighted cell. A patch reaching outside the band does not
// match.
bool VeltraEngine::MatchStairPattern(const StairPattern& pattern, int32_t exactResponse, int x, int y,
                                     int channel) const
{
    const int left = x - pattern.anchorX, top = y - pattern.anchorY;
    if (left < 0 || top < 0 || left + pattern.width > m_bandWidth || top + pattern.height > m_bandHeight)
        return false;
    int values[64];
    const int count = pattern.width * pattern.height;
    if (count > int(sizeof(values) / sizeof(values[0])))
        return false;
    int sum = 0, low = 255, high = 0;
    for (int r = 0; r < pattern.height; ++r) {
        const uint32_t* row = m_source.Row(top + r) + left;
        for (int c = 0; c < pattern.width; ++c) {
            const int v = Channel(row[c], channel);
            values[r * pattern.width + c] = v;
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    // The limits lie halfway between the mean and the extremes. Five pixels of 200 and four of 40
    // have mean 128 and limits 84 and 164, so they become 255 and 0. A flat patch becomes 128
    // throughout and, as the weights sum to zero, responds with 0.
    const int mean = sum / count;
    const int darkBelow = (low + mean) / 2, brightAbove = (high + mean) / 2;
    int64_t response = 0;
    for (int k = 0; k < count; ++k) {
        const int v = values[k];
        const int level = v < darkBelow ? 0 : v > brightAbove ? 255 : 128;
        response += int64_t(level) * pattern.weights[size_t(k)];
    }
    // Any wrong or middle cell under a nonzero weight lowers the response, so equality means a
    // perfect fit. The absolute value accepts the same step with dark and bright exchanged.
    return std::llabs(response) == exactResponse;
}

// Weighs the original pixel values, so unlike MatchStairPattern the result grows with contrast. It
// serves both to rank matches and to compute the blended pixel; -1 marks a patch outside the band.
int64_t VeltraEngine::PatternResponse(const StairPattern& pattern, int x, int y, int channel) const
{
    const int left = x - pattern.anchorX, top = y - pattern.anchorY;
    if (left < 0 || top < 0 || left + pattern.width > m_bandWidth || top + pattern.height > m_bandHeight)
        return -1;
    int64_t response = 0;
    for (int r = 0; r < pattern.height; ++r) {
        const uint32_t* row = m_source.Row(top + r) + left;
        for (int c = 0; c < pattern.width; ++c)
            response += int64_t(Channel(row[c], channel)) * pattern.weights[size_t(r) * pattern.width + c];
    }
    return response;
}

// Replaces stair-step pixels by a blend across the step, each channel on its own. It reads the
// source plane and writes another, so a repaired pixel does not influence the tests of its
// neighbours.
void VeltraEngine::AntiAliasRow(int r)
{
    if (m_params.IsAborted()) {
        m_aborted = true;
        return;
    }
    const StairPatternSet& set = *m_tables.patterns;
    const uint32_t* source = m_source.Row(r);
    uint32_t* edges = m_edge.Row(r);
    uint32_t* out = m_antiAliased.Row(r);
    for (int x = 0; x < m_bandWidth; ++x) {
        uint32_t pixel = source[x];
        for (int k = 0; k < m_channels; ++k) {
            if (uint32_t(Channel(edges[x], k)) < kAntiAliasEdgeThreshold)
                continue;
            const StairPatternFamily* winnerFamily = nullptr;
            const StairPattern* winnerBlend = nullptr;
            int64_t best = -1;
            // Longest runs first: once a family matches, shorter ones are not tried, and within
            // the family the strongest response wins.
            for (int f = StairPatternSet::kFamilies - 1; f >= 0 && !winnerFamily; --f) {
                const StairPatternFamily& family = set.families[f];
                for (size_t q = 0; q < family.detection.size(); ++q) {
                    if (!MatchStairPattern(family.detection[q], family.exactResponse, x, r, k))
                        continue;
                    const int64_t response = std::llabs(PatternResponse(family.detection[q], x, r, k));
                    if (response > best) {
                        best = response;
                        winnerBlend = &family.blend[q];
                    }
                    winnerFamily = &family;
                }
            }
            // Drops faint steps. For a two-level patch of family 0 the limit is 1275 >> 4 = 79
            // against 5 times the contrast, so a difference of 16 levels passes and 15 does not.
            if (!winnerFamily || (winnerFamily->exactResponse >> 4) >= best)
                continue;
            pixel = WithChannel(pixel, k, PatternResponse(*winnerBlend, x, r, k) / 512);
            // Marks the pixel as a full edge, which makes BlendByEdge favour the smooth sample
            // there instead of sharpening the repaired step again.
            edges[x] = WithChannel(edges[x], k, 255);
        }
        out[x] = pixel;
        if (m_params.IsAborted()) {
            m_aborted = true;
            return;
        }
    }
}

// Finds the range in which SteepenInRange may move a value. Distant neighbours count less, so the
// range narrows smoothly with distance, and it includes the centre pixel itself.
void VeltraEngine::ComputeMinMax(int r)
{
    const Plane& working = Working();
    uint32_t* lowOut = m_min.Row(r);
    uint32_t* highOut = m_max.Row(r);
    for (int x = 2; x < m_bandWidth - 2; ++x) {
        uint32_t lowPixel = 0, highPixel = 0;
        for (int k = 0; k < m_channels; ++k) {
            const int64_t c = Channel(working.Row(r)[x], k);
            int64_t low = kOne * c, high = low;
            for (int dy = -2; dy <= 2; ++dy) {
                const uint32_t* row = working.Row(r + dy);
                for (int dx = -2; dx <= 2; ++dx) {
                    const int64_t weight = m_radial[dy + 2][dx + 2];
                    if (weight == 0)
                        continue;
                    // Moves from the centre value towards the neighbour by its weight: centre 100,
                    // neighbour 180 and weight 8192 count as 140.
                    const int64_t v = kOne * c + (Channel(row[x + dx], k) - c) * weight;
                    high = std::max(high, v);
                    low = std::min(low, v);
                }
            }
            lowPixel = WithChannel(lowPixel, k, low >> kShift);
            highPixel = WithChannel(highPixel, k, high >> kShift);
        }
        lowOut[x] = lowPixel;
        highOut[x] = highPixel;
    }
}

// First builds three levels, each averaging 2 x 2 pixels of the finer one, then replaces the
// averages by a measure of local activity. AddArtificialDetail uses that measure to decide how
// much grain a place gets.
void VeltraEngine::BuildDetailPyramid()
{
    const Plane* finer[3] = {&Working(), &m_detail[0], &m_detail[1]};
    for (int o = 0; o < 3; ++o) {
        Plane& level = m_detail[o];
        const Plane& from = *finer[o];
        for (int y = 0; y < level.height; ++y) {
            const uint32_t* a = from.Row(2 * y);
            const uint32_t* b = from.Row(2 * y + 1);
            uint32_t* out = level.Row(y);
            for (int x = 0; x < level.width; ++x) {
                uint32_t pixel = 0;
                for (int k = 0; k < m_channels; ++k) {
                    const int sum = Channel(a[2 * x], k) + Channel(a[2 * x + 1], k) + Channel(b[2 * x], k) +
                                    Channel(b[2 * x + 1], k);
                    pixel = WithChannel(pixel, k, sum >> 2);
                }
                out[x] = pixel;
            }
        }
    }
    // Coarsest first, so each level is still the average when the next coarser one compares with it.
    for (int o = 2; o >= 0; --o) {
        Plane& level = m_detail[o];
        const Plane& from = *finer[o];
        for (int y = 0; y < level.height; ++y) {
            const uint32_t* a = from.Row(2 * y);
            const uint32_t* b = from.Row(2 * y + 1);
            uint32_t* out = level.Row(y);
            for (int x = 0; x < level.width; ++x) {
                uint32_t pixel = 0;
                for (int k = 0; k < m_channels; ++k) {
                    const int coarse = Channel(out[x], k);
                    const int s =
                        std::abs(Channel(a[2 * x], k) - coarse) + std::abs(Channel(a[2 * x + 1], k) - coarse) +
                        std::abs(Channel(b[2 * x], k) - coarse) + std::abs(Channel(b[2 * x + 1], k) - coarse);
                    // Activity is four times the summed deviation from the average: 100, 104, 100,
                    // 104 average 102, deviate by 8 and give 32. Sums of 64 and more give 0, since
                    // 4 x 64 wraps to 0 in a byte, so strong edges receive no grain.
                    pixel = WithChannel(pixel, k, s > 64 ? 0 : (4 * s) & 0xFF);
                }
                out[x] = pixel;
            }
        }
    }
}

// ---- Sampling ----

void VeltraEngine::WeightProducts(int n, const int64_t* columnWeights, const int64_t* rowWeights, int32_t* products)
{
    // Each product is at most about 1.3 x 1.3 x 16384 in magnitude (the Lanczos lobes), so it and every
    // sum of products times 8-bit values stay far inside 32 bits.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            products[r * n + c] = int32_t((rowWeights[r] * columnWeights[c]) >> kShift);
}

namespace {

// All four bytes are weighed, whatever the channel count, so the loop has no branches; the caller keeps
// the channels that mean something.
template <int N>
inline void WeighPixels(const uint32_t* first, size_t stride, const int32_t* products, int32_t* acc)
{
    int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (int r = 0; r < N; ++r) {
        const uint32_t* row = first + size_t(r) * stride;
        for (int c = 0; c < N; ++c) {
            const int32_t w = products[r * N + c];
            const uint32_t v = row[c];
            a0 += w * int32_t(v & 0xFF);
            a1 += w * int32_t((v >> 8) & 0xFF);
            a2 += w * int32_t((v >> 16) & 0xFF);
            a3 += w * int32_t(v >> 24);
        }
    }
    acc[0] = a0;
    acc[1] = a1;
    acc[2] = a2;
    acc[3] = a3;
}

}  // namespace

// Applies an n x n block of products. Any n other than 4 is handled as 6, and the caller must keep
// the whole block inside the plane, as nothing is tested here.
uint32_t VeltraEngine::SampleWeighted(const Plane& plane, int64_t firstX, int64_t firstY, int n,
                                      const int32_t* products) const
{
    const uint32_t* first = plane.Row(int(firstY)) + firstX;
    int32_t acc[kMaxChannels];
    if (n == 4)
        WeighPixels<4>(first, size_t(plane.width), products, acc);
    else
        WeighPixels<6>(first, size_t(plane.width), products, acc);
    uint32_t pixel = 0;
    // Adds half a unit to round, then clamps because negative kernel ends can overshoot. Halfway
    // between two pixels of 255 with 0 on either side, the Lagrange weights give 287, which is cut
    // to 255.
    for (int k = 0; k < m_channels; ++k)
        pixel |= uint32_t(std::clamp((acc[k] + 8192) >> kShift, 0, 255)) << (8 * k);
    return pixel;
}

uint32_t VeltraEngine::Variant1(int64_t x, int64_t y) const
{
    const int b = m_phaseBits;
    // The shift rounds towards minus infinity and the mask gives the matching nonnegative phase,
    // so positions left of or above the source work without a special case.
    const int64_t ix = (x >> b) - m_windowX, iy = (y >> b) - m_bandOrigin;
    int32_t products[16];
    WeightProducts(4, &m_lagrange[size_t((x & m_phaseMask) * 4)], &m_lagrange[size_t((y & m_phaseMask) * 4)],
                   products);
    return SampleWeighted(Working(), ix - 1, iy - 1, 4, products);
}

// Mixes a sharp and a smooth sample by edge strength, then steepens the transition inside the
// smoothed local minimum and maximum. Sharing one set of spline weights keeps limits, edge and
// smooth sample aligned to the same position.
uint32_t VeltraEngine::Variant4(int64_t x, int64_t y) const
{
    const int b = m_phaseBits;
    const int64_t ix = (x >> b) - m_windowX, iy = (y >> b) - m_bandOrigin;
    // The four B-spline samples share their weights.
    int32_t spline[16], lanczos[36];
    WeightProducts(4, &m_bspline[size_t((x & m_phaseMask) * 4)], &m_bspline[size_t((y & m_phaseMask) * 4)], spline);
    WeightProducts(6, &m_lanczos[size_t((x & m_phaseMask) * 6)], &m_lanczos[size_t((y & m_phaseMask) * 6)], lanczos);
    const uint32_t high = SampleWeighted(m_max, ix - 1, iy - 1, 4, spline);
    const uint32_t low = SampleWeighted(m_min, ix - 1, iy - 1, 4, spline);
    const uint32_t edge = SampleWeighted(m_edge, ix - 1, iy - 1, 4, spline);
    const uint32_t smooth = SampleWeighted(Working(), ix - 1, iy - 1, 4, spline);
    const uint32_t sharp = SampleWeighted(Working(), ix - 2, iy - 2, 6, lanczos);
    return SteepenInRange(BlendByEdge(sharp, smooth, edge), low, high, edge);
}

uint32_t VeltraEngine::BlendByEdge(uint32_t lanczos, uint32_t bspline, uint32_t edge) const
{
    uint32_t pixel = 0;
    for (int k = 0; k < m_channels; ++k) {
        const int64_t l = Channel(lanczos, k), s = Channel(bspline, k), e = Channel(edge, k);
        // Edge 0 keeps the Lanczos value and 255 takes 255/256 of the way to the spline. With 200,
        // 100 and edge 128 the result is 150.
        pixel = WithChannel(pixel, k, ((l * 256 + (s - l) * e) >> 8) & 0xFF);
    }
    return pixel;
}

// Pushes a value away from the middle of its local range, harder on strong edges, without leaving
// that range. Values already outside it, and empty ranges, pass unchanged.
uint32_t VeltraEngine::SteepenInRange(uint32_t value, uint32_t low, uint32_t high, uint32_t edge) const
{
    const int shift = kShift - m_phaseBits;
    uint32_t pixel = value;
    for (int k = 0; k < m_channels; ++k) {
        int64_t lo = Channel(low, k), hi = Channel(high, k);
        const int64_t v = Channel(value, k);
        if (hi < lo)
            lo = hi = (lo + hi) >> 1;
        if (lo == hi || v < lo || v > hi)
            continue;
        // Position within the range, 0 at the lower limit and 16384 at the upper one.
        int64_t t = ((v - lo) << kShift) / (hi - lo);
        const int64_t e = Channel(edge, k);
        // Strength in units of one curve application. Edge 0 gives 3276, a fifth of one; edge 255
        // gives 53803, which is three full applications and about 28 % of a fourth.
        const int64_t s = ((64 * e + 1638) * (64 * e + 32768)) >> kShift;
        const int64_t applications = std::max<int64_t>(1, (s + kOne - 1) / kOne);
        int64_t before = t;
        for (int64_t n = 0; n < applications; ++n) {
            before = t;
            t = m_sCurve[size_t(t >> shift)];
        }
        const int64_t fraction = s - kOne * (applications - 1);
        // Only the last application is taken in part, so the strength varies without jumps. For
        // range 0 .. 100, value 25 and edge 0, t goes from 4096 towards 2399 by a fifth, to 3756,
        // and the result is 22.
        t = before + (((t - before) * fraction) >> kShift);
        pixel = WithChannel(pixel, k, ((t * (hi - lo)) >> kShift) + lo);
    }
    return pixel;
}

uint32_t VeltraEngine::AddArtificialDetail(uint32_t pixel, int64_t x, int64_t y) const
{
    const int b = m_phaseBits;
    const int64_t phases = int64_t(1) << b;
    const VeltraParams& p = m_params;
    // The detail planes are addressed relative to the band, while the noise uses the absolute
    // position, so the grain does not depend on where the band happens to start.
    const int64_t xr = x - m_windowX * phases, yr = y - m_bandOrigin * phases;
    const int64_t toFixed = int64_t(1) << (kShift - b);
    // Noise coordinates in 1/16384 lattice cell. The magnification is cut to its whole part: at
    // fourfold enlargement a source pixel spans 4 cells, one per output pixel, and each further
    // octave doubles the cell size.
    const int64_t xs = x * int64_t(float(p.destWidth) / p.sourceWidth) * toFixed;
    const int64_t ys = y * int64_t(float(p.destHeight) / p.sourceHeight) * toFixed;
    int64_t acc = 0;
    for (int o = 0; o < 3; ++o) {
        const Plane& level = m_detail[o];
        const int64_t u = int64_t(level.width) * xr / m_bandWidth;
        const int64_t v = int64_t(level.height) * yr / m_bandHeight;
        int32_t products[16];
        WeightProducts(4, &m_bspline[size_t((u & m_phaseMask) * 4)], &m_bspline[size_t((v & m_phaseMask) * 4)],
                       products);
        const uint32_t texture = SampleWeighted(level, (u >> b) - 1, (v >> b) - 1, 4, products);
        int64_t sum = 0;
        for (int k = 0; k < m_channels; ++k)
            sum += 64 * int64_t(Channel(texture, k));
        const int64_t amount = sum >> 2;
        const int64_t noise = GradientNoise(xs >> o, ys >> o);
        // Strength times noise, summed over the octaves. One sum serves all channels, so the grain
        // changes brightness by the same amount in each of them until a channel reaches 0 or 255.
        acc += (amount * 2 * noise) >> kShift;
    }
    uint32_t out = pixel;
    for (int k = 0; k < m_channels; ++k)
        out = WithChannel(out, k, (int64_t(Channel(pixel, k)) * kOne + acc * m_detailStrength) >> kShift);
    return out;
}

// Gradient noise: each lattice corner contributes its direction times the distance from it,
// weighted by position in the cell. The result is 0 exactly on a lattice point.
int64_t VeltraEngine::GradientNoise(int64_t x, int64_t y) const
{
    const int64_t ix = x >> kShift, iy = y >> kShift;
    const int64_t fx = x & (kOne - 1), fy = y & (kOne - 1);
    // The lattice hash wraps at 32 bits, as large outputs need; done unsigned so it never overflows,
    // and read back as signed so negative positions pick the entries they always did.
    const uint32_t h = uint32_t(iy) * 14633u + uint32_t(ix) * 14629u;
    const GradientTable& g = m_tables.gradients;
    auto corner = [&](uint32_t k, int64_t dx, int64_t dy) {
        int32_t index = int32_t(h + k) % GradientTable::kSize;
        // The remainder of a negative number is negative in C++, so it is moved into 0 .. kSize -
        // 1 before indexing.
        if (index < 0)
            index += GradientTable::kSize;
        return ((g.x[index] * dx) >> kShift) + ((g.y[index] * dy) >> kShift);
    };
    const int64_t c00 = corner(0, fx, fy);
    // The offsets continue the hash: 14629 is one cell to the right, 14633 one cell down, and
    // 29262 is their sum. Neighbouring cells therefore agree on the gradient of a shared corner.
    const int64_t c10 = corner(14629, fx - kOne, fy);
    const int64_t c01 = corner(14633, fx, fy - kOne);
    const int64_t c11 = corner(29262, fx - kOne, fy - kOne);
    const int shift = kShift - m_phaseBits;
    // Reduces the 14-bit fraction to a phase index, as the curve has one entry per phase; the
    // shift is not negative because the phase bits are at most 14.
    const int64_t sx = m_sCurve[size_t(fx >> shift)], sy = m_sCurve[size_t(fy >> shift)];
    return ((c00 * (((fx - kOne) * (fy - kOne)) >> kShift)) >> kShift) +
           ((c10 * (((kOne - fy) * sx) >> kShift)) >> kShift) + ((c01 * (((kOne - fx) * sy) >> kShift)) >> kShift) +
           ((c11 * ((sx * sy) >> kShift)) >> kShift);
}

/*
 * Enlarges an image by doubling its luminance up to twice per axis with a neural network, then
 * resampling to the exact destination size with four-tap cubic weights; the other channels are
 * resampled straight from the source. Prepare turns the mapping into steps, offsets and passes and
 * sizes the line caches that Init created. For each row ProcessLines asks the caches from the last
 * level down to the source, which shows what is missing, then fills them in the opposite order
 * through ConvertSourceRow and RunPass. Caches, scratch arrays and column table belong to the
 * instance, so its rows are computed one at a time.
 */
#include "filters/neural/neural_enlarge_base.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MAGNORA_ENLARGE_AVX2 1
#endif

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/scaler_rect.h"
#include "neural/builtin_network.h"
#include "neural/neural_network.h"

#include <wx/log.h>

namespace {

constexpr double kInvPi = 0.3183098861837907;
// Luminance is weighted across and down, so it is scaled by 255.999 twice, about 65535.49: a value
// of 1 ends just above 65535 and the truncation in ClampSample gives 65535, not 65534.
constexpr double kFloatWeightScale = 255.999;
constexpr int32_t kIntWeightOne = 16384;
// Positions beyond this would overflow the 32-bit rectangles of two doublings.
constexpr double kPositionLimit = 2.5e8;
// The widest line a cache holds (doubles: 16 MiB a line); wider rows are refused rather than allocated.
constexpr double kMaxLinePixels = double(1 << 21);

IxaRect UnionRect(const IxaRect& a, const IxaRect& b)
{
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return IxaRect(x0, y0, x1 - x0, y1 - y0);
}

// Floor division by 1 or 2: rectangles of a doubled plane start at even, possibly negative, positions.
int Halve(int v, int by)
{
    return by == 2 ? (v >> 1) : v;
}

// The rectangle of the plane one pass below that feeds `rect`, with the 3-pixel window margin.
IxaRect ReduceForPass(const IxaRect& rect, int a, int b)
{
    // On an axis that doubles, halving is exact only for even positions and sizes, which AlignEven
    // provides: x 4 and width 8 become centres 2 to 5, and the margin makes that x -1 and width
    // 10.
    return IxaRect(Halve(rect.x, a) - 3, Halve(rect.y, b) - 3, Halve(rect.width, a) + 6, Halve(rect.height, b) + 6);
}

// Grown by one on each side whose edge is odd, so rows and columns pair up for doubling.
IxaRect AlignEven(IxaRect rect)
{
    // Taking in a column on the left leaves the right edge where it was, so the two tests are
    // independent: x 3 with width 4 becomes x 2 with width 5, then width 6 as the end at 7 is odd.
    if (rect.x & 1) {
        --rect.x;
        ++rect.width;
    }
    if ((rect.x + rect.width) & 1)
        ++rect.width;
    if (rect.y & 1) {
        --rect.y;
        ++rect.height;
    }
    if ((rect.y + rect.height) & 1)
        ++rect.height;
    return rect;
}

void FloatWeights(double p, float w[4])
{
    // The taps sit at floor(p) - 1 to floor(p) + 2, and t is the negated fraction of p. Halfway
    // between two samples the kernel gives -1/16, 9/16, 9/16 and -1/16 before scaling; the last is
    // taken as the remainder, so the four add up to the scale and a constant area stays constant.
    const double t = std::floor(p) - p;
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double v = NeuralEnlargeBase::LagrangeKernel(t - 1 + i) * kFloatWeightScale;
        w[i] = float(v);
        sum += v;
    }
    w[3] = float(kFloatWeightScale - sum);
}

void IntWeights(double p, int32_t w[4])
{
    const double t = std::floor(p) - p;
    int32_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        // The cast drops the fraction and the last weight takes up what is lost, so the sum is
        // exactly 16384 and a constant row comes back unchanged. At a fraction of one half the
        // weights are -1024, 9216, 9216 and -1024.
        w[i] = int32_t(NeuralEnlargeBase::LagrangeKernel(t - 1 + i) * kIntWeightOne);
        sum += w[i];
    }
    w[3] = kIntWeightOne - sum;
}

uint16_t ClampSample(double v)
{
    // trunc, then clamp: NaN never reaches here, as every input is a finite sample.
    if (v <= 0)
        return 0;
    if (v >= 65535)
        return 65535;
    return uint16_t(int32_t(v));
}

uint16_t ClampSample(int64_t v)
{
    return uint16_t(std::clamp<int64_t>(v, 0, 65535));
}

// At most this many window positions are normalised and evaluated at once: a row of them, or a piece
// of a very wide one, so the window array stays within some 26 MB.
constexpr size_t kMaxPositionsAtOnce = 1 << 14;
// Up to this range a window is sent as a constant one: stretching it would only magnify noise.
constexpr double kConstantRange = 1e-5;

}  // namespace

std::atomic<const uint8_t*> NeuralEnlargeBase::s_networkBlob{nullptr};
std::atomic<bool> NeuralEnlargeBase::s_colourRowsInFours{true};

void NeuralEnlargeBase::SetColourRowsInFours(bool allowed)
{
    s_colourRowsInFours.store(allowed);
}

void NeuralEnlargeBase::SetNetworkBlob(const uint8_t* blob)
{
    s_networkBlob.store(blob);
}

const uint8_t* NeuralEnlargeBase::NetworkBlobInUse()
{
    // One load into a local, so the pointer tested is the pointer returned even if another thread
    // sets a new one meanwhile.
    const uint8_t* blob = s_networkBlob.load();
    return blob ? blob : GetBuiltinNetworkBlob();
}

NeuralNetwork* NeuralEnlargeBase::LoadProcessorNetwork()
{
    // A blob set from elsewhere is checked before it is read: one that is cut short, or shaped for
    // other windows, would leave a network without layers to evaluate.
    const uint8_t* blob = NetworkBlobInUse();
    if (!IsNeuralNetworkBlobWhole(blob, kWindowSize, 1))
        return nullptr;
    return LoadNeuralNetwork(blob, nullptr);
}

NeuralEnlargeBase::NeuralEnlargeBase(double flatBelow) : m_flatBelow(flatBelow) {}
NeuralEnlargeBase::~NeuralEnlargeBase() = default;

template <class T>
bool NeuralEnlargeBase::GrowingArray<T>::Reserve(size_t count)
{
    if (count <= capacity)
        return true;
    // The capacity doubles from at least 64, so a request for 65 gets 128. Old contents are not
    // carried over, so a caller fills the array after reserving. On failure the capacity drops to
    // 0 along with the array, and a later call starts afresh.
    size_t grown = std::max<size_t>(capacity, 64);
    while (grown < count)
        grown *= 2;
    data.reset(new (std::nothrow) T[grown]);
    capacity = data ? grown : 0;
    return data != nullptr;
}

void NeuralEnlargeBase::Init()
{
    // No pixel size and no lines yet: Prepare sets both once the format is known. Prepare,
    // ProcessLines and Finish use the caches without a test for null, so this has to run before
    // them.
    m_sourceLuma = std::make_unique<CustomScanLineCache>(0, 0);
    m_intermediate = std::make_unique<CustomScanLineCache>(0, 0);
    m_lastLevel = std::make_unique<CustomScanLineCache>(0, 0);
    m_extra = std::make_unique<CustomScanLineCache>(0, 0);
    m_columns.clear();
    m_tableX = m_tableWidth = 0;
}

double NeuralEnlargeBase::LagrangeKernel(double t)
{
    // A cubic through four neighbouring samples: 1 at distance 0 and 0 at distances 1 and 2, so a
    // position that falls on a sample returns that sample. The two pieces meet at 0 for distance
    // 1.
    const double a = std::fabs(t);
    if (a < 1)
        return 0.5 * a * a * a - a * a - 0.5 * a + 1;
    if (a < 2)
        return -a * a * a / 6 + a * a - 11 * a / 6 + 1;
    return 0;
}

int NeuralEnlargeBase::LevelsOfFactor(double destSize, double sourceSize)
{
    // The ratio is rounded to the nearest whole number: 1.4 gives no doubling, 1.5 to just under
    // 3.5 one, and 3.5 upwards two. Larger factors leave the rest to the cubic resampling. The
    // negated test also sends a ratio that is not a number to 0.
    const double factor = std::floor(destSize / sourceSize + 0.5);
    if (!(factor > 1))
        return 0;
    return factor < 4 ? 1 : 2;
}

int NeuralEnlargeBase::ModeOfLevels(int levelsX, int levelsY)
{
    static const int kModes[3][3] = {
        // levels y:  0  1  2
        {0, 3, 8},  // levels x 0
        {2, 1, 6},  // levels x 1
        {7, 5, 4},  // levels x 2
    };
    return kModes[std::clamp(levelsX, 0, 2)][std::clamp(levelsY, 0, 2)];
}

int NeuralEnlargeBase::NormaliseWindow(const double* const* rows, size_t column, double flatBelow, float* window,
                                       PositionRecord& record)
{
    float values[kWindowSize];
    double lo = rows[0][column], hi = lo;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            const double v = rows[r][column + c];
            values[r * 7 + c] = float(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return NormaliseValues(values, 7, lo, hi, rows[3][column + 3], flatBelow, window, record);
}

int NeuralEnlargeBase::NormaliseValues(const float* values, size_t stride, double lo, double hi, double centre,
                                       double flatBelow, float* window, PositionRecord& record)
{
    const double range = hi - lo;
    // A span of 0 in the record marks a flat neighbourhood: no window is written, and
    // BlockFromOutputs repeats the centre four times.
    if (range < flatBelow) {
        record = {0, centre, range, 0, 0};
        return 0;
    }
    double span = range, base = lo;
    if (range < kInvPi) {
        // A faint neighbourhood is stretched to a fixed span the network was taught on, kept near
        // where its values lie and inside 0 .. 1.
        span = kInvPi;
        // For values from 0.5 to 0.6 the range is 0.1 and the middle 0.55, so base is 0.5 - 0.55 *
        // 0.2183, about 0.38, and the window spans 0.38 to 0.698. The bounds are for
        // neighbourhoods near 0 or 1: with lo at 0 the formula alone would go slightly below 0.
        base = std::max(lo - (lo + range / 2) * (kInvPi - range), 0.0);
        if (base + kInvPi > 1)
            base = 1 - kInvPi;
    }
    // A factor of 0 makes every entry equal to base and also keeps a range of 0 out of the
    // division.
    const float f = range > kConstantRange ? float(span / range) : 0.0f;
    const float offset = float(base - double(f) * lo);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            window[r * 7 + c] = values[size_t(r) * stride + size_t(c)] * f + offset;
    // The centre comes from the doubles: with a network that changes nothing, the value goes back
    // exactly to the centre it came from.
    const double normalisedCentre = f != 0 ? (centre - lo) * span / range + base : base;
    // The record holds what the way back needs. The 1 taken off here returns when the outputs are
    // added: outputs that sum to 1 in BlockFromOutputs give the normalised centre again.
    record = {normalisedCentre - 1, lo, range, base, span};
    return 1;
}

size_t NeuralEnlargeBase::NormaliseRun(const double* const* rows, size_t first, size_t count, float* windows,
                                       PositionRecord* records)
{
    // Neighbouring windows share six of their seven columns: each column's floats and extremes are
    // found once, and a window's extremes from its seven columns'. Minima and maxima are exact, so the
    // windows are those NormaliseWindow makes one by one.
    const size_t columns = count + 6;
    // RunPass has reserved both arrays for count + 6 columns: seven rows of floats in one, the
    // lows followed by the highs in the other. A run of 100 positions uses 106 columns.
    float* values = m_rowValues.data.get();
    double* low = m_columnExtremes.data.get();
    double* high = low + columns;
    for (size_t c = 0; c < columns; ++c) {
        double lo = rows[0][first + c], hi = lo;
        for (int r = 0; r < 7; ++r) {
            const double v = rows[r][first + c];
            values[size_t(r) * columns + c] = float(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        low[c] = lo;
        high[c] = hi;
    }
    size_t written = 0;
    for (size_t u = 0; u < count; ++u) {
        double lo = low[u], hi = high[u];
        for (size_t c = 1; c < 7; ++c) {
            lo = std::min(lo, low[u + c]);
            hi = std::max(hi, high[u + c]);
        }
        // Windows are packed: a flat position adds 0 to written, so the next one takes its place,
        // while records keeps an entry for every position. RunPass relies on both to match outputs
        // to positions.
        written += size_t(NormaliseValues(values + u, columns, lo, hi, rows[3][first + u + 3], m_flatBelow,
                                          windows + written * kWindowSize, records[u]));
    }
    return written;
}

const int32_t* NeuralEnlargeBase::VariantOrder(int variant, bool firstPass)
{
    // Each quadrant is the top-left one of a mirrored window, so one network serves all four: the
    // window itself, then mirrored left to right, top to bottom and both ways; in a first pass each
    // is followed by its transpose.
    struct Orders {
        // Entry i names the window position that goes to place i. Variant 2 has k 1 and mirrors
        // the columns, so its place 0 comes from 6, the top right corner; variant 3 adds the
        // transpose, so its place 1 comes from row 1 and column 6, which is 13.
        int32_t order[8][kWindowSize];
        Orders()
        {
            for (int v = 0; v < 8; ++v) {
                const int k = v >> 1;
                const bool flipColumns = (k & 1) != 0, flipRows = (k & 2) != 0, transposed = (v & 1) != 0;
                for (int r = 0; r < 7; ++r)
                    for (int c = 0; c < 7; ++c) {
                        const int row = transposed ? c : r, column = transposed ? r : c;
                        order[v][r * 7 + c] = (flipRows ? 6 - row : row) * 7 + (flipColumns ? 6 - column : column);
                    }
            }
        }
    };
    static const Orders kOrders;
    const int first = std::clamp(variant, 0, WindowsPerPosition(firstPass) - 1);
    return kOrders.order[firstPass ? first : 2 * first];
}

void NeuralEnlargeBase::MirrorWindows(const float* window, bool firstPass, float* windows)
{
    // The variants follow one another in the order in which BlockFromOutputs reads the outputs:
    // two in a row for each quadrant in a first pass, one for each in a later pass.
    for (int v = 0; v < WindowsPerPosition(firstPass); ++v) {
        const int32_t* order = VariantOrder(v, firstPass);
        float* out = windows + size_t(v) * kWindowSize;
        for (int i = 0; i < kWindowSize; ++i)
            out[i] = window[order[i]];
    }
}

int NeuralEnlargeBase::PrepareWindows(const double* const* rows, size_t column, double flatBelow, bool firstPass,
                                      float* windows, PositionRecord& record)
{
    float w[kWindowSize];
    if (!NormaliseWindow(rows, column, flatBelow, w, record))
        return 0;
    MirrorWindows(w, firstPass, windows);
    return WindowsPerPosition(firstPass);
}

bool NeuralEnlargeBase::EvaluatePositionWindows(const float* windows, size_t count, bool firstPass, float* outputs)
{
    const size_t perPosition = size_t(WindowsPerPosition(firstPass));
    if (!m_mirrored.Reserve(count * perPosition * kWindowSize)) {
        CancelRun();
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        MirrorWindows(windows + i * kWindowSize, firstPass, m_mirrored.data.get() + i * perPosition * kWindowSize);
    return EvaluateWindows(m_mirrored.data.get(), count * perPosition, outputs);
}

void NeuralEnlargeBase::BlockFromOutputs(const PositionRecord& record, const float* outputs, bool firstPass,
                                         double block[4])
{
    if (record.span == 0) {
        block[0] = block[1] = block[2] = block[3] = record.lo;
        return;
    }
    // The normalisation is undone as lo + (v - base) * scale. With lo 0.5, range 0.1, base 0.38
    // and span 0.3183, a v of 0.539 gives 0.55. The result is held to 0 .. 1 because a network
    // output can carry it beyond.
    const double scale = record.r / record.span;
    for (int k = 0; k < 4; ++k) {
        // The four values stand for top left, top right, bottom left and bottom right. In a first
        // pass each is the sum of a variant and its transpose, later twice the single output, so
        // both have the same scale.
        const double v = firstPass ? double(outputs[2 * k]) + double(outputs[2 * k + 1]) + record.c
                                   : 2 * double(outputs[k]) + record.c;
        block[k] = std::clamp(record.lo - record.base * scale + v * scale, 0.0, 1.0);
    }
}

void NeuralEnlargeBase::EvaluateOnProcessor(NeuralNetwork& network, const float* windows, size_t count,
                                            float* outputs)
{
    network.ForwardBatch(windows, kWindowSize, count, outputs);
}

void NeuralEnlargeBase::PredictBlock(NeuralNetwork& network, const double* window, bool firstPass, double block[4])
{
    const double* rows[7];
    for (int r = 0; r < 7; ++r)
        rows[r] = window + r * 7;
    float windows[8 * kWindowSize];
    float outputs[8];
    PositionRecord record;
    // For a flat window the count is 0 and outputs may stay unset; BlockFromOutputs then returns
    // before it reads them. The bound here is kFlatRange, not the instance's m_flatBelow.
    const int count = PrepareWindows(rows, 0, kFlatRange, firstPass, windows, record);
    EvaluateOnProcessor(network, windows, size_t(count), outputs);
    BlockFromOutputs(record, outputs, firstPass, block);
}

void NeuralEnlargeBase::Prepare()
{
    GfxFilter::Prepare();
    // Cleared first and set only at the very end, so each early return below leaves the instance
    // unprepared and ProcessLines cancels the run instead of reading half-built state.
    m_prepared = false;
    GfxFilterHost* host = GetHost();
    const FilterParams& params = host->GetParams();
    const ScalerMapping mapping = ReadScalerMapping(params);
    if (!PrepareEvaluation(mapping)) {
        // The first instance to give up says why; the rest of the run's instances find it cancelled.
        if (!host->IsCancelled())
            wxLogError("Adaptive Scaling cannot run: its network weights could not be loaded.");
        CancelRun();
        return;
    }
    const double sx = mapping.sourceX, sy = mapping.sourceY, sw = mapping.sourceWidth, sh = mapping.sourceHeight;
    const int dx = mapping.destX, dy = mapping.destY, dw = mapping.destWidth, dh = mapping.destHeight;

    // Positions are pixel centres: destination column d reads source position d * m_stepX +
    // m_offsetX. From 100 to 400 pixels with both starts at 0 the step is 0.25 and the offset
    // -0.375, so column 0 reads -0.375 and column 399 reads 99.375.
    m_stepX = sw / dw;
    m_stepY = sh / dh;
    m_offsetX = sx + (m_stepX - 1) / 2 - dx * m_stepX;
    m_offsetY = sy + (m_stepY - 1) / 2 - dy * m_stepY;
    const int levelsX = dw > 0 && sw > 0 ? LevelsOfFactor(dw, sw) : 0;
    const int levelsY = dh > 0 && sh > 0 ? LevelsOfFactor(dh, sh) : 0;
    m_passes = std::max(levelsX, levelsY);
    const int gx = 1 << levelsX, gy = 1 << levelsY;
    // The same mapping in the plane after all doublings. In that example gx is 4, so the step is 1
    // and the offset 0: each destination pixel falls on a level pixel and the cubic weights pass
    // it through.
    m_levelStepX = m_stepX * gx;
    m_levelStepY = m_stepY * gy;
    m_levelOffsetX = sx * gx + (m_levelStepX - 1) / 2 - dx * m_levelStepX;
    m_levelOffsetY = sy * gy + (m_levelStepY - 1) / 2 - dy * m_levelStepY;
    m_mode = ModeOfLevels(levelsX, levelsY);
    for (int p = 0; p < 2; ++p) {
        // With two levels across and one down, pass 0 doubles both axes and pass 1 only the width.
        m_passAxes[p].a = levelsX > p ? 2 : 1;
        m_passAxes[p].b = levelsY > p ? 2 : 1;
    }

    m_columns.clear();
    m_tableX = m_tableWidth = 0;
    // Lines are recognised by row and column alone, so rows of an earlier image or mapping would
    // pass for current ones if they were kept.
    m_sourceLuma->Reset();
    m_intermediate->Reset();
    m_lastLevel->Reset();
    m_extra->Reset();

    m_input = host->GetInput(0, GetThreadIndex());
    if (!m_input)
        return;
    m_workingFormat = m_input->GetPixelFormat().WithBitsPerChannel(16);
    m_channels = m_workingFormat.GetChannelCount();
    if (!m_workingFormat.IsValid() || m_workingFormat.GetBitsPerChannel() != 16 || m_channels < 1 ||
        m_workingFormat.GetBytesPerPixel() != 2 * m_channels)
        return;
    m_input->SetPixelFormat(m_workingFormat);
    m_model = m_workingFormat.GetColourModel(true);
    // Red and blue (cyan and yellow for inks) where the layout keeps them, which its model does not
    // tell: 16-bit R, G, B widened from id 19 answers the model of B, G, R. The colour conversion
    // reads green in the middle and the extra channels after the three colours.
    m_redIndex = m_workingFormat.GetColourSampleIndex(0);
    m_blueIndex = m_workingFormat.GetColourSampleIndex(2);
    const bool colourFirst = m_workingFormat.GetColourSampleIndex(1) == 1 &&
                             ((m_redIndex == 0 && m_blueIndex == 2) || (m_redIndex == 2 && m_blueIndex == 0));
    m_rgbType = m_channels >= 3 && colourFirst &&
                (m_model == ColourModelRgb || m_model == ColourModelBgr || m_model == ColourModelRgbAlpha ||
                 m_model == ColourModelCmyk);
    m_invert = m_rgbType && m_model == ColourModelCmyk;
    m_extraSums.assign(size_t(m_channels), 0);
    m_colourRowsInFours = false;
#ifdef MAGNORA_ENLARGE_AVX2
    m_colourRowsInFours = s_colourRowsInFours.load() && m_rgbType && !m_invert && m_channels == 3 &&
                          __builtin_cpu_supports("avx2");
#endif

    m_sourceLuma->SetBytesPerPixel(8);
    m_intermediate->SetBytesPerPixel(8);
    m_lastLevel->SetBytesPerPixel(8);
    if (m_channels > 1)
        m_extra->SetBytesPerPixel(uint32_t(2 * (m_channels - 1)));
    // Both source caches need the same number of lines: ProcessLines asks them for the same
    // rectangles and fills the extra rows from the luminance cache's jobs, so they must miss the
    // same rows. The pixel sizes are set before this, as a change of size drops all lines.
    m_sourceLuma->SetLineCount(24);
    m_extra->SetLineCount(24);
    m_intermediate->SetLineCount(12);
    m_lastLevel->SetLineCount(4);

    const IxaRect& rect = GetDestRect();
    if (rect.width <= 0 || rect.height <= 0 || dw <= 0 || dh <= 0 || !(sw > 0) || !(sh > 0))
        return;
    // Every position the rectangle can ask for lies between these edges, so checking them here
    // keeps the later conversions to int in range. The negated comparison also refuses a value
    // that is not a number.
    const double corners[] = {
        rect.x * m_levelStepX + m_levelOffsetX, (double(rect.x) + rect.width) * m_levelStepX + m_levelOffsetX,
        rect.y * m_levelStepY + m_levelOffsetY, (double(rect.y) + rect.height) * m_levelStepY + m_levelOffsetY,
        rect.x * m_stepX + m_offsetX,           (double(rect.x) + rect.width) * m_stepX + m_offsetX,
        rect.y * m_stepY + m_offsetY,           (double(rect.y) + rect.height) * m_stepY + m_offsetY,
    };
    for (double p : corners)
        if (!(std::fabs(p) < kPositionLimit))
            return;
    // The cached lines span the whole row of the rectangle in the source and in the last level.
    if (corners[1] - corners[0] > kMaxLinePixels || corners[5] - corners[4] > kMaxLinePixels)
        return;
    // At least the widest rows a row of the rectangle asks of each plane: the level row with its even
    // alignment, the intermediate row with the windows' margins around the halved level row, and the
    // source row joined with the halved row of the plane above it.
    const int levelWidth = int(corners[1] - corners[0]) + 8;
    const int intermediateWidth = levelWidth / 2 + 10;
    const int sourceWidth = int(corners[5] - corners[4]) + 6 + std::max(levelWidth, intermediateWidth) / 2 + 10;
    m_lastLevel->Reserve(levelWidth);
    m_intermediate->Reserve(intermediateWidth);
    m_sourceLuma->Reserve(sourceWidth);
    if (m_channels > 1)
        m_extra->Reserve(sourceWidth);
    BuildColumnTable(rect.x, rect.width);
    m_prepared = true;
}

void NeuralEnlargeBase::Finish()
{
    FinishEvaluation();
    m_sourceLuma->Reset();
    m_intermediate->Reset();
    m_lastLevel->Reset();
    m_extra->Reset();
}

void NeuralEnlargeBase::GetSourceRect(IxaRect& rect, int)
{
    const IxaRectD s = GetScalerSourceRect(this, rect);
    auto toInt = [](double v) { return int(std::clamp(v, -2147483648.0, 2147483647.0)); };
    // A source span from 10.5 to 30.5 gives left 10 and an end of 31, so the rectangle starts at 1
    // with width 42 and ends before 43, twelve past 31.
    const double left = std::floor(s.x), top = std::floor(s.y);
    // Nine before for the windows of two doublings, twelve after for their right and lower pairs.
    rect = IxaRect(toInt(left - 9), toInt(top - 9), toInt(std::ceil(s.x + s.width) - left + 21),
                   toInt(std::ceil(s.y + s.height) - top + 21));
}

void NeuralEnlargeBase::ConvertSourceRow(const uint16_t* in, int width, double* luma, uint16_t* extra) const
{
    const int n = m_channels;
    const int extras = n - 1;
    for (int i = 0; i < width; ++i, in += n) {
        if (m_rgbType) {
            // XOR with 0xFFFF turns a sample v into 65535 - v; WritePixel applies it again after
            // its sums, so ink formats come back in their own sense.
            const uint16_t flip = m_invert ? 0xFFFF : 0;
            const double red = in[m_redIndex] ^ flip, green = in[1] ^ flip, blue = in[m_blueIndex] ^ flip;
            // The weights are 0.299, 0.587 and 0.114 divided by 65535, so three full samples give
            // 1, the same scale as in the branch for other formats.
            luma[i] = red * 4.56244754711223e-6 + green * 8.957045853360799e-6 + blue * 1.739528496223392e-6;
            // Luminance takes the place of one channel, so source sample s goes to extra s - 1.
            // The two colour differences are centred on 32767.5: full blue without red and green
            // reaches 65535, full red and green without blue reaches 0.
            uint16_t* e = extra + size_t(i) * extras;
            e[0] = ClampSample(-0.16874 * red - 0.33126 * green + 0.5 * blue + 32767.5);
            // The red difference's weights must sum to zero, or a grey pixel gains a colour: with the
            // green weight 0.41896 (digits swapped) greys came back up to 25 units redder.
            e[1] = ClampSample(0.5 * red - 0.41869 * green - 0.08131 * blue + 32767.5);
            for (int s = 3; s < n; ++s)
                e[s - 1] = in[s];
        } else {
            luma[i] = in[0] / 65535.0;
            uint16_t* e = extra ? extra + size_t(i) * extras : nullptr;
            for (int s = 1; s < n; ++s)
                e[s - 1] = in[s];
        }
    }
}

bool NeuralEnlargeBase::RunPass(int pass, CustomScanLineCache& target, uint8_t** readRows, const IxaRect& readRect)
{
    // Works through the rows the target cache found missing. readRows holds the rows of readRect
    // in the plane below, which must already be filled, margin included; false means the row
    // cannot be finished.
    const int a = m_passAxes[pass].a, b = m_passAxes[pass].b;
    const bool firstPass = pass == 0;
    const size_t perPosition = size_t(WindowsPerPosition(firstPass));
    int count = 0;
    const CustomScanLineCache::FillJob* jobs = target.GetFillJobs(count);
    double block[4];
    for (int k = 0; k < count; ++k) {
        if (GetHost()->IsCancelled())
            return false;
        const CustomScanLineCache::FillJob& job = jobs[k];
        double* top = nullptr;
        double* bottom = nullptr;
        int centreRow = job.y;
        if (b == 2) {
            // One row of windows yields two output rows. Clearing the lowest bit also floors
            // negatives: row -3 pairs with -4, and both are centred on row -2 below. A partner
            // must have the same x and width, as one index u serves both buffers.
            const int even = job.y & ~1;
            const CustomScanLineCache::FillJob* partner = nullptr;
            for (int j = 0; j < count; ++j)
                if (j != k && jobs[j].y == (job.y == even ? even + 1 : even) && jobs[j].x == job.x &&
                    jobs[j].width == job.width)
                    partner = &jobs[j];
            // The even row's job computes the pair; an odd row alone (its partner still held)
            // computes its own half, and no value lands in a row that was not asked for.
            if (job.y != even && partner)
                continue;
            const CustomScanLineCache::FillJob* evenJob = job.y == even ? &job : partner;
            const CustomScanLineCache::FillJob* oddJob = job.y == even ? partner : &job;
            top = evenJob ? reinterpret_cast<double*>(evenJob->buffer) : nullptr;
            bottom = oddJob ? reinterpret_cast<double*>(oddJob->buffer) : nullptr;
            centreRow = even >> 1;
        } else {
            top = reinterpret_cast<double*>(job.buffer);
        }
        const int positions = a == 2 ? job.width / 2 : job.width;
        const int firstColumn = Halve(job.x, a);
        // A window reaches three rows and columns beyond its centre. The last centre column is
        // firstColumn + positions - 1, so the exclusive end of the reads is firstColumn +
        // positions + 3.
        if (centreRow - 3 < readRect.y || centreRow + 3 >= readRect.y + readRect.height ||
            firstColumn - 3 < readRect.x || int64_t(firstColumn) + positions + 3 > int64_t(readRect.x) + readRect.width) {
            CancelRun();
            return false;
        }
        const double* rows[7];
        for (int r = 0; r < 7; ++r)
            rows[r] = reinterpret_cast<const double*>(readRows[centreRow - 3 + r - readRect.y]) +
                      (firstColumn - 3 - readRect.x);
        for (size_t first = 0; first < size_t(positions); first += kMaxPositionsAtOnce) {
            const size_t n = std::min(size_t(positions) - first, kMaxPositionsAtOnce);
            if (!m_records.Reserve(n) || !m_windows.Reserve(n * kWindowSize) || !m_outputs.Reserve(n * perPosition) ||
                !m_rowValues.Reserve(7 * (n + 6)) || !m_columnExtremes.Reserve(2 * (n + 6))) {
                CancelRun();
                return false;
            }
            // Every window of the row pair first, so the evaluator sees them all at once.
            const size_t windows = NormaliseRun(rows, first, n, m_windows.data.get(), m_records.data.get());
            if (windows > 0 && !EvaluatePositionWindows(m_windows.data.get(), windows, firstPass, m_outputs.data.get()))
                return false;
            const float* outputs = m_outputs.data.get();
            for (size_t i = 0; i < n; ++i) {
                const PositionRecord& record = m_records.data[i];
                BlockFromOutputs(record, outputs, firstPass, block);
                // Flat positions had no windows, so the output pointer moves on only past those
                // that did.
                if (record.span != 0)
                    outputs += perPosition;
                const size_t u = first + i;
                if (a == 2 && b == 2) {
                    if (top) {
                        top[2 * u] = block[0];
                        top[2 * u + 1] = block[1];
                    }
                    if (bottom) {
                        bottom[2 * u] = block[2];
                        bottom[2 * u + 1] = block[3];
                    }
                } else if (a == 2) {
                    // A block is doubled both ways, whatever the pass asks for. With the height
                    // kept, its upper and lower values are averaged into one row; with the width
                    // kept, left and right are averaged below. A pass runs only where at least one
                    // axis doubles.
                    top[2 * u] = (block[0] + block[2]) / 2;
                    top[2 * u + 1] = (block[1] + block[3]) / 2;
                } else {
                    if (top)
                        top[u] = (block[0] + block[1]) / 2;
                    if (bottom)
                        bottom[u] = (block[2] + block[3]) / 2;
                }
            }
        }
    }
    return true;
}

void NeuralEnlargeBase::BuildColumnTable(int x, int width)
{
    m_columns.resize(size_t(width));
    for (int i = 0; i < width; ++i) {
        const double column = double(x) + i;
        const double lx = column * m_levelStepX + m_levelOffsetX;
        const double sx = column * m_stepX + m_offsetX;
        ColumnEntry& entry = m_columns[size_t(i)];
        // The first of four taps, as a position in the plane; the readers subtract the column at
        // which their rows start. Entry i belongs to column x + i, so the table fits only rows
        // that start at this x.
        entry.lumaColumn = int32_t(std::floor(lx)) - 1;
        float weights[4];
        FloatWeights(lx, weights);
        std::copy(weights, weights + 4, entry.lumaWeights);
        entry.sourceColumn = int32_t(std::floor(sx)) - 1;
        IntWeights(sx, entry.sourceWeights);
    }
    m_lumaTapWeights.clear();
    m_extraPairWeights.clear();
    if (m_colourRowsInFours) {
        // The same weights laid out for vector loads: tap c of neighbouring pixels side by side,
        // so four pixels load at once, and each source weight twice in a row, once for each of the
        // two colour differences.
        m_lumaTapWeights.resize(4 * size_t(width));
        m_extraPairWeights.resize(8 * size_t(width));
        for (size_t i = 0; i < size_t(width); ++i)
            for (size_t c = 0; c < 4; ++c) {
                m_lumaTapWeights[c * size_t(width) + i] = m_columns[i].lumaWeights[c];
                m_extraPairWeights[8 * i + 2 * c] = m_extraPairWeights[8 * i + 2 * c + 1] = m_columns[i].sourceWeights[c];
            }
    }
    m_tableX = x;
    m_tableWidth = width;
}

void NeuralEnlargeBase::WritePixel(double luma, const int32_t* extras, uint16_t* out) const
{
    const int n = m_channels;
    if (m_rgbType) {
        const double cb = extras[0], cr = extras[1];
        const uint16_t flip = m_invert ? 0xFFFF : 0;
        // The weights have already scaled luma to 16 bits. The constants remove the centre of the
        // differences: 1.772 * 32767.5 is 58064.01, 1.402 * 32767.5 is 45940.04, and green adds
        // back 1.05828 * 32767.5, which is 34677.19.
        out[m_blueIndex] = ClampSample(luma + 1.772 * cb - 58064.01) ^ flip;
        out[1] = ClampSample(luma - 0.34414 * cb - 0.71414 * cr + 34677.19) ^ flip;
        out[m_redIndex] = ClampSample(luma + 1.402 * cr - 45940.04) ^ flip;
        for (int s = 3; s < n; ++s)
            out[s] = ClampSample(int64_t(extras[s - 1]));
    } else {
        out[0] = ClampSample(luma);
        for (int s = 1; s < n; ++s)
            out[s] = ClampSample(int64_t(extras[s - 1]));
    }
}

inline double NeuralEnlargeBase::PixelLuma(const RowSources& rows, size_t i) const
{
    const ColumnEntry& col = m_columns[i];
    double value = 0;
    // Across first, then down, each sum from the lowest tap up: WriteColourRowInFours follows the
    // same order, so that rounding gives the same values in both.
    for (int r = 0; r < 4; ++r) {
        const double* p = rows.luma[r] + (col.lumaColumn - rows.lumaX);
        double sum = 0;
        for (int c = 0; c < 4; ++c)
            sum += col.lumaWeights[c] * p[c];
        value += rows.rowWeights[r] * sum;
    }
    return value;
}

inline void NeuralEnlargeBase::PixelExtras(const RowSources& rows, size_t i, int32_t* acc) const
{
    const ColumnEntry& col = m_columns[i];
    const int extras = m_channels - 1;
    const size_t first = size_t(col.sourceColumn - rows.sourceX) * size_t(extras);
    for (int e = 0; e < extras; ++e) {
        int64_t total = 0;
        for (int r = 0; r < 4; ++r) {
            const uint16_t* p = rows.extra[r] + first + e;
            int64_t sum = 0;
            for (int c = 0; c < 4; ++c)
                sum += int64_t(p[size_t(c) * extras]) * col.sourceWeights[c];
            // Each row is brought back to sample scale before the weights down are applied, then
            // the total once more. The shifts round down, also for negative sums, and acc may lie
            // outside the sample range until WritePixel clamps.
            total += rows.extraRowWeights[r] * (sum >> 14);
        }
        acc[e] = int32_t(total >> 14);
    }
}

#ifdef MAGNORA_ENLARGE_AVX2
// AVX2 without FMA: no multiply and add may be fused, so every double is rounded as in PixelLuma and
// WritePixel. The colour differences' sums stay within 32 bits (samples below 2^16 times weights
// whose magnitudes add up to at most 1.25 x 2^14, twice over), so 32-bit lanes give PixelExtras' values.
__attribute__((target("avx2"))) int NeuralEnlargeBase::WriteColourRowInFours(const RowSources& rows, int width,
                                                                              uint16_t* out) const
{
    const size_t columns = m_columns.size();
    const __m256d zero = _mm256_setzero_pd();
    const __m256d high = _mm256_set1_pd(65535.0);
    int i = 0;
    // Stops before an incomplete group: a width of 10 gives 8 written pixels and returns 8, and
    // the caller does the last two.
    for (; i + 4 <= width; i += 4) {
        const size_t at = size_t(i);
        // Luminance: four neighbouring columns read four neighbouring windows, one load per tap;
        // elsewhere (factors away from a power of two) each pixel on its own.
        __m256d luma;
        const int32_t column = m_columns[at].lumaColumn;
        if (m_columns[at + 3].lumaColumn == column + 3 && m_columns[at + 1].lumaColumn == column + 1 &&
            m_columns[at + 2].lumaColumn == column + 2) {
            luma = zero;
            for (int r = 0; r < 4; ++r) {
                const double* p = rows.luma[r] + (column - rows.lumaX);
                __m256d sum = zero;
                for (size_t c = 0; c < 4; ++c)
                    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(&m_lumaTapWeights[c * columns + at]),
                                                           _mm256_loadu_pd(p + c)));
                luma = _mm256_add_pd(luma, _mm256_mul_pd(_mm256_set1_pd(rows.rowWeights[r]), sum));
            }
        } else {
            luma = _mm256_setr_pd(PixelLuma(rows, at), PixelLuma(rows, at + 1), PixelLuma(rows, at + 2),
                                  PixelLuma(rows, at + 3));
        }
        // The colour differences: a pixel's four taps of both channels side by side in one vector.
        alignas(16) int32_t cb[4], cr[4];
        for (size_t k = 0; k < 4; ++k) {
            const size_t first = size_t(m_columns[at + k].sourceColumn - rows.sourceX) * 2;
            const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&m_extraPairWeights[8 * (at + k)]));
            __m128i total = _mm_setzero_si128();
            for (int r = 0; r < 4; ++r) {
                const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.extra[r] + first));
                const __m256i products = _mm256_mullo_epi32(_mm256_cvtepu16_epi32(taps), weights);
                __m128i pairs = _mm_add_epi32(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1));
                // The products are folded from eight to four to two: 0x4E swaps the 64-bit halves,
                // after which lane 0 holds the first difference and lane 1 the second.
                pairs = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0x4E));
                total = _mm_add_epi32(total, _mm_mullo_epi32(_mm_srai_epi32(pairs, 14),
                                                             _mm_set1_epi32(rows.extraRowWeights[r])));
            }
            total = _mm_srai_epi32(total, 14);
            cb[k] = _mm_cvtsi128_si32(total);
            cr[k] = _mm_extract_epi32(total, 1);
        }
        const __m256d b = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(cb)));
        const __m256d r = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(cr)));
        // WritePixel's sums in its order, then its clamp: at most 0 is 0, at least 65535 is 65535,
        // truncated between.
        const __m256d blue = _mm256_sub_pd(_mm256_add_pd(luma, _mm256_mul_pd(_mm256_set1_pd(1.772), b)),
                                           _mm256_set1_pd(58064.01));
        const __m256d green = _mm256_add_pd(
            _mm256_sub_pd(_mm256_sub_pd(luma, _mm256_mul_pd(_mm256_set1_pd(0.34414), b)),
                          _mm256_mul_pd(_mm256_set1_pd(0.71414), r)),
            _mm256_set1_pd(34677.19));
        const __m256d red = _mm256_sub_pd(_mm256_add_pd(luma, _mm256_mul_pd(_mm256_set1_pd(1.402), r)),
                                          _mm256_set1_pd(45940.04));
        alignas(16) int32_t samples[3][4];
        const __m256d planes[3] = {blue, green, red};
        for (int c = 0; c < 3; ++c)
            _mm_store_si128(reinterpret_cast<__m128i*>(samples[c]),
                            _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(planes[c], zero), high)));
        for (size_t k = 0; k < 4; ++k, out += 3) {
            out[m_blueIndex] = uint16_t(samples[0][k]);
            out[1] = uint16_t(samples[1][k]);
            out[m_redIndex] = uint16_t(samples[2][k]);
        }
    }
    return i;
}
#else
int NeuralEnlargeBase::WriteColourRowInFours(const RowSources&, int, uint16_t*) const
{
    return 0;
}
#endif

void NeuralEnlargeBase::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    // Rows outside the prepared rectangle were never checked against the position limits.
    const IxaRect& rect = GetDestRect();
    if (!m_prepared || !output || width < 0 || x < rect.x || int64_t(x) + width > int64_t(rect.x) + rect.width ||
        y < rect.y || int64_t(y) >= int64_t(rect.y) + rect.height) {
        CancelRun();
        return;
    }
    output->SetPixelFormat(m_workingFormat);
    if (width == 0)
        return;
    GfxFilterHost* host = GetHost();
    const int n = m_channels;
    const int c0 = x, c1 = x + width - 1;

    const double sY = y * m_stepY + m_offsetY;
    const double lY = y * m_levelStepY + m_levelOffsetY;
    // The same products as in BuildColumnTable, so the floors agree and the rectangles hold every
    // tap in the table: from s0 - 1 to s1 + 2, which is s1 - s0 + 4 columns.
    const int s0 = int(std::floor(c0 * m_stepX + m_offsetX)), s1 = int(std::floor(c1 * m_stepX + m_offsetX));
    const int l0 = int(std::floor(c0 * m_levelStepX + m_levelOffsetX));
    const int l1 = int(std::floor(c1 * m_levelStepX + m_levelOffsetX));
    const int sRow = int(std::floor(sY)), lRow = int(std::floor(lY));
    IxaRect source(s0 - 1, sRow - 1, s1 - s0 + 4, 4);
    const IxaRect level = AlignEven(IxaRect(l0 - 1, lRow - 1, l1 - l0 + 4, 4));

    uint8_t** lastRows = nullptr;
    uint8_t** intermediateRows = nullptr;
    IxaRect intermediate;
    int fills = 0;
    if (m_passes > 0) {
        // Requests go from the finest plane down. Each cache is asked once per row, as a second
        // GetLines would overwrite the pointers the first returned.
        m_lastLevel->ClearFillJobs();
        lastRows = m_lastLevel->GetLines(level.x, level.y, level.height, level.width);
        // When all level rows are still held from earlier rows, luminance needs nothing from
        // below, and the source rectangle stays at the four rows for the other channels.
        if (m_lastLevel->GetFillJobs(fills)) {
            IxaRect firstPassRect;
            bool needFirst = true;
            if (m_passes == 1) {
                firstPassRect = ReduceForPass(level, m_passAxes[0].a, m_passAxes[0].b);
            } else {
                intermediate = AlignEven(ReduceForPass(level, m_passAxes[1].a, m_passAxes[1].b));
                m_intermediate->ClearFillJobs();
                intermediateRows = m_intermediate->GetLines(intermediate.x, intermediate.y, intermediate.height,
                                                            intermediate.width);
                needFirst = m_intermediate->GetFillJobs(fills) != nullptr;
                if (needFirst)
                    firstPassRect = ReduceForPass(intermediate, m_passAxes[0].a, m_passAxes[0].b);
            }
            // One rectangle serves both the windows of pass 0 and the taps of the other channels,
            // since the two source caches are read with the same row offsets.
            if (needFirst)
                source = UnionRect(source, firstPassRect);
        }
    }

    m_sourceLuma->ClearFillJobs();
    uint8_t** sourceRows = m_sourceLuma->GetLines(source.x, source.y, source.height, source.width);
    uint8_t** extraRows = nullptr;
    if (n > 1) {
        extraRows = m_extra->GetLines(source.x, source.y, source.height, source.width);
        m_extra->ClearFillJobs();
    }

    const CustomScanLineCache::FillJob* jobs = m_sourceLuma->GetFillJobs(fills);
    for (int k = 0; k < fills; ++k) {
        if (host->IsCancelled())
            return;
        const CustomScanLineCache::FillJob& job = jobs[k];
        uint8_t** in = m_input->GetLines(IxaRect(job.x, job.y, job.width, 1), this);
        if (!in || !in[0]) {
            CancelRun();
            return;
        }
        uint16_t* extraRow =
            n > 1 ? reinterpret_cast<uint16_t*>(extraRows[job.y - source.y]) : nullptr;
        ConvertSourceRow(reinterpret_cast<const uint16_t*>(in[0]), job.width, reinterpret_cast<double*>(job.buffer),
                         extraRow);
    }

    if (m_passes == 1) {
        if (!RunPass(0, *m_lastLevel, sourceRows, source))
            return;
    } else if (m_passes == 2) {
        // Pass 0 has to fill the intermediate rows before pass 1 reads them. When no level row is
        // missing, intermediateRows is null, but pass 1 then has no jobs and does not touch it.
        if (!RunPass(0, *m_intermediate, sourceRows, source) || !RunPass(1, *m_lastLevel, intermediateRows, intermediate))
            return;
    }
    // These jobs are done; the next row must not see them again.
    m_lastLevel->ClearFillJobs();
    m_intermediate->ClearFillJobs();
    m_sourceLuma->ClearFillJobs();

    if (x != m_tableX || width != m_tableWidth) {
        BuildColumnTable(x, width);
        if (host->IsCancelled())
            return;
    }

    // Requested only after the steps that can fail, so once it succeeds no return lies between it
    // and EndWrite.
    auto* out = static_cast<uint16_t*>(output->BeginWrite(x, y, width, this));
    if (!out) {
        CancelRun();
        return;
    }
    uint8_t** lumaRows = m_passes > 0 ? lastRows : sourceRows;
    const IxaRect& lumaRect = m_passes > 0 ? level : source;
    const int lumaFirst = (m_passes > 0 ? lRow : sRow) - 1;
    float floatRowWeights[4];
    FloatWeights(m_passes > 0 ? lY : sY, floatRowWeights);
    RowSources rows;
    for (int r = 0; r < 4; ++r)
        rows.rowWeights[r] = floatRowWeights[r];
    IntWeights(sY, rows.extraRowWeights);
    rows.lumaX = lumaRect.x;
    rows.sourceX = source.x;
    for (int r = 0; r < 4; ++r) {
        rows.luma[r] = reinterpret_cast<const double*>(lumaRows[lumaFirst + r - lumaRect.y]);
        rows.extra[r] = n > 1 ? reinterpret_cast<const uint16_t*>(extraRows[sRow - 1 + r - source.y]) : nullptr;
    }
    int i = 0;
    if (m_colourRowsInFours) {
        i = WriteColourRowInFours(rows, width, out);
        // The vector path advanced its own copy of out, so the finished pixels are skipped here
        // before the loop takes up the rest.
        out += size_t(i) * size_t(n);
    }
    int32_t* acc = m_extraSums.data();
    for (; i < width; ++i, out += n) {
        PixelExtras(rows, size_t(i), acc);
        WritePixel(PixelLuma(rows, size_t(i)), acc, out);
    }
    output->EndWrite(this);
}

/*
 * Turns curve points into an integer table, then replaces each sample by the entry at its value.
 * Prepare compares the parameter hash and the input depth with those of the kept table and redoes
 * only what is stale: the points through BuildCurve, the entries through FillTable. ProcessLines
 * relies on that table and checks the depth again before it indexes.
 */
#include "filters/curve_filter.h"

#include <cmath>
#include <cstring>

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/filter_samples.h"
#include "filters/image_accessor.h"

Tav_CurveFilter::Tav_CurveFilter()
{
    m_table.Init();
}

Tav_CurveFilter::~Tav_CurveFilter()
{
    m_table.Free();
}

// Forgets what the table was made for, so the next Prepare builds both curve and table; the
// table's memory stays for reuse.
void Tav_CurveFilter::Init()
{
    m_interpolate = true;
    m_tableBits = 0;
    m_paramsHash = 0;
    m_curveBuilt = false;
    m_curveValid = false;
}

uint32_t Tav_CurveFilter::GetTableEntry(uint32_t i) const
{
    const uint32_t entryBytes = m_tableBits > 8 ? 2 : 1;
    if (m_tableBits <= 0 || uint64_t(i + 1) * entryBytes > m_table.size)
        return 0;
    if (entryBytes == 1)
        return m_table.data[i];
    uint16_t v;
    std::memcpy(&v, m_table.data + 2 * size_t(i), 2);
    return v;
}

void Tav_CurveFilter::Prepare()
{
    ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
    if (!input) {
        CancelRun();
        return;
    }
    const uint32_t hash = GetHost()->GetParams().GetValuesHash();
    const int bits = input->GetPixelFormat().GetBitsPerChannel();
    // The first run always builds: a hash that happens to be 0 is no sign of a built curve.
    const bool newCurve = !m_curveBuilt || hash != m_paramsHash;
    // With unchanged parameters, a step from 8 to 16 bits keeps the points and refills only the
    // table.
    if (!newCurve && bits == m_tableBits)
        return;
    if (newCurve) {
        // Empty points count as invalid, since FillTable divides the range into count - 1 steps
        // and that would wrap for a count of 0.
        m_curveValid = BuildCurve() && !m_points.empty();
        m_paramsHash = hash;
        m_curveBuilt = true;
    }
    if (!FillTable(bits)) {
        // Nothing is remembered, so the next run tries again.
        m_curveBuilt = false;
        m_tableBits = 0;
        CancelRun();
    }
}

bool Tav_CurveFilter::FillTable(int bits)
{
    // Keeps the shift in range: 8 bits give 256 bytes, 16 bits give 65536 entries in 131072 bytes.
    // An input of 32 bits gets a 16-bit table, and the mismatch makes ProcessLines cancel.
    bits = bits < 1 ? 1 : bits > 16 ? 16 : bits;
    const uint32_t entries = uint32_t(1) << bits;
    const uint32_t entryBytes = bits <= 8 ? 1 : 2;
    if (!m_table.SetSize(uint64_t(entries) * entryBytes))
        return false;
    m_tableBits = bits;
    // An unusable curve maps nothing to anything meaningful; zeros at least read the same every time.
    std::memset(m_table.data, 0, m_table.size);
    if (!m_curveValid)
        return true;
    const double maximum = double(entries - 1);
    const size_t count = m_points.size();
    const double* points = m_points.data();
    for (uint32_t i = 0; i < entries; ++i) {
        double entry;
        if (entries == count) {
            entry = points[i];
        } else {
            // Spreads the points over the input range. With points 0, 0.25, 1 and 8 bits, sample
            // 64 lies at p = 64 * 2 / 255 = 0.502, so the entry is 0.1255 and is stored as 32. A
            // single point gives p = 0 everywhere, a constant.
            const double p = i * double(count - 1) / maximum;
            const double whole = std::floor(p);
            const size_t at = size_t(whole);
            const double fraction = p - whole;
            entry = points[at];
            // The last sample lands on the last point, which has no right neighbour to read.
            // Without interpolation the curve becomes steps.
            if (fraction > 1e-5 && m_interpolate && at + 1 < count)
                entry += fraction * (points[at + 1] - points[at]);
        }
        // Adding 0.5 makes the later truncation round to nearest. The clamp comes before the cast
        // because a double outside the integer's range has no defined conversion; an entry of 1.0
        // gives 255.5 and becomes 255.
        double stored = entry * maximum + 0.5;
        stored = stored <= 0 ? 0 : stored >= maximum ? maximum : stored;
        const auto value = uint32_t(stored);
        if (entryBytes == 1) {
            m_table.data[i] = uint8_t(value);
        } else {
            const auto wide = uint16_t(value);
            std::memcpy(m_table.data + 2 * size_t(i), &wide, 2);
        }
    }
    return true;
}

void Tav_CurveFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
    if (!input) {
        CancelRun();
        return;
    }
    const PixelFormat inFormat = input->GetPixelFormat();
    const PixelFormat outFormat = output->GetPixelFormat();
    const int sampleBytes = SampleBytesForDepth(inFormat.GetBitsPerChannel());
    const int channels = inFormat.GetChannelCount();
    // The table must have been made for this depth, or a sample would index past it.
    if (!ContinueOrCancel(sampleBytes != 0 && inFormat.GetBitsPerChannel() == m_tableBits &&
                          PixelHoldsSamples(inFormat, channels, sampleBytes) &&
                          PixelHoldsSamples(outFormat, channels, sampleBytes)))
        return;
    // The input row is fetched before the write begins, so a missing row leaves no write open.
    uint8_t** lines = GetLinesOrCancel(input, IxaRect(x, y, width, 1));
    if (!lines)
        return;
    void* to = BeginWriteOrCancel(output, x, y, width);
    if (!to)
        return;
    // Steps count samples, not bytes. Three 8-bit channels in a 4-byte pixel give a step of 4, and
    // the fourth output byte is left as it was.
    const int inStep = inFormat.GetBytesPerPixel() / sampleBytes;
    const int outStep = outFormat.GetBytesPerPixel() / sampleBytes;
    if (sampleBytes == 1) {
        const uint8_t* table = m_table.data;
        const uint8_t* from = lines[0];
        auto* out = static_cast<uint8_t*>(to);
        for (int i = 0; i < width; ++i)
            for (int c = 0; c < channels; ++c)
                out[size_t(i) * outStep + c] = table[from[size_t(i) * inStep + c]];
    } else {
        const auto* table = reinterpret_cast<const uint16_t*>(m_table.data);
        const auto* from = reinterpret_cast<const uint16_t*>(lines[0]);
        auto* out = static_cast<uint16_t*>(to);
        for (int i = 0; i < width; ++i)
            for (int c = 0; c < channels; ++c)
                out[size_t(i) * outStep + c] = table[from[size_t(i) * inStep + c]];
    }
    output->EndWrite(this);
}

#include "filters/film_grain_filter.h"

#include <cmath>
#include <cstring>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/rect_shift.h"
#include "foundation/memory.h"
#include "foundation/random.h"

const char kFilmGrainFilterDescription[] =
    "\x01id\x02" "0xA003"
    "\x01name\x02" "Film Grain"
    "\x01params\x02"
    "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;double Film Grain; def=25; max=100;";

GfxFilter* CreateFilmGrainFilter(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<FilmGrainFilter>(host, threadIndex);
}

namespace {

// Keeps the table of every amplitude apart from small seeds others use; fixed, since the grain of an
// image must not change between versions.
constexpr uint32_t kSeedOffset = 1073644850u;

}  // namespace

FilmGrainFilter::~FilmGrainFilter()
{
    FreeNoise();
}

void FilmGrainFilter::Init()
{
    m_noise = nullptr;
}

int32_t FilmGrainFilter::GetAmplitude(double fraction)
{
    const double amplitude = std::trunc(std::pow(fraction, 1.2) * kMaxAmplitude);
    return amplitude > kMaxAmplitude ? kMaxAmplitude : amplitude > 0 ? int32_t(amplitude) : 0;
}

void FilmGrainFilter::ReadOffsets(int32_t& dx, int32_t& dy) const
{
    const FilterParams& params = m_host->GetParams();
    dx = params.GetInt(params.FindParam("Xoffset"), 0);
    dy = params.GetInt(params.FindParam("Yoffset"), 0);
}

void FilmGrainFilter::Prepare()
{
    const FilterParams& params = m_host->GetParams();
    m_amplitude = GetAmplitude(params.GetDouble(params.FindParam("Film Grain"), 1.0));
    m_grainOn = m_amplitude != 0;

    FreeNoise();
    m_noise = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * kNoiseCount));
    if (!m_noise) {
        CancelRun();
    } else if (m_amplitude == 0) {
        std::memset(m_noise, 0, sizeof(int32_t) * kNoiseCount);
    } else {
        IxaRandom random(uint32_t(m_amplitude) - kSeedOffset);
        for (int i = 0; i < kNoiseCount; ++i)
            m_noise[i] = random.NextIntBetween(-m_amplitude, m_amplitude);
    }
    ReadOffsets(m_xOffset, m_yOffset);
}

void FilmGrainFilter::Finish()
{
    FreeNoise();
}

void FilmGrainFilter::FreeNoise()
{
    MemFree(m_noise);
    m_noise = nullptr;
}

void FilmGrainFilter::GetSourceRect(IxaRect& rect, int)
{
    // The begin step asks before Prepare has read the offsets, so they are read here.
    int32_t dx = 0;
    int32_t dy = 0;
    ReadOffsets(dx, dy);
    ShiftRect(rect, dx, dy);
}

void FilmGrainFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    const PixelFormat format = input->GetPixelFormat();
    const int channels = format.GetChannelCount();
    const int bytesPerPixel = format.GetBytesPerPixel();
    if (!ContinueOrCancel(m_noise && format.GetBitsPerChannel() == 16 && channels * 2 <= bytesPerPixel))
        return;
    IxaRect source(x, y, width, 1);
    ShiftRect(source, m_xOffset, m_yOffset);
    uint8_t** rows = GetLinesOrCancel(input, source);
    if (!rows)
        return;
    uint8_t* target = static_cast<uint8_t*>(BeginWriteOrCancel(output, x, y, width));
    if (!target)
        return;
    const int colourChannels = m_grainOn ? format.GetColourChannelCount() : 0;
    IxaRandom rowRandom{uint32_t(y)};
    // The table index wraps in unsigned arithmetic, which is the mathematical modulo for any column.
    const uint32_t start = rowRandom.NextInt(kNoiseCount);
    const uint8_t* from = rows[0];
    if (channels * 2 == bytesPerPixel && colourChannels > 0) {
        // Whole 16-bit samples without padding: the same sums, read and written as samples, so the loop
        // over the colour channels needs no copies.
        const uint16_t* in = reinterpret_cast<const uint16_t*>(from);
        uint16_t* out = reinterpret_cast<uint16_t*>(target);
        for (int i = 0; i < width; ++i, in += channels, out += channels) {
            const int32_t g = m_noise[(start + uint32_t(x) + uint32_t(i)) & (kNoiseCount - 1)];
            for (int j = 0; j < colourChannels; ++j) {
                const int32_t v = in[j];
                const int32_t grained = v + ((g * (16384 + (v >> 2))) >> 15);
                out[j] = uint16_t(grained < 0 ? 0 : grained > 65535 ? 65535 : grained);
            }
            for (int j = colourChannels; j < channels; ++j)
                out[j] = in[j];
        }
        output->EndWrite(this);
        return;
    }
    for (int i = 0; i < width; ++i) {
        const int32_t g = m_noise[(start + uint32_t(x) + uint32_t(i)) & (kNoiseCount - 1)];
        const size_t pixel = size_t(i) * size_t(bytesPerPixel);
        for (int j = 0; j < channels; ++j) {
            uint16_t v;
            std::memcpy(&v, from + pixel + 2 * j, 2);
            if (j < colourChannels) {
                // |g| <= 9000 and the factor stays below 2^15, so the product fits 32 bits.
                const int32_t out = int32_t(v) + ((g * (16384 + (int32_t(v) >> 2))) >> 15);
                v = uint16_t(out < 0 ? 0 : out > 65535 ? 65535 : out);
            }
            std::memcpy(target + pixel + 2 * j, &v, 2);
        }
        // Padding after the samples (an unused channel) goes through untouched.
        if (channels * 2 < bytesPerPixel)
            std::memcpy(target + pixel + 2 * channels, from + pixel + 2 * channels,
                        size_t(bytesPerPixel - channels * 2));
    }
    output->EndWrite(this);
}

#include "filters/simple_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/scaler_rect.h"
#include "foundation/threads.h"

const char kSimpleScalerDescription[] =
    "\x01id\x02" "0xD008"
    "\x01overpartition"
    "\x01name\x02Nearest neighbour scaling"
    "\x01params\x02"
    "bool Wintrel;"
    "bool ShowThreads;"
    "double sourceX; min=0; max=-1;"
    "double sourceY; min=0; max=-1;"
    "double sourceWidth; min=0; max=-1;"
    "double sourceHeight; min=0; max=-1;"
    "double destX; min=0; max=-1;"
    "double destY; min=0; max=-1;"
    "double destWidth; min=0; max=-1;"
    "double destHeight; min=0; max=-1;"
    "int slow; min=0; max=10; def=0;"
    "bool RandomDelays;";

GfxFilter* CreateSimpleScaler(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<SimpleScaler>(host, threadIndex);
}

namespace {

// Truncation toward zero that stays defined for any double: positions come from user parameters,
// and a value past the int range (or not a number) must not reach a plain conversion.
int TruncToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int(value);
}

uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

SimpleScaler::SimpleScaler() : m_tint(int32_t(std::rand())) {}

void SimpleScaler::Init()
{
    m_tint = int32_t(std::rand());
}

void SimpleScaler::ReadMapping()
{
    const FilterParams& params = GetHost()->GetParams();
    auto integer = [&params](const char* name) { return params.GetInt(params.FindParam(name), 0); };
    const ScalerMapping mapping = ReadScalerMapping(params);
    m_map.sourceX = mapping.sourceX;
    m_map.sourceY = mapping.sourceY;
    m_map.sourceWidth = mapping.sourceWidth;
    m_map.sourceHeight = mapping.sourceHeight;
    m_map.destX = mapping.destX;
    m_map.destY = mapping.destY;
    m_map.destWidth = double(mapping.destWidth);
    m_map.destHeight = double(mapping.destHeight);
    m_map.wintrel = integer("Wintrel") != 0;
    m_map.showThreads = integer("ShowThreads") != 0;
    m_map.randomDelays = integer("RandomDelays") != 0;
    m_map.slowMs = integer("slow");
}

void SimpleScaler::Prepare()
{
    ReadMapping();
}

void SimpleScaler::GetSourceRect(IxaRect& rect, int)
{
    // Called by the begin step before Prepare, so the parameters are read here as well.
    ReadMapping();
    if (!HasValidSize()) {
        rect = IxaRect(0, 0, 0, 0);
        return;
    }
    const double sw = m_map.sourceWidth, dw = m_map.destWidth, sh = m_map.sourceHeight, dh = m_map.destHeight;
    const int left = TruncToInt(rect.x * sw / dw + m_map.sourceX);
    const int top = TruncToInt(rect.y * sh / dh + m_map.sourceY);
    // Two extra destination pixels and the added 1 keep the rectangle generous on the far sides.
    const int right = TruncToInt((double(rect.x) + rect.width + 2) * sw / dw + m_map.sourceX);
    const int bottom = TruncToInt((double(rect.y) + rect.height + 2) * sh / dh + m_map.sourceY);
    rect = IxaRect(left, top, int(std::clamp<int64_t>(int64_t(right) - left + 1, 0, INT32_MAX)),
                   int(std::clamp<int64_t>(int64_t(bottom) - top + 1, 0, INT32_MAX)));
}

void SimpleScaler::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
    if (!input || !output || !HasValidSize()) {
        CancelRun();
        return;
    }
    const Mapping& m = m_map;
    // Multiplied before divided, as the source rectangle is: a ratio taken first rounds differently
    // at scales that are not powers of two, and a column would land one pixel over.
    const double sw = m.sourceWidth, dw = m.destWidth;
    const int sourceRow = TruncToInt(m.sourceY + y * m.sourceHeight / m.destHeight);
    const int c0 = TruncToInt(x * sw / dw + m.sourceX);
    const int c1 = TruncToInt((double(x) + width + 2) * sw / dw + m.sourceX);
    // A negative source width walks the columns backwards; the fetched span covers both ends.
    const int first = std::min(c0, c1);
    const int64_t span = int64_t(std::max(c0, c1)) - first + 1;
    if (span > INT32_MAX) {
        CancelRun();
        return;
    }
    uint8_t** lines = input->GetLines(IxaRect(first, sourceRow, int(span), 1), this);
    if (!lines || !lines[0]) {
        CancelRun();
        return;
    }
    const uint8_t* source = lines[0];
    auto* target = static_cast<uint8_t*>(output->BeginWrite(x + m.destX, y + m.destY, width, this));
    if (!target) {
        CancelRun();
        return;
    }

    const PixelFormat outFormat = GetOutputFormat().IsValid() ? GetOutputFormat() : output->GetPixelFormat();
    const int channels = outFormat.GetChannelCount();
    const int bits = outFormat.GetBitsPerChannel();
    const int sourceBytes = input->GetPixelFormat().GetBytesPerPixel();
    const int targetBytes = outFormat.GetBytesPerPixel();
    const int sampleBytes = bits / 8;
    // A source pixel narrower than the output's channels gives only the samples it holds.
    const int copied = sampleBytes > 0 ? std::min(channels, sourceBytes / sampleBytes) : 0;
    const uint8_t tint[4] = {uint8_t(m_tint), uint8_t(m_tint >> 8), uint8_t(m_tint >> 16), uint8_t(m_tint >> 24)};

    for (int i = 0; i < width; ++i) {
        const int64_t column = std::clamp<int64_t>(TruncToInt((double(x) + i) * sw / dw + m.sourceX) - first, 0,
                                                   span - 1);
        const uint8_t* s = source + column * sourceBytes;
        uint8_t* d = target + int64_t(i) * targetBytes;
        if (bits == 8) {
            for (int c = 0; c < channels; ++c) {
                unsigned v = c < copied ? s[c] : 0;
                if (m.wintrel)
                    v &= 0xF0;
                if (m.showThreads && c < 4)
                    v = (v + tint[c]) >> 1;
                d[c] = uint8_t(v);
            }
        } else if (bits == 16) {
            for (int c = 0; c < channels; ++c) {
                unsigned v = c < copied ? Load16(s + 2 * c) : 0;
                if (m.wintrel)
                    v &= 0xC000;
                if (m.showThreads && c < 4)
                    v = ((v & 0xFFFE) >> 1) + tint[c] * 128u;
                const uint16_t out = uint16_t(v);
                std::memcpy(d + 2 * c, &out, 2);
            }
        }
    }

    if (m.slowMs != 0)
        IxaThread::Sleep(m.slowMs);
    if (m.randomDelays)
        IxaThread::Sleep(GetRandomDelayMs());
    output->EndWrite(this);
}

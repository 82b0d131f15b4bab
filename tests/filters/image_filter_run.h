// Test helpers for filters that compute pixels: a host whose input 0 is an in-memory image, a run of
// one filter over a destination rectangle into a new image, and the makers of 16-bit test pictures.
// Test code only, one thread per host. The host owns its input accessor; images are the caller's.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/gfx_filter.h"
#include "filters/ixa_image_accessor.h"
#include "foundation/random.h"
#include "image/ixa_image.h"

namespace testsupport {

// Own layouts used by the pixel tests.
constexpr int kFormatBgr16 = 25;
constexpr int kFormatBgra16 = 27;
constexpr int kFormatBgrx16 = 26;
constexpr int kFormatBgra8 = 22;

class ImageFilterHost : public GfxFilterHost {
public:
    ImageFilterHost(const char* header, IxaImage* input) : GfxFilterHost(header), m_input(input) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? &m_input : nullptr; }
    IxaImageAccessor& Input() { return m_input; }
    // Sets a parameter by name; a name the description lacks fails the test by its own check.
    bool Set(const char* name, double value)
    {
        const int index = GetParams().FindParam(name);
        if (index < 0)
            return false;
        GetParams().SetDouble(index, value);
        return true;
    }

private:
    IxaImageAccessor m_input;
};

// An output that never has a row buffer, as when memory runs out.
class NoBufferAccessor : public IxaImageAccessor {
public:
    using IxaImageAccessor::IxaImageAccessor;
    void* BeginWrite(int, int, int, GfxFilter*) override { return nullptr; }
};

struct FilterRun {
    std::unique_ptr<IxaImage> output;  // the destination rectangle's pixels, its (x, y) at (0, 0)
    bool cancelled = false;
};

// Runs all three steps of a new filter over rect into an image of `outputFormat` (the input's format
// when empty), with output accessor position (rect.x, rect.y) at image pixel (0, 0).
inline FilterRun RunFilter(GfxFilterFactory factory, ImageFilterHost& host, const IxaRect& rect,
                           PixelFormat outputFormat = PixelFormat())
{
    if (outputFormat.GetId() == 0)
        outputFormat = host.Input().GetPixelFormat();
    FilterRun run;
    run.output = std::make_unique<IxaImage>(rect.width, rect.height, outputFormat);
    std::memset(run.output->GetPixels(), 0, size_t(run.output->GetByteSize()));
    IxaImageAccessor output(run.output.get());
    output.SetRect(rect.x, rect.y, rect.width, rect.height);
    std::unique_ptr<GfxFilter> filter(factory(&host, -1));
    BeginRun(filter.get(), rect, rect.x + rect.width, rect.y + rect.height, outputFormat);
    RunLines(filter.get(), &output);
    FinishRun(filter.get());
    run.cancelled = host.IsCancelled();
    return run;
}

inline uint16_t Sample16(const IxaImage& image, int x, int y, int channel)
{
    uint16_t v;
    const size_t bytes = size_t(image.GetFormat().GetBytesPerPixel());
    std::memcpy(&v, image.GetRow(y) + size_t(x) * bytes + 2 * size_t(channel), 2);
    return v;
}

inline void SetSample16(IxaImage& image, int x, int y, int channel, uint16_t v)
{
    const size_t bytes = size_t(image.GetFormat().GetBytesPerPixel());
    std::memcpy(image.GetRow(y) + size_t(x) * bytes + 2 * size_t(channel), &v, 2);
}

// A 16-bit picture whose every sample is value(x, y, channel).
inline std::unique_ptr<IxaImage> MakeImage16(int width, int height, int formatId,
                                             const std::function<uint16_t(int, int, int)>& value)
{
    auto image = std::make_unique<IxaImage>(width, height, PixelFormat(formatId));
    std::memset(image->GetPixels(), 0, size_t(image->GetByteSize()));
    const int channels = image->GetFormat().GetChannelCount();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                SetSample16(*image, x, y, c, value(x, y, c));
    return image;
}

// Every sample drawn at random from lo .. hi, the same picture for the same seed.
inline std::unique_ptr<IxaImage> MakeNoise16(int width, int height, int formatId, uint32_t seed, int lo = 0,
                                             int hi = 65536)
{
    IxaRandom random(seed);
    return MakeImage16(width, height, formatId,
                       [&](int, int, int) { return uint16_t(random.NextIntBetween(lo, hi)); });
}

inline bool SameBytes(const IxaImage& a, const IxaImage& b)
{
    return a.GetByteSize() == b.GetByteSize() && a.GetStride() == b.GetStride() &&
           std::memcmp(a.GetPixels(), b.GetPixels(), size_t(a.GetByteSize())) == 0;
}

}  // namespace testsupport

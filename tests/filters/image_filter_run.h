// Runs one engine filter on the calling thread over in-memory images, the way a caller drives any
// filter (begin step, row loop, end step), for tests of filters' pixel results; and makes and reads
// the 16-bit test pictures.
// Test code only, one thread. Images are the test's; the host owns its accessors and borrows images.
// Header-only: the shared test-support library links nothing above the image library.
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
#include "filters/standalone_filter_run.h"
#include "foundation/random.h"
#include "image/ixa_image.h"
#include "support/condition_wait.h"

namespace testsupport {

// An output accessor whose writes can be refused, as when no row buffer can be had.
class RefusingImageAccessor : public IxaImageAccessor {
public:
    explicit RefusingImageAccessor(IxaImage* image) : IxaImageAccessor(image) {}
    void* BeginWrite(int x, int y, int width, GfxFilter* filter) override
    {
        return refuse ? nullptr : IxaImageAccessor::BeginWrite(x, y, width, filter);
    }
    bool refuse = false;
};

// A host whose one input is an image.
class ImageRunHost : public GfxFilterHost {
public:
    ImageRunHost(const char* header, IxaImage* input) : GfxFilterHost(header), m_input(input) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? &m_input : nullptr; }
    IxaImageAccessor& Input() { return m_input; }
    // Sets a parameter by name; false when the description has none of that name.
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

using ParamSetter = std::function<void(FilterParams&)>;

// Sets parameters by name; unknown names fail the lookup the way a caller's typo would.
inline ParamSetter SetInts(std::vector<std::pair<const char*, int>> values)
{
    return [values](FilterParams& params) {
        for (const auto& v : values)
            params.SetInt(params.FindParam(v.first), v.second);
    };
}

struct FilterRun {
    bool cancelled = false;
    std::vector<uint8_t> pixels;  // the output image's rows, packed without stride padding
};

// Runs a new filter of the factory over each destination rectangle in turn (one begin / rows / end
// per rectangle, as a worker takes partitions) into an output of the input's size and the given
// format, pre-filled with `fill` bytes so that rows the filter never wrote show up.
inline FilterRun RunFilterOnImage(const char* header, GfxFilterFactory factory, IxaImage& input,
                                  const ParamSetter& setParams = nullptr, std::vector<IxaRect> rects = {},
                                  int outputFormat = -1, uint8_t fill = 0xA5, bool refuseWrites = false)
{
    ImageRunHost host(header, &input);
    if (setParams)
        setParams(host.GetParams());
    const PixelFormat format = outputFormat < 0 ? input.GetFormat() : PixelFormat(outputFormat);
    IxaImage output(input.GetWidth(), input.GetHeight(), format);
    for (int y = 0; y < output.GetHeight(); ++y)
        std::memset(output.GetRow(y), fill, size_t(output.GetStride()));
    RefusingImageAccessor outputAccessor(&output);
    outputAccessor.refuse = refuseWrites;
    if (rects.empty())
        rects.push_back(IxaRect(0, 0, input.GetWidth(), input.GetHeight()));
    std::unique_ptr<GfxFilter> filter(factory(&host, -1));
    for (const IxaRect& rect : rects) {
        BeginRun(filter.get(), rect, output.GetWidth(), output.GetHeight(), format);
        RunLines(filter.get(), &outputAccessor);
        FinishRun(filter.get());
    }
    FilterRun run;
    run.cancelled = host.IsCancelled();
    const size_t rowBytes = size_t(output.GetWidth()) * size_t(format.GetBytesPerPixel());
    for (int y = 0; y < output.GetHeight(); ++y)
        run.pixels.insert(run.pixels.end(), output.GetRow(y), output.GetRow(y) + rowBytes);
    return run;
}

// The whole image through the multi-threaded manager at the given thread count, into an output of the
// input's format pre-filled with 0xA5 bytes; the run is bounded so a hang fails instead of blocking.
inline FilterRun RunFilterThreaded(const char* header, GfxFilterFactory factory, IxaImage& input, int threads,
                                   const ParamSetter& setParams = nullptr)
{
    IxaImageAccessor inputAccessor(&input);
    IxaImage output(input.GetWidth(), input.GetHeight(), input.GetFormat());
    for (int y = 0; y < output.GetHeight(); ++y)
        std::memset(output.GetRow(y), 0xA5, size_t(output.GetStride()));
    IxaImageAccessor outputAccessor(&output);
    StandaloneFilterManager manager(header, factory, {&inputAccessor});
    if (setParams)
        setParams(manager.GetParams());
    manager.SetThreadCount(threads);
    RunBounded("the filter run", [&] { manager.Run(0, &outputAccessor, IxaRect(0, 0, input.GetWidth(), input.GetHeight())); });
    FilterRun run;
    run.cancelled = manager.IsCancelled();
    const size_t rowBytes = size_t(output.GetWidth()) * size_t(output.GetFormat().GetBytesPerPixel());
    for (int y = 0; y < output.GetHeight(); ++y)
        run.pixels.insert(run.pixels.end(), output.GetRow(y), output.GetRow(y) + rowBytes);
    return run;
}

// An image of the format whose rows hold the given 16-bit samples (rows x width x channels), packed.
inline void FillSamples16(IxaImage& image, const std::vector<uint16_t>& samples)
{
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetFormat().GetBytesPerPixel());
    for (int y = 0; y < image.GetHeight(); ++y)
        std::memcpy(image.GetRow(y), reinterpret_cast<const uint8_t*>(samples.data()) + size_t(y) * rowBytes,
                    rowBytes);
}

inline void FillBytes(IxaImage& image, const std::vector<uint8_t>& bytes)
{
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetFormat().GetBytesPerPixel());
    for (int y = 0; y < image.GetHeight(); ++y)
        std::memcpy(image.GetRow(y), bytes.data() + size_t(y) * rowBytes, rowBytes);
}

inline std::vector<uint8_t> PackedBytes(const IxaImage& image)
{
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetFormat().GetBytesPerPixel());
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.GetHeight(); ++y)
        bytes.insert(bytes.end(), image.GetRow(y), image.GetRow(y) + rowBytes);
    return bytes;
}

inline std::vector<uint16_t> Samples16(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Own layouts used by the pixel tests.
constexpr int kFormatBgr16 = 25;
constexpr int kFormatBgra16 = 27;
constexpr int kFormatBgrx16 = 26;
constexpr int kFormatBgra8 = 22;

struct RectRun {
    std::unique_ptr<IxaImage> output;  // the destination rectangle's pixels, its (x, y) at (0, 0)
    bool cancelled = false;
};

// Runs all three steps of a new filter over rect into an image of `outputFormat` (the input's format
// when empty), with output accessor position (rect.x, rect.y) at image pixel (0, 0).
inline RectRun RunFilterOnRect(GfxFilterFactory factory, ImageRunHost& host, const IxaRect& rect,
                               PixelFormat outputFormat = PixelFormat())
{
    if (outputFormat.GetId() == 0)
        outputFormat = host.Input().GetPixelFormat();
    RectRun run;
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

// A 16-bit picture whose every sample is value(x, y, channel); padding bytes are zero.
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

// Every sample drawn at random from lo .. hi - 1, the same picture for the same seed.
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

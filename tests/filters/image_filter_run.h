// Runs one engine filter on the calling thread over in-memory images, the way a caller drives any
// filter (begin step, row loop, end step), for tests of filters' pixel results.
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

}  // namespace testsupport

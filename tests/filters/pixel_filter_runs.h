// Helpers for the tests of the pixel filters: pictures of 8- or 16-bit samples made from a function of
// position, whole runs through the threaded manager that hand back the output's bytes, and the trip
// through ImageMagick (a 16-bit PNG in, a 16-bit PAM back) for results a public tool can judge.
// Test code only; one thread per helper call (the runs start their own workers).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filters/filter_parameters.h"
#include "filters/ixa_image_accessor.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace testsupport {

constexpr int kRgb8 = 20;      // 8-bit samples, bytes B, G, R
constexpr int kRgb16Id = 24;   // 16-bit R, G, B
constexpr int kArgb16Id = 27;  // 16-bit B, G, R, alpha

inline int ChannelsOf(const IxaImage& image)
{
    return image.GetFormat().GetChannelCount();
}

inline int SampleBytesOf(const IxaImage& image)
{
    return image.GetFormat().GetBitsPerChannel() > 8 ? 2 : 1;
}

inline uint32_t SampleAt(const IxaImage& image, int x, int y, int c)
{
    const uint8_t* at = image.GetRow(y) + (size_t(x) * ChannelsOf(image) + c) * SampleBytesOf(image);
    if (SampleBytesOf(image) == 1)
        return *at;
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

inline void SetSampleAt(IxaImage& image, int x, int y, int c, uint32_t value)
{
    uint8_t* at = image.GetRow(y) + (size_t(x) * ChannelsOf(image) + c) * SampleBytesOf(image);
    if (SampleBytesOf(image) == 1) {
        *at = uint8_t(value);
    } else {
        const auto v = uint16_t(value);
        std::memcpy(at, &v, 2);
    }
}

// A picture of the given format whose sample (x, y, c) is sample(x, y, c).
inline std::unique_ptr<IxaImage> MakePicture(int width, int height, int formatId,
                                             const std::function<uint32_t(int, int, int)>& sample)
{
    auto image = std::make_unique<IxaImage>(width, height, PixelFormat(formatId));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < ChannelsOf(*image); ++c)
                SetSampleAt(*image, x, y, c, sample(x, y, c));
    return image;
}

// Smooth slopes, a hard-edged disc and fine hashed texture: every kind of detail a blur must treat.
inline uint32_t TexturedSample16(int x, int y, int c)
{
    const uint32_t hash = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u + uint32_t(c) * 977u);
    const int dx = x - 90, dy = y - 30;
    const uint32_t disc = dx * dx + dy * dy < 400 ? 30000u : 0u;
    return (uint32_t(x) * 97u + uint32_t(y) * 311u + uint32_t(c) * 5000u + disc + ((hash >> 13) & 4095u)) % 65536u;
}

inline std::vector<uint8_t> ImageBytes(const IxaImage& image)
{
    std::vector<uint8_t> bytes;
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetFormat().GetBytesPerPixel());
    for (int y = 0; y < image.GetHeight(); ++y)
        bytes.insert(bytes.end(), image.GetRow(y), image.GetRow(y) + rowBytes);
    return bytes;
}

struct FilterSetup {
    const char* description;
    GfxFilterFactory factory;
    std::function<void(FilterParams&)> setParams;
};

// Runs the filter over the whole output (of the first input's size, and its format unless an output
// format id is given) with `threads` workers, `runs` times with the same manager; the output image of
// the last run. A run must not be cancelled unless `cancelled` is given to hear of it.
inline std::unique_ptr<IxaImage> RunFilter(const FilterSetup& run, const std::vector<IxaImage*>& inputs, int threads,
                                           int runs = 1, int outputFormat = 0, bool* cancelled = nullptr)
{
    std::vector<std::unique_ptr<IxaImageAccessor>> accessors;
    std::vector<ImageAccessor*> inputAccessors;
    for (IxaImage* image : inputs) {
        accessors.push_back(std::make_unique<IxaImageAccessor>(image));
        inputAccessors.push_back(accessors.back().get());
    }
    const int width = inputs[0]->GetWidth(), height = inputs[0]->GetHeight();
    auto out = std::make_unique<IxaImage>(width, height,
                                          outputFormat ? PixelFormat(outputFormat) : inputs[0]->GetFormat());
    IxaImageAccessor output(out.get());
    StandaloneFilterManager manager(run.description, run.factory, inputAccessors);
    if (run.setParams)
        run.setParams(manager.GetParams());
    manager.SetThreadCount(threads);
    for (int i = 0; i < runs; ++i) {
        // Rows a run fails to write show as this pattern.
        const size_t rowBytes = (size_t(width) * size_t(out->GetFormat().GetBitsPerPixel()) + 7) / 8;
        for (int y = 0; y < height; ++y)
            std::memset(out->GetRow(y), 0xA5, rowBytes);
        RunBounded("the filter run", [&] { manager.Run(0, &output, IxaRect(0, 0, width, height)); });
        if (cancelled)
            *cancelled = manager.IsCancelled();
        else
            EXPECT_FALSE(manager.IsCancelled());
    }
    return out;
}

inline void SetParam(FilterParams& params, const char* name, double value)
{
    const int index = params.FindParam(name);
    ASSERT_GE(index, 0) << name;
    params.SetDouble(index, value);
}

// A 16-bit RGB picture as a PAM image.
inline pam::Image ToPam(const IxaImage& image)
{
    pam::Image p;
    p.width = image.GetWidth();
    p.height = image.GetHeight();
    p.depth = 3;
    p.maxval = 65535;
    p.tupleType = "RGB";
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = SampleAt(image, x, y, c);
                p.samples.push_back(uint8_t(v >> 8));
                p.samples.push_back(uint8_t(v & 0xFF));
            }
    return p;
}

// Has ImageMagick's convert read the picture from a 16-bit PNG, apply `operation` and write a 16-bit
// PAM; false (with the failure recorded) when a step fails.
inline bool JudgeWithConvert(const IxaImage& picture, const std::vector<std::string>& operation, pam::Image& judged)
{
    TempDir dir;
    std::string error;
    if (!pam::Write(dir.File("in.pam"), ToPam(picture), error)) {
        ADD_FAILURE() << error;
        return false;
    }
    if (RunTool({"convert", dir.File("in.pam"), "-depth", "16", "PNG48:" + dir.File("in.png")}).exitCode != 0) {
        ADD_FAILURE() << "convert could not write the PNG";
        return false;
    }
    std::vector<std::string> argv = {"convert", dir.File("in.png")};
    argv.insert(argv.end(), operation.begin(), operation.end());
    argv.insert(argv.end(), {"-depth", "16", dir.File("out.pam")});
    if (RunTool(argv).exitCode != 0) {
        ADD_FAILURE() << "convert failed";
        return false;
    }
    if (!pam::Read(dir.File("out.pam"), judged, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

}  // namespace testsupport

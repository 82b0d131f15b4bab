// 16-bit samples for the method tests: a plain row-major store with the nearest-edge reading of the
// job's source accessor, and the copies into and out of images in a 16-bit pixel format of the same
// channel count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/ixa_image.h"
#include "image/pixel_format.h"

namespace methodtest {

struct Samples {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint16_t> data;

    Samples() = default;
    Samples(int w, int h, int c) : width(w), height(h), channels(c), data(size_t(w) * h * c, 0) {}
    uint16_t& At(int x, int y, int c) { return data[(size_t(y) * width + x) * channels + c]; }
    uint16_t At(int x, int y, int c) const { return data[(size_t(y) * width + x) * channels + c]; }
    // The nearest edge sample for positions outside, as the job's source accessor answers them.
    uint16_t Clamped(int64_t x, int64_t y, int c) const
    {
        return At(int(std::clamp<int64_t>(x, 0, width - 1)), int(std::clamp<int64_t>(y, 0, height - 1)), c);
    }
};

inline std::unique_ptr<IxaImage> ToImage(const Samples& samples, PixelFormat format)
{
    auto image = std::make_unique<IxaImage>(samples.width, samples.height, format);
    const size_t rowBytes = size_t(samples.width) * samples.channels * 2;
    for (int y = 0; y < samples.height; ++y)
        std::memcpy(image->GetRow(y), samples.data.data() + size_t(y) * samples.width * samples.channels, rowBytes);
    return image;
}

inline Samples FromImage(IxaImage& image, int channels)
{
    Samples samples(image.GetWidth(), image.GetHeight(), channels);
    const size_t rowBytes = size_t(samples.width) * channels * 2;
    for (int y = 0; y < samples.height; ++y)
        std::memcpy(samples.data.data() + size_t(y) * samples.width * channels, image.GetRow(y), rowBytes);
    return samples;
}

}  // namespace methodtest

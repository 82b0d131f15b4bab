// Interleaved samples of test pictures in which every pixel differs from every other, for comparing
// transformed or resized sources with other tools pixel by pixel.
#pragma once

#include <cstdint>
#include <string>

namespace testpictures {

// 8-bit R, G, B.
inline std::string MakeRgb8(int width, int height)
{
    std::string bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bytes += char(uint8_t(x * 31 + 7));
            bytes += char(uint8_t(y * 47 + 3));
            bytes += char(uint8_t((x + y * width) * 5 + 11));
        }
    return bytes;
}

// 16-bit R, G, B, little-endian, every byte different.
inline std::string MakeRgb16(int width, int height)
{
    std::string bytes;
    auto put = [&bytes](uint16_t v) {
        bytes += char(v & 0xff);
        bytes += char(v >> 8);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            put(uint16_t(x * 7919 + 13));
            put(uint16_t(y * 11003 + 101));
            put(uint16_t((x + y * width) * 1237 + 0x8181));
        }
    return bytes;
}

}  // namespace testpictures

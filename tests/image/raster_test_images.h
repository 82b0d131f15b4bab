// Helpers of the raster tests: seeded random pixels and PPM files for the independent tools.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/ixa_image.h"

namespace rastertest {

// Every byte of every row (padding included) from the generator.
inline void FillRandom(IxaImage& image, std::mt19937& random)
{
    const int64_t rowBytes = std::abs(int64_t(image.GetStride()));
    for (int y = 0; y < image.GetHeight(); ++y) {
        uint8_t* row = image.GetRow(y);
        for (int64_t i = 0; i < rowBytes; ++i)
            row[i] = uint8_t(random() >> 24);
    }
}

// Pixels of two images of one size whose colours differ, as "x,y: a vs b" lines (at most `limit`).
// Images of up to 32 bits per pixel compare their 32-bit ARGB colours, wider ones 64-bit ARGB; with
// ignoreAlpha the alpha channel is left out (when the source of a copy had none to give).
inline std::string DifferingColours(const IxaImage& a, const IxaImage& b, bool ignoreAlpha, int limit = 5)
{
    std::string out;
    const bool wide = a.GetFormat().GetBitsPerPixel() > 32;
    const uint64_t mask =
        wide ? (ignoreAlpha ? 0x0000FFFFFFFFFFFFull : ~0ull) : (ignoreAlpha ? 0x00FFFFFFull : 0xFFFFFFFFull);
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const uint64_t ca = (wide ? a.GetPixel64(x, y) : a.GetPixel(x, y)) & mask;
            const uint64_t cb = (wide ? b.GetPixel64(x, y) : b.GetPixel(x, y)) & mask;
            if (ca != cb && limit-- > 0) {
                char line[96];
                std::snprintf(line, sizeof line, "%d,%d: %llx vs %llx\n", x, y, (unsigned long long)ca,
                              (unsigned long long)cb);
                out += line;
            }
        }
    return out;
}

// The raw values of two images of one size and format, byte for byte over each row's pixels.
inline bool SameRawPixels(const IxaImage& a, const IxaImage& b)
{
    const size_t rowBytes = size_t((int64_t(a.GetWidth()) * a.GetFormat().GetBitsPerPixel() + 7) / 8);
    for (int y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), rowBytes) != 0)
            return false;
    return true;
}

// A copy with its own pixels (same size, format and stride).
inline void CopyImage(const IxaImage& from, IxaImage& to, int stride = 0)
{
    to.CreateFromMemory(from.GetPixels(), from.GetWidth(), from.GetHeight(), from.GetFormat(), from.GetStride(),
                        stride ? stride : from.GetStride());
}

// Binary PPM (P6, maxval 255) of the image's colours.
inline std::string EncodePpm(const IxaImage& image)
{
    std::string out = "P6\n" + std::to_string(image.GetWidth()) + " " + std::to_string(image.GetHeight()) + "\n255\n";
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const uint32_t c = image.GetPixel(x, y);
            out += char((c >> 16) & 0xFF);
            out += char((c >> 8) & 0xFF);
            out += char(c & 0xFF);
        }
    return out;
}

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top down
};

// Reads a binary PPM with maxval 255 (comments allowed in the header); false on anything else.
inline bool DecodePpm(const std::string& bytes, Ppm& out)
{
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](int& v) {
        skipSpace();
        const size_t start = pos;
        v = 0;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && pos - start < 9)
            v = v * 10 + (bytes[pos++] - '0');
        return pos > start;
    };
    if (bytes.compare(0, 2, "P6") != 0)
        return false;
    pos = 2;
    int maxval = 0;
    if (!number(out.width) || !number(out.height) || !number(maxval) || maxval != 255)
        return false;
    ++pos;  // the single whitespace byte before the raster
    const size_t need = size_t(out.width) * size_t(out.height) * 3;
    if (bytes.size() < pos + need)
        return false;
    out.rgb.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + need));
    return true;
}

}  // namespace rastertest

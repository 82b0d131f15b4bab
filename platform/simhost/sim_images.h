// The pixel files of a simulated host's document: each layer, alpha channel and selection is one
// image file the size of the canvas, 8- or 16-bit PNG or TIFF (gray or RGB, with or without alpha),
// or a CMYK TIFF with or without alpha. One thread. Samples are held at 16 bits whatever the file's
// depth (8-bit values times 257).
// Failures are a false result with a message naming the file; nothing is half-written on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simhost {

struct SimImage {
    int32_t width = 0, height = 0;
    int32_t channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha; CMYK: 4, or 5 with alpha
    // Samples are ink as a CMYK TIFF holds it: 0 is none.
    bool cmyk = false;
    std::vector<uint16_t> samples;
};

// The largest image the host keeps in memory, in pixels.
constexpr int64_t kSimLargestImage = int64_t(1) << 26;

bool ReadImageFile(const std::string& path, SimImage& image, std::string& error);
// Writes a PNG of the image at 8 or 16 bits.
bool WritePngFile(const std::string& path, const SimImage& image, int depth, std::string& error);
// Writes an uncompressed TIFF of the image (gray, RGB or CMYK, alpha unassociated) at 8 or 16 bits.
bool WriteTiffFile(const std::string& path, const SimImage& image, int depth, std::string& error);

}  // namespace simhost

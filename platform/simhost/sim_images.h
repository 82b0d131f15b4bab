// The pixel files of a simulated host's document: each layer, alpha channel and selection is one
// image file the size of the canvas, 8- or 16-bit PNG or TIFF (gray or RGB, with or without alpha), a
// 32-bit floating-point TIFF (gray or RGB, with or without alpha, samples from 0 to 1), or a CMYK or
// CIELab TIFF of 8 or 16 bits with or without alpha. One thread. Samples are held at 16 bits whatever
// the file's depth (8-bit values times 257, floats times 65535); Lab's a and b as the host keeps them,
// offset by half their range (a TIFF stores them signed).
// Failures are a false result with a message naming the file; nothing is half-written on success.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simhost {

struct SimImage {
    int32_t width = 0, height = 0;
    int32_t channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha; CMYK: 4, or 5 with alpha
    // Samples are ink as a CMYK TIFF holds it: 0 is none.
    bool cmyk = false;
    // L, a, b (then alpha): L from 0 to 65535, a and b with 0 at 32768.
    bool lab = false;
    std::vector<uint16_t> samples;
};

// The largest image the host keeps in memory, in pixels.
constexpr int64_t kSimLargestImage = int64_t(1) << 26;

// Reads an image file a row at a time, so that a caller keeps the samples in its own form without a
// second whole image: `accept` sees the image's shape (samples empty) before the first row and may
// refuse it with a message; `row` then gets each row, top first, as 16-bit samples in the file's order
// (8-bit values times 257, floats times 65535, CMYK as ink, Lab offset), valid only during the call.
// A float outside 0 to 1 (or not a number) fails the file: the host's model could not keep it. A file that fails part way has
// handed over some rows already: the caller drops them.
using SimShapeCheck = std::function<bool(const SimImage& shape, std::string& error)>;
using SimRowSink = std::function<void(int32_t y, const uint16_t* samples)>;
bool ReadImageRows(const std::string& path, const SimShapeCheck& accept, const SimRowSink& row, std::string& error);
// Writes a PNG of the image at 8 or 16 bits.
bool WritePngFile(const std::string& path, const SimImage& image, int depth, std::string& error);
// Writes an uncompressed TIFF of the image (gray, RGB, CMYK or CIELab, alpha unassociated) at 8 or 16
// bits, or gray or RGB at 32 bits as floating point from 0 to 1.
bool WriteTiffFile(const std::string& path, const SimImage& image, int depth, std::string& error);

}  // namespace simhost

// Netpbm images in memory: PAM (P7) with the tuple types GRAYSCALE, GRAYSCALE_ALPHA, RGB and
// RGB_ALPHA, read and written; PGM (P5) and PPM (P6) read as GRAYSCALE and RGB, so the output of
// independent decoders (djpeg, tifftopnm, ImageMagick) can be compared with ours, and written for the
// independent encoders that read no PAM (cjpeg, pnmtopng).
// Plain values, any thread. Samples are kept as in the file: one byte each for maxval up to 255, two
// big-endian bytes for larger maxvals. Errors are returned as text; sizes are checked against the
// file's length before anything is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pam {

struct Image {
    int width = 0;
    int height = 0;
    int depth = 0;      // samples per pixel: 1 to 4
    int maxval = 255;   // 1 to 65535
    std::string tupleType;  // "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"
    std::vector<uint8_t> samples;

    int BytesPerSample() const { return maxval > 255 ? 2 : 1; }
    size_t RowBytes() const { return size_t(width) * size_t(depth) * size_t(BytesPerSample()); }
    // Sample c of pixel (x, y).
    uint32_t Sample(int x, int y, int c) const;
};

// The tuple type's depth (samples per pixel), or 0 for a type not handled here.
int DepthOfTupleType(const std::string& tupleType);

// Parses a whole file's bytes; false with a message for anything not understood or cut short.
bool Parse(const std::string& bytes, Image& image, std::string& error);
bool Read(const std::string& path, Image& image, std::string& error);
// PAM text of the image.
std::string Format(const Image& image);
// PGM (depth 1) or PPM (depth 3) text of the image, for the programs that read no PAM.
std::string FormatPnm(const Image& image);
// Writes through a temporary file beside the target that replaces it only when everything was
// written; false with a message otherwise.
bool Write(const std::string& path, const Image& image, std::string& error);

}  // namespace pam

// Whole images through one codec, as 8-bit PAM images, so codec tests can compare pixels with what
// independent programs (netpbm, ImageMagick) read or write: decode a file's bytes, encode samples into
// a file, run a program and read the PNM/PAM it prints, and compare two images sample by sample. Also
// the checks every codec test makes the same way: a file's description alone, and a damaged file.
// Test code only; any thread, one call at a time per object. Failures come back as flags and texts
// for the test to print; the codec's own messages are collected by the hook recorder of the caller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "../fake_codec.h"
#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/codec.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace codecpixels {

// A byte string from its values, for files built field by field.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// Opens the stream with the flags alone (the description; with more flags, the metadata too) and
// copies the description into `info`. True when the decoder opened it.
inline bool OpenInfo(const FormatCodec& codec, IxaFile* file, qm::ImageInfo& info,
                     int flags = FormatDecoder::kOpenInfo)
{
    FormatDecoder* decoder = codec.OpenDecoder(file);
    decoder->ResetImageInfo();
    const bool ok = decoder->Open(flags);
    if (ok)
        info.Assign(*decoder->GetImageInfo());
    DeleteDecoder(&decoder);
    return ok;
}

// A damaged file fails with one clear message: probing answers probeAccepts without a word and
// leaves the stream at its start, and decoding fails with `message` alone. The caller keeps a
// fake::HookRecorder alive and names the case (SCOPED_TRACE).
inline void ExpectDamagedFileFails(const FormatCodec& codec, const std::string& bytes, const char* message,
                                   bool probeAccepts)
{
    fake::HookRecorder::Errors().clear();
    fake::MemoryInput input(bytes);
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    EXPECT_EQ(decoder->Probe(), probeAccepts);
    EXPECT_TRUE(fake::HookRecorder::Errors().empty()) << "probing stays silent";
    EXPECT_EQ(input.get()->Tell(), 0);
    EXPECT_FALSE(decoder->StartDecoding());
    EXPECT_EQ(fake::HookRecorder::Errors(), std::vector<std::string>{message});
    DeleteDecoder(&decoder);
}

// What the decoder made of a file: its description and the rows as 8-bit RGB (or RGB_ALPHA).
struct Decoded {
    bool started = false;
    bool allRows = false;
    qm::ImageInfo info;
    pam::Image image;
};

// Starts the codec's decoder on the bytes and reads every row through ReadLine as 24-bit RGB (id 19,
// red first), or as 32-bit ARGB (id 22) reordered to red, green, blue, alpha when withAlpha is set.
inline Decoded DecodeBytes(const FormatCodec& codec, const std::string& bytes, bool withAlpha = false)
{
    Decoded result;
    fake::MemoryInput input(bytes);
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    if (!decoder)
        return result;
    result.started = decoder->StartDecoding();
    if (result.started) {
        result.info.Assign(*decoder->GetImageInfo());
        pam::Image& image = result.image;
        image.width = result.info.GetWidth();
        image.height = result.info.GetHeight();
        image.depth = withAlpha ? 4 : 3;
        image.maxval = 255;
        image.tupleType = withAlpha ? "RGB_ALPHA" : "RGB";
        image.samples.assign(image.RowBytes() * size_t(image.height), 0);
        PixelRow row(image.width, PixelFormat(withAlpha ? 22 : 19));
        result.allRows = true;
        for (int y = 0; y < image.height && result.allRows; ++y) {
            result.allRows = decoder->ReadLine(row);
            uint8_t* out = image.samples.data() + image.RowBytes() * size_t(y);
            const uint8_t* in = row.GetData();
            for (int x = 0; result.allRows && x < image.width; ++x) {
                if (withAlpha) {
                    out[4 * x] = in[4 * x + 2];
                    out[4 * x + 1] = in[4 * x + 1];
                    out[4 * x + 2] = in[4 * x];
                    out[4 * x + 3] = in[4 * x + 3];
                } else {
                    out[3 * x] = in[3 * x];
                    out[3 * x + 1] = in[3 * x + 1];
                    out[3 * x + 2] = in[3 * x + 2];
                }
            }
        }
    }
    DeleteDecoder(&decoder);
    return result;
}

// The rows of an image in one pixel format, top row first, packed without padding.
struct Rows {
    int width = 0;
    int height = 0;
    PixelFormat format;
    std::vector<uint8_t> bytes;
    size_t RowBytes() const { return (size_t(width) * size_t(format.GetBitsPerPixel()) + 7) / 8; }
};

// 8-bit PAM samples as library rows: GRAYSCALE as id 10, RGB as id 19 (red first), RGB_ALPHA as id 22.
inline Rows RowsFromPam(const pam::Image& image)
{
    Rows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.format = PixelFormat(image.depth == 1 ? 10 : image.depth == 4 ? 22 : 19);
    rows.bytes = image.samples;
    if (image.depth == 4) {
        for (size_t i = 0; i + 3 < rows.bytes.size(); i += 4)
            std::swap(rows.bytes[i], rows.bytes[i + 2]);
    }
    return rows;
}

// Encodes the rows with the codec's encoder into `path` (bottom row first when the encoder asks for
// it) at the given resolution in pixels per inch. True when every step succeeded.
inline bool EncodeRows(const FormatCodec& codec, const Rows& rows, const std::string& path, double dpi = 96.0)
{
    FormatEncoder* encoder = codec.CreateEncoder();
    if (!encoder)
        return false;
    wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeCreated);
    if (!file->IsOpened()) {
        file->Close();
        delete encoder;
        return false;
    }
    qm::ImageInfo info;
    info.Set(rows.width, rows.height, rows.format, dpi, dpi);
    bool ok = encoder->StartEncoding(file, info, 1.0, 1.0);
    std::vector<uint8_t> copy(rows.RowBytes());
    for (int i = 0; ok && i < rows.height; ++i) {
        const int y = encoder->IsBottomUp() ? rows.height - 1 - i : i;
        std::copy_n(rows.bytes.begin() + ptrdiff_t(rows.RowBytes() * size_t(y)), copy.size(), copy.begin());
        PixelRow row(rows.width, rows.format, copy.data());
        ok = encoder->WriteLine(row);
    }
    ok = encoder->EndEncoding(true) && ok;
    delete encoder;
    return ok;
}

// Runs an independent decoder, feeding it `input`, and parses the PNM or PAM it prints on its
// standard output.
inline bool ToolImage(const std::vector<std::string>& argv, pam::Image& image, std::string& error,
                      const std::string& input = std::string())
{
    const testsupport::ToolResult result = testsupport::RunTool(argv, input);
    if (result.exitCode != 0) {
        error = argv[0] + " failed with exit code " + std::to_string(result.exitCode);
        return false;
    }
    return pam::Parse(result.out, image, error);
}

// ToolImage for a program that must succeed: anything else is a test failure.
inline pam::Image ToolImageOrFail(const std::vector<std::string>& argv, const std::string& input = std::string())
{
    pam::Image image;
    std::string error;
    EXPECT_TRUE(ToolImage(argv, image, error, input)) << error;
    return image;
}

// Gray samples spread to red, green and blue, and alpha dropped unless keepAlpha: the form the
// decoders' rows are compared in.
inline pam::Image AsRgb(const pam::Image& image, bool keepAlpha = false)
{
    pam::Image rgb;
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.maxval = 255;
    const bool alpha = keepAlpha && (image.depth == 2 || image.depth == 4);
    rgb.depth = alpha ? 4 : 3;
    rgb.tupleType = alpha ? "RGB_ALPHA" : "RGB";
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const bool gray = image.depth <= 2;
            for (int c = 0; c < 3; ++c)
                rgb.samples.push_back(uint8_t(image.Sample(x, y, gray ? 0 : c)));
            if (alpha)
                rgb.samples.push_back(uint8_t(image.Sample(x, y, gray ? 1 : 3)));
        }
    }
    return rgb;
}

// Same size and depth, and every sample within the tolerance; the first difference is described.
inline ::testing::AssertionResult SamePixels(const pam::Image& expected, const pam::Image& actual, int tolerance = 0)
{
    if (expected.width != actual.width || expected.height != actual.height || expected.depth != actual.depth)
        return ::testing::AssertionFailure()
               << "size " << actual.width << "x" << actual.height << "x" << actual.depth << ", expected "
               << expected.width << "x" << expected.height << "x" << expected.depth;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            for (int c = 0; c < expected.depth; ++c) {
                const int a = int(expected.Sample(x, y, c));
                const int b = int(actual.Sample(x, y, c));
                if (std::abs(a - b) > tolerance)
                    return ::testing::AssertionFailure() << "sample " << c << " of pixel (" << x << ", " << y
                                                         << ") is " << b << ", expected " << a;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace codecpixels

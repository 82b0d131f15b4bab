// PNG files through libpng: PngCodec ("png;ping"), PngDecoder (every colour type and depth, interlaced
// or not, with the pHYs resolution and the iCCP profile) and PngEncoder (gray, gray with alpha, RGB and
// RGBA of 8 or 16 bits, non-interlaced, with profile, resolution and the zlib level of
// PngCompressionSetting). PNG files carry no Exif, IPTC or XMP here: the metadata object is never touched.
// One thread per decoder or encoder; the codec object is stateless. Failures are false results after one
// ReportError carrying libpng's own text (silent while probing); libpng's warnings become the codec's
// warnings, never printed. libpng's errors long-jump back into this codec and never cross a C++ frame
// that owns anything. Sides up to 1,000,000 pixels are read; an interlaced image is held whole, so it
// must fit in memory and be something its file can unpack to.
#pragma once

#include <cstdint>

#include "image/codec.h"

struct png_struct_def;
struct png_info_def;
struct PngCallbacks;

extern const CodecRow kPngCodecRow;
using PngCodec = RowCodec<kPngCodecRow>;

class PngDecoder : public FormatDecoder {
public:
    PngDecoder() = default;
    ~PngDecoder() override;

    void Close(bool closeFile) override;
    bool Open(int flags) override;
    bool ReadRows(int index, PixelRow& row) override;

private:
    friend struct PngCallbacks;

    // Drops the libpng objects and the whole-image buffer.
    void Release();
    // Reports the text libpng failed with, or `fallback` when it gave none.
    bool ReportLibraryError(const char* fallback);
    bool ReadWholeImage();

    png_struct_def* m_png = nullptr;
    png_info_def* m_pngInfo = nullptr;
    uint8_t* m_image = nullptr;         // interlaced images only: row bytes x height
    uint8_t** m_rowPointers = nullptr;  // one per row, into m_image
    int64_t m_rowBytes = 0;             // bytes libpng delivers per row after its transforms
    int32_t m_rowsRead = 0;             // rows taken from libpng so far (non-interlaced)
    char m_libraryMessage[256] = {};
};

class PngEncoder : public FormatEncoder {
public:
    PngEncoder() = default;
    ~PngEncoder() override;

    void Close(bool closeFile) override;
    int GetAcceptedFormatCount() const override;
    const PixelFormat* GetAcceptedFormats() const override;
    bool Begin() override;
    bool WriteRows(const PixelRow& row) override;

private:
    friend struct PngCallbacks;

    void Release();

    png_struct_def* m_png = nullptr;
    png_info_def* m_pngInfo = nullptr;
    int64_t m_rowBytes = 0;
};

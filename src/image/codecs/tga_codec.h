// Truevision Targa files ("TGA - Truevision Targa", extensions tga, targa, tpic, vda, icb, vst). The
// decoder reads colour-mapped (as 24-bit RGB), true-colour and gray images, uncompressed or
// run-length encoded, in every origin, into one buffer of the whole image at open; the encoder writes
// uncompressed top-down files of 8-bit gray, 24 or 32 bits and refuses sides above 65500 pixels.
// One thread per decoder or encoder; the codec object is stateless. The decoder borrows the file and
// owns the image buffer until Close. Failures are false after one ReportError ("Unknown header",
// "Unknown image type", "File truncated", "File seek failure", "Not enough memory for the image",
// "File write error"); probing reports nothing. Colour maps are read into 256 entries only: a map
// that would reach past them is refused. The buffer is sized in 64 bits and only allocated when the
// file is long enough to fill it.
#pragma once

#include <cstdint>

#include "image/codec.h"

extern const CodecRow kTgaCodecRow;
using TgaCodec = RowCodec<kTgaCodecRow>;

class TgaDecoder : public FormatDecoder {
public:
    TgaDecoder() = default;
    ~TgaDecoder() override;

    void Close(bool closeFile) override;
    bool Open(int flags) override;
    bool BeginDecoding() override { return true; }
    bool ReadRows(int index, PixelRow& row) override;

private:
    struct Header {
        uint8_t idLength = 0;
        uint8_t colourMapType = 0;
        uint8_t imageType = 0;
        uint16_t colourMapFirst = 0;
        uint16_t colourMapLength = 0;
        uint8_t colourMapEntryBits = 0;
        uint16_t xOrigin = 0;
        uint16_t yOrigin = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint8_t bitsPerPixel = 0;
        uint8_t descriptor = 0;
    };

    void FreeImage();
    bool ReadColourMap();
    PixelFormat ChoosePixelFormat() const;
    bool DecodeImage();

    Header m_header;
    // Blue, green, red, alpha per entry; entries the file does not set stay 0 (black).
    uint8_t m_palette[256 * 4] = {};
    int m_outputBytesPerPixel = 0;
    // The whole image, top row first, m_stride bytes a row.
    uint8_t* m_image = nullptr;
    int64_t m_stride = 0;
};

class TgaEncoder : public FormatEncoder {
public:
    int GetAcceptedFormatCount() const override;
    const PixelFormat* GetAcceptedFormats() const override;
    bool AcceptsAnySize() const override { return false; }
    bool KeepsIccProfile() const override { return false; }
    bool Begin() override;
    bool WriteRows(const PixelRow& row) override;
};

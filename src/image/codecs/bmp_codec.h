// Windows bitmap files ("BMP - Windows Bitmap", extensions bmp and dib). The decoder reads OS/2
// (12-byte) and Windows (40- and 56-byte) headers: 1-, 4- and 8-bit paletted or gray files, 16-bit
// files by their channel masks, 24- and 32-bit files, and 8-bit run-length encoding. The encoder
// writes uncompressed bottom-up files of 8-bit gray (with a gray ramp palette), 24 or 32 bits.
// One thread per decoder or encoder; the codec object is stateless. The decoder borrows the file and
// owns its palette and, for run-length files, a buffer of the whole image (freed by Close). Failures
// are false after one ReportError ("Unknown header", "Unknown image type", "File truncated", "File seek
// failure", "Not enough memory for the image", "File write error"); probing reports nothing.
// Sizes from the header are checked in 64 bits before anything is allocated; files of more than 4 GiB
// cannot be described by the format, so the encoder refuses images that would need one.
#pragma once

#include <cstdint>

#include "image/codec.h"
#include "image/image_info.h"

extern const CodecRow kBmpCodecRow;
using BmpCodec = RowCodec<kBmpCodecRow>;

class BmpDecoder : public FormatDecoder {
public:
    BmpDecoder() = default;
    ~BmpDecoder() override;

    void Close(bool closeFile) override;
    bool Open(int flags) override;
    bool BeginDecoding() override { return true; }
    bool ReadRows(int index, PixelRow& row) override;

private:
    // The fields of the information header, OS/2 ones widened to the Windows layout.
    struct InfoHeader {
        uint32_t size = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint16_t planes = 0;
        uint16_t bitsPerPixel = 0;
        uint32_t compression = 0;
        uint32_t imageSize = 0;
        int32_t xPixelsPerMetre = 0;
        int32_t yPixelsPerMetre = 0;
        uint32_t coloursUsed = 0;
        uint32_t coloursImportant = 0;
    };
    enum { kRed, kGreen, kBlue, kAlpha };

    void FreeBuffers();
    bool ReadInfoHeader();
    bool CheckAcceptance();
    bool ReadPalette();
    PixelFormat ChoosePixelFormat() const;
    bool AllAlphaBytesZero(bool& allZero);
    bool ReadFileRow(int index, uint8_t* bytes, int64_t count);
    bool DecodeRunLength8();
    bool ApplyMasks(uint8_t* bytes, int width);

    InfoHeader m_header;
    uint32_t m_masks[4] = {0, 0, 0, 0};
    // Where the signature stands in the stream; every offset of the file counts from there.
    int64_t m_base = 0;
    int64_t m_dataOffset = 0;
    bool m_bottomUp = true;
    Palette m_palette;
    bool m_grayPalette = false;
    // Run-length files only: the decoded image, top row first, m_imageStride bytes a row.
    uint8_t* m_image = nullptr;
    int64_t m_imageStride = 0;
};

class BmpEncoder : public FormatEncoder {
public:
    int GetAcceptedFormatCount() const override;
    const PixelFormat* GetAcceptedFormats() const override;
    bool IsBottomUp() const override { return true; }
    bool KeepsIccProfile() const override { return false; }
    bool Begin() override;
    bool WriteRows(const PixelRow& row) override;
};

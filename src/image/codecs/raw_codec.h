// Camera raw files through LibRaw: CameraRawCodec ("Raw", read only) and its RawDecoder, which lets
// LibRaw open the file by its name, develops it with LibRaw's default processing (camera orientation
// included) into 16-bit RGB (PixelLayoutRGB16) on the first row, and hands the developed image out row
// by row.
// The description's metadata is the file's, without its orientation entries.
// One thread per decoder; the codec object is stateless. A file LibRaw cannot open or develop is a
// plain false (no message: the file simply falls through to the next codec while probing); only a
// developed image too large for memory is reported. Streams without a file name are never claimed.
// LibRaw buffers up to 250 MiB of the file and keeps the whole developed image (width x height x 6
// bytes) while rows are read; its raw buffers are held to LibRaw's own memory limit.
#pragma once

#include "image/codec.h"

class LibRaw;

extern const CodecRow kCameraRawCodecRow;
using CameraRawCodec = RowCodec<kCameraRawCodecRow>;

class RawDecoder : public FormatDecoder {
public:
    RawDecoder() = default;
    ~RawDecoder() override;

    void Close(bool closeFile) override;
    bool Open(int flags) override;
    // Rows are developed when row 0 is first read: a later row asked for before it gives false.
    bool ReadRows(int index, PixelRow& row) override;

private:
    void Release();
    void ReadMetadata();
    bool Develop();

    LibRaw* m_processor = nullptr;
    // LibRaw's developed memory image (libraw_processed_image_t, a type LibRaw leaves unnamed).
    void* m_developed = nullptr;
    bool m_developFailed = false;
};

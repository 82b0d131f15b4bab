// The in-memory pseudo-format "IxaImage" (extension "ixaimage") and decoding a whole image file into
// a new IxaImage. The codec is internal, reached only by CreateEncoderByExtension when a result stays in
// memory: its encoder chooses one of four 8-bit colour formats and accepts rows without writing; its
// decoder recognises no file. Neither keeps state or raises a message.
// DecodeImageFile / DecodeImageFromMemory: any thread; the caller owns file, bytes and the new image.
// Null when no codec reads the data, the decoder cannot start or the pixels do not fit in memory (the
// decoder's message reaches the hooks). A read that fails part way returns the image with the rows it
// never delivered cleared to zero.
#pragma once

#include <cstdint>

#include "image/codec.h"

class IxaFile;
class IxaImage;

extern const CodecRow kIxaImageCodecRow;
using IxaImageCodec = RowCodec<kIxaImageCodecRow>;

class IxaImageDecoder : public FormatDecoder {
public:
    bool Open(int flags) override { return false; }
    bool BeginDecoding() override { return true; }
    bool ReadRows(int index, PixelRow& row) override { return true; }
};

class IxaImageEncoder : public FormatEncoder {
public:
    int GetAcceptedFormatCount() const override;
    const PixelFormat* GetAcceptedFormats() const override;
    // The rows stay in memory beside the source's description, alpha kind included.
    bool StoresAssociatedAlpha() const override { return true; }
    bool Begin() override { return true; }
    bool WriteRows(const PixelRow& row) override { return true; }
};

// The file stands at the start of an image file; the empty format (id 0) keeps the file's own format.
IxaImage* DecodeImageFile(IxaFile* file, PixelFormat format);
// The bytes are read in place and stay the caller's, unchanged.
IxaImage* DecodeImageFromMemory(const void* bytes, uint64_t size, PixelFormat format);

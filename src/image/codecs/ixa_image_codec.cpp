/*
 * Decodes a whole image file into one new IxaImage and supplies the codec row for results kept in
 * memory. DecodeImageFromMemory wraps the bytes in a MemFile and passes it to DecodeImageFile,
 * which opens and starts a decoder, allocates the image and reads the rows from y = 0 straight
 * into it.
 */
#include "image/codecs/ixa_image_codec.h"

#include <cstring>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"

namespace {

const PixelFormat kIxaImageFormats[] = {PixelFormat(PixelLayoutRGB8), PixelFormat(PixelLayoutBGR8),
                                        PixelFormat(PixelLayoutBGRX8), PixelFormat(PixelLayoutBGRA8)};

}  // namespace

const CodecRow kIxaImageCodecRow = {
    "IxaImage",
    "ixaimage",
    []() -> FormatDecoder* { return new IxaImageDecoder; },
    []() -> FormatEncoder* { return new IxaImageEncoder; },
    true,
};

int IxaImageEncoder::GetAcceptedFormatCount() const
{
    return int(sizeof kIxaImageFormats / sizeof kIxaImageFormats[0]);
}

const PixelFormat* IxaImageEncoder::GetAcceptedFormats() const
{
    return kIxaImageFormats;
}

IxaImage* DecodeImageFile(IxaFile* file, PixelFormat format)
{
    FormatDecoder* decoder = OpenDecoderForFile(file);
    if (!decoder)
        return nullptr;
    if (!decoder->StartDecoding()) {
        delete decoder;
        return nullptr;
    }
    const qm::ImageInfo& info = *decoder->GetImageInfo();
    const PixelFormat target = format.IsSameAs(PixelFormat()) ? info.GetPixelFormat() : format;
    const int width = info.GetWidth();
    const int height = info.GetHeight();
    // Rows are packed without padding, so a partly failed read can be cleared row by row.
    const int64_t stride = PackedRowBytes(width, target);
    // A negative stride is carried on as -1, so it and an overflowing product both end in the test
    // below. For 1000 x 500 pixels of 3 bytes, the result is 3000 * 500 = 1500000.
    const int64_t bytes = stride < 0 ? -1 : CheckedProduct(stride, height);
    IxaImage* image = nullptr;
    if (stride <= 0 || bytes < 0 || !MemoryCanHold(bytes) ||
        !(image = IxaImage::New(width, height, target, int(stride)))) {
        decoder->ReportError(kCodecError, kNotEnoughMemory);
        DeleteDecoder(&decoder);
        return nullptr;
    }

    PixelRow row(width, target, image->GetRow(0), nullptr);
    for (int y = 0; y < height; ++y) {
        // Only the data pointer moves; width and format stay as constructed.
        row.SetData(image->GetRow(y));
        // The failing row is cleared too: a failure at y = 3 of height 10 zeroes rows 3 to 9 in
        // one call, which needs the rows to lie exactly stride bytes apart.
        if (!decoder->ReadLine(row)) {
            // What the file did not deliver reads as zero, never as leftovers of the heap.
            std::memset(image->GetRow(y), 0, size_t(stride) * size_t(height - y));
            break;
        }
    }
    DeleteDecoder(&decoder);
    return image;
}

IxaImage* DecodeImageFromMemory(const void* bytes, uint64_t size, PixelFormat format)
{
    // The upper bound must hold before the cast to int64_t below, which would turn a size of 2^63
    // negative.
    if (!bytes || size == 0 || size > uint64_t(MemFile::kMaxLength))
        return nullptr;
    // The memory stream never writes here: decoders only read.
    MemFile* file = MemFile::New(const_cast<void*>(bytes), int64_t(size));
    if (!file)
        return nullptr;
    IxaImage* image = DecodeImageFile(file, format);
    // Closed only now, when DecodeImageFile has already deleted the decoder that read from it.
    file->Close();
    return image;
}

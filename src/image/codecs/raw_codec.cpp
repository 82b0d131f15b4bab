#include "image/codecs/raw_codec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <libraw/libraw.h>
#include <wx/string.h>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/exiv_metadata.h"
#include "image/image_info.h"

namespace {

// LibRaw may buffer this much of the file in memory before it reads from the disk instead.
constexpr INT64 kLargestBufferedFile = 0xFA00000;
// The developed image is 16-bit RGB: LibRaw's memory layout, red first.
constexpr int kDevelopedFormatId = PixelLayoutRGB16;
constexpr int kDevelopedChannels = 3;

libraw_processed_image_t* Developed(void* image)
{
    return static_cast<libraw_processed_image_t*>(image);
}

// Fatal errors and system error numbers; LibRaw's other negative answers are notes, not failures.
bool IsLibRawFailure(int result)
{
    return LIBRAW_FATAL_ERROR(result) || result > 0;
}

// LibRaw's own cap on its raw buffers, lowered on a machine with less memory than that.
unsigned RawMemoryLimitMb()
{
    unsigned megabytes = unsigned(LIBRAW_MAX_ALLOC_MB_DEFAULT);
    while (megabytes > 64 && !MemoryCanHold(int64_t(megabytes) << 20))
        megabytes /= 2;
    return megabytes;
}

// What developing needs at once: LibRaw's working image (four 16-bit samples a pixel, sized in
// LibRaw's 32-bit arithmetic) and the developed copy (also sized in 32 bits there). Sizes beyond
// those would wrap inside LibRaw and be written past a short buffer.
bool DevelopmentFits(LibRaw& processor)
{
    int width = 0, height = 0, colours = 0, bits = 0;
    processor.get_mem_image_format(&width, &height, &colours, &bits);
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    const int64_t workingPixels = CheckedProduct(sizes.iwidth, sizes.iheight);
    const int64_t working = CheckedProduct(workingPixels, 8);
    const int64_t developedSamples = CheckedProduct(CheckedProduct(width, height), std::max(colours, 1));
    const int64_t developed = CheckedProduct(developedSamples, std::max((bits + 7) / 8, 2));
    return working >= 0 && developed >= 0 && workingPixels <= INT32_MAX && developed <= INT32_MAX &&
           MemoryCanHold(working) && MemoryCanHold(developed);
}

void EraseAll(Exiv2::ExifData& data, const char* key)
{
    for (auto found = data.findKey(Exiv2::ExifKey(key)); found != data.end();
         found = data.findKey(Exiv2::ExifKey(key)))
        data.erase(found);
}

void EraseAll(Exiv2::XmpData& data, const char* key)
{
    for (auto found = data.findKey(Exiv2::XmpKey(key)); found != data.end();
         found = data.findKey(Exiv2::XmpKey(key)))
        data.erase(found);
}

}  // namespace

// ---- CameraRawCodec --------------------------------------------------------------------------------

const CodecRow kCameraRawCodecRow = {
    "Raw",
    "cr2;crw;dcr;dcs;dng;drf;erf;kdc;mos;mrw;nef;nrw;orf;pef;ptx;raf;raw;rw2",
    []() -> FormatDecoder* { return new RawDecoder; },
    nullptr,
};

// ---- RawDecoder ------------------------------------------------------------------------------------

RawDecoder::~RawDecoder()
{
    Release();
}

void RawDecoder::Close(bool)
{
    Release();
}

void RawDecoder::Release()
{
    if (m_developed)
        LibRaw::dcraw_clear_mem(Developed(m_developed));
    m_developed = nullptr;
    delete m_processor;
    m_processor = nullptr;
    m_developFailed = false;
}

bool RawDecoder::Open(int flags)
{
    Release();
    if (!m_file)
        return false;
    // LibRaw reads the file itself, by its name.
    const std::string path(m_file->GetName().utf8_str().data());
    if (path.empty())
        return false;
    int width = 0, height = 0, colours = 0, bits = 0;
    try {
        m_processor = new LibRaw(LIBRAW_OPTIONS_NONE);
        m_processor->imgdata.params.max_raw_memory_mb = RawMemoryLimitMb();
        const int result = m_processor->open_file(path.c_str(), kLargestBufferedFile);
        if (result == LIBRAW_FILE_UNSUPPORTED || IsLibRawFailure(result)) {
            Release();
            return false;
        }
        m_processor->get_mem_image_format(&width, &height, &colours, &bits);
    } catch (...) {
        Release();
        return false;
    }
    // An open that left no image to develop must not claim the file from the codecs after this one.
    if (width <= 0 || height <= 0) {
        Release();
        return false;
    }
    if (flags == kOpenProbe)
        return true;
    if (!m_info)
        return false;
    SetImageInfo(width, height, PixelFormat(kDevelopedFormatId));
    if (flags != kOpenInfo)
        ReadMetadata();
    if (flags >= kOpenRows && !DevelopmentFits(*m_processor)) {
        Release();
        return ReportError(kCodecError, kNotEnoughMemory);
    }
    return true;
}

void RawDecoder::ReadMetadata()
{
    qmExiv* metadata = qmExiv::Create();
    if (!metadata)
        return;
    try {
        if (metadata->ReadFrom(m_file)) {
            // The developed image is already turned upright: an orientation kept with it would turn
            // it a second time.
            MetadataCollections& collections = metadata->GetCollections();
            EraseAll(collections.exifData, "Exif.Image.Orientation");
            EraseAll(collections.xmpData, "Xmp.tiff.Orientation");
            m_info->SetMetadata(metadata);
            metadata = nullptr;
        }
    } catch (...) {
    }
    delete metadata;
}

bool RawDecoder::Develop()
{
    if (!m_processor || m_developFailed)
        return false;
    // One attempt: LibRaw's state after a failed step cannot be taken up again.
    m_developFailed = true;
    try {
        m_processor->imgdata.params.output_bps = m_info->GetPixelFormat().GetBitsPerChannel();
        if (!DevelopmentFits(*m_processor))
            return ReportError(kCodecError, kNotEnoughMemory);
        if (IsLibRawFailure(m_processor->unpack()) || IsLibRawFailure(m_processor->dcraw_process()))
            return false;
        // Processing may settle on other sizes than the header promised.
        if (!DevelopmentFits(*m_processor))
            return ReportError(kCodecError, kNotEnoughMemory);
        int error = 0;
        libraw_processed_image_t* image = m_processor->dcraw_make_mem_image(&error);
        if (!image)
            return false;
        m_developed = image;
        if (IsLibRawFailure(error))
            return false;
        const int64_t bytesPerSample = (image->bits + 7) / 8;
        const int64_t needed =
            CheckedProduct(CheckedProduct(CheckedProduct(image->width, image->height), image->colors), bytesPerSample);
        if (image->type != LIBRAW_IMAGE_BITMAP || (image->bits != 8 && image->bits != 16) || image->colors < 1 ||
            image->colors > 4 || image->width == 0 || image->height == 0 || needed < 0 ||
            needed > int64_t(image->data_size))
            return false;
    } catch (...) {
        return false;
    }
    m_developFailed = false;
    return true;
}

bool RawDecoder::ReadRows(int index, PixelRow& row)
{
    if (!m_info || index < 0 || index >= m_info->GetHeight())
        return false;
    const int width = m_info->GetWidth();
    uint8_t* target = row.GetData();
    if (!target || row.GetByteCount() < int64_t(width) * kDevelopedChannels * 2)
        return false;
    if (!m_developed && (index != 0 || !Develop()))
        return false;
    const libraw_processed_image_t* image = Developed(m_developed);
    if (index >= image->height)
        return false;

    // The developed image has as many channels as LibRaw settled on: one for a monochrome sensor,
    // three (or four, the last unused here) for colour. Rows are always handed out as RGB.
    const int colours = image->colors;
    const int bytesPerSample = (image->bits + 7) / 8;
    const size_t pixelBytes = size_t(colours) * size_t(bytesPerSample);
    const uint8_t* source = image->data + size_t(index) * size_t(image->width) * pixelBytes;
    const int count = std::min(width, int(image->width));
    if (colours == kDevelopedChannels && bytesPerSample == 2) {
        std::memcpy(target, source, size_t(count) * pixelBytes);
    } else {
        for (int x = 0; x < count; ++x, source += pixelBytes) {
            for (int c = 0; c < kDevelopedChannels; ++c) {
                const int channel = colours >= kDevelopedChannels ? c : 0;
                uint16_t value;
                if (bytesPerSample == 2)
                    std::memcpy(&value, source + channel * 2, 2);
                else
                    value = uint16_t(source[channel] * 257);
                std::memcpy(target + (size_t(x) * kDevelopedChannels + c) * 2, &value, 2);
            }
        }
    }
    if (count < width)
        std::memset(target + size_t(count) * kDevelopedChannels * 2, 0,
                    size_t(width - count) * kDevelopedChannels * 2);
    return true;
}

#include "image/codecs/png_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/encoder_settings.h"
#include "image/image_info.h"

namespace {

const char kReadError[] = "Read Error";

// The largest side read: every image the program writes, and far more than memory holds row by row.
constexpr png_uint_32 kLargestSideRead = 1000000;
// Deflate never packs more than 1032 bytes into one byte of its stream (a 258-byte match in two bits).
constexpr int64_t kLargestDeflateRatio = 1032;
// libpng's own blocks while reading: rows of at most kLargestSideRead pixels of 8 bytes with its
// slack, and texts and profiles it inflates, which it bounds at 8,000,000 bytes. Chunks are also read
// whole, sized by the length their header claims, which only the file can vouch for.
constexpr int64_t kLargestLibraryBlock = int64_t(kLargestSideRead) * 8 + 4096;

const PixelFormat kAcceptedFormats[] = {PixelFormat(PixelLayoutGray8),       PixelFormat(PixelLayoutGray16),
                                        PixelFormat(PixelLayoutGrayAlpha8),  PixelFormat(PixelLayoutGrayAlpha16),
                                        PixelFormat(PixelLayoutRGB8),        PixelFormat(PixelLayoutBGR8),
                                        PixelFormat(PixelLayoutBGRA8),       PixelFormat(PixelLayoutBGR16),
                                        PixelFormat(PixelLayoutBGRA16)};

// Runs the libpng calls of `step` with libpng's errors landing here; false when one was raised.
// The long jump passes over `step` and libpng's own frames only, so `step` must create nothing that
// has a destructor (the objects it works on live in the caller's frame, which the jump never leaves).
template <class Step>
bool RunGuarded(png_structp png, const Step& step)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

// The program's format for a PNG colour type and depth, and the libpng transforms that deliver it.
struct DecodingPlan {
    int formatId = PixelLayoutNone;
    bool packSwap = false;    // depths below 8: first pixel in the lowest bits
    bool bgr = false;
    bool expand = false;      // palette to RGB, its tRNS to alpha
    bool stripAlpha = false;
};

bool PlanDecoding(int colourType, int bitDepth, bool paletteHasAlpha, DecodingPlan& plan)
{
    plan = DecodingPlan();
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        switch (bitDepth) {
        case 1: plan.formatId = PixelLayoutGray1; break;
        case 2: plan.formatId = PixelLayoutGray2; break;
        case 4: plan.formatId = PixelLayoutGray4; break;
        case 8: plan.formatId = PixelLayoutGray8; break;
        case 16: plan.formatId = PixelLayoutGray16; break;
        default: return false;
        }
        plan.packSwap = bitDepth < 8;
        return true;
    case PNG_COLOR_TYPE_RGB:
        if (bitDepth != 8 && bitDepth != 16)
            return false;
        plan.formatId = bitDepth == 8 ? PixelLayoutBGR8 : PixelLayoutBGR16;
        plan.bgr = true;
        plan.stripAlpha = bitDepth == 16;
        return true;
    case PNG_COLOR_TYPE_PALETTE:
        plan.formatId = paletteHasAlpha ? PixelLayoutBGRA8 : PixelLayoutBGR8;
        plan.expand = true;
        plan.bgr = true;
        plan.stripAlpha = !paletteHasAlpha;
        return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (bitDepth != 8 && bitDepth != 16)
            return false;
        plan.formatId = bitDepth == 8 ? PixelLayoutGrayAlpha8 : PixelLayoutGrayAlpha16;
        return true;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (bitDepth != 8 && bitDepth != 16)
            return false;
        plan.formatId = bitDepth == 8 ? PixelLayoutBGRA8 : PixelLayoutBGRA16;
        plan.bgr = true;
        return true;
    default:
        return false;
    }
}

// The PNG colour type of an accepted format and whether libpng must swap blue and red.
bool PlanEncoding(PixelFormat format, int& colourType, bool& bgr)
{
    bgr = false;
    switch (format.IsCustom() ? int(PixelLayoutNone) : int(format.GetId())) {
    case PixelLayoutGray8:
    case PixelLayoutGray16: colourType = PNG_COLOR_TYPE_GRAY; return true;
    case PixelLayoutGrayAlpha8:
    case PixelLayoutGrayAlpha16: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; return true;
    case PixelLayoutRGB8: colourType = PNG_COLOR_TYPE_RGB; return true;
    case PixelLayoutBGR8:
    case PixelLayoutBGR16: colourType = PNG_COLOR_TYPE_RGB; bgr = true; return true;
    case PixelLayoutBGRA8:
    case PixelLayoutBGRA16: colourType = PNG_COLOR_TYPE_RGB_ALPHA; bgr = true; return true;
    default: return false;
    }
}

// pHYs holds whole pixels per metre in 31 bits.
png_uint_32 PixelsPerMetre(double dpi)
{
    const double value = dpi * 100.0 / 2.54 + 0.5;
    if (!(value >= 0.0))
        return 0;
    if (value >= double(PNG_UINT_31_MAX))
        return PNG_UINT_31_MAX;
    return png_uint_32(value);
}

double DotsPerInch(png_uint_32 pixelsPerMetre)
{
    return double(int64_t(double(pixelsPerMetre) * 2.54 / 100.0 + 0.5));
}

// libpng compares every profile with the sRGB profiles it knows and warns about old, widely shipped
// versions of them ("known incorrect sRGB profile") in files that are otherwise fine; the profile is
// used as it is either way.
void SkipSrgbProfileCheck(png_structp png)
{
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
}

void CopyMessage(char* target, size_t capacity, const char* message)
{
    if (!message)
        message = "";
    std::strncpy(target, message, capacity - 1);
    target[capacity - 1] = '\0';
}

}  // namespace

// libpng's callbacks. They run inside libpng's C frames: nothing may be thrown through them, so every
// call back into the program is caught here, and a failure leaves by libpng's own long jump.
struct PngCallbacks {
    static void DecoderError(png_structp png, png_const_charp message)
    {
        auto* decoder = static_cast<PngDecoder*>(png_get_error_ptr(png));
        if (decoder)
            CopyMessage(decoder->m_libraryMessage, sizeof decoder->m_libraryMessage, message);
        png_longjmp(png, 1);
    }

    // libpng's warnings (a damaged ancillary chunk, a profile it leaves out) go where the codec's own
    // warnings go, through the PngDecoder or PngEncoder the structure was made with; libpng's default
    // would print them on standard error.
    template <class Codec>
    static void Warning(png_structp png, png_const_charp message)
    {
        auto* codec = static_cast<Codec*>(png_get_error_ptr(png));
        try {
            if (codec && message)
                codec->ReportError(kCodecWarning, message);
        } catch (...) {
        }
    }

    // libpng warns about an ancillary chunk longer than its limit but still reserves the length the
    // chunk's header claims before reading it: refuse any block neither its rows, its inflated texts
    // nor the file itself could need, so a few hostile bytes never reserve gigabytes. A refused chunk
    // is dropped with a warning, or ends the read when libpng cannot do without it.
    static png_voidp DecoderAllocate(png_structp png, png_alloc_size_t size)
    {
        auto* decoder = static_cast<PngDecoder*>(png_get_mem_ptr(png));
        IxaFile* file = decoder ? decoder->GetFile() : nullptr;
        const int64_t fileLength = file ? file->Length() : 0;
        if (size > uint64_t(std::max(kLargestLibraryBlock, fileLength)) || !MemoryCanHold(int64_t(size)))
            return nullptr;
        return std::malloc(size);
    }

    static void Free(png_structp, png_voidp block) { std::free(block); }

    static void Read(png_structp png, png_bytep data, size_t length)
    {
        auto* decoder = static_cast<PngDecoder*>(png_get_io_ptr(png));
        if (!ReadAll(decoder ? decoder->GetFile() : nullptr, data, length))
            png_error(png, kReadError);
    }

    static void EncoderError(png_structp png, png_const_charp message)
    {
        auto* encoder = static_cast<PngEncoder*>(png_get_error_ptr(png));
        try {
            if (encoder)
                encoder->ReportError(kCodecError, message);
        } catch (...) {
        }
        png_longjmp(png, 1);
    }

    static void Write(png_structp png, png_bytep data, size_t length)
    {
        auto* encoder = static_cast<PngEncoder*>(png_get_io_ptr(png));
        if (!WriteAll(encoder, data, length))
            png_error(png, kFileWriteErrorDiskFull);
    }

    // The stream has nothing to flush. libpng's default would hand the stream to fflush as if it
    // were a stdio file.
    static void Flush(png_structp) {}

private:
    static bool ReadAll(IxaFile* file, uint8_t* data, size_t length) noexcept
    {
        if (!file)
            return false;
        try {
            while (length > 0) {
                const uint32_t piece = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
                const uint32_t got = file->Read(data, piece);
                if (got != piece)
                    return false;
                data += got;
                length -= got;
            }
            return true;
        } catch (...) {
            return false;
        }
    }

    static bool WriteAll(PngEncoder* encoder, const uint8_t* data, size_t length) noexcept
    {
        if (!encoder)
            return false;
        try {
            while (length > 0) {
                const uint32_t piece = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
                if (!encoder->WriteBytes(data, piece))
                    return false;
                data += piece;
                length -= piece;
            }
            return true;
        } catch (...) {
            return false;
        }
    }
};

// ---- PngCodec --------------------------------------------------------------------------------------

const CodecRow kPngCodecRow = {
    "PNG - Portable Network Graphics",
    "png;ping",
    []() -> FormatDecoder* { return new PngDecoder; },
    []() -> FormatEncoder* { return new PngEncoder; },
};

// ---- PngDecoder ------------------------------------------------------------------------------------

PngDecoder::~PngDecoder()
{
    Release();
}

void PngDecoder::Close(bool)
{
    Release();
}

void PngDecoder::Release()
{
    if (m_png)
        png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
    m_png = nullptr;
    m_pngInfo = nullptr;
    std::free(m_image);
    m_image = nullptr;
    std::free(m_rowPointers);
    m_rowPointers = nullptr;
    m_rowBytes = 0;
    m_rowsRead = 0;
}

bool PngDecoder::ReportLibraryError(const char* fallback)
{
    Release();
    return ReportError(kCodecError, m_libraryMessage[0] ? m_libraryMessage : fallback);
}

bool PngDecoder::Open(int flags)
{
    Release();
    m_libraryMessage[0] = '\0';
    if (!m_file)
        return false;
    png_byte signature[8];
    if (m_file->Read(signature, sizeof signature) < sizeof signature)
        return ReportError(kCodecError, kFileTruncated);
    if (png_sig_cmp(signature, 0, sizeof signature) != 0)
        return ReportError(kCodecError, kUnknownHeader);
    if (flags == kOpenProbe)
        return true;
    if (!m_info)
        return false;

    m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, PngCallbacks::DecoderError,
                                     PngCallbacks::Warning<PngDecoder>, this, PngCallbacks::DecoderAllocate,
                                     PngCallbacks::Free);
    if (!m_png)
        return ReportError(kCodecError, kNotEnoughMemory);
    SkipSrgbProfileCheck(m_png);
    m_pngInfo = png_create_info_struct(m_png);
    if (!m_pngInfo) {
        Release();
        return ReportError(kCodecError, kNotEnoughMemory);
    }

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    size_t fileRowBytes = 0;
    bool paletteHasAlpha = false;
    if (!RunGuarded(m_png, [&] {
            png_set_sig_bytes(m_png, sizeof signature);
            png_set_read_fn(m_png, this, PngCallbacks::Read);
            png_set_user_limits(m_png, kLargestSideRead, kLargestSideRead);
            png_read_info(m_png, m_pngInfo);
            png_get_IHDR(m_png, m_pngInfo, &width, &height, &bitDepth, &colourType, &interlace, nullptr,
                         nullptr);
            fileRowBytes = png_get_rowbytes(m_png, m_pngInfo);
            png_bytep alpha = nullptr;
            int alphaCount = 0;
            png_color_16p transparentColour = nullptr;
            paletteHasAlpha = colourType == PNG_COLOR_TYPE_PALETTE &&
                              png_get_tRNS(m_png, m_pngInfo, &alpha, &alphaCount, &transparentColour) != 0 &&
                              alphaCount > 0;
        }))
        return ReportLibraryError(kUnknownHeader);

    DecodingPlan plan;
    if (!PlanDecoding(colourType, bitDepth, paletteHasAlpha, plan)) {
        Release();
        return ReportError(kCodecError, kUnknownImageType);
    }
    const PixelFormat format(plan.formatId);
    if (!RunGuarded(m_png, [&] {
            if (plan.packSwap)
                png_set_packswap(m_png);
            if (plan.expand)
                png_set_expand(m_png);
            if (plan.bgr)
                png_set_bgr(m_png);
            if (plan.stripAlpha)
                png_set_strip_alpha(m_png);
            if (bitDepth == 16)
                png_set_swap(m_png);
        }))
        return ReportLibraryError(kUnknownImageType);

    // pHYs is read as pixels per metre whatever its unit field says.
    double x = 0.0, y = 0.0;
    SizeUnit xUnit = UnitNone, yUnit = UnitNone;
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    int unit = 0;
    if (png_get_pHYs(m_png, m_pngInfo, &xPerMetre, &yPerMetre, &unit) != 0) {
        x = DotsPerInch(xPerMetre);
        y = DotsPerInch(yPerMetre);
        xUnit = yUnit = UnitPixelsPerInch;
    }
    ResolveDefaultResolution(x, xUnit, y, yUnit);
    SetImageInfo(int(width), int(height), format);
    SetResolution(xUnit, yUnit, x, y);

    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(m_png, m_pngInfo, &profileName, &compression, &profile, &profileLength) != 0 &&
        !m_info->SetIccProfile(profile, profileLength, profileName)) {
        Release();
        return ReportError(kCodecError, kNotEnoughMemory);
    }

    if (flags < kOpenRows) {
        Release();
        return true;
    }

    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    size_t rowBytes = 0;
    if (!RunGuarded(m_png, [&] {
            if (interlaced)
                png_set_interlace_handling(m_png);
            png_read_update_info(m_png, m_pngInfo);
            rowBytes = png_get_rowbytes(m_png, m_pngInfo);
        }))
        return ReportLibraryError(kUnknownImageType);
    // Rows go straight into the caller's row: libpng must deliver exactly the format's row.
    if (int64_t(rowBytes) != PackedRowBytes(int64_t(width), format) || rowBytes == 0) {
        Release();
        return ReportError(kCodecError, kUnknownImageType);
    }
    m_rowBytes = int64_t(rowBytes);
    if (!interlaced)
        return true;

    // The whole image is held: refuse what memory cannot hold, and what no file of this length could
    // unpack to (a hostile header would otherwise reserve a huge block for a few bytes of data).
    const int64_t total = CheckedProduct(m_rowBytes, height);
    const int64_t pointerBytes = CheckedProduct(height, sizeof(uint8_t*));
    if (total < 0 || pointerBytes < 0 || !MemoryCanHold(total) || !MemoryCanHold(pointerBytes)) {
        Release();
        return ReportError(kCodecError, kNotEnoughMemory);
    }
    const int64_t stored = CheckedProduct(int64_t(fileRowBytes), height);
    const int64_t fileLength = m_file->Length();
    if (stored < 0 || fileLength < 0 || stored / kLargestDeflateRatio > fileLength) {
        Release();
        return ReportError(kCodecError, kFileTruncated);
    }
    return ReadWholeImage();
}

bool PngDecoder::ReadWholeImage()
{
    const int32_t height = m_info->GetHeight();
    m_image = static_cast<uint8_t*>(std::malloc(size_t(m_rowBytes) * size_t(height)));
    m_rowPointers = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * size_t(height)));
    if (!m_image || !m_rowPointers) {
        Release();
        return ReportError(kCodecError, kNotEnoughMemory);
    }
    for (int32_t y = 0; y < height; ++y)
        m_rowPointers[y] = m_image + size_t(y) * size_t(m_rowBytes);
    if (!RunGuarded(m_png, [&] { png_read_image(m_png, m_rowPointers); }))
        return ReportLibraryError(kReadError);
    return true;
}

bool PngDecoder::ReadRows(int index, PixelRow& row)
{
    if (!m_info || index < 0 || index >= m_info->GetHeight() || m_rowBytes <= 0)
        return false;
    uint8_t* data = row.GetData();
    if (!data || row.GetByteCount() < m_rowBytes)
        return false;
    if (m_image) {
        std::memcpy(data, m_rowPointers[index], size_t(m_rowBytes));
        return true;
    }
    // The file's rows come in order; the framework asks for them in that order.
    if (!m_png || m_rowsRead >= m_info->GetHeight())
        return false;
    if (!RunGuarded(m_png, [&] { png_read_row(m_png, data, nullptr); }))
        return ReportLibraryError(kReadError);
    ++m_rowsRead;
    return true;
}

// ---- PngEncoder ------------------------------------------------------------------------------------

PngEncoder::~PngEncoder()
{
    Release();
}

void PngEncoder::Close(bool)
{
    Release();
}

void PngEncoder::Release()
{
    if (m_png)
        png_destroy_write_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr);
    m_png = nullptr;
    m_pngInfo = nullptr;
    m_rowBytes = 0;
}

int PngEncoder::GetAcceptedFormatCount() const
{
    return int(sizeof kAcceptedFormats / sizeof kAcceptedFormats[0]);
}

const PixelFormat* PngEncoder::GetAcceptedFormats() const
{
    return kAcceptedFormats;
}

bool PngEncoder::Begin()
{
    Release();
    if (!m_info)
        return false;
    const PixelFormat format = m_info->GetPixelFormat();
    int colourType = 0;
    bool bgr = false;
    if (!PlanEncoding(format, colourType, bgr))
        return ReportError(kCodecError, kUnknownImageType);
    const int bitDepth = format.GetBitsPerChannel();
    const png_uint_32 width = png_uint_32(m_info->GetWidth() > 0 ? m_info->GetWidth() : 0);
    const png_uint_32 height = png_uint_32(m_info->GetHeight() > 0 ? m_info->GetHeight() : 0);
    m_rowBytes = PackedRowBytes(int64_t(width), format);

    const bool embedProfile = HasMatchingIccProfile();
    const string profileName = embedProfile ? m_info->GetIccDescription() : string();
    const uint8_t* profile = m_info->GetIccData();
    const png_uint_32 profileSize = m_info->GetIccSize();
    const png_uint_32 xPerMetre = PixelsPerMetre(m_info->GetXResolutionDpi());
    const png_uint_32 yPerMetre = PixelsPerMetre(m_info->GetYResolutionDpi());
    int level = PngCompressionSetting.load();
    if (level < 0 || level > 9)
        level = 1;

    m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, PngCallbacks::EncoderError,
                                    PngCallbacks::Warning<PngEncoder>);
    if (!m_png)
        return ReportError(kCodecError, kNotEnoughMemory);
    SkipSrgbProfileCheck(m_png);
    m_pngInfo = png_create_info_struct(m_png);
    if (!m_pngInfo) {
        Release();
        return ReportError(kCodecError, kNotEnoughMemory);
    }
    // Errors are reported by EncoderError as they happen.
    return RunGuarded(m_png, [&] {
        png_set_write_fn(m_png, this, PngCallbacks::Write, PngCallbacks::Flush);
        // The format takes any side that fits in 31 bits; libpng's default stops at 1,000,000.
        png_set_user_limits(m_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_IHDR(m_png, m_pngInfo, width, height, bitDepth, colourType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (bgr)
            png_set_bgr(m_png);
        if (embedProfile) {
            // A profile libpng finds fault with is left out with a warning instead of failing the file.
            png_set_benign_errors(m_png, 1);
            png_set_iCCP(m_png, m_pngInfo, profileName.c_str(), PNG_COMPRESSION_TYPE_BASE, profile, profileSize);
            png_set_benign_errors(m_png, 0);
            // The profile says it all: no sRGB chunk, nor the gAMA and cHRM that come with it.
            if (png_get_valid(m_png, m_pngInfo, PNG_INFO_sRGB) != 0)
                png_set_invalid(m_png, m_pngInfo, PNG_INFO_sRGB | PNG_INFO_gAMA | PNG_INFO_cHRM);
        }
        png_set_pHYs(m_png, m_pngInfo, xPerMetre, yPerMetre, PNG_RESOLUTION_METER);
        png_set_compression_level(m_png, level);
        png_write_info(m_png, m_pngInfo);
        if (bitDepth == 16)
            png_set_swap(m_png);
    });
}

bool PngEncoder::WriteRows(const PixelRow& row)
{
    const uint8_t* data = row.GetData();
    if (!m_png || !data || m_rowBytes <= 0 || row.GetByteCount() < m_rowBytes)
        return false;
    const bool last = IsLastLine();
    return RunGuarded(m_png, [&] {
        png_write_row(m_png, data);
        if (last)
            png_write_end(m_png, m_pngInfo);
    });
}

/*
 * Reads and writes TIFF through libtiff, which reaches the stream only by way of the client
 * procedures. Decoding runs in stages: Open reads the tags, ChooseFormat settles the pixel layout
 * and the route, and PrepareRows makes the buffers for it: a whole-image raster, a band of tiles,
 * separate planes or plain scan lines. ReadRows then follows that route and converts the samples
 * to the program's order. The encoder sets all tags in Begin, converts each row in a copy and
 * leaves the directory to the end. The message switch is shared by all decoders and encoders.
 */
#include "image/codecs/tif_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "foundation/byte_streams.h"
#include "foundation/size_units.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/codecs/tif_metadata.h"
#include "image/encoder_settings.h"
#include "image/exiv_metadata.h"
#include "image/pixel_row.h"

const PixelFormat CmykAlphaFormat8 = PixelFormat::FromLcmsType(0x600A1);
const PixelFormat CmykAlphaFormat16 = PixelFormat::FromLcmsType(0x600A2);
const PixelFormat LabFormat8 = PixelFormat::FromLcmsType(0xA0019);
const PixelFormat LabFormat16 = PixelFormat::FromLcmsType(0xA001A);
const PixelFormat LabAlphaFormat8 = PixelFormat::FromLcmsType(0xA0099);
const PixelFormat LabAlphaFormat16 = PixelFormat::FromLcmsType(0xA009A);

// While this is false the handlers drop libtiff's messages before counting them, so a
// TiffErrorWatch sees nothing and the failing step reports its own error. It is one switch for the
// whole process, so code that turns it off must turn it on again or restore it.
std::atomic<bool> TiffMessagesEnabled{true};

namespace {

// Layouts only the decoder produces.
constexpr PixelFormat kMinIsWhiteGray8 = PixelFormat::FromLcmsType(0x32009);
constexpr PixelFormat kGray32 = PixelFormat::FromLcmsType(0x3000C);
constexpr PixelFormat kRgb24PerChannel = PixelFormat::FromLcmsType(0x4001B);
constexpr PixelFormat kRgb32PerChannel = PixelFormat::FromLcmsType(0x4001C);

// The name of the file the last decoder opened for more than a probe. Decoders may run on several
// threads at once, so the name is guarded even though TIFF files are usually read one at a time.
std::mutex s_lastFileNameLock;
string TiffLastFileName;

// Errors libtiff passed on to the hooks on this thread; a failing step that raised none adds its own.
thread_local uint64_t s_tiffErrorsReported = 0;

// Remembers the thread's error count when it is made and compares it later. Make it just before
// the libtiff calls it is to cover: if libtiff has already reported an error, the caller returns a
// plain false instead of adding a second message.
class TiffErrorWatch {
public:
    TiffErrorWatch() : m_start(s_tiffErrorsReported) {}
    bool Reported() const { return s_tiffErrorsReported != m_start; }

private:
    uint64_t m_start;
};

// libtiff's messages, formatted printf-style into 512 characters (longer texts are cut).
const char* FormatTiffMessage(char (&text)[512], const char* format, va_list args)
{
    // The result may point two characters into `text`, past a leading ": ", so it is valid only as
    // long as the caller's array. A null format gives an empty text.
    text[0] = '\0';
    if (format)
        std::vsnprintf(text, sizeof text, format, args);
    return std::strncmp(text, ": ", 2) == 0 ? text + 2 : text;
}

void TiffWarningHandler(const char* /*module*/, const char* format, va_list args)
{
    if (!TiffMessagesEnabled)
        return;
    char text[512];
    ReportCodecWarning(FormatTiffMessage(text, format, args));
}

void TiffErrorHandler(const char* /*module*/, const char* format, va_list args)
{
    // This return comes before the count, so a muted error does not pass as reported.
    if (!TiffMessagesEnabled)
        return;
    char text[512];
    const char* shown = FormatTiffMessage(text, format, args);
    // Many writers store a ReferenceBlackWhite with zero denominators; the field is not used here.
    if (std::strncmp(shown, "ReferenceBlackWhite", 19) == 0 && std::strstr(shown, "zero denominator"))
        return;
    ++s_tiffErrorsReported;
    ReportCodecError(shown);
}

// ---- Client procedures: libtiff reaches the stream only through these --------------------------------

constexpr int64_t kTransferChunk = int64_t(1) << 30;

TiffClientStream* StreamOf(thandle_t handle)
{
    return static_cast<TiffClientStream*>(handle);
}

tmsize_t TiffReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    TiffClientStream* stream = StreamOf(handle);
    // A stream that is being written refuses reads: an encoder set in the stream marks it as
    // output.
    if (!stream->file || stream->encoder || size < 0)
        return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    while (total < size) {
        // libtiff's sizes may be 64 bits wide while the stream counts in 32, so large transfers go
        // in pieces of 1 GiB. A short piece is the end of the data; the bytes so far are returned
        // and libtiff judges the shortfall.
        const uint32_t chunk = uint32_t(std::min<int64_t>(size - total, kTransferChunk));
        const uint32_t got = stream->file->Read(out + total, chunk);
        total += got;
        if (got < chunk)
            break;
    }
    return tmsize_t(total);
}

bool WriteAll(TiffClientStream* stream, const uint8_t* bytes, int64_t size)
{
    for (int64_t total = 0; total < size;) {
        const uint32_t chunk = uint32_t(std::min<int64_t>(size - total, kTransferChunk));
        if (!stream->encoder->WriteBytes(bytes + total, chunk))
            return false;
        total += chunk;
    }
    return true;
}

tmsize_t TiffWriteProc(thandle_t handle, void* buffer, tmsize_t size)
{
    TiffClientStream* stream = StreamOf(handle);
    // writesRefused is how Close and the destructor of the encoder stop libtiff from writing while
    // it frees its handle. A write that fails halfway is given as 0, not as a partial count.
    if (!stream->file || !stream->encoder || stream->writesRefused || size < 0)
        return -1;
    return WriteAll(stream, static_cast<const uint8_t*>(buffer), size) ? size : 0;
}

// libtiff places directory data past the end of what it has written and fills the gap later, which
// needs a stream that can stand beyond its end; memory and read-ahead streams cannot, so the gap is
// written as zeros first.
bool ExtendWithZeros(TiffClientStream* stream, int64_t target)
{
    const int64_t length = stream->file->Length();
    if (target <= length)
        return true;
    // Only an encoder may lengthen the stream, and the zeros must start exactly at its end. With a
    // length of 100 and a target of 5000, 4900 zeros follow in pieces of 4096 and 804.
    if (!stream->encoder || stream->writesRefused || stream->file->Seek(0, IxaFile::kSeekEnd) != length)
        return false;
    static const uint8_t zeros[4096] = {};
    for (int64_t at = length; at < target;) {
        const int64_t chunk = std::min<int64_t>(target - at, sizeof zeros);
        if (!stream->encoder->WriteBytes(zeros, uint32_t(chunk)))
            return false;
        at += chunk;
    }
    return true;
}

toff_t TiffSeekProc(thandle_t handle, toff_t offset, int whence)
{
    TiffClientStream* stream = StreamOf(handle);
    // All ones, in 32 or in 64 bits, is taken as an invalid offset and not as a distance, so a
    // relative seek of -1 is refused as well.
    if (!stream->file || offset == 0xFFFFFFFFu || offset == toff_t(-1))
        return toff_t(-1);
    // Relative seeks carry negative distances as wrapped unsigned values.
    const int64_t distance = int64_t(offset);
    // A relative offset of 0xFFFFFFFFFFFFFFF8 becomes -8, so from the end of a 100-byte stream it
    // leads to 92. Absolute offsets above the signed range are refused first, as they would turn
    // negative here.
    int64_t target;
    if (whence == SEEK_SET) {
        if (offset > uint64_t(std::numeric_limits<int64_t>::max()))
            return toff_t(-1);
        target = distance;
    } else if (whence == SEEK_END) {
        target = stream->file->Length() + distance;
    } else {
        target = stream->file->Tell() + distance;
    }
    if (target < 0)
        return toff_t(-1);
    // The gap has to be filled before the seek. A decoder skips this step, since its stream must
    // not be written.
    if (stream->encoder && !ExtendWithZeros(stream, target))
        return toff_t(-1);
    const int64_t position = stream->file->Seek(target, IxaFile::kSeekStart);
    return position < 0 ? toff_t(-1) : toff_t(position);
}

int TiffCloseProc(thandle_t)
{
    // The stream belongs to the framework's caller.
    return 1;
}

toff_t TiffSizeProc(thandle_t handle)
{
    TiffClientStream* stream = StreamOf(handle);
    const int64_t length = stream->file ? stream->file->Length() : 0;
    return length > 0 ? toff_t(length) : 0;
}

int TiffMapProc(thandle_t handle, void** base, toff_t* size)
{
    TiffClientStream* stream = StreamOf(handle);
    // Returning 0 is no error: libtiff then goes on with the read and seek procedures. Empty
    // streams and those of 4 GiB and more take that way.
    if (!stream->file)
        return 0;
    const int64_t length = stream->file->Length();
    if (length <= 0 || length > int64_t(0xFFFFFFFFu))
        return 0;
    void* block = stream->file->Map(IxaFile::kMapRead);
    if (!block)
        return 0;
    *base = block;
    *size = toff_t(length);
    return 1;
}

void TiffUnmapProc(thandle_t handle, void*, toff_t)
{
    // Does nothing once the owner has cleared the file pointer, which lets a destructor close the
    // handle after the stream has gone.
    TiffClientStream* stream = StreamOf(handle);
    if (stream->file)
        stream->file->Unmap();
}

// libtiff keeps the `stream` pointer and passes it to every procedure, also during TIFFClose, so
// the object must outlive the handle. The decoder and the encoder each keep theirs as a member;
// the decoder's extra plane handles share one.
tiff* OpenTiff(const char* name, const char* mode, TiffClientStream* stream)
{
    return TIFFClientOpen(name, mode, stream, TiffReadProc, TiffWriteProc, TiffSeekProc, TiffCloseProc,
                          TiffSizeProc, TiffMapProc, TiffUnmapProc);
}

std::string NameOf(IxaFile* file)
{
    return std::string(file->GetName().utf8_str());
}

// ---- Raw directory entries ------------------------------------------------------------------------

uint16_t Get16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t Get32(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// `found` tells an entry that reads 0/0 from one that is missing, has another type or could not be
// read.
struct RawRational {
    bool found = false;
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

// The first value of the RATIONAL entries `tags` of the first directory, read from the file itself:
// libtiff turns a zero denominator into a value the resolution rules cannot tell apart from 0.
void ReadFirstDirectoryRationals(IxaFile* file, bool bigEndian, const uint16_t (&tags)[2], RawRational (&out)[2])
{
    // Classic TIFF keeps the first directory's offset at byte 4. A directory is a 2-byte count
    // followed by 12-byte entries: tag, type, value count and, for a rational, the offset of its 8
    // bytes. Failures are silent and leave `out` as it was, and the file position is left wherever
    // the last read ended.
    uint8_t bytes[12];
    if (!file->SeekChecked(4, IxaFile::kSeekStart) || file->Read(bytes, 4) != 4)
        return;
    const uint32_t directory = Get32(bytes, bigEndian);
    if (!file->SeekChecked(directory, IxaFile::kSeekStart) || file->Read(bytes, 2) != 2)
        return;
    const uint16_t count = Get16(bytes, bigEndian);
    if (!FileCanHold(file, int64_t(count) * 12))
        return;
    // All entries are fetched before any value is, because fetching a value moves the file. The
    // 16-bit count limits this to 65535 x 12 bytes.
    std::vector<uint8_t> entries(size_t(count) * 12);
    if (file->Read(entries.data(), uint32_t(entries.size())) != entries.size())
        return;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries.data() + size_t(i) * 12;
        const uint16_t tag = Get16(entry, bigEndian);
        for (int k = 0; k < 2; ++k) {
            // The first readable entry of a tag wins; a later duplicate is passed over.
            if (tag != tags[k] || out[k].found || Get16(entry + 2, bigEndian) != TIFF_RATIONAL ||
                Get32(entry + 4, bigEndian) == 0)
                continue;
            if (!file->SeekChecked(Get32(entry + 8, bigEndian), IxaFile::kSeekStart) || file->Read(bytes, 8) != 8)
                continue;
            out[k].found = true;
            out[k].numerator = Get32(bytes, bigEndian);
            out[k].denominator = Get32(bytes + 4, bigEndian);
        }
    }
}

// ---- Photoshop image resources ----------------------------------------------------------------------

uint32_t GetBE32(const uint8_t* p)
{
    return Get32(p, true);
}

void PutBE32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

void PutBE16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

// A block exiv2 reads as a well-formed sequence of image resources.
bool IsImageResourceBlock(const uint8_t* data, uint32_t size)
{
    // exiv2 may throw on damaged blocks. Such a block counts as no block at all, so neither the
    // reading nor the writing of an image fails because of it.
    try {
        return data && size >= 4 && Exiv2::Photoshop::isIrb(data, long(size)) &&
               Exiv2::Photoshop::valid(data, long(size));
    } catch (...) {
        return false;
    }
}

// Where the data of resource `id` starts in the block and its size; false when the block lacks it
// or it is shorter than `minimumSize`.
bool FindResource(const uint8_t* block, uint32_t size, uint16_t id, uint32_t minimumSize, uint32_t* start,
                  uint32_t* dataSize)
{
    const Exiv2::byte* record = nullptr;
    uint32_t headerSize = 0;
    uint32_t recordSize = 0;
    try {
        if (Exiv2::Photoshop::locateIrb(block, long(size), id, &record, &headerSize, &recordSize) != 0 || !record)
            return false;
    } catch (...) {
        return false;
    }
    // The sum is made in 64 bits and checked against the block, so callers may touch `minimumSize`
    // bytes from `*start` without further checks. The outputs are set on success only.
    const uint64_t offset = uint64_t(record - block) + headerSize;
    if (recordSize < minimumSize || offset + recordSize > size)
        return false;
    *start = uint32_t(offset);
    *dataSize = recordSize;
    return true;
}

uint32_t FixedPointDpi(double dpi)
{
    // 16.16 fixed point: 72 dpi gives 72 x 65536 = 4718592. The negated test also sends NaN to 0,
    // and values from 65536 dpi upwards stop at the largest 32-bit number, since converting them
    // would be undefined.
    const double fixed = std::trunc(dpi * 65536.0);
    if (!(fixed > 0.0))
        return 0;
    return fixed >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(fixed);
}

// ---- Decoding ---------------------------------------------------------------------------------------

bool IsLab(PixelFormat format)
{
    return format.GetColourModel() == ColourModelLab;
}

// TIFF stores CIELab a and b signed; the colour engine wants them offset by half their range. The
// same flip turns them back.
void FlipLabChroma(uint8_t* data, int width, PixelFormat format)
{
    // Flipping the top bit adds half the range: signed -128 (0x80) becomes 0, 0 becomes 128 and
    // 127 (0x7F) becomes 255. Lightness in channel 0 and an alpha channel after b stay untouched,
    // so the channel count serves only as the step.
    const int channels = format.GetChannelCount();
    if (format.GetBitsPerChannel() == 16) {
        uint16_t* samples = reinterpret_cast<uint16_t*>(data);
        for (int x = 0; x < width; ++x) {
            samples[x * channels + 1] ^= 0x8000;
            samples[x * channels + 2] ^= 0x8000;
        }
    } else {
        for (int x = 0; x < width; ++x) {
            data[x * channels + 1] ^= 0x80;
            data[x * channels + 2] ^= 0x80;
        }
    }
}

// Red and blue change places: TIFF keeps R, G, B, A; PixelLayoutBGRA8 and PixelLayoutBGRA16 keep
// B, G, R, A.
void SwapRedBlue(uint8_t* data, int width, PixelFormat format)
{
    // Formats other than these two pass through unchanged, so callers need not test first.
    // Swapping twice restores the row, which is why the decoder and the encoder share this
    // function.
    if (format.HasId(PixelLayoutBGRA8)) {
        for (int x = 0; x < width; ++x)
            std::swap(data[x * 4], data[x * 4 + 2]);
    } else if (format.HasId(PixelLayoutBGRA16)) {
        uint16_t* samples = reinterpret_cast<uint16_t*>(data);
        for (int x = 0; x < width; ++x)
            std::swap(samples[x * 4], samples[x * 4 + 2]);
    }
}

}  // namespace

bool TifAllowsJpegCompression(PixelFormat format)
{
    // The encoder's Begin applies the same rule by itself, replacing JPEG by Deflate for formats
    // with alpha; the two must stay in step.
    return !format.HasAlpha();
}

// ---- TifCodec ---------------------------------------------------------------------------------------

FormatCodec* TifCodec::Create()
{
    // libtiff keeps these handlers for the whole process, not per file, so installing them again
    // with each codec object changes nothing.
    TIFFSetWarningHandler(TiffWarningHandler);
    TIFFSetErrorHandler(TiffErrorHandler);
    return new TifCodec;
}

string TifCodec::GetName() const
{
    return "TIFF - Tagged Image File Format";
}

FormatDecoder* TifCodec::CreateDecoder() const
{
    return new TifDecoder;
}

FormatEncoder* TifCodec::CreateEncoder() const
{
    return new TifEncoder;
}

string TifCodec::GetExtension() const
{
    return "tif;tiff";
}

// ---- TifDecoder -------------------------------------------------------------------------------------

TifDecoder::~TifDecoder()
{
    // Ended without EndDecoding: the stream may be gone already, so libtiff must not reach it.
    m_stream.file = nullptr;
    FreeBuffers();
}

void TifDecoder::FreeBuffers()
{
    // Leaves every pointer null and the list of handles empty, so it can run repeatedly: Open
    // starts with it, Close and the destructor end with it. TIFFClose still calls the client
    // procedures, so m_stream must be valid or have its file cleared by then.
    if (m_tif) {
        TIFFClose(m_tif);
        m_tif = nullptr;
    }
    std::free(m_raster);
    m_raster = nullptr;
    std::free(m_scanline);
    m_scanline = nullptr;
    std::free(m_tile);
    m_tile = nullptr;
    std::free(m_band);
    m_band = nullptr;
    m_bandFirstRow = -1;
    for (tiff* handle : m_planeHandles)
        TIFFClose(handle);
    m_planeHandles.clear();
}

void TifDecoder::Close(bool /*closeFile*/)
{
    FreeBuffers();
}

bool TifDecoder::IsBottomUp() const
{
    // These are the cases where a row can be had in any order at little cost: from decoded memory
    // or straight from uncompressed strips. In a compressed strip libtiff can only decode
    // forwards, so going back a row starts the strip again. The raster exists only after
    // PrepareRows.
    return m_compression == COMPRESSION_NONE || m_raster != nullptr || m_tiled;
}

bool TifDecoder::Open(int flags)
{
    // The fields below steer ReadRows and PrepareRows, so values of a former file must not survive
    // into this one, not even when the open fails early.
    FreeBuffers();
    m_extraSamples = 0;
    m_photometric = 0;
    m_compression = 0;
    m_sampleFormat = 1;
    m_useRgbaReader = false;
    m_dropExtraSamples = false;
    m_separatePlanes = false;
    m_floatGray = false;
    m_invertGray = false;
    m_channels = 0;
    m_tiled = false;
    if (!m_file)
        return false;

    uint8_t header[4];
    if (m_file->Read(header, 2) != 2 || m_file->Read(header + 2, 2) != 2)
        return ReportError(kCodecError, kFileTruncated);
    const bool bigEndian = header[0] == 'M' && header[1] == 'M';
    const bool littleEndian = header[0] == 'I' && header[1] == 'I';
    // Version 43 is BigTIFF, which this reader does not take.
    if ((!bigEndian && !littleEndian) || Get16(header + 2, bigEndian) != 42)
        return ReportError(kCodecError, kUnknownHeader);
    if (flags == kOpenProbe)
        return true;
    if (!m_info)
        return false;

    // A file is usually opened twice in a row (description, then rows): its header's messages are
    // shown the first time only.
    const std::string name = NameOf(m_file);
    {
        std::lock_guard<std::mutex> lock(s_lastFileNameLock);
        // An open that ends at the description or the metadata leaves the switch as it is set
        // here. It goes back on below, when rows are wanted, and in the encoder's Begin.
        TiffMessagesEnabled = name != TiffLastFileName.c_str();
        TiffLastFileName = name.c_str();
    }

    const uint16_t resolutionTags[2] = {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION};
    RawRational rawResolution[2];
    // Has to come before libtiff opens the file: it moves the file position, which is set back to
    // the start right after.
    ReadFirstDirectoryRationals(m_file, bigEndian, resolutionTags, rawResolution);

    m_file->Seek(0, IxaFile::kSeekStart);
    m_stream = TiffClientStream();
    m_stream.file = m_file;
    TiffErrorWatch watch;
    m_tif = OpenTiff(name.c_str(), "r", &m_stream);
    if (!m_tif) {
        // The header's message may have been shown when the file was opened before.
        return watch.Reported() ? false : ReportError(kCodecError, kUnknownHeader);
    }

    uint32_t count = 0;
    void* data = nullptr;
    // Kept in the image description first, because ReadPhotoshopResolution takes the block from
    // there and the encoder writes it back from there.
    if (TIFFGetField(m_tif, TIFFTAG_PHOTOSHOP, &count, &data) && data && count > 0 &&
        !m_info->SetPhotoshopResources(data, count))
        return ReportError(kCodecError, kNotEnoughMemory);

    uint16_t compression = COMPRESSION_NONE;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    m_compression = compression;
    // The description holds sides as int, so larger values are refused before the conversion. A
    // missing tag leaves 0 and ends here too.
    if (width == 0 || height == 0 || width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
        return ReportError(kCodecError, kUnknownHeader);

    double x = 0.0;
    double y = 0.0;
    SizeUnit xUnit = UnitNone;
    SizeUnit yUnit = UnitNone;
    uint16_t resolutionUnit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
    float xValue = 0.0f;
    float yValue = 0.0f;
    // Both directions and a real unit are needed. Otherwise the values stay 0 without a unit, and
    // ResolveDefaultResolution receives them like that.
    if ((resolutionUnit == RESUNIT_INCH || resolutionUnit == RESUNIT_CENTIMETER) &&
        TIFFGetField(m_tif, TIFFTAG_XRESOLUTION, &xValue) && TIFFGetField(m_tif, TIFFTAG_YRESOLUTION, &yValue)) {
        xUnit = yUnit = resolutionUnit == RESUNIT_CENTIMETER ? UnitPixelsPerCm : UnitPixelsPerInch;
        x = xValue;
        y = yValue;
        // A resolution written as n/0 means n; 1/0 and 0/0 mean nothing.
        double* values[2] = {&x, &y};
        for (int k = 0; k < 2; ++k) {
            // The file's own numbers replace what libtiff returned: 300/0 gives 300, 1/0 and 0/0
            // give 0. Entries with a proper denominator keep libtiff's value.
            if (rawResolution[k].found && rawResolution[k].denominator == 0)
                *values[k] = rawResolution[k].numerator > 1 ? double(rawResolution[k].numerator) : 0.0;
        }
    }
    ResolveDefaultResolution(x, xUnit, y, yUnit);

    uint32_t iccSize = 0;
    void* iccData = nullptr;
    const bool hasIcc = TIFFGetField(m_tif, TIFFTAG_ICCPROFILE, &iccSize, &iccData) && iccData && iccSize > 0;

    uint16_t samples = 1;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    uint16_t extraCount = 0;
    uint16_t* extraValues = nullptr;
    if (TIFFGetField(m_tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraValues) && extraCount > 0 && extraValues) {
        m_extraSamples = extraCount;
        // Only the kind of the first extra sample is kept; the encoder puts it into the
        // ExtraSamples tag when such an image is saved.
        m_info->SetAlphaKind(extraValues[0]);
    }
    uint16_t photometric = 0;
    uint16_t bits = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    m_photometric = photometric;
    m_sampleFormat = sampleFormat == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : sampleFormat;
    m_samplesPerPixel = samples;
    m_bitsPerSample = bits;
    m_planarConfig = planar;
    // With a single sample per pixel there is just one plane, so separate storage is the same as
    // interleaved and takes the simpler route.
    m_separatePlanes = planar == PLANARCONFIG_SEPARATE && samples > 1;

    PixelFormat format;
    if (!ChooseFormat(bits, samples, format))
        return false;

    SetImageInfo(int(width), int(height), format);
    SetResolution(xUnit, yUnit, x, y);
    // Comes after SetResolution on purpose: a Photoshop resolution other than zero replaces the
    // one from the TIFF tags.
    ReadPhotoshopResolution();
    if (hasIcc && !m_info->SetIccProfile(iccData, iccSize, "ICC Profile"))
        return ReportError(kCodecError, kNotEnoughMemory);
    if (flags == kOpenInfo)
        return true;

    // Metadata that cannot be read is no error; the image simply has none. The description takes
    // the object over only after a successful read, otherwise the pointer deletes it.
    std::unique_ptr<qmExiv> metadata(qmExiv::Create());
    if (metadata && metadata->ReadFrom(m_file))
        m_info->SetMetadata(metadata.release());
    if (flags == kOpenMetadata)
        return true;

    TiffMessagesEnabled = true;
    return PrepareRows();
}

bool TifDecoder::ChooseFormat(uint16_t bits, uint16_t samples, PixelFormat& format)
{
    const uint32_t extra = m_extraSamples;
    const bool none = extra == 0;
    const bool alpha = extra == 1;
    const bool more = extra >= 2;
    // Samples that carry colour: 5 samples with 1 extra leave 4, as CMYK with alpha has. More
    // extras than samples gives -1, which matches no branch below.
    const int colour = extra <= samples ? int(samples) - int(extra) : -1;
    const bool unsignedSamples = m_sampleFormat == SAMPLEFORMAT_UINT;
    const uint16_t photometric = m_photometric;
    bool isFloat = false;

    format = PixelFormat();
    if ((photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) && colour == 1) {
        // Min-is-white is handled in three places: 1 and 4 bits are turned round with the bit
        // order in ReadRows, plain 8-bit gray has a layout of its own, and the remaining integer
        // layouts set m_invertGray.
        const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        if (bits == 1 && none && unsignedSamples) {
            format = PixelFormat(PixelLayoutGray1);
        } else if (bits == 4 && none && unsignedSamples) {
            format = PixelFormat(PixelLayoutGray4);
        } else if (bits == 8 && unsignedSamples) {
            format = alpha ? PixelFormat(PixelLayoutGrayAlpha8)
                           : (minIsWhite ? kMinIsWhiteGray8 : PixelFormat(PixelLayoutGray8));
            // Gray with alpha has no min-is-white layout: the gray sample is turned round instead.
            m_invertGray = alpha && minIsWhite;
        } else if (bits == 16 && unsignedSamples) {
            format = alpha ? PixelFormat(PixelLayoutGrayAlpha16) : PixelFormat(PixelLayoutGray16);
            m_invertGray = minIsWhite;
        } else if (bits == 32 && none && unsignedSamples) {
            format = kGray32;
            m_invertGray = minIsWhite;
        } else if (bits == 32 && none && m_sampleFormat == SAMPLEFORMAT_IEEEFP) {
            format = PixelFormat(PixelLayoutGray16);
            isFloat = true;
        }
    } else if (photometric == PHOTOMETRIC_RGB && colour == 3 && unsignedSamples) {
        if (bits == 8)
            format = alpha ? PixelFormat(PixelLayoutBGRA8) : PixelFormat(PixelLayoutRGB8);
        else if (bits == 16)
            format = alpha ? PixelFormat(PixelLayoutBGRA16) : PixelFormat(PixelLayoutRGB16);
        else if (bits == 24 && none)
            format = kRgb24PerChannel;
        else if (bits == 32 && none)
            format = kRgb32PerChannel;
    } else if (photometric == PHOTOMETRIC_RGB && colour == 4 && none && unsignedSamples) {
        // The fourth colour sample is taken as alpha.
        if (bits == 8)
            format = PixelFormat(PixelLayoutBGRA8);
        else if (bits == 16)
            format = PixelFormat(PixelLayoutBGRA16);
    } else if (photometric == PHOTOMETRIC_SEPARATED && colour == 4 && unsignedSamples) {
        if (bits == 8)
            format = alpha ? CmykAlphaFormat8 : CmykFormat8;
        else if (bits == 16)
            format = alpha ? CmykAlphaFormat16 : CmykFormat16;
    } else if (photometric == PHOTOMETRIC_CIELAB && colour == 3 && unsignedSamples) {
        if (bits == 8)
            format = alpha ? LabAlphaFormat8 : LabFormat8;
        else if (bits == 16)
            format = alpha ? LabAlphaFormat16 : LabFormat16;
    }

    const bool tiled = TIFFIsTiled(m_tif) != 0;
    const bool rgbaBits = bits == 8 || (bits == 16 && photometric == PHOTOMETRIC_RGB);
    // 8-bit planes, and tiles, of a layout read by scan lines take that way too: the whole-image reader
    // would drop alpha after premultiplying by it, mix CMYK by its own rule and refuse CIELab planes.
    const bool wideRgbPlanes = m_planarConfig == PLANARCONFIG_SEPARATE && bits == 16;
    // Tiles are taken apart into scan lines sample by sample: only whole bytes can be.
    const bool packedTiles = tiled && bits % 8 != 0;
    // The fallback for what no branch above took, such as 8-bit palette or YCbCr images, and for
    // 16-bit RGB in separate planes. libtiff converts the whole image, so the result is 8-bit RGB,
    // and the flags for planes and inversion are cleared because ReadRows serves the raster alone.
    if ((wideRgbPlanes || !format.IsValid()) && rgbaBits) {
        char reason[1024];
        // Signed or floating-point samples would be read as unsigned integers.
        if (!unsignedSamples || !TIFFRGBAImageOK(m_tif, reason))
            return ReportError(kCodecError, kUnknownImageType);
        m_useRgbaReader = true;
        m_separatePlanes = false;
        m_invertGray = false;
        format = PixelFormat(PixelLayoutRGB8);
        return true;
    }
    // Packed tiles are refused here rather than failing on the first row.
    if (!format.IsValid() || packedTiles)
        return ReportError(kCodecError, kUnknownImageType);

    // With two or more extra samples none is taken as alpha: the format holds only the colour
    // samples and RearrangeSamples removes the rest.
    m_dropExtraSamples = more;
    m_channels = format.GetChannelCount();
    const int bytesPerSample = bits / 8;
    const int64_t scanline = int64_t(TIFFScanlineSize64(m_tif));
    uint32_t width = 0;
    TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &width);
    if (m_separatePlanes || m_dropExtraSamples || isFloat) {
        // Samples are rearranged sample by sample: only whole bytes can be.
        const int64_t expected = CheckedProduct(width, int64_t(bytesPerSample) * (m_separatePlanes ? 1 : samples));
        // The copy loops compute their own offsets, so libtiff's line must have exactly the size
        // they assume: 100 pixels of five 8-bit samples are 500 bytes interleaved, but 100 for one
        // plane. In the other case libtiff may write straight into the caller's row, so the line
        // must equal the packed row.
        if (bits % 8 != 0 || scanline <= 0 || scanline != expected)
            return ReportError(kCodecError, kUnknownImageType);
    } else if (scanline <= 0 || scanline != PackedRowBytes(width, format)) {
        return ReportError(kCodecError, kUnknownImageType);
    }
    m_floatGray = isFloat;
    m_tiled = tiled;
    return true;
}

bool TifDecoder::PrepareRows()
{
    if (m_useRgbaReader)
        return ReadWholeImage();
    if (m_tiled)
        return PrepareTiles();
    // A line buffer is made only where the samples have to be rearranged. Without one, ReadRows
    // lets libtiff decode into the caller's row, so m_scanline being null has a meaning there.
    if (m_separatePlanes || m_dropExtraSamples || m_floatGray) {
        const int64_t bytes = int64_t(TIFFScanlineSize64(m_tif));
        if (bytes <= 0 || !MemoryCanHold(bytes) || !(m_scanline = static_cast<uint8_t*>(std::malloc(size_t(bytes)))))
            return ReportError(kCodecError, kNotEnoughMemory);
    }
    return !m_separatePlanes || OpenPlaneHandles();
}

bool TifDecoder::ReadWholeImage()
{
    const uint64_t width = uint64_t(m_info->GetWidth());
    const uint64_t height = uint64_t(m_info->GetHeight());
    // libtiff addresses the raster with 32-bit pixel indexes.
    const uint64_t pixels = width * height;
    // Sides are at most INT32_MAX, so their product fits 64 bits. The largest raster allowed here
    // has 0xFFFFFFFF pixels of 4 bytes, and -1 stands for anything beyond it.
    const int64_t bytes = pixels > 0xFFFFFFFFu ? -1 : CheckedProduct(int64_t(pixels), 4);
    if (bytes <= 0 || !MemoryCanHold(bytes))
        return ReportError(kCodecError, kNotEnoughMemory);
    // Uncompressed data cannot hold more than the file does: a header that claims strips or tiles
    // beyond its end must not size a raster that the reader would then fail to fill.
    if (m_compression == COMPRESSION_NONE && !StoredDataLiesInFile())
        return ReportError(kCodecError, kFileTruncated);
    // Zeroed, so that no part of the heap can ever show through as pixels.
    m_raster = static_cast<uint32_t*>(std::calloc(size_t(pixels), 4));
    if (!m_raster)
        return ReportError(kCodecError, kNotEnoughMemory);
    // On failure the raster is freed and set to null, because ReadRows takes a raster that exists
    // as a complete image.
    TiffErrorWatch watch;
    // Stops at the first damaged strip or tile: a whole-image read either delivers the image or fails.
    if (TIFFReadRGBAImage(m_tif, uint32_t(width), uint32_t(height), m_raster, 1) != 1) {
        std::free(m_raster);
        m_raster = nullptr;
        return watch.Reported() ? false : ReportError(kCodecError, kFileTruncated);
    }
    return true;
}

bool TifDecoder::PrepareTiles()
{
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    if (!TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &tileLength) ||
        tileWidth == 0 || tileLength == 0)
        return ReportError(kCodecError, kUnknownImageType);
    const int64_t tileBytes = int64_t(TIFFTileSize64(m_tif));
    const int64_t tileRowBytes = int64_t(TIFFTileRowSize64(m_tif));
    const int64_t lineBytes = int64_t(TIFFScanlineSize64(m_tif));
    const int bytes = m_bitsPerSample / 8;
    const int perPixel = m_separatePlanes ? 1 : m_samplesPerPixel;
    // ReadTileBand copies with offsets computed from these sizes, so libtiff's numbers must agree
    // with them. A 256 x 256 tile of 8-bit RGB has rows of 768 bytes and 196608 bytes in all.
    if (tileBytes <= 0 || tileRowBytes != CheckedProduct(tileWidth, int64_t(bytes) * perPixel) ||
        tileBytes != CheckedProduct(tileRowBytes, tileLength) ||
        lineBytes != CheckedProduct(m_info->GetWidth(), int64_t(bytes) * perPixel))
        return ReportError(kCodecError, kUnknownImageType);
    // Tiles the file cannot hold must not size the buffers that would receive them; an uncompressed
    // tile holds its samples as they stand, so it cannot be larger than the file either.
    const int64_t length = m_file->Length();
    if (!StoredDataLiesInFile() || (m_compression == COMPRESSION_NONE && tileBytes > length))
        return ReportError(kCodecError, kFileTruncated);
    const int planes = m_separatePlanes ? m_channels : 1;
    // The band holds one row of tiles joined into full lines, plane after plane. An image 1000
    // pixels wide with 8-bit RGB and tiles 256 rows long needs 3000 x 256 = 768000 bytes; an image
    // lower than a tile needs only its own height.
    const int64_t bandRows = std::min<int64_t>(tileLength, m_info->GetHeight());
    const int64_t bandBytes = CheckedProduct(CheckedProduct(lineBytes, bandRows), planes);
    // Both buffers live at the same time, so their sum is tested as well as each of them.
    if (bandBytes <= 0 || !MemoryCanHold(bandBytes) || !MemoryCanHold(tileBytes) ||
        !MemoryCanHold(bandBytes + tileBytes))
        return ReportError(kCodecError, kNotEnoughMemory);
    m_tile = static_cast<uint8_t*>(std::malloc(size_t(tileBytes)));
    m_band = static_cast<uint8_t*>(std::malloc(size_t(bandBytes)));
    if (!m_tile || !m_band)
        return ReportError(kCodecError, kNotEnoughMemory);
    m_tileWidth = tileWidth;
    m_tileLength = tileLength;
    m_tileBytes = tileBytes;
    m_lineBytes = lineBytes;
    m_bandPlanes = planes;
    m_bandFirstRow = -1;
    return true;
}

bool TifDecoder::ReadTileBand(int firstRow)
{
    // The band counts as empty until every tile has arrived. After a failure in the middle, the
    // next request reads it again instead of using lines of two different bands.
    m_bandFirstRow = -1;
    const int width = m_info->GetWidth();
    // The last band is usually shorter: with 600 rows and tiles of 256, the band from row 512 has
    // 88. Rows and columns of padding in edge tiles are not copied.
    const int rows = int(std::min<int64_t>(m_tileLength, int64_t(m_info->GetHeight()) - firstRow));
    // Bytes of one pixel within one plane: all samples when interleaved, a single sample when
    // planes are separate, since m_lineBytes was checked for that.
    const int pixelBytes = int(m_lineBytes / width);
    const int64_t tileRowBytes = int64_t(m_tileWidth) * pixelBytes;
    // The distance between planes uses the full band height even for a short last band.
    // TiledScanline computes the same distance, so change both together.
    const int64_t planeBytes = m_lineBytes * std::min<int64_t>(m_tileLength, m_info->GetHeight());
    for (int plane = 0; plane < m_bandPlanes; ++plane) {
        uint8_t* band = m_band + plane * planeBytes;
        for (int64_t x = 0; x < width; x += m_tileWidth) {
            const uint32_t tile = TIFFComputeTile(m_tif, uint32_t(x), uint32_t(firstRow), 0, uint16_t(plane));
            // Edge tiles are stored whole: anything shorter was cut off.
            if (TIFFReadEncodedTile(m_tif, tile, m_tile, tmsize_t(m_tileBytes)) != tmsize_t(m_tileBytes))
                return false;
            // At the right edge only the image's part of a tile is taken: width 1000 and tiles of
            // 256 leave 1000 - 768 = 232 pixels.
            const size_t copied = size_t(std::min<int64_t>(m_tileWidth, width - x) * pixelBytes);
            for (int r = 0; r < rows; ++r)
                std::memcpy(band + r * m_lineBytes + x * pixelBytes, m_tile + r * tileRowBytes, copied);
        }
    }
    m_bandFirstRow = firstRow;
    return true;
}

const uint8_t* TifDecoder::TiledScanline(int index, int plane)
{
    const int firstRow = int(index - index % int64_t(m_tileLength));
    if (firstRow != m_bandFirstRow && !ReadTileBand(firstRow))
        return nullptr;
    const int64_t planeBytes = m_lineBytes * std::min<int64_t>(m_tileLength, m_info->GetHeight());
    return m_band + plane * planeBytes + (index - firstRow) * m_lineBytes;
}

bool TifDecoder::StoredDataLiesInFile() const
{
    const int64_t length = m_file->Length();
    if (length < 0)
        return false;
    const uint32_t count = TIFFIsTiled(m_tif) ? TIFFNumberOfTiles(m_tif) : TIFFNumberOfStrips(m_tif);
    for (uint32_t i = 0; i < count; ++i) {
        // The size is compared with what is left after the offset, because adding the two could
        // wrap round. One strip or tile outside the file is enough to fail.
        const uint64_t offset = TIFFGetStrileOffset(m_tif, i);
        const uint64_t bytes = TIFFGetStrileByteCount(m_tif, i);
        if (offset > uint64_t(length) || bytes > uint64_t(length) - offset)
            return false;
    }
    return true;
}

void TifDecoder::ReadPhotoshopResolution()
{
    DataBlock* resources = m_info->GetPhotoshopResources();
    if (!resources || !IsImageResourceBlock(resources->GetData(), resources->GetSize()))
        return;
    uint32_t start = 0;
    uint32_t size = 0;
    // At least 16 bytes are asked for, since both directions up to the last display unit are read
    // or skipped below without another check.
    if (!FindResource(resources->GetData(), resources->GetSize(), 1005, 16, &start, &size))
        return;
    const uint8_t* info = resources->GetData() + start;
    // ResolutionInfo: 16.16 pixels per inch and a display unit for each direction.
    const uint32_t xFixed = GetBE32(info);
    const uint32_t yFixed = GetBE32(info + 8);
    SizeUnit xUnit = UnitCodeToResolutionUnit(Get16(info + 4, true));
    SizeUnit yUnit = UnitCodeToResolutionUnit(Get16(info + 12, true));
    // For example, 0x00480000 is 4718592, and divided by 65536 that is 72 pixels per inch, then
    // converted to the unit the resource names for this direction.
    double x = ConvertResolution(UnitPixelsPerInch, xUnit, xFixed / 65536.0);
    double y = ConvertResolution(UnitPixelsPerInch, yUnit, yFixed / 65536.0);
    ResolveDefaultResolution(x, xUnit, y, yUnit);
    // A zero means that the resource says nothing for this direction, so the value from the TIFF
    // tags stays.
    if (xFixed != 0)
        m_info->SetXResolution(xUnit, x);
    if (yFixed != 0)
        m_info->SetYResolution(yUnit, y);
}

bool TifDecoder::OpenPlaneHandles()
{
    // The directory was read and reported on when the file was opened; reading it again must not
    // repeat its warnings. Memory mapping stays off: the handles share one file and its one mapping.
    TiffMessagesEnabled = false;
    const std::string name = NameOf(m_file);
    bool ok = true;
    // Plane 0 uses m_tif and each further plane has its own handle, so CMYK opens three more. A
    // handle keeps one strip in decoding at a time; taking all planes of a row through a single
    // one would start compressed strips over again for every row. Handles opened before a failure
    // are closed by FreeBuffers.
    for (int s = 1; s < m_channels && ok; ++s) {
        // libtiff reads the header from where the stream stands.
        tiff* handle = m_file->Seek(0, IxaFile::kSeekStart) == 0 ? OpenTiff(name.c_str(), "rm", &m_stream) : nullptr;
        ok = handle != nullptr;
        if (ok)
            m_planeHandles.push_back(handle);
    }
    TiffMessagesEnabled = true;
    return ok || ReportError(kCodecError, kUnknownHeader);
}

bool TifDecoder::ReadSeparatePlanes(int index, uint8_t* target)
{
    const int bytes = m_bitsPerSample / 8;
    const int width = m_info->GetWidth();
    // Interleaves the planes: sample s of pixel x goes to x * pixelBytes + s * bytes. In 16-bit
    // CMYK the fourth sample of pixel 1 lands at 8 + 6 = 14. The result is in TIFF order; ReadRows
    // still swaps red and blue and flips Lab chroma.
    const int64_t pixelBytes = int64_t(m_channels) * bytes;
    for (int s = 0; s < m_channels; ++s) {
        const uint8_t* from = m_scanline;
        if (m_tiled) {
            if (!(from = TiledScanline(index, s)))
                return false;
        } else {
            tiff* handle = s == 0 ? m_tif : m_planeHandles[size_t(s - 1)];
            if (TIFFReadScanline(handle, m_scanline, uint32_t(index), uint16_t(s)) != 1)
                return false;
        }
        uint8_t* to = target + s * bytes;
        if (bytes == 1) {
            for (int x = 0; x < width; ++x)
                to[x * pixelBytes] = from[x];
        } else {
            for (int x = 0; x < width; ++x)
                std::memcpy(to + x * pixelBytes, from + int64_t(x) * bytes, size_t(bytes));
        }
    }
    return true;
}

void TifDecoder::RearrangeSamples(const uint8_t* line, uint8_t* target) const
{
    const int width = m_info->GetWidth();
    if (m_floatGray) {
        // Values are taken as they stand, not scaled from 0..1.
        const float* from = reinterpret_cast<const float*>(line);
        uint16_t* to = reinterpret_cast<uint16_t*>(target);
        for (int x = 0; x < width; ++x) {
            const float value = from[x];
            // Fractions are cut off, so 300.7 becomes 300. The negated comparison sends NaN to 0
            // together with negative values, and the upper limit is tested before a conversion
            // that could not hold the value.
            to[x] = !(value > 0.0f) ? 0 : value >= 65535.0f ? 65535 : uint16_t(value);
        }
        return;
    }
    // Dropped extra samples follow the kept ones in every pixel.
    const int bytes = m_bitsPerSample / 8;
    // With five 8-bit samples of which three are colour, each pixel is 5 bytes apart in the line
    // and 3 in the target.
    const int64_t stride = int64_t(m_samplesPerPixel) * bytes;
    const int64_t keep = int64_t(m_channels) * bytes;
    for (int x = 0; x < width; ++x)
        std::memcpy(target + x * keep, line + x * stride, size_t(keep));
}

namespace {

void InvertGray(uint8_t* data, int width, PixelFormat format)
{
    // Only gray is complemented (0 becomes 255); in the layouts with alpha the step of two leaves
    // every second sample alone. Other formats pass unchanged.
    if (format.HasId(PixelLayoutGrayAlpha8)) {
        for (int x = 0; x < width; ++x)
            data[x * 2] = uint8_t(~data[x * 2]);
    } else if (format.HasId(PixelLayoutGray16) || format.HasId(PixelLayoutGrayAlpha16)) {
        const int step = format.HasId(PixelLayoutGrayAlpha16) ? 2 : 1;
        uint16_t* samples = reinterpret_cast<uint16_t*>(data);
        for (int x = 0; x < width; ++x)
            samples[x * step] = uint16_t(~samples[x * step]);
    } else if (format.IsSameAs(kGray32)) {
        uint32_t* samples = reinterpret_cast<uint32_t*>(data);
        for (int x = 0; x < width; ++x)
            samples[x] = ~samples[x];
    }
}

}  // namespace

bool TifDecoder::ReadRows(int index, PixelRow& row)
{
    if (!m_info || index < 0 || index >= m_info->GetHeight() || !row.GetData())
        return false;
    const int width = m_info->GetWidth();
    const int height = m_info->GetHeight();
    const PixelFormat format = m_info->GetPixelFormat();
    uint8_t* target = row.GetData();
    if (m_raster) {
        // The raster is stored bottom-up.
        const uint32_t* from = m_raster + uint64_t(height - 1 - index) * uint64_t(width);
        for (int x = 0; x < width; ++x, target += 3) {
            target[0] = uint8_t(TIFFGetR(from[x]));
            target[1] = uint8_t(TIFFGetG(from[x]));
            target[2] = uint8_t(TIFFGetB(from[x]));
        }
        return true;
    }
    if (!m_tif)
        return false;

    TiffErrorWatch watch;
    bool ok;
    // Separate planes need no second pass: they are already put together in the target, and
    // channels beyond m_channels are never read.
    const bool rearranged = !m_separatePlanes && (m_dropExtraSamples || m_floatGray);
    const uint8_t* line = m_scanline;
    if (m_separatePlanes)
        ok = ReadSeparatePlanes(index, target);
    else if (m_tiled)
        ok = (line = TiledScanline(index, 0)) != nullptr;
    else
        ok = TIFFReadScanline(m_tif, m_scanline ? m_scanline : target, uint32_t(index), 0) == 1;
    if (!ok)
        return watch.Reported() ? false : ReportError(kCodecError, kFileTruncated);
    if (rearranged)
        RearrangeSamples(line, target);
    else if (m_tiled && !m_separatePlanes)
        std::memcpy(target, line, size_t(m_lineBytes));

    const int bitsPerPixel = format.GetBitsPerPixel();
    // Applies to 1-bit and 4-bit gray. Min-is-white is passed along here, because ChooseFormat
    // does not set m_invertGray for these depths.
    if (bitsPerPixel <= 7) {
        // TIFF packs the first pixel into the highest bits, the program into the lowest.
        ReversePixelOrderInBytes(target, size_t(PackedRowBytes(width, bitsPerPixel)), bitsPerPixel,
                                 m_photometric == PHOTOMETRIC_MINISWHITE);
    }
    if (m_invertGray)
        InvertGray(target, width, format);
    // The conversions run on the finished row, after samples were gathered from planes, tiles or
    // the line buffer, since they rely on the final layout of the format.
    SwapRedBlue(target, width, format);
    if (IsLab(format))
        FlipLabChroma(target, width, format);
    return true;
}

// ---- TifEncoder -------------------------------------------------------------------------------------

namespace {

// What Begin needs for one format it can write. samplesPerPixel includes alpha, so CMYK with alpha
// has 5.
struct TiffLayout {
    PixelFormat format;
    uint16_t bitsPerSample;
    uint16_t photometric;
    uint16_t samplesPerPixel;
};

// In the order the encoder lists its formats.
const std::vector<TiffLayout>& EncoderLayouts()
{
    static const std::vector<TiffLayout> layouts = {
        {PixelFormat(PixelLayoutGray8), 8, PHOTOMETRIC_MINISBLACK, 1},
        {PixelFormat(PixelLayoutRGB8), 8, PHOTOMETRIC_RGB, 3},
        {PixelFormat(PixelLayoutBGRA8), 8, PHOTOMETRIC_RGB, 4},
        {CmykFormat8, 8, PHOTOMETRIC_SEPARATED, 4},
        {CmykAlphaFormat8, 8, PHOTOMETRIC_SEPARATED, 5},
        {PixelFormat(PixelLayoutCMYK8), 8, PHOTOMETRIC_SEPARATED, 4},
        {PixelFormat(PixelLayoutGray16), 16, PHOTOMETRIC_MINISBLACK, 1},
        {PixelFormat(PixelLayoutRGB16), 16, PHOTOMETRIC_RGB, 3},
        {PixelFormat(PixelLayoutBGRA16), 16, PHOTOMETRIC_RGB, 4},
        {CmykFormat16, 16, PHOTOMETRIC_SEPARATED, 4},
        {CmykAlphaFormat16, 16, PHOTOMETRIC_SEPARATED, 5},
        {PixelFormat(PixelLayoutCMYK16), 16, PHOTOMETRIC_SEPARATED, 4},
        {LabFormat8, 8, PHOTOMETRIC_CIELAB, 3},
        {LabFormat16, 16, PHOTOMETRIC_CIELAB, 3},
        {LabAlphaFormat8, 8, PHOTOMETRIC_CIELAB, 4},
        {LabAlphaFormat16, 16, PHOTOMETRIC_CIELAB, 4},
    };
    return layouts;
}

const PixelFormat* EncoderFormats()
{
    // Built from the layout table, so the list and GetAcceptedFormatCount always agree. Being
    // static, it keeps the returned pointer valid for the rest of the run.
    static const std::vector<PixelFormat> formats = [] {
        std::vector<PixelFormat> list;
        for (const TiffLayout& layout : EncoderLayouts())
            list.push_back(layout.format);
        return list;
    }();
    return formats.data();
}

const TiffLayout* FindLayout(PixelFormat format)
{
    for (const TiffLayout& layout : EncoderLayouts()) {
        // The pointer leads into the static table and needs no freeing; null means a format the
        // encoder does not write.
        if (layout.format.IsSameAs(format))
            return &layout;
    }
    return nullptr;
}

// Uncompressed strips beyond this many bytes would pass what 32-bit TIFF offsets can address.
constexpr int64_t kLargestUncompressedImage = 0x7FFF0000;

}  // namespace

TifEncoder::~TifEncoder()
{
    if (m_tif) {
        // Never finished: the stream may be gone already, so nothing may reach it.
        m_stream.file = nullptr;
        m_stream.writesRefused = true;
        // TIFFClose would try to finish the file and complain about each refused write. The
        // messages are off for this call only, and the former state comes back afterwards.
        const bool messages = TiffMessagesEnabled.exchange(false);
        TIFFClose(m_tif);
        TiffMessagesEnabled = messages;
        m_tif = nullptr;
    }
    std::free(m_rowBuffer);
}

int TifEncoder::GetAcceptedFormatCount() const
{
    return int(EncoderLayouts().size());
}

const PixelFormat* TifEncoder::GetAcceptedFormats() const
{
    return EncoderFormats();
}

bool TifEncoder::Begin()
{
    if (!m_info || !m_file)
        return false;
    // Messages muted for a repeated description read must not hide write errors.
    TiffMessagesEnabled = true;
    const PixelFormat format = m_info->GetPixelFormat();
    const TiffLayout* layout = FindLayout(format);
    if (!layout)
        return ReportError(kCodecError, kUnknownImageType);
    const int width = m_info->GetWidth();
    const int height = m_info->GetHeight();
    if (width <= 0 || height <= 0)
        return ReportError(kCodecError, kUnknownImageType);
    m_rowBytes = PackedRowBytes(width, format);
    // WriteRows changes red, blue and Lab chroma in place, and the caller's row is const, so one
    // row's buffer is needed for the whole file.
    if (m_rowBytes <= 0 || !MemoryCanHold(m_rowBytes) ||
        !(m_rowBuffer = static_cast<uint8_t*>(std::malloc(size_t(m_rowBytes)))))
        return ReportError(kCodecError, kNotEnoughMemory);

    const int order = TiffByteOrderSetting;
    // "wl" and "wb" force little or big endian; plain "w" takes the machine's own order.
    const char* mode = order == 'l' ? "wl" : order == 'b' ? "wb" : "w";
    m_stream = TiffClientStream();
    m_stream.file = m_file;
    // Setting the encoder makes this an output stream: the write procedure works, gaps are filled
    // with zeros and reads are refused.
    m_stream.encoder = this;
    TiffErrorWatch watch;
    m_tif = OpenTiff(NameOf(m_file).c_str(), mode, &m_stream);
    if (!m_tif)
        return watch.Reported() ? false : ReportError(kCodecError, kFileWriteError);

    TIFFSetField(m_tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(m_tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    if (HasMatchingIccProfile())
        TIFFSetField(m_tif, TIFFTAG_ICCPROFILE, uint32_t(m_info->GetIccSize()), m_info->GetIccData());
    WritePhotoshopResources();
    TIFFSetField(m_tif, TIFFTAG_BITSPERSAMPLE, layout->bitsPerSample);
    TIFFSetField(m_tif, TIFFTAG_PHOTOMETRIC, layout->photometric);
    TIFFSetField(m_tif, TIFFTAG_SAMPLESPERPIXEL, layout->samplesPerPixel);

    // JPEG is taken for 8 bits only, so with that setting a 16-bit image first falls to no
    // compression. The block below then moves it to Deflate if it is too large: 30000 x 30000
    // pixels of 8-bit RGB are 2.7 billion bytes, above the limit of about 2.15 billion. LZW and
    // Deflate stay as chosen at any size.
    const int setting = TiffCompressionSetting;
    uint16_t compression = COMPRESSION_NONE;
    if (setting == kTiffCompressionLzw)
        compression = COMPRESSION_LZW;
    else if (setting == kTiffCompressionZip)
        compression = COMPRESSION_DEFLATE;  // 32946
    else if (setting == kTiffCompressionJpeg && layout->bitsPerSample == 8)
        compression = COMPRESSION_JPEG;
    if (setting != kTiffCompressionLzw && setting != kTiffCompressionZip) {
        const int64_t imageBytes =
            CheckedProduct(CheckedProduct(height, width), int64_t(layout->bitsPerSample / 8) * layout->samplesPerPixel);
        if (compression == COMPRESSION_NONE && (imageBytes < 0 || imageBytes > kLargestUncompressedImage))
            compression = COMPRESSION_DEFLATE;
        if (compression == COMPRESSION_JPEG && format.HasAlpha())
            compression = COMPRESSION_DEFLATE;
    }
    TIFFSetField(m_tif, TIFFTAG_COMPRESSION, compression);
    // The quality tag belongs to libtiff's JPEG codec and is known only once the compression has
    // been set, so the order matters.
    if (compression == COMPRESSION_JPEG)
        TIFFSetField(m_tif, TIFFTAG_JPEGQUALITY, int(TiffJpegQualitySetting));
    TIFFSetField(m_tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));

    // As many rows as fit into 8 KiB; JPEG strips hold whole blocks of 8 rows.
    const int64_t stripLineBytes = (int64_t(layout->bitsPerSample) * layout->samplesPerPixel * width + 7) / 8;
    // The width is positive, so the divisor is at least 1. A line of 3000 bytes gives 2 rows,
    // which JPEG raises to 8; 100 gray pixels give 81 rows, which JPEG rounds up to 88. Lines
    // longer than 8 KiB give 0, corrected to one row or one block.
    int64_t rowsPerStrip = 8192 / stripLineBytes;
    if (compression == COMPRESSION_JPEG)
        rowsPerStrip = rowsPerStrip == 0 ? 8 : (rowsPerStrip + 7) / 8 * 8;
    else
        rowsPerStrip = std::max<int64_t>(rowsPerStrip, 1);
    TIFFSetField(m_tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));

    const SizeUnit unit = m_info->GetXResolutionUnit();
    TIFFSetField(m_tif, TIFFTAG_XRESOLUTION, m_info->GetXResolution());
    // TIFF has one unit for both directions, so the vertical value is converted to the horizontal
    // one's unit.
    TIFFSetField(m_tif, TIFFTAG_YRESOLUTION, m_info->GetYResolution(unit));
    TIFFSetField(m_tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(m_tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(ResolutionUnitToTiff(unit)));
    if (format.HasAlpha()) {
        const uint32_t kind = m_info->GetAlphaKind();
        // Lab alpha is always marked as unassociated. Other formats keep the kind the description
        // holds, and a number above 2, which TIFF does not define, is written as 0, unspecified.
        const uint16_t extra = IsLab(format) ? uint16_t(EXTRASAMPLE_UNASSALPHA) : kind <= 2 ? uint16_t(kind) : 0;
        TIFFSetField(m_tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }

    qmMetadata* metadata = m_info->GetMetadata();
    if (metadata && (metadata->HasExif() || metadata->HasIptc() || metadata->HasXmp())) {
        // Has to precede the writing, so that the metadata carries the same resolution as the tags
        // above.
        metadata->SetResolution(*m_info);
        WriteTiffMetadata(m_tif, metadata->GetCollections());
    }
    // The directory is written once, when the file is finished. An early copy would end up unused
    // (libtiff moves the directory to the end when it completes it), and writing the directory twice
    // swaps the ExtraSamples values of a big-endian file back into the machine's byte order.
    return true;
}

void TifEncoder::WritePhotoshopResources()
{
    const DataBlock* resources = m_info->GetPhotoshopResources();
    if (!resources || !IsImageResourceBlock(resources->GetData(), resources->GetSize()))
        return;
    // The edits are made in a copy: the description's own block stays as it was and can be used
    // for another save.
    std::vector<uint8_t> block(resources->GetData(), resources->GetData() + resources->GetSize());
    const uint32_t size = uint32_t(block.size());
    uint32_t start = 0;
    uint32_t dataSize = 0;
    if (FindResource(block.data(), size, 1005, 16, &start, &dataSize)) {
        uint8_t* info = block.data() + start;
        // The display units at offsets 6 and 14 stay as they were.
        PutBE32(info, FixedPointDpi(m_info->GetXResolutionDpi()));
        // The layout mirrors ReadPhotoshopResolution: the numbers are in dots per inch whatever
        // the unit, and the unit code only says how to show them.
        PutBE16(info + 4, uint16_t(ResolutionUnitToUnitCode(m_info->GetXResolutionUnit())));
        PutBE32(info + 8, FixedPointDpi(m_info->GetYResolutionDpi()));
        PutBE16(info + 12, uint16_t(ResolutionUnitToUnitCode(m_info->GetYResolutionUnit())));
    }
    if (FindResource(block.data(), size, 1032, 16, &start, &dataSize)) {
        uint8_t* grid = block.data() + start;
        // Guides sit at 1/32 pixel positions of the image before it was resized.
        const uint64_t count = std::min<uint64_t>(GetBE32(grid + 12), (dataSize - 16) / 5);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* guide = grid + 16 + i * 5;
            const uint8_t direction = guide[4];
            if (direction > 1)
                continue;
            const double scale = direction == 0 ? m_horizontalScale : m_verticalScale;
            // Rounds to the nearest unit: a guide at 3200 (pixel 100) goes to 1600 when the scale
            // is 0.5. The limits are applied before the conversion, which could not hold larger
            // values.
            const double position = std::floor(double(int32_t(GetBE32(guide))) * scale + 0.5);
            const double clamped = std::max(-2147483648.0, std::min(2147483647.0, position));
            PutBE32(guide, uint32_t(int32_t(clamped)));
        }
    }
    try {
        // The IPTC data travels in its own tag.
        const Exiv2::DataBuf cleaned = Exiv2::Photoshop::setIptcIrb(block.data(), long(size), Exiv2::IptcData());
        if (cleaned.pData_ && cleaned.size_ > 0)
            TIFFSetField(m_tif, TIFFTAG_PHOTOSHOP, uint32_t(cleaned.size_), cleaned.pData_);
    } catch (...) {
    }
}

bool TifEncoder::WriteRows(const PixelRow& row)
{
    if (!m_tif || !m_rowBuffer || !row.GetData() || row.GetByteCount() < m_rowBytes)
        return false;
    const PixelFormat format = m_info->GetPixelFormat();
    const int width = m_info->GetWidth();
    std::memcpy(m_rowBuffer, row.GetData(), size_t(m_rowBytes));
    SwapRedBlue(m_rowBuffer, width, format);
    if (IsLab(format))
        FlipLabChroma(m_rowBuffer, width, format);
    TiffErrorWatch watch;
    // Compressed strips can only be written forwards, so rows have to arrive in ascending order.
    if (TIFFWriteScanline(m_tif, m_rowBuffer, uint32_t(GetRowIndex()), 0) != 1)
        return watch.Reported() ? false : ReportError(kCodecError, kFileWriteError);
    return true;
}

bool TifEncoder::Finish(bool /*closeFile*/)
{
    if (!m_tif)
        return true;
    const bool messages = CodecMessagesEnabled;
    if (!IsLastLine())
        CodecMessagesEnabled = false;
    // Writes out the buffered strip and the directory here, where a failure can still be returned;
    // Close has no result. When the image was cut short, libtiff's messages are silenced for the
    // flush, but the error below is reported with the former setting.
    const bool ok = TIFFFlush(m_tif) == 1;
    CodecMessagesEnabled = messages;
    return ok || ReportError(kCodecError, kFileWriteError);
}

void TifEncoder::Close(bool /*closeFile*/)
{
    if (m_tif) {
        // A failed file only has its handle freed, with writes refused and messages off. Otherwise
        // TIFFClose may still write what is pending, so the stream must be alive until here,
        // unlike in the destructor.
        if (HasFailed()) {
            // A failed file is abandoned as it stands: libtiff's clean-up may not complete it.
            m_stream.writesRefused = true;
            const bool messages = TiffMessagesEnabled.exchange(false);
            TIFFClose(m_tif);
            TiffMessagesEnabled = messages;
        } else {
            const bool messages = CodecMessagesEnabled;
            if (!IsLastLine())
                CodecMessagesEnabled = false;
            TIFFClose(m_tif);
            CodecMessagesEnabled = messages;
        }
        // Cleared so that the destructor does not close the handle a second time, and so that a
        // later Finish has nothing to do.
        m_tif = nullptr;
    }
    std::free(m_rowBuffer);
    m_rowBuffer = nullptr;
}

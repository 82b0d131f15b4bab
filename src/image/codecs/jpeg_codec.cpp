#include "image/codecs/jpeg_codec.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <wx/string.h>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/encoder_settings.h"
#include "image/exiv_metadata.h"
#include "image/jpeg_icc_markers.h"

namespace {

constexpr uint32_t kSourceBufferBytes = 2048;
constexpr size_t kDestinationBufferBytes = 4096;

// Exif tags that carry the resolution when the JFIF header names no unit.
constexpr uint16_t kExifXResolution = 282;
constexpr uint16_t kExifYResolution = 283;
constexpr uint16_t kExifResolutionUnit = 296;

// libjpeg's error manager with the way back into this codec. libjpeg hands callbacks a pointer to the
// public part, which is therefore the first member.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    FormatBase* owner;                // receives libjpeg's warnings
    char message[JMSG_LENGTH_MAX];    // the text of the error that ended the last library call
};

JpegErrorManager* ErrorManagerOf(j_common_ptr common)
{
    return reinterpret_cast<JpegErrorManager*>(common->err);
}

// libjpeg cannot continue after an error: the text is kept and control goes back to the CallJpeg that
// started the failing call. Only C frames and callbacks that own nothing lie in between.
[[noreturn]] void JpegErrorExit(j_common_ptr common)
{
    JpegErrorManager* error = ErrorManagerOf(common);
    const int code = error->pub.msg_code;
    if (code == JERR_FILE_WRITE) {
        std::snprintf(error->message, sizeof error->message, "%s", kFileWriteErrorDiskFull);
    } else if (code == JWRN_JPEG_EOF) {
        // Raised by the data source itself when a cut file is not to be decoded on (see below).
        std::snprintf(error->message, sizeof error->message, "%s", kImageDataEndsEarly);
    } else if (code == JERR_NO_BACKING_STORE) {
        // libjpeg asks for backing store only when its memory bound is exceeded.
        std::snprintf(error->message, sizeof error->message, "%s", kNotEnoughMemory);
    } else {
        (*error->pub.format_message)(common, error->message);
    }
    std::longjmp(error->jump, 1);
}

// libjpeg's emit_message passes on the first warning of an object (traces stay off): a damaged stream
// is named once instead of once per block.
void JpegOutputMessage(j_common_ptr common) noexcept
{
    JpegErrorManager* error = ErrorManagerOf(common);
    char text[JMSG_LENGTH_MAX];
    (*error->pub.format_message)(common, text);
    if (!error->owner)
        return;
    try {
        error->owner->ReportError(kCodecWarning, text);
    } catch (...) {
        // A hook that throws must not unwind through libjpeg.
    }
}

void InitErrorManager(JpegErrorManager& error, FormatBase* owner)
{
    jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegErrorExit;
    error.pub.output_message = JpegOutputMessage;
    error.owner = owner;
    error.message[0] = '\0';
}

// Runs library calls that may end in JpegErrorExit; false when one did. The body holds nothing that
// needs destroying: a long jump out of it skips no destructor.
template <class Body>
bool CallJpeg(JpegErrorManager& error, Body&& body)
{
    if (setjmp(error.jump) != 0)
        return false;
    body();
    return true;
}

}  // namespace

// ---- Library state -----------------------------------------------------------------------------------

struct JpegFileSource {
    jpeg_source_mgr pub;
    JOCTET* buffer;  // kSourceBufferBytes, owned by the decoder's state
    IxaFile* file;
    bool atEnd;      // the buffer holds the end-of-image marker put in for a stream that ended
};

struct JpegDecompressState {
    JpegErrorManager error;
    jpeg_decompress_struct decompressor;
    JOCTET* sourceBuffer;
    bool started;  // jpeg_start_decompress succeeded: scan lines may be read
    bool failed;   // libjpeg gave up: the object may only be destroyed
};

struct JpegFileDestination {
    jpeg_destination_mgr pub;
    JpgEncoder* encoder;
    JOCTET* buffer;  // kDestinationBufferBytes from libjpeg's per-image pool
};

struct JpegCompressState {
    JpegErrorManager error;
    jpeg_compress_struct compressor;
    int components;
    bool started;
    bool failed;
};

namespace {

// ---- Source manager over an IxaFile ------------------------------------------------------------------

void InitSource(j_decompress_ptr) noexcept {}

// A stream that ends early reads on as an end-of-image marker, so a cut file decodes as far as it goes;
// libjpeg's own warning names the cut. Where a cut file is an error the decoding ends here instead:
// libjpeg has read everything up to the end of the file and still wants more, so image data is missing
// (a stream that was whole would have ended at its own end-of-image marker before asking).
boolean FillInputBuffer(j_decompress_ptr decompressor)
{
    JpegFileSource* source = reinterpret_cast<JpegFileSource*>(decompressor->src);
    uint32_t count = 0;
    try {
        count = source->file->Read(source->buffer, kSourceBufferBytes);
    } catch (...) {
        count = 0;
    }
    source->atEnd = count == 0;
    if (count == 0) {
        if (CodecCutDataIsError.load())
            ERREXIT(decompressor, JWRN_JPEG_EOF);
        WARNMS(decompressor, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = count;
    return TRUE;
}

void SkipInputData(j_decompress_ptr decompressor, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = decompressor->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        (*source->fill_input_buffer)(decompressor);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

// Leaves the stream right after the data libjpeg consumed (it runs only after a finished decompression).
void TermSource(j_decompress_ptr decompressor) noexcept
{
    JpegFileSource* source = reinterpret_cast<JpegFileSource*>(decompressor->src);
    if (source->pub.bytes_in_buffer > 0 && !source->atEnd) {
        try {
            source->file->Seek(-int64_t(source->pub.bytes_in_buffer), IxaFile::kSeekCurrent);
        } catch (...) {
        }
    }
    source->pub.bytes_in_buffer = 0;
}

// Inside CallJpeg: the pool allocation may fail.
void AttachSource(j_decompress_ptr decompressor, IxaFile* file, JOCTET* buffer)
{
    if (!decompressor->src) {
        decompressor->src = static_cast<jpeg_source_mgr*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(JpegFileSource)));
    }
    JpegFileSource* source = reinterpret_cast<JpegFileSource*>(decompressor->src);
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillInputBuffer;
    source->pub.skip_input_data = SkipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    source->buffer = buffer;
    source->file = file;
    source->atEnd = false;
}

// ---- Destination manager over the encoder's file -----------------------------------------------------

bool WriteOut(JpegFileDestination* destination, size_t count) noexcept
{
    try {
        return destination->encoder->WriteBytes(destination->buffer, uint32_t(count));
    } catch (...) {
        return false;
    }
}

void InitDestination(j_compress_ptr compressor)
{
    JpegFileDestination* destination = reinterpret_cast<JpegFileDestination*>(compressor->dest);
    destination->buffer = static_cast<JOCTET*>((*compressor->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE, kDestinationBufferBytes));
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kDestinationBufferBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr compressor)
{
    JpegFileDestination* destination = reinterpret_cast<JpegFileDestination*>(compressor->dest);
    if (!WriteOut(destination, kDestinationBufferBytes))
        ERREXIT(compressor, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kDestinationBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr compressor)
{
    JpegFileDestination* destination = reinterpret_cast<JpegFileDestination*>(compressor->dest);
    const size_t pending = kDestinationBufferBytes - destination->pub.free_in_buffer;
    if (pending > 0 && !WriteOut(destination, pending))
        ERREXIT(compressor, JERR_FILE_WRITE);
}

void AttachDestination(j_compress_ptr compressor, JpgEncoder* encoder)
{
    if (!compressor->dest) {
        compressor->dest = static_cast<jpeg_destination_mgr*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(JpegFileDestination)));
    }
    JpegFileDestination* destination = reinterpret_cast<JpegFileDestination*>(compressor->dest);
    destination->pub.init_destination = InitDestination;
    destination->pub.empty_output_buffer = EmptyOutputBuffer;
    destination->pub.term_destination = TermDestination;
    destination->encoder = encoder;
    destination->buffer = nullptr;
}

// ---- Memory bound of a decompression ---------------------------------------------------------------

// Bytes libjpeg keeps for the whole image's coefficients when the file has several scans (progressive
// files): every component's blocks, rounded up to whole sampling units, 128 bytes each. 0 for a
// single-scan file, which is decoded one band of rows at a time. -1 when the count overflows.
int64_t CoefficientBufferBytes(const jpeg_decompress_struct& decompressor, bool multiScan)
{
    if (!multiScan)
        return 0;
    int64_t total = 0;
    for (int c = 0; c < decompressor.num_components; ++c) {
        const jpeg_component_info& component = decompressor.comp_info[c];
        const int64_t h = component.h_samp_factor;
        const int64_t v = component.v_samp_factor;
        const int64_t columns = (int64_t(component.width_in_blocks) + h - 1) / h * h;
        const int64_t rows = (int64_t(component.height_in_blocks) + v - 1) / v * v;
        const int64_t bytes = CheckedProduct(CheckedProduct(columns, rows), int64_t(sizeof(JBLOCK)));
        if (bytes < 0 || total > INT64_MAX / 2 - bytes)
            return -1;
        total += bytes;
    }
    return total;
}

// Every block of a Huffman-coded stream costs at least one bit (its DC difference has a code of one
// bit or more in some scan), so a stream shorter than its blocks need is almost all missing: read on,
// a few hundred bytes claiming 65500 x 65500 would spend minutes of processor time making grey rows.
// Arithmetic coding can spend less than a bit on a flat block, so it has no such floor.
int64_t LeastHuffmanStreamBytes(const jpeg_decompress_struct& decompressor)
{
    if (decompressor.arith_code)
        return 0;
    int64_t blocks = 0;
    for (int c = 0; c < decompressor.num_components; ++c) {
        const jpeg_component_info& component = decompressor.comp_info[c];
        blocks += int64_t(component.width_in_blocks) * int64_t(component.height_in_blocks);
    }
    return blocks / 8;
}

// Room for libjpeg's band buffers (a few block rows of every component, colour conversion and
// upsampling rows), which grow with the width only, and for the markers it kept (the ICC profile).
int64_t WorkingBufferBytes(const jpeg_decompress_struct& decompressor)
{
    const int64_t perColumn = CheckedProduct(decompressor.num_components, 128);
    const int64_t rows = CheckedProduct(decompressor.image_width, perColumn);
    if (rows < 0)
        return -1;
    int64_t markers = 0;
    for (jpeg_saved_marker_ptr marker = decompressor.marker_list; marker; marker = marker->next)
        markers += int64_t(sizeof *marker) + marker->data_length;
    return rows + markers + (int64_t(32) << 20);
}

// The first and third byte of every 3-byte pixel exchanged: libjpeg's R, G, B into the B, G, R of
// PixelLayoutBGR8.
void SwapRedAndBlue(uint8_t* pixels, size_t width)
{
    for (size_t i = 0; i < width; ++i, pixels += 3) {
        const uint8_t red = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = red;
    }
}

// Adobe CMYK files store 255 - ink.
void Complement(const uint8_t* from, uint8_t* to, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        to[i] = uint8_t(255 - from[i]);
}

std::string TodayText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&now, &local) && std::strftime(text, sizeof text, "%Y-%m-%d", &local) > 0)
        return text;
    return std::string();
}

}  // namespace

// ---- JpgCodec --------------------------------------------------------------------------------------

const CodecRow kJpgCodecRow = {
    "JPEG - JFIF Compliant",
    "jpg;jpeg;jpe;jfif;jif",
    []() -> FormatDecoder* { return new (std::nothrow) JpgDecoder; },
    []() -> FormatEncoder* { return new (std::nothrow) JpgEncoder; },
};

// ---- JpgDecoder ------------------------------------------------------------------------------------

JpgDecoder::~JpgDecoder()
{
    ReleaseLibrary();
}

void JpgDecoder::Close(bool)
{
    ReleaseLibrary();
}

void JpgDecoder::ReleaseLibrary()
{
    if (!m_jpeg)
        return;
    // The source manager lives in libjpeg's pool and goes with the object; its buffer is ours.
    if (m_jpeg->decompressor.err)
        jpeg_destroy_decompress(&m_jpeg->decompressor);
    std::free(m_jpeg->sourceBuffer);
    delete m_jpeg;
    m_jpeg = nullptr;
}

bool JpgDecoder::Open(int flags)
{
    if (!m_file)
        return false;
    if (flags == kOpenProbe) {
        uint8_t head[3];
        if (m_file->Read(head, sizeof head) < sizeof head)
            return ReportError(kCodecError, kFileTruncated);
        if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF)
            return ReportError(kCodecError, kUnknownHeader);
        return true;
    }
    ReleaseLibrary();
    if (!m_info)
        ResetImageInfo();
    if (OpenLibrary(flags))
        return true;
    ReleaseLibrary();
    return false;
}

bool JpgDecoder::OpenLibrary(int flags)
{
    m_jpeg = new (std::nothrow) JpegDecompressState();
    if (m_jpeg)
        m_jpeg->sourceBuffer = static_cast<JOCTET*>(std::malloc(kSourceBufferBytes));
    if (!m_jpeg || !m_jpeg->sourceBuffer)
        return ReportError(kCodecError, kNotEnoughMemory);

    JpegDecompressState* jpeg = m_jpeg;
    jpeg_decompress_struct* decompressor = &jpeg->decompressor;
    InitErrorManager(jpeg->error, this);
    decompressor->err = &jpeg->error.pub;
    IxaFile* file = m_file;
    bool ok = CallJpeg(jpeg->error, [&] {
        jpeg_create_decompress(decompressor);
        AttachSource(decompressor, file, jpeg->sourceBuffer);
        SetupJpegIccMarkers(decompressor);
        jpeg_read_header(decompressor, TRUE);
    });
    if (!ok) {
        jpeg->failed = true;
        return ReportError(kCodecError, jpeg->error.message);
    }

    // libjpeg decodes other component counts too (two-component files come out as two samples per
    // pixel), but no pixel format here holds them.
    const int components = decompressor->num_components;
    if (components != 1 && components != 3 && components != 4)
        return ReportError(kCodecError, kUnknownImageType);

    if (flags >= kOpenRows) {
        bool multiScan = false;
        ok = CallJpeg(jpeg->error, [&] { multiScan = jpeg_has_multiple_scans(decompressor); });
        if (!ok) {
            jpeg->failed = true;
            return ReportError(kCodecError, jpeg->error.message);
        }
        // A few bytes of a progressive file may declare an image whose coefficients alone need more
        // memory than the machine has: refuse it before libjpeg allocates, and bound libjpeg by what
        // was checked. Single-scan files stream and need only a band of rows.
        const int64_t coefficients = CoefficientBufferBytes(*decompressor, multiScan);
        const int64_t working = WorkingBufferBytes(*decompressor);
        const int64_t total = coefficients < 0 || working < 0 ? -1 : coefficients + working;
        if (total < 0 || !MemoryCanHold(total))
            return ReportError(kCodecError, kNotEnoughMemory);
        // A stream that cannot tell its length (a pipe answers 0) is not judged by it.
        const int64_t length = m_file->Length();
        if (length > 0 && length < LeastHuffmanStreamBytes(*decompressor))
            return ReportError(kCodecError, kFileTruncated);
        decompressor->mem->max_memory_to_use = long(total);
        ok = CallJpeg(jpeg->error, [&] { jpeg_start_decompress(decompressor); });
        jpeg->started = ok;
    } else {
        // The description needs only the output size; decompression would read a multi-scan file whole.
        ok = CallJpeg(jpeg->error, [&] { jpeg_calc_output_dimensions(decompressor); });
    }
    if (!ok) {
        jpeg->failed = true;
        return ReportError(kCodecError, jpeg->error.message);
    }
    if (decompressor->output_components != components)
        return ReportError(kCodecError, kUnknownImageType);

    bool haveMetadata = false;
    if (qmExiv* metadata = qmExiv::Create()) {
        if (metadata->ReadFrom(m_file)) {
            m_info->SetMetadata(metadata);
            haveMetadata = true;
        } else {
            delete metadata;
        }
    }

    const PixelFormat format =
        components == 4 ? CmykFormat8 : PixelFormat(components == 1 ? PixelLayoutGray8 : PixelLayoutBGR8);
    SetImageInfo(int(decompressor->output_width), int(decompressor->output_height), format);
    ReadResolution(haveMetadata);

    uint8_t* profile = nullptr;
    uint32_t profileSize = 0;
    if (ReadJpegIccProfile(decompressor, &profile, &profileSize)) {
        m_info->SetIccProfile(profile, profileSize, "ICC Profile");
        std::free(profile);
    }
    return true;
}

void JpgDecoder::ReadResolution(bool haveMetadata)
{
    const jpeg_decompress_struct& decompressor = m_jpeg->decompressor;
    double x = 0.0, y = 0.0;
    SizeUnit xUnit = UnitCodeToResolutionUnit(decompressor.density_unit);
    SizeUnit yUnit = xUnit;
    int16_t exifUnit = 0;
    qmMetadata* metadata = m_info->GetMetadata();
    if (decompressor.density_unit == 1 || decompressor.density_unit == 2) {
        x = decompressor.X_density;
        y = decompressor.Y_density;
    } else if (haveMetadata && metadata && metadata->GetTagShort(kExifResolutionUnit, &exifUnit)) {
        if (exifUnit >= 1 && exifUnit <= 3) {
            const SizeUnit unit = exifUnit == 3 ? UnitPixelsPerCm : UnitPixelsPerInch;
            float value = 0.0f;
            if (metadata->GetTagFloat(kExifXResolution, &value)) {
                x = value;
                xUnit = unit;
            }
            if (metadata->GetTagFloat(kExifYResolution, &value)) {
                y = value;
                yUnit = unit;
            }
        }
    } else {
        // Without a unit the density is an aspect ratio; 1:1 says nothing about the resolution.
        if (decompressor.X_density >= 2)
            x = decompressor.X_density;
        if (decompressor.Y_density >= 2)
            y = decompressor.Y_density;
    }
    ResolveDefaultResolution(x, xUnit, y, yUnit);
    SetResolution(xUnit, yUnit, x, y);
}

bool JpgDecoder::ReadRows(int, PixelRow& row)
{
    if (!m_jpeg || !m_jpeg->started || m_jpeg->failed)
        return false;
    jpeg_decompress_struct* decompressor = &m_jpeg->decompressor;
    if (decompressor->output_scanline >= decompressor->output_height)
        return false;
    const int components = decompressor->output_components;
    const size_t width = decompressor->output_width;
    if (!row.GetData() || row.GetWidth() < int64_t(width) ||
        row.GetByteCount() < int64_t(width) * components)
        return false;

    JSAMPROW line = row.GetData();
    JDIMENSION read = 0;
    if (!CallJpeg(m_jpeg->error, [&] { read = jpeg_read_scanlines(decompressor, &line, 1); })) {
        m_jpeg->failed = true;
        return ReportError(kCodecError, m_jpeg->error.message);
    }
    if (read != 1)
        return false;
    if (components == 4)
        Complement(line, line, width * 4);
    else if (components == 3)
        SwapRedAndBlue(line, width);
    return true;
}

// ---- JpgEncoder ------------------------------------------------------------------------------------

JpgEncoder::~JpgEncoder()
{
    ReleaseLibrary();
}

void JpgEncoder::ReleaseLibrary()
{
    std::free(m_cmykRow);
    m_cmykRow = nullptr;
    if (!m_jpeg)
        return;
    // Also after a failure part way: destroying drops libjpeg's state without finishing the file.
    if (m_jpeg->compressor.err)
        jpeg_destroy_compress(&m_jpeg->compressor);
    delete m_jpeg;
    m_jpeg = nullptr;
}

int JpgEncoder::GetAcceptedFormatCount() const
{
    return 4;
}

const PixelFormat* JpgEncoder::GetAcceptedFormats() const
{
    static const PixelFormat formats[] = {PixelFormat(PixelLayoutGray8), PixelFormat(PixelLayoutRGB8), CmykFormat8,
                                          PixelFormat(PixelLayoutCMYK8)};
    return formats;
}

bool JpgEncoder::Begin()
{
    ReleaseLibrary();
    if (!m_info)
        return false;
    const PixelFormat format = m_info->GetPixelFormat();
    int components = 0;
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    if (format.HasId(PixelLayoutGray8)) {
        components = 1;
        colourSpace = JCS_GRAYSCALE;
    } else if (format.HasId(PixelLayoutRGB8)) {
        components = 3;
        colourSpace = JCS_RGB;
    } else if (format.HasId(PixelLayoutCMYK8) || format.IsSameAs(CmykFormat8)) {
        components = 4;
        colourSpace = JCS_CMYK;
    } else {
        return false;
    }
    const int width = m_info->GetWidth();
    const int height = m_info->GetHeight();
    if (components == 4) {
        const int64_t rowBytes = PackedRowBytes(width, 32);
        if (rowBytes <= 0 || !MemoryCanHold(rowBytes))
            return false;
        m_cmykRow = static_cast<uint8_t*>(std::malloc(size_t(rowBytes)));
        if (!m_cmykRow)
            return false;
    }
    m_jpeg = new (std::nothrow) JpegCompressState();
    if (!m_jpeg)
        return false;
    JpegCompressState* jpeg = m_jpeg;
    jpeg_compress_struct* compressor = &jpeg->compressor;
    jpeg->components = components;
    InitErrorManager(jpeg->error, this);
    compressor->err = &jpeg->error.pub;

    // The density is written in the x unit; JFIF's 16-bit fields cannot say more than 65535, and a
    // resolution below one cannot be said at all (it is left as a 1:1 aspect ratio).
    const SizeUnit unit = m_info->GetXResolutionUnit();
    const int xDensity = m_info->GetXResolutionRounded(unit);
    const int yDensity = m_info->GetYResolutionRounded(unit);
    const bool haveDensity = xDensity >= 1 && yDensity >= 1;
    const UINT8 densityUnit = haveDensity ? UINT8(ResolutionUnitToUnitCode(unit)) : 0;
    const UINT16 xField = haveDensity ? UINT16(xDensity > 65535 ? 65535 : xDensity) : 1;
    const UINT16 yField = haveDensity ? UINT16(yDensity > 65535 ? 65535 : yDensity) : 1;
    const int quality = JpegQualitySetting.load();

    bool ok = CallJpeg(jpeg->error, [&] {
        jpeg_create_compress(compressor);
        AttachDestination(compressor, this);
        compressor->image_width = JDIMENSION(width);
        compressor->image_height = JDIMENSION(height);
        compressor->input_components = components;
        compressor->in_color_space = colourSpace;
        jpeg_set_defaults(compressor);
        compressor->density_unit = densityUnit;
        compressor->X_density = xField;
        compressor->Y_density = yField;
        jpeg_set_quality(compressor, quality, TRUE);
        jpeg_start_compress(compressor, TRUE);
    });
    if (ok && HasMatchingIccProfile()) {
        const uint8_t* profile = m_info->GetIccData();
        const uint32_t profileSize = m_info->GetIccSize();
        // A profile beyond 255 markers cannot be embedded; the image is written without it.
        ok = CallJpeg(jpeg->error, [&] { WriteJpegIccProfile(compressor, profile, profileSize); });
    }
    if (!ok) {
        jpeg->failed = true;
        return ReportError(kCodecError, jpeg->error.message);
    }
    jpeg->started = true;
    return true;
}

bool JpgEncoder::WriteRows(const PixelRow& row)
{
    if (!m_jpeg || !m_jpeg->started || m_jpeg->failed)
        return false;
    jpeg_compress_struct* compressor = &m_jpeg->compressor;
    const int components = m_jpeg->components;
    const size_t width = compressor->image_width;
    if (!row.GetData() || row.GetWidth() < int64_t(width) || row.GetByteCount() < int64_t(width) * components)
        return false;

    JSAMPROW line = nullptr;
    if (components == 1 || components == 3) {
        // libjpeg only reads the input rows.
        line = const_cast<JSAMPLE*>(row.GetData());
    } else if (components == 4 && m_cmykRow) {
        Complement(row.GetData(), m_cmykRow, width * 4);
        line = m_cmykRow;
    } else {
        return false;
    }
    const bool last = IsLastLine();
    const bool ok = CallJpeg(m_jpeg->error, [&] {
        jpeg_write_scanlines(compressor, &line, 1);
        if (last)
            jpeg_finish_compress(compressor);
    });
    if (!ok) {
        m_jpeg->failed = true;
        return ReportError(kCodecError, m_jpeg->error.message);
    }
    return true;
}

void JpgEncoder::Close(bool closeFile)
{
    ReleaseLibrary();
    if (HasFailed() || !closeFile)
        return;
    // exiv2 opens the file by its byte path: the stream's name as UTF-8 is that path whatever the
    // locale, where a locale conversion would lose every non-ASCII name in the C locale.
    IxaFile* file = GetFile();
    m_path = file ? string(file->GetName().utf8_str().data()) : string();
    CloseFile();
    if (m_info && m_rowIndex == m_info->GetHeight())
        WriteMetadata();
}

void JpgEncoder::WriteMetadata()
{
    if (!m_info || m_path.IsEmpty())
        return;
    const qm::ImageInfo& info = *m_info;
    const qmMetadata* source = info.GetMetadata();
    // A CMYK file has no JFIF header for its resolution: it always gets Exif entries, and a date.
    const bool cmyk = info.GetPixelFormat().GetColourModel() == ColourModelCmyk;
    const bool addDate = cmyk && (!source || !source->HasIptc());
    try {
        std::unique_ptr<qmMetadata> work;
        if (source && (source->HasExif() || source->HasIptc() || source->HasXmp()))
            work.reset(qmExiv::Clone(source));
        else if (addDate)
            work.reset(qmExiv::Create());
        if (!work)
            return;
        if (addDate)
            work->GetCollections().iptcData["Iptc.Application2.DigitizationDate"] = TodayText();
        work->SetResolution(info);
        work->WriteTo(m_path.c_str());
    } catch (...) {
        // The image file is complete; it merely stays without the metadata.
    }
}

#include "image/codecs/psd_codec.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <sys/stat.h>

#include <lcms2.h>
#include <wx/string.h>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/exiv_metadata.h"
#include "image/image_info.h"
#include "image/line_conversion.h"

// MagickCore last: its headers define many macros.
#include <magick/MagickCore.h>

static_assert(MAGICKCORE_QUANTUM_DEPTH == 16 && MAGICKCORE_HDRI_ENABLE == 0,
              "rows are built from 16-bit integer samples");

namespace {

const char kFloatDocument[] = "32-bit (floating-point) Photoshop documents are not supported";
const char kNoFileName[] = "A Photoshop document can only be read from a named file";
const char kNameTooLong[] = "The file name is too long for ImageMagick";
const char kShutDown[] = "ImageMagick has been shut down; the program is ending";

constexpr size_t kHeaderSize = 26;

// The fixed header of a Photoshop document, big-endian on disk.
struct PsdHeader {
    int version = 0;
    int channels = 0;
    int64_t rows = 0;
    int64_t columns = 0;
    int depth = 0;
    int mode = 0;
};

uint32_t BigEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

std::string Number(uint64_t value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Byte sizes of the policy as people write them: "256 MiB", "1 GiB".
std::string ByteSize(uint64_t bytes)
{
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (unit < 4 && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return Number(bytes) + " " + units[unit];
}

std::string LimitText(ResourceType type)
{
    const MagickSizeType limit = GetMagickResourceLimit(type);
    return limit >= MagickResourceInfinity ? std::string("unlimited") : Number(limit);
}

}  // namespace

// One document as MagickCore read it; shared by the process cache and the decoders reading it.
struct PsdDocument {
    PsdDocument();
    ~PsdDocument();
    PsdDocument(const PsdDocument&) = delete;
    PsdDocument& operator=(const PsdDocument&) = delete;

    std::string name;
    int64_t length = -1;
    int64_t modified = -1;  // nanoseconds since the epoch
    PsdHeader header;
    ImageInfo* info = nullptr;
    ExceptionInfo* exception = nullptr;
    Image* images = nullptr;
    std::string error;    // why there is no image
    std::string warning;  // what MagickCore found wrong in a document it still read
};

// A decoder's own read-only view of the document's pixels: MagickCore hands out rows through a buffer
// per view, so two decoders sharing one document never overwrite each other's row.
struct PsdRowView {
    ~PsdRowView()
    {
        if (view)
            DestroyCacheView(view);
        if (exception)
            DestroyExceptionInfo(exception);
        std::free(samples);
    }

    CacheView* view = nullptr;
    ExceptionInfo* exception = nullptr;
    uint16_t* samples = nullptr;  // one row at 16 bits, for documents delivered at 8 bits
};

namespace {

// Process-wide PSD state. Never destroyed: the exit handler and decoders that outlive it use it.
struct PsdProcessState {
    std::recursive_mutex lock;
    std::shared_ptr<PsdDocument> cached;
    bool shutDown = false;
    std::atomic<int> liveDocuments{0};
    std::atomic<uint64_t> reads{0};
};

PsdProcessState& PsdState()
{
    static PsdProcessState* state = new PsdProcessState;
    return *state;
}

// At exit: drop the cached document and shut MagickCore down, unless a decoder still holds a document
// (a worker that has not ended); MagickCore then stays up until the process is gone.
void ShutDownPsdAtExit()
{
    PsdProcessState& state = PsdState();
    std::shared_ptr<PsdDocument> last;
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        state.shutDown = true;
        last.swap(state.cached);
    }
    last.reset();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    if (state.liveDocuments.load() == 0)
        MagickCoreTerminus();
}

void StartMagickCore()
{
    static std::once_flag once;
    std::call_once(once, [] {
        MagickCoreGenesis(nullptr, MagickFalse);
        std::atexit(ShutDownPsdAtExit);
    });
}

int64_t ModificationTime(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
}

// The fixed header at the file's position; the position is kept.
const char* ReadHeader(IxaFile* file, PsdHeader& header)
{
    uint8_t bytes[kHeaderSize];
    const int64_t position = file->Tell();
    const uint32_t got = file->Read(bytes, kHeaderSize);
    file->Seek(position, IxaFile::kSeekStart);
    if (got >= 4 && std::memcmp(bytes, "8BPS", 4) != 0)
        return kUnknownHeader;
    if (got < kHeaderSize)
        return kFileTruncated;
    header.version = int(BigEndian(bytes + 4, 2));
    header.channels = int(BigEndian(bytes + 12, 2));
    header.rows = BigEndian(bytes + 14, 4);
    header.columns = BigEndian(bytes + 18, 4);
    header.depth = int(BigEndian(bytes + 22, 2));
    header.mode = int(BigEndian(bytes + 24, 2));
    if (header.version != 1 && header.version != 2)
        return kUnknownHeader;
    return nullptr;
}

// A header's size is only believed when the file holds the composite's image data for it: MagickCore
// sets up (and clears) its pixel cache for the header's size before it reads a byte of pixels, which for
// a forged header in a tiny file means a gigabyte written to its disk cache. Raw data needs every
// sample; run-length data needs its byte counts and at least two bytes per 128 bytes of a row. Other
// compressions, which MagickCore does not read for the composite, are left to it.
const char* CheckImageDataFits(IxaFile* file, const PsdHeader& header)
{
    const int64_t start = file->Tell();
    const int64_t length = file->Length();
    int64_t at = start + int64_t(kHeaderSize);
    uint8_t bytes[8];
    bool complete = true;
    // Colour mode data, image resources, then layers and masks (a 64-bit length in large documents).
    for (int section = 0; section < 3 && complete; ++section) {
        const int size = section == 2 && header.version == 2 ? 8 : 4;
        complete = at <= length - size && file->SeekChecked(at, IxaFile::kSeekStart) &&
                   file->Read(bytes, uint32_t(size)) == uint32_t(size);
        if (!complete)
            break;
        uint64_t sectionLength = BigEndian(bytes, 4);
        if (size == 8)
            sectionLength = (sectionLength << 32) | BigEndian(bytes + 4, 4);
        at += size;
        complete = sectionLength <= uint64_t(length - at);
        at += complete ? int64_t(sectionLength) : 0;
    }
    int compression = -1;
    if (complete && at <= length - 2 && file->SeekChecked(at, IxaFile::kSeekStart) && file->Read(bytes, 2) == 2)
        compression = int(BigEndian(bytes, 2));
    file->Seek(start, IxaFile::kSeekStart);
    if (compression < 0)
        return kFileTruncated;
    at += 2;
    const int64_t rowBytes = header.depth == 1 ? (header.columns + 7) / 8 : header.columns * (header.depth / 8);
    const int64_t planeRows = CheckedProduct(header.rows, header.channels);
    int64_t needed = 0;
    if (compression == 0) {
        needed = CheckedProduct(planeRows, rowBytes);
    } else if (compression == 1) {
        const int64_t countBytes = header.version == 2 ? 4 : 2;
        needed = CheckedProduct(planeRows, countBytes + 2 * ((rowBytes + 127) / 128));
    }
    if (needed < 0 || needed > length - at)
        return kFileTruncated;
    return nullptr;
}

// Width and height are hard limits of ImageMagick's policy; area and memory only move its pixel cache
// to disk, whose own limit then shows as a failed read.
std::string CheckPolicy(const PsdHeader& header)
{
    const MagickSizeType width = GetMagickResourceLimit(WidthResource);
    const MagickSizeType height = GetMagickResourceLimit(HeightResource);
    if (uint64_t(header.columns) > width)
        return "Image width of " + Number(uint64_t(header.columns)) +
               " pixels exceeds ImageMagick's policy limit of " + Number(width) + " pixels";
    if (uint64_t(header.rows) > height)
        return "Image height of " + Number(uint64_t(header.rows)) +
               " pixels exceeds ImageMagick's policy limit of " + Number(height) + " pixels";
    return std::string();
}

std::string ExceptionText(const ExceptionInfo* exception)
{
    if (!exception || !exception->reason)
        return "unknown reason";
    std::string text = exception->reason;
    // Where in ImageMagick's sources it was raised means nothing to the user.
    const size_t origin = text.find(" @ ");
    if (origin != std::string::npos)
        text.erase(origin);
    return text;
}

// Why MagickCore returned no image, for the user; a refusal for want of resources names the policy.
std::string ReadFailure(const PsdDocument& document)
{
    const ExceptionInfo* exception = document.exception;
    std::string text = "ImageMagick could not read the Photoshop document: " + ExceptionText(exception);
    if (exception && exception->severity >= ResourceLimitError && exception->severity < TypeError) {
        const MagickSizeType memory = GetMagickResourceLimit(MemoryResource);
        const MagickSizeType disk = GetMagickResourceLimit(DiskResource);
        text += " (its resource policy: width " + LimitText(WidthResource) + " pixels, height " +
                LimitText(HeightResource) + " pixels, area " + LimitText(AreaResource) + " pixels, memory " +
                (memory >= MagickResourceInfinity ? std::string("unlimited") : ByteSize(memory)) + ", disk " +
                (disk >= MagickResourceInfinity ? std::string("unlimited") : ByteSize(disk)) + ")";
    }
    return text;
}

// Reads the document into a new record. Called with the state's lock held.
std::shared_ptr<PsdDocument> ReadDocument(const std::string& path, int64_t length, int64_t modified,
                                          const PsdHeader& header)
{
    std::shared_ptr<PsdDocument> document(new (std::nothrow) PsdDocument);
    if (!document)
        return nullptr;
    document->name = path;
    document->length = length;
    document->modified = modified;
    document->header = header;
    document->info = AcquireImageInfo();
    document->exception = AcquireExceptionInfo();
    if (!document->info || !document->exception) {
        document->error = kNotEnoughMemory;
        return document;
    }
    // A relative name could start with '|' or '@', which ImageMagick reads as a command or a list.
    const std::string name = path[0] == '/' ? path : "./" + path;
    if (name.size() >= sizeof document->info->filename) {
        document->error = kNameTooLong;
        return document;
    }
    std::memcpy(document->info->filename, name.c_str(), name.size() + 1);
    // The composite alone, as "file.psd[0]": layers are neither decoded nor kept.
    document->info->scene = 0;
    document->info->number_scenes = 1;
    PsdState().reads.fetch_add(1);
    document->images = ReadImage(document->info, document->exception);
    if (!document->images)
        document->error = ReadFailure(*document);
    else if (document->exception->severity >= ErrorException)
        document->warning = "ImageMagick found the Photoshop document damaged: " + ExceptionText(document->exception);
    return document;
}

}  // namespace

PsdDocument::PsdDocument()
{
    PsdState().liveDocuments.fetch_add(1);
}

PsdDocument::~PsdDocument()
{
    if (images)
        DestroyImageList(images);
    if (info)
        DestroyImageInfo(info);
    if (exception)
        DestroyExceptionInfo(exception);
    // Last, so that the exit handler never shuts MagickCore down under a document being destroyed.
    PsdState().liveDocuments.fetch_sub(1);
}

const CodecRow kPsdCodecRow = {
    "PSD - Adobe Photoshop Document",
    "psd;psb",
    []() -> FormatDecoder* { return new (std::nothrow) PsdDecoder; },
    nullptr,
};

PsdDecoder::PsdDecoder() = default;

PsdDecoder::~PsdDecoder()
{
    DropView();
}

void PsdDecoder::DropView()
{
    delete m_view;
    m_view = nullptr;
}

bool PsdDecoder::Open(int flags)
{
    if (!m_file)
        return false;
    if (flags == kOpenProbe) {
        char magic[4];
        if (m_file->Read(magic, 4) != 4)
            return ReportError(kCodecError, kFileTruncated);
        if (std::memcmp(magic, "8BPS", 4) != 0)
            return ReportError(kCodecError, kUnknownHeader);
        return true;
    }

    PsdHeader header;
    if (const char* problem = ReadHeader(m_file, header))
        return ReportError(kCodecError, problem);
    if (header.depth == 32)
        return ReportError(kCodecError, kFloatDocument);
    if (const char* problem = CheckImageDataFits(m_file, header))
        return ReportError(kCodecError, problem);
    const std::string path(m_file->GetName().utf8_str());
    if (path.empty())
        return ReportError(kCodecError, kNoFileName);
    const int64_t length = m_file->Length();
    const int64_t modified = ModificationTime(path);

    StartMagickCore();
    DropView();
    m_document.reset();
    std::shared_ptr<PsdDocument> document;
    std::string refusal;
    bool readNow = false;
    {
        // Messages wait until the lock is released: a hook may take its time.
        PsdProcessState& state = PsdState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        const std::shared_ptr<PsdDocument>& cached = state.cached;
        if (state.shutDown) {
            refusal = kShutDown;
        } else if (cached && cached->name == path && cached->length == length && cached->modified == modified) {
            document = cached;
        } else {
            refusal = CheckPolicy(header);
            if (refusal.empty()) {
                // The previous document stays alive for the decoders still reading it.
                state.cached.reset();
                document = ReadDocument(path, length, modified, header);
                state.cached = document;
                readNow = true;
            }
        }
    }
    if (!refusal.empty())
        return ReportError(kCodecError, refusal.c_str());
    if (!document)
        return ReportError(kCodecError, kNotEnoughMemory);
    if (!document->images)
        return ReportError(kCodecError, document->error.c_str());
    if (readNow && !document->warning.empty())
        ReportError(kCodecWarning, document->warning.c_str());

    const Image* image = document->images;
    uint32_t colourSpace;
    int colourChannels;
    switch (image->colorspace) {
        case RGBColorspace:
        case scRGBColorspace:
        case sRGBColorspace: colourSpace = PT_RGB; colourChannels = 3; break;
        case LabColorspace: colourSpace = PT_Lab; colourChannels = 3; break;
        case CMYKColorspace: colourSpace = PT_CMYK; colourChannels = 4; break;
        default: return ReportError(kCodecError, kUnknownImageType);
    }
    // MagickCore 6 keeps only the first extra channel (as alpha, when the document marks it so) and
    // drops the others; the document's header still counts them.
    const int extraChannels = document->header.channels - colourChannels;
    if (extraChannels > 1)
        return ReportError(kCodecError, kUnknownImageType);
    if (image->depth != 8 && image->depth != 16)
        return ReportError(kCodecError, image->depth > 16 ? kFloatDocument : kUnknownImageType);
    if (image->columns == 0 || image->rows == 0 || image->columns > INT32_MAX || image->rows > INT32_MAX)
        return ReportError(kCodecError, kUnknownHeader);
    const uint32_t alpha = image->matte ? 1 : 0;
    const uint32_t word = COLORSPACE_SH(colourSpace) | CHANNELS_SH(uint32_t(colourChannels)) |
                          BYTES_SH(uint32_t(image->depth / 8)) | EXTRA_SH(alpha);
    SetImageInfo(int(image->columns), int(image->rows), PixelFormat::FromLcmsType(word));

    double x = image->x_resolution;
    double y = image->y_resolution;
    if (image->units == PixelsPerCentimeterResolution) {
        x *= 2.54;
        y *= 2.54;
    }
    if (IsResolutionSet(x) || IsResolutionSet(y))
        SetResolution(UnitPixelsPerInch, UnitPixelsPerInch, x, y);

    qm::ImageInfo* info = GetImageInfo();
    const StringInfo* profile = GetImageProfile(image, "icc");
    if (info && profile && GetStringInfoLength(profile) > 0 && GetStringInfoLength(profile) <= UINT32_MAX)
        info->SetIccProfile(GetStringInfoDatum(profile), uint32_t(GetStringInfoLength(profile)), "ICC Profile");

    if (flags != kOpenInfo && info) {
        qmExiv* metadata = qmExiv::Create();
        if (metadata && metadata->ReadFrom(m_file))
            SetImageMetadata(info, metadata);
        delete metadata;
    }
    m_document = document;
    return true;
}

bool PsdDecoder::ReadRows(int index, PixelRow& row)
{
    const qm::ImageInfo* info = GetImageInfo();
    if (!m_document || !m_document->images || !info || !row.GetData())
        return false;
    const Image* image = m_document->images;
    const PixelFormat format = info->GetPixelFormat();
    const int width = info->GetWidth();
    if (index < 0 || size_t(index) >= image->rows || size_t(width) != image->columns ||
        row.GetPixelFormat().IsDifferent(format) || row.GetWidth() < width)
        return false;
    const int colourChannels = format.GetColourChannelCount();
    const bool alpha = format.GetChannelCount() > colourChannels;
    const int samplesPerPixel = format.GetChannelCount();
    const bool wide = format.GetBitsPerChannel() == 16;

    if (!m_view) {
        m_view = new (std::nothrow) PsdRowView;
        if (!m_view)
            return false;
        m_view->exception = AcquireExceptionInfo();
        m_view->view = m_view->exception ? AcquireVirtualCacheView(image, m_view->exception) : nullptr;
        if (!wide) {
            const int64_t bytes = CheckedProduct(CheckedProduct(width, samplesPerPixel), 2);
            if (bytes > 0 && MemoryCanHold(bytes))
                m_view->samples = static_cast<uint16_t*>(std::malloc(size_t(bytes)));
        }
        if (!m_view->view || (!wide && !m_view->samples)) {
            DropView();
            return false;
        }
    }
    const PixelPacket* pixels =
        GetCacheViewVirtualPixels(m_view->view, 0, index, image->columns, 1, m_view->exception);
    const IndexPacket* black = colourChannels == 4 ? GetCacheViewVirtualIndexQueue(m_view->view) : nullptr;
    if (!pixels || (colourChannels == 4 && !black))
        return false;

    // MagickCore 6 keeps a pixel as red, green, blue and opacity (cyan, magenta, yellow and black in
    // the index queue for CMYK); the type word wants the samples in document order with alpha last.
    uint16_t* out = wide ? nullptr : m_view->samples;
    uint8_t* bytes = row.GetData();
    for (int x = 0; x < width; ++x) {
        uint16_t sample[5];
        int n = 0;
        sample[n++] = pixels[x].red;
        sample[n++] = pixels[x].green;
        sample[n++] = pixels[x].blue;
        if (colourChannels == 4)
            sample[n++] = black[x];
        if (alpha)
            sample[n++] = uint16_t(QuantumRange - pixels[x].opacity);
        if (wide)
            std::memcpy(bytes + size_t(x) * size_t(n) * 2, sample, size_t(n) * 2);
        else
            std::memcpy(out + size_t(x) * size_t(n), sample, size_t(n) * 2);
    }
    if (wide)
        return true;
    return ConvertPixelLine(format.WithBitsPerChannel(16), m_view->samples, bytes, format, false, width, true,
                            false);
}

void ReleaseCachedPsdImage()
{
    PsdProcessState& state = PsdState();
    std::shared_ptr<PsdDocument> released;
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        released.swap(state.cached);
    }
}

void SetImageMetadata(qm::ImageInfo* info, const qmMetadata* metadata)
{
    if (!info || !metadata)
        return;
    info->SetMetadata(qmExiv::Clone(metadata));
}

uint64_t GetPsdReadCount()
{
    return PsdState().reads.load();
}

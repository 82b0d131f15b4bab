#include "documents/source_image.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <wx/log.h>

#include "appframe/translation.h"
#include "foundation/byte_streams.h"
#include "image/codec_registry.h"
#include "image/line_conversion.h"
#include "image/metadata.h"

namespace {

// The transform the line cache was last set up for; lines of any other transform must be produced
// again. Like the line cache itself it serves one image at a time and is never touched concurrently.
uint32_t s_lineCacheTransformHash = 0;
// Whether the process-wide input profile was last set to a profile (so conversions may change
// pixels even between equal formats).
bool s_inputProfileSet = false;

// The caches know a source image only through this interface for the length of one call; the image
// itself stays a plain value.
class CacheClient : public ImageCacheClient {
public:
    explicit CacheClient(const mnImage& image) : m_image(image) {}
    wxString GetCachePath() const override { return m_image.GetPath(); }
    wxString GetCacheInputFormat() const override { return m_image.GetInputFormat(); }
    PixelFormat GetCacheLineFormat() const override { return m_image.GetLineFormat(); }
    void ResetLineCache() override { m_image.ResetLineCache(); }
    void ProduceLine(uint32_t x, uint32_t line, uint32_t count, uint8_t* destination) override
    {
        m_image.ProduceLine(x, line, count, destination);
    }

private:
    const mnImage& m_image;
};

// Exif's and TIFF's Orientation entry.
constexpr uint16_t kExifOrientationTag = 274;

const mnImage& EmptyImage()
{
    static const mnImage empty;
    return empty;
}

void LogCreateError(const wxString& text)
{
    // The logger object skips the enabled test the log macros make, so a wxLogNull would not hold.
    if (wxLog::IsLevelEnabled(wxLOG_Error, wxLOG_COMPONENT))
        wxLogger(wxLOG_Error, __FILE__, __LINE__, "Create", wxLOG_COMPONENT).Log("%s", text);
}

// One pixel of `bits` bits (below 8) at column `column` of a packed row whose first byte holds
// column `first`.
uint8_t ReadSubBytePixel(const uint8_t* run, int64_t first, int64_t column, int bits)
{
    const int64_t bit = column * bits;
    const uint8_t byte = run[bit / 8 - (first * bits) / 8];
    return uint8_t((byte >> (bit % 8)) & ((1u << bits) - 1));
}

void WriteSubBytePixel(uint8_t* row, uint32_t index, int bits, uint8_t value)
{
    const uint32_t perByte = uint32_t(8 / bits);
    uint8_t& byte = row[index / perByte];
    const int shift = int(bits * (index % perByte));
    const uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
    byte = uint8_t((byte & ~mask) | ((value << shift) & mask));
}

// Reads count source pixels into `out`, packed in the source format: from (column, row), each further
// pixel `columnStep` columns and `rowStep` rows on. A run along one row costs one address lookup.
// False when a pixel lies outside the decoded image.
bool GatherPixels(const ImageCache& cache, int bits, int64_t column, int64_t row, int columnStep,
                  int rowStep, uint32_t count, uint8_t* out)
{
    const size_t bytes = size_t(bits / 8);
    if (rowStep == 0) {
        const int64_t first = columnStep < 0 ? column - (int64_t(count) - 1) : column;
        if (first < 0 || first > INT32_MAX || row < 0 || row > INT32_MAX)
            return false;
        const uint8_t* run = cache.GetPixelAddress(int(first), int(row), count);
        if (!run)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t at = columnStep < 0 ? int64_t(count) - 1 - i : int64_t(i);
            if (bits < 8)
                WriteSubBytePixel(out, i, bits, ReadSubBytePixel(run, first, first + at, bits));
            else
                std::memcpy(out + i * bytes, run + at * bytes, bytes);
        }
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t c = column + int64_t(i) * columnStep;
        const int64_t r = row + int64_t(i) * rowStep;
        if (c < 0 || c > INT32_MAX || r < 0 || r > INT32_MAX)
            return false;
        const uint8_t* pixel = cache.GetPixelAddress(int(c), int(r), 1);
        if (!pixel)
            return false;
        if (bits < 8)
            WriteSubBytePixel(out, i, bits, ReadSubBytePixel(pixel, c, c, bits));
        else
            std::memcpy(out + i * bytes, pixel, bytes);
    }
    return true;
}

std::vector<uint8_t>& ScratchRow()
{
    // Lines are produced on one thread at a time, but that thread changes (preview, job worker).
    thread_local std::vector<uint8_t> scratch;
    return scratch;
}

}  // namespace

mnImage::mnImage() = default;

mnImage& mnImage::operator=(const mnImage& other)
{
    if (this == &other)
        return *this;
    m_path = other.m_path;
    m_transform = other.m_transform;
    m_imageCache = other.m_imageCache;
    // An image that was never opened carries no description worth taking over this one's.
    if (other.m_info.GetWidth() != 0)
        m_info = other.m_info;
    m_filePixelFormat = other.m_filePixelFormat;
    m_lineFormat = other.m_lineFormat;
    m_fileSize = other.m_fileSize;
    m_opened = other.m_opened;
    m_metadataRead = other.m_metadataRead;
    m_inputFormat = other.m_inputFormat;
    return *this;
}

mnImage mnImage::Create(const wxString& path, const wxString& inputFormat)
{
    mnImage image;
    image.m_path = path;
    image.m_inputFormat = inputFormat;
    if (image.Open(true)) {
        image.m_imageCache = &ChooseImageCache(image.m_info);
        return image;
    }
    if (!inputFormat.empty())
        LogCreateError(GetTranslation("Could not open document."));
    else
        LogCreateError(wxString::Format(GetTranslation("Could not open file '%s'."), path));
    return EmptyImage();
}

bool mnImage::Open(bool full)
{
    if (m_opened && m_metadataRead)
        return true;
    if (!full)
        m_metadataRead = true;
    IxaFile* file = OpenSourceFile(m_path, m_inputFormat);
    if (!file)
        return false;
    qm::ImageInfo read;
    const wxScopedCharBuffer extension = m_inputFormat.utf8_str();
    const bool ok = ReadImageInfo(file, read, full ? 1 : 2, m_inputFormat.empty() ? nullptr : extension.data());
    m_fileSize = file->Length();
    IxaFile::ClosePtr(file);

    if (full) {
        if (!ok || read.GetWidth() <= 0 || read.GetHeight() <= 0)
            return false;
        m_metadataRead = false;
        m_filePixelFormat = read.GetPixelFormat();
        // The caches decode paletted files into 24-bit RGB; the description says what they hold.
        if (m_filePixelFormat.IsPaletted())
            read.SetPixelFormat(PixelFormat(PixelLayoutBGR8));
        m_info = read;
        m_transform.Reset(m_info);
        m_transform.SetStartingOrientation(false, 0);
        // A file that says how it is to be shown (a photograph taken with the camera held upright)
        // starts in that orientation: its sizes, crops, preview and result are those of the picture
        // as shown. The host's own image is always shown as it stands.
        bool flip = false;
        int turns = 0;
        int16_t orientation = 0;
        qmMetadata* metadata = m_info.GetMetadata();
        if (m_inputFormat.empty() && metadata && metadata->GetTagShort(kExifOrientationTag, &orientation) &&
            ImageTransform::OrientationOfExifValue(orientation, flip, turns))
            m_transform.SetStartingOrientation(flip, turns);
        m_opened = true;
        return true;
    }
    if (ok) {
        // Only the extras are wanted: size, format, resolutions and palette stay as opened.
        read.qm::BasicImageInfo::Assign(m_info);
        m_info = read;
    }
    return true;
}

void mnImage::SetSource(const mnImage& other)
{
    if (other.m_path != m_path)
        *this = other;
}

SourceImageSize mnImage::GetSize() const
{
    if (m_path.empty())
        return SourceImageSize();
    const IxaRect& crop = m_transform.GetPixelCrop();
    if (m_transform.GetQuarterTurns() & 1)
        return SourceImageSize{crop.height, crop.width};
    return SourceImageSize{crop.width, crop.height};
}

SourceImageSize mnImage::GetCroppedSize() const
{
    if (m_path.empty())
        return SourceImageSize();
    const IxaRect crop = m_transform.GetCropRect();
    if (m_transform.GetQuarterTurns() & 1)
        return SourceImageSize{crop.height, crop.width};
    return SourceImageSize{crop.width, crop.height};
}

qm::BasicImageInfo mnImage::GetImageInfo(bool cropped) const
{
    qm::BasicImageInfo info;
    info.Assign(m_info);
    const SourceImageSize size = cropped ? GetCroppedSize() : GetSize();
    info.SetSizeAndFormat(size.width, size.height, info.GetPixelFormat());
    return info;
}

qm::ImageInfo mnImage::GetFullImageInfo(bool cropped)
{
    if (!m_metadataRead)
        Open(false);
    qm::ImageInfo info(m_info);
    const SourceImageSize size = cropped ? GetCroppedSize() : GetSize();
    info.SetSizeAndFormat(size.width, size.height, info.GetPixelFormat());
    // The lines come out as the image is shown, its starting orientation and the user's turns and
    // flips applied: an orientation entry kept from the file would make viewers turn them once more.
    // Only pixels delivered as stored, from a file that asks for no turn, keep the entry.
    if (m_transform.GetOrientation() != 0 || m_transform.HasStartingOrientation())
        if (qmMetadata* metadata = info.GetMetadata())
            metadata->ResetOrientation();
    return info;
}

int64_t mnImage::GetFileSize()
{
    if (m_fileSize == -1 && !Open(true))
        m_fileSize = 0;
    return std::max<int64_t>(m_fileSize, 0);
}

// ---- Lines ---------------------------------------------------------------------------------------------

void mnImage::SetLineFormat(PixelFormat format)
{
    const bool valid = format.IsValid();
    const PixelFormat wanted = valid ? format : m_info.GetPixelFormat();
    if (!valid || wanted.IsDifferent(m_lineFormat)) {
        m_lineFormat = wanted;
        ResetLineCache();
    }
}

bool mnImage::PrepareLines(PixelFormat format, bool useProfile)
{
    if (m_path.empty())
        return false;
    SetLineFormat(format);
    const bool withProfile = useProfile && m_info.GetIccSize() != 0;
    const bool profileChanged = withProfile ? SetInputIccProfile(m_info.GetIccData(), m_info.GetIccSize())
                                            : SetInputIccProfile(nullptr, 0);
    s_inputProfileSet = withProfile;
    if (profileChanged || m_transform.GetHash() != s_lineCacheTransformHash)
        ResetLineCache();
    if (!m_imageCache)
        m_imageCache = &ChooseImageCache(m_info);
    CacheClient client(*this);
    return m_imageCache->Prepare(client, false);
}

bool mnImage::LoadPixels()
{
    if (m_path.empty())
        return false;
    if (!m_imageCache)
        m_imageCache = &ChooseImageCache(m_info);
    CacheClient client(*this);
    return m_imageCache->Prepare(client, true);
}

void mnImage::ResetLineCache() const
{
    const uint32_t width = m_lineFormat.HasId(PixelLayoutNone) ? 0 : uint32_t(std::max(0, GetSize().width));
    GetLineCache().Setup(width, m_lineFormat, 0);
    s_lineCacheTransformHash = m_transform.GetHash();
}

const uint8_t* mnImage::GetLine(const LineRequest& request) const
{
    CacheClient client(*this);
    return GetLineCache().GetLine(client, request);
}

const uint8_t* mnImage::GetLine(uint32_t x, uint32_t line, uint32_t count) const
{
    LineRequest request;
    request.x = x;
    request.line = line;
    request.count = count;
    return GetLine(request);
}

void mnImage::ProduceLine(uint32_t x, uint32_t line, uint32_t count, uint8_t* destination) const
{
    const int lineBits = m_lineFormat.GetBitsPerPixel();
    if (lineBits <= 0 || count == 0 || !destination)
        return;
    if (lineBits % 8 != 0) {
        // Lines are never produced in packed formats, but the slot must not keep stale bytes that a
        // reader of this format would take for pixels.
        std::memset(destination, 0, size_t((uint64_t(count) * uint64_t(lineBits) + 7) / 8));
        return;
    }
    const size_t lineBytes = size_t(lineBits / 8);
    const SourceImageSize size = GetCroppedSize();
    const PixelFormat sourceFormat = m_imageCache ? m_imageCache->GetPixelFormat() : PixelFormat();
    const int sourceBits = sourceFormat.GetBitsPerPixel();
    if (line >= uint32_t(std::max(0, size.height)) || x >= uint32_t(std::max(0, size.width)) || sourceBits <= 0 ||
        (sourceBits < 8 && 8 % sourceBits != 0) || (sourceBits >= 8 && sourceBits % 8 != 0)) {
        // Nothing of the image lies there (or it cannot be read): the slot gets defined bytes.
        std::memset(destination, 0, count * lineBytes);
        return;
    }
    const uint32_t inside = std::min<uint32_t>(count, uint32_t(size.width) - x);
    if (inside < count)
        std::memset(destination + inside * lineBytes, 0, (count - inside) * lineBytes);
    count = inside;

    const ImageCache& cache = *m_imageCache;
    const IxaRect c = m_transform.GetCropRect();
    const int o = m_transform.GetOrientation();
    const int64_t H = size.height;
    const bool plainCopy = sourceFormat.IsSameAs(m_lineFormat) && !s_inputProfileSet;

    // Where the first produced pixel comes from and how the following ones step through the source.
    int64_t column, row;
    int columnStep, rowStep;
    switch (o) {
    case 0: column = c.x + x; row = c.y + line; columnStep = 1; rowStep = 0; break;
    case 6: column = c.x + x; row = c.y + H - 1 - line; columnStep = 1; rowStep = 0; break;
    case 2: column = int64_t(c.x) + c.width - 1 - x; row = c.y + H - 1 - line; columnStep = -1; rowStep = 0; break;
    case 4: column = int64_t(c.x) + c.width - 1 - x; row = c.y + line; columnStep = -1; rowStep = 0; break;
    case 1: column = c.x + line; row = int64_t(c.y) + c.height - 1 - x; columnStep = 0; rowStep = -1; break;
    case 3: column = int64_t(c.x) + c.width - 1 - line; row = c.y + x; columnStep = 0; rowStep = 1; break;
    case 5: column = int64_t(c.x) + c.width - 1 - line; row = int64_t(c.y) + c.height - 1 - x; columnStep = 0; rowStep = -1; break;
    default: column = c.x + line; row = c.y + x; columnStep = 0; rowStep = 1; break;
    }

    bool ok;
    if (columnStep == 1 && sourceBits >= 8) {
        // Forward runs are converted straight from the decoded row.
        const uint8_t* run = row >= 0 && row <= INT32_MAX && column >= 0 && column <= INT32_MAX
                                 ? cache.GetPixelAddress(int(column), int(row), count)
                                 : nullptr;
        ok = run && ConvertPixelLine(sourceFormat, run, destination, m_lineFormat, false, int(count), true, true);
    } else if (plainCopy) {
        ok = GatherPixels(cache, sourceBits, column, row, columnStep, rowStep, count, destination);
    } else {
        std::vector<uint8_t>& scratch = ScratchRow();
        const size_t scratchBytes = (size_t(count) * size_t(sourceBits) + 7) / 8;
        if (scratch.size() < scratchBytes)
            scratch.resize(scratchBytes);
        ok = GatherPixels(cache, sourceBits, column, row, columnStep, rowStep, count, scratch.data()) &&
             ConvertPixelLine(sourceFormat, scratch.data(), destination, m_lineFormat, false, int(count), true, true);
    }
    if (!ok)
        std::memset(destination, 0, count * lineBytes);
}

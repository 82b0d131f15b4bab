/*
 * Holds the description of an image: size, resolution, pixel format and palette in a base record,
 * with ICC profile, Photoshop resources and metadata added by the derived one. Records own their
 * heap parts, so copies are deep and setters free what they replace. The pixel format drives the
 * rest: setting it rebuilds the palette, and an ICC profile is accepted only if it fits the
 * current format, so the format has to be in place first. Free functions at the end fill in
 * missing resolutions and translate unit codes.
 */
#include "image/image_info.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/memory.h"
#include "image/icc_profile.h"
#include "image/exiv_metadata.h"

// ---- Palette ---------------------------------------------------------------------------------------

Palette::~Palette()
{
    Free();
}

// Pairs with MemAlloc in Create. Resetting the fields lets Create start from an empty palette and
// stay empty when it fails.
void Palette::Free()
{
    MemFree(m_entries);
    m_entries = nullptr;
    m_count = 0;
    m_entrySize = 0;
}

// Replaces the entries, zero-filled without a source. The old ones are freed first, so source must
// not point into them.
bool Palette::Create(uint32_t count, uint32_t entrySize, const void* source)
{
    Free();
    if (count > kMaxEntries || entrySize > kMaxEntrySize)
        return false;
    const size_t bytes = size_t(count) * entrySize;
    // A count or entry size of zero is a valid palette without storage: both numbers are kept and
    // the entries stay null.
    if (bytes == 0) {
        m_count = count;
        m_entrySize = entrySize;
        return true;
    }
    m_entries = static_cast<uint8_t*>(MemAlloc(bytes));
    if (!m_entries)
        return false;
    if (source)
        std::memcpy(m_entries, source, bytes);
    else
        std::memset(m_entries, 0, bytes);
    m_count = count;
    m_entrySize = entrySize;
    return true;
}

bool Palette::CopyFrom(const Palette& other)
{
    // Create would free the very entries it is about to copy.
    if (&other == this)
        return true;
    return Create(other.m_count, other.m_entrySize, other.m_entries);
}

// Null unless entries are four bytes wide, since other widths cannot be read as 32-bit colours.
const uint32_t* Palette::GetArgb() const
{
    return m_entrySize == 4 ? reinterpret_cast<const uint32_t*>(m_entries) : nullptr;
}

uint32_t* Palette::GetArgb()
{
    return m_entrySize == 4 ? reinterpret_cast<uint32_t*>(m_entries) : nullptr;
}

// ---- DataBlock -------------------------------------------------------------------------------------

DataBlock::~DataBlock()
{
    std::free(m_data);
}

// Null or empty input clears the block and counts as success; false means only that malloc failed,
// which also leaves the block empty.
bool DataBlock::Set(const void* bytes, uint32_t size)
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    if (!bytes || size == 0)
        return true;
    m_data = static_cast<uint8_t*>(std::malloc(size));
    if (!m_data)
        return false;
    std::memcpy(m_data, bytes, size);
    m_size = size;
    return true;
}

namespace qm {

// ---- BasicImageInfo --------------------------------------------------------------------------------

BasicImageInfo::BasicImageInfo() = default;

BasicImageInfo::BasicImageInfo(const BasicImageInfo& other)
{
    Assign(other);
}

BasicImageInfo& BasicImageInfo::operator=(const BasicImageInfo& other)
{
    if (&other != this)
        Assign(other);
    return *this;
}

BasicImageInfo::~BasicImageInfo()
{
    delete m_palette;
}

void BasicImageInfo::Assign(const BasicImageInfo& other)
{
    if (&other == this)
        return;
    m_width = other.m_width;
    m_height = other.m_height;
    m_xResolution = other.m_xResolution;
    m_xResolutionUnit = other.m_xResolutionUnit;
    m_yResolution = other.m_yResolution;
    m_yResolutionUnit = other.m_yResolutionUnit;
    m_format = other.m_format;
    delete m_palette;
    m_palette = nullptr;
    // Tests the format copied just above, so the order matters. The palette is duplicated because
    // both records delete their own; if the copy fails, this one is left without a palette.
    if (m_format.IsValid() && m_format.IsPaletted() && other.m_palette) {
        m_palette = new Palette;
        if (!m_palette->CopyFrom(*other.m_palette)) {
            delete m_palette;
            m_palette = nullptr;
        }
    }
}

// Both resolutions are taken as pixels per inch.
void BasicImageInfo::Set(int width, int height, PixelFormat format, double xResolution, double yResolution)
{
    m_width = width;
    m_height = height;
    m_xResolution = xResolution;
    m_yResolution = yResolution;
    m_xResolutionUnit = UnitPixelsPerInch;
    m_yResolutionUnit = UnitPixelsPerInch;
    SetPixelFormat(format);
}

void BasicImageInfo::SetSizeAndFormat(int width, int height, PixelFormat format)
{
    m_width = width;
    m_height = height;
    SetPixelFormat(format);
}

void BasicImageInfo::SetPixelFormat(PixelFormat format)
{
    m_format = format;
    delete m_palette;
    m_palette = nullptr;
    if (format.IsPaletted()) {
        // Zero entries rather than leftovers: a decoder that fills fewer entries than the format
        // can index must not expose stale heap bytes as colours.
        m_palette = new Palette;
        // One entry for each index the format can express: 8 bits per pixel gives 1 << 8 = 256
        // entries of 4 bytes.
        if (!m_palette->Create(uint32_t(1) << format.GetBitsPerPixel(), 4, nullptr)) {
            delete m_palette;
            m_palette = nullptr;
        }
    }
}

int64_t BasicImageInfo::GetBytesPerLine() const
{
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2. The width is widened
    // first so that the product is computed in 64 bits.
    return (int64_t(m_width) * GetBitsPerPixel() + 7) / 8;
}

namespace {

// UnitNone asks for the stored number as it is, whatever its unit.
double ResolutionIn(double value, SizeUnit stored, SizeUnit wanted)
{
    if (wanted == UnitNone)
        return value;
    return ConvertResolution(stored, wanted, value);
}

int RoundResolution(double value)
{
    // Adds a half and cuts the fraction: 299.6 becomes 300, 95.4 becomes 95. NaN and values beyond
    // int are caught below, because converting them to int is undefined.
    const double rounded = std::trunc(value + 0.5);
    if (!(rounded == rounded))
        return 0;
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return int(rounded);
}

}  // namespace

double BasicImageInfo::GetXResolution(SizeUnit unit) const
{
    return ResolutionIn(m_xResolution, m_xResolutionUnit, unit);
}

double BasicImageInfo::GetYResolution(SizeUnit unit) const
{
    return ResolutionIn(m_yResolution, m_yResolutionUnit, unit);
}

int BasicImageInfo::GetXResolutionRounded(SizeUnit unit) const
{
    return RoundResolution(GetXResolution(unit));
}

int BasicImageInfo::GetYResolutionRounded(SizeUnit unit) const
{
    return RoundResolution(GetYResolution(unit));
}

// With UnitNone only the number changes and the stored unit stays.
void BasicImageInfo::SetXResolution(SizeUnit unit, double value)
{
    m_xResolution = value;
    if (unit != UnitNone)
        m_xResolutionUnit = unit;
}

void BasicImageInfo::SetYResolution(SizeUnit unit, double value)
{
    m_yResolution = value;
    if (unit != UnitNone)
        m_yResolutionUnit = unit;
}

// ---- ImageInfo -------------------------------------------------------------------------------------

ImageInfo::ImageInfo() = default;

ImageInfo::ImageInfo(const ImageInfo& other) : BasicImageInfo()
{
    BasicImageInfo::Assign(other);
    CopyExtras(other);
}

ImageInfo& ImageInfo::operator=(const ImageInfo& other)
{
    Assign(other);
    return *this;
}

ImageInfo::~ImageInfo()
{
    ClearExtras();
}

void ImageInfo::Assign(const ImageInfo& other)
{
    if (&other == this)
        return;
    // The self check above protects the extras from being cleared before they are copied. The base
    // part comes before CopyExtras because the ICC check reads this record's pixel format.
    ClearExtras();
    BasicImageInfo::Assign(other);
    CopyExtras(other);
}

// The profile is checked again on its way in and is labelled "ICC Profile", not with the source's
// description. Metadata is cloned, so the two records never share an object.
void ImageInfo::CopyExtras(const ImageInfo& other)
{
    m_alphaKind = other.m_alphaKind;
    if (other.m_iccProfile)
        SetIccProfile(other.m_iccProfile->GetData(), other.m_iccProfile->GetSize(), "ICC Profile");
    if (other.m_photoshopResources)
        SetPhotoshopResources(other.m_photoshopResources->GetData(), other.m_photoshopResources->GetSize());
    SetMetadata(other.m_metadata ? qmExiv::Clone(other.m_metadata) : nullptr);
}

void ImageInfo::ClearExtras()
{
    ClearIccProfile();
    delete m_photoshopResources;
    m_photoshopResources = nullptr;
    SetMetadata(nullptr);
}

// False only when the copy runs out of memory. Empty input keeps the present profile, while a
// profile that does not fit removes it and still returns true. The present profile is deleted
// before the new bytes are read, so they must not come from it.
bool ImageInfo::SetIccProfile(const void* bytes, uint32_t size, const char* description)
{
    if (!bytes || size == 0)
        return true;
    ClearIccProfile();
    if (!IccProfileMatchesFormat(*this, bytes, size))
        return true;
    m_iccProfile = new IccProfile;
    return m_iccProfile->Set(bytes, size, description);
}

void ImageInfo::ClearIccProfile()
{
    delete m_iccProfile;
    m_iccProfile = nullptr;
}

const uint8_t* ImageInfo::GetIccData() const
{
    return m_iccProfile ? m_iccProfile->GetData() : nullptr;
}

uint32_t ImageInfo::GetIccSize() const
{
    return m_iccProfile ? m_iccProfile->GetSize() : 0;
}

string ImageInfo::GetIccDescription() const
{
    return m_iccProfile ? m_iccProfile->GetDescription() : string();
}

bool ImageInfo::SetPhotoshopResources(const void* bytes, uint32_t size)
{
    if (!bytes || size == 0)
        return true;
    // The new block is filled before the old one is deleted, so a failed allocation leaves the
    // previous resources in place.
    DataBlock* block = new DataBlock;
    if (!block->Set(bytes, size)) {
        delete block;
        return false;
    }
    delete m_photoshopResources;
    m_photoshopResources = block;
    return true;
}

// Takes ownership: the object must come from new and is deleted on replacement. Passing the
// pointer already held does nothing, as deleting it would leave it dangling.
void ImageInfo::SetMetadata(qmMetadata* metadata)
{
    if (metadata == m_metadata)
        return;
    delete m_metadata;
    m_metadata = metadata;
}

}  // namespace qm

// ---- Resolution helpers ----------------------------------------------------------------------------

bool IsResolutionSet(double value)
{
    // The fraction is cut first, so 0.5 counts as unset just like 0, NaN and infinity.
    return std::isfinite(value) && std::trunc(value) != 0.0;
}

// Fills an unset axis from the other one, converted to its own unit. With neither set, units are
// replaced too: x = 0 and y = 0.5 per centimetre end as 96 per inch on both axes.
void ResolveDefaultResolution(double& x, SizeUnit& xUnit, double& y, SizeUnit& yUnit)
{
    // Files carry arbitrary unit codes; everything but per-centimetre is read as per inch, as the
    // conversions themselves do.
    xUnit = xUnit == UnitPixelsPerCm ? UnitPixelsPerCm : UnitPixelsPerInch;
    yUnit = yUnit == UnitPixelsPerCm ? UnitPixelsPerCm : UnitPixelsPerInch;
    if (!IsResolutionSet(x)) {
        if (IsResolutionSet(y)) {
            x = ConvertResolution(yUnit, xUnit, y);
        } else {
            x = y = GetDefaultResolution();
            xUnit = yUnit = UnitPixelsPerInch;
        }
    }
    if (!IsResolutionSet(y))
        y = ConvertResolution(xUnit, yUnit, x);
}

double GetDefaultResolution()
{
    return 96.0;
}

// TIFF's ResolutionUnit values: 3 for centimetre, 2 for inch, which also stands for units other
// than per-centimetre.
int ResolutionUnitToTiff(SizeUnit unit)
{
    return unit == UnitPixelsPerCm ? 3 : 2;
}

// A different numbering from the TIFF one, where 2 means inch; here 2 is per centimetre.
// UnitCodeToResolutionUnit reverses it and takes unknown codes as per inch.
int ResolutionUnitToUnitCode(SizeUnit unit)
{
    return unit == UnitPixelsPerCm ? 2 : 1;
}

SizeUnit UnitCodeToResolutionUnit(int code)
{
    return code == 2 ? UnitPixelsPerCm : UnitPixelsPerInch;
}

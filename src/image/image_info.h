// Image descriptions apart from the pixels: qm::BasicImageInfo (size, pixel format, resolution,
// palette) and qm::ImageInfo (plus alpha kind, metadata, ICC profile and Photoshop resources), the
// colour table `Palette`, the byte block `DataBlock`, and the resolution helpers every codec shares.
// One thread per record. A record owns everything it points at (palette, profile, resources,
// metadata) and deletes it with itself; copies are deep. Records report no errors: a failed
// allocation leaves the part concerned empty (a null palette, an empty block, SetIccProfile false).
// Resolution units are SizeUnit values: 8 pixels per inch, 9 pixels per centimetre; setters read 11
// (UnitNone) as "keep the stored unit". A resolution whose integer part is 0 counts as unset.
#pragma once

#include <cstdint>

#include "foundation/size_units.h"
#include "foundation/text.h"
#include "image/pixel_format.h"

class IccProfile;
class qmMetadata;

// One colour table. Entries of 4 bytes are laid out like a pixel of PixelLayoutBGRA8 (blue, green, red and a
// fourth byte in memory order), so they read as 32-bit 0xAARRGGBB values on this machine.
class Palette {
public:
    // No format the program reads has more entries or wider ones; larger requests are damaged files.
    static constexpr uint32_t kMaxEntries = 65536;
    static constexpr uint32_t kMaxEntrySize = 16;

    Palette() = default;
    ~Palette();
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    // count x entrySize bytes, copied from source when one is given, else zero. False, leaving an empty
    // palette, beyond the limits above or when memory runs out.
    bool Create(uint32_t count, uint32_t entrySize, const void* source);
    bool CopyFrom(const Palette& other);
    void Free();

    uint32_t GetCount() const { return m_count; }
    uint32_t GetEntrySize() const { return m_entrySize; }
    uint8_t* GetEntries() { return m_entries; }
    const uint8_t* GetEntries() const { return m_entries; }
    // The entries as 32-bit ARGB values; null unless the entries are 4 bytes wide.
    const uint32_t* GetArgb() const;
    uint32_t* GetArgb();

private:
    uint32_t m_count = 0;
    uint32_t m_entrySize = 0;
    uint8_t* m_entries = nullptr;
};

// A block of bytes owned with the C allocator (std::malloc / std::free).
class DataBlock {
public:
    DataBlock() = default;
    ~DataBlock();
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;

    // Copies the bytes; false with an empty block when memory runs out.
    bool Set(const void* bytes, uint32_t size);
    const uint8_t* GetData() const { return m_data; }
    uint32_t GetSize() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

namespace qm {

class BasicImageInfo {
public:
    BasicImageInfo();
    BasicImageInfo(const BasicImageInfo& other);
    BasicImageInfo& operator=(const BasicImageInfo& other);
    virtual ~BasicImageInfo();

    // Size, resolutions with their units and the format; the palette is copied when the source's
    // format is valid and paletted, else the target keeps none.
    void Assign(const BasicImageInfo& other);
    // Both units become pixels per inch.
    void Set(int width, int height, PixelFormat format, double xResolution, double yResolution);
    void SetSizeAndFormat(int width, int height, PixelFormat format);
    // Drops the palette; a paletted format gets a new one of 2^bits entries of 4 bytes, all zero.
    void SetPixelFormat(PixelFormat format);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    PixelFormat GetPixelFormat() const { return m_format; }
    Palette* GetPalette() { return m_palette; }
    const Palette* GetPalette() const { return m_palette; }
    int GetBitsPerPixel() const { return m_format.GetBitsPerPixel(); }
    // (width x bits per pixel + 7) / 8, in 64 bits.
    int64_t GetBytesPerLine() const;

    // The stored value converted into `unit`; UnitNone gives it in the stored unit.
    double GetXResolution(SizeUnit unit = UnitNone) const;
    double GetYResolution(SizeUnit unit = UnitNone) const;
    // The same plus 0.5, truncated (clamped to the 32-bit range).
    int GetXResolutionRounded(SizeUnit unit = UnitNone) const;
    int GetYResolutionRounded(SizeUnit unit = UnitNone) const;
    double GetXResolutionDpi() const { return GetXResolution(UnitPixelsPerInch); }
    double GetYResolutionDpi() const { return GetYResolution(UnitPixelsPerInch); }
    SizeUnit GetXResolutionUnit() const { return m_xResolutionUnit; }
    SizeUnit GetYResolutionUnit() const { return m_yResolutionUnit; }
    // Stores the value as given; the unit too unless it is UnitNone (the value is never converted).
    void SetXResolution(SizeUnit unit, double value);
    void SetYResolution(SizeUnit unit, double value);

protected:
    int32_t m_width = 0;
    int32_t m_height = 0;
    PixelFormat m_format;
    double m_xResolution = 0.0;
    SizeUnit m_xResolutionUnit = UnitPixelsPerInch;
    double m_yResolution = 0.0;
    SizeUnit m_yResolutionUnit = UnitPixelsPerInch;
    Palette* m_palette = nullptr;
};

class ImageInfo : public BasicImageInfo {
public:
    // Alpha kinds: the TIFF ExtraSamples value of the alpha channel.
    static constexpr uint32_t kAlphaUnspecified = 0;
    static constexpr uint32_t kAlphaAssociated = 1;
    static constexpr uint32_t kAlphaUnassociated = 2;
    static constexpr uint32_t kAlphaNotSet = 255;

    ImageInfo();
    ImageInfo(const ImageInfo& other);
    ImageInfo& operator=(const ImageInfo& other);
    ~ImageInfo() override;

    // Everything, extras included; assigning a record to itself keeps it.
    void Assign(const ImageInfo& other);
    // Into a record whose extras are clear: alpha kind, ICC profile (described as "ICC Profile"),
    // Photoshop resources, and a clone of the metadata.
    void CopyExtras(const ImageInfo& other);
    // Drops ICC profile, Photoshop resources and metadata; the alpha kind stays.
    void ClearExtras();

    uint32_t GetAlphaKind() const { return m_alphaKind; }
    void SetAlphaKind(uint32_t kind) { m_alphaKind = kind; }

    // Null bytes or size 0 keep the stored profile. Otherwise the stored one goes, and the new one is
    // kept only when it opens as a profile whose colour space fits the pixel format (set the format
    // first). True unless the copy of the bytes could not be allocated.
    bool SetIccProfile(const void* bytes, uint32_t size, const char* description = nullptr);
    void ClearIccProfile();
    IccProfile* GetIccProfile() const { return m_iccProfile; }
    // Null, 0 and "" without a profile.
    const uint8_t* GetIccData() const;
    uint32_t GetIccSize() const;
    string GetIccDescription() const;

    // Replaces the block by a copy when bytes are given and size > 0, else keeps it. False only when
    // the copy could not be allocated (the old block is kept then).
    bool SetPhotoshopResources(const void* bytes, uint32_t size);
    DataBlock* GetPhotoshopResources() const { return m_photoshopResources; }

    qmMetadata* GetMetadata() const { return m_metadata; }
    // Takes ownership; the previous object is deleted.
    void SetMetadata(qmMetadata* metadata);

private:
    uint32_t m_alphaKind = kAlphaNotSet;
    qmMetadata* m_metadata = nullptr;
    IccProfile* m_iccProfile = nullptr;
    DataBlock* m_photoshopResources = nullptr;
};

}  // namespace qm

// ---- Resolution helpers shared by the codecs -------------------------------------------------------

// True when the integer part of the value is not 0 (non-finite values count as unset).
bool IsResolutionSet(double value);
// Units 11 become pixels per inch (and any unit but 9 is read as per inch). An unset x takes y
// converted into x's unit, or, when y is unset too, both become 96 pixels per inch; an unset y then
// takes x converted into y's unit.
void ResolveDefaultResolution(double& x, SizeUnit& xUnit, double& y, SizeUnit& yUnit);
// Pixels per inch assumed where a format stores no resolution.
double GetDefaultResolution();
// TIFF ResolutionUnit: 3 for pixels per centimetre, else 2.
int ResolutionUnitToTiff(SizeUnit unit);
// JFIF and Photoshop density unit: 2 for pixels per centimetre, else 1.
int ResolutionUnitToUnitCode(SizeUnit unit);
SizeUnit UnitCodeToResolutionUnit(int code);

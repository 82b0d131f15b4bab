#include "image/codecs/tif_metadata.h"

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/exiv_metadata.h"

namespace {

// Raises "TIFFSetField failed" when libtiff refuses the field.
template <class... Values>
void SetTiffFieldOrFail(tiff* tif, uint32_t tag, Values... values)
{
    if (TIFFSetField(tif, tag, values...) != 1)
        throw std::runtime_error("TIFFSetField failed");
}

enum class SharedKind { Text, Integer, Float, Floats };

struct SharedField {
    uint16_t tag;
    SharedKind kind;
    long count;  // the exact number of values, for SharedKind::Floats
};

// The main-directory fields taken from IFD0 entries of the metadata.
const SharedField kSharedFields[] = {
    {270, SharedKind::Text, 0},    // ImageDescription
    {271, SharedKind::Text, 0},    // Make
    {272, SharedKind::Text, 0},    // Model
    {274, SharedKind::Integer, 0}, // Orientation
    {282, SharedKind::Float, 0},   // XResolution
    {283, SharedKind::Float, 0},   // YResolution
    {296, SharedKind::Integer, 0}, // ResolutionUnit
    {305, SharedKind::Text, 0},    // Software
    {306, SharedKind::Text, 0},    // DateTime
    {315, SharedKind::Text, 0},    // Artist
    {318, SharedKind::Floats, 2},  // WhitePoint
    {319, SharedKind::Floats, 6},  // PrimaryChromaticities
    {529, SharedKind::Floats, 3},  // YCbCrCoefficients
    {532, SharedKind::Floats, 6},  // ReferenceBlackWhite
    {33432, SharedKind::Text, 0},  // Copyright
};

const SharedField* FindSharedField(uint16_t tag)
{
    for (const SharedField& field : kSharedFields) {
        if (field.tag == tag)
            return &field;
    }
    return nullptr;
}

void SetSharedField(tiff* tif, const SharedField& field, const Exiv2::Exifdatum& datum)
{
    switch (field.kind) {
    case SharedKind::Text:
        SetTiffFieldOrFail(tif, field.tag, datum.toString().c_str());
        break;
    case SharedKind::Integer:
        SetTiffFieldOrFail(tif, field.tag, int(uint16_t(datum.toLong(0))));
        break;
    case SharedKind::Float:
        SetTiffFieldOrFail(tif, field.tag, double(datum.toFloat(0)));
        break;
    case SharedKind::Floats: {
        if (datum.count() != field.count)
            break;
        float values[6] = {};
        for (long i = 0; i < field.count; ++i)
            values[i] = datum.toFloat(i);
        SetTiffFieldOrFail(tif, field.tag, values);
        break;
    }
    }
}

// Shared fields, IPTC and XMP. A refused field ends the step: the rest of it is left out.
void WriteMainDirectoryFields(tiff* tif, MetadataCollections& collections)
{
    try {
        for (const Exiv2::Exifdatum& datum : collections.exifData) {
            if (datum.groupName() != "Image")
                continue;
            const SharedField* field = FindSharedField(datum.tag());
            // Only entries of the type the Exif tables give the tag: an entry of another type comes
            // from an odd source, and the encoder's own value stays.
            if (field && datum.typeId() == Exiv2::ExifKey(datum.tag(), "Image").defaultTypeId())
                SetSharedField(tif, *field, datum);
        }
        if (!collections.iptcData.empty()) {
            const Exiv2::DataBuf raw = Exiv2::IptcParser::encode(collections.iptcData);
            if (raw.pData_ && raw.size_ > 0) {
                // Padded to whole 32-bit words, as readers of this tag expect.
                std::vector<uint8_t> padded((size_t(raw.size_) + 3) / 4 * 4, 0);
                std::memcpy(padded.data(), raw.pData_, size_t(raw.size_));
                SetTiffFieldOrFail(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(padded.size()), padded.data());
            }
        }
        if (!collections.xmpData.empty()) {
            std::string packet;
            XmpToolkitLock lock;
            if (Exiv2::XmpParser::encode(packet, collections.xmpData, Exiv2::XmpParser::useCompactFormat, 0) == 0 &&
                !packet.empty())
                SetTiffFieldOrFail(tif, TIFFTAG_XMLPACKET, uint32_t(packet.size()), packet.data());
        }
    } catch (...) {
    }
}

bool IsExifDirectoryGroup(const std::string& group)
{
    return group == "Photo" || group == "Iop" || Exiv2::ExifTags::isMakerGroup(group);
}

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at, bool bigEndian)
{
    const uint8_t* p = bytes.data() + at;
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at, bool bigEndian)
{
    const uint8_t* p = bytes.data() + at;
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

// The Exif and GPS directory offsets that the encoded block's first directory points at (0: none).
void FindSubDirectories(const std::vector<uint8_t>& block, bool bigEndian, uint32_t& exif, uint32_t& gps)
{
    exif = gps = 0;
    if (block.size() < 10)
        return;
    const uint32_t first = Read32(block, 4, bigEndian);
    if (first > block.size() - 2)
        return;
    const uint16_t count = Read16(block, first, bigEndian);
    if (uint64_t(first) + 2 + uint64_t(count) * 12 > block.size())
        return;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = first + 2 + size_t(i) * 12;
        const uint16_t tag = Read16(block, entry, bigEndian);
        const uint32_t value = Read32(block, entry + 8, bigEndian);
        if (value < 8 || value >= block.size())
            continue;
        if (tag == TIFFTAG_EXIFIFD)
            exif = value;
        else if (tag == TIFFTAG_GPSIFD)
            gps = value;
    }
}

// The Exif and GPS directories, laid out by exiv2's TIFF encoder as a complete TIFF structure of the
// file's byte order. The block is placed where it says it is, at the start of the file: its header
// is the 8 bytes libtiff has already written (same byte order, first-directory pointer left to
// libtiff), so every offset inside it is already an offset in the file and nothing needs relocating.
// Its own first directory, which holds only the two pointers, stays unreferenced.
void WriteSubDirectories(tiff* tif, MetadataCollections& collections)
{
    try {
        Exiv2::ExifData entries;
        for (const Exiv2::Exifdatum& datum : collections.exifData) {
            const std::string group = datum.groupName();
            if (IsExifDirectoryGroup(group) || group == "GPSInfo")
                entries.add(datum);
        }
        if (entries.empty())
            return;
        const bool bigEndian = TIFFIsBigEndian(tif) != 0;
        Exiv2::MemIo io;
        Exiv2::TiffParser::encode(io, nullptr, 0, bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, entries,
                                  Exiv2::IptcData(), Exiv2::XmpData());
        const long size = long(io.size());
        if (size <= 8)
            return;
        std::vector<uint8_t> block(static_cast<size_t>(size));
        if (io.seek(0, Exiv2::BasicIo::beg) != 0 || io.read(block.data(), size) != size)
            return;
        uint32_t exif = 0;
        uint32_t gps = 0;
        FindSubDirectories(block, bigEndian, exif, gps);
        if (!exif && !gps)
            return;

        // Only the header has been written so far; the block goes right after it.
        const TIFFSeekProc seek = TIFFGetSeekProc(tif);
        const TIFFReadWriteProc write = TIFFGetWriteProc(tif);
        const thandle_t handle = TIFFClientdata(tif);
        const tmsize_t rest = tmsize_t(block.size() - 8);
        if (seek(handle, 8, SEEK_SET) != 8 || write(handle, block.data() + 8, rest) != rest)
            return;
        if (exif)
            TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(exif));
        if (gps)
            TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t(gps));
    } catch (...) {
    }
}

}  // namespace

void WriteTiffMetadata(tiff* tif, MetadataCollections& collections)
{
    if (!tif)
        return;
    WriteMainDirectoryFields(tif, collections);
    WriteSubDirectories(tif, collections);
}

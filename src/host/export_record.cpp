/*
 * Answers the export decoder's questions from the record of the export call now installed. Size,
 * format and resolution are plain reads, while RequestExportRect writes the wanted rectangle and
 * planes into the record and lets the host supply the data. Profile and metadata arrive in host
 * handles, which are locked for reading and unlocked again; the metadata handles are also disposed
 * of here.
 */
#include "host/export_record.h"

#include "app/host_session.h"
#include "bridge/host_formats.h"
#include "host/document_geometry.h"
#include "host/export_requests.h"
#include "image/exiv_metadata.h"
#include "image/metadata.h"
#include "platform/host_handles.h"
#include "platform/host_interface.h"
#include "platform/host_property_suite.h"
#include "platform/host_suites.h"

#include <exiv2/exiv2.hpp>

#include <memory>

namespace {

// One block as exiv2 reads it; false when it cannot be decoded or holds nothing.
bool DecodeMetadataBlock(qmExiv& metadata, int kind, const uint8_t* bytes, size_t size)
{
    InitImageMetadata();
    MetadataCollections& collections = metadata.GetCollections();
    try {
        // The parsers report differently: the Exif one returns a byte order, the other two 0 for
        // success. The default case can only be XMP, as ReadHostMetadata turns unknown kinds away
        // first.
        switch (kind) {
        case kHostMetadataExif:
            if (Exiv2::ExifParser::decode(collections.exifData, bytes, uint32_t(size)) == Exiv2::invalidByteOrder)
                return false;
            return !collections.exifData.empty();
        case kHostMetadataIptc:
            if (Exiv2::IptcParser::decode(collections.iptcData, bytes, uint32_t(size)) != 0)
                return false;
            return !collections.iptcData.empty();
        default:
            if (Exiv2::XmpParser::decode(collections.xmpData, std::string(reinterpret_cast<const char*>(bytes), size)) != 0)
                return false;
            return !collections.xmpData.empty();
        }
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

}  // namespace

IxaPoint GetExportImageSize()
{
    const HostExportRecord* record = GetInstalledExportRecord();
    if (!record)
        return IxaPoint(0, 0);
    if (UsesExport32BitCoordinates())
        return IxaPoint(record->imageSize32.h, record->imageSize32.v);
    return IxaPoint(record->imageSize.h, record->imageSize.v);
}

IxaPoint GetHostImageSize()
{
    // Only the width is tested: SelectJobLayer sets the rectangle as a whole or leaves it all
    // zero.
    const IxaRect source = GetJobSourceRect();
    if (source.width)
        return IxaPoint(source.width, source.height);
    return GetExportImageSize();
}

PixelFormat GetExportPixelFormat()
{
    const HostExportRecord* record = GetInstalledExportRecord();
    if (!record)
        return PixelFormat();
    return HostPixelFormatFor(record->imageMode, record->depth, record->planes, false);
}

int64_t GetExportMaxData()
{
    const HostExportRecord* record = GetInstalledExportRecord();
    return record ? record->maxData : 0;
}

bool ReadExportImageInfo(ExportImageDescription& description)
{
    const HostExportRecord* record = GetInstalledExportRecord();
    // Reset before the first test, so that an early false leaves default values and nothing of an
    // earlier image.
    description = ExportImageDescription();
    if (!record)
        return false;
    description.format = GetExportPixelFormat();
    if (!description.format.IsValid())
        return false;
    const IxaPoint size = GetHostImageSize();
    description.width = size.x;
    description.height = size.y;
    // The resolution is 16.16 fixed point: 4718592 / 65536 is 72 pixels per inch.
    description.resolution = record->imageHRes.h / 65536.0;
    description.planes = record->planes;
    return true;
}

bool ReadExportProfile(qm::ImageInfo& info)
{
    const HostExportRecord* record = GetInstalledExportRecord();
    if (!record || !record->canUseICCProfiles || !record->iCCprofileData || record->iCCprofileSize <= 0)
        return false;
    const HostHandleProcs* procs = record->handleProcs;
    const char* bytes = LockHostHandle(procs, record->iCCprofileData, false);
    if (!bytes)
        return false;
    // The size the record states is compared with the handle's own size before the bytes are used,
    // and a profile that claims more is not set. The unlock below runs either way.
    const bool fits = record->iCCprofileSize <= GetHostHandleSize(procs, record->iCCprofileData);
    const bool set = fits && info.SetIccProfile(bytes, uint32_t(record->iCCprofileSize), "ICC Profile");
    UnlockHostHandle(procs, record->iCCprofileData);
    return set;
}

// The host supplies data and row bytes during advanceState, so the planes and the rectangle have
// to be in the record before that call. The memory stays the host's, and callers must not free it.
bool RequestExportRect(const IxaRect& rect, int16_t firstPlane, int16_t lastPlane, uint8_t*& data, int32_t& rowBytes,
                       int32_t& planeBytes)
{
    data = nullptr;
    rowBytes = planeBytes = 0;
    HostExportRecord* record = GetInstalledExportRecord();
    if (!record || !record->advanceState)
        return false;
    record->loPlane = firstPlane;
    record->hiPlane = lastPlane;
    if (UsesExport32BitCoordinates())
        record->theRect32 = HostRect32{rect.y, rect.x, rect.y + rect.height, rect.x + rect.width};
    else
        record->theRect = HostRect16{int16_t(rect.y), int16_t(rect.x), int16_t(rect.y + rect.height),
                                     int16_t(rect.x + rect.width)};
    // Cleared first, so that a pointer left from the previous request is not mistaken for an
    // answer when the host supplies nothing.
    record->data = nullptr;
    if (record->advanceState() != kHostNoError || !record->data)
        return false;
    data = static_cast<uint8_t*>(record->data);
    rowBytes = record->rowBytes;
    return true;
}

bool HostExportAborted()
{
    HostExportRecord* record = GetInstalledExportRecord();
    if (!record || !record->abortProc || !record->abortProc())
        return false;
    if (PluginGlobals* globals = GetExportGlobals(); globals && globals->result)
        *globals->result = int16_t(kHostUserCanceled);
    return true;
}

bool ReadHostMetadata(qmExiv& metadata, int kind)
{
    // A host without the suite is not asked again in this process.
    static bool s_suiteMissing = false;
    const HostKey key = kind == kHostMetadataExif ? kHostPropertyExif
                        : kind == kHostMetadataIptc ? kHostPropertyIptc
                        : kind == kHostMetadataXmp ? kHostPropertyXmp
                                                   : 0;
    const HostExportRecord* record = GetInstalledExportRecord();
    if (!key || s_suiteMissing || !record)
        return false;
    const HostPropertySuite* suite = nullptr;
    try {
        suite = &PropertySuite();
    } catch (HostError) {
        s_suiteMissing = true;
        return false;
    }
    intptr_t simple = 0;
    HostHandle handle = nullptr;
    if (suite->GetProperty(kHostPropertySignature, key, 0, &simple, &handle) != kHostNoError || !handle)
        return false;
    const HostHandleProcs* procs = record->handleProcs;
    const int32_t size = GetHostHandleSize(procs, handle);
    bool read = false;
    if (size > 0) {
        if (const char* bytes = LockHostHandle(procs, handle, false)) {
            read = DecodeMetadataBlock(metadata, kind, reinterpret_cast<const uint8_t*>(bytes), size_t(size));
            UnlockHostHandle(procs, handle);
        }
    }
    // The handle from GetProperty is this function's to free, also when it was empty or could not
    // be locked; by now it is unlocked again.
    DisposeHostHandle(procs, handle);
    return read;
}

void ReadExportMetadata(qm::ImageInfo& info)
{
    std::unique_ptr<qmExiv> metadata(qmExiv::Create());
    if (!metadata)
        return;
    bool any = false;
    // The call stands left of the ||, so each kind is read even after an earlier one succeeded;
    // the other way round, a found Exif block would skip IPTC and XMP.
    for (int kind : {kHostMetadataExif, kHostMetadataIptc, kHostMetadataXmp})
        any = ReadHostMetadata(*metadata, kind) || any;
    // Ownership passes to the description only when something was read; otherwise the unique_ptr
    // deletes the object.
    if (any)
        info.SetMetadata(metadata.release());
}

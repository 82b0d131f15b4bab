// What the export decoder needs of the export call's record: the image's size, format and
// resolution, its profile, the pixels of a rectangle and whether the user asked to stop.
// Main thread only, while an export call is installed (GetInstalledExportRecord); without one every
// helper answers as for an empty image.
#pragma once

#include "foundation/geometry.h"
#include "image/image_info.h"
#include "image/pixel_format.h"

#include <cstdint>

// The record's image size (the 32-bit one when the plug-in uses 32-bit coordinates).
IxaPoint GetExportImageSize();
// The job source rectangle's size when it has a width, else the export image's size.
IxaPoint GetHostImageSize();
// The host's pixel-format table applied to the record's mode, depth and planes; the empty format
// for a mode the product cannot read.
PixelFormat GetExportPixelFormat();
// The bytes the host hands over per request (the prepare call capped them).
int64_t GetExportMaxData();
struct ExportImageDescription {
    int32_t width = 0;
    int32_t height = 0;
    PixelFormat format;
    double resolution = 0;  // pixels per inch
    int planes = 0;
};
// The image as the record describes it; false for a mode without a format.
bool ReadExportImageInfo(ExportImageDescription& description);
// When the record allows profiles and carries one, it becomes the description's profile named
// "ICC Profile"; false when there is none.
bool ReadExportProfile(qm::ImageInfo& info);
class qmExiv;

// Kinds of host metadata blocks.
enum : int { kHostMetadataExif = 1, kHostMetadataIptc = 2, kHostMetadataXmp = 8 };
// Decodes the host's block of that kind into the metadata's collection; true when it held anything.
// Once the host has refused the property suite it is not asked again in this process.
bool ReadHostMetadata(qmExiv& metadata, int kind);
// The host's Exif, IPTC and XMP blocks replace the description's metadata when any of them was read.
void ReadExportMetadata(qm::ImageInfo& info);
// Asks the host for the planes of a rectangle: the data, its row bytes and 0 plane bytes, or false
// (null and zeros) when the host gave nothing.
bool RequestExportRect(const IxaRect& rect, int16_t firstPlane, int16_t lastPlane, uint8_t*& data, int32_t& rowBytes,
                       int32_t& planeBytes);
// True (and the host's result set to -128) when the user asked the host to stop the export.
bool HostExportAborted();

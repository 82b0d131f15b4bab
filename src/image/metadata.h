// Descriptive metadata of an image (Exif, IPTC, XMP and a comment) behind an interface that keeps the
// metadata library's headers out of every caller; the one implementation, qmExiv, is in exiv_metadata.h.
// One thread per object; distinct objects may be used on distinct threads once InitImageMetadata has run
// (the library runs it on first use; the application calls it at start-up, before workers start).
// The owner deletes the object (an image description owns at most one). Nothing here throws or shows a
// message: reads and writes answer false (or, for a file damaged in part, what could be read) and keep
// the library's reason in GetLastError. A damaged file never makes the reader allocate more than the
// stream holds.
#pragma once

#include <cstdint>
#include <string>

class IxaFile;
struct MetadataCollections;  // the library's collections, defined in exiv_metadata.h
namespace qm {
class BasicImageInfo;
}

// Brings up the metadata library's XMP toolkit once per process, with its namespace registry behind
// a lock. Safe to call from any thread, any number of times.
void InitImageMetadata();

class qmMetadata {
public:
    virtual ~qmMetadata() = default;

    // At least one entry (Exif, IPTC) or one property (XMP; a packet text alone does not count).
    virtual bool HasExif() const = 0;
    virtual bool HasIptc() const = 0;
    virtual bool HasXmp() const = 0;

    // Replaces the contents with what the library finds in the stream, which is left where it stood.
    // False for an unknown format (contents unchanged), for a file too damaged to read, and when neither
    // Exif, IPTC nor XMP was found (a comment alone is kept but gives false). What a damaged file still
    // yields is kept; GetLastError then says what was wrong.
    virtual bool ReadFrom(IxaFile* file) = 0;

    // The first Exif entry with this tag number in any directory (the thumbnail's too), as a float or as
    // an integer truncated to 16 bits. False when there is none or it holds no value.
    virtual bool GetTagFloat(uint16_t tag, float* out) = 0;
    virtual bool GetTagShort(uint16_t tag, int16_t* out) = 0;

    // Replaces the metadata of an existing image file (UTF-8 path) with these contents. The file is
    // rewritten through a temporary file beside it that replaces it only when everything was written;
    // false, file untouched, for an unknown format or any failure.
    virtual bool WriteTo(const char* path) = 0;

    // Brings the resolution and pixel-size entries in line with the image written (both resolutions in
    // the x resolution's unit) and drops the embedded thumbnail. False (contents possibly half updated)
    // only when the library failed.
    virtual bool SetResolution(const qm::BasicImageInfo& image) = 0;

    // For pixels that were turned or flipped into their upright position: the Exif orientation of the
    // main image and the XMP tiff:Orientation, where present, become 1 (top-left), so a viewer does not
    // turn them once more. Absent entries stay absent. False only when the library failed.
    virtual bool ResetOrientation() = 0;

    // Mutable access to this object's Exif, IPTC and XMP collections and comment.
    virtual MetadataCollections& GetCollections() = 0;

    // Why the last ReadFrom, WriteTo or SetResolution failed, or what was wrong with a file that
    // ReadFrom could still read in part; empty after a clean success.
    virtual const std::string& GetLastError() const = 0;

protected:
    qmMetadata() = default;
    qmMetadata(const qmMetadata&) = default;
    qmMetadata& operator=(const qmMetadata&) = default;
};

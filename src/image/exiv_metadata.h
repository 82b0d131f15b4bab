// The metadata library's side of qmMetadata: qmExiv keeps Exif, IPTC and XMP in exiv2's own collections,
// and IxaFileIo lets exiv2 read from one of the program's streams (IxaFile) without disturbing it.
// Heavy (exiv2's headers): only the image library, its codecs and the host bridge include this.
// One thread per object. qmExiv::Create and qmExiv::Clone return new objects the caller owns, or null
// when the heap fails. IxaFileIo borrows its stream (never closes it), puts it back where it stood when
// it is destroyed, cannot write through to another exiv2 stream, and never hands exiv2 more bytes than
// the stream still holds; a stream that cannot be mapped raises exiv2's error instead of a null block.
#pragma once

#include <cstdint>
#include <string>

// exiv2 0.27 still spells its owning pointers with std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "image/metadata.h"

class IxaFile;

// The four parts of an image's metadata, always handed out together.
struct MetadataCollections {
    Exiv2::ExifData exifData;
    Exiv2::IptcData iptcData;
    Exiv2::XmpData xmpData;  // also holds the serialised packet text and whether to write that text
    std::string comment;     // the JPEG comment as exiv2 reports it
};

class qmExiv : public qmMetadata {
public:
    // Every collection, the packet text and the comment empty.
    static qmExiv* Create();
    // A copy of the source's four parts. Null when the source is null or not a qmExiv.
    static qmExiv* Clone(const qmMetadata* source);

    bool HasExif() const override;
    bool HasIptc() const override;
    bool HasXmp() const override;
    bool ReadFrom(IxaFile* file) override;
    bool GetTagFloat(uint16_t tag, float* out) override;
    bool GetTagShort(uint16_t tag, int16_t* out) override;
    bool WriteTo(const char* path) override;
    bool SetResolution(const qm::BasicImageInfo& image) override;
    bool ResetOrientation() override;
    MetadataCollections& GetCollections() override { return m_collections; }
    const std::string& GetLastError() const override { return m_lastError; }

private:
    qmExiv() = default;
    const Exiv2::Exifdatum* FindTag(uint16_t tag) const;

    MetadataCollections m_collections;
    std::string m_lastError;
};

// exiv2's input/output interface over an IxaFile.
class IxaFileIo : public Exiv2::BasicIo {
public:
    // Remembers where the stream stands, then moves it to its start.
    explicit IxaFileIo(IxaFile* file);
    // Drops the mapping, if any, and puts the stream back where it stood.
    ~IxaFileIo() override;

    int open() override { return 0; }
    int close() override { return 0; }
    long write(const Exiv2::byte* data, long wcount) override;
    long write(Exiv2::BasicIo& src) override { return 0; }
    int putb(Exiv2::byte data) override;
    // At most what remains between the position and the end of the stream.
    Exiv2::DataBuf read(long rcount) override;
    long read(Exiv2::byte* buf, long rcount) override;
    int getb() override;
    void transfer(Exiv2::BasicIo& src) override {}
    // 0 when the stream stands where it was asked to, else 1.
    int seek(long offset, Position pos) override;
    // The whole stream as one readable block; throws exiv2's error when it cannot be mapped.
    Exiv2::byte* mmap(bool isWriteable = false) override;
    int munmap() override;
    long tell() const override;
    size_t size() const override;
    bool isopen() const override { return true; }
    int error() const override { return m_file ? 0 : 1; }
    bool eof() const override;
    std::string path() const override;
    void populateFakeData() override {}

private:
    IxaFile* m_file;
    int64_t m_startPosition;
    bool m_mapped = false;
    Exiv2::byte* m_block = nullptr;  // the mapping handed out, so repeated mmap calls map only once
};

// Serialises work with exiv2's XMP toolkit between threads. Its namespace registry is shared, and an
// encode re-registers every custom namespace, pulling it away from an encode running on another thread
// (whose XMP is then silently dropped). ReadFrom, WriteTo, SetResolution and ResetOrientation hold it;
// hold it around any other call of Exiv2::XmpParser::encode or decode. Recursive; starts the toolkit
// when needed.
class XmpToolkitLock {
public:
    XmpToolkitLock();
    ~XmpToolkitLock();
    XmpToolkitLock(const XmpToolkitLock&) = delete;
    XmpToolkitLock& operator=(const XmpToolkitLock&) = delete;
};

// How often the XMP toolkit has taken its namespace lock since start-up: proof that the lock is in place.
uint64_t GetXmpLockCount();

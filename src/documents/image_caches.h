// The process-wide caches behind a source image: the opened-image list (whole decoded images by path
// and modification time), the two image caches (one whole IxaImage, or one striped LineImage) and the
// line cache of transformed lines. Each exists once and serves one source image at a time.
// Threads: no locks by design. Only the thread that runs the current preview or resize job may touch
// any of them (the main thread, or the job's worker while it runs); calls must never overlap.
// Ownership: the list owns its images; the whole-image entry borrows one; the striped entry owns its
// LineImage. Failure: null addresses, false results and "Could not open file '%s'." in the log; an
// allocation that fails leaves the cache empty but consistent. Sizes are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/datetime.h>
#include <wx/string.h>

#include "foundation/ptr_list.h"
#include "image/image_info.h"
#include "image/pixel_format.h"

class IxaFile;
class IxaImage;
class LineImage;
class LineCache;

// What the caches need of a source image. The source image wraps itself in one of these for each call
// (the caches keep no pointer to it after the call returns).
class ImageCacheClient {
public:
    virtual ~ImageCacheClient() = default;
    virtual wxString GetCachePath() const = 0;
    // Empty for a file on disk, "plugin" for the host image.
    virtual wxString GetCacheInputFormat() const = 0;
    virtual PixelFormat GetCacheLineFormat() const = 0;
    // Sets the line cache up for this image (LineCache::Setup with its line format and width) and
    // remembers the transform the lines are for.
    virtual void ResetLineCache() = 0;
    // Writes count transformed pixels of the line from column x in the line format.
    virtual void ProduceLine(uint32_t x, uint32_t line, uint32_t count, uint8_t* destination) = 0;
};

// ---- Line cache -----------------------------------------------------------------------------------

struct LineRequest {
    uint32_t x = 0;
    uint32_t line = 0;
    uint32_t count = 0;
};

class CacheInfo {
public:
    virtual ~CacheInfo() = default;
};

class LineCacheInfo : public CacheInfo {
public:
    void Reset();
    // Rewrites the request to the part of it the slot does not hold yet and widens the record; true
    // when something must be produced. refillAll is set when the whole request must be produced again
    // after the rewritten part (a request that reaches past both ends of what is held).
    bool Merge(LineRequest& request, bool& refillAll);

    uint8_t* m_line = nullptr;  // into the line buffer; not owned
    uint32_t m_first = 0;
    int32_t m_lineIndex = -1;   // -1: empty
    uint32_t m_count = 0;
};

class Cache {
public:
    virtual ~Cache() = default;
    virtual uint32_t GetCount() const = 0;
    virtual uint32_t GetByteBudget() const { return m_byteBudget; }

protected:
    uint32_t m_lastUsed = 0;
    uint32_t m_byteBudget = 0;
};

class LineOrBlockCache : public Cache {
public:
    ~LineOrBlockCache() override;
    virtual LineCacheInfo* GetSlot(const LineRequest& request) = 0;
    virtual uint64_t GetLineBytes() const = 0;
    virtual uint32_t GetMaxSlots() const = 0;
    virtual uint8_t* Fill(ImageCacheClient& image, LineCacheInfo* slot, const LineRequest& request) = 0;
    virtual uint8_t* GetLine(ImageCacheClient& image, const LineRequest& request) { return nullptr; }
    virtual LineCacheInfo* GetSlotInfo(uint32_t index) = 0;
    uint32_t GetCount() const override { return m_slotsInUse; }

    PixelFormat GetLineFormat() const { return m_lineFormat; }
    uint32_t GetLineWidth() const { return m_lineWidth; }
    uint64_t GetBufferSize() const { return m_bufferSize; }

protected:
    PixelFormat m_lineFormat;
    uint32_t m_lineWidth = 0;
    uint32_t m_slotsInUse = 0;
    uint32_t m_bitsPerPixel = 0;
    uint8_t* m_buffer = nullptr;
    uint64_t m_bufferSize = 0;
};

class ImageCache;

class LineCache : public LineOrBlockCache {
public:
    static constexpr uint32_t kMaxSlots = 4096;
    static constexpr uint32_t kDefaultByteBudget = 0x4000000;

    LineCache();
    // An empty format leaves the cache without width (no lines). A budget of 0 keeps the current one.
    // False when the line buffer cannot be allocated: the cache then holds no slots until the next
    // successful Setup, and GetLine gives null.
    bool Setup(uint32_t width, PixelFormat format, uint32_t budget);
    LineCacheInfo* GetSlot(const LineRequest& request) override;
    uint64_t GetLineBytes() const override;
    uint32_t GetMaxSlots() const override { return kMaxSlots; }
    uint8_t* Fill(ImageCacheClient& image, LineCacheInfo* slot, const LineRequest& request) override;
    // Column x of the requested line in the line format, produced as needed; valid until the slot is
    // reused or the cache is set up again. Null when the cache has no usable slots, when x lies at or
    // beyond the line width, or for a line index above 2^31 - 1; a count reaching past the line end
    // is shortened to it.
    uint8_t* GetLine(ImageCacheClient& image, const LineRequest& request) override;
    LineCacheInfo* GetSlotInfo(uint32_t index) override;

    // The image cache whose Prepare set this cache up last (null after any other Setup).
    const ImageCache* GetPreparedBy() const { return m_preparedBy; }
    void SetPreparedBy(const ImageCache* cache) { m_preparedBy = cache; }

private:
    LineCacheInfo m_slots[kMaxSlots];
    const ImageCache* m_preparedBy = nullptr;
};

// ---- Striped image -----------------------------------------------------------------------------------

class LineImage : public qm::BasicImageInfo {
public:
    static constexpr uint32_t kStripBytes = 0x40000;

    ~LineImage() override;
    // Null for an empty or invalid size or format, a size the machine cannot hold, or when a strip
    // cannot be allocated (the strips already taken are freed).
    static LineImage* New(int width, int height, PixelFormat format);
    // Null outside the image.
    uint8_t* GetPixelAddress(int x, int y) const;
    // Row y (null outside), where a decoder writes it.
    uint8_t* GetRowAddress(int y) const { return GetPixelAddress(0, y); }
    uint32_t GetRowBytes() const { return m_rowBytes; }
    uint32_t GetLinesPerStrip() const { return m_linesPerStrip; }
    uint64_t GetStripCount() const { return m_strips.Count(); }

    // Makes the n-th strip allocation from now on fail (0: never); for tests of the failure path.
    static void FailStripAllocationForTesting(uint64_t n);

private:
    LineImage() = default;

    PtrList m_strips;  // std::malloc blocks, freed by the destructor
    uint32_t m_rowBytes = 0;
    uint32_t m_linesPerStrip = 0;
};

// ---- Opened-image list -----------------------------------------------------------------------------

class CachedImage {
public:
    ~CachedImage();
    bool IsUsable() const;
    uint64_t GetBytes() const;

    wxString m_path;
    wxDateTime m_modified;  // invalid for the host image
    IxaImage* m_image = nullptr;  // owned
};

class CachedImageList : public DynList<CachedImage> {
public:
    static constexpr uint64_t kDefaultMaxBytes = 0x2a00000;

    ~CachedImageList() override;
    CachedImage* Find(const wxString& path, const wxString& inputFormat);
    // Takes the image. Evicts the oldest entries while the budget would be passed; the new entry is
    // kept even when it alone passes it. False (the image deleted) when the list cannot grow.
    bool Add(const wxString& path, const wxString& inputFormat, IxaImage* image);
    void Release(uint64_t bytes);
    void Clear();
    void SetMaxBytes(uint64_t bytes) { m_maxBytes = static_cast<uint32_t>(bytes); }
    uint64_t GetMaxBytes() const { return m_maxBytes; }
    uint64_t GetBytesInUse() const { return m_bytesInUse; }

private:
    void DeleteEntry(uint64_t index);

    uint64_t m_bytesInUse = 0;
    uint64_t m_maxBytes = kDefaultMaxBytes;
};

// ---- Image cache entries -----------------------------------------------------------------------------

// An empty in-memory file for the host image ("plugin"), else the file at the path; null when it
// cannot be opened.
IxaFile* OpenSourceFile(const wxString& path, const wxString& inputFormat);

class SourceImageInfo {
public:
    virtual ~SourceImageInfo();
    bool Assign(const ImageCacheClient& image);
    virtual const uint8_t* GetPixelAddress(int x, int y) const { return nullptr; }
    bool OpenImage();
    virtual bool DoOpen() = 0;

    const wxString& GetPath() const { return m_path; }
    const wxString& GetInputFormat() const { return m_inputFormat; }
    bool IsLoaded() const { return m_loaded; }

protected:
    void CloseFile();

    wxString m_path;
    wxString m_inputFormat;
    IxaFile* m_file = nullptr;
    bool m_loaded = false;
};

class LineOrIxaImageInfo : public SourceImageInfo {};

class IxaImageInfo : public LineOrIxaImageInfo {
public:
    const uint8_t* GetPixelAddress(int x, int y) const override;
    bool DoOpen() override;
    const IxaImage* GetImage() const { return m_image; }
    // The opened-image list is deleting this image: the entry forgets it and loads again when next
    // prepared.
    void ForgetImage(const IxaImage* image);

private:
    IxaImage* m_image = nullptr;  // owned by the opened-image list
};

class LineImageInfo : public LineOrIxaImageInfo {
public:
    ~LineImageInfo() override;
    const uint8_t* GetPixelAddress(int x, int y) const override;
    bool DoOpen() override;
    const LineImage* GetImage() const { return m_image; }

private:
    LineImage* m_image = nullptr;  // owned
};

// ---- Image caches ------------------------------------------------------------------------------------

class ImageCache : public Cache {
public:
    uint32_t GetCount() const override { return 1; }
    // Source pixel (x, y) of the decoded image; null outside it, or when x + count passes the row end.
    const uint8_t* GetPixelAddress(int x, int y, uint32_t count) const;
    // Makes the entry hold the image's pixels and sets the line cache up for it; false when the source
    // cannot be opened or decoded (or has no path).
    bool Prepare(ImageCacheClient& image, bool force);
    virtual SourceImageInfo* GetEntry(uint32_t index) = 0;
    const SourceImageInfo* GetEntry(uint32_t index) const
    {
        return const_cast<ImageCache*>(this)->GetEntry(index);
    }
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual PixelFormat GetPixelFormat() const = 0;
};

class IxaImageCache : public ImageCache {
public:
    SourceImageInfo* GetEntry(uint32_t index) override { return index == 0 ? &m_entry : nullptr; }
    int GetWidth() const override;
    int GetHeight() const override;
    PixelFormat GetPixelFormat() const override;
    IxaImageInfo& GetImageEntry() { return m_entry; }

private:
    IxaImageInfo m_entry;
};

class LineImageCache : public ImageCache {
public:
    SourceImageInfo* GetEntry(uint32_t index) override { return index == 0 ? &m_entry : nullptr; }
    int GetWidth() const override;
    int GetHeight() const override;
    PixelFormat GetPixelFormat() const override;

private:
    LineImageInfo m_entry;
};

// ---- The process-wide objects --------------------------------------------------------------------

LineCache& GetLineCache();
IxaImageCache& GetIxaImageCache();
LineImageCache& GetLineImageCache();
CachedImageList& GetCachedImageList();

// Decoded sizes below this go to the whole-image cache, the rest to the striped one.
constexpr int64_t kWholeImageByteLimit = 0x2000000;
// The image cache for a source of this description (GetImageByteSize against the limit).
ImageCache& ChooseImageCache(const qm::BasicImageInfo& info);
// Lowers (or, with 0, restores) the limit so tests can take the striped path with small images.
void SetWholeImageByteLimitForTesting(int64_t bytes);

// Decoding a source for the cache entries: the caller keeps the file. The defaults are
// DecodeSourceImage and DecodeSourceLineImage (documents/source_image_opening.h); tests replace them to
// watch or fail the decoding. Null restores a default.
using WholeSourceDecoder = IxaImage* (*)(IxaFile* file, const wxString& formatName);
using StripedSourceDecoder = LineImage* (*)(IxaFile* file, const wxString& formatName);
void SetSourceDecoders(WholeSourceDecoder whole, StripedSourceDecoder striped);

// ImageAccessor: the view through which every filter reads its inputs and writes its output, one row
// segment at a time, in the accessor's working pixel format (whole bytes per pixel). The base adds edge
// handling for reads outside the image, one line cache per reading filter and a reusable write buffer.
// Threads: any number of filters may read at once, each with its own filter key and on one thread; the
// cache list and the user count sit behind "ImageAccessor::cacheLock", the working format behind the
// format lock. A write (BeginWrite ... EndWrite) belongs to one writer at a time.
// Ownership: the accessor owns its caches and write buffer; filters are keys only, never dereferenced.
// Failure: GetLines and BeginWrite answer null when their buffer cannot be had; reads never fail.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/ptr_list.h"
#include "foundation/thread_lock.h"
#include "image/pixel_format.h"

// A filter instance of the engine. Accessors use its address only, to tell readers and writers apart.
class GfxFilter;

class ImageAccessor {
public:
    // How a read outside the image is answered; columns and rows have a mode each.
    enum EdgeMode : int {
        EdgeMirror = 0,  // reflected without repeating the edge pixel
        EdgeClamp = 1,   // the nearest edge pixel
        EdgeWrap = 2,    // the image tiles
    };

    // Marks a line cache that holds no rows.
    static constexpr int32_t kNoRowMark = int32_t(0x87654321u);

    // The rows one filter instance last asked for through GetLines.
    struct ScanLineCache {
        ImageAccessor* owner = nullptr;
        GfxFilter* filter = nullptr;
        int32_t width = 0;      // pixels of every line
        int32_t lineCount = 0;
        int32_t cachedX = kNoRowMark;
        int32_t cachedY = kNoRowMark;
        // Line pointers first, then the lines themselves.
        uint8_t* buffer = nullptr;
        uint64_t capacity = 0;
        // The format the rows were read in: a change of working format makes them stale.
        PixelFormat lineFormat;

        ScanLineCache() = default;
        ~ScanLineCache();
        ScanLineCache(const ScanLineCache&) = delete;
        ScanLineCache& operator=(const ScanLineCache&) = delete;
        uint8_t** Lines() const { return reinterpret_cast<uint8_t**>(buffer); }
    };

    ImageAccessor();
    virtual ~ImageAccessor();
    ImageAccessor(const ImageAccessor&) = delete;
    ImageAccessor& operator=(const ImageAccessor&) = delete;

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // A filter announces that it will read sourceRect; the base only counts the user.
    virtual void AddUser(const IxaRect& sourceRect, GfxFilter* filter);
    // The filter is done: its cache goes, and every cache goes with the last user.
    virtual void ReleaseFilter(GfxFilter* filter);
    // A buffer of width pixels in the working format for the row segment at (x, y); EndWrite stores it.
    // Null when no buffer can be had or the width is negative.
    virtual void* BeginWrite(int x, int y, int width, GfxFilter* filter);
    virtual void EndWrite(GfxFilter* filter);
    virtual void Reserved();
    // count pixels of row y from column x in the working format. Callers keep 0 <= y < height and
    // 0 <= x, x + count <= width; ReadLineWithEdges and GetLines serve any other position.
    virtual void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) = 0;
    // Stores count pixels of the working format at (x, y); read-only accessors ignore it.
    virtual void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) = 0;
    // How well `format` fits the accessor's own data: 3 exactly ... 0 lossy.
    virtual int GetFormatQuality(const PixelFormat& format) const;

    PixelFormat GetPixelFormat() const;
    void SetPixelFormat(const PixelFormat& format);

    void SetEdgeModes(int columnMode, int rowMode);
    int GetColumnEdgeMode() const { return m_columnEdgeMode; }
    int GetRowEdgeMode() const { return m_rowEdgeMode; }

    // width pixels of row y from column x, any position; outside pixels follow the edge modes. An
    // accessor of zero width or height has no pixel to repeat and answers zero bytes.
    void ReadLineWithEdges(int x, int y, int width, void* destination, GfxFilter* filter);
    // rect.height row pointers, each to rect.width pixels of rows rect.y ... and columns rect.x ...,
    // valid and unchanged until this filter's next GetLines or ReleaseFilter. Rows already held from the
    // previous request are kept, so a block sliding down reads only its new rows. Null when the buffer
    // cannot be allocated or the rectangle is negative or runs past the 32-bit coordinate range.
    uint8_t** GetLines(const IxaRect& rect, GfxFilter* filter);

    // index mapped into 0 ... size - 1 by an edge mode (any other mode gives 0, as does size <= 0).
    static int MapEdgeIndex(int index, int size, int mode);

    // Diagnostics for owners and tests, read under the cache lock.
    int GetUserCount() const;
    uint64_t GetLineCacheCount() const;

protected:
    // Drops every line cache under the cache lock (a new image makes them stale).
    void DeleteLineCaches();

    int m_columnEdgeMode = EdgeClamp;
    int m_rowEdgeMode = EdgeClamp;

private:
    // Segment ends may lie past the 32-bit range (x + width), so columns are mapped in 64 bits.
    static int MapEdgeIndex64(int64_t index, int size, int mode);
    void ReadLineWithEdgesAt(int x, int y, int width, uint8_t* destination, GfxFilter* filter, int bytesPerPixel,
                             int imageWidth, int imageHeight);
    static bool PrepareLineCache(ScanLineCache& cache, int width, int lineCount, const PixelFormat& format);

    PixelFormat m_format;
    DynList<ScanLineCache> m_lineCaches;
    mutable IxaThreadLock m_cacheLock{"ImageAccessor::cacheLock"};
    uint8_t* m_writeBuffer = nullptr;
    uint64_t m_writeCapacity = 0;
    int32_t m_writeX = 0;
    int32_t m_writeY = 0;
    int32_t m_writeWidth = 0;
    bool m_writePending = false;
    int32_t m_userCount = 0;
    mutable IxaThreadLock m_formatLock;
};

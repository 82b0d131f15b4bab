/*
 * Serves rows of an image to filters and takes finished rows back. GetLines keeps one cache per
 * filter, reuses the rows still valid when the window slides, and fills the others through
 * ReadLineWithEdgesAt, which gets real pixels from ReadRows and makes up those outside the image
 * by the edge modes. Writing uses one buffer per accessor: BeginWrite hands it out and EndWrite
 * passes it to WriteRows. One lock guards the cache list and the user count, another the pixel
 * format.
 */
#include "filters/image_accessor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory.h"

namespace {


constexpr uint64_t kAllocationStep = 1024;
// Buffers shrink only when they are both this large and more than eight times the need, so a filter
// whose requests vary a little does not reallocate on every call.
constexpr uint64_t kCacheShrinkFloor = 0x40000;
constexpr uint64_t kWriteShrinkFloor = 0x10000;

// An empty request still gets one step, so a zero-sized block is never confused with a failed one.
uint64_t RoundedAllocation(uint64_t need)
{
    // Rounds up to whole steps: 1500 becomes 2048, 1024 stays 1024 and 0 becomes 1024.
    return std::max<uint64_t>(kAllocationStep, (need + kAllocationStep - 1) / kAllocationStep * kAllocationStep);
}

bool KeepsBuffer(uint64_t capacity, uint64_t need, uint64_t shrinkFloor)
{
    // With the write floor of 64 KiB, a buffer of 80 KiB is kept for a need of 10 KiB, exactly an
    // eighth, but replaced for one of 9 KiB.
    return capacity >= need && !(capacity > shrinkFloor && capacity / 8 > need);
}

// No request of the engine comes near this; it keeps size arithmetic far from overflow.
constexpr uint64_t kMaxBufferBytes = uint64_t(1) << 46;

}  // namespace

ImageAccessor::ScanLineCache::~ScanLineCache()
{
    // One block holds both the line pointers and the pixels, so this frees everything the cache
    // allocated.
    MemFree(buffer);
}

ImageAccessor::ImageAccessor() : m_format(PixelLayoutBGRA8) {}

ImageAccessor::~ImageAccessor()
{
    MemFree(m_writeBuffer);
    DeleteLineCaches();
}

void ImageAccessor::AddUser(const IxaRect&, GfxFilter*)
{
    // Only counts the user; its line cache is made by its first GetLines.
    IxaThreadLockHold hold(m_cacheLock);
    ++m_userCount;
}

void ImageAccessor::ReleaseFilter(GfxFilter* filter)
{
    IxaThreadLockHold hold(m_cacheLock);
    // A release without a matching AddUser must not push the count below zero, or the caches of the
    // real users would never be freed when they leave.
    if (m_userCount > 0)
        --m_userCount;
    // Walking from the end means a removal shifts only entries already checked.
    for (uint64_t i = m_lineCaches.Count(); i-- > 0;)
        if (m_lineCaches.Get(i)->filter == filter)
            m_lineCaches.DeleteAt(i);
    // This also drops caches of filters that called GetLines without registering.
    if (m_userCount == 0)
        m_lineCaches.DeleteAll();
}

// The buffer is shared by all writes of this accessor, so a second BeginWrite before EndWrite
// gives up the pending row. It is not cleared and may hold an older row, so the caller has to fill
// the full width.
void* ImageAccessor::BeginWrite(int x, int y, int width, GfxFilter*)
{
    if (width < 0)
        return nullptr;
    const uint64_t size = uint64_t(width) * uint64_t(GetPixelFormat().GetBytesPerPixel());
    if (!KeepsBuffer(m_writeCapacity, size, kWriteShrinkFloor)) {
        MemFree(m_writeBuffer);
        m_writeCapacity = RoundedAllocation(size);
        m_writeBuffer = static_cast<uint8_t*>(MemAlloc(size_t(m_writeCapacity)));
        if (!m_writeBuffer) {
            // With the capacity back at zero, a later request that needs bytes allocates again
            // instead of using the null buffer.
            m_writeCapacity = 0;
            m_writePending = false;
            return nullptr;
        }
    }
    m_writeX = x;
    m_writeY = y;
    m_writeWidth = width;
    m_writePending = true;
    return m_writeBuffer;
}

void ImageAccessor::EndWrite(GfxFilter* filter)
{
    // Without a buffer handed out there is nothing the caller can have filled.
    if (!m_writePending)
        return;
    // Cleared before writing, so a second EndWrite does not write the same row again.
    m_writePending = false;
    WriteRows(m_writeX, m_writeY, m_writeWidth, m_writeBuffer, filter);
}

void ImageAccessor::Reserved() {}

int ImageAccessor::GetFormatQuality(const PixelFormat&) const
{
    return 0;
}

PixelFormat ImageAccessor::GetPixelFormat() const
{
    // The format is copied under the lock, so the caller's copy stays consistent if another thread
    // sets a new one.
    IxaThreadLockHold hold(m_formatLock);
    return m_format;
}

void ImageAccessor::SetPixelFormat(const PixelFormat& format)
{
    IxaThreadLockHold hold(m_formatLock);
    m_format = format;
}

void ImageAccessor::SetEdgeModes(int columnMode, int rowMode)
{
    // Rows already cached are not refilled, so the modes have to be set before the first GetLines.
    m_columnEdgeMode = columnMode;
    m_rowEdgeMode = rowMode;
}

int ImageAccessor::MapEdgeIndex(int index, int size, int mode)
{
    return MapEdgeIndex64(index, size, mode);
}

// Maps an index to 0 ... size - 1. For size 5, index -1 becomes 1 with mirror, 0 with clamp and 4
// with wrap; index 5 becomes 3, 4 and 0. Mirror does not repeat the edge pixel.
int ImageAccessor::MapEdgeIndex64(int64_t i, int size, int mode)
{
    if (size <= 0)
        return 0;
    const int64_t n = size;
    switch (mode) {
    case EdgeMirror: {
        const int64_t period = 2 * n - 2;
        // A single pixel has no mirror period, and the modulo below would divide by zero.
        if (period == 0)
            return 0;
        int64_t d = i % period;
        // The remainder takes the sign of the index, so negative results are moved up by one
        // period.
        if (d < 0)
            d += period;
        return int(d < n ? d : period - d);
    }
    case EdgeClamp:
        return int(std::clamp<int64_t>(i, 0, n - 1));
    case EdgeWrap: {
        int64_t d = i % n;
        if (d < 0)
            d += n;
        return int(d);
    }
    default:
        return 0;
    }
}

void ImageAccessor::ReadLineWithEdges(int x, int y, int width, void* destination, GfxFilter* filter)
{
    ReadLineWithEdgesAt(x, y, width, static_cast<uint8_t*>(destination), filter,
                        GetPixelFormat().GetBytesPerPixel(), GetWidth(), GetHeight());
}

void ImageAccessor::ReadLineWithEdgesAt(int x, int y, int width, uint8_t* destination, GfxFilter* filter,
                                        int bytesPerPixel, int imageWidth, int imageHeight)
{
    if (width <= 0 || !destination)
        return;
    const size_t b = size_t(bytesPerPixel);
    if (imageWidth <= 0 || imageHeight <= 0) {
        // An empty image has no pixel to repeat, so the line reads as zeros.
        std::memset(destination, 0, size_t(width) * b);
        return;
    }
    if (y < 0 || y >= imageHeight)
        y = MapEdgeIndex(y, imageHeight, m_rowEdgeMode);

    // Splits the line into pixels left of the image, inside it and right of it. For a 10 pixel
    // wide image, x = -2 and width 14 give left 2, middle 10 and right 2. A line fully outside has
    // middle 0. 64-bit sums keep x + width from overflowing.
    const int64_t start = x, end = int64_t(x) + width, W = imageWidth;
    const int64_t left = start >= 0 ? 0 : (end <= 0 ? width : -start);
    const int64_t right = end <= W ? 0 : (start >= W ? width : end - W);
    const int64_t middle = width - left - right;
    const int64_t middleStart = std::max<int64_t>(start, 0);
    if (middle > 0)
        ReadRows(int(middleStart), y, int(middle), destination + size_t(left) * b, filter);

    // Copies from the middle part when the mapped column lies there, which saves a read per edge
    // pixel; the middle therefore has to be read first. In the example, mirrored column -2 maps to
    // 2, found at destination pixel 4.
    auto edgePixel = [&](int64_t column, uint8_t* to) {
        const int c = MapEdgeIndex64(column, imageWidth, m_columnEdgeMode);
        if (c >= middleStart && c < middleStart + middle)
            std::memcpy(to, destination + size_t(left + (c - middleStart)) * b, b);
        else
            ReadRows(c, y, 1, to, filter);
    };
    for (int64_t i = 0; i < left; ++i)
        edgePixel(start + i, destination + size_t(i) * b);
    for (int64_t i = 0; i < right; ++i)
        edgePixel(end - right + i, destination + size_t(width - right + i) * b);
}

// Lays out one block as a table of line pointers followed by the rows. Three lines of 100 pixels
// at 4 bytes need 3 * (400 + 8) = 1224 bytes with 8-byte pointers, rounded up to 2048.
bool ImageAccessor::PrepareLineCache(ScanLineCache& cache, int width, int lineCount, const PixelFormat& format)
{
    const uint64_t lineBytes = uint64_t(width) * uint64_t(format.GetBytesPerPixel());
    // Dividing the limit instead of multiplying the need keeps the check itself from overflowing.
    if (lineCount > 0 && lineBytes + sizeof(uint8_t*) > kMaxBufferBytes / uint64_t(lineCount))
        return false;
    const uint64_t need = uint64_t(lineCount) * (lineBytes + sizeof(uint8_t*));
    if (!KeepsBuffer(cache.capacity, need, kCacheShrinkFloor) || !cache.buffer) {
        MemFree(cache.buffer);
        cache.capacity = RoundedAllocation(need);
        cache.buffer = static_cast<uint8_t*>(MemAlloc(size_t(cache.capacity)));
        cache.cachedX = cache.cachedY = kNoRowMark;
        if (!cache.buffer) {
            cache.capacity = 0;
            cache.width = cache.lineCount = 0;
            return false;
        }
    } else if (cache.width >= width && cache.lineCount == lineCount && cache.lineFormat.IsSameAs(format) &&
               cache.lineFormat.GetBytesPerPixel() == format.GetBytesPerPixel()) {
        // Narrower lines fit in the ones laid out for a wider block, and their rows are still valid.
        cache.width = width;
        // The smaller width is recorded because rows read from now on hold only that many pixels;
        // a wider request then lays out and reads everything anew.
        return true;
    }
    uint8_t** lines = cache.Lines();
    uint8_t* first = cache.buffer + uint64_t(lineCount) * sizeof(uint8_t*);
    for (int i = 0; i < lineCount; ++i)
        lines[i] = first + uint64_t(i) * lineBytes;
    cache.width = width;
    cache.lineCount = lineCount;
    cache.lineFormat = format;
    // The pointers now address other places, so no earlier row may count as valid.
    cache.cachedX = cache.cachedY = kNoRowMark;
    return true;
}

// The returned pointers belong to the filter's cache and hold until its next GetLines or its
// release.
uint8_t** ImageAccessor::GetLines(const IxaRect& rect, GfxFilter* filter)
{
    if (rect.width < 0 || rect.height < 0 || int64_t(rect.x) + rect.width > INT32_MAX ||
        int64_t(rect.y) + rect.height > INT32_MAX)
        return nullptr;

    ScanLineCache* cache = nullptr;
    {
        IxaThreadLockHold hold(m_cacheLock);
        for (uint64_t i = 0; i < m_lineCaches.Count() && !cache; ++i)
            if (m_lineCaches.Get(i)->filter == filter)
                cache = m_lineCaches.Get(i);
        if (!cache) {
            cache = new (std::nothrow) ScanLineCache;
            if (!cache)
                return nullptr;
            cache->owner = this;
            cache->filter = filter;
            if (!m_lineCaches.Add(cache)) {
                // The list did not take the cache, so nothing else would delete it.
                delete cache;
                return nullptr;
            }
        }
    }
    // The rows of a cache belong to its filter, which runs on one thread: they are filled unlocked.
    const PixelFormat format = GetPixelFormat();
    if (!PrepareLineCache(*cache, rect.width, rect.height, format))
        return nullptr;

    uint8_t** lines = cache->Lines();
    const int n = rect.height;
    int first = 0, last = n;
    // Read only after PrepareLineCache, which clears the marks whenever it changes the layout.
    const int64_t cachedY = cache->cachedY;
    if (cachedY == kNoRowMark || cache->cachedX != rect.x) {
        // Everything is read.
    } else if (cachedY == rect.y) {
        return lines;
    } else if (rect.y < cachedY && cachedY < int64_t(rect.y) + n) {
        // The window moved up. With 5 rows cached from 10 and row 8 wanted, d = 2: the last two
        // pointers come to the front and are refilled with rows 8 and 9, while 10 to 12 stay
        // valid. Only pointers move, not pixels.
        const int d = int(cachedY - rect.y);
        std::rotate(lines, lines + (n - d), lines + n);
        last = d;
    } else if (cachedY < rect.y && rect.y < cachedY + cache->lineCount) {
        // The window moved down. From 10 to 12, s = 2: the pointers of rows 12 to 14 move to the
        // front, and only the last two slots are read, as rows 15 and 16.
        const int s = int(rect.y - cachedY);
        std::rotate(lines, lines + s, lines + n);
        first = n - s;
    }
    // Nothing valid is recorded while rows are being replaced.
    cache->cachedX = cache->cachedY = kNoRowMark;

    const int b = format.GetBytesPerPixel(), W = GetWidth(), H = GetHeight();
    for (int i = first; i < last; ++i)
        ReadLineWithEdgesAt(rect.x, rect.y + i, rect.width, lines[i], filter, b, W, H);
    // Recorded only after the loop, when every line matches the rectangle.
    cache->cachedX = rect.x;
    cache->cachedY = rect.y;
    return lines;
}

int ImageAccessor::GetUserCount() const
{
    IxaThreadLockHold hold(m_cacheLock);
    return m_userCount;
}

uint64_t ImageAccessor::GetLineCacheCount() const
{
    IxaThreadLockHold hold(m_cacheLock);
    return m_lineCaches.Count();
}

void ImageAccessor::DeleteLineCaches()
{
    // Line pointers handed out earlier by GetLines are invalid after this.
    IxaThreadLockHold hold(m_cacheLock);
    m_lineCaches.DeleteAll();
}

#include "methods/preview_cache.h"

#include "filters/image_accessor.h"
#include "foundation/geometry.h"
#include "image/allocation_limits.h"

#include <new>

namespace {

// Accessors tell their readers and writers apart by address only, so an entry can stand in for one.
GfxFilter* AsAccessorKey(const PreviewCache::CacheImage* entry)
{
    return reinterpret_cast<GfxFilter*>(const_cast<PreviewCache::CacheImage*>(entry));
}

bool FitsInside(const ImageAccessor& accessor, int64_t x, int64_t y, int64_t width, int64_t height)
{
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= accessor.GetWidth() &&
           y + height <= accessor.GetHeight();
}

}  // namespace

PreviewCache::CacheImage::CacheImage(ImageAccessor& accessor, const IxaRect& rect, uint32_t key)
    : m_width(rect.width), m_rows(rect.height), m_key(key)
{
    const int64_t rowBytes = CheckedProduct(rect.width, accessor.GetPixelFormat().GetBytesPerPixel());
    m_rowBytes = rowBytes >= 0 && rowBytes <= INT32_MAX ? static_cast<int32_t>(rowBytes) : 0;
    const int64_t total = CheckedProduct(m_rowBytes, rect.height);
    // ReadRows serves positions inside the accessor only; a rectangle reaching past it, or one whose
    // buffer could never be granted, is kept as an entry without rows (a miss that costs nothing).
    if (m_rowBytes <= 0 || total <= 0 || !MemoryCanHold(total) ||
        !FitsInside(accessor, rect.x, rect.y, rect.width, rect.height)) {
        m_rows = 0;
        return;
    }
    m_pixels = new (std::nothrow) uint8_t[static_cast<size_t>(total)];
    if (!m_pixels) {
        m_rows = 0;
        return;
    }
    for (int32_t r = 0; r < m_rows; ++r)
        accessor.ReadRows(rect.x, rect.y + r, m_width, m_pixels + static_cast<size_t>(r) * m_rowBytes,
                          AsAccessorKey(this));
}

PreviewCache::CacheImage::~CacheImage()
{
    delete[] m_pixels;
}

int32_t PreviewCache::CacheImage::WriteTo(ImageAccessor& accessor, const IxaPoint& point) const
{
    if (!m_pixels || m_rows <= 0)
        return 0;
    // The bytes are only meaningful in the layout they were read in, and only where they fit; a
    // destination that changed its format or size since is computed afresh.
    if (CheckedProduct(m_width, accessor.GetPixelFormat().GetBytesPerPixel()) != m_rowBytes ||
        !FitsInside(accessor, point.x, point.y, m_width, m_rows))
        return 0;
    for (int32_t r = 0; r < m_rows; ++r)
        accessor.WriteRows(point.x, point.y + r, m_width, m_pixels + static_cast<size_t>(r) * m_rowBytes,
                           AsAccessorKey(this));
    return m_rows;
}

PreviewCache::PreviewCache() = default;

PreviewCache::~PreviewCache()
{
    m_entries.DeleteAll();
}

int32_t PreviewCache::Get(ImageAccessor& dest, const IxaPoint& point, uint32_t key)
{
    for (uint64_t i = 0; i < m_entries.Count(); ++i) {
        if (m_entries.Get(i)->m_key != key)
            continue;
        if (i != 0)
            m_entries.Move(i, 0);
        return m_entries.Get(0)->WriteTo(dest, point);
    }
    return 0;
}

void PreviewCache::Store(ImageAccessor& dest, const IxaRect& rect, uint32_t key)
{
    // Negative sizes come only from a broken caller; like an empty rectangle they hold nothing.
    if (rect.height <= 0 || rect.width < 0)
        return;
    for (uint64_t i = m_entries.Count(); i-- > 0;) {
        if (m_entries.Get(i)->m_key == key)
            m_entries.DeleteAt(i);
    }
    if (m_entries.Count() >= kMaxEntries)
        m_entries.DeleteAt(m_entries.Count() - 1);
    auto* entry = new (std::nothrow) CacheImage(dest, rect, key);
    if (entry && !m_entries.Insert(0, entry))
        delete entry;
}

// ClampingImageAccessor: a stand-in for the resize job's source and destination accessors in tests of
// the resize methods. It reads an IxaImage the way the job's source does: a row above or below the
// image reads the first or last row, columns left or right of it repeat pixel 0 or the last pixel, and
// pixels arrive in the working format (by default the image's layout at 16 bits per channel: 8-bit
// samples widened by x 257, 16-bit ones copied, anything else through the line conversion). Written rows
// are narrowed back the same way (8-bit samples take the high byte) and stored at (x, y); the rows
// written are remembered in call order. Reads from several threads are safe; one writer at a time.
// The image is borrowed. An image without pixels, or of fewer than 8 bits per pixel, reads as zeros.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/image_accessor.h"
#include "image/ixa_image.h"
#include "image/line_conversion.h"

namespace testsupport {

class ClampingImageAccessor : public ImageAccessor {
public:
    // An empty working format means the image's layout at 16 bits per channel.
    explicit ClampingImageAccessor(IxaImage* image, PixelFormat workingFormat = PixelFormat()) : m_image(image)
    {
        if (workingFormat.GetId() == 0 && image)
            workingFormat = image->GetFormat().WithBitsPerChannel(16);
        SetPixelFormat(workingFormat);
    }

    int GetWidth() const override { return m_image ? m_image->GetWidth() : 0; }
    int GetHeight() const override { return m_image ? m_image->GetHeight() : 0; }

    void ReadRows(int x, int y, int count, void* destination, GfxFilter*) override
    {
        m_readCalls.fetch_add(1, std::memory_order_relaxed);
        if (count <= 0 || !destination)
            return;
        const PixelFormat working = GetPixelFormat();
        const size_t b = size_t(working.GetBytesPerPixel());
        auto* out = static_cast<uint8_t*>(destination);
        if (!IsReadable()) {
            std::memset(out, 0, size_t(count) * b);
            return;
        }
        const PixelFormat own = m_image->GetFormat();
        const size_t ownB = size_t(own.GetBytesPerPixel());
        const int64_t W = m_image->GetWidth();
        const uint8_t* row = m_image->GetRow(std::clamp(y, 0, m_image->GetHeight() - 1));

        int64_t column = x, remaining = count;
        const int64_t left = std::min<int64_t>(remaining, std::max<int64_t>(0, -column));
        if (left > 0) {
            ConvertIn(row, own, out, working, 1);
            Repeat(out, b, left);
            out += size_t(left) * b;
            column += left;
            remaining -= left;
        }
        if (remaining > 0 && column < W) {
            const int64_t n = std::min(W - column, remaining);
            ConvertIn(row + size_t(column) * ownB, own, out, working, int(n));
            out += size_t(n) * b;
            remaining -= n;
        }
        if (remaining > 0) {
            ConvertIn(row + size_t(W - 1) * ownB, own, out, working, 1);
            Repeat(out, b, remaining);
        }
    }

    void WriteRows(int x, int y, int count, const void* source, GfxFilter*) override
    {
        m_writtenRows.push_back(y);
        if (!IsReadable() || !source || count <= 0 || y < 0 || y >= m_image->GetHeight())
            return;
        const PixelFormat working = GetPixelFormat(), own = m_image->GetFormat();
        const int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(int64_t(x) + count, m_image->GetWidth());
        if (from >= to)
            return;
        const auto* in = static_cast<const uint8_t*>(source) + size_t(from - x) * size_t(working.GetBytesPerPixel());
        ConvertOut(in, working, m_image->GetRow(y) + size_t(from) * size_t(own.GetBytesPerPixel()), own,
                   int(to - from));
    }

    int GetFormatQuality(const PixelFormat&) const override { return 0; }

    IxaImage* GetImage() const { return m_image; }
    // Rows handed to WriteRows, in call order (also those outside the image).
    const std::vector<int>& GetWrittenRows() const { return m_writtenRows; }
    int64_t GetReadCallCount() const { return m_readCalls.load(); }

private:
    bool IsReadable() const
    {
        return m_image && m_image->HasPixels() && m_image->GetWidth() > 0 && m_image->GetHeight() > 0 &&
               m_image->GetFormat().GetBitsPerPixel() % 8 == 0;
    }

    // The first pixel's bytes copied into the n - 1 pixels after it.
    static void Repeat(uint8_t* first, size_t bytesPerPixel, int64_t n)
    {
        for (int64_t i = 1; i < n; ++i)
            std::memcpy(first + size_t(i) * bytesPerPixel, first, bytesPerPixel);
    }

    // Sample for sample the same layout at twice the depth. Where the two report different colour
    // models (24-bit BGR's partner is described by a type word that reads as RGB) the line conversion,
    // which knows each layout's sample order, does the work instead.
    static bool IsWidened(const PixelFormat& narrow, const PixelFormat& wide)
    {
        return narrow.GetBitsPerChannel() == 8 && wide.IsSameAs(narrow.WithBitsPerChannel(16)) &&
               wide.GetBytesPerPixel() == 2 * narrow.GetBytesPerPixel() &&
               wide.GetColourModel(true) == narrow.GetColourModel(true);
    }

    static void ConvertIn(const uint8_t* from, const PixelFormat& own, uint8_t* to, const PixelFormat& working, int n)
    {
        const size_t bytes = size_t(n) * size_t(working.GetBytesPerPixel());
        if (own.IsSameAs(working)) {
            std::memcpy(to, from, bytes);
        } else if (IsWidened(own, working)) {
            const size_t samples = size_t(n) * size_t(own.GetBytesPerPixel());
            for (size_t i = 0; i < samples; ++i) {
                const uint16_t v = uint16_t(from[i] * 257u);
                std::memcpy(to + 2 * i, &v, 2);
            }
        } else if (!ConvertPixelLine(own, from, to, working, false, n, true, false)) {
            std::memset(to, 0, bytes);
        }
    }

    static void ConvertOut(const uint8_t* from, const PixelFormat& working, uint8_t* to, const PixelFormat& own, int n)
    {
        if (own.IsSameAs(working)) {
            std::memmove(to, from, size_t(n) * size_t(own.GetBytesPerPixel()));
        } else if (IsWidened(own, working)) {
            const size_t samples = size_t(n) * size_t(own.GetBytesPerPixel());
            for (size_t i = 0; i < samples; ++i) {
                uint16_t v;
                std::memcpy(&v, from + 2 * i, 2);
                to[i] = uint8_t(v >> 8);
            }
        } else {
            ConvertPixelLine(working, from, to, own, false, n, true, false);
        }
    }

    IxaImage* m_image;
    std::vector<int> m_writtenRows;
    std::atomic<int64_t> m_readCalls{0};
};

}  // namespace testsupport

/*
 * Lets the navigator draw from a plain image or from a document's source image through the same
 * calls. Both classes forward sizes, formats and drawing to the wrapped object and treat a null
 * one as an empty source: zero size, nothing drawn. The document variant adds a step to
 * DrawWholeScaled, which shrinks a large source in two stages through a temporary image.
 */
#include "navigator/nav_source_image.h"

#include <algorithm>

#include "documents/source_image.h"
#include "image/ixa_image.h"

qmNavSourceImage* qmNavSourceImage::Clone() const
{
    // Copies the pointer, not the pixels, so original and clone draw from the same image.
    return new qmNavSourceImage(m_image);
}

bool qmNavSourceImage::IsValid() const
{
    return m_image && m_image->GetWidth() != 0;
}

int32_t qmNavSourceImage::GetWidth() const
{
    return m_image ? m_image->GetWidth() : 0;
}

int32_t qmNavSourceImage::GetHeight() const
{
    return m_image ? m_image->GetHeight() : 0;
}

PixelFormat qmNavSourceImage::GetDrawFormat(PixelFormat wanted) const
{
    // A plain image is drawn in the format it has; the wanted format counts only when there is no
    // image.
    return m_image ? m_image->GetFormat() : wanted;
}

void qmNavSourceImage::DrawRect(const IxaRect& source, IxaImage* dest, int32_t x, int32_t y, uint32_t flags)
{
    if (m_image && dest)
        m_image->BlitRect(source, *dest, x, y, flags);
}

void qmNavSourceImage::DrawScaled(const IxaRectF& source, IxaImage* dest, int32_t x, int32_t y, int32_t w,
                                  int32_t h, uint32_t flags)
{
    if (m_image && dest)
        m_image->EnlargeBlit(source, *dest, x, y, w, h, flags);
}

void qmNavSourceImage::DrawWholeScaled(IxaImage* dest, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags)
{
    if (m_image && dest)
        m_image->StretchBlitTo(*dest, x, y, w, h, flags);
}

bool qmNavSourceImage::Prepare()
{
    // The pixels are already in memory, so there is nothing to load.
    return true;
}

qmNavSourceImage* mnNavSourceImage::Clone() const
{
    return new mnNavSourceImage(m_source);
}

bool mnNavSourceImage::IsValid() const
{
    return m_source && m_source->IsOpen();
}

int32_t mnNavSourceImage::GetWidth() const
{
    // The size after cropping, so callers lay out the image as the user sees it.
    return m_source ? m_source->GetCroppedSize().width : 0;
}

int32_t mnNavSourceImage::GetHeight() const
{
    return m_source ? m_source->GetCroppedSize().height : 0;
}

PixelFormat mnNavSourceImage::GetDrawFormat(PixelFormat wanted) const
{
    return m_source ? m_source->GetDrawFormat(wanted) : wanted;
}

void mnNavSourceImage::DrawRect(const IxaRect& source, IxaImage* dest, int32_t x, int32_t y, uint32_t flags)
{
    if (m_source && dest)
        m_source->DrawRect(source, *dest, x, y, flags);
}

void mnNavSourceImage::DrawScaled(const IxaRectF& source, IxaImage* dest, int32_t x, int32_t y, int32_t w,
                                  int32_t h, uint32_t flags)
{
    if (m_source && dest)
        m_source->DrawScaled(source, *dest, x, y, w, h, flags);
}

void mnNavSourceImage::GetReducedSize(int32_t width, int32_t height, int32_t& reducedWidth, int32_t& reducedHeight)
{
    // Both sides must fit to skip the reduction. A 3000 x 2000 source gives 1200 x 800, a 6000 x
    // 400 strip gives 1200 x 400. The aspect ratio may change here; the final stretch to the
    // target rectangle settles the proportions.
    if (width <= kReduceWidth && height <= kReduceHeight) {
        reducedWidth = width;
        reducedHeight = height;
        return;
    }
    // Each axis on its own: a long strip keeps its short side.
    reducedWidth = std::min(width, kReduceWidth);
    reducedHeight = std::min(height, kReduceHeight);
}

void mnNavSourceImage::DrawWholeScaled(IxaImage* dest, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags)
{
    if (!m_source || !dest)
        return;
    const int32_t width = GetWidth(), height = GetHeight();
    // A source no larger than the target on both axes is scaled directly, as an intermediate would
    // save nothing.
    if (width <= w && height <= h) {
        DrawScaled(IxaRectF(0, 0, float(width), float(height)), dest, x, y, w, h, flags);
        return;
    }
    // Scaling a large source straight into a small rectangle would read every source pixel for each
    // overview pixel's neighbourhood; an intermediate of at most 1200 x 800 keeps the overview quick.
    int32_t rw = 0, rh = 0;
    GetReducedSize(width, height, rw, rh);
    IxaImage reduced(rw, rh, GetDrawFormat(dest->GetFormat()));
    if (!reduced.HasPixels())
        return;
    // Flags are 0 for the intermediate, so blending happens once, in the final stretch onto the
    // destination. A source within the limits is copied unscaled.
    if (rw == width && rh == height)
        DrawRect(IxaRect(0, 0, width, height), &reduced, 0, 0, 0);
    else
        DrawScaled(IxaRectF(0, 0, float(width), float(height)), &reduced, 0, 0, rw, rh, 0);
    reduced.StretchBlitTo(*dest, x, y, w, h, flags);
}

bool mnNavSourceImage::Prepare()
{
    return m_source && m_source->PrepareLines(PixelFormat(), true);
}

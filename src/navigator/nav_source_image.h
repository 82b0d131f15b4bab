// qmNavSourceImage: how every part of the navigator reads the image it shows. The base wraps one
// IxaImage (or none); mnNavSourceImage wraps a document's opened source image (mnImage), which delivers
// the cropped, flipped and rotated image, and reduces a large source before scaling it into the overview.
// Ownership: neither owns what it wraps; the wrapped image must outlive the object and its clones.
// Threads: one thread at a time per wrapped image (mnImage's caches serve one reader).
// Failure: an invalid source (no image, zero width, an unopened document image) draws nothing useful;
// Prepare answers false when the source's lines cannot be loaded.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "image/pixel_format.h"

class IxaImage;
class mnImage;

// Flag of the draw calls: a source with alpha is blended over what the destination holds.
constexpr uint32_t kNavDrawBlend = 16;

class qmNavSourceImage {
public:
    explicit qmNavSourceImage(IxaImage* image = nullptr) : m_image(image) {}
    virtual ~qmNavSourceImage() = default;

    virtual qmNavSourceImage* Clone() const;
    virtual bool IsValid() const;
    virtual int32_t GetWidth() const;
    virtual int32_t GetHeight() const;
    virtual PixelFormat GetDrawFormat(PixelFormat wanted) const;
    virtual void DrawRect(const IxaRect& source, IxaImage* dest, int32_t x, int32_t y, uint32_t flags);
    virtual void DrawScaled(const IxaRectF& source, IxaImage* dest, int32_t x, int32_t y, int32_t w, int32_t h,
                            uint32_t flags);
    virtual void DrawWholeScaled(IxaImage* dest, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
    virtual bool Prepare();

    IxaImage* GetImage() const { return m_image; }

private:
    IxaImage* m_image;  // not owned
};

class mnNavSourceImage : public qmNavSourceImage {
public:
    // The largest temporary image a big source is reduced to before it is scaled into the overview.
    static constexpr int32_t kReduceWidth = 1200;
    static constexpr int32_t kReduceHeight = 800;

    explicit mnNavSourceImage(mnImage* image) : m_source(image) {}

    qmNavSourceImage* Clone() const override;
    bool IsValid() const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    PixelFormat GetDrawFormat(PixelFormat wanted) const override;
    void DrawRect(const IxaRect& source, IxaImage* dest, int32_t x, int32_t y, uint32_t flags) override;
    void DrawScaled(const IxaRectF& source, IxaImage* dest, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t flags) override;
    void DrawWholeScaled(IxaImage* dest, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags) override;
    bool Prepare() override;
    mnImage* GetSourceImage() const { return m_source; }

    // The size of the temporary image DrawWholeScaled would reduce the source to (its own size when it
    // fits within 1200 x 800).
    static void GetReducedSize(int32_t width, int32_t height, int32_t& reducedWidth, int32_t& reducedHeight);

private:
    mnImage* m_source;  // not owned
};

// mnImage: the opened source image of a resize document: its path (or the host image), its decoded
// description and its transform, delivering the transformed image line by line in a chosen pixel
// format, colour-managed from the source's ICC profile.
// A plain copyable value without virtual functions; copies share the process-wide caches of
// image_caches.h, which serve one image and one line format at a time: preparing, reading lines or
// pixels and drawing must never overlap across threads, and preparing another image or format
// invalidates earlier line addresses. Failures go to the toolkit's log as errors; Create then gives
// an empty image and PrepareLines false.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "documents/image_caches.h"
#include "documents/image_transform.h"
#include "foundation/geometry.h"
#include "image/image_info.h"
#include "image/pixel_format.h"

class ImageCache;
class IxaImage;

struct SourceImageSize {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const SourceImageSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const SourceImageSize& o) const { return !(*this == o); }
};

class mnImage {
public:
    mnImage();
    mnImage(const mnImage&) = default;
    // Copies every field, but the description only when the other one has a width.
    mnImage& operator=(const mnImage& other);

    // Opens the source (inputFormat "" for a file, "plugin" for the host image). On failure logs
    // "Could not open file '%s'." (or "Could not open document." for the host image) and returns an
    // empty image.
    static mnImage Create(const wxString& path, const wxString& inputFormat = wxString());
    // full: reads the whole description and resets the transform; otherwise reads only the ICC
    // profile and metadata into the current description (always true then).
    bool Open(bool full);
    bool IsOpen() const { return !m_path.empty(); }
    // Takes the other image unless it names the same path (then this keeps its transform and state).
    void SetSource(const mnImage& other);

    const wxString& GetPath() const { return m_path; }
    const wxString& GetInputFormat() const { return m_inputFormat; }
    const qm::ImageInfo& GetInfo() const { return m_info; }
    int GetWidth() const { return m_info.GetWidth(); }
    int GetHeight() const { return m_info.GetHeight(); }
    // Decoded format (a paletted file reads as 24-bit RGB); GetFilePixelFormat is the file's own.
    PixelFormat GetPixelFormat() const { return m_info.GetPixelFormat(); }
    PixelFormat GetFilePixelFormat() const { return m_filePixelFormat; }
    PixelFormat GetLineFormat() const { return m_lineFormat; }
    bool IsFullyOpened() const { return m_opened; }

    // The pixel crop after rotation; 0 x 0 without a path.
    SourceImageSize GetSize() const;
    // The crop with its aspect constraint after rotation: the size lines are delivered for.
    SourceImageSize GetCroppedSize() const;
    // The description with its size replaced by GetCroppedSize (cropped) or GetSize.
    qm::BasicImageInfo GetImageInfo(bool cropped) const;
    // As GetImageInfo with ICC profile, metadata and the other extras, read on first demand. When the
    // transform turns or flips the image, the metadata's orientation entries say upright (1).
    qm::ImageInfo GetFullImageInfo(bool cropped);
    // Bytes of the source file (0 when it cannot be opened).
    int64_t GetFileSize();

    ImageTransform& GetTransform() { return m_transform; }
    const ImageTransform& GetTransform() const { return m_transform; }

    // ---- Lines ----
    // An invalid format means the description's format; a change resets the line cache.
    void SetLineFormat(PixelFormat format);
    // Makes the caches serve this image's transformed lines in the format; false without a path or
    // when the pixels cannot be loaded. Every reader of lines calls it first.
    bool PrepareLines(PixelFormat format, bool useProfile);
    // Decodes the pixels again (unless the unchanged file's decoded image is still held).
    bool LoadPixels();
    // Sets the line cache up for this image, its line format and transform.
    void ResetLineCache() const;
    // Column x of the transformed line in the line format; null outside the image or before
    // PrepareLines. Valid until the line cache reuses the slot or is set up again.
    const uint8_t* GetLine(const LineRequest& request) const;
    const uint8_t* GetLine(uint32_t x, uint32_t line, uint32_t count) const;
    // Writes count transformed pixels of the line from column x in the line format (called by the
    // line cache; requests outside the crop write nothing).
    void ProduceLine(uint32_t x, uint32_t line, uint32_t count, uint8_t* destination) const;
    // The image cache that holds (or will hold) this image's pixels; null until opened.
    ImageCache* GetImageCache() const { return m_imageCache; }

    // ---- Single pixels and drawing of the transformed image (source_image_drawing.cpp) ----
    void ClampPosition(int& x, int& y, uint32_t flags) const;
    uint32_t GetPixelValue(int x, int y, uint32_t flags) const;
    uint64_t GetPixelValue64(int x, int y, uint32_t flags) const;
    uint32_t GetPixelArgb(int x, int y, uint32_t flags) const;
    // x and y in 12-bit fixed point; the low byte of flags picks the resampling kernel.
    uint32_t GetPixelFiltered(int xFixed, int yFixed, uint32_t flags) const;
    PixelFormat GetDrawFormat(PixelFormat target) const;
    void DrawRect(const IxaRect& source, IxaImage& target, int x, int y, uint32_t flags);
    void DrawScaled(const IxaRectF& source, IxaImage& target, int x, int y, int width, int height,
                    uint32_t flags);

private:
    wxString m_path;
    ImageTransform m_transform;
    ImageCache* m_imageCache = nullptr;  // process-wide, not owned
    qm::ImageInfo m_info;
    PixelFormat m_filePixelFormat;
    PixelFormat m_lineFormat;
    int64_t m_fileSize = -1;
    bool m_opened = false;
    bool m_metadataRead = false;
    wxString m_inputFormat;
};

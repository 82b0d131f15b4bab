// ImageTransform: how a source image is shown and read: a crop in fractions of the decoded image, a
// horizontal flip, clockwise quarter turns applied after the flip, and an optional output aspect to
// which the crop is narrowed. It also has a 32-bit hash and a command-line text form.
// A source may start turned or flipped (a photograph whose file says how it is to be shown): that
// starting orientation is where the image stands untransformed, and the user's own flips and turns
// apply on top of it. Flip and rotation below are always the whole way from the decoded pixels to the
// shown image; the command-line text and SetFlipRotate speak of the user's part only, and its crop is
// in fractions of the image as it starts.
// A plain value: copy it freely; one thread per object. Errors in texts and crops are logged through
// the toolkit's log and leave the transform unchanged (the setters answer false). Once an image size
// is known the pixel crop always lies inside the image and is never empty.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "foundation/crop_rect.h"
#include "foundation/geometry.h"

namespace qm {
class BasicImageInfo;
}

class ImageTransform {
public:
    ImageTransform();
    ImageTransform(const ImageTransform&) = default;
    ImageTransform& operator=(const ImageTransform&) = default;

    // Untransformed for an image of the description's size (pixel crop = the whole image), standing
    // in its starting orientation.
    void Reset(const qm::BasicImageInfo& info);
    // Untransformed, without an image size or a starting orientation.
    void Clear();
    // The source's starting orientation (flip first, then clockwise quarter turns), shown from now on
    // with none of the user's flips and turns on top.
    void SetStartingOrientation(bool flip, int quarterTurns);
    // The starting orientation of an Exif or TIFF orientation value: 2 to 8 turn or mirror the stored
    // image, any other value leaves it as stored. False for the values that change nothing.
    static bool OrientationOfExifValue(int value, bool& flip, int& quarterTurns);
    bool HasStartingOrientation() const { return m_startFlip || m_startTurns != 0; }

    // Takes the rectangle (always read as fractions of the decoded image) and marks the crop set,
    // keeping the rectangle's absolute flag. A crop that leaves no whole pixel of the image is refused:
    // "The crop selection is empty." is logged and false returned, the transform unchanged. Without
    // an image size only an empty rectangle is refused.
    bool SetCropRect(const CropRect& crop);
    // Recomputes the pixel crop from the fractions, narrowed to the image.
    void UpdatePixelCrop();
    // The user's flip and turns (angle rounded to quarter turns, modulo 4 turns) on top of the
    // starting orientation.
    void SetFlipRotate(bool flip, float angle);
    // Inverts the flip first when toggleFlip is set, then adds the turns; the new rotation in degrees.
    float Rotate(int quarterTurns, bool toggleFlip);
    int GetQuarterTurns() const;
    // 0 to 7: the quarter turns, plus 4 when flipped (the flip comes first).
    int GetOrientation() const;

    // The crop in pixels of the decoded image with the aspect constraint applied (never wider or
    // higher than the pixel crop, at least 1 x 1 once an image size is known).
    IxaRect GetCropRect() const;
    // The same crop in fractions of the decoded image.
    CropRect GetEffectiveCrop() const;
    // Direction 0: from the stored orientation to the displayed one; 1: back. Fractions in and out.
    IxaRectD MapRect(const IxaRectD& rect, int direction) const;

    // Pixel crop and image size are not part of it.
    uint32_t GetHash() const;
    // "--crop=\"x;y;w;h\" --fliphorz --rotate=\"90.00\" " as far as each applies; "" when untransformed.
    // The crop is in fractions of the image in its starting orientation, the flip and turns the user's.
    wxString GetOptionText() const;
    // Reads the value of the crop option ("x;y;w;h" in fractions of the image in its starting
    // orientation). Bad texts log an error and answer false with the transform unchanged; so does a
    // crop that is empty in pixels (see SetCropRect).
    bool SetCropRectFromString(const wxString& text);
    // The user's part of the flip and of the quarter turns (what the starting orientation does not).
    bool IsUserFlipped() const;
    int GetUserQuarterTurns() const;

    double GetAspectRatio() const { return m_aspectRatio; }
    // Output width / height the crop is narrowed to; <= 0 frees it.
    void SetAspectRatio(double ratio) { m_aspectRatio = ratio; }
    const IxaRectD& GetRelativeRect() const { return m_relativeRect; }
    void SetRelativeRect(const IxaRectD& rect) { m_relativeRect = rect; }
    // The crop as chosen, in fractions ({0, 0, 1, 1} and not set when there is none).
    const CropRect& GetCrop() const { return m_crop; }
    bool IsCropSet() const { return m_crop.isSet; }
    // The crop in pixels before the aspect constraint.
    const IxaRect& GetPixelCrop() const { return m_pixelCrop; }
    bool IsFlipped() const { return m_flip; }
    float GetRotation() const { return m_rotation; }
    int GetImageWidth() const { return m_imageWidth; }
    int GetImageHeight() const { return m_imageHeight; }

private:
    // The pixel crop the fractions give for the current image size, narrowed to the image.
    IxaRect ComputePixelCrop(const IxaRectF& fractions) const;
    // Relative width and height of the aspect-constrained crop within the pixel crop.
    void GetAspectFractions(double& width, double& height) const;
    // Direction 0: from the decoded image to the starting orientation; 1: back.
    IxaRectF MapThroughStart(const IxaRectF& rect, int direction) const;

    double m_aspectRatio;
    IxaRectD m_relativeRect;
    CropRect m_crop;
    IxaRect m_pixelCrop;
    bool m_flip;
    float m_rotation;
    bool m_startFlip;
    int m_startTurns;
    int32_t m_imageWidth;
    int32_t m_imageHeight;
};

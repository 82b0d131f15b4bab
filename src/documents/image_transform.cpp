#include "documents/image_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/log.h>
#include <wx/tokenzr.h>

#include "appframe/translation.h"
#include "documents/size_value_text.h"
#include "foundation/hash.h"
#include "foundation/number_format.h"
#include "image/image_info.h"

namespace {

// Rounded values can come from any float the user or a command line supplied: NaN and values beyond
// the 32-bit range must not reach an int conversion.
int32_t ToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t RoundProduct(float fraction, int32_t size)
{
    return ToInt32(std::floor(fraction * float(size) + 0.5f));
}

// Quarter turns 0 to 3 of an angle in degrees, the nearest quarter turn; negative angles count
// anticlockwise.
int QuarterTurnsOf(float degrees)
{
    const int32_t turns = ToInt32(std::floor(degrees / 90.0f + 0.5f));
    return int((turns % 4 + 4) % 4);
}

uint32_t RotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

uint32_t Fold(uint32_t hash, uint32_t value)
{
    return RotateLeft(value ^ hash, 11) + 666;
}

// Clamps v to [low, high], the lower bound winning when the range is empty.
int64_t ClampLowFirst(int64_t v, int64_t low, int64_t high)
{
    if (v > high)
        v = high;
    if (v < low)
        v = low;
    return v;
}

// A rectangle in fractions between the decoded image and one shown mirrored (first) and turned q
// quarter turns clockwise: direction 0 from decoded to shown, 1 back.
IxaRectD MapOriented(IxaRectD r, bool flip, int q, int direction)
{
    auto turn = [&r]() { r = IxaRectD(1.0 - (r.y + r.height), r.x, r.height, r.width); };
    if (direction == 0) {
        if (flip)
            r.x = 1.0 - (r.x + r.width);
        for (int i = 0; i < q; ++i)
            turn();
    } else {
        for (int i = 0; i < (4 - q) % 4; ++i)
            turn();
        if (flip)
            r.x = 1.0 - (r.x + r.width);
    }
    return r;
}

void LogEmptyCrop()
{
    wxLogError("%s", GetTranslation("The crop selection is empty."));
}

}  // namespace

ImageTransform::ImageTransform()
{
    Clear();
}

void ImageTransform::Clear()
{
    m_aspectRatio = -1.0;
    m_relativeRect = IxaRectD(0, 0, 1, 1);
    m_crop.ResetRelative();
    m_crop.rect = IxaRectF(0.0f, 0.0f, 1.0f, 1.0f);
    m_pixelCrop = IxaRect(0, 0, 0, 0);
    m_flip = false;
    m_rotation = 0.0f;
    m_startFlip = false;
    m_startTurns = 0;
    m_imageWidth = 0;
    m_imageHeight = 0;
}

void ImageTransform::Reset(const qm::BasicImageInfo& info)
{
    const bool startFlip = m_startFlip;
    const int startTurns = m_startTurns;
    Clear();
    m_imageWidth = std::max(0, info.GetWidth());
    m_imageHeight = std::max(0, info.GetHeight());
    m_pixelCrop = IxaRect(0, 0, m_imageWidth, m_imageHeight);
    SetStartingOrientation(startFlip, startTurns);
}

void ImageTransform::SetStartingOrientation(bool flip, int quarterTurns)
{
    m_startFlip = flip;
    m_startTurns = (quarterTurns % 4 + 4) % 4;
    m_flip = m_startFlip;
    m_rotation = float(m_startTurns * 90);
}

bool ImageTransform::OrientationOfExifValue(int value, bool& flip, int& quarterTurns)
{
    // The values name where the stored first row and column are to be shown; as a mirror of the
    // stored image followed by clockwise turns: 2 mirrored, 3 half turn, 4 mirrored top to bottom,
    // 5 mirrored across the diagonal, 6 a quarter turn, 7 mirrored across the other diagonal,
    // 8 three quarter turns.
    static const struct {
        bool flip;
        int turns;
    } kValues[9] = {{false, 0}, {false, 0}, {true, 0}, {false, 2}, {true, 2},
                    {true, 3},  {false, 1}, {true, 1}, {false, 3}};
    const bool known = value >= 2 && value <= 8;
    flip = known && kValues[value].flip;
    quarterTurns = known ? kValues[value].turns : 0;
    return known;
}

IxaRect ImageTransform::ComputePixelCrop(const IxaRectF& f) const
{
    // x and width are rounded separately, so their sum may reach a pixel past the image (and a
    // crop given by hand may lie partly outside): the rectangle is cut to the image, so every read
    // of the crop stays inside the decoded pixels.
    const int64_t x = RoundProduct(f.x, m_imageWidth);
    const int64_t y = RoundProduct(f.y, m_imageHeight);
    const int64_t w = RoundProduct(f.width, m_imageWidth);
    const int64_t h = RoundProduct(f.height, m_imageHeight);
    const int64_t left = std::clamp<int64_t>(x, 0, m_imageWidth);
    const int64_t top = std::clamp<int64_t>(y, 0, m_imageHeight);
    const int64_t right = std::clamp<int64_t>(x + w, left, m_imageWidth);
    const int64_t bottom = std::clamp<int64_t>(y + h, top, m_imageHeight);
    return IxaRect(int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top));
}

void ImageTransform::UpdatePixelCrop()
{
    m_pixelCrop = ComputePixelCrop(m_crop.rect);
}

bool ImageTransform::SetCropRect(const CropRect& crop)
{
    // An empty crop would give readers a source of no pixels (and a last column of -1); it is
    // refused here, where every way of setting a crop passes.
    bool empty;
    if (m_imageWidth > 0 && m_imageHeight > 0) {
        const IxaRect pixels = ComputePixelCrop(crop.rect);
        empty = pixels.width <= 0 || pixels.height <= 0;
    } else {
        empty = !(crop.rect.width > 0.0f && crop.rect.height > 0.0f);
    }
    if (empty) {
        LogEmptyCrop();
        return false;
    }
    m_crop.SetRect(crop.rect);
    UpdatePixelCrop();
    return true;
}

void ImageTransform::SetFlipRotate(bool flip, float angle)
{
    // The user's mirror and turns follow the start's: mirrored after the start's turns, those turns
    // run the other way round, so the whole stays "mirror first, then turn".
    const int turns = QuarterTurnsOf(angle);
    m_flip = flip != m_startFlip;
    m_rotation = float(((turns + (flip ? -m_startTurns : m_startTurns)) % 4 + 4) % 4 * 90);
}

bool ImageTransform::IsUserFlipped() const
{
    return m_flip != m_startFlip;
}

int ImageTransform::GetUserQuarterTurns() const
{
    // The whole way undone by the start's inverse, the inverse of SetFlipRotate.
    const int startInverse = m_startFlip ? m_startTurns : -m_startTurns;
    return ((GetQuarterTurns() + (m_flip ? -startInverse : startInverse)) % 4 + 4) % 4;
}

float ImageTransform::Rotate(int quarterTurns, bool toggleFlip)
{
    if (toggleFlip)
        m_flip = !m_flip;
    m_rotation = float(QuarterTurnsOf(float((quarterTurns % 4) * 90) + m_rotation) * 90);
    return m_rotation;
}

int ImageTransform::GetQuarterTurns() const
{
    return QuarterTurnsOf(m_rotation);
}

int ImageTransform::GetOrientation() const
{
    return GetQuarterTurns() + (m_flip ? 4 : 0);
}

void ImageTransform::GetAspectFractions(double& width, double& height) const
{
    // The aspect is that of the output, which is turned; the crop is cut in the unturned source.
    const double r = (GetQuarterTurns() & 1) ? 1.0 / m_aspectRatio : m_aspectRatio;
    const double k = m_pixelCrop.height != 0 ? double(m_pixelCrop.width) / double(m_pixelCrop.height) : 1.0;
    const double l = r / k;
    const double m = std::max(m_relativeRect.width, m_relativeRect.height);
    if (l > 1.0) {
        width = m;
        height = m / l;
    } else {
        width = l * m;
        height = m;
    }
}

IxaRect ImageTransform::GetCropRect() const
{
    const IxaRect& p = m_pixelCrop;
    if (!(m_aspectRatio > 0.0) || p.width <= 0 || p.height <= 0)
        return p;
    double rw, rh;
    GetAspectFractions(rw, rh);
    const double cx = m_relativeRect.x + m_relativeRect.width / 2;
    const double cy = m_relativeRect.y + m_relativeRect.height / 2;
    int64_t x = ToInt32(std::floor((cx - rw / 2) * p.width + 0.5));
    int64_t y = ToInt32(std::floor((cy - rh / 2) * p.height + 0.5));
    // A relative rectangle larger than the crop must not widen it past the image.
    const int64_t w = std::clamp<int64_t>(ToInt32(std::floor(rw * p.width + 0.5)), 1, p.width);
    const int64_t h = std::clamp<int64_t>(ToInt32(std::floor(rh * p.height + 0.5)), 1, p.height);
    x = ClampLowFirst(p.x + x, p.x, int64_t(p.x) + p.width - w);
    y = ClampLowFirst(p.y + y, p.y, int64_t(p.y) + p.height - h);
    return IxaRect(int32_t(x), int32_t(y), int32_t(w), int32_t(h));
}

CropRect ImageTransform::GetEffectiveCrop() const
{
    CropRect result = m_crop;
    if (!(m_aspectRatio > 0.0))
        return result;
    double rw, rh;
    GetAspectFractions(rw, rh);
    const float cx = float(m_relativeRect.x + m_relativeRect.width / 2);
    const float cy = float(m_relativeRect.y + m_relativeRect.height / 2);
    const IxaRectF& c = m_crop.rect;
    const float width = c.width * float(rw);
    const float height = c.height * float(rh);
    float x = c.x + c.width * (cx - float(rw) / 2);
    float y = c.y + c.height * (cy - float(rh) / 2);
    x = std::max(std::min(x, c.x + c.width - width), c.x);
    y = std::max(std::min(y, c.y + c.height - height), c.y);
    result.rect = IxaRectF(x, y, width, height);
    return result;
}

IxaRectD ImageTransform::MapRect(const IxaRectD& rect, int direction) const
{
    return MapOriented(rect, m_flip, GetQuarterTurns(), direction);
}

IxaRectF ImageTransform::MapThroughStart(const IxaRectF& rect, int direction) const
{
    if (!HasStartingOrientation())
        return rect;
    const IxaRectD r = MapOriented(IxaRectD(rect.x, rect.y, rect.width, rect.height), m_startFlip, m_startTurns,
                                   direction);
    return IxaRectF(float(r.x), float(r.y), float(r.width), float(r.height));
}

uint32_t ImageTransform::GetHash() const
{
    uint32_t h = RotateLeft(HashBytes(&m_rotation, sizeof(m_rotation)), 11) + 666;
    const uint8_t flip = m_flip ? 1 : 0;
    h = Fold(h, HashBytes(&flip, 1));
    h = Fold(h, HashBytes(&m_aspectRatio, sizeof(m_aspectRatio)));
    m_crop.UpdateHash(&h);
    if (m_aspectRatio > 0.0) {
        const double relative[4] = {m_relativeRect.x, m_relativeRect.y, m_relativeRect.width, m_relativeRect.height};
        h = Fold(h, HashBytes(relative, sizeof(relative)));
    }
    return h;
}

wxString ImageTransform::GetOptionText() const
{
    wxString text;
    if (m_crop.isSet) {
        const IxaRectF c = MapThroughStart(m_crop.rect, 0);
        text << "--crop=\"" << FormatNumberC(0, 0, 7, c.x) << ";" << FormatNumberC(0, 0, 7, c.y) << ";"
             << FormatNumberC(0, 0, 7, c.width) << ";" << FormatNumberC(0, 0, 7, c.height) << "\" ";
    }
    if (IsUserFlipped())
        text << "--fliphorz ";
    // The rotation is always a whole number of quarter turns, so its two decimals are zeros and need
    // no locale-dependent printing.
    if (const int q = GetUserQuarterTurns())
        text << "--rotate=\"" << (q * 90) << ".00\" ";
    return text;
}

bool ImageTransform::SetCropRectFromString(const wxString& text)
{
    std::vector<wxString> tokens;
    wxStringTokenizer tokenizer(text, ";");
    while (tokenizer.HasMoreTokens())
        tokens.push_back(tokenizer.GetNextToken());
    if (tokens.size() != 4) {
        wxLogError("Invalid2 rectangle format (\"%s\")", text);
        return false;
    }
    float values[4];
    for (size_t i = 0; i < 4; ++i) {
        double value = 0.0;
        SizeUnit unit = UnitNone;
        if (ParseSizeValue(tokens[i], &value, &unit, GroupPixel, kSizeTextAllowZero) == kSizeValueFailed) {
            wxLogError("Invalid rectangle format (\"%s\")", text);
            return false;
        }
        values[i] = float(value);
    }
    IxaRectF rect(values[0], values[1], values[2], values[3]);
    rect.IntersectWith(IxaRectF(0.0f, 0.0f, 1.0f, 1.0f));
    CropRect crop = m_crop;
    crop.SetRelative(MapThroughStart(rect, 1));
    return SetCropRect(crop);
}

// The resize document's output geometry: the size settings applied to the current source, and the
// operations that keep the settings consistent with the source and with each other.
#include "documents/resize_document.h"

#include <cmath>

#include "methods/resize_method.h"

qm::BasicImageInfo FilterDoc::GetGeometrySource() const
{
    // Without the crop aspect: in AspectCrop the output decides that aspect, so it must not feed back.
    return GetSourceImage().GetImageInfo(false);
}

bool FilterDoc::GetOutputValues(double* pixelWidth, SizeUnit pixelWidthUnit, double* pixelHeight,
                                SizeUnit pixelHeightUnit, double* printWidth, SizeUnit printWidthUnit,
                                double* printHeight, SizeUnit printHeightUnit, double* resolution,
                                SizeUnit resolutionUnit) const
{
    return mnSizeSettings::GetOutputSize(*this, GetGeometrySource(), pixelWidth, pixelWidthUnit, pixelHeight,
                                         pixelHeightUnit, printWidth, printWidthUnit, printHeight,
                                         printHeightUnit, resolution, resolutionUnit);
}

bool FilterDoc::GetOutputSize(double* pixelWidth, SizeUnit widthUnit, double* pixelHeight, SizeUnit heightUnit) const
{
    return GetOutputValues(pixelWidth, widthUnit, pixelHeight, heightUnit, nullptr, UnitNone, nullptr, UnitNone,
                           nullptr, UnitNone);
}

bool FilterDoc::GetOutputPrintSize(double* printWidth, SizeUnit widthUnit, double* printHeight,
                                   SizeUnit heightUnit) const
{
    return GetOutputValues(nullptr, UnitNone, nullptr, UnitNone, printWidth, widthUnit, printHeight, heightUnit,
                           nullptr, UnitNone);
}

bool FilterDoc::GetOutputResolution(double* resolution, SizeUnit unit) const
{
    return GetOutputValues(nullptr, UnitNone, nullptr, UnitNone, nullptr, UnitNone, nullptr, UnitNone, resolution,
                           unit);
}

bool FilterDoc::GetOutputPixelSize(uint32_t& width, uint32_t& height) const
{
    return mnSizeSettings::GetWholeOutputPixels(*this, GetGeometrySource(), width, height);
}

bool FilterDoc::IsOutputTooLarge() const
{
    uint32_t width = 0, height = 0;
    GetOutputPixelSize(width, height);
    return width > kMaxEncodableSide || height > kMaxEncodableSide;
}

void FilterDoc::SetSizeMode(AspectMode mode)
{
    mnSizeSettings::SetSizeMode(mode);
    UpdateCropAspect();
}

void FilterDoc::UpdateCropAspect()
{
    ImageTransform& transform = GetSourceImage().GetTransform();
    uint32_t width = 0, height = 0;
    if (GetSizeMode() == AspectCrop && GetOutputPixelSize(width, height) && width != 0 && height != 0)
        transform.SetAspectRatio(double(width) / double(height));
    else
        transform.SetAspectRatio(-1.0);
}

void FilterDoc::ConstrainProportions()
{
    if (IsWidthDimension(m_lastEditedDimension)) {
        SetValue(DimPixelHeight, UnitNone, -1.0);
        SetUnit(DimPixelHeight, UnitNone);
        SetValue(DimPrintHeight, UnitNone, -1.0);
        SetUnit(DimPrintHeight, UnitNone);
        SetSizeMode(AspectWidthDrives);
    } else {
        SetValue(DimPixelWidth, UnitNone, -1.0);
        SetUnit(DimPixelWidth, UnitNone);
        SetValue(DimPrintWidth, UnitNone, -1.0);
        SetUnit(DimPrintWidth, UnitNone);
        SetSizeMode(AspectHeightDrives);
    }
}

void FilterDoc::SwapSizeSides()
{
    for (int first = DimPixelWidth; first <= DimResolutionX; first += 2) {
        const SizeDimension a = SizeDimension(first);
        const SizeDimension b = SizeDimension(first + 1);
        if (!IsSet(a) && !IsSet(b))
            continue;
        // One resolution serves both directions and the geometry reads only the horizontal one: moving
        // it to the vertical place would silently drop it after a quarter turn. Only two different
        // resolutions have anything to exchange.
        if (first == DimResolutionX && !(IsSet(a) && IsSet(b)))
            continue;
        const bool setA = IsSet(a), setB = IsSet(b);
        const double valueA = GetValue(a), valueB = GetValue(b);
        const SizeUnit unitA = GetUnit(a), unitB = GetUnit(b);
        // An unset value brings no unit along, so the position it moves to keeps its own.
        SetValue(a, setB ? unitB : UnitNone, setB ? valueB : -1.0);
        SetValue(b, setA ? unitA : UnitNone, setA ? valueA : -1.0);
    }
    if (GetSizeMode() == AspectWidthDrives)
        SetSizeMode(AspectHeightDrives);
    else if (GetSizeMode() == AspectHeightDrives)
        SetSizeMode(AspectWidthDrives);
}

void FilterDoc::NormalizeSizeUnits()
{
    const UnitGroup group = GetUnitChoiceGroup();
    if (group == GroupResolution || group >= GroupNone || group < GroupPixel)
        return;
    const bool pixelsPreferred = group == GroupPixel;
    const SizeDimension preferredWidth = pixelsPreferred ? DimPixelWidth : DimPrintWidth;
    const SizeDimension preferredHeight = pixelsPreferred ? DimPixelHeight : DimPrintHeight;
    const SizeDimension otherWidth = pixelsPreferred ? DimPrintWidth : DimPixelWidth;
    const SizeDimension otherHeight = pixelsPreferred ? DimPrintHeight : DimPixelHeight;
    const bool preferredHeld = IsSet(preferredWidth) || IsSet(preferredHeight);
    const bool otherHeld = IsSet(otherWidth) || IsSet(otherHeight);
    if (!otherHeld)
        return;

    // One side of the preferred pair in `unit`, computed on the settings as they are now.
    auto preferredSide = [&](bool width, SizeUnit unit, double& value) {
        double* place = &value;
        if (pixelsPreferred)
            return GetOutputValues(width ? place : nullptr, unit, width ? nullptr : place, unit, nullptr, UnitNone,
                                   nullptr, UnitNone, nullptr, UnitNone);
        return GetOutputValues(nullptr, UnitNone, nullptr, UnitNone, width ? place : nullptr, unit,
                               width ? nullptr : place, unit, nullptr, UnitNone);
    };
    auto unsetOtherPair = [&]() {
        SetValue(otherWidth, UnitNone, -1.0);
        SetUnit(otherWidth, UnitNone);
        SetValue(otherHeight, UnitNone, -1.0);
        SetUnit(otherHeight, UnitNone);
    };

    bool haveWidth = false, haveHeight = false;
    double width = 0.0, height = 0.0;
    SizeUnit unit = UnitNone;

    if (preferredHeld) {
        unit = IsSet(preferredWidth) ? GetUnit(preferredWidth) : GetUnit(preferredHeight);
        // A value stored without a unit counts in the pair's default one; SetWidth could not tell
        // a print side from a pixel side by "no unit".
        if (!IsValidUnit(unit))
            unit = pixelsPreferred ? UnitPixels : UnitInch;
        // Nothing is moved while the source has no pixels to compute the sides from.
        if (IsSet(otherWidth) && !(haveWidth = preferredSide(true, unit, width)))
            return;
        if (IsSet(otherHeight) && !(haveHeight = preferredSide(false, unit, height)))
            return;
        const bool resolutionSet = IsSet(DimResolutionX) || IsSet(DimResolutionY);
        double resolution = 0.0;
        if (!resolutionSet && !GetOutputResolution(&resolution, UnitPixelsPerInch))
            return;
        unsetOtherPair();
        if (haveWidth)
            SetWidth(unit, width);
        if (haveHeight)
            SetHeight(unit, height);
        if (!resolutionSet)
            SetValue(DimResolutionX, UnitPixelsPerInch, resolution);
        return;
    }

    const bool widthPercent = IsSet(otherWidth) && IsPercentUnit(GetUnit(otherWidth));
    const bool heightPercent = IsSet(otherHeight) && IsPercentUnit(GetUnit(otherHeight));
    if (widthPercent || heightPercent) {
        unit = pixelsPreferred ? UnitPixelPercent : UnitPrintPercent;
        // An absolute value beside a percentage is dropped.
        if (widthPercent && !(haveWidth = preferredSide(true, unit, width)))
            return;
        if (heightPercent && !(haveHeight = preferredSide(false, unit, height)))
            return;
    } else if (group == GroupPixel || group == GroupLength) {
        unit = pixelsPreferred ? UnitPixels : UnitInch;
        if (IsSet(otherWidth) && !(haveWidth = preferredSide(true, unit, width)))
            return;
        if (IsSet(otherHeight) && !(haveHeight = preferredSide(false, unit, height)))
            return;
    } else {
        return;
    }
    unsetOtherPair();
    if (haveWidth)
        SetWidth(unit, width);
    if (haveHeight)
        SetHeight(unit, height);
}

bool FilterDoc::HasValidSettings() const
{
    if (!m_method || GetFilename().empty())
        return false;
    // A source that does not open has no output size whatever is asked for.
    const SourceImageSize size = GetSourceImage().GetSize();
    if (size.width <= 0 || size.height <= 0)
        return false;

    const bool pixelWidth = IsSet(DimPixelWidth), pixelHeight = IsSet(DimPixelHeight);
    const bool printWidth = IsSet(DimPrintWidth), printHeight = IsSet(DimPrintHeight);
    const bool resolutionX = IsSet(DimResolutionX), resolutionY = IsSet(DimResolutionY);
    if (!pixelWidth && !pixelHeight && !printWidth && !printHeight && !resolutionX && !resolutionY)
        return true;
    if (pixelWidth && pixelHeight && printWidth && printHeight)
        return false;
    if ((resolutionX || resolutionY) && ((pixelWidth && printWidth) || (pixelHeight && printHeight)))
        return false;

    const bool width = pixelWidth || printWidth;
    const bool height = pixelHeight || printHeight;
    switch (GetSizeMode()) {
    case AspectStretch:
    case AspectCrop:
    case AspectFitInside:
        return (width && height) || resolutionX || resolutionY;
    case AspectWidthDrives:
        return height ? resolutionX : (width || resolutionX);
    case AspectHeightDrives:
        return width ? resolutionY : (height || resolutionY);
    default:
        return true;
    }
}

void FilterDoc::ScaleSizeForCrop(const SourceImageSize& before, const SourceImageSize& after)
{
    if (before.width <= 0 || before.height <= 0)
        return;
    // In double precision: a crop and its undo multiply by reciprocal ratios, and single-precision
    // ratios leave an error large enough to change the rounded pixel count of the restored output.
    const double widthRatio = double(after.width) / double(before.width);
    const double heightRatio = double(after.height) / double(before.height);
    // Only the sizes: a pixel or print size paired with a resolution already carries the crop into
    // the pixel count, and a resolution alone scales the cropped source by itself.
    for (int d = DimPixelWidth; d <= DimPrintHeight; ++d) {
        const SizeDimension dimension = SizeDimension(d);
        if (!IsSet(dimension) || IsPercentUnit(GetUnit(dimension)))
            continue;
        const double ratio = IsWidthDimension(dimension) ? widthRatio : heightRatio;
        SetValue(dimension, UnitNone, GetValue(dimension) * ratio);
    }
}

double FilterDoc::ConvertLength(SizeUnit fromUnit, SizeUnit toUnit, double value)
{
    return ::ConvertLength(fromUnit, toUnit, value);
}

double FilterDoc::PixelsToLength(SizeUnit unit, double pixels, double resolution)
{
    return ::PixelsToLength(unit, pixels, resolution);
}

double FilterDoc::ConvertResolution(SizeUnit fromUnit, SizeUnit toUnit, double value)
{
    return ::ConvertResolution(fromUnit, toUnit, value);
}

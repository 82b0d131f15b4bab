/*
 * Stores a wanted output size as values with units per dimension, reads and writes it as option
 * text, and works out the resulting geometry for a given source image. A negative value marks a
 * dimension as unset, and most decisions hang on which dimensions are set. FromCmdLine fills the
 * values and derives the aspect mode from them; GetOutputSize combines both with the source's
 * pixels and resolution. GetWholeOutputPixels rounds that answer for the image to be made, and the
 * description texts show stored values first and computed ones only for a missing side.
 */
#include "documents/output_size_settings.h"

#include "appframe/translation.h"
#include "documents/size_value_text.h"
#include "foundation/number_format.h"
#include "image/image_info.h"
#include "methods/method_preset.h"
#include "methods/resize_method.h"

#include <wx/cmdline.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Relaxed access is enough because the number stands alone: no other data is published along with
// it.
std::atomic<uint32_t> s_maxOutputSize{30000};

// Guards the array accesses below against dimension values outside the enumeration's known range.
bool IsKnownDimension(SizeDimension dimension) {
    return dimension >= DimPixelWidth && dimension <= DimResolutionY;
}

bool IsSetValue(double value) { return value >= 0.0; }  // NaN never gets stored, see SetValue

// Clamps into 1..GetMaxOutputSize; NaN ends at 1 so no later integer conversion sees it.
double ClampOutputSide(double value) {
    // A limit of 0 is lifted to 1, so a side stays at least one pixel even then.
    const double maximum = std::max(1.0, GetMaxOutputSize());
    if (!(value >= 1.0)) return 1.0;
    return value > maximum ? maximum : value;
}

void Put(double* place, double value) {
    if (place) *place = value;
}

// The number and unit of a description text; percent units read "50%", all others "8.5 inch".
wxString FormatValueWithUnit(double value, SizeUnit unit, int maxDecimals) {
    wxString text = FormatNumber(0, 0, maxDecimals, value);
    if (IsPercentUnit(unit)) return text + GetUnitName(unit, true);
    const wxString name = GetUnitName(unit, false);
    // A unit with an empty name leaves the bare number, without a trailing blank.
    if (name.empty()) return text;
    return text + " " + name;
}

// Pixel values are written without decimals, in descriptions and in ToCommandLine alike; other
// units keep up to four.
int DecimalsFor(SizeUnit unit) { return unit == UnitPixels ? 0 : 4; }

}  // namespace

// ---- Process-wide limit -----------------------------------------------------------------------------

void SetMaxOutputSize(uint32_t pixels) { s_maxOutputSize.store(pixels, std::memory_order_relaxed); }

double GetMaxOutputSize() { return static_cast<double>(s_maxOutputSize.load(std::memory_order_relaxed)); }

// `pixel` tells whether the value is already in pixels or a percentage of the reference. It is
// first brought to pixels, then to the wanted unit: 50 percent of 800 gives 400 pixels, and 200
// pixels against 800 give 25 percent.
double ConvertPixelOrPercent(bool pixel, SizeUnit unit, double value, double reference) {
    // A reference that is zero, negative or not finite makes both percentage directions answer 0
    // instead of dividing by it.
    const bool usableReference = std::isfinite(reference) && reference > 0.0;
    if (!pixel) value = usableReference ? value * reference / 100.0 : 0.0;
    switch (unit) {
    case UnitPixelPercent:
    case UnitPrintPercent:
        return usableReference ? value * 100.0 / reference : 0.0;
    case UnitPixels:
        return value;
    default:
        // Lengths and resolutions cannot be reached from pixels without a resolution; -1 says so.
        return -1.0;
    }
}

// ---- Settings -----------------------------------------------------------------------------------------

mnSizeSettings::mnSizeSettings() { Clear(); }

void mnSizeSettings::SetPixelWidth(SizeUnit unit, double value) { SetValue(DimPixelWidth, unit, value); }
void mnSizeSettings::SetPixelHeight(SizeUnit unit, double value) { SetValue(DimPixelHeight, unit, value); }
void mnSizeSettings::SetPrintWidth(SizeUnit unit, double value) { SetValue(DimPrintWidth, unit, value); }
void mnSizeSettings::SetPrintHeight(SizeUnit unit, double value) { SetValue(DimPrintHeight, unit, value); }

SizeUnit mnSizeSettings::GetPixelWidthUnit() const { return m_unit[DimPixelWidth]; }
void mnSizeSettings::SetPixelWidthUnit(SizeUnit unit) { SetUnit(DimPixelWidth, unit); }
bool mnSizeSettings::HasPixelWidthUnit() const { return IsValidUnit(m_unit[DimPixelWidth]); }

SizeUnit mnSizeSettings::GetPrintWidthUnit() const { return m_unit[DimPrintWidth]; }
void mnSizeSettings::SetPrintWidthUnit(SizeUnit unit) { SetUnit(DimPrintWidth, unit); }
bool mnSizeSettings::HasPrintWidthUnit() const { return IsValidUnit(m_unit[DimPrintWidth]); }

SizeUnit mnSizeSettings::GetPrintHeightUnit() const { return m_unit[DimPrintHeight]; }
void mnSizeSettings::SetPrintHeightUnit(SizeUnit unit) { SetUnit(DimPrintHeight, unit); }
bool mnSizeSettings::HasPrintHeightUnit() const { return IsValidUnit(m_unit[DimPrintHeight]); }

void mnSizeSettings::SetPixelUnits(SizeUnit unit) {
    SetPixelWidthUnit(unit);
    SetPixelHeightUnit(unit);
}

void mnSizeSettings::SetPrintUnits(SizeUnit unit) {
    SetPrintWidthUnit(unit);
    SetPrintHeightUnit(unit);
}

SizeUnit mnSizeSettings::GetPixelHeightUnit() const { return m_unit[DimPixelHeight]; }
void mnSizeSettings::SetPixelHeightUnit(SizeUnit unit) { SetUnit(DimPixelHeight, unit); }
bool mnSizeSettings::HasPixelHeightUnit() const { return IsValidUnit(m_unit[DimPixelHeight]); }

void mnSizeSettings::SetSizeMode(AspectMode mode) { m_aspectMode = mode; }

double mnSizeSettings::GetValue(SizeDimension dimension) const {
    // An unknown dimension answers like an unset one.
    return IsKnownDimension(dimension) ? m_value[dimension] : -1.0;
}

SizeUnit mnSizeSettings::GetUnit(SizeDimension dimension) const {
    return IsKnownDimension(dimension) ? m_unit[dimension] : UnitNone;
}

bool mnSizeSettings::IsSet(SizeDimension dimension) const {
    return IsKnownDimension(dimension) && IsSetValue(m_value[dimension]);
}

void mnSizeSettings::SetValue(SizeDimension dimension, SizeUnit unit, double value) {
    if (!IsKnownDimension(dimension)) return;
    // A NaN would read as unset anyway, but an infinity would read as set and poison every quotient
    // of the geometry; neither is a size anyone asked for.
    m_value[dimension] = std::isfinite(value) ? value : -1.0;
    // UnitNone leaves the unit stored before in place, so a value can be changed alone; SetUnit,
    // in contrast, stores UnitNone as given.
    if (unit != UnitNone) m_unit[dimension] = unit;
}

void mnSizeSettings::SetUnit(SizeDimension dimension, SizeUnit unit) {
    if (IsKnownDimension(dimension)) m_unit[dimension] = unit;
}

void mnSizeSettings::SetWidth(SizeUnit unit, double value) {
    // The unit picks the dimension: a length describes the print side, anything else the pixel
    // side. The other side's value is not cleared, so both can be set at once.
    if (GetUnitGroup(unit) == GroupLength)
        SetPrintWidth(unit, value);
    else
        SetPixelWidth(unit, value);
}

void mnSizeSettings::SetHeight(SizeUnit unit, double value) {
    if (GetUnitGroup(unit) == GroupLength)
        SetPrintHeight(unit, value);
    else
        SetPixelHeight(unit, value);
}

SizeUnit mnSizeSettings::GetSizeUnit() const {
    // The loop relies on the enumeration placing the pixel and print sides next to one another;
    // the first set side with a valid unit answers for all.
    for (int d = DimPixelWidth; d <= DimPrintHeight; ++d)
        if (IsSetValue(m_value[d]) && IsValidUnit(m_unit[d])) return m_unit[d];
    return UnitNone;
}

SizeUnit mnSizeSettings::GetResolutionUnit() const {
    for (int d = DimResolutionX; d <= DimResolutionY; ++d)
        if (IsSetValue(m_value[d]) && IsValidUnit(m_unit[d])) return m_unit[d];
    return UnitNone;
}

void mnSizeSettings::CopyTo(mnSizeSettings* other) const {
    if (!other) return;
    for (int d = 0; d < kDimensionCount; ++d) {
        // `other` must be a different object, because its values are wiped before the ones here
        // are read.
        other->m_value[d] = -1.0;
        other->m_unit[d] = UnitNone;
    }
    for (int d = 0; d < kDimensionCount; ++d)
        if (IsSetValue(m_value[d])) other->SetValue(static_cast<SizeDimension>(d), m_unit[d], m_value[d]);
    other->m_aspectMode = m_aspectMode;
}

void mnSizeSettings::Clear() {
    // The aspect mode is not touched here.
    for (int d = 0; d < kDimensionCount; ++d) {
        m_value[d] = -1.0;
        m_unit[d] = UnitNone;
    }
}

// ---- Option text ----------------------------------------------------------------------------------------

wxString mnSizeSettings::GetOptionName(SizeDimension dimension) {
    const char* name = "w";
    switch (dimension) {
    case DimPixelHeight: name = "h"; break;
    case DimPrintWidth: name = "printw"; break;
    case DimPrintHeight: name = "printh"; break;
    // Both axes share one option name, as the option set has a single resolution option.
    case DimResolutionX:
    case DimResolutionY: name = "res"; break;
    default: break;
    }
    return wxString("-") + name;
}

// Writes the set values as options with a blank after each one. The aspect mode is not part of the
// text; FromCmdLine sets it again from the sides it finds.
wxString mnSizeSettings::ToCommandLine() const {
    wxString text;
    for (int d = 0; d < kDimensionCount; ++d) {
        if (!IsSetValue(m_value[d])) continue;
        const SizeUnit unit = m_unit[d];
        text += wxString::Format("%s %s%s ", GetOptionName(static_cast<SizeDimension>(d)),
                                 FormatNumberC(0, 0, DecimalsFor(unit), m_value[d]), GetUnitName(unit, true));
    }
    return text;
}

void mnSizeSettings::AddSizeOptions(wxCmdLineParser& parser) {
    // wx options take string values by default, so a text such as "50%" arrives whole for
    // ParseSizeValue. AddJobOptions adds the same set to the job parser, so a change here reaches
    // both.
    parser.AddOption("w", "width",
                     "Pixel width of output image (By default in pixels, append a % for pixel-percentage)");
    parser.AddOption("h", "height",
                     "Pixel height of output image (By default in pixels, append a % for pixel-percentage)");
    parser.AddOption("printw", "printwidth", "Printing width of output file");
    parser.AddOption("printh", "printheight", "Printing height of output file");
    parser.AddOption("res", "resolution", "Resolution of the image in DPI");
}

void mnSizeSettings::FromString(const wxString& text, int flags) {
    wxCmdLineParser parser(text);
    AddSizeOptions(parser);
    // The toolkit's parser prints its complaint itself; a stored text that does not parse is simply
    // not applied.
    if (parser.Parse(false) != 0) return;
    FromCmdLine(parser, flags);
}

// Returns 0, or the code of the first option that fails. Values are stored as they are read, so
// after a failure the earlier ones remain set, and a failing side leaves the aspect mode as it
// was.
int mnSizeSettings::FromCmdLine(const wxCmdLineParser& options, int flags) {
    wxString text;
    double value = 0.0;
    SizeUnit unit = UnitNone;
    // A side given in a resolution unit ("-printw 2dpi") describes no length; taken as stored it gave
    // a one-pixel image and success.
    auto isSideUnit = [](SizeUnit u) { return u >= UnitPixelPercent && u < UnitPixelsPerInch; };

    if (options.Found("w", &text)) {
        if (ParseSizeValue(text, &value, &unit, GroupPixel, flags) != 0 || !isSideUnit(unit))
            return kSizeOptionWidthFailed;
        // SetWidth rather than SetPixelWidth: a length given to "w" becomes the print width.
        SetWidth(unit, value);
    }
    if (options.Found("h", &text)) {
        if (ParseSizeValue(text, &value, &unit, GroupPixel, flags) != 0 || !isSideUnit(unit))
            return kSizeOptionHeightFailed;
        SetHeight(unit, value);
    }
    if (options.Found("printw", &text)) {
        if (ParseSizeValue(text, &value, &unit, GroupLength, flags) != 0 || !isSideUnit(unit))
            return kSizeOptionPrintWidthFailed;
        SetPrintWidth(unit, value);
    }
    if (options.Found("printh", &text)) {
        if (ParseSizeValue(text, &value, &unit, GroupLength, flags) != 0 || !isSideUnit(unit))
            return kSizeOptionPrintHeightFailed;
        SetPrintHeight(unit, value);
    }

    // These look at everything stored, including sides set before this call, not just at the
    // options found now.
    const bool hasHeight = IsSet(DimPixelHeight) || IsSet(DimPrintHeight);
    const bool hasWidth = IsSet(DimPixelWidth) || IsSet(DimPrintWidth);
    // One side alone drives the other through the source's proportions; with both given the image
    // is stretched to them. With neither, width drives and the later geometry starts from the
    // source's own width.
    SetSizeMode(!hasHeight ? AspectWidthDrives : (hasWidth ? AspectStretch : AspectHeightDrives));

    if (options.Found("res", &text)) {
        if (ParseResolutionValue(text, &value, &unit, flags) != 0) return kSizeOptionResolutionFailed;
        // Only the X axis is filled, and it is the one GetOutputSize reads.
        SetValue(DimResolutionX, unit, value);
    }
    return 0;
}

// ---- Output geometry --------------------------------------------------------------------------------------

bool mnSizeSettings::GetOutputSize(const mnSizeSettings& settings, const qm::BasicImageInfo& source,
                                   double* pixelWidth, SizeUnit pixelWidthUnit, double* pixelHeight,
                                   SizeUnit pixelHeightUnit, double* printWidth, SizeUnit printWidthUnit,
                                   double* printHeight, SizeUnit printHeightUnit, double* resolution,
                                   SizeUnit resolutionUnit) {
    // W and H are the source's pixels and R its resolution. A to D are the set sides in pixels (A,
    // B) and inches (C, D), Q is the output resolution per inch, and X and Y are the output
    // pixels.
    const double W = source.GetWidth();
    const double H = source.GetHeight();
    if (!(W > 0.0 && H > 0.0)) {
        // A source that did not open has no proportions and no size to take a percentage of; every
        // answer would be a quotient of zeros.
        for (double* place : {pixelWidth, pixelHeight, printWidth, printHeight, resolution}) Put(place, 0.0);
        return false;
    }
    double R = source.GetXResolutionDpi();
    // R divides in several places below, so an absent or unusable source resolution is replaced
    // first.
    if (!(std::isfinite(R) && R > 0.0)) R = GetDefaultResolution();

    const double* S = settings.m_value;
    const bool set0 = IsSetValue(S[DimPixelWidth]);
    const bool set1 = IsSetValue(S[DimPixelHeight]);
    const bool set2 = IsSetValue(S[DimPrintWidth]);
    const bool set3 = IsSetValue(S[DimPrintHeight]);
    const bool set4 = IsSetValue(S[DimResolutionX]);

    auto pixelBase = [](bool set, double value, SizeUnit unit, double whole) {
        if (!set) return 0.0;
        // A unit past the known ones, such as UnitNone, reads as pixels here and as inches for the
        // print sides.
        if (unit > UnitResolutionPercent) unit = UnitPixels;
        return unit == UnitPixelPercent ? whole * value / 100.0 : value;
    };
    auto printBase = [](bool set, double value, SizeUnit unit, double wholeInches) {
        if (!set) return 0.0;
        if (unit > UnitResolutionPercent) unit = UnitInch;
        if (unit == UnitPrintPercent) return wholeInches * value / 100.0;
        if (unit >= UnitInch && unit <= UnitPoint) return LengthToInches(unit, value);
        return -1.0;
    };
    // Percentages refer to the source: 50 percent of 4000 pixels is 2000, and for print sides the
    // whole is the source's size in inches, W / R.
    const double A = pixelBase(set0, S[DimPixelWidth], settings.GetPixelWidthUnit(), W);
    const double B = pixelBase(set1, S[DimPixelHeight], settings.GetPixelHeightUnit(), H);
    const double C = printBase(set2, S[DimPrintWidth], settings.GetPrintWidthUnit(), W / R);
    const double D = printBase(set3, S[DimPrintHeight], settings.GetPrintHeightUnit(), H / R);

    double Q;
    // A stored resolution comes first. Without one, a pixel side and a print side of the same
    // direction imply it, width before height: 2550 pixels on 8.5 inches give 300. Failing that,
    // the source's resolution is kept.
    if (set4) {
        const double s4 = S[DimResolutionX];
        switch (settings.m_unit[DimResolutionX]) {
        // 100 pixels per centimetre become 254 per inch.
        case UnitPixelsPerCm: Q = s4 * 2.54; break;
        case UnitResolutionPercent: Q = R * s4 / 100.0; break;
        default: Q = s4; break;
        }
    } else if (set0 && set2) {
        Q = A / C;
    } else if (set1 && set3) {
        Q = B / D;
    } else {
        Q = R;
    }
    // A resolution of 0 (a stored 0, or a print side of 0) would turn every print size into an
    // infinity; the source's own resolution is the one that keeps the pixel answers meaningful.
    if (!std::isfinite(Q) || Q == 0.0) Q = R;

    // With no width set, the source is scaled by the change of resolution so that its print size
    // stays: 1000 pixels at 100 per inch become 2000 at 200. A print width overrides a pixel
    // width; without a stored resolution the two agree, because Q was A / C, but 2550 pixels on
    // 8.5 inches with a stored 100 give 850.
    double X = (!set0 && !set2) ? Q / R * W : (set2 ? C * Q : A);
    double Y = (!set1 && !set3) ? Q / R * H : (set3 ? D * Q : B);

    // The driven side is replaced whatever was stored for it: an 800 pixel width from a 4000 by
    // 3000 source gives 600. This comes before the clamping, which then limits the sides
    // separately and can change their proportions at the limit.
    if (settings.m_aspectMode == AspectWidthDrives)
        Y = (H / W) * X;
    else if (settings.m_aspectMode == AspectHeightDrives)
        X = Y / (H / W);

    X = ClampOutputSide(X);
    Y = ClampOutputSide(Y);

    // A stored value asked for in its own unit is returned untouched, without clamping or a round
    // trip through pixels, so 8.5 inches stay exactly 8.5.
    auto storedAs = [&](SizeDimension d, SizeUnit wanted, double* out) {
        if (IsSetValue(S[d]) && settings.m_unit[d] == wanted) {
            *out = S[d];
            return true;
        }
        return false;
    };
    auto pixelSide = [&](double* place, SizeUnit unit, SizeDimension d, double side, double whole) {
        if (!place) return;
        if (unit > UnitResolutionPercent) unit = UnitPixels;
        if (storedAs(d, unit, place)) return;
        if (unit == UnitPixels)
            *place = side;
        else if (unit == UnitPixelPercent)
            *place = side * 100.0 / whole;
        else
            *place = 0.0;
    };
    // The side's pixels divided by Q are its inches, and percentages compare them with the
    // source's printed size: 600 pixels at 300 per inch are 2 inches, which is 50 percent of a
    // source of 1200 pixels at 300.
    auto printSide = [&](double* place, SizeUnit unit, SizeDimension d, double side, double whole) {
        if (!place) return;
        if (unit > UnitResolutionPercent) unit = UnitInch;
        if (storedAs(d, unit, place)) return;
        if (unit >= UnitInch && unit <= UnitPoint)
            *place = ConvertLength(UnitInch, unit, side / Q);
        else if (unit == UnitPrintPercent)
            *place = (side / Q) * 100.0 / (whole / R);
        else
            *place = 0.0;
    };
    pixelSide(pixelWidth, pixelWidthUnit, DimPixelWidth, X, W);
    pixelSide(pixelHeight, pixelHeightUnit, DimPixelHeight, Y, H);
    printSide(printWidth, printWidthUnit, DimPrintWidth, X, W);
    printSide(printHeight, printHeightUnit, DimPrintHeight, Y, H);
    // The resolution is always derived from Q, so a replaced 0 shows up as the source's resolution
    // and not as the stored 0.
    if (resolution) {
        switch (resolutionUnit) {
        case UnitPixelsPerCm: *resolution = Q / 2.54; break;
        case UnitResolutionPercent: *resolution = Q * 100.0 / R; break;
        default: *resolution = Q; break;
        }
    }
    return true;
}

bool mnSizeSettings::GetWholeOutputPixels(const mnSizeSettings& settings, const qm::BasicImageInfo& source,
                                          uint32_t& width, uint32_t& height) {
    double x = 0.0, y = 0.0;
    if (!GetOutputSize(settings, source, &x, UnitPixels, &y, UnitPixels, nullptr, UnitNone, nullptr, UnitNone,
                       nullptr, UnitNone)) {
        width = height = 0;
        return false;
    }
    // GetOutputSize does nothing special for this mode, so its two sides are the box. x and y
    // start again from the source's size, and FitAspectD adjusts them to that box.
    if (settings.m_aspectMode == AspectFitInside) {
        const double boxWidth = x, boxHeight = y;
        x = source.GetWidth();
        y = source.GetHeight();
        FitAspectD(x, y, boxWidth, boxHeight, false);
    }
    // Stored sides come back unclamped, so they may be anything a double holds. The tolerance that
    // keeps a hair above a whole pixel at that pixel must not swallow a side below it: a positive
    // side is at least one pixel, and only a stored 0 (or less) describes none.
    auto whole = [](double value) -> uint32_t {
        if (!(value > 0.0)) return 0;
        // A part of a pixel counts as a whole one: 799.2 becomes 800, while 799.0000004, mere
        // rounding noise, stays 799.
        const double rounded = std::ceil(value - 0.000001);
        if (rounded < 1.0) return 1;
        // Tested before the cast, since converting a double beyond the integer's range is
        // undefined.
        if (rounded >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
        return static_cast<uint32_t>(rounded);
    };
    width = whole(x);
    height = whole(y);
    return true;
}

// ---- Description texts --------------------------------------------------------------------------------------

wxString mnSizeSettings::GetDimensionText(const mnSizeSettings& settings, const qm::BasicImageInfo& source,
                                          bool width) {
    // The text for one side comes from the first source that applies: its own pixel value, its own
    // print value, then a value computed from the partner's pixel or print side. The two own
    // values are shown as stored and need no source image.
    const SizeDimension ownPixel = width ? DimPixelWidth : DimPixelHeight;
    const SizeDimension ownPrint = width ? DimPrintWidth : DimPrintHeight;
    const SizeDimension partnerPixel = GetPartnerDimension(ownPixel);
    const SizeDimension partnerPrint = GetPartnerDimension(ownPrint);

    if (settings.IsSet(ownPixel)) {
        const SizeUnit unit = settings.GetUnit(ownPixel);
        return FormatValueWithUnit(settings.GetValue(ownPixel), unit, DecimalsFor(unit));
    }
    if (settings.IsSet(ownPrint)) {
        const SizeUnit unit = settings.GetUnit(ownPrint);
        return FormatValueWithUnit(settings.GetValue(ownPrint), unit, DecimalsFor(unit));
    }
    // A percentage on the partner is not turned into a computed side, so a single "50%" stands
    // alone in GetSizeText.
    if (settings.IsSet(partnerPixel) && !IsPercentUnit(settings.GetUnit(partnerPixel))) {
        uint32_t w = 0, h = 0;
        GetWholeOutputPixels(settings, source, w, h);
        return FormatValueWithUnit(width ? w : h, settings.GetUnit(partnerPixel), 0);
    }
    if (settings.IsSet(partnerPrint) && !IsPercentUnit(settings.GetUnit(partnerPrint))) {
        const SizeUnit unit = settings.GetUnit(partnerPrint);
        double side = 0.0;
        // Only the wanted side gets a place to write to; GetOutputSize skips the null ones. The
        // partner's unit is used so both sides read alike.
        GetOutputSize(settings, source, nullptr, UnitNone, nullptr, UnitNone, width ? &side : nullptr, unit,
                      width ? nullptr : &side, unit, nullptr, UnitNone);
        return FormatValueWithUnit(side, unit, DecimalsFor(unit));
    }
    return wxString();
}

wxString mnSizeSettings::GetSizeText(const mnSizeSettings& settings, const qm::BasicImageInfo& source) {
    wxString text = GetDimensionText(settings, source, true);
    const wxString height = GetDimensionText(settings, source, false);
    // An empty side is left out together with its " x ".
    if (!height.empty()) {
        if (!text.empty()) text += " x ";
        text += height;
    }
    if (settings.IsSet(DimResolutionX)) {
        if (!text.empty()) text += " @ ";
        const SizeUnit unit = settings.GetUnit(DimResolutionX);
        text += FormatValueWithUnit(settings.GetValue(DimResolutionX), unit, DecimalsFor(unit));
    }
    // With nothing set, the geometry keeps the source's resolution and size, hence the full
    // percentage.
    if (text.empty()) text = "100%";
    return text;
}

wxString GetMethodText(const Filter& method) {
    // The first preset whose values equal the current settings names the method; only without a
    // match are the settings listed one by one.
    for (const mnMethodPreset* preset : method.GetAllPresets()) {
        if (preset && method.HasSameValues(preset->GetSettingValues()))
            return method.GetDisplayName() + " (" + preset->GetDisplayName() + ")";
    }
    wxString text = method.GetDisplayName() + "(";
    const uint64_t count = method.GetSettingInfoCount();
    for (uint64_t i = 0; i < count; ++i) {
        const FilterSettingInfo* info = method.GetSettingInfo(static_cast<int64_t>(i));
        if (!info) continue;
        const int64_t index = static_cast<int64_t>(i);
        const int32_t state = method.GetSettingState(index);
        const wxString name = info->shortName ? wxString(info->shortName) : wxString();
        switch (info->kind) {
        case kSettingSwitch:
            if (state == 0) text += wxString::Format("%s:%s", name, GetTranslation("Yes")) + ", ";
            break;
        case kSettingNumber:
            // Two decimals are for display only, so values differing beyond them read the same.
            if (state == 1) text += name + ":" + FormatNumber(0, 0, 2, method.GetSettingValue(index)) + ", ";
            break;
        case kSettingBoolean:
            if (state == 1)
                text += name + ":" + GetTranslation(method.IsSettingOn(index) ? "Yes" : "No") + ", ";
            break;
        default:
            break;
        }
    }
    // Entries end in a comma and blank, so the last pair is cut before the bracket closes; with no
    // entry listed the text ends in "()".
    if (text.Lower().EndsWith(", ")) text.RemoveLast(2);
    return text + ")";
}

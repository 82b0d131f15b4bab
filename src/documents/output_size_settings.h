// Output size requests of a resize (mnSizeSettings): six values with a unit each and the coupling of
// width and height, their option text ("-w 1600pixels -res 300dpi ") and the pure geometry that turns
// requests plus a source description into output pixels, print size and resolution.
// One thread per object (a document is edited on the main thread); the geometry and the texts are pure
// functions of their arguments and the process-wide maximum output side, which is atomic.
// Values are plain data owned by the object; nothing here allocates beyond texts. Failure: FromCmdLine
// returns a negative option code, GetOutputSize false (with every wanted place 0) for a source without
// pixels. Stored values are never NaN or infinite: SetValue turns such a value into "unset".
#pragma once

#include "foundation/size_units.h"

#include <wx/string.h>

#include <cstdint>

class Filter;
class wxCmdLineParser;
namespace qm {
class BasicImageInfo;
}

// How width and height are coupled. 1 is only a request of the size panel and is never stored.
enum AspectMode : int32_t {
    AspectStretch = 0,        // both sides as given, each from its own value
    AspectConstrain = 1,      // "keep proportions", turned into 2 or 3 by the document
    AspectWidthDrives = 2,    // the height follows the width and the source's proportions
    AspectHeightDrives = 3,   // the width follows the height
    AspectCrop = 4,           // both sides as given; the source crop takes the output's proportions
    AspectFitInside = 5,      // the source's proportions fitted into the given box
    AspectInitial = 6,        // a new document: no coupling
};

// Parser flags of FromString / FromCmdLine are those of ParseSizeValue (kSizeTextAllowZero,
// kSizeTextAllowNamedSize, documents/size_value_text.h).
// What FromCmdLine returns for the first option it cannot read.
constexpr int kSizeOptionWidthFailed = -65534;
constexpr int kSizeOptionHeightFailed = -65533;
constexpr int kSizeOptionPrintWidthFailed = -65529;
constexpr int kSizeOptionPrintHeightFailed = -65528;
constexpr int kSizeOptionResolutionFailed = -65527;

class mnSizeSettings {
public:
    static constexpr int kDimensionCount = 6;

    // Starts cleared (values -1, units 11) in AspectInitial, so an object is never read uninitialised.
    mnSizeSettings();
    mnSizeSettings(const mnSizeSettings&) = default;
    mnSizeSettings& operator=(const mnSizeSettings&) = default;

    // ---- Overridable operations, in this order (documents and job requests override some) ----
    virtual void SetPixelWidth(SizeUnit unit, double value);
    virtual void SetPixelHeight(SizeUnit unit, double value);
    virtual void SetPrintWidth(SizeUnit unit, double value);
    virtual void SetPrintHeight(SizeUnit unit, double value);
    virtual SizeUnit GetPixelWidthUnit() const;
    virtual void SetPixelWidthUnit(SizeUnit unit);
    virtual bool HasPixelWidthUnit() const;
    virtual SizeUnit GetPrintWidthUnit() const;
    virtual void SetPrintWidthUnit(SizeUnit unit);
    virtual bool HasPrintWidthUnit() const;
    virtual SizeUnit GetPrintHeightUnit() const;
    virtual void SetPrintHeightUnit(SizeUnit unit);
    virtual bool HasPrintHeightUnit() const;
    // SetPixelWidthUnit then SetPixelHeightUnit, through the overridable operations.
    virtual void SetPixelUnits(SizeUnit unit);
    // SetPrintWidthUnit then SetPrintHeightUnit, through the overridable operations.
    virtual void SetPrintUnits(SizeUnit unit);
    virtual SizeUnit GetPixelHeightUnit() const;
    virtual void SetPixelHeightUnit(SizeUnit unit);
    virtual bool HasPixelHeightUnit() const;
    virtual void SetSizeMode(AspectMode mode);

    virtual ~mnSizeSettings() = default;

    // ---- Plain access ----
    // A value is set when it is 0 or more. Dimensions outside 0-5 read as unset / UnitNone.
    double GetValue(SizeDimension dimension) const;
    SizeUnit GetUnit(SizeDimension dimension) const;
    bool IsSet(SizeDimension dimension) const;
    AspectMode GetSizeMode() const { return m_aspectMode; }

    // Stores the value, and the unit unless it is UnitNone. Any negative value means unset; NaN and
    // infinities are stored as -1 (unset). Dimensions outside 0-5 are ignored.
    void SetValue(SizeDimension dimension, SizeUnit unit, double value);
    // Stores the unit, UnitNone included.
    void SetUnit(SizeDimension dimension, SizeUnit unit);
    // Print-length units (2-7) go to the print side, every other unit to the pixel side.
    void SetWidth(SizeUnit unit, double value);
    void SetHeight(SizeUnit unit, double value);
    // The unit of the first set value with a valid unit among pixel width, pixel height, print width,
    // print height (GetSizeUnit) or the two resolutions (GetResolutionUnit); UnitNone when none.
    SizeUnit GetSizeUnit() const;
    SizeUnit GetResolutionUnit() const;

    // Replaces everything in `other` by this object's set values (a UnitNone unit stays UnitNone) and
    // aspect mode. Null does nothing.
    void CopyTo(mnSizeSettings* other) const;
    // Every value unset, every unit UnitNone; the aspect mode stays.
    void Clear();

    // ---- Option text ----
    // "-w", "-h", "-printw", "-printh", "-res" (both resolutions); unknown dimensions give "-w".
    static wxString GetOptionName(SizeDimension dimension);
    // One "<option> <number><unit word> " per set value, numbers with "." in every locale; "" when
    // nothing is set.
    wxString ToCommandLine() const;
    // Parses `text` as size options and applies them with FromCmdLine; a text the option parser refuses
    // changes nothing. Failures of single values are not reported (what parsed before them stays).
    void FromString(const wxString& text, int flags);
    // Applies w, h, printw, printh, then the aspect mode, then res. Returns 0, or the code of the first
    // option that does not read (kSizeOption...Failed); options before it stay applied.
    // The parser must know the options "w", "h", "printw", "printh" and "res" (AddSizeOptions).
    int FromCmdLine(const wxCmdLineParser& options, int flags);
    // Adds the five size options (each with one optional string value) to a parser.
    static void AddSizeOptions(wxCmdLineParser& parser);

    // ---- Output geometry ----
    // Computes, from `settings` and the source (its pixel size, already cropped and turned, and its
    // horizontal resolution), each wanted output value in its unit; a null place is skipped. Pixel
    // sides take units 0/1 (above 10 = pixels), print sides 2-7 (above 10 = inch), the resolution 8-10
    // (others = pixels per inch); a unit outside the side's group gives 0. A set value asked for in its
    // own unit comes back exactly as stored. Computed pixel sides are clamped to 1..GetMaxOutputSize.
    // A source without pixels (width or height 0) has no output: every wanted place becomes 0 and the
    // answer is false. A source without a resolution is taken at GetDefaultResolution.
    static bool GetOutputSize(const mnSizeSettings& settings, const qm::BasicImageInfo& source,
                              double* pixelWidth, SizeUnit pixelWidthUnit, double* pixelHeight,
                              SizeUnit pixelHeightUnit, double* printWidth, SizeUnit printWidthUnit,
                              double* printHeight, SizeUnit printHeightUnit, double* resolution,
                              SizeUnit resolutionUnit);
    // Whole output pixels as a document reports them: the pixel sides of GetOutputSize, in
    // AspectFitInside the source fitted into that box (enlarging too), each side rounded up after
    // subtracting 0.000001, at least 1 for any positive side and limited to the 32-bit range; a stored
    // side of 0 gives 0. 0 x 0 for a source without pixels (false).
    static bool GetWholeOutputPixels(const mnSizeSettings& settings, const qm::BasicImageInfo& source,
                                     uint32_t& width, uint32_t& height);

    // ---- Description texts (current locale; resize profile names) ----
    // One side: its own pixel or print value, else the output size of that side in the unit of the
    // partner's absolute value; "" when nothing applies. E.g. "1600 pixels", "50%", "8.5 inch".
    static wxString GetDimensionText(const mnSizeSettings& settings, const qm::BasicImageInfo& source,
                                     bool width);
    // "<width> x <height> @ <resolution>", parts left out when empty; "100%" when all are.
    static wxString GetSizeText(const mnSizeSettings& settings, const qm::BasicImageInfo& source);

private:
    double m_value[kDimensionCount];
    SizeUnit m_unit[kDimensionCount];
    AspectMode m_aspectMode = AspectInitial;
};

// The method's description for a resize profile name: "<method> (<preset>)" when its values equal a
// preset's, else "<method>(<short name>:<value>, ...)" listing switches that are off and numbers and
// booleans that are on. Main thread (reads the method's presets).
wxString GetMethodText(const Filter& method);

// Process-wide largest output side in pixels (30000 until set). Any thread.
void SetMaxOutputSize(uint32_t pixels);
double GetMaxOutputSize();

// Pixel or percent value for the size panel: with pixel false `value` is a percentage of `reference`
// and first becomes pixels. The result is pixels for unit 1, percent of `reference` for units 0 and 2,
// -1 for every other unit. A reference that is not a positive finite number gives 0 for the percent
// units rather than a division by zero.
double ConvertPixelOrPercent(bool pixel, SizeUnit unit, double value, double reference);

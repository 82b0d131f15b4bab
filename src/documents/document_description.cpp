// Description texts of a resize document: the log description of one job and the progress caption.
#include "documents/document_description.h"

#include <cmath>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "appframe/translation.h"
#include "documents/resize_document.h"
#include "foundation/number_format.h"
#include "image/image_info.h"

namespace {

constexpr char kDescribeSourceFile[] = "common/resamplejob";
constexpr char kDescribeFunction[] = "Describe";

// Relies on the enum order: whatever lies between UnitInch and UnitPoint counts as a length, so a
// unit of another kind must not be inserted there.
bool IsLengthUnit(SizeUnit unit) { return unit >= UnitInch && unit <= UnitPoint; }
bool IsAbsoluteResolutionUnit(SizeUnit unit) { return unit == UnitPixelsPerInch || unit == UnitPixelsPerCm; }

// The shown unit must be the one the number was converted into: a percent or pixel unit would label
// a length in inches, and a percent resolution would label pixels per cm.
SizeUnit ShownLengthUnit(SizeUnit unit) { return IsLengthUnit(unit) ? unit : UnitInch; }
SizeUnit ShownResolutionUnit(SizeUnit unit) { return IsAbsoluteResolutionUnit(unit) ? unit : UnitPixelsPerInch; }

wxString Number(double value, int maxDecimals) { return FormatNumber(0, 0, maxDecimals, value); }

// The source's horizontal resolution exactly as the output geometry takes it, so that the input's
// print size and the output's agree for a 100% resize.
double GeometryResolution(const qm::BasicImageInfo& source)
{
    // Zero, negative, infinite and NaN resolutions all fall back to the default, so the print
    // sizes below are worked out from a positive number.
    const double resolution = source.GetXResolutionDpi();
    return std::isfinite(resolution) && resolution > 0.0 ? resolution : GetDefaultResolution();
}

wxString FileExistsText(FileExistsAction action)
{
    switch (action) {
    case FileExistsSkip: return GetTranslation("Skip file");
    case FileExistsUnique: return GetTranslation("Create unique name");
    case FileExistsOverwrite: return GetTranslation("Overwrite existing file");
    default: return GetTranslation("Unknown");
    }
}

wxString DimensionLabel(SizeDimension dimension)
{
    switch (dimension) {
    case DimPixelWidth: return GetTranslation("Pixel width:");
    case DimPixelHeight: return GetTranslation("Pixel height:");
    case DimPrintWidth: return GetTranslation("Print width:");
    case DimPrintHeight: return GetTranslation("Print height:");
    case DimResolutionX: return GetTranslation("Resolution width:");
    default: return GetTranslation("Resolution height:");
    }
}

// Expects numbers already converted into the units given; it only labels them. The translated
// caption is joined outside Format, so a percent sign in it is not read as a placeholder.
wxString PrintSizeLine(double width, double height, SizeUnit lengthUnit, double resolution, SizeUnit resolutionUnit)
{
    return "\t" + GetTranslation("Print size") +
           wxString::Format(": %s x %s %s @ %s %s", Number(width, 2), Number(height, 2),
                            GetUnitName(lengthUnit, false), Number(resolution, 3),
                            GetUnitName(resolutionUnit, false));
}

// Builds the whole text before anything is logged: section headings start at the margin, details
// behind a tab. Both print size lines use the same L and U, which makes input and output directly
// comparable.
std::vector<wxString> DescriptionLines(const FilterDoc& doc, SizeUnit lengthUnit, SizeUnit resolutionUnit)
{
    const SizeUnit L = ShownLengthUnit(lengthUnit);
    const SizeUnit U = ShownResolutionUnit(resolutionUnit);
    // The source as the geometry sees it (cropped and turned), so the input and output sections
    // describe the same picture.
    const qm::BasicImageInfo source = doc.GetSourceImage().GetImageInfo(false);
    const int W = source.GetWidth();
    const int H = source.GetHeight();
    // Pixels per inch, which is why it goes unconverted into PixelsToLength and is turned into U
    // only for display.
    const double R = GeometryResolution(source);

    std::vector<wxString> lines;
    lines.push_back(GetTranslation("Input Information"));
    lines.push_back("\t" + GetTranslation("Name:") + wxString::Format(" '%s'", doc.GetFilename()));
    lines.push_back("\t" + GetTranslation("Pixel size") + wxString::Format(": %d x %d", W, H));
    lines.push_back(PrintSizeLine(PixelsToLength(L, W, R), PixelsToLength(L, H, R), L,
                                  ConvertResolution(UnitPixelsPerInch, U, R), U));
    // Taken from GetInfo(), not from the `source` used for the sizes above.
    const PixelFormat format = doc.GetSourceImage().GetInfo().GetPixelFormat();
    lines.push_back("\t" + GetTranslation("Color-mode") +
                    wxString::Format(": %s", wxString::FromUTF8(format.GetName(false).c_str())));

    lines.push_back(GetTranslation("Resize information"));
    lines.push_back("\t" + GetTranslation("When file exists:") + " " + FileExistsText(doc.GetFileExistsAction()));
    // Walks the enum from DimPixelWidth to DimResolutionY, so these values must stay contiguous;
    // their order is the order of the lines.
    for (int d = DimPixelWidth; d <= DimResolutionY; ++d) {
        const SizeDimension dimension = SizeDimension(d);
        if (!doc.IsSet(dimension))
            continue;
        // Shows the value in the unit it is stored with, not in L or U, because this section
        // describes the settings rather than their result.
        lines.push_back("\t" + wxString::Format("%s %s %s", DimensionLabel(dimension),
                                                Number(doc.GetValue(dimension), 3),
                                                GetUnitName(doc.GetUnit(dimension), false)));
    }

    lines.push_back(GetTranslation("Output Information"));
    lines.push_back("\t" + GetTranslation("Name:") + wxString::Format(" '%s'", doc.GetOutputPath()));
    uint32_t outWidth = 0, outHeight = 0;
    doc.GetOutputPixelSize(outWidth, outHeight);
    // Unsigned: a stored pixel size is passed through unclamped and may exceed the signed range.
    lines.push_back("\t" + GetTranslation("Pixel size") + wxString::Format(": %u x %u", outWidth, outHeight));
    double printWidth = 0.0, printHeight = 0.0, resolution = 0.0;
    // The pixel outputs are null because GetOutputPixelSize has already supplied them.
    doc.GetOutputValues(nullptr, UnitNone, nullptr, UnitNone, &printWidth, L, &printHeight, L, &resolution, U);
    lines.push_back(PrintSizeLine(printWidth, printHeight, L, resolution, U));
    const wxString& outputFormat = doc.GetOutputFormat();
    lines.push_back("\t" + GetTranslation("Format:") + " " +
                    (outputFormat.empty() ? GetTranslation("Same as input format") : outputFormat));
    return lines;
}

// Whether a pair of size values holds a value in an absolute unit, and the unit the caption shows it
// in: the first member's when that one qualifies, else the second's.
bool AbsolutePairUnit(const FilterDoc& doc, SizeDimension first, SizeUnit& unit)
{
    const SizeDimension second = GetPartnerDimension(first);
    if (doc.IsSet(first) && IsAbsoluteUnit(doc.GetUnit(first))) {
        unit = doc.GetUnit(first);
        return true;
    }
    if (doc.IsSet(second) && IsAbsoluteUnit(doc.GetUnit(second))) {
        unit = doc.GetUnit(second);
        return true;
    }
    return false;
}

wxString Percent(double value) { return Number(value, 1); }

}  // namespace

// The level is checked first, so a disabled log costs no geometry or formatting work. Each line
// becomes a record of its own and is passed as finished text, so a percent sign in a file name
// stays literal.
void Describe(const FilterDoc& doc, SizeUnit lengthUnit, SizeUnit resolutionUnit)
{
    const wxString component = wxString::FromAscii(wxLOG_COMPONENT);
    if (!wxLog::IsLevelEnabled(wxLOG_Message, component))
        return;
    const wxLogRecordInfo info(kDescribeSourceFile, 0, kDescribeFunction, wxLOG_COMPONENT);
    for (const wxString& line : DescriptionLines(doc, lengthUnit, resolutionUnit))
        wxLog::OnLog(wxLOG_Message, line, info);
}

// Joins up to three pieces with the scale. The settings decide only which pieces appear and in
// which unit; the numbers come from the computed output, so setting just a pixel width still shows
// both width and height.
wxString GetProgressTitle(const FilterDoc& doc)
{
    SizeUnit unit = UnitNone;

    wxString pixelPiece;
    if (AbsolutePairUnit(doc, DimPixelWidth, unit)) {
        uint32_t width = 0, height = 0;
        doc.GetOutputPixelSize(width, height);
        pixelPiece = wxString::Format("%u x %u", width, height);
    }

    wxString printPiece;
    if (AbsolutePairUnit(doc, DimPrintWidth, unit)) {
        // A unit the geometry reads as inch is shown as inch too.
        const SizeUnit shown = ShownLengthUnit(unit);
        double width = 0.0, height = 0.0;
        doc.GetOutputPrintSize(&width, shown, &height, shown);
        printPiece = wxString::Format("%s x %s %s", Number(width, 2), Number(height, 2), GetUnitName(shown, false));
    }

    wxString resolutionPiece;
    if (AbsolutePairUnit(doc, DimResolutionX, unit)) {
        const SizeUnit shown = ShownResolutionUnit(unit);
        double resolution = 0.0;
        doc.GetOutputResolution(&resolution, shown);
        resolutionPiece = wxString::Format("%s %s", Number(resolution, 2), GetUnitName(shown, true));
    }

    // A print size takes precedence over a pixel size: with both set, the pixel size is not shown.
    // A resolution follows either one after " @ ", or stands alone when neither is there.
    wxString sizeText = printPiece.empty() ? pixelPiece : printPiece;
    if (!resolutionPiece.empty()) {
        if (!sizeText.empty())
            sizeText += " @ ";
        sizeText += resolutionPiece;
    }

    // Asked for in percent of the source whatever units were set, so the caption has a scale even
    // when no absolute value exists.
    double widthPercent = 0.0, heightPercent = 0.0;
    doc.GetOutputSize(&widthPercent, UnitPixelPercent, &heightPercent, UnitPixelPercent);
    const wxString widthScale = Percent(widthPercent);
    const wxString heightScale = Percent(heightPercent);
    // Compares the rounded texts, not the numbers: 33.32 and 33.34 both read 33.3 and give a
    // single percentage, while 50 and 25 give two joined by " x ".
    const wxString scaleText =
        widthScale == heightScale ? widthScale + "%" : widthScale + "% x " + heightScale + "%";

    // Drops the directory; the quotes mark a name that belongs to a real input file.
    wxString name = wxFileName(doc.GetFilename()).GetFullName();
    if (doc.IsInputFromFile())
        name = "'" + name + "'";

    // Without an absolute value sizeText is empty, and the shorter sentence carries the scale
    // alone. The name is an argument, not part of the format, so a percent sign in it does no
    // harm.
    if (!sizeText.empty())
        return wxString::Format(GetTranslation("Resizing %s to %s (%s)"), name, sizeText, scaleText);
    return wxString::Format(GetTranslation("Resizing %s %s"), name, scaleText);
}

// The leading :: in the body is needed: inside the class the plain name finds this member, which
// hides the free function.
void FilterDoc::Describe(SizeUnit lengthUnit, SizeUnit resolutionUnit) const
{
    ::Describe(*this, lengthUnit, resolutionUnit);
}

wxString FilterDoc::GetProgressTitle() const
{
    return ::GetProgressTitle(*this);
}

// Hands over the same GetGeometrySource() as GetSizeText, so both texts are derived from one
// source.
wxString FilterDoc::GetDimensionText(bool width) const
{
    return mnSizeSettings::GetDimensionText(*this, GetGeometrySource(), width);
}

wxString FilterDoc::GetSizeText() const
{
    return mnSizeSettings::GetSizeText(*this, GetGeometrySource());
}

wxString FilterDoc::GetMethodText() const
{
    // A document may have no method; the check comes before the dereference and gives an empty
    // text.
    const Filter* method = GetMethod();
    return method ? ::GetMethodText(*method) : wxString();
}

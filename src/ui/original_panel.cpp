/*
 * Shows one image description as four text labels, which the constructor creates once and
 * SetImageInfo rewrites on each call. Requested units pass through the helper checks before they
 * replace m_sizeUnit or m_resUnit, so a rejected unit leaves the last accepted one in use. Whether
 * lengths may be shown at all is decided in the constructor and stays fixed for the panel's life.
 */
#include "ui/original_panel.h"

#include <wx/sizer.h>

#include "appframe/file_size_text.h"
#include "appframe/image_app/image_app.h"
#include "appframe/translation.h"
#include "foundation/number_format.h"
#include "image/image_info.h"
#include "image/pixel_format.h"
#include "ui/main_window_services.h"

namespace {

// The units the size panel remembers; none without the image application (tools, tests).
SizeUnit RememberedSizeUnit()
{
    // Asked anew on each call, so a unit changed elsewhere is picked up at the next image.
    qmImageApp* app = GetMainWindowServices().GetImageApp();
    return app ? SizeUnit(app->GetSizeUnit()) : UnitNone;
}

SizeUnit RememberedResolutionUnit()
{
    qmImageApp* app = GetMainWindowServices().GetImageApp();
    return app ? SizeUnit(app->GetResolutionUnit()) : UnitNone;
}

// The remembered units come from the settings file and may be anything; only a real unit of the
// right kind may replace the one shown.
bool IsSizeUnit(SizeUnit unit)
{
    return IsValidUnit(unit) && IsAbsoluteUnit(unit) && !IsResolutionUnit(unit);
}

bool IsShownResolutionUnit(SizeUnit unit)
{
    return IsValidUnit(unit) && IsAbsoluteUnit(unit) && IsResolutionUnit(unit);
}

}  // namespace

// m_lengthUnits is declared before m_sizeUnit in the class and so is initialised first; the
// default for m_sizeUnit reads it, so that order must stay.
qmOriginalPanel::qmOriginalPanel(wxWindow* parent, qmOriginalView* view, bool withFrame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_view(view),
      m_lengthUnits(GetUnitChoiceGroup() != GroupPixel),
      m_sizeUnit(m_lengthUnits ? GetDefaultLengthUnit() : GetDefaultPixelUnit()),
      m_resUnit(GetDefaultResolutionUnit())
{
    wxWindow* textParent = this;
    if (withFrame) {
        m_box = new wxStaticBox(this, wxID_ANY, GetTranslation("Original size"), wxDefaultPosition, wxDefaultSize, 0,
                                "groupBox");
        m_box->SetToolTip(GetTranslation("Shows information about the original image"));
        // Controls laid out by a wxStaticBoxSizer belong inside its box, so the box becomes their
        // parent; without a frame the panel itself is.
        textParent = m_box;
    }
    auto makeText = [&](const wxString& label) {
        return new wxStaticText(textParent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    };
    m_sizeText = makeText(GetTranslation("Size:"));
    m_sizeText->SetToolTip(GetTranslation("Uncompressed image size / file size"));
    m_modeText = makeText(wxString());
    m_dimText = makeText(wxString());
    m_resText = makeText(wxString());

    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* column = m_box ? new wxStaticBoxSizer(m_box, wxVERTICAL) : new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxRIGHT, 2);
    auto* sizeLine = new wxBoxSizer(wxHORIZONTAL);
    sizeLine->Add(m_sizeText, 1, wxEXPAND);
    column->AddStretchSpacer();
    column->Add(sizeLine, 1, wxEXPAND);
    column->AddStretchSpacer();
    column->Add(m_modeText, 0, wxEXPAND);
    column->AddStretchSpacer();
    column->Add(m_dimText, 0, wxEXPAND);
    column->AddStretchSpacer();
    column->Add(m_resText, 0, wxEXPAND);
    // In pixel mode the resolution label stays hidden, although SetImageInfo still sets its text.
    if (m_lengthUnits)
        column->AddStretchSpacer();
    else
        m_resText->Hide();
    SetSizer(outer);
}

void qmOriginalPanel::SetImageInfo(const qm::BasicImageInfo* info, int64_t fileSize, bool showSize,
                                   SizeUnit sizeUnit, SizeUnit resUnit)
{
    wxString memoryText, fileText, modeText, widthText, heightText, resolutionText;
    if (info) {
        if (!IsEnabled())
            Enable();
        const int width = info->GetWidth();
        const int height = info->GetHeight();
        const PixelFormat format = info->GetPixelFormat();
        if (showSize) {
            memoryText = FormatFileSize(GetImageByteSize(width, height, format));
            if (fileSize != 0)
                fileText = FormatFileSize(fileSize);
            modeText = wxString::FromUTF8(format.GetName(false).c_str());
        }

        // A percentage cannot describe the original itself, so it is replaced by the remembered
        // absolute unit before the check below.
        if (sizeUnit == UnitNone || IsPercentUnit(sizeUnit))
            sizeUnit = RememberedSizeUnit();
        // A pixel unit passes in either mode, a length unit only when m_lengthUnits is set.
        if (IsSizeUnit(sizeUnit) && (m_lengthUnits || GetUnitGroup(sizeUnit) == GroupPixel))
            m_sizeUnit = sizeUnit;

        // Lengths depend on the resolution: 3000 pixels at 300 dpi are 10 inches. Pixel counts are
        // printed as they are.
        const double resolution = info->GetXResolutionDpi();
        if (GetUnitGroup(m_sizeUnit) == GroupPixel) {
            widthText = wxString::Format("%d", width);
            heightText = wxString::Format("%d", height);
        } else {
            widthText = FormatNumber(0, 0, 2, PixelsToLength(m_sizeUnit, width, resolution));
            heightText = FormatNumber(0, 0, 2, PixelsToLength(m_sizeUnit, height, resolution));
        }

        if (resUnit == UnitNone || IsPercentUnit(resUnit))
            resUnit = RememberedResolutionUnit();
        if (IsShownResolutionUnit(resUnit))
            m_resUnit = resUnit;
        // The description gives dots per inch, so the value is converted to the accepted unit
        // before it is printed with three decimals at most.
        resolutionText = FormatNumber(0, 0, 3, ConvertResolution(UnitPixelsPerInch, m_resUnit, resolution)) + " " +
                         GetUnitName(m_resUnit, false);
    } else {
        // modeText stays empty here, while memoryText becomes "-", so the size line below remains
        // visible as a placeholder. The kept units are untouched.
        memoryText = fileText = widthText = heightText = resolutionText = "-";
        if (IsEnabled())
            Disable();
    }

    // Empty only for an image shown with showSize false.
    if (memoryText.empty()) {
        m_sizeText->Hide();
    } else {
        wxString line = wxString::Format("%s %s", GetTranslation("Size:"), memoryText);
        if (!fileText.empty())
            line += " / " + fileText;
        m_sizeText->SetLabel(line);
        m_sizeText->Show();
    }
    m_modeText->SetLabel(modeText);
    m_dimText->SetLabel(wxString::Format("%s x %s %s", widthText, heightText, GetUnitName(m_sizeUnit, false)));
    m_resText->SetLabel(resolutionText);
    // New labels change the text widths and the size line may have appeared or gone, so the sizer
    // has to run again.
    Layout();
}

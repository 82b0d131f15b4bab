#include "ui/new_size_panel.h"

#include "appframe/file_size_text.h"
#include "appframe/image_app/image_app.h"
#include "appframe/translation.h"
#include "documents/filter_doc_selection.h"
#include "documents/named_sizes.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "foundation/widgets/unit_ctrl.h"
#include "image/pixel_format.h"
#include "ui/collapsible_pane.h"
#include "ui/crop_image_provider.h"
#include "ui/crop_window.h"
#include "ui/edit_dimension.h"
#include "ui/main_window_services.h"

#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kMaxResolution = 38400;
constexpr uint32_t kHintOutputSize = kHintSourceChanged | kHintOutputSizeChanged;

bool IsCoupledMode(AspectMode mode)
{
    return mode == AspectConstrain || mode == AspectWidthDrives || mode == AspectHeightDrives;
}

void UnsetDimension(mnSizeSettings& settings, SizeDimension dimension)
{
    settings.SetValue(dimension, UnitNone, -1.0);
    settings.SetUnit(dimension, UnitNone);
}

bool IsPixelOrPrint(SizeDimension dimension)
{
    return dimension >= DimPixelWidth && dimension <= DimPrintHeight;
}

// Sizes change only while the preview rests: a render must not read a document half edited.
class PreviewPause {
public:
    PreviewPause()
    {
        GetMainWindowServices().SetPreviewEnabled(false);
        GetMainWindowServices().StopPreview();
    }
    ~PreviewPause() { GetMainWindowServices().SetPreviewEnabled(true); }
    PreviewPause(const PreviewPause&) = delete;
    PreviewPause& operator=(const PreviewPause&) = delete;
};

// The value one dimension has in `unit` when the document computes it from its other settings.
double ComputeDimension(const mnSizeSettings& settings, const qm::BasicImageInfo& source, SizeDimension dimension,
                        SizeUnit unit)
{
    double value[5] = {0, 0, 0, 0, 0};
    SizeUnit units[5] = {UnitNone, UnitNone, UnitNone, UnitNone, UnitNone};
    const int place = dimension == DimResolutionY ? 4 : int(dimension);
    units[place] = unit;
    mnSizeSettings::GetOutputSize(settings, source, place == 0 ? &value[0] : nullptr, units[0],
                                  place == 1 ? &value[1] : nullptr, units[1], place == 2 ? &value[2] : nullptr,
                                  units[2], place == 3 ? &value[3] : nullptr, units[3],
                                  place == 4 ? &value[4] : nullptr, units[4]);
    return value[place];
}

}  // namespace

// ---- EditSizeValueModifier ----------------------------------------------------------------------------

EditSizeValueModifier::EditSizeValueModifier(wxWindow* parent, UnitGroup group, int maximum, bool width)
    : m_editor(new qmEditDimension(parent, group, maximum, width))
{
}

SizeDimension EditSizeValueModifier::GetDimension()
{
    return m_editor->GetDimension();
}

double EditSizeValueModifier::GetValue()
{
    return m_editor->GetValue();
}

SizeUnit EditSizeValueModifier::GetUnit()
{
    return m_editor->GetUnit();
}

wxString EditSizeValueModifier::GetText()
{
    return m_editor->GetEdit() ? m_editor->GetEdit()->GetValue() : wxString();
}

wxWindow* EditSizeValueModifier::GetWindow()
{
    return m_editor;
}

void EditSizeValueModifier::SetValue(double value)
{
    m_editor->SetValue(false, value);
}

void EditSizeValueModifier::SetText(const wxString& text)
{
    m_editor->SetText(text);
}

void EditSizeValueModifier::SetUnit(SizeUnit unit, double referenceSize, double referenceResolution)
{
    m_editor->SetUnit(unit, referenceSize, referenceResolution);
}

// ---- mnDestSizeViewBase -------------------------------------------------------------------------------

void mnDestSizeViewBase::AddValueModifier(SizeValueModifier* modifier)
{
    wxWindow* window = modifier ? modifier->GetWindow() : nullptr;
    if (dynamic_cast<qmEditRange*>(window))
        window->Bind(EVT_EDITRANGE_CHANGED, &mnDestSizeViewBase::OnValueChanged, this);
    else if (dynamic_cast<wxChoice*>(window))
        window->Bind(wxEVT_CHOICE, &mnDestSizeViewBase::OnValueChanged, this);
    else
        return;
    m_modifiers.push_back(modifier);
}

void mnDestSizeViewBase::AddUnitCtrl(qmUnitCtrl* control)
{
    if (!control)
        return;
    // Width and height share one choice: it is registered twice, but must answer once.
    bool bound = false;
    for (qmUnitCtrl* known : m_unitCtrls)
        bound = bound || known == control;
    if (!bound)
        control->Bind(wxEVT_CHOICE, &mnDestSizeViewBase::OnUnitChanged, this);
    m_unitCtrls.push_back(control);
}

void mnDestSizeViewBase::ClearControls()
{
    m_modifiers.clear();
    m_unitCtrls.clear();
}

std::vector<FilterDoc*> mnDestSizeViewBase::GetSizeDocs()
{
    std::vector<FilterDoc*> docs;
    auto* selection = dynamic_cast<mnFilterDocSelection*>(GetSizeDocument());
    if (!selection)
        return docs;
    const uint64_t count = selection->GetCount();
    for (uint64_t index = 0; index < count; ++index) {
        FilterDoc* doc = selection->GetDoc(index);
        if (doc && doc->GetSourceImage().GetWidth() > 0 && doc->GetSourceImage().GetHeight() > 0)
            docs.push_back(doc);
    }
    return docs;
}

void mnDestSizeViewBase::OnValueChanged(wxCommandEvent& event)
{
    for (SizeValueModifier* modifier : m_modifiers) {
        if (modifier->GetWindow() == event.GetEventObject()) {
            ApplyValue(modifier->GetDimension(), modifier->GetUnit(), modifier->GetValue());
            return;
        }
    }
    event.Skip();
}

void mnDestSizeViewBase::OnUnitChanged(wxCommandEvent& event)
{
    qmUnitCtrl* control = nullptr;
    for (qmUnitCtrl* known : m_unitCtrls) {
        if (known == event.GetEventObject())
            control = known;
    }
    if (!control) {
        event.Skip();
        return;
    }
    auto* app = dynamic_cast<qmImageApp*>(wxTheApp);
    switch (control->GetGroup()) {
    case GroupResolution:
        if (app)
            app->SetResolutionUnit(control->GetUnit());
        break;
    case GroupPixel:
    case GroupLength:
    case GroupPixelAndLength:
        if (app)
            app->SetSizeUnit(control->GetUnit());
        break;
    default:
        event.Skip();
        return;
    }
    ApplyUnit(control->GetUnit());
}

void mnDestSizeViewBase::ApplyValue(SizeDimension dimension, SizeUnit unit, double value)
{
    ResampleJobMain request;
    request.SetValue(dimension, unit, value);
    ApplySizeEdit(request, dimension, true);
}

void mnDestSizeViewBase::ApplyUnit(SizeUnit unit)
{
    if (!IsValidUnit(unit))
        return;
    ResampleJobMain request;
    request.SetUnit(GetDimensionOfUnit(unit, true), unit);
    request.SetUnit(GetDimensionOfUnit(unit, false), unit);
    ApplySizeEdit(request, GetDimensionOfUnit(unit, true), false);
}

void mnDestSizeViewBase::NotifyViews(SizeDimension dimension, bool valueEdit)
{
    UpdateAdjustButton();
    wxDocument* doc = GetSizeDocument();
    if (!doc)
        return;
    doc->Modify(true);
    mnUpdateViewHint hint(kHintOutputSize, dimension, valueEdit);
    doc->UpdateAllViews(nullptr, &hint);
}

void mnDestSizeViewBase::ApplySizeEdit(FilterDoc& request, SizeDimension dimension, bool valueEdit)
{
    const std::vector<FilterDoc*> docs = GetSizeDocs();
    if (docs.empty())
        return;
    PreviewPause pause;
    const mnSizeSettings& r = request;
    for (FilterDoc* p : docs) {
        mnSizeSettings& s = *p;
        const qm::BasicImageInfo source = p->GetSourceImage().GetImageInfo(false);
        const AspectMode oldMode = s.GetSizeMode();
        bool handled = false;
        bool drop = false;
        bool convert[mnSizeSettings::kDimensionCount] = {};
        for (int index = 0; index < mnSizeSettings::kDimensionCount; ++index) {
            const SizeDimension i = SizeDimension(index);
            const SizeUnit unit = r.GetUnit(i);
            if (!r.IsSet(i) || handled) {
                if (!IsValidUnit(unit))
                    continue;
                const bool resolution = i == DimResolutionX || i == DimResolutionY;
                if (!resolution)
                    drop = true;
                if (!s.IsSet(i) && (resolution || !s.IsSet(GetPixelPrintDimension(i))))
                    continue;
                convert[i] = true;
                continue;
            }
            const double value = r.GetValue(i);
            p->SetLastEditedDimension(i);
            if (i == DimPixelWidth || i == DimPixelHeight || i == DimPrintWidth || i == DimPrintHeight) {
                if (IsCoupledMode(s.GetSizeMode()))
                    p->ConstrainProportions();
                // A new value of one kind makes the other kind's values of that side stale.
                const bool pixel = i == DimPixelWidth || i == DimPixelHeight;
                const SizeDimension otherWidth = pixel ? DimPrintWidth : DimPixelWidth;
                const SizeDimension otherHeight = pixel ? DimPrintHeight : DimPixelHeight;
                if (IsCoupledMode(oldMode) || IsWidthDimension(i))
                    UnsetDimension(s, otherWidth);
                if (IsCoupledMode(oldMode) || !IsWidthDimension(i))
                    UnsetDimension(s, otherHeight);
            } else {
                double q = 0.0;
                if (s.IsSet(DimResolutionX) && s.GetUnit(DimResolutionX) == UnitResolutionPercent) {
                    q = value / s.GetValue(DimResolutionX);
                } else if (unit == UnitResolutionPercent) {
                    q = value / 100.0;
                } else {
                    const bool own = s.IsSet(DimResolutionX);
                    const SizeUnit oldUnit = own ? s.GetUnit(DimResolutionX) : UnitPixelsPerInch;
                    const double oldValue = own ? s.GetValue(DimResolutionX) : source.GetXResolutionDpi();
                    q = value / FilterDoc::ConvertResolution(oldUnit, unit, oldValue);
                }
                // A resolution passing through 0 while it is typed must not wipe out the pixel sizes:
                // 0 would zero them and the next digit would divide by that 0.
                if (std::isfinite(q) && q > 0.0) {
                    for (SizeDimension side : {DimPixelWidth, DimPixelHeight}) {
                        if (s.IsSet(side))
                            s.SetValue(side, s.GetUnit(side), s.GetValue(side) * q);
                    }
                }
            }
            // A value the other settings already give stays unset, so it keeps following them.
            mnSizeSettings without = s;
            UnsetDimension(without, i);
            if (ComputeDimension(without, source, i, unit) == value) {
                UnsetDimension(s, i);
            } else {
                const bool hadVertical = s.IsSet(DimResolutionY);
                s.SetValue(i, unit, value);
                if (i == DimResolutionX && hadVertical)
                    s.SetValue(DimResolutionY, unit, value);
            }
            handled = true;
        }
        p->UpdateCropAspect();
        double values[5] = {0, 0, 0, 0, 0};
        const SizeUnit resolutionUnit = convert[DimResolutionX] ? r.GetUnit(DimResolutionX) : r.GetUnit(DimResolutionY);
        p->GetOutputValues(convert[0] ? &values[0] : nullptr, r.GetUnit(DimPixelWidth),
                           convert[1] ? &values[1] : nullptr, r.GetUnit(DimPixelHeight),
                           convert[2] ? &values[2] : nullptr, r.GetUnit(DimPrintWidth),
                           convert[3] ? &values[3] : nullptr, r.GetUnit(DimPrintHeight),
                           (convert[4] || convert[5]) ? &values[4] : nullptr, resolutionUnit);
        for (int index = 0; index < mnSizeSettings::kDimensionCount; ++index) {
            const SizeDimension i = SizeDimension(index);
            if (convert[i])
                s.SetValue(i, r.GetUnit(i), values[index < 4 ? index : 4]);
            else if (drop && IsPixelOrPrint(i))
                UnsetDimension(s, i);
        }
        p->UpdateCropAspect();
    }
    NotifyViews(dimension, valueEdit);
}

void mnDestSizeViewBase::SetAspectMode(AspectMode mode)
{
    const std::vector<FilterDoc*> docs = GetSizeDocs();
    if (docs.empty())
        return;
    PreviewPause pause;
    for (FilterDoc* p : docs) {
        const AspectMode oldMode = p->GetSizeMode();
        if (mode == AspectStretch || mode == AspectCrop || mode == AspectFitInside) {
            p->SetSizeMode(mode);
            if (IsCoupledMode(oldMode)) {
                bool wasSet[4];
                for (int j = 0; j < 4; ++j)
                    wasSet[j] = p->IsSet(SizeDimension(j));
                const SourceImageSize cropped = p->GetSourceImage().GetCroppedSize();
                for (int j = 0; j < 4; ++j) {
                    if (!wasSet[j])
                        continue;
                    const SizeDimension side = SizeDimension(j);
                    const SizeDimension partner = GetPartnerDimension(side);
                    qmUnitCtrl* control = GetUnitCtrl(partner);
                    SizeUnit unit = control ? control->GetUnit() : UnitNone;
                    if (!IsValidUnit(unit) || GetDimensionOfUnit(unit, IsWidthDimension(partner)) != partner)
                        unit = GetDefaultUnit(GetDimensionUnitGroup(partner));
                    // A field shows this document's value only when the documents agree.
                    SizeValueModifier* editor = GetValueModifier(partner);
                    double value = 0.0;
                    if (editor && editor->GetDimension() == partner && !editor->GetText().empty()) {
                        value = editor->GetValue();
                        unit = editor->GetUnit();
                    } else {
                        value = p->GetValue(side);
                        if (!IsPercentUnit(unit)) {
                            const double own = IsWidthDimension(side) ? cropped.width : cropped.height;
                            const double other = IsWidthDimension(side) ? cropped.height : cropped.width;
                            value = own > 0 ? value * other / own : value;
                        }
                    }
                    p->SetValue(partner, unit, value);
                }
                p->UpdateCropAspect();
            }
        } else if (mode == AspectConstrain) {
            p->ConstrainProportions();
        }
    }
    NotifyViews(DimNone, true);
}

void mnDestSizeViewBase::UpdateControls(SizeDimension edited, bool valueEdit)
{
    const UnitGroup group = GetEntryGroup();
    const bool pixelGroup = IsUnitInGroup(UnitPixels, group);
    const bool printGroup = IsUnitInGroup(UnitInch, group);
    qmUnitCtrl* sizeCtrl = GetUnitCtrl(DimPrintWidth);
    if (!sizeCtrl)
        sizeCtrl = GetUnitCtrl(DimPixelWidth);
    qmUnitCtrl* resolutionCtrl = GetUnitCtrl(DimResolutionX);
    const SizeUnit sizeCtrlUnit = sizeCtrl ? sizeCtrl->GetUnit() : UnitNone;

    SizeUnit defaults[mnSizeSettings::kDimensionCount];
    for (int j = 0; j < 4; ++j) {
        const SizeDimension dimension = SizeDimension(j);
        // The choice's unit serves the kind it belongs to; the other kind falls back to its default.
        defaults[j] = IsValidUnit(sizeCtrlUnit) && GetDimensionOfUnit(sizeCtrlUnit, IsWidthDimension(dimension)) == dimension
                          ? sizeCtrlUnit
                          : GetDefaultUnit(GetDimensionUnitGroup(dimension));
    }
    SizeUnit resolutionDefault = UnitNone;
    if (printGroup) {
        resolutionDefault = resolutionCtrl && IsValidUnit(resolutionCtrl->GetUnit()) ? resolutionCtrl->GetUnit()
                                                                                     : GetDefaultResolutionUnit();
    }
    defaults[4] = defaults[5] = resolutionDefault;

    const std::vector<FilterDoc*> docs = GetSizeDocs();
    if (!GetSizeDocument() || docs.empty())
        return;

    double largestWidth = 0, largestHeight = 0, largestXRes = 0, largestYRes = 0;
    double shown[mnSizeSettings::kDimensionCount] = {};
    bool blank[mnSizeSettings::kDimensionCount] = {};
    SizeUnit shownUnit[mnSizeSettings::kDimensionCount];
    AspectMode shownMode = AspectInitial;
    bool modesDiffer = false;
    bool showPixels = true;
    for (size_t n = 0; n < docs.size(); ++n) {
        FilterDoc* p = docs[n];
        const qm::BasicImageInfo source = p->GetSourceImage().GetImageInfo(false);
        largestWidth = std::max(largestWidth, double(source.GetWidth()));
        largestHeight = std::max(largestHeight, double(source.GetHeight()));
        largestXRes = std::max(largestXRes, source.GetXResolutionDpi());
        largestYRes = std::max(largestYRes, source.GetYResolutionDpi());

        double value[mnSizeSettings::kDimensionCount];
        SizeUnit unit[mnSizeSettings::kDimensionCount];
        bool compute[mnSizeSettings::kDimensionCount];
        for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
            const SizeDimension dimension = SizeDimension(j);
            compute[j] = !p->IsSet(dimension);
            value[j] = p->GetValue(dimension);
            unit[j] = p->IsSet(dimension) ? p->GetUnit(dimension) : UnitNone;
        }
        for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
            if (unit[j] != UnitNone)
                continue;
            const SizeUnit partnerUnit = unit[j ^ 1];
            unit[j] = p->IsSet(SizeDimension(j ^ 1)) && IsValidUnit(partnerUnit) ? partnerUnit : defaults[j];
        }
        const bool hasPixels = p->IsSet(DimPixelWidth) || p->IsSet(DimPixelHeight);
        const bool hasPrint = p->IsSet(DimPrintWidth) || p->IsSet(DimPrintHeight);
        const SizeUnit kindUnit = sizeCtrl ? sizeCtrlUnit : UnitPixels;
        const bool pixels = (hasPixels && hasPrint && !printGroup) ||
                            (!hasPixels && !hasPrint && GetUnitGroup(kindUnit) == GroupPixel) ||
                            (hasPixels && !hasPrint && pixelGroup) || (!hasPixels && hasPrint && !printGroup);
        if (n == 0)
            showPixels = pixels;
        double computed[4] = {0, 0, 0, 0};
        if (pixels) {
            p->GetOutputSize(&computed[0], unit[0], &computed[1], unit[1]);
            for (int j = 0; j < 2; ++j)
                value[j] = compute[j] ? computed[j] : value[j];
        } else {
            p->GetOutputPrintSize(&computed[2], unit[2], &computed[3], unit[3]);
            for (int j = 2; j < 4; ++j)
                value[j] = compute[j] ? computed[j] : value[j];
        }
        if (printGroup) {
            double resolution = 0;
            if (compute[4] || compute[5])
                p->GetOutputResolution(&resolution, unit[4]);
            for (int j = 4; j < 6; ++j)
                value[j] = compute[j] ? resolution : value[j];
        }
        AspectMode mode = p->GetSizeMode();
        if (IsCoupledMode(mode))
            mode = AspectConstrain;
        if (n == 0) {
            for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
                shown[j] = value[j];
                shownUnit[j] = unit[j];
            }
            shownMode = mode;
            continue;
        }
        for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
            if (value[j] != shown[j])
                blank[j] = true;
            if (unit[j] != shownUnit[j])
                shownUnit[j] = UnitNone;
        }
        if (mode != shownMode)
            modesDiffer = true;
    }
    for (int first = 0; first < mnSizeSettings::kDimensionCount; first += 2) {
        if (shownUnit[first] == UnitNone || shownUnit[first + 1] == UnitNone)
            shownUnit[first] = shownUnit[first + 1] = UnitNone;
    }
    bool unitBlank[mnSizeSettings::kDimensionCount] = {};
    for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
        if (shownUnit[j] == UnitNone) {
            blank[j] = true;
            unitBlank[j] = true;
            shownUnit[j] = defaults[j];
        }
    }

    const bool typed = valueEdit && edited != DimNone;
    for (int j = 0; j <= DimResolutionX; ++j) {
        const SizeDimension dimension = SizeDimension(j);
        const bool visible = (j < 2 && showPixels) || (j >= 2 && j < 4 && !showPixels) || (j == 4 && printGroup);
        SizeValueModifier* editor = GetValueModifier(dimension);
        if (!visible || !editor)
            continue;
        qmUnitCtrl* control = GetUnitCtrl(dimension);
        if (IsWidthDimension(dimension) &&
            (edited == DimNone || (j == edited && !typed && control))) {
            editor->SetUnit(shownUnit[j], largestWidth, largestXRes);
            if (j != DimResolutionX) {
                if (SizeValueModifier* heightEditor = GetValueModifier(GetPartnerDimension(dimension)))
                    heightEditor->SetUnit(shownUnit[j ^ 1], largestHeight, largestYRes);
            }
        }
        if (!(typed && j == edited)) {
            if (blank[j])
                editor->SetText(wxString());
            else
                editor->SetValue(shown[j]);
        }
        if (!typed && j != edited && IsWidthDimension(dimension) && control)
            control->SetUnit(unitBlank[j] ? UnitNone : shownUnit[j]);
    }
    SetAspectChoice(modesDiffer ? AspectInitial : shownMode);
}

// ---- mnDestSizePanel ----------------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(mnDestSizePanel, wxPanel)
    EVT_BUTTON(wxID_ANY, mnDestSizePanel::OnButton)
    EVT_CHOICE(wxID_ANY, mnDestSizePanel::OnAspectChoice)
    EVT_CHECKBOX(wxID_ANY, mnDestSizePanel::OnCheckBox)
    EVT_MENU(wxID_ANY, mnDestSizePanel::OnMenu)
wxEND_EVENT_TABLE()

wxButton* CreateNamedSizeButton(wxWindow* parent, int kind)
{
    auto* button = new wxButton(parent, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                "button");
    button->SetMinSize(wxSize(30, -1));
    switch (kind) {
    case 0:
        button->SetToolTip(GetTranslation("Selects pixel settings from a list of common pixel sizes"));
        break;
    case 1:
        button->SetToolTip(GetTranslation("Selects print settings from a list of common print sizes"));
        break;
    case 3:
        button->SetToolTip(GetTranslation("Selects size settings from a list of common sizes"));
        break;
    default:
        break;
    }
    return button;
}

bool IsPercentSquare(const Dimension& size)
{
    return IsPercentUnit(size.GetUnit()) && size.GetWidth() == size.GetHeight();
}

mnDestSizePanel::mnDestSizePanel(wxWindow* parent, mnDestSizeViewBase* view, bool exportSession)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_view(view),
      m_group(GetUnitChoiceGroup())
{
    m_view->ClearControls();
    const UnitGroup group = m_group;
    m_pane = new mnCollapsiblePane(this, wxID_ANY, GetTranslation("New size"), "NewSize");
    m_pane->SetToolTip(GetTranslation("Changes image size"));
    m_namedSizeButton = CreateNamedSizeButton(m_pane, 3);
    m_pane->AddHeaderWindow(m_namedSizeButton);

    wxWindow* inner = m_pane->GetPane();
    const int maxSize = int(GetMaxOutputSize());
    auto label = [inner](const char* text) {
        return new wxStaticText(inner, wxID_ANY, GetTranslation(text), wxDefaultPosition, wxDefaultSize,
                                wxALIGN_RIGHT, "staticText");
    };
    wxStaticText* widthLabel = label("Width:");
    m_widthModifier = new EditSizeValueModifier(inner, group, maxSize, true);
    m_widthModifier->GetWindow()->SetToolTip(GetTranslation("Specifies the new width of the image in print units"));
    wxStaticText* heightLabel = label("Height:");
    m_heightModifier = new EditSizeValueModifier(inner, group, maxSize, false);
    m_heightModifier->GetWindow()->SetToolTip(
        GetTranslation("Specifies the new height of the image in print units"));
    m_sizeUnitCtrl = new qmUnitCtrl(inner, group, true);
    m_sizeUnitCtrl->SetToolTip(GetTranslation("Selects the print size units"));
    m_heightUnitCtrl = m_sizeUnitCtrl;

    wxStaticText* resolutionLabel = nullptr;
    if (group != GroupPixel) {
        resolutionLabel = label("Resolution:");
        m_resolutionModifier = new EditSizeValueModifier(inner, GroupResolution, kMaxResolution, true);
        m_resolutionModifier->GetWindow()->SetToolTip(
            GetTranslation("Specifies the resolution of the new image in print units"));
        m_resolutionUnitCtrl = new qmUnitCtrl(inner, GroupResolution, true);
        m_resolutionUnitCtrl->SetToolTip(GetTranslation("Select the print resolution units"));
        m_verticalResolutionUnitCtrl = m_resolutionUnitCtrl;
    }

    auto* aspectLabel = new wxStaticText(inner, wxID_ANY, GetTranslation("Aspect ratio:"), wxDefaultPosition,
                                         wxDefaultSize, 0, "staticText");
    m_aspectChoice = new wxChoice(inner, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                  wxDefaultValidator, "choice");
    m_aspectChoice->Append(GetTranslation("Constrain proportions"));
    m_aspectChoice->Append(GetTranslation("Stretch"));
    if (exportSession)
        m_aspectChoice->Append(GetTranslation("Crop"));
    const wxString aspectTip =
        GetTranslation("Selects if and how the width and height proportions of the original image are maintained");
    aspectLabel->SetToolTip(aspectTip);
    m_aspectChoice->SetToolTip(aspectTip);
    m_aspectChoice->SetSelection(0);
    m_adjustButton = new wxButton(inner, wxID_ANY, GetTranslation("Adjust..."), wxDefaultPosition,
                                  wxSize(-1, m_aspectChoice->GetBestSize().y), 0, wxDefaultValidator, "button");
    m_adjustButton->SetToolTip(
        GetTranslation("Adjusts the part of the image that is being cropped to retain the image proportions"));

    auto* choiceRow = new wxBoxSizer(wxHORIZONTAL);
    choiceRow->Add(m_aspectChoice, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 4);
    choiceRow->Add(m_adjustButton, 0, wxALIGN_CENTRE_VERTICAL | wxBOTTOM | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 2);
    choiceRow->AddSpacer(6);

    auto* grid = new wxGridBagSizer(8, 0);
    grid->Add(widthLabel, wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTRE_VERTICAL | wxALIGN_RIGHT);
    grid->Add(heightLabel, wxGBPosition(1, 0), wxDefaultSpan, wxALIGN_CENTRE_VERTICAL | wxALIGN_RIGHT);
    grid->Add(m_widthModifier->GetWindow(), wxGBPosition(0, 1), wxDefaultSpan,
              wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, 10);
    grid->Add(m_heightModifier->GetWindow(), wxGBPosition(1, 1), wxDefaultSpan,
              wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, 10);
    auto* sizeUnitRow = new wxBoxSizer(wxHORIZONTAL);
    sizeUnitRow->Add(m_sizeUnitCtrl, 1, wxALIGN_CENTRE_VERTICAL);
    grid->Add(sizeUnitRow, wxGBPosition(0, 2), wxGBSpan(2, 1), wxEXPAND | wxLEFT, 1);
    int aspectRow = 2;
    if (m_resolutionModifier) {
        grid->Add(resolutionLabel, wxGBPosition(2, 0), wxDefaultSpan, wxALIGN_CENTRE_VERTICAL | wxALIGN_RIGHT);
        grid->Add(m_resolutionModifier->GetWindow(), wxGBPosition(2, 1), wxDefaultSpan,
                  wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, 10);
        auto* resolutionUnitRow = new wxBoxSizer(wxHORIZONTAL);
        resolutionUnitRow->Add(m_resolutionUnitCtrl, 1, wxALIGN_CENTRE_VERTICAL);
        grid->Add(resolutionUnitRow, wxGBPosition(2, 2), wxDefaultSpan, wxEXPAND | wxLEFT, 1);
        aspectRow = 3;
    }
    grid->Add(aspectLabel, wxGBPosition(aspectRow, 0), wxDefaultSpan, wxALIGN_CENTRE_VERTICAL | wxALIGN_RIGHT);
    grid->Add(choiceRow, wxGBPosition(aspectRow, 1), wxGBSpan(1, 3), wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, 10);
    inner->SetSizer(grid);
    // The pane sized itself for its remembered state before it had content.
    m_pane->Collapse(m_pane->IsCollapsed());

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pane, 0, wxEXPAND, 0);
    SetSizer(sizer);

    m_view->AddValueModifier(m_widthModifier);
    m_view->AddValueModifier(m_heightModifier);
    m_view->AddUnitCtrl(m_sizeUnitCtrl);
    m_view->AddUnitCtrl(m_heightUnitCtrl);
    if (m_resolutionModifier) {
        m_view->AddValueModifier(m_resolutionModifier);
        m_view->AddUnitCtrl(m_resolutionUnitCtrl);
    }
    m_adjustButton->Hide();
}

mnDestSizePanel::~mnDestSizePanel()
{
    delete m_widthModifier;
    delete m_heightModifier;
    delete m_resolutionModifier;
    delete m_verticalResolutionModifier;
}

wxObject* mnDestSizePanel::GetControl(SizeDimension dimension, bool wantModifier)
{
    switch (dimension) {
    case DimResolutionX:
        if (wantModifier)
            return m_resolutionModifier ? m_resolutionModifier->GetWindow() : nullptr;
        return m_resolutionUnitCtrl;
    case DimResolutionY:
        if (wantModifier)
            return m_verticalResolutionModifier ? m_verticalResolutionModifier->GetWindow() : nullptr;
        return m_verticalResolutionUnitCtrl;
    case DimPixelWidth:
    case DimPixelHeight:
    case DimPrintWidth:
    case DimPrintHeight: {
        const UnitGroup group = m_sizeUnitCtrl->GetGroup();
        if (GetDimensionUnitGroup(dimension) != group && group != GroupPixelAndLength)
            return nullptr;
        if (wantModifier)
            return (IsWidthDimension(dimension) ? m_widthModifier : m_heightModifier)->GetWindow();
        return IsWidthDimension(dimension) ? m_sizeUnitCtrl : m_heightUnitCtrl;
    }
    default:
        return nullptr;
    }
}

SizeValueModifier* mnDestSizePanel::GetModifier(SizeDimension dimension)
{
    switch (dimension) {
    case DimResolutionX:
        return m_resolutionModifier;
    case DimResolutionY:
        return m_verticalResolutionModifier;
    case DimPixelWidth:
    case DimPixelHeight:
    case DimPrintWidth:
    case DimPrintHeight: {
        const UnitGroup group = m_sizeUnitCtrl->GetGroup();
        if (GetDimensionUnitGroup(dimension) != group && group != GroupPixelAndLength)
            return nullptr;
        return IsWidthDimension(dimension) ? m_widthModifier : m_heightModifier;
    }
    default:
        return nullptr;
    }
}

qmUnitCtrl* mnDestSizePanel::GetUnitControl(SizeDimension dimension)
{
    return static_cast<qmUnitCtrl*>(GetControl(dimension, false));
}

AspectMode mnDestSizePanel::GetModeOfItem(int item)
{
    switch (item) {
    case 0:
        return AspectConstrain;
    case 1:
        return AspectStretch;
    case 2:
        return AspectCrop;
    case 3:
        return AspectFitInside;
    default:
        return AspectStretch;
    }
}

int mnDestSizePanel::GetItemOfMode(AspectMode mode)
{
    switch (mode) {
    case AspectStretch:
        return 1;
    case AspectConstrain:
        return 0;
    case AspectCrop:
        return 2;
    case AspectFitInside:
        return 3;
    default:
        return wxNOT_FOUND;
    }
}

void mnDestSizePanel::SetAspectSelection(AspectMode mode)
{
    if (IsCoupledMode(mode))
        mode = AspectConstrain;
    const int item = GetItemOfMode(mode);
    m_aspectChoice->SetSelection(item >= 0 && unsigned(item) < m_aspectChoice->GetCount() ? item : wxNOT_FOUND);
}

void mnDestSizePanel::ShowAdjustButton(bool show)
{
    if (m_adjustButton->IsShown() != show)
        m_adjustButton->Show(show);
}

void mnDestSizePanel::OnAspectChoice(wxCommandEvent& event)
{
    if (event.GetEventObject() != m_aspectChoice) {
        event.Skip();
        return;
    }
    m_view->SetAspectMode(GetModeOfItem(m_aspectChoice->GetSelection()));
}

void mnDestSizePanel::OnButton(wxCommandEvent& event)
{
    if (event.GetEventObject() == m_namedSizeButton) {
        std::unique_ptr<wxMenu> menu(BuildNamedSizeMenu(GroupPixelAndLength));
        PopupMenu(menu.get());
    } else if (event.GetEventObject() == m_adjustButton) {
        AdjustCrop();
    } else {
        event.Skip();
    }
}

wxMenu* mnDestSizePanel::BuildNamedSizeMenu(UnitGroup group)
{
    auto* top = new wxMenu;
    wxMenu* current = top;
    bool separatorPending = false;
    const int64_t count = GetNamedSizeCount();
    for (int64_t index = 0; index < count; ++index) {
        const Dimension* size = GetNamedSize(index);
        if (!size)
            continue;
        if (size->IsSeparator()) {
            separatorPending = true;
            continue;
        }
        const wxString& name = size->GetName();
        const bool inGroup = IsUnitInGroup(size->GetUnit(), group);
        if (name.StartsWith("+")) {
            if (inGroup) {
                auto* submenu = new wxMenu;
                current->AppendSubMenu(submenu, name.Mid(1));
                current = submenu;
            }
            continue;
        }
        if (name.StartsWith("-")) {
            if (current->GetParent())
                current = current->GetParent();
            continue;
        }
        if (!inGroup && !IsPercentSquare(*size))
            continue;
        if (separatorPending && current->GetMenuItemCount() > 0)
            current->AppendSeparator();
        wxMenuItem* item = current->Append(wxID_ANY, size->GetLabel());
        m_menuIds[item->GetId()] = int(index);
        separatorPending = false;
    }
    return current;
}

int mnDestSizePanel::GetNamedSizeIndex(int id) const
{
    const auto found = m_menuIds.find(id);
    return found == m_menuIds.end() ? -1 : found->second;
}

void mnDestSizePanel::OnMenu(wxCommandEvent& event)
{
    const int index = GetNamedSizeIndex(event.GetId());
    const Dimension* size = index >= 0 ? GetNamedSize(index) : nullptr;
    if (!size) {
        event.Skip();
        return;
    }
    const std::vector<FilterDoc*> docs = m_view->GetSizeDocs();
    if (docs.empty())
        return;
    PreviewPause pause;
    for (FilterDoc* p : docs) {
        SizeUnit unit = size->GetUnit();
        if (!IsPercentSquare(*size)) {
            p->SetSizeMode(AspectCrop);
        } else if (m_group != GroupPixel) {
            UnsetDimension(*p, DimResolutionX);
            UnsetDimension(*p, DimResolutionY);
            unit = UnitPrintPercent;
        }
        if (GetUnitGroup(unit) == GroupLength) {
            UnsetDimension(*p, DimPixelWidth);
            UnsetDimension(*p, DimPixelHeight);
            double width = size->GetWidth(), height = size->GetHeight();
            const SourceImageSize cropped = p->GetSourceImage().GetCroppedSize();
            const bool sizeUpright = std::trunc(width) - std::trunc(height) < 0;
            const bool imageUpright = double(cropped.width) - double(cropped.height) < 0;
            // A print size follows the image's orientation.
            if (sizeUpright != imageUpright)
                std::swap(width, height);
            p->SetPrintWidth(unit, width);
            p->SetPrintHeight(unit, height);
        } else {
            UnsetDimension(*p, DimPrintWidth);
            UnsetDimension(*p, DimPrintHeight);
            p->SetPixelWidth(unit, size->GetWidth());
            p->SetPixelHeight(unit, size->GetHeight());
        }
        p->UpdateCropAspect();
    }
    m_view->UpdateAdjustButton();
    if (wxDocument* doc = m_view->GetSizeDocument()) {
        doc->Modify(true);
        mnUpdateViewHint hint(kHintOutputSize, DimNone, true);
        doc->UpdateAllViews(nullptr, &hint);
    }
}

void mnDestSizePanel::AdjustCrop()
{
    const std::vector<FilterDoc*> docs = m_view->GetSizeDocs();
    auto* selection = dynamic_cast<mnFilterDocSelection*>(m_view->GetSizeDocument());
    if (!selection || selection->GetCount() != 1 || docs.size() != 1)
        return;
    FilterDoc* p = docs[0];
    {
        PreviewPause pause;
        mnImage& source = p->GetSourceImage();
        source.ResetLineCache();
        ImageTransform& transform = source.GetTransform();
        const IxaRect c = transform.GetCropRect();
        const IxaRect u = transform.GetPixelCrop();
        if (u.width <= 0 || u.height <= 0)
            return;
        IxaRectD rect = transform.MapRect(IxaRectD(double(c.x - u.x) / u.width, double(c.y - u.y) / u.height,
                                                   double(c.width) / u.width, double(c.height) / u.height),
                                          0);
        // The dialog shows the source with the user's crop only; the proportions are the dialog's.
        const double savedAspect = transform.GetAspectRatio();
        transform.SetAspectRatio(-1.0);
        source.ResetLineCache();
        wxWindow* mainWindow = GetMainWindowServices().GetMainWindow();
        if (!mainWindow)
            mainWindow = wxGetTopLevelParent(this);
        int result = wxID_CANCEL;
        {
            auto provider = std::make_unique<MyImageProvider>(&source);
            auto* dialog = new CropWindow(mainWindow, GetTranslation("Adjust Crop"), provider.get(), &rect, false);
            dialog->PlaceOverMainWindow(mainWindow);
            result = dialog->ShowModal();
            dialog->Destroy();
        }
        transform.SetAspectRatio(savedAspect);
        if (result == wxID_OK)
            transform.SetRelativeRect(transform.MapRect(rect, 1));
        source.ResetLineCache();
        selection->Modify(true);
        mnUpdateViewHint hint(kHintOutputSize, DimNone, true);
        selection->UpdateAllViews(nullptr, &hint);
    }
}

void mnDestSizePanel::UpdateLabel()
{
    auto* selection = dynamic_cast<mnFilterDocSelection*>(m_view->GetSizeDocument());
    if (!selection)
        return;
    const std::vector<FilterDoc*> docs = m_view->GetSizeDocs();
    wxString label = GetTranslation("New size");
    if (docs.empty()) {
        // A source that failed to open has no size to show: the pane rests as with no document.
        if (IsEnabled())
            Disable();
        for (SizeValueModifier* modifier : m_view->GetModifiers())
            modifier->SetText(wxString());
    } else {
        if (!IsEnabled())
            Enable();
        if (docs.size() == 1 && selection->GetCount() == 1) {
            uint32_t width = 0, height = 0;
            docs[0]->GetOutputPixelSize(width, height);
            PixelFormat format = docs[0]->GetSourcePixelFormat();
            if (format.GetBitsPerPixel() < 24)
                format = FormatForBitsPerPixel(24, false);
            label += " (" + FormatFileSize(GetImageByteSize(width, height, format)) + ")";
        }
    }
    if (m_pane->GetLabel() != label)
        m_pane->SetLabel(label);
}

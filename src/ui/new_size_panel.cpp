/*
 * Builds the pane in which the output size is typed or picked, and applies named sizes and crop
 * adjustments to the documents. The constructor creates the controls and registers them with the
 * view, which can then reach them by size dimension through the lookup methods. Aspect choices are
 * passed on to the view, while a named size or an adjusted crop is written here straight into the
 * documents. Both of those edits run under a SizeEditPreviewPause and end by marking the view's
 * document modified and sending its views a hint. The label and enabled state are recomputed from
 * the view's documents by UpdateLabel.
 */
#include "ui/new_size_panel.h"

#include "appframe/file_size_text.h"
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

// Upper limit handed to the resolution field; the width and height fields take theirs from
// GetMaxOutputSize().
constexpr int kMaxResolution = 38400;
// Sent after edits made here that can change both the visible part of the source and the output
// size, so both flags go out in one hint.
constexpr uint32_t kHintOutputSize = kHintSourceChanged | kHintOutputSizeChanged;

}  // namespace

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
    // Only the width is fixed, to keep the three-dot button narrow; -1 leaves the height to the
    // control's default.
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

// True for a percent size with equal sides, such as 50 by 50 percent. It scales the image without
// imposing proportions, so the menu lists it whatever the group, and choosing it leaves the aspect
// mode alone. A size of 50 by 25 percent fails the test and is treated like a fixed format.
bool IsPercentSquare(const Dimension& size)
{
    return IsPercentUnit(size.GetUnit()) && size.GetWidth() == size.GetHeight();
}

// The unit group is read once and decides the layout: with GroupPixel there is no resolution row,
// and the resolution members set here stay unassigned. Code that uses them must therefore accept
// null.
mnDestSizePanel::mnDestSizePanel(wxWindow* parent, mnDestSizeViewBase* view, bool exportSession)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_view(view),
      m_group(GetUnitChoiceGroup())
{
    // Empties the view's control lists first; this panel's own controls are added at the end of
    // the constructor, once they all exist.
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
    // One unit control serves both width and height, so a change of unit applies to the two
    // together. The height member is an alias, not a second window.
    m_heightUnitCtrl = m_sizeUnitCtrl;

    wxStaticText* resolutionLabel = nullptr;
    if (group != GroupPixel) {
        resolutionLabel = label("Resolution:");
        m_resolutionModifier = new EditSizeValueModifier(inner, GroupResolution, kMaxResolution, true);
        m_resolutionModifier->GetWindow()->SetToolTip(
            GetTranslation("Specifies the resolution of the new image in print units"));
        m_resolutionUnitCtrl = new qmUnitCtrl(inner, GroupResolution, true);
        m_resolutionUnitCtrl->SetToolTip(GetTranslation("Select the print resolution units"));
        // Also an alias: horizontal and vertical resolution share one unit control.
        m_verticalResolutionUnitCtrl = m_resolutionUnitCtrl;
    }

    auto* aspectLabel = new wxStaticText(inner, wxID_ANY, GetTranslation("Aspect ratio:"), wxDefaultPosition,
                                         wxDefaultSize, 0, "staticText");
    m_aspectChoice = new wxChoice(inner, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                  wxDefaultValidator, "choice");
    m_aspectChoice->Append(GetTranslation("Constrain proportions"));
    m_aspectChoice->Append(GetTranslation("Stretch"));
    // Item positions matter, since GetModeOfItem and GetItemOfMode map them by number: 0
    // constrain, 1 stretch, 2 crop. Without an export session position 2 does not exist, and
    // SetAspectSelection then shows no selection for the crop mode.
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
    // The button keeps its space while hidden, so ShowAdjustButton can toggle it without a new
    // layout.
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
    // The shared unit control spans the width and height rows.
    grid->Add(sizeUnitRow, wxGBPosition(0, 2), wxGBSpan(2, 1), wxEXPAND | wxLEFT, 1);
    // The aspect row follows the last size row: row 2 without a resolution field, row 3 with one.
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

    // The view receives plain pointers; the modifiers remain owned by this panel and are deleted
    // in its destructor.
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

// Modifiers are not child windows, so wxWidgets does not free them. This body runs before the base
// class destroys the children, so the edit windows still exist while their modifiers are deleted.
// Deleting a null modifier, as in a pixel-only panel, has no effect.
mnDestSizePanel::~mnDestSizePanel()
{
    delete m_widthModifier;
    delete m_heightModifier;
    delete m_resolutionModifier;
    delete m_verticalResolutionModifier;
}

// Finds the window for a dimension: the edit field when wantModifier is true, otherwise the unit
// control. The result is null when the panel has no such control, for example for resolution in a
// pixel-only panel.
wxObject* mnDestSizePanel::GetControl(SizeDimension dimension, bool wantModifier)
{
    if (wantModifier) {
        SizeValueModifier* modifier = GetModifier(dimension);
        return modifier ? modifier->GetWindow() : nullptr;
    }
    switch (dimension) {
    case DimResolutionX:
        return m_resolutionUnitCtrl;
    case DimResolutionY:
        return m_verticalResolutionUnitCtrl;
    case DimPixelWidth:
    case DimPixelHeight:
    case DimPrintWidth:
    case DimPrintHeight: {
        if (!HoldsSizeDimension(dimension))
            return nullptr;
        return IsWidthDimension(dimension) ? m_sizeUnitCtrl : m_heightUnitCtrl;
    }
    default:
        return nullptr;
    }
}

// Width and height fields serve pixel or print dimensions depending on the unit control's current
// group. The combined group holds both kinds, so pixel width and print width then resolve to the
// same field; in any other group a dimension of a different group is refused.
bool mnDestSizePanel::HoldsSizeDimension(SizeDimension dimension) const
{
    const UnitGroup group = m_sizeUnitCtrl->GetGroup();
    return GetDimensionUnitGroup(dimension) == group || group == GroupPixelAndLength;
}

// Follows the same rules as the unit control lookup in GetControl, so a size dimension the panel
// does not hold gives null in both.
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
        if (!HoldsSizeDimension(dimension))
            return nullptr;
        return IsWidthDimension(dimension) ? m_widthModifier : m_heightModifier;
    }
    default:
        return nullptr;
    }
}

qmUnitCtrl* mnDestSizePanel::GetUnitControl(SizeDimension dimension)
{
    // The cast holds because GetControl returns nothing but unit controls, or null, when
    // wantModifier is false.
    return static_cast<qmUnitCtrl*>(GetControl(dimension, false));
}

// Inverse of GetItemOfMode for positions 0 to 3. Any other position, including wxNOT_FOUND, counts
// as stretch.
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

// Gives wxNOT_FOUND for modes without a position of their own, which is why SetAspectSelection
// folds the coupled modes into constrain before calling it.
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
    if (IsCoupledAspectMode(mode))
        mode = AspectConstrain;
    const int item = GetItemOfMode(mode);
    // The position must also exist in the list, which has two or three entries. AspectFitInside
    // maps to 3 and so clears the selection instead of indexing past the end.
    m_aspectChoice->SetSelection(item >= 0 && unsigned(item) < m_aspectChoice->GetCount() ? item : wxNOT_FOUND);
}

void mnDestSizePanel::ShowAdjustButton(bool show)
{
    if (m_adjustButton->IsShown() != show)
        m_adjustButton->Show(show);
}

void mnDestSizePanel::OnAspectChoice(wxCommandEvent& event)
{
    // The event table binds with wxID_ANY, so choice events bubbling up from other child controls
    // arrive here too; they are skipped to let other handlers see them.
    if (event.GetEventObject() != m_aspectChoice) {
        event.Skip();
        return;
    }
    m_view->SetAspectMode(GetModeOfItem(m_aspectChoice->GetSelection()));
}

void mnDestSizePanel::OnButton(wxCommandEvent& event)
{
    if (event.GetEventObject() == m_namedSizeButton) {
        // PopupMenu returns only after the menu has closed, so the menu can be freed at the end of
        // this block. The chosen item arrives in OnMenu, which needs only the id map.
        std::unique_ptr<wxMenu> menu(BuildNamedSizeMenu(GroupPixelAndLength));
        PopupMenu(menu.get());
    } else if (event.GetEventObject() == m_adjustButton) {
        AdjustCrop();
    } else {
        event.Skip();
    }
}

// Turns the flat list of named sizes into a menu tree: a name starting with "+" opens a submenu
// titled with the rest of the name, and one starting with "-" returns to the parent menu. The
// caller owns the result; submenus belong to their parent menu.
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
            // A separator is only remembered here and added just before the next listed size. The
            // sequence A, separator, separator, B thus gives one line between A and B, and a
            // separator at the start or end of a menu gives none.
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
            // The top menu has no parent, so a surplus closing entry leaves the position
            // unchanged.
            if (current->GetParent())
                current = current->GetParent();
            continue;
        }
        if (!inGroup && !IsPercentSquare(*size))
            continue;
        if (separatorPending && current->GetMenuItemCount() > 0)
            current->AppendSeparator();
        wxMenuItem* item = current->Append(wxID_ANY, size->GetLabel());
        // wxID_ANY makes wxWidgets generate the id; this map is the only link from it back to the
        // position in the named size list, where skipped entries still count.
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
    // Ids that did not come from a named size menu are passed on, since this handler is bound to
    // all menu ids.
    if (!size) {
        event.Skip();
        return;
    }
    const std::vector<FilterDoc*> docs = m_view->GetSizeDocs();
    if (docs.empty())
        return;
    // Lives until the function returns, so it covers the edits of all documents as well as the
    // view update at the end.
    SizeEditPreviewPause pause;
    for (FilterDoc* p : docs) {
        SizeUnit unit = size->GetUnit();
        // A named size with proportions of its own is met by cropping rather than distorting the
        // image. A square percentage keeps the current mode; outside a pixel-only panel it is
        // applied as a print percentage, with both resolutions unset first.
        if (!IsPercentSquare(*size)) {
            p->SetSizeMode(AspectCrop);
        } else if (m_group != GroupPixel) {
            UnsetSizeDimension(*p, DimResolutionX);
            UnsetSizeDimension(*p, DimResolutionY);
            unit = UnitPrintPercent;
        }
        // A document gets either a print size or a pixel size from here. The opposite pair is
        // unset before the new one is set, so that no earlier value remains beside it.
        if (GetUnitGroup(unit) == GroupLength) {
            UnsetSizeDimension(*p, DimPixelWidth);
            UnsetSizeDimension(*p, DimPixelHeight);
            double width = size->GetWidth(), height = size->GetHeight();
            // Orientation is judged on the cropped source, the part that will be printed. A size
            // of 15 by 10 applied to a crop of 3000 by 4000 pixels is swapped to 10 by 15; a crop
            // of 4000 by 3000 leaves it as it is.
            const SourceImageSize cropped = p->GetSourceImage().GetCroppedSize();
            const bool sizeUpright = std::trunc(width) - std::trunc(height) < 0;
            const bool imageUpright = double(cropped.width) - double(cropped.height) < 0;
            // A print size follows the image's orientation.
            if (sizeUpright != imageUpright)
                std::swap(width, height);
            p->SetPrintWidth(unit, width);
            p->SetPrintHeight(unit, height);
        } else {
            UnsetSizeDimension(*p, DimPrintWidth);
            UnsetSizeDimension(*p, DimPrintHeight);
            p->SetPixelWidth(unit, size->GetWidth());
            p->SetPixelHeight(unit, size->GetHeight());
        }
        // Must follow the size changes above, as the crop proportions have to match the new width
        // and height.
        p->UpdateCropAspect();
    }
    m_view->UpdateAdjustButton();
    if (wxDocument* doc = m_view->GetSizeDocument()) {
        doc->Modify(true);
        // A local hint is enough because UpdateAllViews calls the views before it returns.
        mnUpdateViewHint hint(kHintOutputSize, DimNone, true);
        doc->UpdateAllViews(nullptr, &hint);
    }
}

// Runs the modal crop dialog for a single image. The rectangle is handed over in fractions of the
// user's crop and, after OK, is written back to the transform in the same relative form.
void mnDestSizePanel::AdjustCrop()
{
    const std::vector<FilterDoc*> docs = m_view->GetSizeDocs();
    // Both counts are checked because a selected document can be absent from the view's size
    // documents, as happens when its source failed to open.
    auto* selection = dynamic_cast<mnFilterDocSelection*>(m_view->GetSizeDocument());
    if (!selection || selection->GetCount() != 1 || docs.size() != 1)
        return;
    FilterDoc* p = docs[0];
    {
        SizeEditPreviewPause pause;
        mnImage& source = p->GetSourceImage();
        source.ResetLineCache();
        ImageTransform& transform = source.GetTransform();
        const IxaRect c = transform.GetCropRect();
        const IxaRect u = transform.GetPixelCrop();
        // The sides of the user's crop are divisors just below, so an empty crop ends the
        // operation.
        if (u.width <= 0 || u.height <= 0)
            return;
        // Expresses the current crop relative to the user's crop. With u at 100,0 sized 1000 by
        // 800 and c at 350,0 sized 500 by 800, the result is x 0.25, y 0, width 0.5, height 1.
        // MapRect is called with 0 on the way into the dialog and with 1 on the way back.
        IxaRectD rect = transform.MapRect(IxaRectD(double(c.x - u.x) / u.width, double(c.y - u.y) / u.height,
                                                   double(c.width) / u.width, double(c.height) / u.height),
                                          0);
        // The dialog shows the source with the user's crop only; the proportions are the dialog's.
        const double savedAspect = transform.GetAspectRatio();
        transform.SetAspectRatio(-1.0);
        // The transform has just changed, so lines cached under the previous proportions must not
        // reach the dialog.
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
        // Restored whatever the dialog returned, and before the new rectangle is stored, so the
        // temporary -1 never outlasts the dialog.
        transform.SetAspectRatio(savedAspect);
        if (result == wxID_OK)
            transform.SetRelativeRect(transform.MapRect(rect, 1));
        source.ResetLineCache();
        selection->Modify(true);
        mnUpdateViewHint hint(kHintOutputSize, DimNone, true);
        selection->UpdateAllViews(nullptr, &hint);
    }
}

// Brings the pane's title and enabled state in line with the selection. The estimated size in
// memory is added only when exactly one document is selected and it is usable; several documents
// get the plain title.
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
            // Sources below 24 bits per pixel are counted as 24-bit output. An 8-bit source
            // resized to 1000 by 800 is therefore reported as about 2,400,000 bytes, not 800,000.
            if (format.GetBitsPerPixel() < 24)
                format = FormatForBitsPerPixel(24, false);
            label += " (" + FormatFileSize(GetImageByteSize(width, height, format)) + ")";
        }
    }
    // Setting the label only when the text differs avoids needless repainting on updates that
    // leave the size unchanged.
    if (m_pane->GetLabel() != label)
        m_pane->SetLabel(label);
}

/*
 * Runs the print dialog and the printer and page setup dialogs opened from it, all working on
 * shared state: the current printer and the shared print data. The base class builds the controls
 * and binds their events, and the derived class holds the behaviour. A change is written to the
 * printer first; then UpdateSummary settles the margins, the page view lays the image out again,
 * and a second UpdateSummary shows the resulting page count. Offsets and margins are kept in
 * printer pixels, and the chosen unit affects their display alone. Centring is requested by
 * writing an offset of -1 before the layout is updated.
 */
#include "printing/print_dialog.h"

#include <wx/artprov.h>
#include <wx/printdlg.h>

#include "appframe/translation.h"
#include "foundation/number_format.h"
#include "foundation/size_units.h"
#include "foundation/widgets/unit_ctrl.h"
#include "printing/page_layout.h"
#include "printing/print_preview.h"
#include "printing/printer.h"
#include "ui/edit_range.h"
#include "ui/edit_range_pd.h"

namespace {

// The arguments are numbered so that a translation can reorder them, but it has to keep their
// types: text for 1 to 3, an integer for 4.
const char kSummary[] = "Image will be printed at %1$s x %2$s %3$s, %4$d pages.";

// The values are the positions of the entries in m_offsetChoice, used to select, compare and
// relabel them, so they have to follow the order of the modes array in the constructor.
enum OffsetMode { kCentered = 0, kCustom = 1 };

wxBitmap WarningBitmap()
{
    return wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER, wxSize(32, 32));
}

}  // namespace

// ---- PrintDialogBase ------------------------------------------------------------------------------

PrintDialogBase::PrintDialogBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    // Most labels are set in plain English here and get their translations in UpdateSummary; OK
    // and Cancel are translated on creation. The sizers that are shown and hidden later, such as
    // the warning row and the offset grid, are kept as members for that purpose.
    m_mainSizer = new wxBoxSizer(wxVERTICAL);

    auto* setupRow = new wxBoxSizer(wxHORIZONTAL);
    m_printerSetupButton = new wxButton(this, wxID_ANY, "Printer Setup...", wxDefaultPosition, wxDefaultSize, 0,
                                        wxDefaultValidator, "button");
    setupRow->Add(m_printerSetupButton, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_pageSetupButton = new wxButton(this, wxID_ANY, "Page Setup...", wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "button");
    setupRow->Add(m_pageSetupButton, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    setupRow->AddStretchSpacer();
    m_unitsLabel = new wxStaticText(this, wxID_ANY, "Units:", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    setupRow->Add(m_unitsLabel, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_unitChoice = new qmUnitCtrl(this, GroupPixelAndLength, false);
    setupRow->Add(m_unitChoice, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_mainSizer->Add(setupRow, 0, wxEXPAND | wxALL, 5);

    m_warningRow = new wxBoxSizer(wxHORIZONTAL);
    m_warningIcon = new wxStaticBitmap(this, wxID_ANY, WarningBitmap());
    m_warningRow->Add(m_warningIcon, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_warningText = new wxStaticText(this, wxID_ANY, "DPI of printer and image don't match!", wxDefaultPosition,
                                     wxDefaultSize, 0, "staticText");
    m_warningRow->Add(m_warningText, 1, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_adjustButton = new wxButton(this, wxID_ANY, "Adjust Resize Resolution", wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "button");
    m_warningRow->Add(m_adjustButton, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_mainSizer->Add(m_warningRow, 0, wxEXPAND | wxALL, 5);

    m_summary = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    m_mainSizer->Add(m_summary, 0, wxEXPAND | wxALL, 5);

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    m_optionsSizer = new wxBoxSizer(wxVERTICAL);
    m_ignoreMarginsCheck = new wxCheckBox(this, wxID_ANY, "Ignore unprintable margins", wxDefaultPosition,
                                          wxDefaultSize, 0, wxDefaultValidator, "check");
    m_ignoreMarginsCheck->SetValue(true);
    m_optionsSizer->Add(m_ignoreMarginsCheck, 0, wxALL, 5);
    m_overlapCheck = new wxCheckBox(this, wxID_ANY, "Slightly overlap pages for easier cutting", wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "check");
    m_overlapCheck->SetValue(true);
    m_optionsSizer->Add(m_overlapCheck, 0, wxALL, 5);

    m_offsetSizer = new wxBoxSizer(wxVERTICAL);
    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    m_offsetLabel = new wxStaticText(this, wxID_ANY, "Offset:", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    modeRow->Add(m_offsetLabel, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    const wxString modes[] = {"Centered", "Custom"};
    m_offsetChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, modes, 0,
                                  wxDefaultValidator, "choice");
    m_offsetChoice->SetSelection(kCentered);
    modeRow->Add(m_offsetChoice, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_offsetSizer->Add(modeRow, 0, wxEXPAND);

    m_offsetGrid = new wxFlexGridSizer(2, 3, 0, 0);
    m_offsetGrid->AddGrowableCol(1);
    m_horizontalLabel = new wxStaticText(this, wxID_ANY, "Horizontal:", wxDefaultPosition, wxDefaultSize, 0,
                                         "staticText");
    m_verticalLabel = new wxStaticText(this, wxID_ANY, "Vertical:", wxDefaultPosition, wxDefaultSize, 0,
                                       "staticText");
    m_horizontalEditor = new qmEditRangePD(this, wxID_ANY);
    m_verticalEditor = new qmEditRangePD(this, wxID_ANY);
    m_centerHorizontalButton = new wxButton(this, wxID_ANY, "Center", wxDefaultPosition, wxDefaultSize, 0,
                                            wxDefaultValidator, "button");
    m_centerVerticalButton = new wxButton(this, wxID_ANY, "Center", wxDefaultPosition, wxDefaultSize, 0,
                                          wxDefaultValidator, "button");
    m_offsetGrid->Add(m_horizontalLabel, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_offsetGrid->Add(m_horizontalEditor, 1, wxEXPAND | wxALL, 5);
    m_offsetGrid->Add(m_centerHorizontalButton, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_offsetGrid->Add(m_verticalLabel, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_offsetGrid->Add(m_verticalEditor, 1, wxEXPAND | wxALL, 5);
    m_offsetGrid->Add(m_centerVerticalButton, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_offsetSizer->Add(m_offsetGrid, 0, wxEXPAND);
    m_optionsSizer->Add(m_offsetSizer, 0, wxEXPAND | wxALL, 5);
    m_optionsSizer->AddStretchSpacer();
    body->Add(m_optionsSizer, 0, wxEXPAND | wxALL, 5);

    m_pageView = new PageViewCanvas(this);
    m_pageView->SetMinSize(wxSize(600, 450));
    body->Add(m_pageView, 1, wxEXPAND | wxALL, 5);
    m_mainSizer->Add(body, 1, wxEXPAND | wxALL, 5);

    m_buttonSizer = new wxStdDialogButtonSizer;
    m_okButton = new wxButton(this, wxID_OK, GetTranslation("OK"));
    m_cancelButton = new wxButton(this, wxID_CANCEL, GetTranslation("Cancel"));
    m_buttonSizer->AddButton(m_okButton);
    m_buttonSizer->AddButton(m_cancelButton);
    m_buttonSizer->Realize();
    m_mainSizer->Add(m_buttonSizer, 0, wxEXPAND | wxALL, 5);

    // The dialog takes over the whole sizer tree here, and the controls are its children, so none
    // of them is deleted by hand.
    SetSizer(m_mainSizer);
    m_mainSizer->Fit(this);
    Centre(wxBOTH);

    // These are bound on the sending control itself and so need no test of the sender, unlike the
    // unit choice and the offset editors, which the derived class binds on the dialog.
    m_printerSetupButton->Bind(wxEVT_BUTTON, &PrintDialogBase::DispatchPrinterSetup, this);
    m_pageSetupButton->Bind(wxEVT_BUTTON, &PrintDialogBase::DispatchPageSetup, this);
    m_adjustButton->Bind(wxEVT_BUTTON, &PrintDialogBase::DispatchAdjustResolution, this);
    m_ignoreMarginsCheck->Bind(wxEVT_CHECKBOX, &PrintDialogBase::DispatchIgnoreMargins, this);
    m_overlapCheck->Bind(wxEVT_CHECKBOX, &PrintDialogBase::DispatchOverlap, this);
    m_offsetChoice->Bind(wxEVT_CHOICE, &PrintDialogBase::DispatchOffsetMode, this);
    m_centerHorizontalButton->Bind(wxEVT_BUTTON, &PrintDialogBase::DispatchCenterHorizontal, this);
    m_centerVerticalButton->Bind(wxEVT_BUTTON, &PrintDialogBase::DispatchCenterVertical, this);
}

PrintDialogBase::~PrintDialogBase()
{
    // Unbind finds a handler by the same event, method and object that were given to Bind, so a
    // Bind added to the constructor needs its counterpart here. The controls still exist at this
    // point, because the window destroys its children after this body has run.
    m_printerSetupButton->Unbind(wxEVT_BUTTON, &PrintDialogBase::DispatchPrinterSetup, this);
    m_pageSetupButton->Unbind(wxEVT_BUTTON, &PrintDialogBase::DispatchPageSetup, this);
    m_adjustButton->Unbind(wxEVT_BUTTON, &PrintDialogBase::DispatchAdjustResolution, this);
    m_ignoreMarginsCheck->Unbind(wxEVT_CHECKBOX, &PrintDialogBase::DispatchIgnoreMargins, this);
    m_overlapCheck->Unbind(wxEVT_CHECKBOX, &PrintDialogBase::DispatchOverlap, this);
    m_offsetChoice->Unbind(wxEVT_CHOICE, &PrintDialogBase::DispatchOffsetMode, this);
    m_centerHorizontalButton->Unbind(wxEVT_BUTTON, &PrintDialogBase::DispatchCenterHorizontal, this);
    m_centerVerticalButton->Unbind(wxEVT_BUTTON, &PrintDialogBase::DispatchCenterVertical, this);
}

bool PrintDialogBase::IsOffsetGridShown() const
{
    // A nested sizer counts as shown as soon as one of its items is, so the editor itself is asked
    // as well.
    return m_offsetSizer->IsShown(m_offsetGrid) && m_horizontalEditor->IsShown();
}

// ---- qmPrintDialog --------------------------------------------------------------------------------

qmPrintDialog::qmPrintDialog(wxWindow* parent, bool showOffset)
    : PrintDialogBase(parent, wxID_ANY, GetTranslation("Print"))
{
    // Showing the offset group recursively also shows the grid inside it, so the grid has to be
    // hidden afterwards, not before.
    m_optionsSizer->Show(m_offsetSizer, showOffset, true);
    m_offsetSizer->Show(m_offsetGrid, false, true);
    m_unitChoice->SetSelection(1);
    // The editors are given their unit explicitly, here and again in OnUnitChoice.
    m_horizontalEditor->SetUnit(m_unitChoice->GetUnit());
    m_verticalEditor->SetUnit(m_unitChoice->GetUnit());
    Refresh();
    // Command events travel up from a control to the dialog, so these two handlers can also
    // receive events of other controls; they compare the sender and skip what is not theirs.
    Bind(wxEVT_CHOICE, &qmPrintDialog::OnUnitChoice, this);
    Bind(EVT_EDITRANGE_CHANGED, &qmPrintDialog::OnOffsetEdited, this);
    UpdateSummary();
}

void qmPrintDialog::SetImage(int width, int height, const IxaImage* preview, double xResolution,
                             double yResolution)
{
    // A new image starts centred, whatever offsets the printer still holds from an earlier print.
    // They are reset before the view receives the image.
    if (qmwxPrinter* printer = GetCurrentPrinter()) {
        printer->SetOffsetX(-1);
        printer->SetOffsetY(-1);
    }
    m_pageView->SetImage(width, height, preview);
    // Fractions are cut off, so 72.9 becomes 72, because UpdateSummary compares this for equality
    // with the printer's whole-number resolution. A horizontal value of 0 keeps the warning row
    // hidden.
    m_imageResolution = IxaPoint(int(xResolution), int(yResolution));
    UpdateSummary();
}

void qmPrintDialog::SetAdjustResolutionFunc(AdjustResolutionFunc func, void* data)
{
    m_adjustFunc = func;
    m_adjustData = data;
}

bool qmPrintDialog::IsCentered() const
{
    return m_offsetChoice->GetSelection() == kCentered;
}

// Both axes at once; the two Center buttons do the same for a single axis. The request lives in
// the printer object, so it is lost when that object is replaced.
void qmPrintDialog::CenterOffsets()
{
    if (qmwxPrinter* printer = GetCurrentPrinter()) {
        printer->SetOffsetX(-1);
        printer->SetOffsetY(-1);
    }
}

// Both passes are needed: the first corrects the margins on the printer before the view lays out
// again, and the second reads the page count from the new layout. Without the second, the summary
// and the overlap box would still follow the previous layout.
void qmPrintDialog::UpdateAll()
{
    UpdateSummary();
    m_pageView->UpdateLayout();
    UpdateSummary();
}

// Refreshes the controls from the printer, but also writes to it: margins are zeroed or raised on
// the way. Without a printer it changes nothing, so the labels keep the text they had.
void qmPrintDialog::UpdateSummary()
{
    qmwxPrinter* printer = GetCurrentPrinter();
    if (!printer)
        return;
    IxaPoint topLeft = printer->GetMarginTopLeft(true);
    IxaPoint bottomRight = printer->GetMarginBottomRight(true);
    const IxaPoint offset = printer->GetOffset();
    const IxaPoint overlap = printer->GetOverlap();
    const IxaPoint page = printer->GetPageSize();
    IxaPoint unprintableTopLeft = printer->GetMarginTopLeft(false);
    IxaPoint unprintableBottomRight = printer->GetMarginBottomRight(false);
    const IxaPoint resolution = printer->GetResolution();

    m_mainSizer->Show(m_warningRow, resolution != m_imageResolution && m_imageResolution.x != 0, true);

    if (m_ignoreMarginsCheck->GetValue()) {
        // The local copies are zeroed along with the printer's margins because the offset ranges
        // below are computed from the copies.
        topLeft = bottomRight = unprintableTopLeft = unprintableBottomRight = IxaPoint(0, 0);
        printer->SetLeftMargin(0);
        printer->SetTopMargin(0);
        printer->SetRightMargin(0);
        printer->SetBottomMargin(0);
    } else {
        // A margin smaller than the unprintable one is raised to it and a larger one is kept: 10
        // against 18 becomes 18, while 30 stays 30. The assignment inside the call updates the
        // local copy for the ranges below.
        if (topLeft.x < unprintableTopLeft.x)
            printer->SetLeftMargin(topLeft.x = unprintableTopLeft.x);
        if (topLeft.y < unprintableTopLeft.y)
            printer->SetTopMargin(topLeft.y = unprintableTopLeft.y);
        if (bottomRight.x < unprintableBottomRight.x)
            printer->SetRightMargin(bottomRight.x = unprintableBottomRight.x);
        if (bottomRight.y < unprintableBottomRight.y)
            printer->SetBottomMargin(bottomRight.y = unprintableBottomRight.y);
    }

    m_horizontalEditor->m_minimum = topLeft.x;
    // The offset has to stay below the advance from page to page, which is the printable extent
    // less the overlap; otherwise the second page would start at the image's first pixel again.
    // With a page of 2480, margins of 50 on both sides and an overlap of 150, the advance is 2230
    // and the limit 2229, so the second page starts at pixel 1.
    m_horizontalEditor->m_maximum = page.x - topLeft.x - bottomRight.x - overlap.x - 1;
    m_horizontalEditor->m_value = offset.x;
    m_horizontalEditor->UpdateUnits();
    m_verticalEditor->m_minimum = topLeft.y;
    m_verticalEditor->m_maximum = page.y - topLeft.y - bottomRight.y - overlap.y - 1;
    m_verticalEditor->m_value = offset.y;
    m_verticalEditor->UpdateUnits();

    m_offsetSizer->Show(m_offsetGrid, m_offsetChoice->GetSelection() == kCustom, true);

    // Runs on every refresh, so a label set elsewhere on these controls lasts only until the next
    // one.
    m_printerSetupButton->SetLabel(GetTranslation("Printer Setup..."));
    m_pageSetupButton->SetLabel(GetTranslation("Page Setup..."));
    m_warningIcon->SetBitmap(WarningBitmap());
    m_warningText->SetLabel(GetTranslation("DPI of printer and image don't match!"));
    m_adjustButton->SetLabel(GetTranslation("Adjust Resize Resolution"));
    m_ignoreMarginsCheck->SetLabel(GetTranslation("Ignore unprintable margins"));
    m_overlapCheck->SetLabel(GetTranslation("Slightly overlap pages for easier cutting"));
    m_offsetLabel->SetLabel(GetTranslation("Offset:"));
    m_offsetChoice->SetString(kCentered, GetTranslation("Centered"));
    m_offsetChoice->SetString(kCustom, GetTranslation("Custom"));
    m_horizontalLabel->SetLabel(GetTranslation("Horizontal:"));
    m_verticalLabel->SetLabel(GetTranslation("Vertical:"));
    m_centerHorizontalButton->SetLabel(GetTranslation("Center"));
    m_centerVerticalButton->SetLabel(GetTranslation("Center"));
    m_unitsLabel->SetLabel(GetTranslation("Units:"));

    const SizeUnit unit = m_unitChoice->GetUnit();
    const IxaPoint size = m_pageView->GetImageSize();
    double width = size.x, height = size.y;
    // The printed length follows from the printer's resolution, not the image's: 3000 pixels at
    // 600 dpi are 5 inches. Print percent is excluded although the group test may accept it, and
    // like units outside the group it leaves the size in pixels.
    if (IsUnitInGroup(unit, GroupLength) && unit != UnitPrintPercent) {
        width = PixelsToLength(unit, size.x, resolution.x);
        height = PixelsToLength(unit, size.y, resolution.y);
    }
    const PageLayout* layout = m_pageView->GetLayout();
    m_summaryWidth = FormatNumber(0, 0, 2, width);
    m_summaryHeight = FormatNumber(0, 0, 2, height);
    m_summaryUnit = GetUnitName(unit, false);
    // The count is 0 while the view has no layout, and also when the layout refused its grid.
    m_summaryPages = layout ? layout->GetColumns() * layout->GetRows() : 0;
    m_summary->SetLabel(wxString::Format(GetTranslation(kSummary), m_summaryWidth, m_summaryHeight, m_summaryUnit,
                                         m_summaryPages));

    // Overlap has an effect between neighbouring pages alone. Disabling the box leaves its tick
    // and the printer's overlap as they are.
    m_overlapCheck->Enable(m_summaryPages >= 2);
    // Comes last, since the new labels and the rows shown or hidden above change the space the
    // controls need.
    Layout();
}

void qmPrintDialog::OnPrinterSetup(wxCommandEvent&)
{
    // The result is not needed, as the refresh runs after a cancel too. After OK a new printer
    // object is in place, so the centring request has to be written again before the layout.
    ShowPrinterSetup(this);
    if (IsCentered())
        CenterOffsets();
    UpdateAll();
}

void qmPrintDialog::OnPageSetup(wxCommandEvent&)
{
    ShowPageSetup(this);
    if (IsCentered())
        CenterOffsets();
    UpdateAll();
}

void qmPrintDialog::OnAdjustResolution(wxCommandEvent&)
{
    qmwxPrinter* printer = GetCurrentPrinter();
    if (!m_adjustFunc || !printer)
        return;
    const IxaPoint resolution = printer->GetResolution();
    int width = 0, height = 0;
    // The callback receives the printer's resolution and reports the new image size through the
    // last two pointers. Taking that resolution over as the image's own makes the two equal, which
    // hides the warning row at the next UpdateSummary.
    m_adjustFunc(m_adjustData, resolution.x, resolution.y, &width, &height);
    m_imageResolution = resolution;
    if (IsCentered())
        CenterOffsets();
    m_pageView->SetImage(width, height, nullptr);
    UpdateSummary();
}

void qmPrintDialog::OnIgnoreMargins(wxCommandEvent&)
{
    if (qmwxPrinter* printer = GetCurrentPrinter()) {
        IxaPoint topLeft(0, 0), bottomRight(0, 0);
        // Clearing the box starts from the printer's unprintable margins. Margins the user had set
        // earlier do not come back, because they were overwritten with 0 while the box was ticked.
        if (!m_ignoreMarginsCheck->GetValue()) {
            topLeft = printer->GetMarginTopLeft(false);
            bottomRight = printer->GetMarginBottomRight(false);
        }
        printer->SetLeftMargin(topLeft.x);
        printer->SetRightMargin(bottomRight.x);
        printer->SetTopMargin(topLeft.y);
        printer->SetBottomMargin(bottomRight.y);
    }
    // The same two passes as UpdateAll, with the centring request written between them, just
    // before the layout.
    UpdateSummary();
    if (IsCentered())
        CenterOffsets();
    m_pageView->UpdateLayout();
    UpdateSummary();
}

void qmPrintDialog::OnOverlap(wxCommandEvent&)
{
    if (qmwxPrinter* printer = GetCurrentPrinter()) {
        const IxaPoint resolution = printer->GetResolution();
        const bool overlap = m_overlapCheck->GetValue();
        // Half an inch in printer pixels, so 300 at 600 dpi; each axis uses its own resolution.
        printer->SetOverlapY(overlap ? resolution.y / 2 : 0);
        printer->SetOverlapX(overlap ? resolution.x / 2 : 0);
    }
    if (IsCentered())
        CenterOffsets();
    UpdateAll();
}

void qmPrintDialog::OnOffsetMode(wxCommandEvent&)
{
    // Switching to Custom writes no offset, so editing starts from the values the printer holds.
    // The grid itself is shown or hidden by UpdateSummary.
    if (IsCentered())
        CenterOffsets();
    UpdateAll();
    Layout();
}

void qmPrintDialog::OnCenterHorizontal(wxCommandEvent&)
{
    // The mode stays Custom and the vertical offset is kept.
    if (qmwxPrinter* printer = GetCurrentPrinter())
        printer->SetOffsetX(-1);
    UpdateAll();
}

void qmPrintDialog::OnCenterVertical(wxCommandEvent&)
{
    if (qmwxPrinter* printer = GetCurrentPrinter())
        printer->SetOffsetY(-1);
    UpdateAll();
}

void qmPrintDialog::OnUnitChoice(wxCommandEvent& event)
{
    if (event.GetEventObject() != m_unitChoice) {
        event.Skip();
        return;
    }
    // A unit changes how sizes are shown and no pixel value, so the page layout is not rebuilt
    // here.
    UpdateSummary();
    m_horizontalEditor->SetUnit(m_unitChoice->GetUnit());
    m_verticalEditor->SetUnit(m_unitChoice->GetUnit());
    Refresh();
    UpdateSummary();
}

void qmPrintDialog::OnOffsetEdited(wxCommandEvent& event)
{
    qmwxPrinter* printer = GetCurrentPrinter();
    if (!printer) {
        event.Skip();
        return;
    }
    // The editor's m_value is in printer pixels whatever unit is displayed, since UpdateSummary
    // fills it from the printer's offset, so it goes back without conversion.
    if (event.GetEventObject() == m_horizontalEditor)
        printer->SetOffsetX(m_horizontalEditor->m_value);
    else if (event.GetEventObject() == m_verticalEditor)
        printer->SetOffsetY(m_verticalEditor->m_value);
    else {
        event.Skip();
        return;
    }
    UpdateAll();
}

// ---- The entry points -----------------------------------------------------------------------------

bool ShowPrintDialog(wxWindow* parent, int width, int height, const IxaImage* preview, AdjustResolutionFunc func,
                     void* data, double xResolution, double yResolution)
{
    InitPrintData();
    GetSharedPrintDialogData().SetPrintData(GetSharedPrintData());
    qmwxPrinter* printer = GetCurrentPrinter();
    const IxaPoint page = printer ? printer->GetPageSize() : IxaPoint(0, 0);
    // Without a printer, or with an empty page, there is nothing to lay out. The caller gets false
    // without seeing a dialog, the same answer as for Cancel.
    if (page.x < 1 || page.y < 1)
        return false;
    qmPrintDialog dialog(parent, true);
    dialog.SetImage(width, height, preview, xResolution, yResolution);
    dialog.SetAdjustResolutionFunc(func, data);
    // The handlers change the current printer while the dialog is open, and Cancel does not
    // restore it. func and data have to stay valid until ShowModal returns.
    return dialog.ShowModal() == wxID_OK;
}

bool ShowPrinterSetup(wxWindow* parent)
{
    InitPrintData();
    wxPrintDialogData& dialogData = GetSharedPrintDialogData();
    dialogData.SetPrintData(GetSharedPrintData());
    dialogData.EnableSelection(false);
    dialogData.EnablePageNumbers(false);
    wxPrintDialog dialog(parent, &dialogData);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // Copied before assigning: the dialog's data may be the shared object itself.
    wxPrintDialogData chosen(dialog.GetPrintDialogData());
    // Both shared objects receive the choice before the printer is made anew. A pointer obtained
    // from GetCurrentPrinter earlier has to be fetched again after this, as the handlers do
    // through UpdateAll.
    dialogData = chosen;
    GetSharedPrintData() = chosen.GetPrintData();
    SetCurrentPrinter(new qmwxPrinter);
    return true;
}

void ShowPageSetup(wxWindow* parent)
{
    InitPrintData();
    wxPageSetupDialogData& setupData = GetSharedPageSetupData();
    setupData.SetPrintData(GetSharedPrintData());
    wxPageSetupDialog dialog(parent, &setupData);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Copied first for the same reason as in ShowPrinterSetup.
    wxPageSetupDialogData chosen(dialog.GetPageSetupDialogData());
    setupData = chosen;
    // The print data go to both shared places, so a printer setup opened later starts from the
    // paper chosen here.
    GetSharedPrintData() = chosen.GetPrintData();
    GetSharedPrintDialogData().SetPrintData(chosen.GetPrintData());
    SetCurrentPrinter(new qmwxPrinter);
}

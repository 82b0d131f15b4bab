/*
 * Builds the crop dialog and carries the selection into and out of it. CropWindowBase creates the
 * controls, lays them out and binds their events to its Dispatch methods; CropWindow supplies the
 * provider, the starting rectangle and the translated texts, and its handlers work on the
 * CropControl. The caller's rectangle is both input and output: the constructor reads it and OnOK
 * alone writes it, so it has to live as long as the dialog and is unchanged after a cancel.
 */
#include "ui/crop_window.h"

#include <cmath>

#include "appframe/translation.h"
#include "ui/crop_control.h"

CropWindowBase::CropWindowBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    SetMinSize(wxSize(400, 400));
    m_mainSizer = new wxBoxSizer(wxHORIZONTAL);

    m_proportionPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    m_proportionBox = new wxStaticBoxSizer(wxVERTICAL, m_proportionPanel, GetTranslation("Image proportion"));
    auto* fields = new wxBoxSizer(wxHORIZONTAL);
    // Controls in a static box sizer take the static box as their parent, not the panel, so that
    // they sit and draw properly inside it.
    wxWindow* box = m_proportionBox->GetStaticBox();
    m_widthText = new wxTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "text");
    fields->Add(m_widthText, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_slashText = new wxStaticText(box, wxID_ANY, "/");
    fields->Add(m_slashText, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 1);
    m_heightText = new wxTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "text");
    fields->Add(m_heightText, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    m_proportionBox->Add(fields);
    m_lockCheck = new wxCheckBox(box, wxID_ANY, GetTranslation("Lock selection"), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, "check");
    m_proportionBox->Add(m_lockCheck, 0, wxALL, 5);
    m_proportionPanel->SetSizer(m_proportionBox);
    m_mainSizer->Add(m_proportionPanel, 0, wxEXPAND | wxALL, 5);

    auto* right = new wxBoxSizer(wxVERTICAL);
    m_explanation = new wxStaticText(this, wxID_ANY, "Crop explanation");
    right->Add(m_explanation, 0, wxEXPAND | wxALL, 5);
    m_cropControl = new CropControl(this);
    m_cropControl->SetMinSize(wxSize(300, 300));
    right->Add(m_cropControl, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_maximizeButton = new wxButton(this, wxID_ANY, "Maximize");
    buttons->Add(m_maximizeButton, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    m_buttonSizer = new wxStdDialogButtonSizer;
    m_okButton = new wxButton(this, wxID_OK, GetTranslation("OK"));
    m_cancelButton = new wxButton(this, wxID_CANCEL, GetTranslation("Cancel"));
    m_buttonSizer->AddButton(m_okButton);
    m_buttonSizer->AddButton(m_cancelButton);
    // Puts the buttons in the platform's usual order, which it works out from their ids, so it has
    // to follow both AddButton calls.
    m_buttonSizer->Realize();
    buttons->Add(m_buttonSizer, 0, wxEXPAND | wxALL, 5);
    right->Add(buttons, 0, wxEXPAND);
    m_mainSizer->Add(right, 1, wxEXPAND, 5);

    SetSizer(m_mainSizer);
    Layout();
    m_mainSizer->Fit(this);

    m_widthText->Bind(wxEVT_TEXT, &CropWindowBase::DispatchWidthText, this);
    m_heightText->Bind(wxEVT_TEXT, &CropWindowBase::DispatchHeightText, this);
    m_maximizeButton->Bind(wxEVT_BUTTON, &CropWindowBase::DispatchMaximize, this);
    m_cancelButton->Bind(wxEVT_BUTTON, &CropWindowBase::DispatchCancel, this);
    m_okButton->Bind(wxEVT_BUTTON, &CropWindowBase::DispatchOK, this);
}

CropWindowBase::~CropWindowBase()
{
    // The controls still exist here; the base class destroys them later. Unbind finds a handler
    // only when given the same event, method and object as Bind, so the two lists have to match.
    m_widthText->Unbind(wxEVT_TEXT, &CropWindowBase::DispatchWidthText, this);
    m_heightText->Unbind(wxEVT_TEXT, &CropWindowBase::DispatchHeightText, this);
    m_maximizeButton->Unbind(wxEVT_BUTTON, &CropWindowBase::DispatchMaximize, this);
    m_cancelButton->Unbind(wxEVT_BUTTON, &CropWindowBase::DispatchCancel, this);
    m_okButton->Unbind(wxEVT_BUTTON, &CropWindowBase::DispatchOK, this);
}

CropWindow::CropWindow(wxWindow* parent, const wxString& title, CropImageProvider* provider, IxaRectD* rect,
                       bool showProportion)
    : CropWindowBase(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                     wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX),
      m_result(rect)
{
    // Comes first because SetSelection works out the proportion from the image size that this call
    // reads.
    m_cropControl->SetImageProvider(provider);
    if (m_result)
        m_cropControl->SetSelection(*m_result);
    if (!showProportion) {
        // A hidden panel takes no room in the sizer, so the dialog is laid out and fitted once
        // more without it.
        m_proportionPanel->Hide();
        Layout();
        m_mainSizer->Fit(this);
    }
    m_explanation->SetLabel(
        GetTranslation("Please adjust the area that is being cropped to match the new image proportions:"));
    m_maximizeButton->SetLabel(GetTranslation("Maximize"));
    m_okButton->SetDefault();
}

wxSize CropWindow::GetSizeForMainWindow(const wxSize& mainWindowSize)
{
    // Three quarters of each side, halves rounded up: 1002 * 0.75 = 751.5 gives 752.
    return wxSize(int(std::floor(mainWindowSize.x * 0.75 + 0.5)), int(std::floor(mainWindowSize.y * 0.75 + 0.5)));
}

void CropWindow::PlaceOverMainWindow(const wxWindow* mainWindow)
{
    if (mainWindow)
        SetSize(GetSizeForMainWindow(mainWindow->GetSize()));
    // Centring depends on the size, so it comes last. Without a main window the dialog keeps the
    // size it has.
    Centre(wxBOTH);
}

void CropWindow::OnMaximize(wxCommandEvent&)
{
    m_cropControl->Maximize();
}

void CropWindow::OnCancel(wxCommandEvent& event)
{
    // Skip lets the dialog's own handling of the Cancel button close it.
    event.Skip();
}

void CropWindow::OnOK(wxCommandEvent& event)
{
    // Stored before Skip passes the event to the dialog's own OK handling, which closes it. The
    // result is in fractions of the image, like the rectangle that came in.
    if (m_result)
        *m_result = m_cropControl->GetSelection();
    event.Skip();
}

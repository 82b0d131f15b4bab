// The "Adjust Crop" dialog: the source as the user sees it with a selection of fixed proportions to
// move, resize or maximise. CropWindowBase builds the controls and their layout, CropWindow adds the
// behaviour. The dialog knows no documents: it draws through a CropImageProvider and works on a
// rectangle in fractions of the shown image, read at construction and written back only on OK (Cancel
// leaves it untouched). The caller sizes, centres and shows it modally, destroys it, and then deletes
// the provider, which the dialog borrows. Main thread only.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/geometry.h"

class CropControl;
class CropImageProvider;

class CropWindowBase : public wxDialog {
public:
    CropWindowBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~CropWindowBase() override;

    CropControl* GetCropControl() const { return m_cropControl; }
    wxButton* GetMaximizeButton() const { return m_maximizeButton; }
    wxButton* GetOkButton() const { return m_okButton; }
    wxButton* GetCancelButton() const { return m_cancelButton; }
    wxPanel* GetProportionPanel() const { return m_proportionPanel; }
    wxStaticText* GetExplanation() const { return m_explanation; }

protected:
    // Each lets the event go on, so OK and Cancel end the dialog.
    virtual void OnWidthText(wxCommandEvent& event) { event.Skip(); }
    virtual void OnHeightText(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMaximize(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancel(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOK(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxPanel* m_proportionPanel;
    wxStaticText* m_slashText;
    wxCheckBox* m_lockCheck;
    wxButton* m_maximizeButton;
    wxStdDialogButtonSizer* m_buttonSizer;
    wxButton* m_okButton;
    wxButton* m_cancelButton;
    wxStaticBoxSizer* m_proportionBox;
    wxTextCtrl* m_widthText;
    wxTextCtrl* m_heightText;
    wxStaticText* m_explanation;
    CropControl* m_cropControl;

private:
    // The handlers are virtual; these forward to them.
    void DispatchWidthText(wxCommandEvent& event) { OnWidthText(event); }
    void DispatchHeightText(wxCommandEvent& event) { OnHeightText(event); }
    void DispatchMaximize(wxCommandEvent& event) { OnMaximize(event); }
    void DispatchCancel(wxCommandEvent& event) { OnCancel(event); }
    void DispatchOK(wxCommandEvent& event) { OnOK(event); }
};

class CropWindow : public CropWindowBase {
public:
    // rect: the initial selection in fractions of the provider's image; receives the result on OK.
    // showProportion shows the proportion fields (they have no effect).
    CropWindow(wxWindow* parent, const wxString& title, CropImageProvider* provider, IxaRectD* rect,
               bool showProportion);

    // Three quarters of the main window's size in each direction, centred: where the dialog opens.
    void PlaceOverMainWindow(const wxWindow* mainWindow);
    static wxSize GetSizeForMainWindow(const wxSize& mainWindowSize);

protected:
    void OnWidthText(wxCommandEvent&) override {}
    void OnHeightText(wxCommandEvent&) override {}
    void OnMaximize(wxCommandEvent& event) override;
    void OnCancel(wxCommandEvent& event) override;
    void OnOK(wxCommandEvent& event) override;

private:
    IxaRectD* m_result;
};

// The print dialog: how the resized image will lie on the printer's pages, with the printer and page
// setups, the unit sizes are shown in, the unprintable margins, the overlap of neighbouring pages and
// a centred or custom offset. Every choice goes into the current printer at once, where the print
// encoder reads it; the dialog keeps nothing between runs. PrintDialogBase builds the controls and the
// layout, qmPrintDialog adds the behaviour.
// It lives in the printing library, which sits above the window library: the offset editors are the
// window library's pixel/length editors.
// Main thread only.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "foundation/geometry.h"

class IxaImage;
class PageViewCanvas;
class qmEditRangePD;
class qmUnitCtrl;

// Sets the image's resize resolution to the printer's (x, y pixels per inch) and reports the image's
// new size in pixels. The return value is not used.
typedef int (*AdjustResolutionFunc)(void* data, int xResolution, int yResolution, int* width, int* height);

class PrintDialogBase : public wxDialog {
public:
    PrintDialogBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize,
                    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    ~PrintDialogBase() override;

    wxButton* GetPrinterSetupButton() const { return m_printerSetupButton; }
    wxButton* GetPageSetupButton() const { return m_pageSetupButton; }
    qmUnitCtrl* GetUnitChoice() const { return m_unitChoice; }
    wxStaticBitmap* GetWarningIcon() const { return m_warningIcon; }
    wxStaticText* GetWarningText() const { return m_warningText; }
    wxButton* GetAdjustButton() const { return m_adjustButton; }
    wxStaticText* GetSummary() const { return m_summary; }
    wxCheckBox* GetIgnoreMarginsCheck() const { return m_ignoreMarginsCheck; }
    wxCheckBox* GetOverlapCheck() const { return m_overlapCheck; }
    wxChoice* GetOffsetChoice() const { return m_offsetChoice; }
    qmEditRangePD* GetHorizontalEditor() const { return m_horizontalEditor; }
    qmEditRangePD* GetVerticalEditor() const { return m_verticalEditor; }
    wxButton* GetCenterHorizontalButton() const { return m_centerHorizontalButton; }
    wxButton* GetCenterVerticalButton() const { return m_centerVerticalButton; }
    PageViewCanvas* GetPageView() const { return m_pageView; }
    // Whether the custom offsets' grid is shown.
    bool IsOffsetGridShown() const;

protected:
    // Each lets the event go on.
    virtual void OnPrinterSetup(wxCommandEvent& event) { event.Skip(); }
    virtual void OnPageSetup(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAdjustResolution(wxCommandEvent& event) { event.Skip(); }
    virtual void OnIgnoreMargins(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOverlap(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOffsetMode(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCenterHorizontal(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCenterVertical(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxButton* m_printerSetupButton;
    wxButton* m_pageSetupButton;
    wxStaticText* m_unitsLabel;
    qmUnitCtrl* m_unitChoice;
    wxStaticBitmap* m_warningIcon;
    wxStaticText* m_warningText;
    wxButton* m_adjustButton;
    wxStaticText* m_summary;
    wxBoxSizer* m_optionsSizer;
    wxCheckBox* m_ignoreMarginsCheck;
    wxCheckBox* m_overlapCheck;
    wxBoxSizer* m_offsetSizer;
    wxStaticText* m_offsetLabel;
    wxChoice* m_offsetChoice;
    wxStaticText* m_horizontalLabel;
    wxStaticText* m_verticalLabel;
    qmEditRangePD* m_horizontalEditor;
    qmEditRangePD* m_verticalEditor;
    wxButton* m_centerHorizontalButton;
    wxButton* m_centerVerticalButton;
    wxStdDialogButtonSizer* m_buttonSizer;
    wxButton* m_okButton;
    wxButton* m_cancelButton;
    PageViewCanvas* m_pageView;
    // Rows that are shown and hidden as a whole.
    wxBoxSizer* m_warningRow;
    wxFlexGridSizer* m_offsetGrid;

private:
    void DispatchPrinterSetup(wxCommandEvent& event) { OnPrinterSetup(event); }
    void DispatchPageSetup(wxCommandEvent& event) { OnPageSetup(event); }
    void DispatchAdjustResolution(wxCommandEvent& event) { OnAdjustResolution(event); }
    void DispatchIgnoreMargins(wxCommandEvent& event) { OnIgnoreMargins(event); }
    void DispatchOverlap(wxCommandEvent& event) { OnOverlap(event); }
    void DispatchOffsetMode(wxCommandEvent& event) { OnOffsetMode(event); }
    void DispatchCenterHorizontal(wxCommandEvent& event) { OnCenterHorizontal(event); }
    void DispatchCenterVertical(wxCommandEvent& event) { OnCenterVertical(event); }
};

class qmPrintDialog : public PrintDialogBase {
public:
    // showOffset: whether the offset group is shown at all.
    qmPrintDialog(wxWindow* parent, bool showOffset);

    // Centres the image on the current printer, hands the preview its size (printer pixels) and
    // picture, and takes the image's resolution (pixels per inch, truncated).
    void SetImage(int width, int height, const IxaImage* preview, double xResolution, double yResolution);
    void SetAdjustResolutionFunc(AdjustResolutionFunc func, void* data);
    IxaPoint GetImageResolution() const { return m_imageResolution; }

    // Brings the printer's margins and the editors in line with the choices and shows the summary.
    void UpdateSummary();
    // The values the summary line was filled with last: width, height, unit name, page count.
    const wxString& GetSummaryWidth() const { return m_summaryWidth; }
    const wxString& GetSummaryHeight() const { return m_summaryHeight; }
    const wxString& GetSummaryUnit() const { return m_summaryUnit; }
    int GetSummaryPages() const { return m_summaryPages; }

protected:
    void OnPrinterSetup(wxCommandEvent& event) override;
    void OnPageSetup(wxCommandEvent& event) override;
    void OnAdjustResolution(wxCommandEvent& event) override;
    void OnIgnoreMargins(wxCommandEvent& event) override;
    void OnOverlap(wxCommandEvent& event) override;
    void OnOffsetMode(wxCommandEvent& event) override;
    void OnCenterHorizontal(wxCommandEvent& event) override;
    void OnCenterVertical(wxCommandEvent& event) override;

private:
    bool IsCentered() const;
    void CenterOffsets();
    // The summary, the preview's layout and the summary again: a setting changed.
    void UpdateAll();
    void OnUnitChoice(wxCommandEvent& event);
    void OnOffsetEdited(wxCommandEvent& event);

    IxaPoint m_imageResolution{0, 0};
    AdjustResolutionFunc m_adjustFunc = nullptr;
    void* m_adjustData = nullptr;
    wxString m_summaryWidth, m_summaryHeight, m_summaryUnit;
    int m_summaryPages = 0;
};

// Shows the print dialog for an image of width x height pixels at the given resolution on a fresh
// current printer; true when the user pressed OK. False, showing nothing, when the printer has no
// usable paper.
bool ShowPrintDialog(wxWindow* parent, int width, int height, const IxaImage* preview, AdjustResolutionFunc func,
                     void* data, double xResolution, double yResolution);
// The system's print dialog (printer choice) and page setup; a confirmed choice goes into the shared
// print settings and a new current printer.
bool ShowPrinterSetup(wxWindow* parent);
void ShowPageSetup(wxWindow* parent);

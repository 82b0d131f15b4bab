// A collapsible pane whose header row can hold extra windows (after the title and a stretching space)
// and which remembers in the product settings whether the user left it collapsed: the entry
// "WindowSettings/Collapse<name>" is 1 while collapsed and absent while expanded. Main thread only.
#pragma once

#include <wx/collheaderctrl.h>
#include <wx/collpane.h>
#include <wx/containr.h>
#include <wx/panel.h>
#include <wx/sizer.h>

class mnCollapsiblePane : public wxNavigationEnabled<wxCollapsiblePaneBase> {
public:
    mnCollapsiblePane() = default;
    // settingsName: the name the collapsed state is stored under.
    mnCollapsiblePane(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& settingsName);
    ~mnCollapsiblePane() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                long style, const wxValidator& validator, const wxString& name);

    void Collapse(bool collapse = true) override;
    bool IsCollapsed() const override;
    wxWindow* GetPane() const override { return m_pane; }
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return m_label; }
    bool Layout() override;

    // A window of the pane's own, shown small at the right end of the header row.
    void AddHeaderWindow(wxWindow* window);

    wxCollapsibleHeaderCtrl* GetHeader() const { return m_header; }
    const wxString& GetSettingsName() const { return m_name; }
    // The settings key of a pane's collapsed state.
    static wxString GetCollapseKey(const wxString& settingsName);

protected:
    wxSize DoGetBestSize() const override;
    void OnStateChange(const wxSize& size);

private:
    void OnHeaderChanged(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaneChanged(wxCollapsiblePaneEvent& event);

    wxCollapsibleHeaderCtrl* m_header = nullptr;
    wxPanel* m_pane = nullptr;
    wxBoxSizer* m_headerSizer = nullptr;
    wxString m_label;
    wxString m_name;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(mnCollapsiblePane);
};

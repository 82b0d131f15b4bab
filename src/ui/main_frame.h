// MainFrame: the product's one main window, a resizable modal dialog. On the left a scrolled column
// with the "Original Image" pane (the source's description and the preview's overview), the new-size
// and method panels, and the OK, About and Cancel buttons; on the right the preview navigator and the
// gauge of its render. It owns the batch document's five views, polls the preview every 300 ms,
// answers the buttons and the menu ids (which the host's menus, or here the window's accelerators and,
// in a desktop run, its own menu bar deliver), and on closing stores the remembered units and its placement and takes the views and the
// batch down.
// Main thread only. The application creates the window, shows it modally and destroys it after
// closing it by force; what the window needs of the application comes through MainWindowServices.
// Nothing is reported but the missing example image's warning.
#pragma once

#include "navigator/preview_progress.h"

#include <wx/dialog.h>
#include <wx/docview.h>
#include <wx/gauge.h>
#include <wx/timer.h>

class MainMenuBar;
class MainPanel;
class mnDestSizeView;
class mnFrameView;
class mnImageNavigator;
class mnMethodView;
class mnOriginalView;
class wxButton;
class wxCollapsiblePaneEvent;

// Menu ids the window answers besides the toolkit's undo, redo, help and preferences.
enum MainMenuId : int {
    kMenuExampleImage = 6256,
    kMenuSelectionTool = 6268,
    kMenuCrop = 6269,
    kMenuClearSelection = 6270,
    kMenuFlipHorizontal = 6271,
    kMenuFlipVertical = 6272,
    kMenuRotateLeft = 6273,
    kMenuRotateRight = 6274,
    kMenuResetImage = 6275,
    kMenuRenderNow = 6277,
    kMenuAutoPreview = 6278,
    kMenuCheckForUpdates = 6279,
    kRenderTimerId = 6283,
};

class MainFrame : public wxDialog, public PreviewProgress {
public:
    static constexpr int kGaugeRange = 1000;
    static constexpr int kRenderPollMs = 300;

    MainFrame(wxWindow* parent, const wxPoint& pos, const wxSize& size);
    ~MainFrame() override;

    void UpdateTitle(const wxString& title);
    // Attaches the five views to the document (null detaches them), navigator first.
    void SetDocument(wxDocument* doc);

    void BeginPreviewProgress() override;
    void SetPreviewProgress(float fraction) override;
    void EndPreviewProgress() override;

    void OnClose(wxCloseEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnOK(wxCommandEvent& event);
    void SaveSettings();
    void ShowAbout();

    mnImageNavigator* GetNavigator() const { return m_navigator; }
    mnOriginalView* GetOriginalView() const { return m_originalView; }
    mnDestSizeView* GetSizeView() const { return m_sizeView; }
    mnMethodView* GetMethodView() const { return m_methodView; }
    mnFrameView* GetFrameView() const { return m_frameView; }
    wxGauge* GetGauge() const { return m_gauge; }
    wxTimer* GetRenderTimer() const { return m_renderTimer; }
    MainPanel* GetPanel() const { return m_panel; }
    // The menu bar of a desktop run; null inside a host, whose menus deliver the ids.
    MainMenuBar* GetDesktopMenuBar() const { return m_menuBar; }
    // The geometry name of the session: "Automation" or "Export".
    static wxString GetGeometryName();
    // True once a close handler has run (until the next window is made).
    static bool IsClosed();

    // Filled by MainPanel.
    mnImageNavigator* m_navigator = nullptr;
    mnOriginalView* m_originalView = nullptr;
    mnDestSizeView* m_sizeView = nullptr;
    mnMethodView* m_methodView = nullptr;
    mnFrameView* m_frameView = nullptr;
    wxButton* m_okButton = nullptr;
    wxButton* m_aboutButton = nullptr;
    wxButton* m_cancelButton = nullptr;
    wxGauge* m_gauge = nullptr;

private:
    void OnPaneChanged(wxCollapsiblePaneEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void InstallAccelerators();

    wxTimer* m_renderTimer = nullptr;
    MainPanel* m_panel = nullptr;
    MainMenuBar* m_menuBar = nullptr;

    wxDECLARE_EVENT_TABLE();
};

class MainPanel : public wxPanel {
public:
    MainPanel(wxWindow* parent, MainFrame* owner);

    wxScrolled<wxPanel>* GetScrolled() const { return m_scrolled; }
    wxWindow* GetOriginalPane() const { return m_pane; }

private:
    wxScrolled<wxPanel>* m_scrolled = nullptr;
    wxWindow* m_pane = nullptr;
};

// The window's first size on a display of the given size: 800 x 700, or less where the display is
// smaller. Restored geometry overrides it afterwards.
wxSize ComputeInitialMainFrameSize(const wxSize& display);
// The gauge position for a fraction of the whole render: range x fraction in single precision,
// truncated toward zero.
int ComputePreviewGaugeValue(float fraction, int range);

// "example.jpg" in the program's Resources folder, or empty when that file does not exist.
wxString GetExampleImagePath();
// Asks the application to open the example image when it exists.
void OpenExampleImage();

// The key each menu id arrives through while the window is shown (the host's menus deliver them
// elsewhere): Ctrl+Z undo, Ctrl+Shift+Z redo, F1 help, Ctrl+, preferences, Ctrl+E example image,
// Ctrl+M selection tool, Ctrl+K crop, Ctrl+D clear selection, Ctrl+H and Ctrl+Shift+H flips, Ctrl+L and
// Ctrl+R rotations, Ctrl+Shift+R reset, F5 render now, Ctrl+Shift+P automatic preview, Ctrl+U update check.
struct MainMenuKey {
    int id;
    int flags;  // wxACCEL_*
    int key;
};
const MainMenuKey* GetMainMenuKeys(size_t& count);

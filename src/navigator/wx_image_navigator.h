// wxImageNavigator: the navigator as the user sees it. A document view that owns the preview panel with
// its grid of preview windows (each showing one or more panes side by side, split by draggable
// dividers), two scroll bars, the zoom choice with its label and the overview window, which the main
// panel places elsewhere. It implements the core's toolkit-facing operations: refreshing windows,
// scroll bars, and (through ThreadedImageNavigator) the render thread, sleep and clock.
// Windows compose what they show into an image first and draw that image (navigator_drawing.h).
// Threads: main thread only, except the render pass. Ownership: the windows are children of the given
// parents and destroyed by the toolkit with them or by the navigator's destructor; the navigator is
// deleted with its document's views. Failure: without a navigation window or zoom controls those steps
// are skipped; mouse input is ignored while the navigator is not ready.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/choice.h>
#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/docview.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "foundation/crop_rect.h"
#include "navigator/threaded_image_navigator.h"

class wxImageNavigator;
class qmSelectionRectView;
class wxTimer;

// What the navigator needs of its tool palette. The palette is made of the window library's own
// buttons, which sit above the navigator, so the window library installs a maker for it
// (wxImageNavigator::SetToolPaletteMaker) and the navigator talks to it through this interface only.
class NavigatorToolPalette {
public:
    virtual ~NavigatorToolPalette() = default;
    virtual wxWindow* GetPaletteWindow() = 0;
    // The crop, flip and rotate buttons and the two tools exist.
    virtual bool HasImageTools() const = 0;
    virtual void SetToolMode(int mode) = 0;
    virtual void EnableCrop(bool enable) = 0;
    // The flip and rotate buttons.
    virtual void EnableImageCommands(bool enable) = 0;
    // The four layout buttons.
    virtual void EnableLayouts(bool enable) = 0;
};
using ToolPaletteMaker = NavigatorToolPalette* (*)(wxWindow* parent, wxImageNavigator* navigator,
                                                   bool includeImageTools);

class wxImageNavigator : public wxView, public ThreadedImageNavigator {
public:
    // Construction flags.
    static constexpr int kWithNavigationWindow = 1;
    static constexpr int kWithZoomControls = 2;
    static constexpr int kZoomLevelCount = 9;
    static constexpr int kZoomChoiceStart = 2;  // 100%
    static constexpr int kDividerGap = 3;       // pixels on each side of a divider
    static constexpr int kDividerGrab = 10;     // a press closer than this grabs a divider

    class NavigationWindow;
    class PreviewWindow;
    class ScrollBar;
    class ComboBoxPreviewZoom;

    // One pane as a preview window shows it.
    struct ViewRecord {
        uint64_t paneIndex = 0;
        PreviewWindow* window = nullptr;
        wxImageNavigator* navigator = nullptr;
        IxaImage* image = nullptr;
        float left = 0.0f;  // left edge as a fraction of the window width
    };

    wxImageNavigator(wxWindow* parent, int overviewWidth, int overviewHeight, wxWindow* navigationParent, int flags,
                     const wxString& labelText);
    ~wxImageNavigator() override;

    // ---- Virtual operations after the view's ----
    bool IsDividerDragging() override;
    void RebuildPreviewWindows() override;
    virtual void OnSelectionChanged();
    virtual void Crop(bool) {}
    virtual void FlipHorizontal() {}
    virtual void FlipVertical() {}
    virtual void RotateLeft() {}
    virtual void RotateRight() {}
    virtual void ResetImage() {}
    virtual void OnCurrentViewChanged() {}
    virtual void OnDocumentChanged(wxView* sender, wxObject* hint) {}
    void UpdateScrollBars() override;
    void ShowOverview(IxaImage* image) override;
    void RefreshPanes(int64_t pane, bool useQuick) override;

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;

    // ---- Other operations ----
    void SetCurrentView(uint64_t index);
    void SetToolMode(int mode);
    void UseNavigationTool() { SetToolMode(0); }
    void UseSelectionTool(int flag) { SetToolMode(1 + flag); }
    void ShowZoomNote();

    // ---- The selection of the current pane's window ----
    // Sets it when that window already has a selection view or the rectangle is set.
    void SetSelection(const CropRect& selection);
    CropRect GetSelection();
    // An empty selection, then OnSelectionChanged.
    void ClearSelection();
    void LockSelectionProportion(int mode);
    bool HasSelection();
    // Every window's selection stops animating (the navigator lost its document).
    void StopAnimation();

    // ---- Tool palette ----
    // The window library's maker of palettes; without one CreateToolWindow makes nothing.
    static void SetToolPaletteMaker(ToolPaletteMaker maker);
    // Makes the palette above the preview panel, inserted at the top of the tool sizer.
    void CreateToolWindow(bool includeImageTools);
    NavigatorToolPalette* GetToolPalette() const { return m_toolWindow; }
    // The zoom choice's handling of a selection (also what a user's pick runs).
    void OnZoomChoice(int selection);
    // A scroll bar moved: centres the view on its thumb.
    void OnScroll(ScrollBar* bar);

    static double GetZoomLevel(int index);
    static wxString GetZoomLabel(int index);
    static uint64_t GetCurrentView();
    static bool IsZoomNoteShown();
    static void ResetZoomNoteForTesting();

    wxPanel* GetPreviewPanel() const { return m_previewPanel.get(); }
    wxBoxSizer* GetToolSizer() const { return m_toolSizer; }
    NavigationWindow* GetNavigationWindow() const { return m_navigationWindow.get(); }
    const std::vector<PreviewWindow*>& GetPreviewWindows() const { return m_previewWindows; }
    const std::vector<ViewRecord*>& GetViews() const { return m_views; }
    ScrollBar* GetHorizontalScrollBar() const { return m_hScrollBar; }
    ScrollBar* GetVerticalScrollBar() const { return m_vScrollBar; }
    wxStaticText* GetZoomLabelControl() const { return m_zoomLabel; }
    ComboBoxPreviewZoom* GetZoomChoice() const { return m_zoomChoice; }
    int GetToolMode() const { return m_toolMode; }

protected:
    void DestroyPreviewWindows();

    // Weak: the parent may destroy the windows before the navigator goes.
    wxWeakRef<wxPanel> m_previewPanel;
    wxWindow* m_gridParent = nullptr;
    NavigatorToolPalette* m_toolWindow = nullptr;  // the tool palette, when one is made; a child window
    wxGridSizer* m_gridSizer = nullptr;
    wxBoxSizer* m_rowSizer = nullptr;
    wxBoxSizer* m_toolSizer = nullptr;
    wxWindow* m_parent = nullptr;
    wxWeakRef<NavigationWindow> m_navigationWindow;
    std::vector<PreviewWindow*> m_previewWindows;
    std::vector<ViewRecord*> m_views;
    ScrollBar* m_hScrollBar = nullptr;
    ScrollBar* m_vScrollBar = nullptr;
    wxStaticText* m_zoomLabel = nullptr;
    ComboBoxPreviewZoom* m_zoomChoice = nullptr;
    int32_t m_toolMode = 0;

    friend class PreviewWindow;
};

class wxImageNavigator::NavigationWindow : public wxControl {
public:
    NavigationWindow(wxWindow* parent, wxImageNavigator* navigator, const wxSize& size);

    void SetImage(IxaImage* image) { m_image = image; }
    IxaImage* GetImage() const { return m_image; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    IxaImage* m_image = nullptr;  // not owned
    wxImageNavigator* m_navigator;
};

class wxImageNavigator::PreviewWindow : public wxControl {
public:
    PreviewWindow(wxWindow* parent, wxImageNavigator* navigator, int views);
    ~PreviewWindow() override;

    std::vector<ViewRecord*>& GetViewRecords() { return m_views; }
    // View i's horizontal span in a window of width w.
    void GetViewSpan(int index, int width, int& left, int& right) const;
    // The view under an x position (the first view when none holds it).
    int GetViewAt(int x) const;
    // The divider (1 .. views - 1) within the grab distance of x, or 0.
    int GetDividerAt(int x) const;
    void SetSelectionMode(bool on) { m_bSelectionMode = on ? 1 : 0; }
    bool IsSelectionMode() const { return m_bSelectionMode != 0; }
    // The window's selection view, made on first use when create is set.
    qmSelectionRectView* GetSelectionView(bool create);
    // A selection view with a selection, and a ready navigator.
    bool HasSelection() const;
    // The cursor of the current tool at a window position.
    void ShowToolCursor(const wxPoint& pos);
    int GetSpaceState() const { return m_spaceState; }
    // Shows the open or closed hand, building its cursor on first use.
    void ShowHand(bool closed);
    // The window's picture as it paints it.
    void Compose(IxaImage& canvas);
    // Paint events handled so far (what tests wait for before they look at the screen).
    int GetPaintCount() const { return m_paintCount; }
    // Test hook: the space bar's state as the key-state test would report it.
    static void SetSpaceDownForTesting(int state);

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnChar(wxKeyEvent& event);
    void DrawPane(ViewRecord& view, IxaImage& canvas, const IxaRect& rect);
    void EndPan();
    bool IsSpaceDown() const;

    wxImageNavigator* m_navigator;
    std::vector<ViewRecord*> m_views;
    wxCursor m_openHand;
    wxCursor m_closedHand;
    qmSelectionRectView* m_selectionView = nullptr;  // owned
    // Repaints shortly after a paint while a selection drag runs, so the ants keep moving.
    wxTimer* m_dragRefresh = nullptr;
    int m_bSelectionMode = 0;
    int m_spaceState = 0;
    int m_lastClientSize[2] = {0, 0};
    int m_paintCount = 0;
};

class wxImageNavigator::ScrollBar : public wxScrollBar {
public:
    ScrollBar(wxWindow* parent, wxImageNavigator* navigator, long style, const wxSize& size);

private:
    void OnScroll(wxScrollEvent& event);
    void OnFocus(wxFocusEvent& event) {}

    wxImageNavigator* m_navigator;
};

class wxImageNavigator::ComboBoxPreviewZoom : public wxChoice {
public:
    ComboBoxPreviewZoom(wxWindow* parent, wxImageNavigator* navigator);

private:
    void OnChoice(wxCommandEvent& event);

    wxImageNavigator* m_navigator;
};

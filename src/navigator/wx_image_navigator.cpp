/*
 * Shows a zoomable, scrollable image preview in wxWidgets windows and turns mouse, keyboard and
 * scroll bar input into calls on the navigator core. Pane images reach the windows as borrowed
 * pointers in view records; a refresh then leads to a paint, which composes background, panes,
 * selection and dividers into one image. Preview windows decide whether a press pans, moves a
 * divider or selects. The current pane, the pane counter and the divider press are file-level
 * variables, shared by all navigators in the process. A layout change rebuilds the preview
 * windows, so pointers to windows or view records must not be kept across it.
 */
#include "navigator/wx_image_navigator.h"

#include <algorithm>
#include <cmath>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/fileconf.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "appframe/message_box.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "navigator/checkerboard.h"
#include "navigator/navigator_drawing.h"
#include "navigator/relayout.h"
#include "navigator/selection_rect_view.h"

namespace {

// The order matters: an entry's position in the zoom choice is used directly as an index into this
// table.
const double kZoomLevels[wxImageNavigator::kZoomLevelCount] = {0.25, 0.5, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 4.0};

// The current view is a pane index that also indexes m_views. The counter hands out those indices
// as preview windows are made and goes back to 0 when they are destroyed.
uint64_t s_currentView = 0;
uint64_t s_viewCounter = 0;
bool s_zoomNoteShown = false;
// What a divider press remembers: the divider, the pointer's screen x and the divider's x.
int s_dividerHit = 0;
int s_dividerPressX = 0;
int s_dividerX = 0;
// -1: ask the keyboard; 0 or 1: what tests say the space bar is.
int s_spaceDownForTesting = -1;
ToolPaletteMaker s_paletteMaker = nullptr;
// How soon a window repaints again while a selection drag runs.
constexpr int kDragRefreshMs = 10;

uint32_t ArgbOf(const wxColour& c)
{
    // The alpha byte is set to opaque because wxColour's three channels alone would leave it 0.
    // Red 255, green 128, blue 0 gives 0xFFFF8000.
    return 0xFF000000u | uint32_t(c.Red()) << 16 | uint32_t(c.Green()) << 8 | uint32_t(c.Blue());
}

int ScrollBarThickness(wxSystemMetric metric)
{
    const int thickness = wxSystemSettings::GetMetric(metric);
    // wxWidgets reports -1 for a metric the platform does not know. Zero is turned into -1 as
    // well, which as a window size means the control's default.
    return thickness > 0 ? thickness : -1;
}

}  // namespace

// ---- wxImageNavigator ----

double wxImageNavigator::GetZoomLevel(int index)
{
    return index >= 0 && index < kZoomLevelCount ? kZoomLevels[index] : 1.0;
}

wxString wxImageNavigator::GetZoomLabel(int index)
{
    // The number is formatted first and the percent sign added after it, so level 0.25 becomes
    // "25%" and level 1.5 becomes "150%".
    return wxString::Format("%s%%", wxString::Format("%.0f", GetZoomLevel(index) * 100));
}

uint64_t wxImageNavigator::GetCurrentView()
{
    return s_currentView;
}

bool wxImageNavigator::IsZoomNoteShown()
{
    return s_zoomNoteShown;
}

void wxImageNavigator::ResetZoomNoteForTesting()
{
    s_zoomNoteShown = false;
}

wxImageNavigator::wxImageNavigator(wxWindow* parent, int overviewWidth, int overviewHeight,
                                   wxWindow* navigationParent, int flags, const wxString& labelText)
    : m_parent(parent)
{
    SetCheckerboardScale(parent->GetContentScaleFactor());
    m_bForceUnderlay = true;
    // The overview may live in another parent than the preview, so the destructor has to destroy
    // it separately from the panel.
    if (flags & kWithNavigationWindow)
        m_navigationWindow = new NavigationWindow(navigationParent ? navigationParent : parent, this,
                                                  wxSize(overviewWidth, overviewHeight));
    m_previewPanel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
                                 "panel");
    m_previewPanel->Bind(wxEVT_SIZE, [](wxSizeEvent& event) { event.Skip(); });
    m_gridParent = m_previewPanel;
    const int verticalWidth = ScrollBarThickness(wxSYS_VSCROLL_X);
    const int horizontalHeight = ScrollBarThickness(wxSYS_HSCROLL_Y);
    if (flags & kWithZoomControls) {
        m_zoomLabel = new wxStaticText(m_previewPanel, wxID_ANY, labelText, wxDefaultPosition, wxDefaultSize, 0,
                                       "staticText");
        m_zoomChoice = new ComboBoxPreviewZoom(m_previewPanel, this);
    }
    m_hScrollBar = new ScrollBar(m_previewPanel, this, wxSB_HORIZONTAL, wxSize(-1, horizontalHeight));
    m_vScrollBar = new ScrollBar(m_previewPanel, this, wxSB_VERTICAL, wxSize(verticalWidth, -1));

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    m_rowSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* bottomSizer = new wxBoxSizer(wxHORIZONTAL);
    mainSizer->Add(m_rowSizer, 1, wxEXPAND);
    mainSizer->Add(bottomSizer, 0, wxEXPAND);
    if (m_zoomLabel)
        bottomSizer->Add(m_zoomLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    if (m_zoomChoice) {
        m_zoomChoice->SetSize(m_zoomChoice->GetBestSize());
        bottomSizer->Add(m_zoomChoice, 0, wxRIGHT, 4);
    }
    bottomSizer->Add(m_hScrollBar, 1, wxALIGN_CENTER_VERTICAL);
    // Keeps the horizontal bar from running under the vertical one at the right. An unknown
    // thickness of -1 counts as 0 here.
    bottomSizer->AddSpacer(std::max(verticalWidth, 0));
    m_previewPanel->SetSizer(mainSizer);
    m_toolSizer = new wxBoxSizer(wxVERTICAL);
    m_toolSizer->Add(m_previewPanel, 1, wxEXPAND);
    // The core's constructor laid the panes out before the windows could exist.
    RebuildPreviewWindows();
    m_rowSizer->Add(m_vScrollBar, 0, wxEXPAND);
    if (m_navigationWindow) {
        const wxSize client = m_navigationWindow->GetClientSize();
        // The client size is passed rather than the requested size, since the sunken border takes
        // some of the window's area.
        SetOverviewSize(uint32_t(std::max(client.x, 0)), uint32_t(std::max(client.y, 0)));
    }
    SetToolMode(0);
}

wxImageNavigator::~wxImageNavigator()
{
    // Rendering ends before any window goes, because render results are shown through the preview
    // and overview windows destroyed below.
    AbortRender();
    // With a null image the overview ignores mouse events and paints nothing, so it no longer
    // touches the image while the rest is taken down.
    if (m_navigationWindow)
        m_navigationWindow->SetImage(nullptr);
    DestroyPreviewWindows();
    // The panel's controls and the overview window call back into the navigator: they go with it.
    if (m_navigationWindow)
        m_navigationWindow->Destroy();
    if (m_previewPanel)
        m_previewPanel->Destroy();
}

// Destroys the windows first and the view records after them. PreviewWindow creates its records
// but does not delete them; the navigator does so here through m_views. Resetting the counter lets
// the next set of windows number its panes from 0 again.
void wxImageNavigator::DestroyPreviewWindows()
{
    // Without the panel its children are gone already.
    if (m_previewPanel)
        for (PreviewWindow* window : m_previewWindows)
            window->Destroy();
    m_previewWindows.clear();
    for (ViewRecord* view : m_views)
        delete view;
    m_views.clear();
    s_viewCounter = 0;
}

bool wxImageNavigator::IsDividerDragging()
{
    return m_bDividerDrag;
}

// Builds a new set of windows for the current rows, columns and views per window, and swaps the
// new grid in for the old one. Selections are lost with the old windows, as each window owns its
// selection view. Does nothing once the panel is gone.
void wxImageNavigator::RebuildPreviewWindows()
{
    if (!m_previewPanel)
        return;
    auto* grid = new wxGridSizer(m_rows, m_columns, 0, 0);
    wxGridSizer* old = m_gridSizer;
    // Detaches the old windows from the grid without deleting them, since DestroyPreviewWindows
    // destroys them next.
    if (old)
        old->Clear(false);
    DestroyPreviewWindows();
    const int windows = m_columns * m_rows;
    // Windows are filled in one after another, so m_views stays in pane order. With 2 columns, 1
    // row and 2 views per window, the first window gets panes 0 and 1 and the second gets 2 and 3.
    for (int i = 0; i < windows; ++i) {
        auto* window = new PreviewWindow(m_previewPanel, this, m_viewsPerWindow);
        window->SetSelectionMode(m_toolMode != 0);
        m_previewWindows.push_back(window);
        for (ViewRecord* view : window->GetViewRecords())
            m_views.push_back(view);
        grid->Add(window, 1, wxEXPAND);
    }
    // Replace deletes the old grid.
    if (old)
        m_rowSizer->Replace(old, grid);
    else
        m_rowSizer->Insert(0, grid, 1, wxEXPAND);
    m_gridSizer = grid;
    grid->Layout();
    m_previewPanel->Layout();
    // A current pane that the new layout no longer has falls back to pane 0. Going from four panes
    // with pane 3 current to two panes selects pane 0 and reports the change.
    const uint64_t next = s_currentView < GetPaneCount() ? s_currentView : 0;
    if (next != s_currentView) {
        s_currentView = next;
        OnCurrentViewChanged();
    }
}

void wxImageNavigator::SetCurrentView(uint64_t index)
{
    if (index == s_currentView)
        return;
    // With a single pane no focus rectangle is drawn, so the index is stored without a repaint and
    // without calling OnCurrentViewChanged.
    if (GetPaneCount() <= 1) {
        s_currentView = index;
        return;
    }
    // The window losing the focus rectangle and the one gaining it both need a repaint; when both
    // panes share a window, one refresh is enough. The refresh only invalidates, so the later
    // paint sees the new index. The range checks cover an index that has no view record.
    PreviewWindow* oldWindow = s_currentView < m_views.size() ? m_views[s_currentView]->window : nullptr;
    if (oldWindow)
        oldWindow->Refresh(false);
    s_currentView = index;
    PreviewWindow* newWindow = index < m_views.size() ? m_views[index]->window : nullptr;
    if (newWindow && newWindow != oldWindow)
        newWindow->Refresh(false);
    OnCurrentViewChanged();
}

// Points the view records at the image to show and invalidates their windows. A negative pane
// means all windows. Otherwise windows without that pane are skipped, but a window that has it
// gets all its views updated.
void wxImageNavigator::RefreshPanes(int64_t pane, bool useQuick)
{
    for (PreviewWindow* window : m_previewWindows) {
        auto& views = window->GetViewRecords();
        if (pane >= 0 && std::none_of(views.begin(), views.end(),
                                      [pane](const ViewRecord* v) { return v->paneIndex == uint64_t(pane); }))
            continue;
        for (ViewRecord* view : views) {
            IxaImage* display = GetPaneImage(view->paneIndex);
            // While a render is pending, the quick image stands in for the pane's own. It is also
            // copied into the pane's image, so a later call that switches back still finds the
            // quick picture wherever nothing has been drawn over it.
            if (useQuick && m_bRenderPending) {
                if (display)
                    m_quickImage.BlitTo(*display, 0, 0);
                view->image = &m_quickImage;
            } else {
                view->image = display;
            }
        }
        if (window->IsShown())
            window->Refresh(false);
    }
}

void wxImageNavigator::ShowOverview(IxaImage* image)
{
    if (!m_navigationWindow)
        return;
    m_navigationWindow->SetImage(image);
    // A client device context draws only on X11; a refresh reaches every back end.
    m_navigationWindow->Refresh(false);
}

void wxImageNavigator::UpdateScrollBars()
{
    if (!m_hScrollBar || !m_vScrollBar)
        return;
    // The relative view position is scaled to zoomed output pixels. With an output 1000 wide, zoom
    // 2, a view starting at 0.25 and a pane 400 wide, the bar gets position 500, thumb 400 and
    // range 2000.
    const IxaRectF v = GetViewRect(NavCoordRelative);
    const float zoom = float(m_zoom);
    const float outW = float(m_outputSize[0]), outH = float(m_outputSize[1]);
    const int paneW = int(m_previewSize[0]), paneH = int(m_previewSize[1]);
    m_hScrollBar->SetScrollbar(int(outW * v.x * zoom), paneW, int(zoom * outW), paneW, true);
    m_vScrollBar->SetScrollbar(int(outH * v.y * zoom), paneH, int(zoom * outH), paneH, true);
}

void wxImageNavigator::OnScroll(ScrollBar* bar)
{
    const int range = bar->GetRange();
    // An empty range would make the division below divide by zero.
    if (range <= 0)
        return;
    // Reverses UpdateScrollBars, but yields the centre of the view instead of its start: position
    // 500, thumb 400 and range 2000 give (500 + 200) / 2000 = 0.35. The axis this bar does not
    // control is passed as -1.
    const double c = double(bar->GetThumbPosition() + bar->GetThumbSize() / 2) / range;
    if (bar->IsVertical())
        SetCentre(-1, c);
    else
        SetCentre(c, -1);
}

void wxImageNavigator::OnZoomChoice(int selection)
{
    if (selection < 0 || selection >= kZoomLevelCount)
        return;
    // The note comes up at most once per run, and only for a level other than the starting one.
    // The zoom is applied after the message box has closed.
    if (selection != kZoomChoiceStart && !s_zoomNoteShown) {
        ShowZoomNote();
        s_zoomNoteShown = true;
    }
    SetZoom(kZoomLevels[selection]);
}

void wxImageNavigator::ShowZoomNote()
{
    MessageDialogOptions options;
    options.checkBoxText = GetTranslation("Don't display this message again");
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    const wxString caption = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
    wxPMessageBox("PreviewZoomWarning",
                  GetTranslation("Note that this option doesn't actually resize the image. It merely magnifies the "
                                 "preview temporarily."),
                  caption, wxOK | wxICON_INFORMATION, top, GetSharedConfig(), &options);
    // Gives back the configuration obtained by GetSharedConfig for the message box; the two calls
    // must stay paired.
    ReleaseSharedConfig();
}

void wxImageNavigator::OnUpdate(wxView* sender, wxObject* hint)
{
    // The document change is handled first, so the buttons below are set from the readiness and
    // selection that result from it.
    OnDocumentChanged(sender, hint);
    if (!m_toolWindow)
        return;
    if (m_toolWindow->HasImageTools()) {
        m_toolWindow->EnableCrop(HasSelection());
        m_toolWindow->EnableImageCommands(IsReady());
    }
    m_toolWindow->EnableLayouts(IsReady());
}

void wxImageNavigator::OnSelectionChanged()
{
    if (m_toolWindow)
        m_toolWindow->EnableCrop(HasSelection());
}

// Mode 0 is the hand tool and any other value a selection tool. The cursor is set from the
// pointer's present position, so it changes at once instead of at the next mouse movement. The
// mode is kept for windows and a palette made later.
void wxImageNavigator::SetToolMode(int mode)
{
    m_toolMode = mode;
    for (PreviewWindow* window : m_previewWindows) {
        window->SetSelectionMode(mode != 0);
        window->Refresh(false);
        if (mode == 0)
            window->ShowHand(false);
        else
            window->ShowToolCursor(window->ScreenToClient(wxGetMousePosition()));
    }
    if (m_toolWindow)
        m_toolWindow->SetToolMode(mode);
}

void wxImageNavigator::SetToolPaletteMaker(ToolPaletteMaker maker)
{
    s_paletteMaker = maker;
}

void wxImageNavigator::CreateToolWindow(bool includeImageTools)
{
    // Without a registered maker there is no palette, and a second call keeps the first one.
    if (!s_paletteMaker || m_toolWindow)
        return;
    m_toolWindow = s_paletteMaker(m_parent, this, includeImageTools);
    if (!m_toolWindow)
        return;
    // The palette spans the preview's width and may be cut off at its right end rather than widen a
    // window whose remembered size is narrower than the row of buttons.
    wxWindow* palette = m_toolWindow->GetPaletteWindow();
    palette->SetMinSize(wxSize(0, palette->GetBestSize().y));
    m_toolSizer->Insert(0, palette, 0, wxEXPAND | wxTOP | wxBOTTOM, 4);
    // The palette is created after the navigator, so it has to be told the tool mode and selection
    // state already in force.
    m_toolWindow->SetToolMode(m_toolMode);
    m_toolWindow->EnableCrop(HasSelection());
}

// ---- Selection ----

void wxImageNavigator::SetSelection(const CropRect& selection)
{
    if (s_currentView >= m_views.size())
        return;
    PreviewWindow* window = m_views[s_currentView]->window;
    // Clearing a window that never had a selection view creates none; only a set rectangle is
    // worth making one for.
    if (window->GetSelectionView(false) || selection.isSet)
        window->GetSelectionView(true)->SetRectSourceCoords(selection);
}

CropRect wxImageNavigator::GetSelection()
{
    if (s_currentView >= m_views.size())
        return CropRect();
    // Unlike HasSelection, this creates the selection view when it is missing, and then returns
    // that view's initial rectangle.
    return m_views[s_currentView]->window->GetSelectionView(true)->GetRect();
}

void wxImageNavigator::ClearSelection()
{
    SetSelection(CropRect());
    // SetSelection does not itself call OnSelectionChanged, so the Crop button's state is brought
    // up to date here.
    OnSelectionChanged();
}

void wxImageNavigator::LockSelectionProportion(int mode)
{
    if (s_currentView >= m_views.size())
        return;
    if (qmSelectionRectView* view = m_views[s_currentView]->window->GetSelectionView(false))
        view->SetProportionLock(mode);
}

bool wxImageNavigator::HasSelection()
{
    return s_currentView < m_views.size() && m_views[s_currentView]->window->HasSelection();
}

void wxImageNavigator::StopAnimation()
{
    for (PreviewWindow* window : m_previewWindows)
        if (window->HasSelection())
            window->GetSelectionView(false)->StopAnimation();
}

// ---- NavigationWindow ----

wxImageNavigator::NavigationWindow::NavigationWindow(wxWindow* parent, wxImageNavigator* navigator,
                                                     const wxSize& size)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, size, wxBORDER_SUNKEN | wxCLIP_CHILDREN | wxTAB_TRAVERSAL,
                wxDefaultValidator, "control"),
      m_navigator(navigator)
{
    SetMinSize(size);
    SetCursor(wxCursor(wxCURSOR_SIZING));
    // Background erasing is switched off, here and by the empty erase handler, so the window does
    // not flash between erasing and painting.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &NavigationWindow::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_SIZE, [](wxSizeEvent& event) { event.Skip(); });
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN,
                             wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MOUSEWHEEL})
        Bind(type, &NavigationWindow::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &NavigationWindow::OnCaptureLost, this);
}

void wxImageNavigator::NavigationWindow::OnPaint(wxPaintEvent&)
{
    // The paint context is created even without an image: on Windows it is what marks the area as
    // painted, and without it paint events would keep coming.
    wxPaintDC dc(this);
    if (m_image)
        DrawIxaImageRect(*m_image, dc, IxaRect(0, 0, m_image->GetWidth(), m_image->GetHeight()), 0, 0);
}

void wxImageNavigator::NavigationWindow::OnMouse(wxMouseEvent& event)
{
    // Pans by dragging in the overview. A press captures the mouse so that the drag goes on
    // outside the window, and a drag without capture is ignored because its press did not happen
    // here. BeginDrag gets false here and true from a preview window, which tells the two kinds of
    // drag apart.
    if (!m_image)
        return;
    if (event.LeftDown()) {
        if (!HasCapture())
            CaptureMouse();
        m_navigator->BeginDrag(event.GetX(), event.GetY(), false);
    } else if (event.LeftUp()) {
        if (HasCapture())
            ReleaseMouse();
        m_navigator->EndDrag();
    } else if (event.Dragging()) {
        if (!HasCapture())
            return;
        m_navigator->DragToGuarded(event.GetX(), event.GetY());
    } else if (event.Moving()) {
        return;
    }
    event.Skip();
}

void wxImageNavigator::NavigationWindow::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // After a lost capture the button release may never arrive here, so the drag is ended now.
    m_navigator->EndDrag();
}

// ---- PreviewWindow ----

wxImageNavigator::PreviewWindow::PreviewWindow(wxWindow* parent, wxImageNavigator* navigator, int views)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxBORDER_SUNKEN | wxCLIP_CHILDREN | wxTAB_TRAVERSAL, wxDefaultValidator, "control"),
      m_navigator(navigator)
{
    // Each view takes the next pane index and an equal share of the width: two views start at
    // fractions 0 and 0.5, three at 0, 0.33 and 0.67. The records are deleted by the navigator,
    // not by this window.
    for (int i = 0; i < views; ++i) {
        auto* view = new ViewRecord;
        view->paneIndex = s_viewCounter++;
        view->window = this;
        view->navigator = navigator;
        view->image = navigator->GetPaneImage(view->paneIndex);
        view->left = float(i) / float(views);
        m_views.push_back(view);
    }
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PreviewWindow::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN,
                             wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MOUSEWHEEL,
                             wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
        Bind(type, &PreviewWindow::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &PreviewWindow::OnCaptureLost, this);
    Bind(wxEVT_IDLE, &PreviewWindow::OnIdle, this);
    Bind(wxEVT_SIZE, &PreviewWindow::OnSize, this);
    Bind(wxEVT_CHAR, &PreviewWindow::OnChar, this);
    m_dragRefresh = new wxTimer();
    // The timer handles its own event, so it must be deleted before the window it refreshes is
    // gone; the destructor does so.
    m_dragRefresh->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(false); });
}

wxImageNavigator::PreviewWindow::~PreviewWindow()
{
    // wxWidgets does not allow a window to be destroyed while it holds the mouse capture.
    if (HasCapture())
        ReleaseMouse();
    delete m_dragRefresh;
    delete m_selectionView;
}

qmSelectionRectView* wxImageNavigator::PreviewWindow::GetSelectionView(bool create)
{
    if (!m_selectionView && create)
        m_selectionView = new qmSelectionRectView(this, m_navigator);
    return m_selectionView;
}

bool wxImageNavigator::PreviewWindow::HasSelection() const
{
    // A rectangle counts only while the navigator is ready, whereas the view's own HasSelection,
    // used for drawing and for the Escape key, does not ask for that.
    return m_selectionView && m_navigator->IsReady() && m_selectionView->HasSelection();
}

void wxImageNavigator::PreviewWindow::ShowToolCursor(const wxPoint& pos)
{
    // Mode 0 means no selection drag is running. Only then does an existing rectangle choose the
    // cursor by what lies under the pointer; otherwise the cross is shown.
    if (m_selectionView && m_selectionView->HasSelection() && m_selectionView->GetMode() == 0)
        m_selectionView->UpdateCursor(pos);
    else
        SetCursor(wxCursor(wxCURSOR_CROSS));
}

void wxImageNavigator::PreviewWindow::OnChar(wxKeyEvent& event)
{
    // Escape is consumed only when there is a rectangle to clear. Otherwise it is passed on, so
    // that a dialog around the preview can still react to it.
    if (event.GetKeyCode() == WXK_ESCAPE && m_selectionView && m_selectionView->HasSelection()) {
        m_navigator->ClearSelection();
        return;
    }
    event.Skip();
}

void wxImageNavigator::PreviewWindow::SetSpaceDownForTesting(int state)
{
    s_spaceDownForTesting = state;
}

bool wxImageNavigator::PreviewWindow::IsSpaceDown() const
{
    return s_spaceDownForTesting >= 0 ? s_spaceDownForTesting != 0 : wxGetKeyState(WXK_SPACE);
}

void wxImageNavigator::PreviewWindow::GetViewSpan(int index, int width, int& left, int& right) const
{
    const int n = int(m_views.size());
    // Inner edges stay kDividerGap away from the divider, while the window's outer edges have no
    // gap. With two views, a width of 400 and a split at 0.5, view 0 covers 0 to 200 - kDividerGap
    // and view 1 covers 200 + kDividerGap to 400.
    left = index > 0 ? int(float(width) * m_views[index]->left) + kDividerGap : 0;
    right = index < n - 1 ? int(float(width) * m_views[index + 1]->left) - kDividerGap : width;
}

int wxImageNavigator::PreviewWindow::GetViewAt(int x) const
{
    const int width = GetClientSize().x;
    for (int i = 0; i < int(m_views.size()); ++i) {
        int left = 0, right = 0;
        GetViewSpan(i, width, left, right);
        if (x >= left && x < right)
            return i;
    }
    // A point in a divider's gap or outside the window belongs to no span and is counted as view
    // 0.
    return 0;
}

int wxImageNavigator::PreviewWindow::GetDividerAt(int x) const
{
    const int width = GetClientSize().x;
    // Divider i is the left edge of view i, so numbering starts at 1 and 0 can mean that no
    // divider is near.
    for (int i = 1; i < int(m_views.size()); ++i)
        if (std::abs(x - int(float(width) * m_views[i]->left)) < kDividerGrab)
            return i;
    return 0;
}

void wxImageNavigator::PreviewWindow::ShowHand(bool closed)
{
    wxCursor& cursor = closed ? m_closedHand : m_openHand;
    // Each hand cursor is made on first use and kept, since this runs on nearly every mouse
    // movement with the hand tool.
    if (!cursor.IsOk())
        cursor = wxCursor(MakeHandImage(closed));
    SetCursor(cursor);
}

void wxImageNavigator::PreviewWindow::DrawPane(ViewRecord& view, IxaImage& canvas, const IxaRect& rect)
{
    if (!view.image || rect.width <= 0 || rect.height <= 0)
        return;
    // Source and target use the same coordinates, so views side by side show neighbouring parts of
    // one scene instead of each starting at its own left edge. Moving a divider thus uncovers more
    // of one image and less of the other.
    view.image->BlitRect(rect, canvas, rect.x, rect.y);
    const IxaRect& lines = m_navigator->GetRenderedLines();
    // Marks how far the running render has come in its pane. The line's row is turned into window
    // pixels: zoom 2, 102 finished lines and a view starting at y -50 give 2 * 100 - 50 = 150.
    if (view.paneIndex == m_navigator->GetPaneIndex() && m_navigator->IsRendering() && lines.height > 0) {
        const IxaRect viewRect = RoundNavRect(m_navigator->GetViewRect(NavCoordPreview));
        const int y = int(m_navigator->GetZoom() * (lines.height - 2) + viewRect.y);
        DashedLine(canvas, false, GetContentScaleFactor()).Draw(rect.x, y, rect.x + rect.width, y, DashedLine::kPhaseXor);
    }
    if (view.paneIndex == s_currentView && !m_navigator->IsDividerDragging() && m_navigator->GetPaneCount() >= 2) {
        // The focus rectangle of the current pane, 2 pixels inside.
        DashedLine focus(canvas, false, 1.0);
        const int l = rect.x + 2, t = rect.y + 2, r = rect.x + rect.width - 2, b = rect.y + rect.height - 2;
        focus.Draw(l, t, r, t, 0);
        focus.Draw(l, b - 1, r, b - 1, 0);
        focus.Draw(l, t + 1, l, b - 1, 0);
        focus.Draw(r - 1, t + 1, r - 1, b - 1, 0);
    }
}

void wxImageNavigator::PreviewWindow::Compose(IxaImage& canvas)
{
    const wxSize size = GetClientSize();
    // At least one pixel each way is asked for, as a window can have an empty client area during
    // layout. If the image cannot be created, nothing is drawn into it.
    if (!canvas.Create(std::max(size.x, 1), std::max(size.y, 1), PixelFormat(IxaImageNavigator::kDisplayFormatId)))
        return;
    canvas.Fill(ArgbOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    const int n = int(m_views.size());
    for (int i = 0; i < n; ++i) {
        int left = 0, right = 0;
        GetViewSpan(i, size.x, left, right);
        DrawPane(*m_views[i], canvas, IxaRect(left, 0, right - left, size.y));
    }
    const uint32_t shadow = ArgbOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    const uint32_t face = ArgbOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    const uint32_t highlight = ArgbOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    // The phase is subtracted from 8, so the offset falls as the phase rises: phase 3 is drawn
    // with 5. The selection goes over the panes but under the dividers, which are drawn last.
    if (m_selectionView && m_selectionView->HasSelection())
        m_selectionView->Draw(canvas, 8 - m_selectionView->GetAntsPhase(), true);
    // Each divider is six columns wide, starting at the right end of the view before it. From left
    // to right they are shadow, face, highlight, highlight, face and shadow, which gives a raised
    // bar.
    for (int i = 0; i + 1 < n; ++i) {
        int left = 0, e = 0;
        GetViewSpan(i, size.x, left, e);
        const int h = size.y;
        const std::pair<int, uint32_t> lines[] = {{e, shadow},     {e + 5, shadow},    {e + 1, face},
                                                  {e + 4, face},   {e + 2, highlight}, {e + 3, highlight}};
        for (const auto& line : lines)
            canvas.DrawVLine(line.first, 0, h - 1, line.second);
    }
}

void wxImageNavigator::PreviewWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    ++m_paintCount;
    IxaImage canvas(PixelFormat(IxaImageNavigator::kDisplayFormatId));
    Compose(canvas);
    DrawIxaImage(canvas, dc, 0, 0);
    // During a selection drag each paint schedules the next one, so repainting goes on even when
    // the mouse rests. The chain ends by itself with the first paint after the mode returns to
    // idle.
    if (m_selectionView && m_selectionView->GetMode() != 0 && !m_dragRefresh->IsRunning())
        m_dragRefresh->StartOnce(kDragRefreshMs);
}

void wxImageNavigator::PreviewWindow::EndPan()
{
    if (HasCapture())
        ReleaseMouse();
    m_navigator->EndDrag();
    // The space state is 0 when the space bar plays no part, 1 while it lends the hand tool, and 2
    // during a pan begun that way. The pan ends here, but only OnIdle goes back to 0, once the key
    // is up.
    if (m_spaceState == 2)
        m_spaceState = 1;
    ShowHand(false);
}

void wxImageNavigator::PreviewWindow::OnMouse(wxMouseEvent& event)
{
    // Skipped first so that wxWidgets' default handling, such as taking the focus on a click,
    // still happens whichever branch returns.
    event.Skip();
    if (event.Entering() || event.Leaving() || !m_navigator->IsReady())
        return;
    bool handTool;
    // The hand is in use when it is the chosen tool or while the space bar lends it to the
    // selection tool. Once lent, it stays until OnIdle sees the key released, so letting go of the
    // key during a pan does not turn it into a selection.
    if (m_spaceState != 0) {
        handTool = true;
    } else if (m_bSelectionMode && IsSpaceDown()) {
        m_spaceState = 1;
        handTool = true;
    } else {
        handTool = !m_bSelectionMode;
    }
    const int width = std::max(GetClientSize().x, 1);
    const bool dragging = event.Dragging();
    int divider = 0;
    // The divider under the pointer is looked up only outside a drag. A press there decides for
    // the whole drag whether it moves a divider, however far the pointer strays from it.
    if (!dragging) {
        divider = GetDividerAt(event.GetX());
        if (event.LeftDown())
            m_navigator->SetDividerDrag(divider != 0);
        if (divider)
            SetCursor(wxCursor(wxCURSOR_SIZEWE));
        else if (handTool)
            ShowHand(false);
        else
            ShowToolCursor(event.GetPosition());
    }
    // The selection tool gets the event unless a divider is being dragged. A press first makes the
    // pane under it current, because the selection calls of the navigator work on the current
    // pane's window.
    if (!handTool && !m_navigator->GetDividerDrag()) {
        if (event.LeftDown())
            m_navigator->SetCurrentView(m_views[GetViewAt(event.GetX())]->paneIndex);
        GetSelectionView(true)->OnMouse(event);
        return;
    }
    if (dragging && HasCapture()) {
        if (m_navigator->GetDividerDrag() && s_dividerHit > 0 && s_dividerHit < int(m_views.size())) {
            // Movement is measured from the press in screen coordinates, so the divider does not
            // jump to the pointer. With a width of 400, a divider at 200 and the pointer moved 40
            // right, the fraction is 240 / 400 = 0.6. It is kept within 0 to 1.
            const int screenX = ClientToScreen(event.GetPosition()).x;
            const float fraction = float(s_dividerX + screenX - s_dividerPressX) / float(width);
            m_views[s_dividerHit]->left = std::min(std::max(fraction, 0.0f), 1.0f);
            Refresh(true);
        } else {
            ShowHand(true);
            m_navigator->DragToGuarded(event.GetX(), event.GetY());
        }
    } else if (event.LeftDown()) {
        // State 2 is entered only for a pan; pressing on a divider while the space bar is down
        // leaves the state at 1.
        if (!divider && m_spaceState == 1)
            m_spaceState = 2;
        if (!HasCapture())
            CaptureMouse();
        if (!divider) {
            ShowHand(true);
            m_navigator->SetCurrentView(m_views[GetViewAt(event.GetX())]->paneIndex);
            m_navigator->BeginDrag(event.GetX(), event.GetY(), true);
        } else {
            s_dividerHit = divider;
            s_dividerPressX = ClientToScreen(event.GetPosition()).x;
            s_dividerX = int(float(width) * m_views[divider]->left);
        }
    } else if (event.LeftUp()) {
        // The flag is cleared before the repaint, as DrawPane leaves out the focus rectangle while
        // a divider is being dragged.
        if (m_navigator->GetDividerDrag()) {
            m_navigator->SetDividerDrag(false);
            Refresh(true);
        }
        EndPan();
    }
}

void wxImageNavigator::PreviewWindow::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Ends whichever drag the capture served, since its release may never arrive. The space state
    // is checked too, because with it the selection tool may have been panning.
    if (!m_bSelectionMode || m_spaceState != 0)
        EndPan();
    else if (m_selectionView && m_selectionView->GetMode() != 0)
        m_selectionView->EndSelection(ScreenToClient(wxGetMousePosition()));
}

void wxImageNavigator::PreviewWindow::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // Follows the space bar by polling in idle time, so the cursor changes even when the mouse is
    // still or another window has the keyboard focus. During a drag the state is left alone.
    if (!m_bSelectionMode || m_navigator->IsDragging())
        return;
    const bool down = IsSpaceDown();
    if (down && m_spaceState == 0) {
        ShowHand(false);
        m_spaceState = 1;
    } else if (!down && m_spaceState == 1) {
        ShowToolCursor(ScreenToClient(wxGetMousePosition()));
        m_spaceState = 0;
    }
}

void wxImageNavigator::PreviewWindow::OnSize(wxSizeEvent& event)
{
    event.Skip();
    const wxSize client = GetClientSize();
    // Only a real change of a non-empty client area reaches the navigator, and none during a
    // relayout, so repeated size events do not set the preview size again.
    if (client.x > 0 && client.y > 0 && !IsRelayoutInProgress() &&
        (client.x != m_lastClientSize[0] || client.y != m_lastClientSize[1]))
        m_navigator->SetPreviewSize(uint32_t(client.x), uint32_t(client.y));
    m_lastClientSize[0] = client.x;
    m_lastClientSize[1] = client.y;
}

// ---- ScrollBar and ComboBoxPreviewZoom ----

wxImageNavigator::ScrollBar::ScrollBar(wxWindow* parent, wxImageNavigator* navigator, long style, const wxSize& size)
    : wxScrollBar(parent, wxID_ANY, wxDefaultPosition, size, style, wxDefaultValidator, "scrollBar"),
      m_navigator(navigator)
{
    // The different scroll events share one handler, which reads the position from the bar itself,
    // so the preview follows the thumb during a drag as well as after it.
    Bind(wxEVT_SCROLL_TOP, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_BOTTOM, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_LINEUP, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_LINEDOWN, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_PAGEUP, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_PAGEDOWN, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_THUMBTRACK, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_THUMBRELEASE, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SCROLL_CHANGED, &ScrollBar::OnScroll, this);
    Bind(wxEVT_SET_FOCUS, &ScrollBar::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &ScrollBar::OnFocus, this);
}

void wxImageNavigator::ScrollBar::OnScroll(wxScrollEvent&)
{
    m_navigator->OnScroll(this);
}

wxImageNavigator::ComboBoxPreviewZoom::ComboBoxPreviewZoom(wxWindow* parent, wxImageNavigator* navigator)
    : wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, "choice"),
      m_navigator(navigator)
{
    for (int i = 0; i < kZoomLevelCount; ++i)
        Append(GetZoomLabel(i));
    // Setting the choice from code sends no wxEVT_CHOICE, so the starting level triggers neither a
    // zoom nor the note.
    SetSelection(kZoomChoiceStart);
    Bind(wxEVT_CHOICE, &ComboBoxPreviewZoom::OnChoice, this);
}

void wxImageNavigator::ComboBoxPreviewZoom::OnChoice(wxCommandEvent& event)
{
    m_navigator->OnZoomChoice(event.GetSelection());
}

/*
 * Runs the main dialog: a settings column on the left, a preview with a progress gauge on the
 * right, and the commands that act on them. MainPanel builds the controls and writes the
 * navigator, views, gauge and buttons into the frame, so the frame's constructor creates it before
 * touching any of these. Menu, key and button events arrive at the frame, which passes them to the
 * navigator or the main window services, while a timer polls the render. Closing stops the timer
 * and preview first, then sets the closed flag and deletes the views; handlers test that flag or
 * null pointers because events can still arrive later.
 */
#include "ui/main_frame.h"

#include "appframe/bundle_resources.h"
#include "appframe/dialog_helpers.h"
#include "appframe/help_files.h"
#include "appframe/image_app/image_app.h"
#include "appframe/product_info.h"
#include "appframe/translation.h"
#include "appframe/window_geometry.h"
#include "documents/resize_document.h"
#include "documents/size_value_text.h"
#include "foundation/size_units.h"
#include "navigator/mn_image_navigator.h"
#include "navigator/relayout.h"
#include "ui/collapse_button_renderer.h"
#include "ui/collapsible_pane.h"
#include "ui/main_frame_views.h"
#include "ui/main_menu_bar.h"
#include "ui/main_window_services.h"
#include "ui/size_method_views.h"
#include "ui/tool_palette.h"

#include <wx/accel.h>
#include <wx/cmdproc.h>
#include <wx/collpane.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statline.h>

#include <algorithm>
#include <cmath>

namespace {

// One flag for the whole process, not one per window: the constructor clears it, OnClose sets it,
// and it can still be read once the window is gone.
bool s_closed = false;

// Each row is id, modifier flags, key. InstallAccelerators turns the rows into accelerators whose
// commands arrive in OnMenu, so an id added here needs a case there or a handler further along.
const MainMenuKey kMenuKeys[] = {
    {wxID_UNDO, wxACCEL_CTRL, 'Z'},
    {wxID_REDO, wxACCEL_CTRL | wxACCEL_SHIFT, 'Z'},
    {wxID_HELP, wxACCEL_NORMAL, WXK_F1},
    {wxID_PREFERENCES, wxACCEL_CTRL, ','},
    {kMenuExampleImage, wxACCEL_CTRL, 'E'},
    {kMenuSelectionTool, wxACCEL_CTRL, 'M'},
    {kMenuCrop, wxACCEL_CTRL, 'K'},
    {kMenuClearSelection, wxACCEL_CTRL, 'D'},
    {kMenuFlipHorizontal, wxACCEL_CTRL, 'H'},
    {kMenuFlipVertical, wxACCEL_CTRL | wxACCEL_SHIFT, 'H'},
    {kMenuRotateLeft, wxACCEL_CTRL, 'L'},
    {kMenuRotateRight, wxACCEL_CTRL, 'R'},
    {kMenuResetImage, wxACCEL_CTRL | wxACCEL_SHIFT, 'R'},
    {kMenuRenderNow, wxACCEL_NORMAL, WXK_F5},
    {kMenuAutoPreview, wxACCEL_CTRL | wxACCEL_SHIFT, 'P'},
    {kMenuCheckForUpdates, wxACCEL_CTRL, 'U'},
    {wxID_PRINT, wxACCEL_CTRL, 'P'},
};

// A view leaves its old document before joining another; the toolkit's own SetDocument only joins.
void AttachView(wxView* view, wxDocument* doc)
{
    // Null is normal here: OnClose clears the view pointers, and the destructor calls SetDocument
    // again afterwards.
    if (!view)
        return;
    wxDocument* old = view->GetDocument();
    if (old == doc)
        return;
    // Must happen before SetDocument, which overwrites the view's document pointer; the old
    // document would otherwise keep the view in its list. With a null doc the view just leaves.
    if (old)
        old->RemoveView(view);
    view->SetDocument(doc);
}

wxCommandProcessor* OnlyDocumentCommands()
{
    // Without such a document the result is null, and OnMenu then lets undo and redo do nothing.
    FilterDoc* document = GetMainWindowServices().GetOnlyBatchDoc();
    return document ? document->GetCommandProcessor() : nullptr;
}

// A checkable menu item tells the state it now shows; a key or a posted command carries none (it
// would always read as unchecked), so it switches the setting over.
bool AutoPreviewAfter(const wxCommandEvent& event, bool current)
{
    // With auto preview on, Ctrl+Shift+P has no menu as its event object and gives false. A click
    // on a checkable item gives the state the item shows, whatever `current` is.
    if (auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject())) {
        const wxMenuItem* item = menu->FindItem(event.GetId());
        if (item && item->IsCheckable())
            return event.IsChecked();
    }
    return !current;
}

}  // namespace

// These entries are searched before the wxDialog ones, and the wxID_ANY rows catch every button
// and menu command that reaches the window. A handler that does not call Skip therefore keeps the
// dialog's own handling from running.
wxBEGIN_EVENT_TABLE(MainFrame, wxDialog)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_CHAR_HOOK(MainFrame::OnCharHook)
    EVT_BUTTON(wxID_ANY, MainFrame::OnButton)
    EVT_COLLAPSIBLEPANE_CHANGED(wxID_ANY, MainFrame::OnPaneChanged)
    EVT_MENU(wxID_ANY, MainFrame::OnMenu)
    EVT_TIMER(kRenderTimerId, MainFrame::OnTimer)
wxEND_EVENT_TABLE()

wxSize ComputeInitialMainFrameSize(const wxSize& display)
{
    // Each side is limited on its own: a 1920x1080 display gives 800x700, a 1280x600 one gives
    // 800x600.
    return wxSize(std::min(display.x, 800), std::min(display.y, 700));
}

int ComputePreviewGaugeValue(float fraction, int range)
{
    // The cast drops the fraction, so the bar is full only at 1.0: with a range of 100, 0.999
    // gives 99. Nothing is clamped here; callers pass 0 to 1.
    return static_cast<int>(static_cast<float>(range) * fraction);
}

const MainMenuKey* GetMainMenuKeys(size_t& count)
{
    // The caller gets a pointer to the static table and must not free it; the count follows the
    // table when rows are added.
    count = sizeof(kMenuKeys) / sizeof(kMenuKeys[0]);
    return kMenuKeys;
}

wxString GetExampleImagePath()
{
    // An empty result stands for both a missing resource folder and a missing file, so callers
    // need only one test.
    wxFileName file = GetBundleResourcesDir();
    if (!file.IsOk())
        return wxString();
    file.SetFullName("example.jpg");
    return file.FileExists() ? file.GetFullPath() : wxString();
}

void OpenExampleImage()
{
    // Does nothing when the file is missing; the menu command checks the path itself first so that
    // it can warn the user.
    const wxString path = GetExampleImagePath();
    if (!path.empty())
        GetMainWindowServices().OpenFile(path, true);
}

wxString MainFrame::GetGeometryName()
{
    // Automation and ordinary runs remember their window placement under separate names. The
    // constructor restores and OnClose saves with this name, so both must get the same answer
    // within one run.
    return GetMainWindowServices().IsAutomationSession() ? "Automation" : "Export";
}

bool MainFrame::IsClosed()
{
    return s_closed;
}

MainFrame::MainFrame(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, wxID_ANY, wxEmptyString, pos, size,
               wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX |
                   (parent ? wxFRAME_FLOAT_ON_PARENT : 0),
               "dialog")
{
    // An earlier window in the same process may have left this true, and then OnMenu and OnClose
    // would return at once for the new one.
    s_closed = false;
    InstallCollapseButtonRenderer();
    // Fills m_navigator, m_sizeView, m_gauge and the other parts of this frame as a side effect;
    // the lines below use them without a null test.
    m_panel = new MainPanel(this, this);
    m_navigator->SetAutoPreview(true);

    MainWindowServices& services = GetMainWindowServices();
    qmImageApp* app = services.GetImageApp();
    wxString word;
    // With no stored word, neither the application nor the view is touched and both keep the units
    // they have.
    if (services.ReadAppSetting(kSettingSizeUnit, word, wxEmptyString)) {
        // The default is set beforehand because the result of the parse is not looked at.
        SizeUnit unit = GetDefaultUnit(GetUnitChoiceGroup());
        ParseUnitName(word, &unit, GetUnitChoiceGroup());
        if (app)
            app->SetSizeUnit(unit);
        m_sizeView->SetSizeUnit(unit);
    }
    if (services.ReadAppSetting(kSettingDensityUnit, word, wxEmptyString)) {
        SizeUnit unit = GetDefaultResolutionUnit();
        ParseUnitName(word, &unit, GroupResolution);
        if (app)
            app->SetResolutionUnit(unit);
        m_sizeView->SetResolutionUnit(unit);
    }

    auto* top = new wxBoxSizer(wxVERTICAL);
    // A desktop run has no host whose menus and windows deliver commands and files: the window carries
    // its own menu bar and takes dropped files.
    if (services.IsDesktopSession()) {
        // Stays null outside a desktop session; InstallAccelerators reads that to decide whether
        // to add the desktop keys, so the menu bar has to exist before that call.
        m_menuBar = new MainMenuBar(this, services.IsAutomationSession());
        top->Add(m_menuBar, 0, wxEXPAND, 0);
        if (!services.IsAutomationSession())
            SetDropTarget(new MainFrameDropTarget);
    }
    top->Add(m_panel, 1, wxEXPAND, 0);
    SetSizer(top);
    top->SetSizeHints(this);
    Fit();

    // The whole display, not its work area: the window manager (if any) keeps it inside.
    const wxRect display = wxDisplay(0u).GetGeometry();
    // Only a starting size. RestoreWindowGeometry runs at the very end of the constructor so that
    // a remembered placement comes after this one.
    SetSize(ComputeInitialMainFrameSize(display.GetSize()));

    AssignMnemonics(m_panel, wxEmptyString);
    m_gauge->SetValue(0);
    // Ticks arrive through the event loop, so OnTimer polls the render on the main thread.
    // SaveSettings deletes the timer on a normal close, the destructor otherwise.
    m_renderTimer = new wxTimer(this, kRenderTimerId);
    m_renderTimer->Start(kRenderPollMs, wxTIMER_CONTINUOUS);
    m_frameView = new mnFrameView(this);
    InstallAccelerators();
    // There is a single progress target for the program, which is why the destructor and OnClose
    // clear it only while it still points to this window.
    SetPreviewProgressTarget(this);
    RestoreWindowGeometry(this, false, GetGeometryName());
}

MainFrame::~MainFrame()
{
    // A window destroyed without its close handler (a test, a failed start) still lets go of all.
    delete m_renderTimer;
    m_renderTimer = nullptr;
    if (GetPreviewProgressTarget() == this)
        SetPreviewProgressTarget(nullptr);
    // The close handler deleted and cleared these; whatever is left goes here.
    SetDocument(nullptr);
    // After a normal close these are null and the deletes do nothing. Otherwise the views have
    // just left their document, and they go while the child windows still exist, since the toolkit
    // destroys those after this body.
    delete m_navigator;
    delete m_frameView;
    delete m_originalView;
    delete m_sizeView;
    delete m_methodView;
}

void MainFrame::InstallAccelerators()
{
    // A window has one accelerator table and setting another replaces it, so the common and the
    // desktop keys are gathered into one list first.
    size_t count = 0;
    const MainMenuKey* keys = GetMainMenuKeys(count);
    std::vector<wxAcceleratorEntry> entries;
    for (size_t i = 0; i < count; ++i)
        entries.emplace_back(keys[i].flags, keys[i].key, keys[i].id);
    if (m_menuBar) {
        keys = MainMenuBar::GetDesktopKeys(GetMainWindowServices().IsAutomationSession(), count);
        for (size_t i = 0; i < count; ++i)
            entries.emplace_back(keys[i].flags, keys[i].key, keys[i].id);
    }
    // The table copies the entries, so the local vector may go when the method returns.
    SetAcceleratorTable(wxAcceleratorTable(int(entries.size()), entries.data()));
}

void MainFrame::UpdateTitle(const wxString& title)
{
    SetTitle(title);
}

void MainFrame::SetDocument(wxDocument* doc)
{
    // All five views move together. Null detaches them, which OnClose and the destructor do before
    // deleting any.
    AttachView(m_navigator, doc);
    AttachView(m_frameView, doc);
    AttachView(m_originalView, doc);
    AttachView(m_sizeView, doc);
    AttachView(m_methodView, doc);
}

void MainFrame::BeginPreviewProgress()
{
    if (m_gauge)
        m_gauge->SetValue(0);
}

void MainFrame::SetPreviewProgress(float fraction)
{
    if (m_gauge)
        m_gauge->SetValue(ComputePreviewGaugeValue(fraction, m_gauge->GetRange()));
}

void MainFrame::EndPreviewProgress()
{
    // Back to zero rather than left full, so that an idle window shows an empty bar.
    if (m_gauge)
        m_gauge->SetValue(0);
}

void MainFrame::OnPaneChanged(wxCollapsiblePaneEvent& event)
{
    // The whole panel is laid out, not just the pane, because the size and method views below it
    // in the column move when it folds or unfolds.
    ForceRelayout(m_panel);
}

void MainFrame::OnCharHook(wxKeyEvent& event)
{
    // The dialog's own Escape is Cancel, which ends the window and its work: a selection drawn in the
    // preview is taken back first, and only Escape without one goes on to Cancel.
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && m_navigator && m_navigator->HasSelection()) {
        // Returning without Skip uses up the key, so the dialog does not also cancel. Escape with
        // a modifier does not come this way.
        m_navigator->ClearSelection();
        return;
    }
    event.Skip();
}

void MainFrame::OnButton(wxCommandEvent& event)
{
    // The render is aborted before Skip lets the dialog carry out its own Cancel. The null test
    // matters after OnClose, which has already deleted the navigator.
    if (event.GetId() == wxID_CANCEL) {
        if (m_navigator)
            m_navigator->AbortRender();
        event.Skip();
    } else if (event.GetId() == wxID_OK) {
        // Called with the same event, so whether OnOK calls Skip decides whether the dialog goes
        // on to end itself.
        OnOK(event);
    } else if (m_aboutButton && event.GetEventObject() == m_aboutButton) {
        // The About button was created with wxID_ANY and has no fixed id to compare, so it is
        // recognised by its object.
        ShowAbout();
    } else {
        event.Skip();
    }
}

void MainFrame::OnOK(wxCommandEvent& event)
{
    MainWindowServices& services = GetMainWindowServices();
    if (!services.IsAutomationSession()) {
        // A failed or cancelled save keeps the window open with its preview.
        if (!services.SaveImageCondAskName())
            return;
    } else {
        // The host run ends the window whatever its result.
        services.RunHostJob();
    }
    // Comes after the save on purpose: a save that was cancelled has returned above without Skip,
    // leaving both the window and its render running.
    if (m_navigator)
        m_navigator->AbortRender();
    event.Skip();
}

void MainFrame::OnMenu(wxCommandEvent& event)
{
    // The application sees every id after the window.
    event.Skip();
    // A command that arrives after the close handler took the window down has nothing to act on.
    if (s_closed)
        return;
    MainWindowServices& services = GetMainWindowServices();
    // The commands are split in two: those in this first switch need no navigator and return
    // directly, the rest fall through to the null test and the second switch.
    switch (event.GetId()) {
    case wxID_UNDO:
        if (wxCommandProcessor* commands = OnlyDocumentCommands())
            commands->Undo();
        return;
    case wxID_REDO:
        if (wxCommandProcessor* commands = OnlyDocumentCommands())
            commands->Redo();
        return;
    case wxID_HELP:
        ShowHelp(wxEmptyString);
        return;
    case wxID_PREFERENCES: {
        // The application's main window is preferred as parent; this dialog serves when there is
        // no application object.
        qmApp* app = services.GetImageApp();
        services.ShowPreferences(app ? app->GetMainWindow() : this);
        return;
    }
    case kMenuExampleImage:
        if (!GetExampleImagePath().empty())
            OpenExampleImage();
        else
            ShowWarning(GetTranslation("Could not find example image."), this, wxEmptyString);
        return;
    case kMenuCheckForUpdates:
        services.CheckForUpdatesNow();
        return;
    case wxID_PRINT:
        services.PrintImage();
        return;
    default:
        break;
    }
    // The rest act on the preview, which is gone once the window closed.
    if (!m_navigator)
        return;
    switch (event.GetId()) {
    case kMenuSelectionTool:
        m_navigator->UseSelectionTool(0);
        break;
    case kMenuCrop:
        m_navigator->Crop(true);
        break;
    case kMenuClearSelection:
        m_navigator->ClearSelection();
        break;
    case kMenuFlipHorizontal:
        m_navigator->FlipHorizontal();
        break;
    case kMenuFlipVertical:
        m_navigator->FlipVertical();
        break;
    case kMenuRotateLeft:
        m_navigator->RotateLeft();
        break;
    case kMenuRotateRight:
        m_navigator->RotateRight();
        break;
    case kMenuResetImage:
        m_navigator->ResetImage();
        break;
    case kMenuRenderNow:
        m_navigator->RenderNow();
        break;
    case kMenuAutoPreview:
        m_navigator->SetAutoPreview(AutoPreviewAfter(event, m_navigator->IsAutoPreview()));
        break;
    default:
        break;
    }
}

void MainFrame::OnTimer(wxTimerEvent& event)
{
    if (m_navigator)
        m_navigator->PollRender();
}

void MainFrame::ShowAbout()
{
    qmImageApp* app = GetMainWindowServices().GetImageApp();
    if (!app)
        return;
    // The projects the product stands on.
    wxArrayString thanks;
    thanks.Add("wxWidgets");
    thanks.Add("libjpeg-turbo");
    thanks.Add("Little CMS");
    app->ShowAboutBox(app->GetMainWindow() ? app->GetMainWindow() : this, app->GetFullName(), thanks, wxArrayString());
}

void MainFrame::SaveSettings()
{
    // The timer goes first, so no tick polls the render while StopPreview below runs events.
    // Clearing the pointer makes the destructor's later delete harmless.
    delete m_renderTimer;
    m_renderTimer = nullptr;
    MainWindowServices& services = GetMainWindowServices();
    qmImageApp* app = services.GetImageApp();
    // Without an application object there are no units to read, and the stored settings keep their
    // old words. The names written here are the ones the constructor parses at the next start.
    if (app) {
        services.WriteAppSetting(kSettingSizeUnit, GetUnitName(SizeUnit(app->GetSizeUnit()), true));
        services.WriteAppSetting(kSettingDensityUnit, GetUnitName(SizeUnit(app->GetResolutionUnit()), true));
    }
    services.StopPreview();
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // A repeated close ends here without Skip, so the toolkit's close handling is not run a second
    // time for it.
    if (s_closed)
        return;
    SaveSettings();
    // Stopping the preview may run events, among them another close.
    if (s_closed)
        return;
    // Saved before anything is taken apart, while the window still has its contents and size.
    SaveWindowGeometry(this, GetGeometryName());
    // Set before the views go, so that a menu command or another close arriving during the
    // teardown turns back at once.
    s_closed = true;
    SetDocument(nullptr);
    delete m_navigator;
    // Cleared right after the delete because OnTimer, OnCharHook, OnButton and the destructor all
    // test this pointer.
    m_navigator = nullptr;
    delete m_frameView;
    m_frameView = nullptr;
    delete m_originalView;
    m_originalView = nullptr;
    delete m_sizeView;
    m_sizeView = nullptr;
    delete m_methodView;
    m_methodView = nullptr;
    if (GetPreviewProgressTarget() == this)
        SetPreviewProgressTarget(nullptr);
    // The batch is released only after the views have left their document and are gone, so none of
    // them still refers to it.
    GetMainWindowServices().ReleaseBatch();
    // The dialog's default close handling sends a Cancel command, which comes back through
    // OnButton with m_navigator already null.
    event.Skip();
}

namespace {

// The scrolled settings column. Its width is asked again at every layout from the panels it holds,
// not taken once from what they wanted while the window was built: the method page appears only once
// a document is shown, and a column sized before that squeezes the page's rows (number fields cut
// short, sliders too narrow to use).
class SettingsColumn : public wxScrolled<wxPanel> {
public:
    explicit SettingsColumn(wxWindow* parent)
        : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxHSCROLL | wxVSCROLL | wxTAB_TRAVERSAL | wxBORDER_NONE, "panel")
    {
    }

    wxSize GetMinSize() const override
    {
        // The base's minimum stays the lower limit; the children can only widen it. If the widest
        // shown child wants 300 and the scroll bar takes 16, the column asks for 300 + 8 + 16 =
        // 324.
        wxSize size = wxScrolled<wxPanel>::GetMinSize();
        int widest = 0;
        for (const wxWindow* child : GetChildren()) {
            if (child->IsShown())
                widest = std::max(widest, child->GetBestSize().x);
        }
        if (widest > 0) {
            // The content's right margin, and room for the vertical scroll bar a long page brings.
            const int scrollBar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
            // The metric is -1 when the platform does not know it, hence the limit at zero above.
            size.x = std::max(size.x, widest + kSettingsRightMargin + scrollBar);
        }
        return size;
    }

    // Used both in the width above and as the sizer border in MainPanel; the two must agree or the
    // rows lose that many pixels.
    static constexpr int kSettingsRightMargin = 8;
};

}  // namespace

MainPanel::MainPanel(wxWindow* parent, MainFrame* owner)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel")
{
    // The controls are created first and put into sizers afterwards. Creation order is also the
    // Tab order among siblings, so moving a line here changes how the keyboard walks through the
    // window.
    const bool automation = GetMainWindowServices().IsAutomationSession();
    m_scrolled = new SettingsColumn(this);
    // A horizontal rate of 0 turns sideways scrolling off, so content wider than the column could
    // not be reached; GetMinSize keeps the column wide enough. Vertically it scrolls in steps of
    // 16 pixels.
    m_scrolled->SetScrollRate(0, 16);

    auto* pane = new mnCollapsiblePane(m_scrolled, wxID_ANY, GetTranslation("Original Image"), "Original Image");
    m_pane = pane;
    wxWindow* inner = pane->GetPane();
    owner->m_originalView = new mnOriginalView(inner, false);
    // The navigator belongs to this panel, but its overview goes into the collapsible pane beside
    // the original view and folds away with it.
    owner->m_navigator = mnImageNavigator::Create(this, mnImageNavigator::kOverviewWidth,
                                                  mnImageNavigator::kOverviewHeight, inner);
    // A run on the host document shows the layout buttons alone.
    InstallToolPaletteMaker();
    owner->m_navigator->CreateToolWindow(!automation);
    // Makes the gauge as thick as a horizontal scroll bar. A metric of 0 is turned into -1, and an
    // unknown metric is -1 already; both mean the default height.
    const int scrollHeight = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y);
    owner->m_gauge = new wxGauge(this, wxID_ANY, MainFrame::kGaugeRange, wxDefaultPosition,
                                 wxSize(-1, scrollHeight ? scrollHeight : -1), wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator,
                                 "gauge");
    owner->m_sizeView = new mnDestSizeView(m_scrolled, !automation);
    owner->m_methodView = new mnMethodView(m_scrolled);
    owner->m_okButton = new wxButton(this, wxID_OK, GetTranslation("OK"), wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "button");
    owner->m_aboutButton = new wxButton(this, wxID_ANY, GetTranslation("About"), wxDefaultPosition, wxDefaultSize, 0,
                                        wxDefaultValidator, "button");
    owner->m_cancelButton = new wxButton(this, wxID_CANCEL, GetTranslation("Cancel"), wxDefaultPosition,
                                         wxDefaultSize, 0, wxDefaultValidator, "button");

    auto* paneContent = new wxBoxSizer(wxHORIZONTAL);
    paneContent->Add(owner->m_originalView->GetPanel(), 1, wxEXPAND | wxRIGHT, 2);
    if (owner->m_navigator->GetNavigationWindow())
        paneContent->Add(owner->m_navigator->GetNavigationWindow(), 0, wxALIGN_CENTRE_VERTICAL, 0);
    inner->SetSizer(paneContent);
    // The pane sized itself for its remembered state before it had content.
    pane->Collapse(pane->IsCollapsed());

    auto* settings = new wxBoxSizer(wxVERTICAL);
    settings->Add(pane, 0, wxEXPAND, 0);
    settings->Add(owner->m_sizeView->GetPanel(), 0, wxEXPAND, 0);
    settings->Add(owner->m_methodView->GetPanel(), 1, wxEXPAND, 0);
    auto* scrolledContent = new wxBoxSizer(wxVERTICAL);
    scrolledContent->Add(settings, 1, wxEXPAND | wxRIGHT, SettingsColumn::kSettingsRightMargin);
    m_scrolled->SetSizer(scrolledContent);

    // Three columns that share the spare width equally, with the buttons aligned left, centre and
    // right, keep OK and Cancel at the edges and About between them.
    auto* buttons = new wxFlexGridSizer(3, 0, 0);
    buttons->Add(owner->m_okButton, 0, 0);
    buttons->Add(owner->m_aboutButton, 0, wxALIGN_CENTRE_HORIZONTAL);
    buttons->Add(owner->m_cancelButton, 0, wxALIGN_RIGHT);
    for (int column = 0; column < 3; ++column)
        buttons->AddGrowableCol(column, 1);

    auto* left = new wxBoxSizer(wxVERTICAL);
    // Stretches in height only. Without wxEXPAND the column gets exactly the width that
    // SettingsColumn::GetMinSize asks for, even when the button row is wider.
    left->Add(m_scrolled, 1, 0, 0);
    left->AddSpacer(4);
    left->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    left->AddSpacer(12);

    auto* navigatorRow = new wxBoxSizer(wxHORIZONTAL);
    // The added sizer becomes the property of this row and is deleted with it, so the navigator
    // must not delete it while the panel lives.
    navigatorRow->Add(owner->m_navigator->GetToolSizer(), 1, wxEXPAND, 0);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(navigatorRow, 1, wxEXPAND, 0);
    right->Add(owner->m_gauge, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Proportion 0 here against 1 for the right side: widening the window enlarges the preview and
    // leaves the settings column at its own width.
    row->Add(left, 0, wxEXPAND | wxRIGHT, 4);
    row->Add(right, 1, wxEXPAND, 0);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
                    wxEXPAND, 0);
    // The only stretching item in this sizer, so the 3 acts just as a 1 would.
    panelSizer->Add(row, 3, wxEXPAND | wxLEFT | wxRIGHT, 4);
    panelSizer->AddSpacer(2);
    // The panel now owns the whole tree of nested sizers built above and deletes it with itself.
    SetSizer(panelSizer);
}

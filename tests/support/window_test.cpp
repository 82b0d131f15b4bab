/*
 * Drives real windows from the thread that also runs the event loop, so nothing happens on screen
 * unless a helper pumps events. Most waits go through PumpUntil, which alternates PumpPending with
 * a test of the condition. A modal dialog blocks the test in its own loop, so RunWhenShown works
 * from inside that loop by posting itself again. Controls are driven by command events made here,
 * menus by GTK functions looked up at run time.
 */
#include "support/window_test.h"

#include "support/test_support.h"

#include <wx/evtloop.h>
#include <wx/menu.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <dlfcn.h>

namespace testsupport {

void PumpPending()
{
    // Without an active loop the native events are skipped, but the application's pending and idle
    // events are still handled.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // Bounded: a window that keeps invalidating itself must not keep a test here for ever.
    for (int i = 0; loop && i < 10000 && loop->Pending(); ++i)
        loop->Dispatch();
    if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Pumping and testing come before the deadline check, so the condition is tested at least
        // once even with a time-out of 0, and one that has just come true wins over an expired
        // deadline.
        PumpPending();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Blocks only until the next native event or 10 ms, whichever comes first.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->DispatchTimeout(10);
    }
}

bool ShowAndWait(wxTopLevelWindow* window, int timeoutMs)
{
    bool painted = false;
    auto onPaint = [&painted](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    };
    // Bound before Show so that the first paint cannot be missed. The handler skips the event, so
    // the window still paints itself.
    window->Bind(wxEVT_PAINT, onPaint);
    window->Show();
    window->Raise();
    window->Refresh();
    const bool ok = PumpUntil([&] { return painted && window->IsShownOnScreen(); }, timeoutMs);
    // The handler refers to a local variable, so it must be gone before this function returns. The
    // toolkit finds it by the functor object, hence the same onPaint as in Bind.
    window->Unbind(wxEVT_PAINT, onPaint);
    // Let the children finish their own first paint and size events as well.
    PumpPending();
    return ok;
}

wxPoint ScreenCentre(const wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    return window->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
}

bool SendCommandEvent(wxWindow* window, wxEventType type, int intValue, const wxString& text)
{
    wxCommandEvent event(type, window->GetId());
    // Set by hand because no control sends this event; handlers that ask for the event's object
    // get the window as usual.
    event.SetEventObject(window);
    event.SetInt(intValue);
    event.SetString(text);
    return window->ProcessWindowEvent(event);
}

bool SendChoiceSelection(wxChoice* choice, int item)
{
    // SetSelection sends no event of its own, so the handlers run once, from the call below. An
    // item of -1 clears the choice and sends an empty text.
    choice->SetSelection(item);
    return SendCommandEvent(choice, wxEVT_CHOICE, item, item >= 0 ? choice->GetString(item) : wxString());
}

bool SendButtonClick(wxButton* button)
{
    return SendCommandEvent(button, wxEVT_BUTTON);
}

bool SendCheckBox(wxCheckBox* checkBox, bool checked)
{
    checkBox->SetValue(checked);
    return SendCommandEvent(checkBox, wxEVT_CHECKBOX, checked ? 1 : 0);
}

CommandEventRecorder::CommandEventRecorder(wxWindow* window, wxEventType type)
    : m_window(window), m_type(type)
{
    window->Bind(wxEventTypeTag<wxCommandEvent>(type), &CommandEventRecorder::OnEvent, this);
}

CommandEventRecorder::~CommandEventRecorder()
{
    // The weak reference turns null when the window is destroyed, so a recorder may outlive its
    // window.
    if (m_window)
        m_window->Unbind(wxEventTypeTag<wxCommandEvent>(m_type), &CommandEventRecorder::OnEvent, this);
}

void CommandEventRecorder::OnEvent(wxCommandEvent& event)
{
    ++m_count;
    m_lastInt = event.GetInt();
    m_lastString = event.GetString();
    m_lastSource = event.GetEventObject();
    // Passes the event on; without this the recorder would swallow it and change what the test
    // observes.
    event.Skip();
}

bool CommandEventRecorder::WaitFor(int n, int timeoutMs)
{
    return PumpUntil([&] { return m_count >= n; }, timeoutMs);
}

ModalDialogScript::ModalDialogScript(std::function<int(wxDialog*)> onEnter) : m_onEnter(std::move(onEnter))
{
    // Registered only once m_onEnter is in place, since a dialog may reach Enter from here on.
    Register();
}

ModalDialogScript::~ModalDialogScript()
{
    Unregister();
}

int ModalDialogScript::Enter(wxDialog* dialog)
{
    ++m_entered;
    // Without a callback, dialogs are only counted and run normally.
    return m_onEnter ? m_onEnter(dialog) : wxID_NONE;
}

namespace {

// Posted again and again until the dialog is up: the modal loop starts only after Enter returned.
void PollUntilShown(wxWeakRef<wxDialog> dialog, std::shared_ptr<bool> painted, std::function<void()> action,
                    std::chrono::steady_clock::time_point deadline)
{
    // The dialog was destroyed in the meantime: polling ends without running the action and
    // without a failure.
    if (!dialog)
        return;
    // IsModal shows that the dialog's loop has begun, so the action can end it; being shown is not
    // enough, as the first paint may still be due.
    if (dialog->IsModal() && dialog->IsShownOnScreen() && *painted) {
        action();
        return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the dialog \"" << dialog->GetTitle().utf8_string() << "\" never appeared";
        dialog->EndModal(wxID_CANCEL);
        return;
    }
    wxTheApp->CallAfter([=] {
        // Waits up to 10 ms for a native event, so the reposting does not spin and the paint being
        // waited for can arrive.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->DispatchTimeout(10);
        PollUntilShown(dialog, painted, action, deadline);
    });
}

}  // namespace

void RunWhenShown(wxDialog* dialog, std::function<void()> action, int timeoutMs)
{
    // Shared because the paint handler stays bound to the dialog after this function, and even the
    // polling, has finished.
    auto painted = std::make_shared<bool>(false);
    dialog->Bind(wxEVT_PAINT, [painted](wxPaintEvent& event) {
        *painted = true;
        event.Skip();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    wxWeakRef<wxDialog> weak(dialog);
    // Returns at once; call it before ShowModal, whose loop then runs the posted function. The
    // deadline counts from here, not from the dialog's appearance.
    wxTheApp->CallAfter([=] { PollUntilShown(weak, painted, action, deadline); });
}

namespace {

// The native calls behind a click, looked up in the GTK library the toolkit loaded (the tests do not
// compile against its headers).
template <typename Function>
Function NativeCall(const char* name)
{
    // Gives null when no loaded library has the name, which callers must check. Nothing verifies
    // that Function matches the real signature.
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool ClickMenuItem(wxMenuItem* item)
{
    static const auto activate = NativeCall<void (*)(void*)>("gtk_menu_item_activate");
    if (!activate || !item || !item->GetMenuItem())
        return false;
    activate(item->GetMenuItem());
    return true;
}

bool OpenBarMenu(wxMenuBar* bar, size_t index)
{
    static const auto select = NativeCall<void (*)(void*, void*)>("gtk_menu_shell_select_item");
    // m_owner is passed below as the native item to select, so a menu without one cannot be opened
    // this way.
    if (!select || !bar || index >= bar->GetMenuCount() || !bar->GetMenu(index)->m_owner)
        return false;
    select(bar->GetHandle(), bar->GetMenu(index)->m_owner);
    return true;
}

bool CloseBarMenus(wxMenuBar* bar)
{
    static const auto deactivate = NativeCall<void (*)(void*)>("gtk_menu_shell_deactivate");
    if (!deactivate || !bar)
        return false;
    deactivate(bar->GetHandle());
    return true;
}

bool IsMenuShown(wxMenu* menu)
{
    static const auto mapped = NativeCall<int (*)(void*)>("gtk_widget_get_mapped");
    // False also when the GTK function was not found, so a false answer alone does not prove that
    // the menu is closed.
    return mapped && menu && menu->m_menu && mapped(menu->m_menu) != 0;
}

std::string ScreenshotPath(const std::string& name)
{
    const char* folder = std::getenv("MAGNORA_SCREENS");
    if (!folder || !*folder)
        folder = MAGNORA_SCREENS_DIR;
    std::error_code ec;
    // An error is not reported here; it shows when the picture cannot be written.
    std::filesystem::create_directories(folder, ec);
    return std::string(folder) + "/" + name + ".png";
}

bool SaveScreenshot(wxWindow* window, const std::string& name)
{
    if (!window)
        return false;
    // Let everything that is queued paint first.
    window->Update();
    PumpPending();
    const wxRect area = window->GetScreenRect();
    if (area.IsEmpty())
        return false;
    const std::string path = ScreenshotPath(name);
    // The toolkit's screen context can hand back what it read the first time (a second picture in one
    // process then repeats the first): ImageMagick reads the X server afresh on every call.
    if (HaveTool("import")) {
        // A 640 by 480 window at (50, 50) gives "640x480+50+50". The crop is taken from the root
        // window, so anything covering the window is in the picture too.
        const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                                 std::to_string(area.x) + "+" + std::to_string(area.y);
        // If import fails, the toolkit's own copy below is tried instead.
        if (RunTool({"import", "-silent", "-window", "root", "-crop", crop, "+repage", path}).exitCode == 0)
            return true;
    }
    wxBitmap picture(area.width, area.height, 24);
    {
        // The inner scope ends the memory context, which releases the bitmap before it is
        // converted.
        wxScreenDC screen;
        wxMemoryDC memory(picture);
        memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    // Added only when missing; wxImage takes ownership of the handler.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    return picture.ConvertToImage().SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
}

void WindowTest::SetUp()
{
    m_frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Window test"), wxPoint(50, 50),
                          wxSize(640, 480));
    ASSERT_TRUE(ShowAndWait(m_frame)) << "the test frame never appeared on screen";
}

void WindowTest::TearDown()
{
    // A copy: destruction may edit the toolkit's list while we walk it.
    const std::vector<wxWindow*> open(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    // Destroying a top-level window is deferred: it leaves the toolkit's list only once events are
    // pumped, hence the wait below.
    for (wxWindow* window : open)
        window->Destroy();
    // The frame was among the windows just destroyed, so frame() must not hand it out any more.
    m_frame = nullptr;
    EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.empty(); }))
        << "top-level windows outlived the test";
}

}  // namespace testsupport

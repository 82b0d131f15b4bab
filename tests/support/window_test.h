// Helpers for tests that open windows. The program's main (window_test_main.cpp) starts the toolkit
// once per process in a private HOME; ctest runs every case in its own process, so settings and
// windows never carry over from one case to the next. Everything here runs on the main thread.
// Waiting is always for a condition, pumped through the toolkit's event loop and bounded by a
// time-out, never a bare sleep; a helper that gives up returns false so the test can say what failed.
#pragma once

#include "support/condition_wait.h"

#include <gtest/gtest.h>
#include <wx/wx.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

#include <functional>
#include <string>

namespace testsupport {

// The private home folder (HOME; XDG_CONFIG_HOME is its ".config") made for this test process.
const std::string& WindowTestHome();

// Makes the process's application object before the toolkit starts. The harness's own version makes
// a minimal application whose OnInit only answers true. A program that needs its own application class
// defines this function in one of its test sources (not in a library: the harness's version would be
// linked instead); its OnInit runs before the first test and must not parse the command line, which
// belongs to GoogleTest. The harness owns and deletes the object.
wxApp* CreateTestApp();

// Handles what is queued now: native events, pending toolkit events, idle handlers, delayed deletions.
void PumpPending();

// Runs the event loop until condition() holds; false when timeoutMs passed first.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = kHangBoundMs);

// Shows a top-level window, raises it and waits until it has been painted on screen; needed before
// wxUIActionSimulator can hit it. False when no paint arrived in time.
bool ShowAndWait(wxTopLevelWindow* window, int timeoutMs = kHangBoundMs);

// Centre of a window in screen coordinates, where the simulator's mouse should go.
wxPoint ScreenCentre(const wxWindow* window);

// What the toolkit does when the user acts on a control: change its state, then process the command
// event through the control's handlers (so it propagates to the parents). True when a handler took it.
bool SendChoiceSelection(wxChoice* choice, int item);
bool SendButtonClick(wxButton* button);
bool SendCheckBox(wxCheckBox* checkBox, bool checked);
bool SendCommandEvent(wxWindow* window, wxEventType type, int intValue = 0,
                      const wxString& text = wxString());

// What the toolkit does when the user clicks a menu item: the item's native "activate" signal (a check
// item turns over first, a disabled one does nothing), whichever window the menu belongs to. And a
// menu of a bar opened (as a click on its title opens it) and all of the bar's menus closed again.
// False when the native calls are not there.
bool ClickMenuItem(wxMenuItem* item);
bool OpenBarMenu(wxMenuBar* bar, size_t index);
bool CloseBarMenus(wxMenuBar* bar);
// True while the menu is mapped on screen (open).
bool IsMenuShown(wxMenu* menu);

// Records the command events of one type reaching a window (typically a parent), passing them on.
class CommandEventRecorder {
public:
    CommandEventRecorder(wxWindow* window, wxEventType type);
    ~CommandEventRecorder();
    CommandEventRecorder(const CommandEventRecorder&) = delete;
    CommandEventRecorder& operator=(const CommandEventRecorder&) = delete;

    int count() const { return m_count; }
    int lastInt() const { return m_lastInt; }
    const wxString& lastString() const { return m_lastString; }
    wxObject* lastSource() const { return m_lastSource; }
    // Waits until at least n events have arrived.
    bool WaitFor(int n, int timeoutMs = kHangBoundMs);

private:
    void OnEvent(wxCommandEvent& event);

    wxWeakRef<wxWindow> m_window;
    wxEventType m_type;
    int m_count = 0;
    int m_lastInt = 0;
    wxString m_lastString;
    wxObject* m_lastSource = nullptr;
};

// Scripts the modal dialogs a test makes run: while it exists, every dialog about to run modally is
// handed to `onEnter`. A result other than wxID_NONE ends the dialog at once with that result, unshown
// (the only way to answer the toolkit's native dialogs); wxID_NONE lets it run for real, typically
// after RunWhenShown has queued what the user does, so the dialog's own button handling runs.
class ModalDialogScript : public wxModalDialogHook {
public:
    explicit ModalDialogScript(std::function<int(wxDialog*)> onEnter);
    ~ModalDialogScript() override;
    ModalDialogScript(const ModalDialogScript&) = delete;
    ModalDialogScript& operator=(const ModalDialogScript&) = delete;

    // Dialogs that were about to run modally since the script began.
    int entered() const { return m_entered; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override {}

private:
    std::function<int(wxDialog*)> m_onEnter;
    int m_entered = 0;
};

// Runs `action` inside the dialog's modal loop once the dialog is shown on screen and painted.
// A dialog that never appears within timeoutMs gets a test failure and is ended with wxID_CANCEL.
void RunWhenShown(wxDialog* dialog, std::function<void()> action, int timeoutMs = kHangBoundMs);

// Saves what the screen shows of a window as "<name>.png" in the folder for pictures to review
// (build/screens of the source tree, or MAGNORA_SCREENS when set). False when the picture could not
// be taken or written.
bool SaveScreenshot(wxWindow* window, const std::string& name);
// Where SaveScreenshot puts "<name>.png" (the folder is made when missing), for pictures taken otherwise.
std::string ScreenshotPath(const std::string& name);

// Fixture: every test gets a shown frame to put windows in; at the end every top-level window still
// open is destroyed and the event loop pumped until they are gone.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    wxFrame* frame() const { return m_frame; }

private:
    wxFrame* m_frame = nullptr;
};

}  // namespace testsupport

// Main of every window-test program: gives the process a private HOME and its own X server, starts
// the toolkit, runs the GoogleTest cases inside an active event loop, then shuts everything down.
// Listing the tests (as ctest's discovery does) needs no display and starts no toolkit.
//
// Why a server of its own: ctest runs many window programs at once, and on one shared server their
// frames stack over each other and share one pointer and one keyboard focus, so a simulated click or
// key press lands in whichever process mapped a window last. MAGNORA_WINDOW_TEST_DISPLAY=shared keeps
// the inherited DISPLAY instead (to watch a test on a desktop); so does a machine without Xvfb.
#include "foundation/threads.h"
#include "support/private_display.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/evtloop.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace testsupport {
namespace {

// Static so that the folder also goes when a test ends the process with exit().
std::unique_ptr<TempDir> s_home;

void MakePrivateHome()
{
    s_home = std::make_unique<TempDir>();
    const std::string& home = s_home->path();
    // Everything the toolkit, GTK or our settings code might write lands inside the folder.
    const struct {
        const char* variable;
        const char* subfolder;
    } kFolders[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
    };
    for (const auto& folder : kFolders) {
        const std::string path = home + folder.subfolder;
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        setenv(folder.variable, path.c_str(), 1);
    }
    // GTK's settings would otherwise go to the desktop's shared dconf database.
    setenv("GSETTINGS_BACKEND", "memory", 1);
}

std::unique_ptr<PrivateDisplay> s_display;

void ChooseDisplay()
{
    const char* choice = std::getenv("MAGNORA_WINDOW_TEST_DISPLAY");
    if (choice && std::strcmp(choice, "shared") == 0)
        return;
    s_display = std::make_unique<PrivateDisplay>();
    if (!s_display->Start()) {
        s_display.reset();
        std::fprintf(stderr, "could not start a private Xvfb; using DISPLAY=%s\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
        return;
    }
    setenv("DISPLAY", s_display->name().c_str(), 1);
    unsetenv("XAUTHORITY");
}

// A toolkit assertion inside a test is a test failure, not a dialog box waiting for a click.
void ReportToolkitAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                         const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion \"" << condition.utf8_str().data() << "\" failed in "
        << function.utf8_str().data() << ": " << message.utf8_str().data();
}

class WindowTestApp : public wxApp {
public:
    // The base class would parse the command line, which belongs to GoogleTest here.
    bool OnInit() override { return true; }
};

}  // namespace

// Weak, so that a test program needing an application class of its own (one that filters events or
// handles events of its own types) replaces it by defining the function in one of its test sources.
__attribute__((weak)) wxApp* CreateTestApp()
{
    return new WindowTestApp;
}

const std::string& WindowTestHome()
{
    static const std::string empty;
    return s_home ? s_home->path() : empty;
}

}  // namespace testsupport

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // The cases wait for the threads they start (the preview's render thread among them), whatever
    // priority those ask for; the tests of priorities turn this off around themselves.
    IxaThread::SetKeepCreatorsPriority(true);
    testsupport::MakePrivateHome();
    // What GTK needs to behave the same on every machine: X11 even where Wayland is around, no
    // accessibility bus to wait for, scroll bars that take their space.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_OVERLAY_SCROLLING", "0", 1);
    testsupport::ChooseDisplay();
    wxApp::SetInstance(testsupport::CreateTestApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "window tests need an X display: install Xvfb or run them under xvfb-run\n");
        testsupport::s_display.reset();
        testsupport::s_home.reset();
        return 1;
    }
    // Log messages go to the test output instead of message boxes shown at idle time.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(testsupport::ReportToolkitAssert);

    int result = 1;
    if (wxTheApp->CallOnInit()) {
        {
            // An active loop lets CallAfter, wxYield and the pump helpers work as in the program.
            wxGUIEventLoop loop;
            wxEventLoopActivator activate(&loop);
            result = RUN_ALL_TESTS();
            testsupport::PumpPending();
        }
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    delete wxLog::SetActiveTarget(nullptr);
    testsupport::s_display.reset();
    testsupport::s_home.reset();
    return result;
}

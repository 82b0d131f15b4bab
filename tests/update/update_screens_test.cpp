// Pictures of the update check's windows for review (label "screens", build/screens/update-*.png):
// the start-up question, the update dialog with its details hidden and shown, the two kinds of
// upgrade box, the busy notice and the preferences' "Check for Updates" page.
#include "update/update_test_helpers.h"

#include "appframe/settings_store.h"
#include "foundation/base64.h"
#include "support/window_test.h"
#include "ui/preferences_dialog.h"
#include "update/update_dialogs.h"
#include "update/update_prefs_panel.h"
#include "update/update_reminders.h"

#include <wx/busyinfo.h>
#include <wx/notebook.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

using testsupport::ModalDialogScript;
using testsupport::RunWhenShown;
using testsupport::SaveScreenshot;

TEST(Screens, UpdateReminder)
{
    updatetest::UpdateWorld world;
    // The hook is asked before the dialog shows; wxID_NONE lets it open for real, so the picture
    // has to be taken and the dialog ended from inside its own modal loop.
    ModalDialogScript script([](wxDialog* dialog) {
        RunWhenShown(dialog, [dialog] {
            EXPECT_TRUE(SaveScreenshot(dialog, "update-reminder"));
            dialog->EndModal(wxID_NO);
        });
        return static_cast<int>(wxID_NONE);
    });
    // The interval is in milliseconds: 30 days are 2,592,000,000, hence the long long. The fresh
    // world holds no last check, which makes the question due.
    EXPECT_EQ(AskCheckForUpdates(30LL * 86400000), kDeclined);
    EXPECT_EQ(script.entered(), 1);
}

TEST(Screens, UpdateDialogDetails)
{
    qmUpdateDialog dialog("An update has been found.\n\nDo you want to go to the download page?",
                          "Magnora Pro 7.2 is out.<br>Faster enlargement on graphics cards.<br>Fixes for TIFF files.");
    // Queued before ShowModal, which does not return until EndModal is called; without the latter
    // the test would hang.
    RunWhenShown(&dialog, [&] {
        EXPECT_TRUE(SaveScreenshot(&dialog, "update-details-hidden"));
        testsupport::SendButtonClick(dialog.GetDetailsButton());
        testsupport::PumpUntil([&] { return dialog.GetDetailsText()->IsShownOnScreen(); });
        EXPECT_TRUE(SaveScreenshot(&dialog, "update-details-shown"));
        dialog.EndModal(wxID_NO);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_NO);
}

TEST(Screens, UpdatePreferencesPage)
{
    updatetest::UpdateWorld world;
    // The dialog gets its fourth page from this maker, so it has to be in place before the dialog
    // is built.
    SetPreferencesUpdatePageMaker([](wxWindow* parent) { return qmUpdatePrefsPanel::Create(parent); });
    {
        mnPrefsDialog dialog(nullptr);
        ASSERT_EQ(dialog.GetNotebook()->GetPageCount(), 4u);
        dialog.GetNotebook()->SetSelection(3);
        RunWhenShown(&dialog, [&] {
            EXPECT_TRUE(SaveScreenshot(&dialog, "update-preferences-page"));
            dialog.EndModal(wxID_CANCEL);
        });
        dialog.ShowModal();
    }
    // The maker and the remembered pages outlive the dialog; both are put back so that later tests
    // start without them. The inner block has destroyed the dialog by then.
    SetPreferencesUpdatePageMaker(nullptr);
    ResetRememberedPreferencesPages();
}

// The upgrade box is the desktop's own message dialog (GTK's, run in GTK's loop): the toolkit neither
// paints it nor ends it. The few GTK calls needed to see it mapped, picture it and answer it are
// looked up in the process, which loaded GTK with the toolkit; this program has no GTK headers.
struct GtkCalls {
    // GDK writes through a pointer to this, so it has to match GdkRectangle: four ints in this
    // order.
    struct Rect {
        int x, y, width, height;
    };
    int (*widgetGetMapped)(void*) = nullptr;
    void* (*widgetGetWindow)(void*) = nullptr;
    void (*windowGetFrameExtents)(void*, Rect*) = nullptr;
    void (*dialogResponse)(void*, int) = nullptr;
    int (*contextIteration)(void*, int) = nullptr;

    GtkCalls()
    {
        // dlsym yields null for a name the process does not hold, so ok() has to be asked before
        // any of these pointers is called.
        widgetGetMapped = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
        widgetGetWindow = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
        windowGetFrameExtents =
            reinterpret_cast<void (*)(void*, Rect*)>(dlsym(RTLD_DEFAULT, "gdk_window_get_frame_extents"));
        dialogResponse = reinterpret_cast<void (*)(void*, int)>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        contextIteration = reinterpret_cast<int (*)(void*, int)>(dlsym(RTLD_DEFAULT, "g_main_context_iteration"));
    }
    bool ok() const
    {
        return widgetGetMapped && widgetGetWindow && windowGetFrameExtents && dialogResponse && contextIteration;
    }
};

constexpr int kGtkResponseDeleteEvent = -4;

void PictureUpgradeBox(const std::string& notice, const std::string& name)
{
    const GtkCalls gtk;
    ASSERT_TRUE(gtk.ok());
    ASSERT_TOOLS("import");
    updatetest::UpdateWorld world;
    SetUpgradeInfo(wxString::FromUTF8(Base64Encode(notice.data(), notice.size(), true).c_str()));
    bool pictured = false;
    ModalDialogScript script([&](wxDialog* dialog) {
        // The box is not open yet when the script runs, so the work is queued for its loop.
        // Capturing locals by reference holds because ShowUpgradeInformation below blocks until
        // the box is answered.
        wxTheApp->CallAfter([&, dialog] {
            void* widget = dialog->GetHandle();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Each turn handles only what is ready and returns at once, so the deadline is checked
            // again; ten seconds without a mapped box fail the test instead of hanging it.
            while (!(widget && gtk.widgetGetMapped(widget)) && std::chrono::steady_clock::now() < deadline)
                gtk.contextIteration(nullptr, 0);
            // Mapped: let it draw what is queued.
            for (int i = 0; i < 100 && gtk.contextIteration(nullptr, 0); ++i) {
            }
            // A box that did not map is not pictured, but it is still answered below, since
            // otherwise its loop would go on and ShowUpgradeInformation would not return.
            if (widget && gtk.widgetGetMapped(widget)) {
                GtkCalls::Rect area{};
                gtk.windowGetFrameExtents(gtk.widgetGetWindow(widget), &area);
                const std::string path = testsupport::ScreenshotPath(name);
                // The frame's extents are in root coordinates, so they crop a picture of the whole
                // screen: 400 by 150 at 120, 80 gives 400x150+120+80.
                const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                                         std::to_string(area.x) + "+" + std::to_string(area.y);
                pictured = testsupport::RunTool({"import", "-silent", "-window", "root", "-crop", crop, "+repage", path})
                               .exitCode == 0;
            }
            // As the title bar's close box answers it.
            if (widget)
                gtk.dialogResponse(widget, kGtkResponseDeleteEvent);
        });
        return static_cast<int>(wxID_NONE);
    });
    EXPECT_TRUE(ShowUpgradeInformation());
    EXPECT_TRUE(pictured);
}

TEST(Screens, UpgradeInformation)
{
    PictureUpgradeBox("^Magnora Pro 8 is here, with twice the detail at every size.", "update-upgrade-information");
}

TEST(Screens, UpgradeQuestion)
{
    PictureUpgradeBox("Magnora Pro 8 is here, with twice the detail at every size.", "update-upgrade-question");
}

TEST(Screens, BusyNotice)
{
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Magnora", wxPoint(50, 50), wxSize(640, 480));
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    // Taken before the busy notice exists: wxBusyInfo does not hand out its window, so the one
    // missing from this list must be it.
    const std::vector<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    {
        wxBusyInfo busy("Checking for updates...", frame);
        wxWindow* notice = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (std::find(before.begin(), before.end(), window) == before.end())
                notice = window;
        ASSERT_NE(notice, nullptr);
        testsupport::PumpUntil([&] { return notice->IsShownOnScreen(); });
        EXPECT_TRUE(SaveScreenshot(notice, "update-busy"));
    }
    // Destroy() defers the deletion of a top-level window, so pending events are run to finish it
    // inside this test.
    frame->Destroy();
    testsupport::PumpPending();
}

}  // namespace

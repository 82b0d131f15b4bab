// Checks of the window-test harness itself: the private home, the pump and the display round trip.
#include "support/window_test.h"

#include <wx/stdpaths.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <string>

namespace {

using testsupport::PumpUntil;

TEST(WindowHarness, SettingsGoToAPrivateHome)
{
    const std::string home = testsupport::WindowTestHome();
    ASSERT_FALSE(home.empty());
    // Both variables are asserted, not just expected, because building a std::string from the null
    // getenv gives for an unset variable is undefined.
    ASSERT_NE(std::getenv("HOME"), nullptr);
    ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
    EXPECT_EQ(std::string(std::getenv("HOME")), home);
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), home + "/.config");
    // rfind with position 0 can match only at the very start, so 0 means the directory lies under
    // the private home.
    EXPECT_EQ(wxStandardPaths::Get().GetUserConfigDir().utf8_string().rfind(home, 0), 0u)
        << wxStandardPaths::Get().GetUserConfigDir();
}

TEST(WindowHarness, PumpWaitsForConditionsAndGivesUp)
{
    bool called = false;
    // CallAfter only queues the lambda: the flag stays false until the pump runs the event loop.
    wxTheApp->CallAfter([&called] { called = true; });
    EXPECT_TRUE(PumpUntil([&] { return called; }));
    EXPECT_FALSE(PumpUntil([] { return false; }, 50));
}

class WindowHarnessTest : public testsupport::WindowTest {};

TEST_F(WindowHarnessTest, SimulatedClickReachesAButton)
{
    auto* button = new wxButton(frame(), wxID_ANY, wxString::FromUTF8("Press"), wxPoint(20, 20), wxSize(120, 40));
    // The recorder is in place before the click, so the event cannot pass unrecorded.
    testsupport::CommandEventRecorder clicks(frame(), wxEVT_BUTTON);
    // The simulator works in screen coordinates, so the button has to be shown before its centre
    // is taken.
    testsupport::PumpUntil([&] { return button->IsShownOnScreen(); });

    wxUIActionSimulator simulator;
    simulator.MouseMove(testsupport::ScreenCentre(button));
    simulator.MouseClick();
    EXPECT_TRUE(clicks.WaitFor(1)) << "the click never arrived";
    EXPECT_EQ(clicks.lastSource(), button);
}

}  // namespace

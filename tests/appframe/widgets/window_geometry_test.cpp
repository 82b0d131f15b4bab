// Window geometry on real frames: what is written for a shown window, and where a window reopens.
// The private X server has no window manager, so a maximize changes no frame; it is seen as the
// window's maximized state, which the toolkit reports once the window is mapped.
#include "appframe/settings_store.h"
#include "appframe/window_geometry.h"
#include "support/window_test.h"

namespace {

using testsupport::PumpUntil;

// The harness's server is one 1600 x 1200 screen and nothing reserves a part of it.
const wxRect kScreen(0, 0, 1600, 1200);

class WindowGeometryTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The expected fractions and frames are worked out for this screen size. A failed ASSERT
        // in SetUp keeps the test body from running.
        ASSERT_EQ(wxGetClientDisplayRect(), kScreen);
    }

    // The frame starts hidden. wxWidgets deletes a top-level window through Destroy, so callers
    // hold a plain pointer and must not delete it.
    wxFrame* NewFrame(const wxRect& frame)
    {
        return new wxFrame(nullptr, wxID_ANY, "Geometry", frame.GetTopLeft(), frame.GetSize());
    }

    wxString Stored(const wxString& key)
    {
        wxString text;
        EXPECT_TRUE(ReadAppString(key, text, wxString())) << key;
        return text;
    }
};

TEST_F(WindowGeometryTest, SavedUnderTheWindowsKey)
{
    wxFrame* window = NewFrame(wxRect(100, 50, 800, 600));
    ASSERT_TRUE(testsupport::ShowAndWait(window));
    ASSERT_EQ(window->GetScreenRect(), wxRect(100, 50, 800, 600));

    // Fractions of the 1600 x 1200 screen at four decimals: 100/1600 = 0.0625, 50/1200 = 0.0417,
    // 800/1600 and 600/1200 = 0.5.
    SaveWindowGeometry(window, wxString());
    SaveWindowGeometry(window, "Batch");
    EXPECT_EQ(Stored("WindowSettings/Main"), "0.0625;0.0417;0.5000;0.5000");
    EXPECT_EQ(Stored("WindowSettings/Batch/Main"), "0.0625;0.0417;0.5000;0.5000");
}

TEST_F(WindowGeometryTest, RestoredWithinAPixelOfWhereItWasSaved)
{
    // Sizes that do not divide evenly: 641/1600 is 0.400625, stored as 0.4006, which gives back
    // 640.96 and so 640 once the fraction is cut off. Hence the tolerance of one pixel.
    const wxRect saved(123, 77, 641, 483);
    wxFrame* first = NewFrame(saved);
    ASSERT_TRUE(testsupport::ShowAndWait(first));
    SaveWindowGeometry(first, wxString());
    first->Destroy();

    // Starts elsewhere and smaller, so a match can only come from the stored text.
    wxFrame* second = NewFrame(wxRect(10, 10, 300, 200));
    RestoreWindowGeometry(second, true, wxString());
    ASSERT_TRUE(PumpUntil([&] { return second->IsShownOnScreen(); }));
    const wxRect restored = second->GetScreenRect();
    EXPECT_NEAR(restored.x, saved.x, 1);
    EXPECT_NEAR(restored.y, saved.y, 1);
    EXPECT_NEAR(restored.width, saved.width, 1);
    EXPECT_NEAR(restored.height, saved.height, 1);
    EXPECT_FALSE(second->IsMaximized());
}

TEST_F(WindowGeometryTest, RestoreMovesSizesAndMaximizes)
{
    const wxRect start(10, 10, 300, 200);
    // The default covers 90% of the screen after a 5% margin: 80, 60, 1440 x 1080. In the last row
    // the left edge is -0.9 * 1600 = -1440 and the right edge -640, so the frame stays at its
    // start and is only maximized.
    const struct {
        const char* what;
        const char* stored;  // null: nothing stored
        wxRect frame;
        bool maximized;
    } cases[] = {
        {"nothing stored", nullptr, wxRect(80, 60, 1440, 1080), true},
        {"four numbers", "0.1;0.1;0.5;0.5", wxRect(160, 120, 800, 600), false},
        {"a fifth field", "0.1;0.1;0.5;0.5;x", wxRect(160, 120, 800, 600), true},
        {"both top corners off the screen", "-0.9;0.1;0.5;0.5", start, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each stored row gets a key of its own, and "Fresh" is never written, so no row reads
        // what another one stored.
        const wxString name = c.stored ? wxString::FromUTF8(c.what) : wxString("Fresh");
        if (c.stored)
            WriteAppString(WindowGeometryKey(name), c.stored);
        wxFrame* window = NewFrame(start);
        bool maximizeEvent = false;
        window->Bind(wxEVT_MAXIMIZE, [&](wxMaximizeEvent& event) {
            maximizeEvent = true;
            event.Skip();
        });
        RestoreWindowGeometry(window, true, name);
        EXPECT_EQ(window->GetScreenRect(), c.frame);
        ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }));
        if (c.maximized) {
            EXPECT_TRUE(PumpUntil([&] { return window->IsMaximized(); }));
            EXPECT_TRUE(maximizeEvent);
        } else {
            EXPECT_FALSE(window->IsMaximized());
            EXPECT_FALSE(maximizeEvent);
        }
        window->Destroy();
        // Destroy only queues the frame for deletion. Waiting until one top-level window is left
        // keeps this frame out of the next row.
        ASSERT_TRUE(PumpUntil([&] { return wxTopLevelWindows.GetCount() == 1; }));
    }
}

}  // namespace

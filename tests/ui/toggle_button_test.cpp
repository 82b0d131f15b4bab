// Radio-style and free toggle buttons: a pressed radio-style button cannot be released by the user and
// then sends nothing; a free one toggles both ways. Driven by events, and once by the mouse on screen.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "support/window_test.h"
#include "ui/toggle_button.h"

namespace {

// Checks the press and release rules of qmToggleButton, first with hand-made events and then with
// real input. The fixture builds buttons on the test frame, and a recorder on that frame counts
// the toggle events that travel up from them. In the event-driven tests the code plays the
// toolkit's part itself, changing the value and then sending the event. The last test shows a
// laid-out row and lets wxUIActionSimulator click it, so the native control does the toggling.
wxBitmap Swatch(const wxColour& colour)
{
    wxImage image(20, 20);
    image.SetRGB(wxRect(0, 0, 20, 20), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

class ToggleButtonTest : public testsupport::WindowTest {
protected:
    qmToggleButton* Make(bool allowRelease, bool pressed)
    {
        // The frame owns the button as its child window, so the raw pointer needs no delete.
        auto* button = new qmToggleButton(frame(), wxID_ANY, Swatch(*wxBLUE));
        button->SetAllowRelease(allowRelease);
        button->SetValue(pressed);
        return button;
    }
    // What the toolkit sends for a click: the mouse press, then (when nobody swallowed it) the toggle.
    static bool SendMouse(wxWindow* window, wxEventType type)
    {
        wxMouseEvent event(type);
        event.SetEventObject(window);
        event.SetId(window->GetId());
        // True when a handler took the event without calling Skip(), which is how a swallowed
        // press shows.
        return window->HandleWindowEvent(event);
    }
};

TEST_F(ToggleButtonTest, ClicksByKindAndState)
{
    const struct {
        const char* name;
        bool allowRelease;
        bool pressedBefore;
        bool swallowed;      // the mouse press never reaches the native button
        bool pressedAfter;
        int events;          // toggle events reaching the owner
    } kCases[] = {
        {"radio-style, pressed", false, true, true, true, 0},
        {"radio-style, released", false, false, false, true, 1},
        {"free, pressed", true, true, false, false, 1},
        {"free, released", true, false, false, true, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        qmToggleButton* button = Make(c.allowRelease, c.pressedBefore);
        testsupport::CommandEventRecorder toggles(frame(), wxEVT_TOGGLEBUTTON);
        // The second press of a quick pair arrives as a double click instead of a left-down, so
        // both types have to be treated alike.
        for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK})
            EXPECT_EQ(SendMouse(button, type), c.swallowed);
        if (!c.swallowed) {
            // The native control flips its value before it reports the toggle, so the value is set
            // first. For "free, pressed" it goes from true to false, the event carries 0, and one
            // event is counted.
            button->SetValue(!c.pressedBefore);
            testsupport::SendCommandEvent(button, wxEVT_TOGGLEBUTTON, !c.pressedBefore);
        }
        EXPECT_EQ(button->GetValue(), c.pressedAfter);
        EXPECT_EQ(toggles.count(), c.events);
        button->Destroy();
        testsupport::PumpPending();
    }
}

TEST_F(ToggleButtonTest, ARadioStyleButtonReleasedAnotherWayIsPressedAgainSilently)
{
    qmToggleButton* button = Make(false, true);
    testsupport::CommandEventRecorder toggles(frame(), wxEVT_TOGGLEBUTTON);
    // Imitates a release that came without a mouse press: the value is already false when the
    // event arrives, so the button has to restore it and keep the event from the owner.
    button->SetValue(false);
    testsupport::SendCommandEvent(button, wxEVT_TOGGLEBUTTON, 0);
    EXPECT_TRUE(button->GetValue());
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_EQ(button->GetName(), "check");
    EXPECT_TRUE(button->HasFlag(wxBU_EXACTFIT));
    EXPECT_FALSE(qmToggleButton(frame(), wxID_ANY, Swatch(*wxRED)).GetAllowRelease()) << "radio-style unless told";
}

TEST_F(ToggleButtonTest, ARowOfRadioStyleButtonsUnderTheMouse)
{
    qmToggleButton* first = Make(false, true);
    qmToggleButton* second = Make(false, false);
    qmToggleButton* free = Make(true, false);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    for (wxWindow* w : {static_cast<wxWindow*>(first), static_cast<wxWindow*>(second), static_cast<wxWindow*>(free)})
        sizer->Add(w, 0, wxALL, 8);
    frame()->SetSizer(sizer);
    frame()->Layout();
    // The owner of a row releases the others when one is pressed.
    frame()->Bind(wxEVT_TOGGLEBUTTON, [&](wxCommandEvent& e) {
        if (e.GetEventObject() == second && second->GetValue())
            first->SetValue(false);
    });
    // Created after the Bind above because wxWidgets runs the handler bound last first, and the
    // lambda does not call Skip(): bound earlier, a recorder would be cut off by it.
    testsupport::CommandEventRecorder toggles(frame(), wxEVT_TOGGLEBUTTON);
    ASSERT_TRUE(testsupport::ShowAndWait(frame()));
    wxUIActionSimulator sim;
    auto click = [&](wxWindow* w) {
        sim.MouseMove(testsupport::ScreenCentre(w));
        testsupport::PumpPending();
        sim.MouseClick();
        testsupport::PumpPending();
    };

    click(first);
    // A missing event cannot be waited for, so the queue is pumped up to the limit and the
    // condition must still be false.
    EXPECT_FALSE(testsupport::PumpUntil([&] { return toggles.count() > 0; }, 500));
    EXPECT_TRUE(first->GetValue()) << "a pressed radio-style button stays pressed";

    click(second);
    // The counts are running totals: 1 here, then 2 and 3 for the free button. Releasing the first
    // button with SetValue adds none.
    ASSERT_TRUE(toggles.WaitFor(1));
    EXPECT_TRUE(second->GetValue());
    EXPECT_FALSE(first->GetValue());

    click(free);
    ASSERT_TRUE(toggles.WaitFor(2));
    EXPECT_TRUE(free->GetValue());
    click(free);
    ASSERT_TRUE(toggles.WaitFor(3));
    EXPECT_FALSE(free->GetValue()) << "a free toggle button is released by a second click";
}

}  // namespace

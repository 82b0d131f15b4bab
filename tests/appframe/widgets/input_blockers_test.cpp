// Input blockers: what the application's event filter eats while they live, and what queueing
// eaters hand over when the last of them ends.
#include "appframe/app_base.h"
#include "appframe/input_blockers.h"
#include "support/window_test.h"

#include "event_filter_log.h"

#include <wx/uiaction.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::EventFilterLog;
using testsupport::PumpUntil;

const wxEventType kAppOnlyEvent = wxNewEventType();

qmApp& App()
{
    return *static_cast<qmApp*>(wxTheApp);
}

class InputBlockersTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_panel = new wxPanel(frame(), wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
        m_button = new wxButton(m_panel, wxID_ANY, wxString::FromUTF8("Press"), wxPoint(20, 20), wxSize(120, 40));
        // Each handler notes its event and lets it go on, so propagation stays as in the program.
        m_panel->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { Note("motion", e); });
        m_panel->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { Note("key", e); });
        m_panel->Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { Note("timer", e); });
        m_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { Note("button", e); });
        m_panel->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { Note("menu", e); });
        wxTheApp->Bind(wxEventTypeTag<wxCommandEvent>(kAppOnlyEvent), &InputBlockersTest::OnAppEvent, this);
        ASSERT_TRUE(PumpUntil([&] { return m_button->IsShownOnScreen(); }));
    }

    void TearDown() override
    {
        wxTheApp->Unbind(wxEventTypeTag<wxCommandEvent>(kAppOnlyEvent), &InputBlockersTest::OnAppEvent, this);
        WindowTest::TearDown();
    }

    void Note(const char* what, wxEvent& event)
    {
        m_seen.push_back(what);
        event.Skip();
    }
    void OnAppEvent(wxCommandEvent& event) { Note("app", event); }

    // Sends events as the toolkit does: to the window's handler chain, with the window as object.
    void SendButton() { SendCommand(m_button, wxEVT_BUTTON); }
    void SendMenu() { SendCommand(m_panel, wxEVT_MENU); }
    void SendCommand(wxWindow* window, wxEventType type)
    {
        wxCommandEvent event(type, window->GetId());
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }
    void SendMotion()
    {
        wxMouseEvent event(wxEVT_MOTION);
        event.SetEventObject(m_panel);
        m_panel->GetEventHandler()->ProcessEvent(event);
    }
    void SendKey()
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.SetEventObject(m_panel);
        m_panel->GetEventHandler()->ProcessEvent(event);
    }
    // An event without an object: the application is the one to take it.
    void SendToApp()
    {
        wxCommandEvent event(kAppOnlyEvent);
        wxTheApp->ProcessEvent(event);
    }

    std::vector<std::string> m_seen;
    wxPanel* m_panel = nullptr;
    wxButton* m_button = nullptr;
};

using Seen = std::vector<std::string>;

TEST_F(InputBlockersTest, TheBlockerKindDecidesWhatIsEaten)
{
    enum Blocker { kNone, kCommands, kEverything };
    const struct {
        const char* name;
        Blocker blocker;
        Seen seen;         // handlers reached by the sent events, in order
        int paintsPassed;  // a real repaint of the panel
        int timersPassed;  // a real timer owned by the panel
    } kCases[] = {
        {"no blocker", kNone, {"button", "menu", "motion", "key", "app"}, 1, 1},
        {"command events only", kCommands, {"motion", "key"}, 1, 1},
        {"every event", kEverything, {}, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_seen.clear();
        std::unique_ptr<EventBlocker> blocker;
        if (c.blocker != kNone)
            blocker = std::make_unique<EventBlocker>(c.blocker == kCommands);
        EventFilterLog log({wxEVT_PAINT, wxEVT_TIMER});
        SendButton();
        SendMenu();
        SendMotion();
        SendKey();
        SendToApp();
        EXPECT_EQ(m_seen, c.seen);

        wxTimer timer(m_panel);
        timer.StartOnce(1);
        m_panel->Refresh();
        ASSERT_TRUE(PumpUntil([&] {
            return log.Passed(wxEVT_PAINT, m_panel) + log.Eaten(wxEVT_PAINT, m_panel) >= 1 &&
                   log.Passed(wxEVT_TIMER) + log.Eaten(wxEVT_TIMER) >= 1;
        })) << "no repaint or timer reached the filter";
        EXPECT_EQ(log.Passed(wxEVT_PAINT, m_panel) >= 1, c.paintsPassed == 1);
        EXPECT_EQ(log.Passed(wxEVT_TIMER) >= 1, c.timersPassed == 1);
        EXPECT_EQ(App().QueuedEvents().size(), 0u) << "a blocker never queues";
    }
}

// End to end through the display: under a command blocker the mouse reaches the button but the
// click it makes is eaten; once the blocker ends the same click works.
TEST_F(InputBlockersTest, RealClickUnderACommandBlocker)
{
    testsupport::CommandEventRecorder clicks(frame(), wxEVT_BUTTON);
    EventFilterLog log({wxEVT_LEFT_UP, wxEVT_BUTTON});
    wxUIActionSimulator simulator;
    simulator.MouseMove(testsupport::ScreenCentre(m_button));
    {
        EventBlocker blocker(true);
        simulator.MouseClick();
        ASSERT_TRUE(PumpUntil([&] { return log.Eaten(wxEVT_BUTTON, m_button) >= 1; })) << "the click never came";
        EXPECT_GE(log.Passed(wxEVT_LEFT_UP, m_button), 1) << "mouse events pass a command blocker";
        EXPECT_EQ(clicks.count(), 0);
    }
    simulator.MouseClick();
    EXPECT_TRUE(clicks.WaitFor(1));
}

TEST_F(InputBlockersTest, EatersCountThemselvesAndTheNewestSetsTheQueueMode)
{
    EXPECT_EQ(App().QueueMode(), -1);
    {
        EventEaterHelper queueing(true, true);
        EXPECT_EQ(App().CommandEaterCount(), 1u);
        EXPECT_EQ(App().QueueMode(), 1);
        {
            EventBlocker blocker(false);
            EXPECT_EQ(App().CommandEaterCount(), 1u);
            EXPECT_EQ(App().AllEventsEaterCount(), 1u);
            EXPECT_EQ(App().QueueMode(), 0) << "the most recent eater decides";
            {
                EventBlocker another(true);
                EXPECT_EQ(App().CommandEaterCount(), 2u);
            }
            EXPECT_EQ(App().CommandEaterCount(), 1u);
            EXPECT_EQ(App().QueueMode(), -1) << "every ending eater unsets the mode";
        }
        EXPECT_EQ(App().AllEventsEaterCount(), 0u);
    }
    EXPECT_EQ(App().CommandEaterCount(), 0u);
    EXPECT_EQ(App().QueueMode(), -1);
}

// What a queueing eater ate is delivered, in the order eaten, to the event's own window, or to the
// application when the event has none, once no eater is left.
TEST_F(InputBlockersTest, QueuedEventsAreReplayedInOrderWhenTheLastEaterEnds)
{
    const struct {
        const char* name;
        bool kind;
        Seen whileEating;
        Seen replayed;
    } kCases[] = {
        {"commands queued", true, {"motion"}, {"button", "app", "menu"}},
        {"everything queued", false, {}, {"button", "motion", "app", "menu"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_seen.clear();
        {
            EventEaterHelper eater(c.kind, true);
            SendButton();
            SendMotion();
            SendToApp();
            SendMenu();
            EXPECT_EQ(m_seen, c.whileEating);
            m_seen.clear();
        }
        EXPECT_EQ(m_seen, c.replayed);
        EXPECT_EQ(App().QueuedEvents().size(), 0u);
        EXPECT_EQ(App().QueueMode(), -1);
    }
}

// A replayed event's handler may block input itself; the replay carries on with the next event.
TEST_F(InputBlockersTest, AReplayedHandlerMayMakeEaters)
{
    auto blockInHandler = [this](wxCommandEvent& event) {
        EventBlocker blocker(false);
        SendMenu();  // eaten: the handler's own blocker is alive
        event.Skip();
    };
    m_button->Bind(wxEVT_BUTTON, blockInHandler);
    {
        EventEaterHelper eater(true, true);
        SendButton();
        SendMotion();
        SendToApp();
    }
    EXPECT_EQ(m_seen, (Seen{"motion", "button", "app"}));
    EXPECT_EQ(App().QueuedEvents().size(), 0u);
    EXPECT_EQ(App().AllEventsEaterCount() + App().CommandEaterCount(), 0u);
}

// Ending an inner eater while an outer one lives throws away what was queued so far; what is eaten
// afterwards is not queued at all, as the queue mode is unset again.
TEST_F(InputBlockersTest, NestedQueueingEatersDropWhatTheInnerOneQueued)
{
    {
        EventEaterHelper outer(true, true);
        {
            EventEaterHelper inner(true, true);
            SendButton();
            EXPECT_EQ(App().QueuedEvents().size(), 1u);
        }
        EXPECT_EQ(App().QueuedEvents().size(), 0u);
        SendMenu();  // still eaten by the outer eater
        EXPECT_EQ(App().QueuedEvents().size(), 0u);
    }
    EXPECT_EQ(m_seen, Seen{}) << "nothing is replayed";
}

// A window destroyed while its events wait in the queue is not handed them; the others still are.
TEST_F(InputBlockersTest, EventsOfADestroyedWindowAreDropped)
{
    auto* doomed = new wxButton(m_panel, wxID_ANY, wxString::FromUTF8("Gone"), wxPoint(20, 100), wxSize(120, 40));
    int doomedClicks = 0;
    doomed->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++doomedClicks; });
    {
        EventEaterHelper eater(true, true);
        SendCommand(doomed, wxEVT_BUTTON);
        SendButton();
        EXPECT_EQ(App().QueuedEvents().size(), 2u);
        delete doomed;
    }
    EXPECT_EQ(doomedClicks, 0);
    EXPECT_EQ(m_seen, Seen{"button"});
}

// Blockers made while no application of the frame exists change nothing and end cleanly.
TEST_F(InputBlockersTest, WithoutAnApplicationBlockersDoNothing)
{
    wxAppConsole* const app = wxApp::GetInstance();
    wxApp::SetInstance(nullptr);
    {
        EventBlocker blocker(false);
        EventEaterHelper eater(true, true);
    }
    wxApp::SetInstance(app);
    EXPECT_EQ(App().AllEventsEaterCount() + App().CommandEaterCount(), 0u);
    EXPECT_EQ(App().QueueMode(), -1);
    SendButton();
    EXPECT_EQ(m_seen, Seen{"button"});
}

}  // namespace

// Input the user gives while the preview waits for its render thread to stop: a click or a key sent
// through the X server during the wait must change nothing once the wait is over, while the same input
// sent afterwards is handled as usual.
#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/thread.h>
#include <wx/uiaction.h>

#include "documents/render_stop_flag.h"
#include "navigator/selection_rect_view.h"
#include "navigator_fixture.h"
#include "support/condition_wait.h"

namespace {

// A navigator whose render pass holds until the main thread's stop has begun to wait, and which runs
// a given action on the main thread at the first poll of that wait.
class SlowStopNavigator : public mnImageNavigator {
public:
    using mnImageNavigator::mnImageNavigator;

    void RenderPreview(qmNavSourceImage*, IxaImage&, IxaPoint) override
    {
        m_rendering = true;
        testsupport::WaitUntil([this] { return m_release.load(); });
    }
    void Sleep(int ms) override
    {
        if (wxThread::IsMain()) {
            if (m_duringWait) {
                const std::function<void()> action = std::move(m_duringWait);
                m_duringWait = nullptr;
                action();
                ++m_actionsRun;
            }
            m_release = true;
        }
        mnImageNavigator::Sleep(ms);
    }

    std::atomic<bool> m_rendering{false};
    std::atomic<bool> m_release{false};
    std::function<void()> m_duringWait;
    int m_actionsRun = 0;
};

class StopRenderInputTest : public NavigatorViewTest {
protected:
    mnImageNavigator* MakeNavigator() override
    {
        m_slow = new SlowStopNavigator(frame(), mnImageNavigator::kOverviewWidth, mnImageNavigator::kOverviewHeight,
                                       nullptr);
        return m_slow;
    }

    // A large image at zoom 1, its corner in the view's corner, in selection mode, a selection set, the pointer resting over source
    // pixel (20, 20) outside it, and the keyboard focus in the preview window.
    void Prepare()
    {
        ShowImage(2000, 1500, 2000, 1500);
        uint32_t paneW = 0, paneH = 0;
        m_nav->GetPreviewSize(paneW, paneH);
        m_nav->SetCentre(paneW / 2.0 / 2000, paneH / 2.0 / 1500);
        m_nav->SetToolMode(1);
        m_window = m_nav->GetPreviewWindows()[0];
        m_window->Raise();
        m_window->SetFocus();
        ASSERT_TRUE(testsupport::PumpUntil([this] { return wxWindow::FindFocus() == m_window; }));
        CropRect r;
        r.SetAbsolute(IxaRectF(100, 100, 200, 150));
        m_nav->SetSelection(r);
        const IxaPointF p = m_nav->ConvertPointF(IxaPointF(20.5f, 20.5f), NavCoordSource, NavCoordPreview);
        const wxPoint target = m_window->ClientToScreen(wxPoint(int(p.x), int(p.y)));
        wxUIActionSimulator pointer;
        pointer.MouseMove(target);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return wxGetMousePosition() == target; }));
        ASSERT_TRUE(m_nav->HasSelection());
    }

    SlowStopNavigator* m_slow = nullptr;
    wxImageNavigator::PreviewWindow* m_window = nullptr;
};

// Either input clears the selection when it is handled: a click outside it starts a new selection of no
// area, and Escape clears it. The simulator's button and key calls only send; they dispatch nothing.
TEST_F(StopRenderInputTest, InputDuringTheWaitIsDiscardedAndAfterItIsHandled)
{
    const struct {
        const char* what;
        std::function<void(wxUIActionSimulator&)> send;
    } cases[] = {
        {"click", [](wxUIActionSimulator& s) { s.MouseDown(); s.MouseUp(); }},
        {"Escape", [](wxUIActionSimulator& s) { s.KeyDown(WXK_ESCAPE); s.KeyUp(WXK_ESCAPE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        const IxaPointF centre = m_nav->GetCentre(NavCoordRelative);

        m_slow->m_rendering = false;
        m_slow->m_release = false;
        m_nav->StartRender();
        ASSERT_TRUE(testsupport::WaitUntil([this] { return m_slow->m_rendering.load(); }));
        // The simulator's connection is closed (after a round trip) before the wait goes on, so the
        // server has made the input by then.
        m_slow->m_duringWait = [&c] {
            wxUIActionSimulator input;
            c.send(input);
        };
        m_slow->m_actionsRun = 0;
        m_nav->StopRender();
        ASSERT_EQ(m_slow->m_actionsRun, 1) << "the stop waited";
        EXPECT_FALSE(GetRenderStopFlag());
        testsupport::PumpPending();
        EXPECT_FALSE(testsupport::PumpUntil([this] { return !m_nav->HasSelection(); }, 300))
            << "input sent during the wait acted afterwards";
        EXPECT_EQ(m_nav->GetToolMode(), 1);
        EXPECT_EQ(m_window->GetSelectionView(true)->GetMode(), 0);
        EXPECT_FLOAT_EQ(m_nav->GetCentre(NavCoordRelative).x, centre.x);
        EXPECT_FLOAT_EQ(m_nav->GetCentre(NavCoordRelative).y, centre.y);

        wxUIActionSimulator input;
        c.send(input);
        EXPECT_TRUE(testsupport::PumpUntil([this] { return !m_nav->HasSelection(); }))
            << "the same input, sent with no stop waiting, is handled";
    }
}

}  // namespace

namespace {

// Ending a pass that already finished (as the poll does after every pane) waits for nothing, so a click
// queued meanwhile is the user's ordinary input and is handled.
TEST_F(StopRenderInputTest, EndingAFinishedPassKeepsTheInput)
{
    Prepare();
    m_slow->m_release = true;
    m_nav->StartRender();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return m_slow->m_rendering.load() && !m_nav->IsRendering(); }));
    {
        wxUIActionSimulator input;
        input.MouseDown();
        input.MouseUp();
    }
    m_nav->StopRender();
    EXPECT_TRUE(testsupport::PumpUntil([this] { return !m_nav->HasSelection(); }));
}

}  // namespace

// A render pass that waits for a call on the main thread (the host image is read that way inside a
// host) while the main thread stops the render: the stop must end the pass's wait instead of both
// threads waiting for each other. A watchdog breaks such a deadlock so that the test fails rather than
// hangs.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "appframe/main_thread_calls.h"
#include "navigator/threaded_image_navigator.h"
#include "navigator_fixture.h"
#include "support/condition_wait.h"

namespace {

std::atomic<int> s_callsRun{0};

bool CountCall(void*)
{
    ++s_callsRun;
    return true;
}

class MainThreadCallingNavigator : public mnImageNavigator {
public:
    using mnImageNavigator::mnImageNavigator;

    void RenderPreview(qmNavSourceImage*, IxaImage&, IxaPoint) override
    {
        m_waiting = true;
        m_answer = RunFuncOnMainThread(CountCall, nullptr, kRunFuncWait) ? 1 : 0;
    }
    void* RenderThread() const { return m_renderThread; }

    std::atomic<bool> m_waiting{false};
    std::atomic<int> m_answer{-1};
};

class StopRenderMainThreadCallTest : public NavigatorViewTest {
protected:
    void SetUp() override
    {
        NavigatorViewTest::SetUp();
        // The harness's application is a plain one: route run-function events as the product's does.
        wxTheApp->Bind(qmEVT_RUN_FUNC, &StopRenderMainThreadCallTest::OnRunFunc);
    }
    void TearDown() override
    {
        wxTheApp->Unbind(qmEVT_RUN_FUNC, &StopRenderMainThreadCallTest::OnRunFunc);
        NavigatorViewTest::TearDown();
    }
    static void OnRunFunc(wxEvent& event) { HandleRunFuncEvent(event); }

    mnImageNavigator* MakeNavigator() override
    {
        m_calling = new MainThreadCallingNavigator(frame(), mnImageNavigator::kOverviewWidth,
                                                   mnImageNavigator::kOverviewHeight, nullptr);
        return m_calling;
    }

    MainThreadCallingNavigator* m_calling = nullptr;
};

TEST_F(StopRenderMainThreadCallTest, AStopEndsAPassWaitingForTheMainThread)
{
    ShowImage(400, 300, 400, 300);
    s_callsRun = 0;
    m_calling->StartRender();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return m_calling->m_waiting.load(); }));
    auto* thread = static_cast<IxaThread*>(m_calling->RenderThread());
    ASSERT_NE(thread, nullptr);

    std::atomic<bool> stopped{false}, brokeDeadlock{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stopped && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!stopped) {
            brokeDeadlock = true;
            thread->RequestStop(false);
        }
    });
    m_calling->StopRender();
    stopped = true;
    watchdog.join();

    EXPECT_FALSE(brokeDeadlock) << "the stop and the pass waited for each other";
    EXPECT_EQ(m_calling->m_answer.load(), 0) << "the pass's call gave up";
    EXPECT_FALSE(m_calling->IsRendering());
    // The abandoned call is deleted when its event arrives, and never runs.
    testsupport::PumpPending();
    EXPECT_EQ(s_callsRun.load(), 0);
}

}  // namespace

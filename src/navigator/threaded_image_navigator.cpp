/*
 * Runs each render pass on a thread of its own and gives the navigator its sleep and clock. The
 * start hook runs before the thread starts, and one of two others follows: the end hook after the
 * join, or the failure hook when the system refuses the thread. The navigator must outlive its
 * thread, which holds a plain pointer to it.
 */
#include "navigator/threaded_image_navigator.h"

#include <chrono>
#include <thread>

#include "documents/preview_render_priority.h"

NavigatorRenderThread::NavigatorRenderThread(ThreadedImageNavigator* navigator)
    : IxaThread("imagenavigator"), m_navigator(navigator)
{
}

NavigatorRenderThread::~NavigatorRenderThread()
{
    RequestStop(true);
}

void NavigatorRenderThread::Run()
{
    // From here on RequestRenderThreadStop passes its requests to the thread; before this it drops
    // them.
    m_begun = true;
    m_navigator->RenderPane(m_navigator->GetForceUnderlay());
}

ThreadedImageNavigator::ThreadedImageNavigator() = default;

ThreadedImageNavigator::~ThreadedImageNavigator()
{
    AbortRender();
}

void* ThreadedImageNavigator::CreateRenderThread()
{
    auto* thread = new NavigatorRenderThread(this);
    OnRenderThreadStart();
    // Read after the start hook: the resizer it makes sets the preview priority.
    if (thread->Start(GetPreviewRenderPriority()) != kIxaThreadNoError) {
        delete thread;
        OnRenderThreadStartFailed();
        return nullptr;
    }
    return thread;
}

void ThreadedImageNavigator::DeleteRenderThread(void* thread)
{
    if (!thread)
        return;
    auto* renderThread = static_cast<NavigatorRenderThread*>(thread);
    renderThread->RequestStop(true);
    delete renderThread;
    OnRenderThreadEnd();
}

void ThreadedImageNavigator::RequestRenderThreadStop(void* thread)
{
    auto* renderThread = static_cast<NavigatorRenderThread*>(thread);
    if (renderThread && renderThread->HasBegun())
        renderThread->RequestStop(false);
}

bool ThreadedImageNavigator::IsThreadRunning(void* thread)
{
    return thread && static_cast<NavigatorRenderThread*>(thread)->IsRunning();
}

void ThreadedImageNavigator::Sleep(int ms)
{
    if (IxaThread::IsMainThread())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
        IxaThread::Sleep(ms);
}

uint32_t ThreadedImageNavigator::GetTimeMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast wraps after about 49.7 days, so take differences in unsigned arithmetic: from
    // 4294967290 to 5 gives 11 ms.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

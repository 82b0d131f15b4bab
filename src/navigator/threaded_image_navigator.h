// ThreadedImageNavigator: the navigator's thread, sleep and clock operations on the system's threads.
// Each render pass runs on a fresh thread "imagenavigator" (NavigatorRenderThread) started at the
// preview render priority; the start and end hooks bracket it, so that a subclass can make its preview
// resizer just before the start (which sets that priority) and delete it after the join.
// Threads: main thread, except the render thread's body. Ownership: the navigator owns its one thread.
// Failure: a thread the system refuses is deleted at once, and OnRenderThreadStartFailed runs (by
// default the end hook), so the status returns to idle and nothing waits for it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads.h"
#include "navigator/ixa_image_navigator.h"

class ThreadedImageNavigator;

class NavigatorRenderThread : public IxaThread {
public:
    explicit NavigatorRenderThread(ThreadedImageNavigator* navigator);
    ~NavigatorRenderThread() override;

    // Whether the body has begun: a thread asked to stop before that never runs it.
    bool HasBegun() const { return m_begun.load(); }

protected:
    void Run() override;

private:
    ThreadedImageNavigator* m_navigator;  // not owned
    std::atomic<bool> m_begun{false};
};

class ThreadedImageNavigator : public IxaImageNavigator {
public:
    ThreadedImageNavigator();
    // Stops a running render: the thread operations are gone once this destructor has run.
    ~ThreadedImageNavigator() override;

    void* CreateRenderThread() override;
    void DeleteRenderThread(void* thread) override;
    bool IsThreadRunning(void* thread) override;
    void RequestRenderThreadStop(void* thread) override;
    // A plain sleep on the main thread, the thread's own sleep elsewhere.
    void Sleep(int ms) override;
    // A monotonic millisecond counter.
    uint32_t GetTimeMs() override;

    virtual void OnRenderThreadStart() {}
    virtual void OnRenderThreadEnd() {}
    virtual void OnRenderThreadStartFailed() { OnRenderThreadEnd(); }

    // Whether each pass draws the quick underlay before the real render.
    bool GetForceUnderlay() const { return m_bForceUnderlay; }

protected:
    bool m_bForceUnderlay = true;
};

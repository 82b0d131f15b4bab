#include "appframe/input_blockers.h"

#include "appframe/app_base.h"
#include "appframe/main_thread_calls.h"

#include <wx/thread.h>
#include <wx/weakref.h>

#include <dlfcn.h>

#include <map>
#include <vector>

namespace {

// The window or handler each queued event was meant for, watched so that one destroyed while its
// events waited is not handed them. Keyed by the queued copy; guarded by the application lock.
std::map<const wxEvent*, wxWeakRef<wxEvtHandler>>& QueuedTargets()
{
    static std::map<const wxEvent*, wxWeakRef<wxEvtHandler>> targets;
    return targets;
}

// The counts are read by the event filter without the lock, so every access is atomic.
uint32_t LoadCount(uint32_t& count)
{
    return __atomic_load_n(&count, __ATOMIC_ACQUIRE);
}

void AddToCount(uint32_t& count, int32_t delta)
{
    __atomic_add_fetch(&count, static_cast<uint32_t>(delta), __ATOMIC_ACQ_REL);
}

int32_t LoadQueueMode(qmApp& app)
{
    return __atomic_load_n(&app.QueueMode(), __ATOMIC_ACQUIRE);
}

void StoreQueueMode(qmApp& app, int32_t mode)
{
    __atomic_store_n(&app.QueueMode(), mode, __ATOMIC_RELEASE);
}

// Hands the queued events over, in the order they were eaten, then deletes them. Called with the
// application lock held; the queue is taken out first, because a handler may make and end eaters.
void DeliverQueuedEvents(qmApp& app)
{
    std::vector<wxEvent*> events;
    events.swap(app.QueuedEvents());
    for (wxEvent* event : events) {
        auto target = QueuedTargets().find(event);
        const bool tracked = target != QueuedTargets().end();
        wxEvtHandler* handler = tracked ? target->second.get() : nullptr;
        if (tracked)
            QueuedTargets().erase(target);
        if (handler)
            handler->ProcessEvent(*event);
        else if (!tracked)
            app.ProcessEvent(*event);
        // else: its handler was destroyed while the event waited, so nobody can take it any more.
        delete event;
    }
}

void DiscardQueuedEvents(qmApp& app)
{
    for (wxEvent* event : app.QueuedEvents()) {
        QueuedTargets().erase(event);
        delete event;
    }
    app.QueuedEvents().clear();
}

// The windowing layer's event queue, reached through the library the toolkit has already loaded (the
// program is built without its headers). Its event records begin with their type; the type numbers
// below are that library's stable ones.
struct DisplayQueue {
    using GetEvent = void* (*)();
    using PutEvent = void (*)(const void*);
    using FreeEvent = void (*)(void*);
    using DefaultDisplay = void* (*)();
    using SyncDisplay = void (*)(void*);
    GetEvent get = nullptr;
    PutEvent put = nullptr;
    FreeEvent free = nullptr;
    DefaultDisplay display = nullptr;
    SyncDisplay sync = nullptr;

    bool Usable() const { return get && put && free && display && sync; }
};

const DisplayQueue& TheDisplayQueue()
{
    static const DisplayQueue queue = [] {
        DisplayQueue q;
        q.get = reinterpret_cast<DisplayQueue::GetEvent>(dlsym(RTLD_DEFAULT, "gdk_event_get"));
        q.put = reinterpret_cast<DisplayQueue::PutEvent>(dlsym(RTLD_DEFAULT, "gdk_event_put"));
        q.free = reinterpret_cast<DisplayQueue::FreeEvent>(dlsym(RTLD_DEFAULT, "gdk_event_free"));
        q.display = reinterpret_cast<DisplayQueue::DefaultDisplay>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
        q.sync = reinterpret_cast<DisplayQueue::SyncDisplay>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
        return q;
    }();
    return queue;
}

bool IsUserInputEventType(int type)
{
    switch (type) {
    case 3:   // pointer motion
    case 4:   // button press
    case 5:   // double click
    case 6:   // triple click
    case 7:   // button release
    case 8:   // key press
    case 9:   // key release
    case 31:  // wheel
        return true;
    default:
        return type >= 37 && type <= 47;  // touch, touchpad gestures and tablet pads
    }
}

}  // namespace

EventEaterHelper::EventEaterHelper(bool kind, bool queue)
    : m_kind(kind), m_app(dynamic_cast<qmApp*>(wxAppConsole::GetInstance()))
{
    if (!m_app)
        return;
    m_app->GetAppLock().Lock(__LINE__, __FILE__);
    StoreQueueMode(*m_app, queue ? 1 : 0);
    AddToCount(kind ? m_app->CommandEaterCount() : m_app->AllEventsEaterCount(), 1);
    m_app->GetAppLock().Unlock();
}

EventEaterHelper::~EventEaterHelper()
{
    if (!m_app)
        return;
    m_app->GetAppLock().Lock(__LINE__, __FILE__);
    AddToCount(m_kind ? m_app->CommandEaterCount() : m_app->AllEventsEaterCount(), -1);
    if (LoadCount(m_app->CommandEaterCount()) == 0 && LoadCount(m_app->AllEventsEaterCount()) == 0)
        DeliverQueuedEvents(*m_app);
    DiscardQueuedEvents(*m_app);
    StoreQueueMode(*m_app, -1);
    m_app->GetAppLock().Unlock();
}

EventBlocker::EventBlocker(bool kind) : EventEaterHelper(kind, false) {}

namespace qm {

int FilterBlockedEvent(qmApp& app, wxEvent& event)
{
    constexpr int kProcess = -1;
    constexpr int kEaten = 0;
    // A posted function is not input: eating it would lose the call, and a caller waiting for its
    // result would hang until asked to stop.
    if (event.GetEventType() == qmEVT_RUN_FUNC)
        return kProcess;
    if (LoadCount(app.AllEventsEaterCount()) == 0 &&
        (LoadCount(app.CommandEaterCount()) == 0 || !event.IsCommandEvent()))
        return kProcess;

    if (LoadQueueMode(app) != 1)
        return kEaten;
    app.GetAppLock().Lock(__LINE__, __FILE__);
    if (LoadQueueMode(app) == 1) {
        if (wxEvent* copy = event.Clone()) {
            app.QueuedEvents().push_back(copy);
            if (auto* handler = dynamic_cast<wxEvtHandler*>(event.GetEventObject()))
                QueuedTargets()[copy] = handler;
            else
                QueuedTargets().erase(copy);  // a stale entry of an address now reused
        }
    }
    app.GetAppLock().Unlock();
    return kEaten;
}

int DiscardPendingUserInput()
{
    if (!wxThread::IsMain() || !wxTheApp || !wxTheApp->IsGUI())
        return 0;
    const DisplayQueue& queue = TheDisplayQueue();
    if (!queue.Usable())
        return 0;
    void* display = queue.display();
    if (!display)
        return 0;
    // A round trip first: input the server generated before now is then read, not still on its way.
    queue.sync(display);
    std::vector<void*> kept;
    int dropped = 0;
    while (void* event = queue.get()) {
        if (IsUserInputEventType(*static_cast<const int*>(event))) {
            queue.free(event);
            ++dropped;
        } else {
            kept.push_back(event);
        }
    }
    // Handed back in order, behind nothing: the queue was emptied above.
    for (void* event : kept) {
        queue.put(event);
        queue.free(event);
    }
    return dropped;
}

}  // namespace qm

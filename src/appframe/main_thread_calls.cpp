#include "appframe/main_thread_calls.h"

#include "appframe/input_blockers.h"
#include "foundation/thread_lock.h"
#include "foundation/threads.h"

namespace {

constexpr int kWaitPollMs = 10;

enum RequestState : int32_t {
    kRequestPending = 0,
    kRequestRanTrue = 1,
    kRequestAbandoned = 2,
    kRequestRanFalse = 3,
};

}  // namespace

struct RunFuncRequest {
    IxaThreadLock lock{"RunFuncRequest::lock"};
    int32_t state = kRequestPending;
};

qmRunFuncEvent::qmRunFuncEvent(MainThreadFunc func, void* data, RunFuncRequest* request, bool blockInput)
    : wxCommandEvent(qmEVT_RUN_FUNC, wxID_ANY),
      m_func(func),
      m_data(data),
      m_request(request),
      m_blockInput(blockInput)
{
}

wxEvent* qmRunFuncEvent::Clone() const
{
    return new qmRunFuncEvent(*this);
}

bool RunFuncOnMainThread(MainThreadFunc func, void* data, uint32_t flags)
{
    if (!func)
        return false;
    const bool wait = (flags & kRunFuncWait) != 0;
    if (wait && IxaThread::IsMainThread())
        return func(data);

    // Read once: the application may be going away on the main thread while a worker calls.
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app)
        return false;

    RunFuncRequest* request = wait ? new RunFuncRequest : nullptr;
    qmRunFuncEvent event(func, data, request, (flags & kRunFuncBlockInput) != 0);
    event.SetEventObject(app);
    app->AddPendingEvent(event);
    if (!wait)
        return true;

    // Only an IxaThread can be asked to stop; any other caller waits until the function has run.
    IxaThread* self = IxaThread::This();
    bool gaveUp = false;
    int32_t state = kRequestPending;
    for (;;) {
        IxaThread::Sleep(kWaitPollMs);
        request->lock.Lock(__LINE__, __FILE__);
        state = request->state;
        if (self && self->TestDestroy()) {
            gaveUp = true;
            if (state == kRequestPending)
                request->state = kRequestAbandoned;
        }
        request->lock.Unlock();
        if (gaveUp || state != kRequestPending)
            break;
    }
    // An abandoned request now belongs to the main thread, which deletes it when it reaches the event.
    if (gaveUp && state == kRequestPending)
        return false;
    delete request;
    return !gaveUp && state == kRequestRanTrue;
}

void RunPostedFunc(qmRunFuncEvent& event)
{
    RunFuncRequest* request = event.GetRequest();
    if (!request) {
        event.GetFunc()(event.GetData());
        return;
    }
    request->lock.Lock(__LINE__, __FILE__);
    if (request->state == kRequestAbandoned) {
        request->lock.Unlock();
        delete request;
        return;
    }
    // The lock stays held during the run, so a caller asked to stop meanwhile still finds the result.
    const bool result = event.GetFunc()(event.GetData());
    request->state = result ? kRequestRanTrue : kRequestRanFalse;
    request->lock.Unlock();
}

void HandleRunFuncEvent(wxEvent& event)
{
    auto* runFunc = dynamic_cast<qmRunFuncEvent*>(&event);
    if (!runFunc || !runFunc->GetFunc())
        return;
    if (runFunc->GetBlockInput()) {
        EventBlocker blocker(false);
        RunPostedFunc(*runFunc);
    } else {
        RunPostedFunc(*runFunc);
    }
}

// Running work on the main thread from worker threads, which may not touch windows or the host.
// Any thread may call RunFuncOnMainThread; the function always runs on the main thread, either at
// once (a waiting call made on the main thread) or from a qmRunFuncEvent posted to the application.
// A waiting caller polls every 10 ms until the function has run or its IxaThread is asked to stop;
// giving up answers false, and a function still pending is then never run. Nothing can be posted
// without an application object: such a call answers false, as nothing ran or will run.
// The data pointer is only passed along: it belongs to the caller and must outlive the run.
#pragma once

#include <wx/event.h>

#include <cstdint>

// Event type of functions posted to the main thread (declared with the application class, whose
// event table routes it); made once when the program is loaded.
extern const wxEventType qmEVT_RUN_FUNC;

// A function run on the main thread; its result reaches a waiting caller.
typedef bool (*MainThreadFunc)(void* data);

// Bits of the flags word of RunFuncOnMainThread; other bits are ignored.
enum : uint32_t {
    kRunFuncWait = 1u << 0,        // wait for the function and answer its result
    kRunFuncBlockInput = 1u << 1,  // the application eats every event while the posted function runs
};

// Shared by one waiting caller and the main thread; exactly one of them deletes it.
struct RunFuncRequest;

// Answers the function's result when waiting (false when the caller gave up), otherwise true once
// the event is with the application. False whenever there is no application to post to.
bool RunFuncOnMainThread(MainThreadFunc func, void* data, uint32_t flags);

class qmRunFuncEvent : public wxCommandEvent {
public:
    // request: null for a call that does not wait; borrowed, never deleted by the event.
    qmRunFuncEvent(MainThreadFunc func, void* data, RunFuncRequest* request, bool blockInput);

    // The toolkit stores a clone of a posted event; the clone carries the same request.
    wxEvent* Clone() const override;

    MainThreadFunc GetFunc() const { return m_func; }
    void* GetData() const { return m_data; }
    RunFuncRequest* GetRequest() const { return m_request; }
    bool GetBlockInput() const { return m_blockInput; }

private:
    MainThreadFunc m_func;
    void* m_data;
    RunFuncRequest* m_request;
    bool m_blockInput;
};

// Main thread: runs the posted function and reports to a waiting caller; a request its caller has
// abandoned is deleted here and its function not run.
void RunPostedFunc(qmRunFuncEvent& event);

// Main thread: what the application does with a qmEVT_RUN_FUNC event (qmApp::OnRunFuncEvent):
// RunPostedFunc, inside an EventBlocker of every event when the caller asked to block input.
// Events of the type that are not qmRunFuncEvents are ignored.
void HandleRunFuncEvent(wxEvent& event);

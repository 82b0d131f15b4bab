// Input blockers: while one lives, the application's event filter eats the user's input, either
// every event (kind false) or command events only (kind true), so long work on the main thread is
// not re-entered by clicks and keys. An eater may also queue what it eats and replay it when the
// last eater ends. Blockers live on the stack (or are owned by) the code they guard; any thread may
// make and end one, and they nest. They register in the qmApp of the process; without a qmApp
// they have no effect. Functions posted with RunFuncOnMainThread are never eaten, or they would
// never run and their waiting callers would hang.
#pragma once

#include <cstdint>

class qmApp;
class wxEvent;

class EventEaterHelper {
public:
    // kind: false eats every event, true command events only. queue: the eaten events are kept and
    // delivered when no eater is left; the most recently made eater decides for all.
    EventEaterHelper(bool kind, bool queue);
    virtual ~EventEaterHelper();
    EventEaterHelper(const EventEaterHelper&) = delete;
    EventEaterHelper& operator=(const EventEaterHelper&) = delete;

private:
    bool m_kind;
    qmApp* m_app;  // the application counted in; null when there was none
};

// An eater that never queues: what it eats is gone.
class EventBlocker : public EventEaterHelper {
public:
    explicit EventBlocker(bool kind);
};

namespace qm {

// The application's event-filter answer for input blocking (qmApp::FilterEvent): -1 to process the
// event normally, 0 when an eater ate it (queued first when the queue mode asks for it).
// Main thread, where events are processed.
int FilterBlockedEvent(qmApp& app, wxEvent& event);

// Drops the user's input (pointer moves, buttons, wheel, keys, touch) that the windowing system has
// delivered but the toolkit has not handled yet, without handling any of it; every other event stays
// queued in its order. For a main-thread wait that dispatches nothing: what the user did meanwhile
// must not act once the wait is over. Nothing runs re-entrantly, no handler, timer or idle work, so it
// is safe wherever a wait may end. Returns how many events were dropped. Main thread of a windowed
// application; elsewhere it does nothing.
int DiscardPendingUserInput();

}  // namespace qm

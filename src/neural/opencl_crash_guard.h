// Runs one call into a driver that may crash, catching a segmentation fault of the calling thread.
// One guarded call at a time in the process (the OpenCL enumeration holds its init lock around it).
// A fault on the guarded thread jumps back here, restoring the thread's signal mask; a fault on any
// other thread meanwhile goes to the SIGSEGV action that was in place before, which is back in place
// when the call ends either way.
// The jump skips every frame of the call: `call` must hold no lock and no object with a destructor,
// and whatever it left half done (the driver's own state) is to be abandoned, never called again.
#pragma once

// True when call(context) returned, false when it faulted.
bool RunGuardedAgainstSegfault(void (*call)(void* context), void* context);

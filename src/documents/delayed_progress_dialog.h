// The delayed progress dialog: a modal progress dialog that appears only once an operation has run
// for a second, so quick operations (decoding a small source, scanning a small folder) show nothing.
// Threads: the state belongs to the main thread and has no lock. On any other thread every call does
// nothing and UpdateDelayedProgress answers true (a worker is never cancelled from here).
// Ownership: one process-wide dialog, created lazily and deleted by EndDelayedProgress or the next
// BeginDelayedProgress. Without a windowed application (a console run) no dialog is ever made.
// Failure: none; a cancel pressed by the user is reported as false from UpdateDelayedProgress.
#pragma once

#include <cstdint>

#include <wx/string.h>

// Starts timing an operation; style takes the progress dialog's flags (wxPD_CAN_ABORT ...).
void BeginDelayedProgress(const wxString& message, int style);
// A negative fraction pulses (indeterminate), 1 or more ends the operation's dialog. False when the
// user cancelled. Updates reach the dialog at most once a second (ten times a second when pulsing).
bool UpdateDelayedProgress(float fraction);
// Ends the operation and closes the dialog.
void EndDelayedProgress();

// Makes the operation's clock read this many microseconds (a negative value restores the real
// clock), so tests decide when the delay has passed without waiting for it.
void SetDelayedProgressTimeForTesting(int64_t microseconds);

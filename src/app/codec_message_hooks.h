// What the application does with the image library's messages: codec errors are shown through the
// toolkit's log when they come from the main thread, warnings are dropped, and a short write asks
// the user whether to retry.
// Threads: the hooks are called on whatever thread runs a codec, often a save job's worker. Errors
// from other threads are dropped (the job reports its own failure). The retry question is always
// asked on the main thread, where the toolkit's windows live: a worker waits for the answer there.
// Nothing is owned; the hooks stay installed for the process once installed.
#pragma once

// Installs the three hooks: errors to ImageCodecLogError, warnings to ImageCodecIgnoreWarning, the
// retry question to AskRetry. Main thread, at start-up, before any codec runs.
void InstallCodecMessageHooks();

// Main thread only: the message, decoded as strict UTF-8, logged as an error unless it is the
// TIFF library's harmless complaint about a tag it could not allocate ("Failed to allocate ..." with
// "fetch tag value" or "ReadDirEntryArray"). Messages that are not UTF-8 or come from other threads
// are dropped.
void ImageCodecLogError(const char* message);
// Warnings are not shown.
void ImageCodecIgnoreWarning(const char* message);

// Shows "<message>\nRetry?" with Yes and No under the application's display name, and answers true
// for Yes. From another thread the question is asked on the main thread and the caller waits; a stop
// asked of the calling worker thread (a save job's abort, or the job being deleted as the application
// ends) answers No at once, also while the box is shown, which then closes itself: the stop may come
// from the main thread inside the box's own loop, waiting for the worker to end.
// Without a windowed application there is nobody to ask: No.
bool AskRetry(const char* message);

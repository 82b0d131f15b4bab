// The preview's stop-render flag: one process-wide switch that the preview navigator sets while it
// waits for its render thread to end and clears once the thread is gone. Edits of a resize document
// read it and refuse to touch the source while it is set, because the render thread may still be
// reading that source's lines.
// Any thread may set or read it (an atomic with sequentially consistent order); nothing can fail.
#pragma once

// Set by the navigator around its wait for the render thread; nobody else writes it.
void SetRenderStopFlag(bool stopping);
bool GetRenderStopFlag();

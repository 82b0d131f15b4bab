// The thread priority index the preview's render thread starts with. Every resize job sets it when it
// is made (the preview priority, or the save priority for a saving job), and the preview navigator reads
// it each time it starts its render thread, so the next render follows the job made last.
// Any thread; the value is atomic and holds whatever was set last (indexes outside 0 to 5 are passed
// on as they are; the thread code ignores them). Nothing fails.
#pragma once

#include <cstdint>

// 1 (low, the initial processing priority) until a job sets it.
int32_t GetPreviewRenderPriority();
void SetPreviewRenderPriority(int32_t priority);

/*
 * Holds one process-wide number in an atomic; relaxed order suffices because no other data is
 * published with it.
 */
#include "documents/preview_render_priority.h"

#include <atomic>

namespace {

std::atomic<int32_t> s_renderPriority{1};

}  // namespace

int32_t GetPreviewRenderPriority()
{
    return s_renderPriority.load(std::memory_order_relaxed);
}

void SetPreviewRenderPriority(int32_t priority)
{
    s_renderPriority.store(priority, std::memory_order_relaxed);
}

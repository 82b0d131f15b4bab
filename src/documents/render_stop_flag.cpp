#include "documents/render_stop_flag.h"

#include <atomic>

namespace {

// A plain atomic rather than a lock: the reader only needs to see whether a stop is in progress, and
// the navigator must be able to raise it without waiting on anyone.
std::atomic<bool> s_renderStopping{false};

}  // namespace

void SetRenderStopFlag(bool stopping)
{
    s_renderStopping.store(stopping);
}

bool GetRenderStopFlag()
{
    return s_renderStopping.load();
}

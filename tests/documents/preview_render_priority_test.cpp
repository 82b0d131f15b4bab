// The render priority a job sets is what a render thread started afterwards on another thread reads.
#include "documents/preview_render_priority.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PreviewRenderPriority, ThreadStartedLaterReadsTheLastValueSet)
{
    const int32_t before = GetPreviewRenderPriority();
    for (int32_t priority : {5, 0, 3}) {
        SetPreviewRenderPriority(priority);
        int32_t seen = -1;
        std::thread reader([&seen] { seen = GetPreviewRenderPriority(); });
        reader.join();
        EXPECT_EQ(seen, priority);
    }
    SetPreviewRenderPriority(before);
}

}  // namespace

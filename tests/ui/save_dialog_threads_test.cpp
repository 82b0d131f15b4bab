// The save loop's threads: each item's job runs on its worker while the dialog pauses, resumes and
// aborts it from the main thread, and the end of each job crosses over as a queued event. Built into
// the ThreadSanitizer test build as well, where the toolkit's own libraries are the only ones whose
// reports are suppressed.
#include <gtest/gtest.h>

#include "save_dialog_fixture.h"

#include "support/toolkit_tsan_suppressions.h"

namespace {

TEST_F(SaveDialogTest, LoopPausesResumesAndAbortsAcrossThreads)
{
    const std::string big = MakeSource("big.png", 200, 150);
    TestSaveBatch batch;
    // Items large enough (4000 x 3000) to be running while the user acts.
    for (int i = 1; i <= 3; ++i)
        batch.Add(MakeDoc(big, m_dir.File(std::to_string(i) + ".png"), 2000));
    SaveDialog dialog(frame(), &batch, false, false);
    testsupport::ModalDialogScript script([&](wxDialog* shown) { return shown == &dialog ? wxID_NONE : wxID_YES; });
    enum { kStart, kPaused, kResumed, kAborted } state = kStart;
    TickDriver driver([&] {
        if (!dialog.IsModal() || !dialog.HasJob())
            return;
        switch (state) {
        case kStart:
            testsupport::SendButtonClick(dialog.GetPauseButton());
            EXPECT_TRUE(dialog.IsJobPaused());
            state = kPaused;
            break;
        case kPaused:
            testsupport::SendButtonClick(dialog.GetPauseButton());
            EXPECT_FALSE(dialog.IsJobPaused());
            EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Pause");
            state = kResumed;
            break;
        case kResumed:
            // The second item: the first one ended through its queued event.
            if (dialog.GetItemCount() == 2) {
                state = kAborted;
                testsupport::SendButtonClick(dialog.GetAbortButton());
            }
            break;
        case kAborted:
            break;
        }
    });
    EXPECT_FALSE(dialog.Run());
    EXPECT_EQ(state, kAborted);
    EXPECT_EQ(dialog.GetItemCount(), 2u);
    EXPECT_EQ(Identify(m_dir.File("1.png")), "4000 3000");
    EXPECT_FALSE(Exists(m_dir.File("2.png")));
    EXPECT_FALSE(Exists(m_dir.File("3.png")));
    EXPECT_TRUE(PartFiles().empty());
}

}  // namespace

// The own numeric editor, driven by the events the toolkit sends when the user types, steps and
// moves the focus.
#include <gtest/gtest.h>

#include "support/window_test.h"
#include "ui/edit_range.h"

namespace {

TEST(EditRangeEvent, IsACommandEventTypeOfItsOwn)
{
    EXPECT_NE(EVT_EDITRANGE_CHANGED, wxEVT_NULL);
    EXPECT_NE(EVT_EDITRANGE_CHANGED, wxEVT_TEXT);
}

}  // namespace

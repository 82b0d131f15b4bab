/*
 * Pins the text a byte count is shown as: a table of sizes covers the unit choice, the rounding
 * and both ends of the range, and a second test repeats two sizes under a German locale.
 */
#include "appframe/file_size_text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = kKB * 1024;
constexpr int64_t kGB = kMB * 1024;
constexpr int64_t kTB = kGB * 1024;

TEST(FormatFileSize, LargestUnitNotAboveTheSize)
{
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Below zero the unit stays bytes whatever the magnitude. The largest value is 2^63 - 1;
    // divided by 2^40 it rounds to 2^23, hence 8388608 TB.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},  // 1023.999 rounds up at two decimals but keeps its unit
        {kMB, "1 MB"},
        {kMB + kMB / 4, "1.25 MB"},
        {kGB * 3 + kGB / 3, "3.33 GB"},
        {5 * kTB, "5 TB"},
        {2000 * kTB, "2000 TB"},  // no unit beyond TB
        {-5, "-5 bytes"},
        {-2048, "-2048 bytes"},
        {std::numeric_limits<int64_t>::max(), "8388608 TB"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808 bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFileSize(c.bytes).ToStdString(), c.text) << c.bytes;
}

// The text is for display: its decimal separator follows the current locale.
TEST(FormatFileSize, DecimalSeparatorFollowsTheLocale)
{
    testsupport::ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    EXPECT_EQ(FormatFileSize(1536).ToStdString(), "1,5 KB");
    // A whole number of units has no decimals, so no separator appears.
    EXPECT_EQ(FormatFileSize(1024).ToStdString(), "1 KB");
}

}  // namespace

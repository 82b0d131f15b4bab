// The Veltra XL scaler through the magnora-filter program: listed with its parameters, and a smooth
// 8-bit picture enlarged four times from a file, with the boosts off, judged by ImageMagick's cubic of
// the same kernel and identical at one and eight threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter_tool.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using testsupport::FilterToolPath;
using testsupport::RunTool;
using testsupport::TempDir;

class VeltraXLTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp returns at once and keeps the test body from running, so a tool that
        // was not built shows up as a skip, not a failure.
        if (FilterToolPath().empty())
            GTEST_SKIP() << "magnora-filter was not built with these tests";
        ASSERT_TOOLS("convert");
    }
    // 8-bit gray samples of a file, as ImageMagick reads them.
    std::string Gray8(const std::string& path)
    {
        // Raw gray output has no header and one byte per pixel, row by row, so the string's size
        // is width times height and the caller can index it directly.
        const testsupport::ToolResult result = RunTool({"convert", path, "-depth", "8", "gray:-"});
        EXPECT_EQ(result.exitCode, 0) << path;
        return result.out;
    }
    TempDir m_dir;
};

TEST_F(VeltraXLTool, ListsTheScalerWithItsDefaults)
{
    const std::string listing = RunTool({FilterToolPath(), "-l"}).out;
    // These substrings include the column padding, so a change of spacing in the listing fails
    // here just as a changed default does.
    for (const char* line : {"0xA005  Veltra XL scaling", "sharpness      double  default 0",
                             "skinFilter     bool    default 1", "detailBoost"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << " in\n" << listing;
}

TEST_F(VeltraXLTool, SmoothPictureMatchesImageMagicksCubic)
{
    const int w = 36, h = 28;
    pam::Image ramp;
    ramp.width = w;
    ramp.height = h;
    ramp.depth = 1;
    ramp.maxval = 255;
    ramp.tupleType = "GRAYSCALE";
    // Samples run from 70 to 103, far enough from 0 and 255 that cubic overshoot is not clipped.
    // The dots of +4 matter: both kernels reproduce a straight ramp, so without them the two cases
    // would hardly differ. The highest one, at x 32 and y 27, is 70 + 29 + 4.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ramp.samples.push_back(uint8_t(70 + (x + y) / 2 + (x % 5 == 2 && y % 5 == 2 ? 4 : 0)));
    testsupport::WriteFileBytes(m_dir.File("ramp.pgm"), pam::FormatPnm(ramp));
    const std::string in = m_dir.File("ramp.png");
    ASSERT_EQ(RunTool({"convert", m_dir.File("ramp.pgm"), in}).exitCode, 0);

    const struct {
        const char* sharpness;
        const char* filter;
    } cases[] = {{"1.5", "Catrom"}, {"0", "Spline"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::string reference = m_dir.File(std::string("reference-") + c.filter + ".png");
        ASSERT_EQ(RunTool({"convert", in, "-filter", c.filter, "-resize", "400%", reference}).exitCode, 0);
        const std::string expected = Gray8(reference);
        // 144 by 112 samples make 16128 bytes. The comparison below indexes by these dimensions,
        // so a wrong size has to end the test here.
        ASSERT_EQ(expected.size(), size_t(w * 4 * h * 4));
        std::string single;
        for (const char* threads : {"1", "8"}) {
            const std::string out = m_dir.File(std::string("out-") + threads + c.filter + ".png");
            ASSERT_EQ(RunTool({FilterToolPath(), "-i", in, "-o", out, "-f", "Veltra XL scaling", "-w", "400%", "-p",
                               std::string("sharpness=") + c.sharpness, "-t", threads})
                          .exitCode,
                      0);
            const std::string ours = Gray8(out);
            ASSERT_EQ(ours.size(), expected.size());
            // The one-thread run fills this and then equals itself; only the eight-thread run is
            // really compared.
            if (single.empty())
                single = ours;
            EXPECT_TRUE(ours == single) << "the same at " << threads << " threads";
            // Away from the borders, where ImageMagick cuts the kernel and we repeat the edge.
            int worst = 0;
            // Sixteen output pixels are four source pixels, twice the reach of a cubic kernel.
            // That leaves rows 16 to 95 and columns 16 to 127.
            for (int y = 16; y < (h - 4) * 4; ++y)
                for (int x = 16; x < (w - 4) * 4; ++x) {
                    const size_t i = size_t(y) * w * 4 + x;
                    worst = std::max(worst, std::abs(int(uint8_t(ours[i])) - int(uint8_t(expected[i]))));
                }
            EXPECT_LE(worst, 1);
        }
    }
}

}  // namespace

// The enlargers through the magnora-filter program: listed under their ids and name, and a picture file
// enlarged to the size asked for, the same at one and at eight threads; the device enlarger gives the
// processor enlarger's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "filter_tool.h"
#include "support/test_support.h"

namespace {

using testsupport::FilterToolPath;
using testsupport::RunTool;

TEST(NeuralEnlargeTool, ListedAndEnlargesAFile)
{
    if (FilterToolPath().empty())
        GTEST_SKIP() << "magnora-filter was not built with these tests";
    ASSERT_TOOLS("convert");
    const std::string listing = RunTool({FilterToolPath(), "-l"}).out;
    EXPECT_NE(listing.find("0xA007  Adaptive Scaling"), std::string::npos) << listing;

    testsupport::TempDir dir;
    ASSERT_EQ(RunTool({"convert", "-size", "21x14", "gradient:white-black", "-depth", "16", dir.File("in.png")}).exitCode, 0);
    std::string outputs[2];
    const char* threads[2] = {"1", "8"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir.File(std::string("out") + threads[i] + ".png");
        ASSERT_EQ(testsupport::RunFilterTool({"-i", dir.File("in.png"), "-o", out, "-f", "0xA007", "-w", "300%", "-t",
                                              threads[i]}),
                  0);
        const testsupport::ToolResult size = RunTool({"identify", "-format", "%wx%h", out});
        EXPECT_EQ(size.out, "63x42");
        outputs[i] = RunTool({"convert", out, "-depth", "16", "gray:-"}).out;
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[0], outputs[1]);
}

// The runner lists the processor devices for the device enlarger; on a machine without any it computes
// on the processor. Either way the picture is the processor enlarger's, within a level of 8 bits.
TEST(NeuralEnlargeTool, DeviceEnlargerMatchesTheProcessorOne)
{
    if (FilterToolPath().empty())
        GTEST_SKIP() << "magnora-filter was not built with these tests";
    ASSERT_TOOLS("convert");
    const std::string listing = RunTool({FilterToolPath(), "-l"}).out;
    EXPECT_NE(listing.find("0xA010  Adaptive Scaling"), std::string::npos) << listing;

    // The runner reads the OpenCL settings of its user: here a fresh folder, as on a new machine.
    testsupport::ScopedConfigHome config;
    testsupport::TempDir dir;
    ASSERT_EQ(RunTool({"convert", MAGNORA_SAMPLES_DIR "/astronaut.png", "-gravity", "center", "-crop", "48x40+0+0",
                       "+repage", dir.File("in.png")})
                  .exitCode,
              0);
    std::string outputs[2];
    const char* filters[2] = {"0xA007", "0xA010"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir.File(std::string("out") + filters[i] + ".png");
        ASSERT_EQ(testsupport::RunFilterTool({"-i", dir.File("in.png"), "-o", out, "-f", filters[i], "-w", "200%",
                                              "-t", "4"}),
                  0)
            << filters[i];
        EXPECT_EQ(RunTool({"identify", "-format", "%wx%h", out}).out, "96x80") << filters[i];
        outputs[i] = RunTool({"convert", out, "-depth", "8", "rgb:-"}).out;
    }
    ASSERT_EQ(outputs[0].size(), size_t(96 * 80 * 3));
    ASSERT_EQ(outputs[1].size(), outputs[0].size());
    int worst = 0;
    for (size_t i = 0; i < outputs[0].size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(outputs[0][i])) - int(uint8_t(outputs[1][i]))));
    EXPECT_LE(worst, 1);
}

}  // namespace

// The enlarger through the magnora-filter program: listed under its id and name, and a picture file
// enlarged to the size asked for, the same at one and at eight threads.
#include <gtest/gtest.h>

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
    if (!testsupport::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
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

}  // namespace

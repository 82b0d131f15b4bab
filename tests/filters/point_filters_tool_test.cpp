// The sketch-edges and vibrance filters through the magnora-filter program: listed, run on image
// files at several thread counts, and the sketch's pixels judged by ImageMagick's evaluation of the
// same recipe.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_tool.h"
#include "sketch_edge_fx.h"
#include "support/test_support.h"

namespace {

using testsupport::FilterToolPath;
using testsupport::RunFilterTool;
using testsupport::RunTool;
using testsupport::TempDir;

// 16-bit samples, most significant byte first, as ImageMagick reads the file.
std::string Rgb16(const std::string& path)
{
    // The rgb output is bare samples with no header, so a picture gives width x height x 6 bytes.
    // The exit code is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the caller gets whatever was printed.
    const testsupport::ToolResult result = RunTool({"convert", path, "-endian", "MSB", "-depth", "16", "rgb:-"});
    EXPECT_EQ(result.exitCode, 0) << path;
    return result.out;
}

class PointFiltersTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so the tests can use the path without
        // checking it.
        if (FilterToolPath().empty())
            GTEST_SKIP() << "magnora-filter was not built with these tests";
        ASSERT_TOOLS("convert");
    }
    // A seeded plasma of the given PNG kind ("PNG48", "PNG24"), optionally made gray.
    std::string MakePicture(const std::string& name, const char* kind, bool gray = false)
    {
        const std::string path = m_dir.File(name);
        std::vector<std::string> argv = {"convert", "-size", "41x29", "-seed", "11", "plasma:fractal"};
        // Going to gray and back leaves R, G and B equal, while TrueColor keeps three channels in
        // the file, so the filter still gets colour pixels.
        if (gray)
            argv.insert(argv.end(), {"-colorspace", "gray", "-colorspace", "sRGB", "-type", "TrueColor"});
        // The fourth and fifth characters choose the depth: "PNG48" gives 16 bits, "PNG24" gives
        // 8. The same word before the path forces that PNG kind whatever the file is called.
        argv.insert(argv.end(), {"-depth", kind[3] == '4' && kind[4] == '8' ? "16" : "8", std::string(kind) + ":" + path});
        EXPECT_EQ(RunTool(argv).exitCode, 0);
        return path;
    }
    // The framework builds a new fixture for each test, so tests can reuse file names without
    // meeting each other's pictures.
    TempDir m_dir;
};

TEST_F(PointFiltersTool, ListsBothFiltersWithTheirDefaults)
{
    const std::string listing = RunTool({FilterToolPath(), "-l"}).out;
    for (const char* line : {"0x101F  Skedge", "0x101D  Vibrance", "Opacity", "Multiply", "Exponent", "Intensity"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << " in\n" << listing;
}

TEST_F(PointFiltersTool, SketchEdgesFromAFileMatchImageMagicksEvaluation)
{
    const std::string in = MakePicture("in.png", "PNG48");
    const struct {
        int opacity, multiply, exponent;
    } settings[] = {{50, 200, 12}, {100, 57, 17}};
    for (const auto& s : settings) {
        SCOPED_TRACE(std::to_string(s.opacity) + " " + std::to_string(s.multiply) + " " + std::to_string(s.exponent));
        const std::string reference = m_dir.File("reference.png");
        // The expression takes opacity as a weight out of 16384, while the filter below is given
        // the percentage: 50 becomes 8192, 100 becomes 16384.
        ASSERT_EQ(RunTool({"convert", in, "-fx", testsupport::SketchFx(s.opacity * 16384 / 100, s.multiply, s.exponent),
                           "-depth", "16", "PNG48:" + reference})
                      .exitCode,
                  0);
        const std::string expected = Rgb16(reference);
        // 41 x 29 pixels of 6 bytes are 7134 bytes. Without this check two failed conversions
        // could compare equal as empty strings.
        ASSERT_EQ(expected.size(), size_t(41 * 29 * 6));
        // A filter that merely copied its input must not be able to pass.
        EXPECT_NE(expected, Rgb16(in));
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(threads);
            const std::string out = m_dir.File(std::string("out-") + threads + ".png");
            ASSERT_EQ(RunFilterTool({"-i", in, "-o", out, "-f", "Skedge", "-p", "Opacity=" + std::to_string(s.opacity),
                                 "-p", "Multiply=" + std::to_string(s.multiply), "-p",
                                 "Exponent=" + std::to_string(s.exponent), "-t", threads}),
                      0);
            // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of raw bytes,
            // as EXPECT_EQ would.
            EXPECT_TRUE(Rgb16(out) == expected) << "pixels differ from ImageMagick's";
        }
    }
}

TEST_F(PointFiltersTool, VibranceRaisesColourAndLeavesGrayAlone)
{
    for (const char* kind : {"PNG48", "PNG24"}) {
        SCOPED_TRACE(kind);
        const std::string colour = MakePicture(std::string("colour-") + kind + ".png", kind);
        const std::string gray = MakePicture(std::string("gray-") + kind + ".png", kind, true);
        std::string first;
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(threads);
            const std::string out = m_dir.File(std::string("vivid-") + threads + ".png");
            // The filter is chosen here by its number, in lower-case hex, and by its name in the
            // gray run below, so both ways of selecting it are used.
            ASSERT_EQ(RunFilterTool({"-i", colour, "-o", out, "-f", "0x101d", "-p", "Intensity=100", "-t", threads}), 0);
            const std::string samples = Rgb16(out);
            // The one-thread result becomes the reference for 3 and 8 threads. It is kept per
            // picture kind, since 16-bit and 8-bit inputs give different samples.
            if (first.empty())
                first = samples;
            EXPECT_TRUE(samples == first) << "the same bytes at every thread count";
            EXPECT_FALSE(samples == Rgb16(colour)) << "a plasma has colours to raise";

            const std::string grayOut = m_dir.File(std::string("gray-out-") + threads + ".png");
            ASSERT_EQ(RunFilterTool({"-i", gray, "-o", grayOut, "-f", "Vibrance", "-p", "Intensity=100", "-t", threads}), 0);
            EXPECT_TRUE(Rgb16(grayOut) == Rgb16(gray)) << "gray pixels have no saturation to raise";
        }
    }
}

}  // namespace

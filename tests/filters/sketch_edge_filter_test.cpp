#include "filters/sketch_edge_filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "filters/filter_description.h"
#include "image_filter_run.h"
#include "sketch_edge_fx.h"
#include "recording_filter_host.h"
#include "support/test_support.h"

namespace {

using testsupport::FilterRun;
using testsupport::RunFilterOnImage;
using testsupport::Samples16;
using testsupport::SetInts;

// A 4 x 3 image of 16-bit RGB whose left half is `left` and right half `right` in every channel: the
// two middle columns see the step (one column right minus one left, per channel), the outer columns
// see their own edge repeated and stay as they are.
IxaImage* VerticalStep16(int format, uint16_t left, uint16_t right, uint16_t alpha = 0)
{
    IxaImage* image = new IxaImage(4, 3, PixelFormat(format));
    const int channels = image->GetFormat().GetChannelCount();
    std::vector<uint16_t> samples;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < channels; ++c)
                samples.push_back(c == 3 ? uint16_t(alpha + x + 10 * y) : (x < 2 ? left : right));
    testsupport::FillSamples16(*image, samples);
    return image;
}

// Deterministic noise: every pixel differs from its neighbours in every channel.
void FillNoise(IxaImage& image, uint32_t seed)
{
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetFormat().GetBytesPerPixel());
    for (int y = 0; y < image.GetHeight(); ++y)
        for (size_t i = 0; i < rowBytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            image.GetRow(y)[i] = uint8_t(seed >> 24);
        }
}

TEST(SketchEdgeFilter, DescribesItselfAndReadsOnePixelAround)
{
    GfxFilterDescription description(kSketchEdgeDescription);
    EXPECT_EQ(description.GetId(), 0x101f);
    EXPECT_STREQ(description.GetName().c_str(), "Skedge");

    testsupport::RecordingFilterHost host(kSketchEdgeDescription, 1);
    const FilterParams& params = host.GetParams();
    EXPECT_EQ(params.GetDouble(params.FindParam("Opacity"), 0), 50.0);
    EXPECT_EQ(params.GetInt(params.FindParam("Opacity"), 16384), 8192);
    EXPECT_EQ(params.GetInt(params.FindParam("Multiply"), 0), 200);
    EXPECT_EQ(params.GetInt(params.FindParam("Exponent"), 0), 12);

    std::unique_ptr<GfxFilter> filter(CreateSketchEdge(&host, 2));
    EXPECT_EQ(filter->GetThreadIndex(), 2);
    EXPECT_EQ(filter->GetHost(), &host);
    IxaRect rect(3, 5, 7, 2);
    filter->GetSourceRect(rect, 0);
    EXPECT_EQ(rect, IxaRect(2, 4, 9, 4));
    BeginRun(filter.get(), IxaRect(0, 0, 1, 1), 1, 1, PixelFormat(22));
    FinishRun(filter.get());
    EXPECT_EQ(host.Events("AddUser"), testsupport::EventLog({{"AddUser", {0, -1, -1, 3, 3}}}))
        << "the corner pixel's window reaches past the image, where the input repeats its edge";
}

TEST(SketchEdgeFilter, FlatImagesStayAsTheyAre)
{
    const struct {
        const char* what;
        int format;
    } formats[] = {
        {"48-bit RGB", 25}, {"64-bit ARGB", 27}, {"24-bit RGB", 20}, {"32-bit ARGB", 22},
        {"16-bit gray", 11}, {"16-bit gray with alpha", 13}, {"64-bit CMYK", 28},
    };
    const struct {
        const char* what;
        testsupport::ParamSetter params;
    } settings[] = {
        {"defaults", nullptr},
        {"strongest", SetInts({{"Opacity", 100}, {"Multiply", 1}, {"Exponent", 4}})},
    };
    for (const auto& f : formats)
        for (const auto& s : settings) {
            SCOPED_TRACE(std::string(f.what) + ", " + s.what);
            IxaImage image(5, 4, PixelFormat(f.format));
            const int bpp = image.GetFormat().GetBytesPerPixel();
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    for (int i = 0; i < bpp; ++i)
                        image.GetRow(y)[x * bpp + i] = uint8_t(0x37 + 11 * i);  // same pixel everywhere
            const FilterRun run = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image, s.params);
            EXPECT_FALSE(run.cancelled);
            EXPECT_EQ(run.pixels, testsupport::PackedBytes(image));
        }
}

// Expected values by hand, 16-bit RGB, three colour channels, step d in every channel:
// s = (256 / (3 x 65536))^2, so (dh^2 x s)^(p/2) = (d / 256)^p.
// Defaults (base 20, p 1.2, opacity 8192): d = 1024 gives e = floor(640 / 20^1.2 x 4^1.2 + 0.5) = 93,
//   k = 93 x 8192 >> 14 = 46, and 20000 -> 20000 x 16338 >> 14 = 19943, 21024 -> 20964.
// Multiply 10, Exponent 20, Opacity 100 (base 1, p 2): d = 256 gives e = 640 exactly, k = 640, and
//   20000 -> 20000 x 15744 >> 14 = 19218, 20256 -> 19464.
// 8-bit RGB: s = (256 / (3 x 256))^2, so a step of 4 levels weighs as 1024 levels do at 16 bits:
//   100 -> 99 and 104 -> 103.
// Multiply 2000, Exponent 32, Opacity 100 on a full-range step: dh = 3 x 65535 squares past 32 bits;
//   e = 1410 (42 if the square wrapped), 65535 -> 65535 x 14974 >> 14 = 59895.
// Multiply 10, Exponent 20, Opacity 100 on a full-range step: e limited to 16384, the pixel turns black.
TEST(SketchEdgeFilter, DarkensEdgesByTheHandCheckedAmount)
{
    const struct {
        const char* what;
        int format;
        uint16_t left, right;
        testsupport::ParamSetter params;
        uint16_t expected[4];  // the four columns of every row
    } cases[] = {
        {"defaults", 25, 20000, 21024, nullptr, {20000, 19943, 20964, 21024}},
        {"square law, full opacity", 25, 20000, 20256, SetInts({{"Opacity", 100}, {"Multiply", 10}, {"Exponent", 20}}),
         {20000, 19218, 19464, 20256}},
        {"opacity 0", 25, 0, 65535, SetInts({{"Opacity", 0}}), {0, 0, 65535, 65535}},
        {"full-range step, weight below the limit", 25, 0, 65535,
         SetInts({{"Opacity", 100}, {"Multiply", 2000}, {"Exponent", 32}}), {0, 0, 59895, 65535}},
        {"full-range step, weight at the limit", 25, 0, 65535,
         SetInts({{"Opacity", 100}, {"Multiply", 10}, {"Exponent", 20}}), {0, 0, 0, 65535}},
        {"alpha is the centre pixel's", 27, 20000, 21024, nullptr, {20000, 19943, 20964, 21024}},
        {"full-range step with alpha", 27, 0, 65535, SetInts({{"Opacity", 100}, {"Multiply", 10}, {"Exponent", 20}}),
         {0, 0, 0, 65535}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IxaImage> image(VerticalStep16(c.format, c.left, c.right, 40000));
        const FilterRun run = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, *image, c.params);
        EXPECT_FALSE(run.cancelled);
        const std::vector<uint16_t> out = Samples16(run.pixels);
        const int channels = image->GetFormat().GetChannelCount();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int ch = 0; ch < channels; ++ch) {
                    const uint16_t expected = ch == 3 ? uint16_t(40000 + x + 10 * y) : c.expected[x];
                    EXPECT_EQ(out[size_t((y * 4 + x) * channels + ch)], expected)
                        << "x " << x << " y " << y << " channel " << ch;
                }
    }

    IxaImage image8(4, 3, PixelFormat(20));
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 12; ++i)
        bytes.insert(bytes.end(), 3, uint8_t(i % 4 < 2 ? 100 : 104));
    testsupport::FillBytes(image8, bytes);
    const FilterRun run = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image8);
    std::vector<uint8_t> expected;
    for (int y = 0; y < 3; ++y)
        for (uint8_t v : {100, 99, 103, 104})
            expected.insert(expected.end(), 3, v);
    EXPECT_EQ(run.pixels, expected) << "8-bit samples";
}

TEST(SketchEdgeFilter, VerticalAndHorizontalDifferencesAddUp)
{
    // A lone bright pixel: its four neighbours see a step of 65535 across them in one direction, the
    // centre sees none (each neighbour pair is equal), so the centre keeps its value.
    IxaImage image(3, 3, PixelFormat(25));
    std::vector<uint16_t> samples(27, 0);
    for (int c = 0; c < 3; ++c)
        samples[size_t(4 * 3 + c)] = 65535;
    testsupport::FillSamples16(image, samples);
    const FilterRun run = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image,
                                           SetInts({{"Opacity", 100}, {"Multiply", 10}, {"Exponent", 20}}));
    EXPECT_EQ(Samples16(run.pixels), samples);

    // A corner: up and right bright, down and left dark, so dv and dh both carry the full step.
    // With the defaults at full opacity the sum of both squares saturates the weight (e = 16384)
    // where either alone gives 13640: the centre turns black.
    IxaImage corner(3, 3, PixelFormat(25));
    std::vector<uint16_t> cornerSamples(27, 0);
    for (int i : {1, 5})  // (1, 0) above the centre and (2, 1) right of it
        for (int c = 0; c < 3; ++c)
            cornerSamples[size_t(i * 3 + c)] = 65535;
    for (int c = 0; c < 3; ++c)
        cornerSamples[size_t(4 * 3 + c)] = 30000;
    testsupport::FillSamples16(corner, cornerSamples);
    const std::vector<uint16_t> out =
        Samples16(RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, corner, SetInts({{"Opacity", 100}})).pixels);
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(out[13], 0);
    EXPECT_EQ(out[14], 0);
}

TEST(SketchEdgeFilter, MatchesImageMagicksEvaluationOfTheRecipe)
{
    ASSERT_TOOLS("convert");
    const int width = 17, height = 11;
    IxaImage image(width, height, PixelFormat(24));  // 16-bit R, G, B: the order of a PPM
    FillNoise(image, 2024);
    // Smooth out half of the picture so that small gradients, not only saturated ones, are compared.
    for (int y = 0; y < height; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(image.GetRow(y));
        for (int i = 0; i < width * 3 / 2; ++i)
            row[i] = uint16_t(30000 + 40 * y + 90 * i + (row[i] & 0x1FF));
    }
    // A binary PPM: its samples are the image's R, G, B levels, big-endian.
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
    for (int y = 0; y < height; ++y) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(image.GetRow(y));
        for (int i = 0; i < width * 3; ++i)
            ppm += {char(row[i] >> 8), char(row[i] & 0xFF)};
    }
    const size_t dataBytes = size_t(width) * size_t(height) * 6;

    const struct {
        int opacity, multiply, exponent;
    } settings[] = {{50, 200, 12}, {100, 2000, 32}, {75, 10, 4}, {100, 1, 20}, {33, 57, 17}};
    for (const auto& s : settings) {
        SCOPED_TRACE("Opacity " + std::to_string(s.opacity) + ", Multiply " + std::to_string(s.multiply) +
                     ", Exponent " + std::to_string(s.exponent));
        const testsupport::ToolResult magick = testsupport::RunTool(
            {"convert", "ppm:-", "-fx", testsupport::SketchFx(s.opacity * 16384 / 100, s.multiply, s.exponent), "-depth", "16",
             "ppm:-"},
            ppm);
        ASSERT_EQ(magick.exitCode, 0);
        const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
        ASSERT_EQ(magick.out.size(), header.size() + dataBytes);
        ASSERT_EQ(magick.out.compare(0, header.size(), header), 0);
        const uint8_t* theirs = reinterpret_cast<const uint8_t*>(magick.out.data() + header.size());

        const FilterRun ours =
            RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image,
                             SetInts({{"Opacity", s.opacity}, {"Multiply", s.multiply}, {"Exponent", s.exponent}}));
        const std::vector<uint16_t> samples = Samples16(ours.pixels);
        int differing = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            differing += samples[i] != ((theirs[2 * i] << 8) | theirs[2 * i + 1]);
        EXPECT_EQ(differing, 0);
        EXPECT_NE(samples, Samples16(testsupport::PackedBytes(image))) << "the picture has edges to darken";
    }
}

TEST(SketchEdgeFilter, PartitionsReadTheirNeighboursAndMatchTheWholeRun)
{
    for (int format : {25, 27, 20}) {
        SCOPED_TRACE(format);
        IxaImage image(13, 9, PixelFormat(format));
        FillNoise(image, 7u + uint32_t(format));
        const FilterRun whole = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image);
        EXPECT_EQ(RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image).pixels, whole.pixels)
            << "the same input gives the same bytes";
        EXPECT_NE(whole.pixels, testsupport::PackedBytes(image)) << "noise has edges everywhere";
        // Bands and blocks whose windows reach into their neighbours and past the image's edges.
        const std::vector<IxaRect> parts = {{0, 0, 13, 1}, {0, 1, 5, 4}, {5, 1, 1, 4}, {6, 1, 7, 4}, {0, 5, 13, 4}};
        const FilterRun pieces =
            RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image, nullptr, parts);
        EXPECT_FALSE(pieces.cancelled);
        EXPECT_EQ(pieces.pixels, whole.pixels);
    }

    // A rectangle writes its own pixels and nothing else.
    IxaImage image(6, 5, PixelFormat(25));
    FillNoise(image, 99);
    const FilterRun whole = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image);
    const FilterRun inner =
        RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image, nullptr, {IxaRect(2, 1, 3, 2)});
    const size_t bpp = 6, rowBytes = 6 * bpp;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            for (size_t i = 0; i < bpp; ++i) {
                const size_t at = size_t(y) * rowBytes + size_t(x) * bpp + i;
                EXPECT_EQ(inner.pixels[at], inside ? whole.pixels[at] : 0xA5) << "x " << x << " y " << y;
            }
        }
}

TEST(SketchEdgeFilter, SameBytesAtAnyThreadCount)
{
    for (int format : {25, 27}) {
        SCOPED_TRACE(format);
        IxaImage image(97, 61, PixelFormat(format));
        FillNoise(image, 31u * uint32_t(format));
        const FilterRun single = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image);
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            const FilterRun threaded =
                testsupport::RunFilterThreaded(kSketchEdgeDescription, CreateSketchEdge, image, threads);
            EXPECT_FALSE(threaded.cancelled);
            EXPECT_EQ(threaded.pixels, single.pixels);
        }
    }
}

TEST(SketchEdgeFilter, GivesUpOnTheRunWhenItCannotReadOrWrite)
{
    IxaImage image(4, 3, PixelFormat(25));
    FillNoise(image, 5);
    const std::vector<uint8_t> untouched(4 * 3 * 6, 0xA5);

    const FilterRun refused = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image, nullptr, {}, -1,
                                               0xA5, /*refuseWrites=*/true);
    EXPECT_TRUE(refused.cancelled) << "no row buffer";
    EXPECT_EQ(refused.pixels, untouched);

    const FilterRun mismatch = RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, image, nullptr, {}, 27);
    EXPECT_TRUE(mismatch.cancelled) << "an output of wider pixels than the input";
    EXPECT_EQ(mismatch.pixels, std::vector<uint8_t>(4 * 3 * 8, 0xA5));

    for (int format : {16, 5}) {
        SCOPED_TRACE(format);
        IxaImage packed(4, 3, PixelFormat(format));
        FillNoise(packed, 3);
        EXPECT_TRUE(RunFilterOnImage(kSketchEdgeDescription, CreateSketchEdge, packed).cancelled)
            << "samples that are not whole bytes";
    }

    // A window that runs past the coordinate range: the input answers no rows.
    testsupport::ImageRunHost host(kSketchEdgeDescription, &image);
    IxaImage output(4, 3, PixelFormat(25));
    testsupport::RefusingImageAccessor out(&output);
    std::unique_ptr<GfxFilter> filter(CreateSketchEdge(&host, -1));
    BeginRun(filter.get(), IxaRect(0, 0, 4, 3), 4, 3, PixelFormat(25));
    filter->ProcessLines(INT_MAX - 1, 0, 4, &out);
    EXPECT_TRUE(host.IsCancelled());
    FinishRun(filter.get());
}

}  // namespace

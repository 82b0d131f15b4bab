// Handing CMYK documents over as RGB: the grid interpolation on its own, the grid against the host's
// conversion pixel by pixel, a grid whose memory is refused, the value scalings between the host's
// 16-bit range and ordinary depths, and rows converted with a CMYK profile against tificc with the
// same profile and intent, and with a damaged profile.
#include "bridge/cmyk_conversion.h"
#include "bridge/multi_linear_interpolation.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The simulated host's own CMYK rule, multiplicative on the stored values (255 = no ink): each of red,
// green and blue is what its ink and the black leave of the light. Counts its calls.
int s_serviceCalls = 0;
HostError MultiplicativeCmyk(HostColorServicesInfo* info)
{
    ++s_serviceCalls;
    if (info->infoSize != 56 || info->selector != kHostColourConvert || info->sourceSpace != kHostSpaceCmyk ||
        info->resultSpace != kHostSpaceRgb)
        return kHostParamError;
    const int k = info->components[3];
    for (int i = 0; i < 3; ++i)
        info->components[i] = int16_t(info->components[i] * k / 255);
    info->components[3] = 0;
    return kHostNoError;
}

// A function of two inputs that is not multilinear, so only the nodes are exact.
class Paraboloid : public MultiLinearInterpolation {
protected:
    void Evaluate(const double* in, double* out) override
    {
        out[0] = in[0] * in[0] + 3 * in[1];
        out[1] = 100 - in[1];
    }
};

// The host's conversion with a grid whose memory is refused.
class GridWithoutMemory : public qmPluginFrame::CmykProfileInterpolation {
public:
    GridWithoutMemory() : CmykProfileInterpolation(MultiplicativeCmyk) {}

protected:
    double* AllocateGrid(size_t) override { return nullptr; }
};

TEST(MultiLinearInterpolation, NodesAreExactAndInputsOutsideTheGridClamp)
{
    Paraboloid grid;
    ASSERT_TRUE(grid.BuildGrid(2, 2, 5, 0, 8));  // nodes at 0, 2, 4, 6, 8
    const struct {
        const char* what;
        double in[2];
        double out[2];
    } cases[] = {
        {"first node", {0, 0}, {0, 100}},
        {"inner node", {4, 6}, {34, 94}},
        {"last node at the maximum", {8, 8}, {88, 92}},
        {"below the minimum clamps", {-5, -1}, {0, 100}},
        {"above the maximum clamps", {50, 9}, {88, 92}},
        {"between nodes on the first axis: linear between them", {3, 0}, {(4 + 16) / 2.0, 100}},
        {"middle of a cell: the mean of its corners", {1, 1}, {(0 + 4 + 6 + 10) / 4.0, 99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double out[2] = {-1, -1};
        grid.Interpolate(c.in, out);
        EXPECT_NEAR(out[0], c.out[0], 1e-9);
        EXPECT_NEAR(out[1], c.out[1], 1e-9);
    }
}

TEST(MultiLinearInterpolation, GridsThatCannotBeHadAreRefusedAndAnswerTheMinimum)
{
    const struct {
        const char* what;
        uint32_t inputs, outputs, points;
        double minimum, maximum;
    } cases[] = {
        {"no inputs", 0, 1, 12, 0, 255},
        {"more inputs than supported", 9, 1, 2, 0, 255},
        {"no outputs", 2, 0, 12, 0, 255},
        {"one point per axis", 2, 1, 1, 0, 255},
        {"empty range", 2, 1, 12, 5, 5},
        {"reversed range", 2, 1, 12, 255, 0},
        {"infinite range", 2, 1, 12, 0, INFINITY},
        {"a grid beyond any memory", 8, 3, 4096, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Paraboloid grid;
        ASSERT_TRUE(grid.BuildGrid(2, 2, 3, 7, 9));
        EXPECT_FALSE(grid.BuildGrid(c.inputs, c.outputs, c.points, c.minimum, c.maximum));
        EXPECT_FALSE(grid.HasGrid());
    }
    GridWithoutMemory refused;
    EXPECT_FALSE(refused.BuildGrid(4, 3, 12, 0, 255));
    const double in[4] = {10, 20, 30, 40};
    double out[3] = {-1, -1, -1};
    refused.Interpolate(in, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
}

// Rows of CMYK samples: the corners of the cube, the grid's nodes' neighbourhood and seeded random
// colours.
std::vector<uint16_t> CmykSamples(int maximum, size_t randomCount)
{
    std::vector<uint16_t> samples;
    for (int corner = 0; corner < 16; ++corner)
        for (int k = 0; k < 4; ++k)
            samples.push_back(uint16_t((corner >> k) & 1 ? maximum : 0));
    std::mt19937 random(34);
    std::uniform_int_distribution<int> value(0, maximum);
    for (size_t i = 0; i < randomCount * 4; ++i)
        samples.push_back(uint16_t(value(random)));
    return samples;
}

TEST(CmykConversion, TheGridStaysWithinOneLevelOfTheHostsConversion)
{
    const struct {
        const char* what;
        int bits;
        int tolerance;
    } cases[] = {
        {"8-bit rows: one level", 8, 1},
        // The host converts 8-bit components: pixel by pixel each 16-bit input is cut to its 8-bit
        // level first, while the grid interpolates between nodes, so the two part by up to one such
        // level per ink involved (128.5 in the host's scale each).
        {"16-bit rows in the host's 0..32768: three of the host's levels", 16, 386},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int maximum = c.bits == 16 ? 32768 : 255;
        const std::vector<uint16_t> wide = CmykSamples(maximum, 4000);
        const int64_t count = int64_t(wide.size() / 4);
        const int bytes = c.bits / 8;
        std::vector<uint8_t> source(wide.size() * bytes);
        for (size_t i = 0; i < wide.size(); ++i) {
            if (bytes == 1)
                source[i] = uint8_t(wide[i]);
            else
                std::memcpy(&source[2 * i], &wide[i], 2);
        }
        const std::vector<uint8_t> original = source;
        std::vector<uint8_t> perPixel(size_t(count) * 3 * bytes), gridded(perPixel.size());

        s_serviceCalls = 0;
        ASSERT_TRUE(ConvertRows(MultiplicativeCmyk, source.data(), kHostModeCmyk, kRowColour, c.bits, 4 * bytes,
                                perPixel.data(), kHostModeRgb, kRowColour, c.bits, 3 * bytes, count, nullptr));
        EXPECT_EQ(s_serviceCalls, count);

        qmPluginFrame::CmykProfileInterpolation grid(MultiplicativeCmyk);
        s_serviceCalls = 0;
        ASSERT_TRUE(ConvertRows(MultiplicativeCmyk, source.data(), kHostModeCmyk, kRowColour, c.bits, 4 * bytes,
                                gridded.data(), kHostModeRgb, kRowColour, c.bits, 3 * bytes, count, &grid));
        // The host is asked once per node, never per pixel.
        EXPECT_EQ(s_serviceCalls, 12 * 12 * 12 * 12);
        EXPECT_EQ(source, original);

        int worst = 0;
        for (size_t i = 0; i < perPixel.size() / bytes; ++i) {
            uint16_t a = 0, b = 0;
            std::memcpy(&a, &perPixel[i * bytes], bytes);
            std::memcpy(&b, &gridded[i * bytes], bytes);
            worst = std::max(worst, std::abs(int(a) - int(b)));
        }
        EXPECT_LE(worst, c.tolerance);
        // No ink is white and full ink black, exactly, in both ways.
        for (const auto* row : {&perPixel, &gridded}) {
            uint16_t white = 0, black = 0;
            std::memcpy(&white, row->data() + 15 * 3 * bytes, bytes);  // corner 15: every stored value at its maximum
            std::memcpy(&black, row->data(), bytes);                     // corner 0: all zeros
            EXPECT_EQ(white, c.bits == 16 ? 32768 : 255);
            EXPECT_EQ(black, 0);
        }
    }
}

TEST(CmykConversion, AGridWithoutMemoryFailsTheRowsInsteadOfTurningThemBlack)
{
    uint8_t source[2 * 4] = {200, 100, 50, 255, 255, 255, 255, 255};
    uint8_t dest[2 * 3];
    std::memset(dest, 0xAB, sizeof dest);
    GridWithoutMemory grid;
    s_serviceCalls = 0;
    EXPECT_FALSE(ConvertRows(MultiplicativeCmyk, source, kHostModeCmyk, kRowColour, 8, 4, dest, kHostModeBgr,
                             kRowColour, 8, 3, 2, &grid));
    for (uint8_t value : dest)
        EXPECT_EQ(value, 0xAB);
    EXPECT_EQ(s_serviceCalls, 0);
    // The same rows with memory to spare convert.
    qmPluginFrame::CmykProfileInterpolation working(MultiplicativeCmyk);
    EXPECT_TRUE(ConvertRows(MultiplicativeCmyk, source, kHostModeCmyk, kRowColour, 8, 4, dest, kHostModeBgr,
                            kRowColour, 8, 3, 2, &working));
    EXPECT_EQ(dest[3], 255);
}

TEST(CmykConversion, ChannelsAndScalesOfThePixelPath)
{
    // 8-bit CMYK with alpha into blue-first RGB with alpha, without a grid.
    {
        uint8_t source[4 * 5] = {0,   0,   0,   0,   17,   // all zeros: the host's answer for 0, 0, 0, 0
                                 255, 128, 0,   255, 255,  // red ink only
                                 255, 255, 255, 255, 0,    // no ink, transparent
                                 51,  102, 153, 255, 128};
        const std::vector<uint8_t> original(source, source + sizeof source);
        uint8_t dest[4 * 4];
        ASSERT_TRUE(ConvertRows(MultiplicativeCmyk, source, kHostModeCmyk, kRowColour | kRowFirstExtra, 8, 5, dest,
                                kHostModeBgr, kRowColour | kRowFirstExtra, 8, 4, 4, nullptr));
        const std::vector<uint8_t> expected = {0,   0,   0,   17,  0,   128, 255, 255,
                                               255, 255, 255, 0,   153, 102, 51,  128};
        EXPECT_EQ(std::vector<uint8_t>(dest, dest + sizeof dest), expected);
        EXPECT_EQ(std::vector<uint8_t>(source, source + sizeof source), original);
    }
    // Extra channels between depths, and an extra channel only the destination has.
    const struct {
        const char* what;
        int sourceBits, sourceFlags;
        uint16_t sourceAlpha;
        int destBits, destFlags;
        uint16_t destAlpha;
    } extras[] = {
        {"8-bit 255 becomes 16-bit 32768", 8, kRowFirstExtra, 255, 16, kRowFirstExtra, 32768},
        {"16-bit 32768 becomes 8-bit 255", 16, kRowFirstExtra, 32768, 8, kRowFirstExtra, 255},
        {"16-bit 16384 becomes 8-bit 128", 16, kRowFirstExtra, 16384, 8, kRowFirstExtra, 128},
        {"8-bit 128 becomes 16-bit 16512", 8, kRowFirstExtra, 128, 16, kRowFirstExtra, 16512},
        {"missing alpha is opaque at 8 bits", 8, 0, 0, 8, kRowFirstExtra, 255},
        {"missing alpha is opaque at 16 bits", 16, 0, 0, 16, kRowFirstExtra, 32768},
    };
    for (const auto& c : extras) {
        SCOPED_TRACE(c.what);
        uint8_t source[4] = {};
        std::memcpy(source, &c.sourceAlpha, size_t(c.sourceBits / 8));
        uint8_t dest[4] = {};
        // Gray colour is left out on both sides, so only the extra channel moves.
        ASSERT_TRUE(ConvertRows(nullptr, source, kHostModeGray, c.sourceFlags, c.sourceBits, 2, dest, kHostModeGray,
                                c.destFlags, c.destBits, 2, 1, nullptr));
        uint16_t alpha = 0;
        std::memcpy(&alpha, dest, size_t(c.destBits / 8));
        EXPECT_EQ(alpha, c.destAlpha);
    }
    // A pixel stride too small for the samples the flags name is refused, not overrun.
    uint8_t small[4] = {};
    EXPECT_FALSE(ConvertRows(MultiplicativeCmyk, small, kHostModeCmyk, kRowColour | kRowFirstExtra, 8, 4, small,
                             kHostModeRgb, kRowColour, 8, 3, 1, nullptr));
}

// Hands the components back as they came, so the scalings on either side of the host can be read.
HostError EchoColour(HostColorServicesInfo*)
{
    return kHostNoError;
}

TEST(CmykConversion, ComponentsScaleBetweenRowDepthsAndTheHosts)
{
    const struct {
        const char* what;
        int sourceMode, sourceBits;
        uint16_t sample;  // the first colour sample
        int destMode, destBits;
        uint16_t expected;
    } cases[] = {
        {"16-bit 32768 is component 255", kHostModeRgb, 16, 32768, kHostModeRgb, 8, 255},
        {"16-bit 16384 is component 127", kHostModeRgb, 16, 16384, kHostModeRgb, 8, 127},
        {"component 255 is 16-bit 32768", kHostModeRgb, 8, 255, kHostModeRgb, 16, 32768},
        {"component 128 is 16-bit 16448", kHostModeRgb, 8, 128, kHostModeRgb, 16, 16448},
        {"8-bit hue 128 is 180 degrees, 16-bit 16429", kHostModeHsb, 8, 128, kHostModeHsl, 16, 16429},
        {"16-bit hue 32768 is 359 degrees, 8-bit 255", kHostModeHsl, 16, 32768, kHostModeHsb, 8, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t source[6] = {}, dest[6] = {};
        std::memcpy(source, &c.sample, size_t(c.sourceBits / 8));
        ASSERT_TRUE(ConvertRows(EchoColour, source, c.sourceMode, kRowColour, c.sourceBits, 3 * c.sourceBits / 8,
                                dest, c.destMode, kRowColour, c.destBits, 3 * c.destBits / 8, 1, nullptr));
        uint16_t first = 0;
        std::memcpy(&first, dest, size_t(c.destBits / 8));
        EXPECT_EQ(first, c.expected);
    }
}

TEST(CmykConversion, HostSixteenBitValuesExpandAndInvert)
{
    const PixelFormat cmyk16 = PixelFormat(PixelLayoutCMYK16);
    const struct {
        const char* what;
        uint16_t value;
        bool invert;
        uint16_t expected;
    } cases[] = {
        {"32768 is the top", 32768, false, 65535},
        {"16384 is the middle", 16384, false, 32768},
        {"0 stays", 0, false, 0},
        {"32768 inverted", 32768, true, 0},
        {"16384 inverted", 16384, true, 32767},
        {"beyond the host's range stays at the top", 65535, false, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t pixel[4] = {c.value, c.value, c.value, c.value};
        ExpandHostValues16(cmyk16, pixel, 1, c.invert, false);
        for (uint16_t sample : pixel)
            EXPECT_EQ(sample, c.expected);
    }
    // Only colour channels are inverted unless all are asked for; 8-bit formats are left alone.
    const PixelFormat cmykAlpha16 = PixelFormat::FromLcmsType(0x600A2);
    uint16_t withAlpha[5] = {0, 0, 0, 0, 32768};
    ExpandHostValues16(cmykAlpha16, withAlpha, 1, true, false);
    EXPECT_EQ(withAlpha[0], 65535);
    EXPECT_EQ(withAlpha[4], 65535);
    uint8_t eight[4] = {1, 2, 3, 4};
    ExpandHostValues16(PixelFormat(PixelLayoutCMYK8), eight, 1, true, true);
    EXPECT_EQ(eight[0], 1);
    const PixelFormat cmykAlpha8 = PixelFormat::FromLcmsType(0x600A1);
    uint8_t inverted[5] = {0, 255, 16, 240, 77};
    InvertChannelValues(cmykAlpha8, inverted, 1, false);
    EXPECT_EQ(std::vector<uint8_t>(inverted, inverted + 5), (std::vector<uint8_t>{255, 0, 239, 15, 77}));
    InvertChannelValues(cmykAlpha8, inverted, 1, true);
    EXPECT_EQ(std::vector<uint8_t>(inverted, inverted + 5), (std::vector<uint8_t>{0, 255, 16, 240, 178}));
}

const char kCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

TEST(CmykConversion, ProfiledRowsMatchTificcWithTheSameProfileAndIntent)
{
    if (!testsupport::RequireTools({"tificc", "raw2tiff", "convert"}))
        return;
    const std::string profile = testsupport::ReadFileBytes(kCmykProfile);
    if (profile.empty())
        GTEST_SKIP() << "no CMYK profile at " << kCmykProfile;
    testsupport::TempDir dir;
    constexpr int kWidth = 96, kHeight = 24;
    // Printed convention (0 = no ink) for the file; the host keeps 255 = no ink.
    std::string printed(size_t(kWidth * kHeight * 4), '\0');
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = reinterpret_cast<uint8_t*>(&printed[size_t((y * kWidth + x) * 4)]);
            p[0] = uint8_t(x * 255 / (kWidth - 1));
            p[1] = uint8_t(y * 255 / (kHeight - 1));
            p[2] = uint8_t((x * 37 + y * 11) % 256);
            p[3] = uint8_t((x / 8) * 23 % 256);
        }
    }
    testsupport::WriteFileBytes(dir.File("in.cmyk"), printed);
    // raw2tiff writes the bare separated file; ImageMagick would add chromaticities that make tificc
    // take the file as colorimetric and refuse the CMYK profile.
    ASSERT_EQ(testsupport::RunTool({"raw2tiff", "-w", std::to_string(kWidth), "-l", std::to_string(kHeight), "-d",
                                    "byte", "-b", "4", "-p", "cmyk", "-c", "none", dir.File("in.cmyk"),
                                    dir.File("in.tif")})
                  .exitCode,
              0);
    // Intent 2 (saturation) with the high-resolution precalculation, as the bridge's conversions use.
    const auto converted = testsupport::RunTool({"tificc", "-t", "2", "-c", "2", "-i", kCmykProfile, "-o", "*sRGB",
                                                 dir.File("in.tif"), dir.File("out.tif")});
    ASSERT_EQ(converted.exitCode, 0) << converted.out;
    ASSERT_EQ(testsupport::RunTool({"convert", dir.File("out.tif"), "-depth", "8", "rgb:" + dir.File("out.rgb")})
                  .exitCode,
              0);
    const std::string reference = testsupport::ReadFileBytes(dir.File("out.rgb"));
    ASSERT_EQ(reference.size(), size_t(kWidth * kHeight * 3));

    RegisterColorPlugin();
    HostProfileConversion conversion;
    string error;
    ASSERT_TRUE(conversion.Open(profile.data(), profile.size(), error)) << error.c_str();
    const PixelFormat hostCmyk = PixelFormat::FromLcmsType(0x62021);  // 8-bit CMYK, inverted values
    const PixelFormat handedOver = PixelFormat(PixelLayoutBGR8);      // "24 bit RGB": blue first
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
        std::vector<uint8_t> row(size_t(kWidth * 4));
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(255 - uint8_t(printed[size_t(y * kWidth * 4) + i]));
        std::vector<uint8_t> rgb(size_t(kWidth * 3));
        ASSERT_TRUE(conversion.ConvertRow(hostCmyk, row.data(), handedOver, rgb.data(), kWidth));
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const int ours = rgb[size_t(x * 3 + 2 - k)];
                const int theirs = uint8_t(reference[size_t((y * kWidth + x) * 3 + k)]);
                worst = std::max(worst, std::abs(ours - theirs));
            }
    }
    EXPECT_LE(worst, 1);
}

TEST(CmykConversion, ADamagedProfileIsAClearError)
{
    const std::string profile = testsupport::ReadFileBytes(kCmykProfile);
    std::string wrongSignature = profile.empty() ? std::string(200, '\0') : profile;
    if (wrongSignature.size() > 40)
        std::memcpy(&wrongSignature[36], "xxxx", 4);  // the header's 'acsp' signature
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no bytes", std::string()},
        {"a header cut short", profile.substr(0, 60)},
        {"text instead of a profile", std::string("not a colour profile at all, just words and more words")},
        {"the signature overwritten", wrongSignature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostProfileConversion conversion;
        string error;
        EXPECT_FALSE(conversion.Open(c.bytes.data(), c.bytes.size(), error));
        EXPECT_STREQ(error.c_str(), kDamagedProfileMessage);
        uint8_t row[4] = {}, rgb[3] = {1, 2, 3};
        EXPECT_FALSE(conversion.ConvertRow(PixelFormat::FromLcmsType(0x62021), row, PixelFormat(PixelLayoutBGR8),
                                           rgb, 1));
        EXPECT_EQ(rgb[0], 1);
    }
    // A readable profile of another colour space cannot convert CMYK rows.
    const std::string rgbProfile = testsupport::ReadFileBytes("/usr/share/color/icc/sRGB.icc");
    if (!rgbProfile.empty()) {
        HostProfileConversion conversion;
        string error;
        ASSERT_TRUE(conversion.Open(rgbProfile.data(), rgbProfile.size(), error));
        uint8_t row[4] = {}, rgb[3] = {1, 2, 3};
        EXPECT_FALSE(conversion.ConvertRow(PixelFormat::FromLcmsType(0x62021), row, PixelFormat(PixelLayoutBGR8),
                                           rgb, 1));
    }
}

}  // namespace

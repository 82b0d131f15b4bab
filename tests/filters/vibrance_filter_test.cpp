/*
 * Runs the vibrance filter over small images and compares the output sample by sample, after
 * pinning the lookup table that the expected values rest on. Colour tests build a one-row image
 * and check that the raise is right for light samples, mirrored for inks, and absent for layouts
 * the filter does not handle. The remaining tests hold the result fixed while the way of running
 * changes: in pieces, on several threads, or with an output that cannot be written. Noise images
 * are compared with their own input or with a single run, so no expected bytes are stored for
 * them.
 */
#include "filters/vibrance_filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <lcms2.h>
#include <vector>

#include "filters/filter_description.h"
#include "filters/vibrance_table.h"
#include "foundation/hash.h"
#include "image_filter_run.h"
#include "recording_filter_host.h"

namespace {

using testsupport::FilterRun;
using testsupport::RunFilterOnImage;
using testsupport::Samples16;
using testsupport::SetInts;

// Brace order is memory order, so pure red at full value is written {0, 0, 65535}. For CMYK rows
// the same three fields carry C, M and Y.
struct Pixel {
    uint16_t s0, s1, s2;  // samples in memory order: blue, green, red for our RGB layouts
};

// One row of 16-bit pixels of the format; samples past the third hold 1000 + pixel index.
IxaImage* Row16(int format, const std::vector<Pixel>& pixels)
{
    // The caller owns the returned image; the tests put it straight into a unique_ptr.
    IxaImage* image = new IxaImage(int(pixels.size()), 1, PixelFormat(format));
    const int channels = image->GetFormat().GetBytesPerPixel() / 2;
    std::vector<uint16_t> samples;
    for (size_t i = 0; i < pixels.size(); ++i) {
        samples.insert(samples.end(), {pixels[i].s0, pixels[i].s1, pixels[i].s2});
        // The fourth sample differs from pixel to pixel, 1002 for the third one, so a value copied
        // from a neighbour is noticed as well as one that was changed.
        for (int c = 3; c < channels; ++c)
            samples.push_back(uint16_t(1000 + i));
    }
    testsupport::FillSamples16(*image, samples);
    return image;
}

TEST(VibranceFilter, DescribesItselfAndReadsItsOwnRectangle)
{
    GfxFilterDescription description(kVibranceDescription);
    EXPECT_EQ(description.GetId(), 0x101d);
    EXPECT_STREQ(description.GetName().c_str(), "Vibrance");

    testsupport::RecordingFilterHost host(kVibranceDescription, 1);
    EXPECT_EQ(host.GetParams().GetInt(host.GetParams().FindParam("Intensity"), 0), 30);
    std::unique_ptr<GfxFilter> filter(CreateVibrance(&host, 1));
    EXPECT_EQ(filter->GetThreadIndex(), 1);
    // The rectangle lies off the origin and has unequal sides, so swapped or dropped coordinates
    // would show in the logged event.
    BeginRun(filter.get(), IxaRect(3, 5, 7, 2), 20, 20, PixelFormat(22));
    FinishRun(filter.get());
    EXPECT_EQ(host.Events("AddUser"), testsupport::EventLog({{"AddUser", {0, 3, 5, 7, 2}}}));
}

TEST(VibranceTable, KeepsTheMeasuredEntriesAndItsRanges)
{
    // Spot checks at the rows and columns where values change most visibly, which name the entry
    // at fault; the hash at the end covers the rest but can only say that something differs.
    const struct {
        int row, column;
        VibranceEntry entry;
    } measured[] = {
        {3, 0, {49217, 4515}},   {3, 1, {49217, 4524}},   {3, 2, {16844, 4950}},   {3, 3, {32110, 6002}},
        {3, 4, {32899, 7821}},   {3, 5, {32899, 7777}},   {3, 12, {32899, 7913}},  {12, 0, {41321, 11703}},
        {12, 1, {41058, 11809}}, {12, 2, {41058, 11809}}, {12, 3, {21055, 15523}}, {12, 4, {28951, 17481}},
        {12, 5, {28951, 17468}}, {12, 20, {28951, 17272}}, {12, 23, {33162, 12337}}, {23, 0, {42374, 9544}},
        {23, 1, {42374, 9620}},  {23, 2, {42374, 9620}},  {23, 3, {38163, 10768}}, {23, 4, {37900, 11793}},
        {23, 23, {40005, 9886}},
    };
    for (const auto& m : measured) {
        EXPECT_EQ(kVibranceTable[m.row][m.column].reference, m.entry.reference) << m.row << ", " << m.column;
        EXPECT_EQ(kVibranceTable[m.row][m.column].strength, m.entry.strength) << m.row << ", " << m.column;
    }
    int row1Low = INT_MAX, row1High = 0;
    for (int c = 0; c < kVibranceColumns; ++c) {
        EXPECT_EQ(kVibranceTable[0][c].reference, 32768) << "the darkest row changes nothing";
        EXPECT_EQ(kVibranceTable[0][c].strength, 0);
        EXPECT_EQ(kVibranceTable[1][c].reference, 16844);
        row1Low = std::min(row1Low, kVibranceTable[1][c].strength);
        row1High = std::max(row1High, kVibranceTable[1][c].strength);
    }
    EXPECT_EQ(row1Low, 1543);
    EXPECT_EQ(row1High, 1589);
    // Row 0 is left out because its strengths are all 0, and the strict comparison at the end of
    // the loop would fail on equal means.
    for (int r = 1; r < kVibranceRows; ++r) {
        double endReference = 0, middleReference = 0, endStrength = 0, middleStrength = 0;
        for (int c = 0; c < kVibranceColumns; ++c) {
            const VibranceEntry& e = kVibranceTable[r][c];
            EXPECT_GE(e.reference, 16844);
            EXPECT_LE(e.reference, 49217);
            EXPECT_GE(e.strength, 0);
            EXPECT_LE(e.strength, 21545);
            // Columns run around the hue circle, so 0 to 2 and 21 to 23 are neighbours across the
            // wrap at hue 0. Those six are averaged against the other 18, hence the divisors 6 and
            // 18.
            const bool end = c <= 2 || c >= 21;
            (end ? endReference : middleReference) += e.reference / (end ? 6.0 : 18.0);
            (end ? endStrength : middleStrength) += e.strength / (end ? 6.0 : 18.0);
        }
        EXPECT_GE(endReference, middleReference) << "row " << r << ": the hue circle's ends are weaker";
        EXPECT_LT(endStrength, middleStrength) << "row " << r;
    }
    // The whole table as frozen; regenerate it with scripts/make_vibrance_table.py only on purpose.
    EXPECT_EQ(HashBytes(kVibranceTable, sizeof(kVibranceTable)), 2620251520u);
}

// Expected values by hand (samples blue, green, red; H, S, V from the 16-bit conversion):
// pure hue 0 at full value, S 32767: row 23, column 0 exactly (42374, 9544); w = (32767/65535)^
//   (ln 0.5 / ln(42374/65536)) = 0.33227, a = floor(0.22186 x 9544 x 0.3 x 4) = 2540, S' = 35307, and
//   the two low samples become (65536 - 35307) x 65535 >> 16 = 30228. At intensity 100: a = 8469.
// H 5461, V 30000: between columns 1 and 2 (th 16382) and rows 10 and 11 (tv 8662): ref 38945,
//   strength 11521, w 0.58274, a 3361.
// H 16384 (green), V 50000: column 6 exactly, rows 17 and 18 (tv 8976): ref 32364, strength 15503.
// V 2500: between rows 0 and 1 (tv 14375), the strength fades towards row 0's 0: 1358 at hue 7281.
// V 30: strength 16 only, a = 4, so the two lower samples drop by one level.
TEST(VibranceFilter, RaisesSaturationByTheHandCheckedAmount)
{
    // The raise is 4 x w x (1 - w) x strength x intensity / 100. It peaks where saturation equals
    // the reference, since w is 0.5 there, and vanishes at both ends: gray has w 0 and full
    // saturation has w 1, so those cases must come back unchanged even at intensity 100. The
    // largest sample stays put and the middle one keeps its relative place, which preserves hue:
    // in the green case 45000 is halfway between 40000 and 50000, and 41134 is halfway between
    // 32269 and 50000.
    const struct {
        const char* what;
        Pixel in;
        int intensity;
        Pixel expected;
    } cases[] = {
        {"hue 0 at full value", {32768, 32768, 65535}, 30, {30228, 30228, 65535}},
        {"hue 0 at full intensity", {32768, 32768, 65535}, 100, {24299, 24299, 65535}},
        {"between hues and brightness rows", {10000, 20000, 30000}, 30, {8461, 19230, 30000}},
        {"green between rows", {40000, 50000, 45000}, 100, {32269, 50000, 41134}},
        {"dark, between the first two rows", {1000, 2000, 2500}, 30, {988, 1996, 2500}},
        {"nearly black, strength almost gone", {10, 20, 30}, 30, {9, 19, 30}},
        {"intensity 0", {20000, 60000, 40000}, 0, {20000, 60000, 40000}},
        {"gray", {30000, 30000, 30000}, 100, {30000, 30000, 30000}},
        {"black", {0, 0, 0}, 100, {0, 0, 0}},
        {"fully saturated", {0, 20000, 65535}, 100, {0, 20000, 65535}},
        {"fully saturated and dark", {7, 0, 3}, 100, {7, 0, 3}},
    };
    // The same expected colours hold for all three formats; where a pixel has a fourth sample, it
    // is checked too.
    for (int format : {25, 27, 26}) {
        std::vector<Pixel> pixels;
        for (const auto& c : cases)
            pixels.push_back(c.in);
        std::unique_ptr<IxaImage> image(Row16(format, pixels));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(format));
            // The whole row is filtered again at this case's intensity, but only the case's own
            // pixel is judged, because the other expected values belong to other intensities.
            const FilterRun run =
                RunFilterOnImage(kVibranceDescription, CreateVibrance, *image, SetInts({{"Intensity", c.intensity}}));
            EXPECT_FALSE(run.cancelled);
            const std::vector<uint16_t> out = Samples16(run.pixels);
            const size_t channels = out.size() / pixels.size();
            // Pixels were added in case order, so the offset of the case in its array is also its
            // column in the row.
            const size_t i = size_t(&c - cases);
            EXPECT_EQ(out[i * channels + 0], c.expected.s0);
            EXPECT_EQ(out[i * channels + 1], c.expected.s1);
            EXPECT_EQ(out[i * channels + 2], c.expected.s2);
            if (channels == 4) {
                EXPECT_EQ(out[i * channels + 3], 1000 + i) << "alpha and padding are copied";
            }
        }
    }
}

TEST(VibranceFilter, InksAreTheInverseOfLight)
{
    // A CMYK pixel is raised as the light pixel of its inverted inks is; black ink is copied.
    const std::vector<Pixel> light = {{55535, 45535, 35535}, {32768, 32768, 65535}, {1000, 2000, 2500}};
    std::vector<Pixel> inks;
    // The first light pixel turns into inks (10000, 20000, 30000), the same triple as in the
    // measured example below.
    for (const Pixel& p : light)
        inks.push_back({uint16_t(65535 - p.s0), uint16_t(65535 - p.s1), uint16_t(65535 - p.s2)});
    std::unique_ptr<IxaImage> rgb(Row16(25, light));
    const std::vector<uint16_t> rgbOut = Samples16(RunFilterOnImage(kVibranceDescription, CreateVibrance, *rgb).pixels);
    // Without this check a filter that did nothing would pass, since untouched inks are also the
    // inverse of untouched light.
    EXPECT_NE(rgbOut, Samples16(testsupport::PackedBytes(*rgb)));
    for (const PixelFormat& format : {PixelFormat(28), CmykFormat16}) {
        SCOPED_TRACE(format.GetName(true).c_str());
        std::unique_ptr<IxaImage> cmyk(Row16(format.GetCode(), inks));
        const std::vector<uint16_t> cmykOut =
            Samples16(RunFilterOnImage(kVibranceDescription, CreateVibrance, *cmyk).pixels);
        for (size_t i = 0; i < light.size(); ++i) {
            for (size_t c = 0; c < 3; ++c)
                EXPECT_EQ(cmykOut[i * 4 + c], 65535 - rgbOut[i * 3 + c]) << "pixel " << i << " sample " << c;
            EXPECT_EQ(cmykOut[i * 4 + 3], 1000 + i) << "black";
        }
    }
    // The measured example: inverted C, M, Y of (10000, 20000, 30000) come out as (10000, 21763, 33528).
    std::unique_ptr<IxaImage> one(Row16(28, {{10000, 20000, 30000}}));
    // Black comes out as 1000, the filler that Row16 gives to pixel 0.
    const std::vector<uint16_t> out = Samples16(RunFilterOnImage(kVibranceDescription, CreateVibrance, *one).pixels);
    EXPECT_EQ(out, std::vector<uint16_t>({10000, 21763, 33528, 1000}));
}

TEST(VibranceFilter, OtherLayoutsPassThroughWithoutStaleBytes)
{
    // 8-bit colour has no pixel operation: its rows used to be handed on as whatever the output
    // buffer held. Every layout the filter does not raise must come out as it went in.
    const struct {
        const char* what;
        PixelFormat format;
    } layouts[] = {
        {"24-bit RGB", PixelFormat(20)},
        {"32-bit ARGB", PixelFormat(22)},
        {"32-bit CMYK", PixelFormat(23)},
        {"8-bit CMYK by type word", CmykFormat8},
        {"8-bit gray", PixelFormat(10)},
        {"16-bit gray", PixelFormat(11)},
        {"16-bit gray with alpha", PixelFormat(13)},
        {"Lab 16", PixelFormat::FromLcmsType(TYPE_Lab_16)},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        IxaImage image(7, 3, l.format);
        // With zero bytes per pixel both buffers would be empty and the comparison would hold
        // without testing anything.
        ASSERT_TRUE(image.GetFormat().GetBytesPerPixel() > 0);
        std::vector<uint8_t> bytes(size_t(7 * 3 * image.GetFormat().GetBytesPerPixel()));
        // Since 37 is odd, the pattern goes through all 256 byte values before it repeats, so
        // shifted or swapped bytes cannot go unnoticed.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 37 + 11);  // colourful, far from the fill
        testsupport::FillBytes(image, bytes);
        for (int intensity : {30, 100}) {
            const FilterRun run =
                RunFilterOnImage(kVibranceDescription, CreateVibrance, image, SetInts({{"Intensity", intensity}}));
            EXPECT_FALSE(run.cancelled);
            EXPECT_EQ(run.pixels, bytes);
        }
    }
}

TEST(VibranceFilter, PartitionsMatchTheWholeRunByteForByte)
{
    IxaImage image(11, 7, PixelFormat(27));
    uint32_t seed = 12345;
    for (int y = 0; y < 7; ++y)
        for (int i = 0; i < 11 * 8; ++i) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the noise is the same on
            // every platform. The top byte is taken because the low bits of such a generator
            // repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            image.GetRow(y)[i] = uint8_t(seed >> 24);
        }
    const FilterRun whole = RunFilterOnImage(kVibranceDescription, CreateVibrance, image);
    // Shows that the filter changed something; otherwise the comparisons below would also hold for
    // a plain copy.
    EXPECT_NE(whole.pixels, testsupport::PackedBytes(image));
    EXPECT_EQ(RunFilterOnImage(kVibranceDescription, CreateVibrance, image).pixels, whole.pixels);
    // The pieces cover the image once without overlap: 22 + 20 + 35 pixels make 77, which is 11 x
    // 7. The cut at column 4 makes a piece start inside a row, where an offset counted from the
    // row's start would go wrong.
    const FilterRun pieces = RunFilterOnImage(kVibranceDescription, CreateVibrance, image, nullptr,
                                              {{0, 0, 11, 2}, {0, 2, 4, 5}, {4, 2, 7, 5}});
    EXPECT_EQ(pieces.pixels, whole.pixels);
}

TEST(VibranceFilter, SameBytesAtAnyThreadCount)
{
    // Format 20 is one of the layouts that pass through, so the copying path is also run on
    // threads, next to the two that are raised.
    for (int format : {25, 28, 20}) {
        SCOPED_TRACE(format);
        IxaImage image(97, 61, PixelFormat(format));
        uint32_t seed = uint32_t(format);
        // Counts pixel bytes only, so any padding at the end of a row is left alone.
        const size_t rowBytes = size_t(97 * image.GetFormat().GetBytesPerPixel());
        for (int y = 0; y < 61; ++y)
            for (size_t i = 0; i < rowBytes; ++i) {
                seed = seed * 1664525u + 1013904223u;
                image.GetRow(y)[i] = uint8_t(seed >> 24);
            }
        const FilterRun single = RunFilterOnImage(kVibranceDescription, CreateVibrance, image, SetInts({{"Intensity", 80}}));
        // 61 rows divide evenly by neither 3 nor 8, so the work cannot be split into equal bands
        // of rows. One thread is included to compare the threaded runner itself with the plain
        // one.
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            const FilterRun threaded = testsupport::RunFilterThreaded(kVibranceDescription, CreateVibrance, image,
                                                                      threads, SetInts({{"Intensity", 80}}));
            EXPECT_FALSE(threaded.cancelled);
            EXPECT_EQ(threaded.pixels, single.pixels);
        }
    }
}

TEST(VibranceFilter, GivesUpOnTheRunWhenItCannotReadOrWrite)
{
    std::unique_ptr<IxaImage> image(Row16(25, {{10000, 20000, 30000}, {1, 2, 3}}));
    // Two pixels of 6 bytes give 12 bytes of output, and all must still hold the fill: a refused
    // write cancels the run and leaves nothing half done.
    const FilterRun refused = RunFilterOnImage(kVibranceDescription, CreateVibrance, *image, nullptr, {}, -1, 0xA5,
                                               /*refuseWrites=*/true);
    EXPECT_TRUE(refused.cancelled);
    EXPECT_EQ(refused.pixels, std::vector<uint8_t>(12, 0xA5));

    // Format 20 stores 3 bytes per pixel, so the output is 6 bytes in all. Writing 6-byte pixels
    // into it would overrun the row, so the run has to be cancelled before the first one.
    const FilterRun narrower = RunFilterOnImage(kVibranceDescription, CreateVibrance, *image, nullptr, {}, 20);
    EXPECT_TRUE(narrower.cancelled) << "a 3-byte output for 6-byte pixels";
    EXPECT_EQ(narrower.pixels, std::vector<uint8_t>(6, 0xA5));

    testsupport::ImageRunHost host(kVibranceDescription, image.get());
    IxaImage output(2, 1, PixelFormat(25));
    testsupport::RefusingImageAccessor out(&output);
    // Declared after the host, so it is destroyed first and its host pointer stays valid for its
    // whole life.
    std::unique_ptr<GfxFilter> filter(CreateVibrance(&host, -1));
    BeginRun(filter.get(), IxaRect(0, 0, 2, 1), 2, 1, PixelFormat(25));
    // INT_MAX - 1 plus 4 does not fit in an int, so the limit has to be noticed without relying on
    // that sum.
    filter->ProcessLines(INT_MAX - 1, 0, 4, &out);  // a row past the coordinate range: no line
    EXPECT_TRUE(host.IsCancelled());
    // The run is closed even though it was cancelled, which keeps BeginRun and FinishRun paired.
    FinishRun(filter.get());
}

}  // namespace

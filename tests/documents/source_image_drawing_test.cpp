/*
 * Compares pixels read and drawn from a cropped, mirrored and turned image with what ImageMagick
 * makes of the same file. The fixture writes a computed pattern to a PNG or TIFF, opens it as an
 * mnImage with an orientation, and has convert render the expected picture. Tests that read single
 * pixels call PrepareLines first to choose the line format, while the drawing tests go straight to
 * DrawRect or DrawScaled. For drawing, the wanted colour comes from small functions that combine
 * the target's background with the expected source pixel.
 */
#include "documents/source_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/crop_rect.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "image/raster_drawing.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using testsupport::RunTool;
using testsupport::TempDir;

// ---- Sources and their independent renderings ---------------------------------------------------------
// Source files are written by ImageMagick from a known pattern; what a transform or a point-sampled
// scale should give is asked of ImageMagick too, from the same file.

constexpr int kSourceWidth = 24;
constexpr int kSourceHeight = 16;

// The order matters: SourcePath uses the value as an index into its list of file names.
enum class SourceKind { Rgb8, Rgba8, Rgb16, Rgba16, Gray1, Gray4 };

// A crop in pixels of the decoded image, then a horizontal mirror, then clockwise quarter turns.
struct Orientation {
    // The crop is measured before turning, so an odd number of quarter turns yields a picture that
    // is height wide and width high. The defaults select the whole image.
    int x = 0, y = 0, width = kSourceWidth, height = kSourceHeight;
    bool flip = false;
    int turns = 0;
};

// The crops are exact binary fractions of 24 x 16, for example 3/24 = 0.125 and 18/24 = 0.75, so
// Open can pass them as floats without rounding to a neighbouring pixel. This one is 18 x 12 and
// comes out 12 x 18 after its turn.
const Orientation kCroppedFlippedTurned{3, 2, 18, 12, true, 1};
// 12 x 8 before turning, 8 x 12 after. Even sides let the 50% cases halve it to exactly 4 x 6.
const Orientation kCroppedTurnedThrice{6, 4, 12, 8, false, 3};
// A horizontal mirror followed by a half turn equals a vertical mirror: rows are reversed and
// columns keep their order.
const Orientation kFlippedHalfTurn{0, 0, kSourceWidth, kSourceHeight, true, 2};

// Each channel has its own factors, so swapped channels, a wrong mirror or a shift by one pixel
// change the values. At (1, 0) red is 42, green 105, blue 4 and alpha 51. The mask lets the colour
// sums wrap within a byte.
uint32_t Pattern8(int x, int y, int c)
{
    switch (c) {
    case 0: return uint32_t(x * 37 + y * 11 + 5) & 255;        // red
    case 1: return uint32_t(x * 5 + y * 53 + 100) & 255;       // green
    case 2: return uint32_t(x * y * 7 + x + 3) & 255;          // blue
    default: return uint32_t((x + 3 * y) % 6) * 51;           // alpha 0, 51 ... 255
    }
}

// Builds the samples in PAM order: rows from the top, pixels from the left, channels interleaved.
// The depth is taken from the tuple type, so the number of samples pushed agrees with the header.
pam::Image MakePattern(SourceKind kind)
{
    pam::Image image;
    image.width = kSourceWidth;
    image.height = kSourceHeight;
    const bool wide = kind == SourceKind::Rgb16 || kind == SourceKind::Rgba16;
    const bool alpha = kind == SourceKind::Rgba8 || kind == SourceKind::Rgba16;
    const bool gray = kind == SourceKind::Gray1 || kind == SourceKind::Gray4;
    image.maxval = wide ? 65535 : 255;
    image.tupleType = gray ? "GRAYSCALE" : alpha ? "RGB_ALPHA" : "RGB";
    image.depth = pam::DepthOfTupleType(image.tupleType);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < image.depth; ++c) {
                uint32_t v = Pattern8(x, y, gray ? 0 : (alpha && c == 3 ? 3 : c));
                // The gray kinds replace the pattern with levels their bit depth can hold exactly.
                // One-bit pixels are 0 or 255. Four-bit ones are multiples of 17, from 0 to 15 *
                // 17 = 255, so storing them in 4 bits and widening them again loses nothing.
                if (kind == SourceKind::Gray1)
                    v = ((x * 3 + y) % 5) < 2 ? 255 : 0;
                else if (kind == SourceKind::Gray4)
                    v = uint32_t((x + y * 5) % 16) * 17;
                // With a maxval above 255 a PAM sample takes two bytes, the more significant one
                // first, so the pattern value has to be pushed before the low byte.
                if (wide) {
                    // The low byte differs from the high one, so narrowing must take the top bits.
                    image.samples.push_back(uint8_t(v));
                    image.samples.push_back(uint8_t(x * 13 + y * 7 + c * 29));
                } else {
                    image.samples.push_back(uint8_t(v));
                }
            }
        }
    }
    return image;
}

// The temporary directory belongs to the fixture object, which is made anew for each test, so
// source files are shared within a test but not between tests.
class SourceImageDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TOOLS("convert");
        // Has to come before Open, which needs the codecs to decode the PNG and TIFF files.
        RegisterImageCodecs();
    }
    void TearDown() override { UnregisterCodecs(); }

    // Returns the path of the source file for a kind, creating it on first use. It returns a
    // value, so it cannot use ASSERT; a failed step is recorded by EXPECT and the path is handed
    // back regardless.
    std::string SourcePath(SourceKind kind)
    {
        static const char* const kNames[] = {"rgb8.png", "rgba8.png", "rgb16.png", "rgba16.png", "gray1.tif",
                                             "gray4.tif"};
        const std::string path = m_dir.File(kNames[int(kind)]);
        // Open and Expected both come through here. Reusing a file that already has content gives
        // both the same source and saves a second conversion.
        if (!testsupport::ReadFileBytes(path).empty())
            return path;
        const std::string pamPath = m_dir.File(std::string(kNames[int(kind)]) + ".pam");
        std::string error;
        EXPECT_TRUE(pam::Write(pamPath, MakePattern(kind), error)) << error;
        // The output prefixes below fix the sample layout. Left to itself, ImageMagick picks a PNG
        // type that suits the pixels, which could turn a 16-bit or RGBA source into something
        // else. The gray TIFFs get their depth and type as options instead.
        std::vector<std::string> argv{"convert", pamPath, "-strip"};
        switch (kind) {
        case SourceKind::Rgb8: argv.push_back("PNG24:" + path); break;
        case SourceKind::Rgba8: argv.push_back("PNG32:" + path); break;
        case SourceKind::Rgb16: argv.push_back("PNG48:" + path); break;
        case SourceKind::Rgba16: argv.push_back("PNG64:" + path); break;
        case SourceKind::Gray1: argv.insert(argv.end(), {"-depth", "1", "-type", "Bilevel", path}); break;
        case SourceKind::Gray4: argv.insert(argv.end(), {"-depth", "4", "-type", "Grayscale", path}); break;
        }
        EXPECT_EQ(RunTool(argv).exitCode, 0);
        return path;
    }

    // Opens the source and gives it the orientation. The crop is set as fractions of the full
    // image and the turns as clockwise degrees.
    mnImage Open(SourceKind kind, const Orientation& o)
    {
        mnImage image = mnImage::Create(wxString::FromUTF8(SourcePath(kind)));
        EXPECT_TRUE(image.IsOpen());
        ImageTransform& t = image.GetTransform();
        // A whole-image orientation sets no crop, so the image's default crop is tested by the
        // check below as well.
        if (o.x != 0 || o.y != 0 || o.width != kSourceWidth || o.height != kSourceHeight) {
            CropRect crop;
            crop.SetRelative(IxaRectF(float(o.x) / kSourceWidth, float(o.y) / kSourceHeight,
                                      float(o.width) / kSourceWidth, float(o.height) / kSourceHeight));
            EXPECT_TRUE(t.SetCropRect(crop));
        }
        t.SetFlipRotate(o.flip, float(o.turns * 90));
        // The crop is reported in pixels before turning. Checking it here catches a rounded edge
        // at once, which would otherwise surface as a mass of pixel mismatches later.
        EXPECT_EQ(t.GetCropRect(), IxaRect(o.x, o.y, o.width, o.height));
        return image;
    }

    // ImageMagick's picture of the source under the orientation, then the extra operations.
    pam::Image Expected(SourceKind kind, const Orientation& o, const std::vector<std::string>& extra = {})
    {
        const bool wide = kind == SourceKind::Rgb16 || kind == SourceKind::Rgba16;
        // Cropping leaves the old canvas size and offset attached to the picture; +repage drops
        // them so that later operations and the output see just the cropped area.
        std::vector<std::string> argv{"convert", SourcePath(kind), "-crop",
                                      std::to_string(o.width) + "x" + std::to_string(o.height) + "+" +
                                          std::to_string(o.x) + "+" + std::to_string(o.y),
                                      "+repage"};
        // The mirror has to precede the rotation, as in Orientation. After a quarter turn, -flop
        // would mirror along what had been the vertical axis.
        if (o.flip)
            argv.push_back("-flop");
        if (o.turns)
            argv.insert(argv.end(), {"-rotate", std::to_string(o.turns * 90)});
        // Extra operations come last, so a scale applies to the picture that is already cropped
        // and turned.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Gray results as PGM: a PAM of a bilevel image would be written as black-and-white tuples.
        const bool gray = kind == SourceKind::Gray1 || kind == SourceKind::Gray4;
        argv.insert(argv.end(), {"-depth", wide ? "16" : "8", gray ? "pgm:-" : "pam:-"});
        const testsupport::ToolResult result = RunTool(argv);
        pam::Image image;
        std::string error;
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(pam::Parse(result.out, image, error)) << error;
        return image;
    }

    TempDir m_dir;
};

// Narrows by dropping the low byte without rounding: 0x12FF gives 0x12, not 0x13.
uint32_t Top8(const pam::Image& image, int x, int y, int c)
{
    const uint32_t v = image.Sample(x, y, c);
    return image.maxval > 255 ? v >> 8 : v;
}

// 0xAARRGGBB of an expected pixel, 8 bits per channel.
uint32_t ExpectedArgb(const pam::Image& image, int x, int y)
{
    // One or two channels mean gray, with alpha as the second. Multiplying by 0x010101 copies the
    // level into red, green and blue, so 0x40 becomes 0x404040. Without an alpha channel the pixel
    // counts as opaque.
    if (image.depth <= 2) {
        const uint32_t g = Top8(image, x, y, 0);
        const uint32_t a = image.depth == 2 ? Top8(image, x, y, 1) : 255;
        return a << 24 | g * 0x010101u;
    }
    const uint32_t a = image.depth == 4 ? Top8(image, x, y, 3) : 255;
    return a << 24 | Top8(image, x, y, 0) << 16 | Top8(image, x, y, 1) << 8 | Top8(image, x, y, 2);
}

// Applies f to the four bytes separately, alpha included, and masks each result, so a carry in one
// channel cannot spill into the next.
uint32_t PerChannel(uint32_t a, uint32_t b, const std::function<uint32_t(uint32_t, uint32_t)>& f)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (f((a >> shift) & 255, (b >> shift) & 255) & 255) << shift;
    return out;
}

// The colour a pixel ends up with when src is blended into bg by its alpha, as the blend routine does
// it with opacity o (the weight the old pixel keeps).
uint32_t AlphaBlend(uint32_t bg, uint32_t src, uint32_t o)
{
    // f is the source alpha scaled by the share left to the new pixel. An opaque source gives 255
    // with o = 0 and 127 with o = 128.
    const uint32_t f = ((src >> 24) * (256 - o)) >> 8;
    // The old pixel has to come back exactly. The formula below would darken it: 200 over a source
    // channel of 0 gives (200 * 255) >> 8 = 199.
    if (f == 0)
        return bg;
    if (f == 255)
        return src;
    // The weights add up to 256, so the shift is the division. With f = 51, an old value of 200
    // and a source value of 100 give (200 * 204 + 100 * 52) >> 8 = 179.
    return PerChannel(bg, src, [f](uint32_t d, uint32_t s) { return (d * (255 - f) + s * (f + 1)) >> 8; });
}

// Opaque, with three different colour bytes, so a target that stores its channels in the wrong
// order does not match by chance.
constexpr uint32_t kBackground = 0xFF2A7F11u;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// ---- Single pixels -----------------------------------------------------------------------------------

TEST_F(SourceImageDrawingTest, PositionsOutsideAreClampedOrWrapped)
{
    mnImage image = Open(SourceKind::Rgb8, kCroppedFlippedTurned);
    // Chooses the format in which the pixel readers below find their lines.
    ASSERT_TRUE(image.PrepareLines(PixelFormat(20), false));
    const pam::Image expected = Expected(SourceKind::Rgb8, kCroppedFlippedTurned);
    const int W = image.GetCroppedSize().width, H = image.GetCroppedSize().height;
    // Asserted rather than expected, because the loop looks up pixels of the expected picture by
    // positions derived from W and H.
    ASSERT_EQ(W, expected.width);
    ASSERT_EQ(H, expected.height);
    // Here W is 12 and H is 18. Wrapping takes x = -3 to 9, and y = -2 * 18 - 1 = -37 to 17, which
    // needs more than one height added. Clamping takes any overshoot to the nearest edge.
    struct Case {
        const char* what;
        int x, y;
        uint32_t flags;
        int expectX, expectY;
    } const cases[] = {
        {"inside", 5, 7, 0, 5, 7},
        {"left of the image clamps to column 0", -3, 4, 0, 0, 4},
        {"left of the image wraps to column W - 3", -3, 4, kRasterWrap, W - 3, 4},
        {"below and right clamp to the last pixel", W + 2, H, 0, W - 1, H - 1},
        {"below and right wrap to the start", W + 2, H + 1, kRasterWrap, 2, 1},
        {"far above wraps modulo the height", 1, -2 * H - 1, kRasterWrap, 1, H - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ClampPosition changes its arguments in place, so it gets copies. GetPixelValue below
        // receives the original position and has to map it in the same way itself.
        int x = c.x, y = c.y;
        image.ClampPosition(x, y, c.flags);
        EXPECT_EQ(x, c.expectX);
        EXPECT_EQ(y, c.expectY);
        // Lines of id 20 hold blue, green, red from the lowest byte up: the value is the RGB triple.
        EXPECT_EQ(image.GetPixelValue(c.x, c.y, c.flags), ExpectedArgb(expected, c.expectX, c.expectY) & kRgbMask);
    }
}

// The expected value does not depend on the line format: GetPixelArgb has to widen gray, reorder
// BGR, supply alpha 255 where there is none and reduce 16-bit samples to their top byte.
TEST_F(SourceImageDrawingTest, PixelsReadAsArgbInEveryLineFormat)
{
    struct Case {
        const char* what;
        SourceKind kind;
        Orientation orientation;
        int lineFormat;
    } const cases[] = {
        {"8-bit RGB in 24-bit lines", SourceKind::Rgb8, kCroppedFlippedTurned, 20},
        {"8-bit RGB in 24-bit BGR lines", SourceKind::Rgb8, kFlippedHalfTurn, 19},
        {"8-bit RGBA in 32-bit ARGB lines", SourceKind::Rgba8, kCroppedTurnedThrice, 22},
        {"16-bit RGB in 48-bit lines", SourceKind::Rgb16, kCroppedFlippedTurned, 25},
        {"16-bit RGB in 64-bit lines", SourceKind::Rgb16, kFlippedHalfTurn, 26},
        {"16-bit RGBA in 64-bit ARGB lines", SourceKind::Rgba16, kCroppedTurnedThrice, 27},
        {"1-bit gray in 8-bit gray lines", SourceKind::Gray1, kCroppedFlippedTurned, 10},
        {"4-bit gray in 24-bit lines", SourceKind::Gray4, kCroppedTurnedThrice, 20},
        {"4-bit gray in 8-bit gray lines", SourceKind::Gray4, kFlippedHalfTurn, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mnImage image = Open(c.kind, c.orientation);
        ASSERT_TRUE(image.PrepareLines(PixelFormat(c.lineFormat), false));
        const pam::Image expected = Expected(c.kind, c.orientation);
        ASSERT_EQ(image.GetCroppedSize(), (SourceImageSize{expected.width, expected.height}));
        const bool wide = PixelFormat(c.lineFormat).GetBitsPerPixel() > 32;
        int mismatches = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                // The counter goes up just on a mismatch and limits the messages to three, while
                // the total still decides the final check.
                if (image.GetPixelArgb(x, y, 0) != ExpectedArgb(expected, x, y) && mismatches++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got " << image.GetPixelArgb(x, y, 0)
                                  << " expected " << ExpectedArgb(expected, x, y);
                if (wide) {
                    // The raw value keeps all 16 bits: blue lowest, then green, red (and alpha).
                    const uint64_t raw = uint64_t(expected.Sample(x, y, 2)) | uint64_t(expected.Sample(x, y, 1)) << 16 |
                                         uint64_t(expected.Sample(x, y, 0)) << 32 |
                                         (expected.depth == 4 ? uint64_t(expected.Sample(x, y, 3)) << 48 : 0);
                    // Format 26 has 64-bit pixels without alpha, so the top 16 bits are left out
                    // of the comparison. With format 25 they are compared and must read as 0.
                    const uint64_t mask = c.lineFormat == 26 ? 0xFFFFFFFFFFFFull : ~uint64_t(0);
                    if ((image.GetPixelValue64(x, y, 0) & mask) != raw && mismatches++ < 3)
                        ADD_FAILURE() << "raw pixel " << x << "," << y;
                    // Wider than 32 bits: the 32-bit reader has nothing to say.
                    EXPECT_EQ(image.GetPixelValue(x, y, 0), 0u);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Positions are fixed point with 4096 steps per pixel, so 5 * 4096 + 1024 means x = 5.25. The
// image is opened without crop, mirror or turn, which lets the pattern formula give the expected
// pixels directly.
TEST_F(SourceImageDrawingTest, FilteredPixelsWeighTheirNeighbours)
{
    mnImage image = Open(SourceKind::Rgb8, Orientation{});
    ASSERT_TRUE(image.PrepareLines(PixelFormat(22), false));
    const int W = kSourceWidth;
    const auto at = [](int x, int y) {
        return 0xFF000000u | Pattern8(x, y, 0) << 16 | Pattern8(x, y, 1) << 8 | Pattern8(x, y, 2);
    };
    // A weighted mean rounded down. At x = 5.25 the linear kernel takes three parts of column 5
    // and one part of column 6.
    const auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
        return PerChannel(a, b, [=](uint32_t p, uint32_t q) { return (p * wa + q * wb) / (wa + wb); });
    };
    // The last two cases sit half a pixel left of column 0. Clamped, both neighbours are column 0
    // and the mean is that pixel; wrapped, the left neighbour is the last column. The box case at
    // x = 5.75 goes to column 6.
    struct Case {
        const char* what;
        int x, y;
        uint32_t flags;
        uint32_t expected;
    } const cases[] = {
        {"linear, a quarter of the way to the right", 5 * 4096 + 1024, 3 * 4096, kRasterKernelLinear,
         mix(at(5, 3), at(6, 3), 3, 1)},
        {"linear, half way down", 5 * 4096, 3 * 4096 + 2048, kRasterKernelLinear, mix(at(5, 3), at(5, 4), 1, 1)},
        {"linear, on a pixel", 7 * 4096, 2 * 4096, kRasterKernelLinear, at(7, 2)},
        {"box takes the nearer pixel", 5 * 4096 + 3072, 3 * 4096, 0, at(6, 3)},
        {"left of the image clamps to the edge", -2048, 3 * 4096, kRasterKernelLinear, at(0, 3)},
        {"left of the image wraps to the last column", -2048, 3 * 4096, kRasterKernelLinear | kRasterWrap,
         mix(at(W - 1, 3), at(0, 3), 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image.GetPixelFiltered(c.x, c.y, c.flags), c.expected);
    }
}

// ---- Drawing 1:1 ---------------------------------------------------------------------------------------

TEST_F(SourceImageDrawingTest, DrawRectCopiesBlendsAndClips)
{
    // Every path below is run with every placement, so clipping is tested separately for row
    // copies, per-pixel combining and alpha blending. The small target lets the placements cross
    // each of its borders.
    constexpr int kTargetWidth = 10, kTargetHeight = 9;
    const auto copy = [](uint32_t, uint32_t src) { return src; };
    const auto xorMode = [](uint32_t bg, uint32_t src) { return bg ^ src; };
    // An opacity of 64 is the weight out of 256 that the old pixel keeps. An old value of 100 and
    // a source value of 200 give (100 * 64 + 200 * 192) >> 8 = 175.
    const auto opacity64 = [](uint32_t bg, uint32_t src) {
        return PerChannel(bg, src, [](uint32_t d, uint32_t s) { return (d * 64 + s * 192) >> 8; });
    };
    const auto alpha = [](uint32_t bg, uint32_t src) { return AlphaBlend(bg, src, 0); };
    const auto alphaHalf = [](uint32_t bg, uint32_t src) { return AlphaBlend(bg, src, 128); };
    struct Path {
        const char* what;
        SourceKind kind;
        Orientation orientation;
        int targetFormat;
        uint32_t flags;
        // Gives the wanted target colour from the background and the source pixel, both as
        // 0xAARRGGBB.
        std::function<uint32_t(uint32_t, uint32_t)> result;
    } const paths[] = {
        {"row copy into 24-bit RGB", SourceKind::Rgb8, kCroppedFlippedTurned, 20, 0, copy},
        {"row copy into 32-bit RGB", SourceKind::Rgb8, kCroppedTurnedThrice, 21, 0, copy},
        {"row copy of ARGB into ARGB", SourceKind::Rgba8, kCroppedFlippedTurned, 22, 0, copy},
        {"per pixel, xor", SourceKind::Rgb8, kCroppedFlippedTurned, 20, kCombineXor, xorMode},
        {"per pixel, opacity", SourceKind::Rgb8, kFlippedHalfTurn, 19, 64u << kRasterOpacityShift, opacity64},
        {"per pixel, ARGB stored into RGB", SourceKind::Rgba8, kCroppedTurnedThrice, 20, 0, copy},
        {"alpha blend into 24-bit RGB", SourceKind::Rgba8, kCroppedFlippedTurned, 20, kRasterBlendAlpha, alpha},
        {"alpha blend into 24-bit BGR", SourceKind::Rgba8, kCroppedTurnedThrice, 19, kRasterBlendAlpha, alpha},
        {"alpha blend into 32-bit RGB", SourceKind::Rgba8, kFlippedHalfTurn, 21, kRasterBlendAlpha, alpha},
        {"alpha blend with opacity", SourceKind::Rgba8, kCroppedFlippedTurned, 20,
         kRasterBlendAlpha | 128u << kRasterOpacityShift, alphaHalf},
        // Lines are never delivered packed: a 4-bit target is drawn pixel by pixel from whole-byte lines.
        {"per pixel into packed 4-bit gray", SourceKind::Gray4, kCroppedTurnedThrice, 9, 0, copy},
    };
    struct Placement {
        const char* what;
        int sx, sy, sw, sh;  // negative sx / sy count from the right / bottom of the transformed image
        int x, y;
    } const placements[] = {
        {"inside", 2, 3, 6, 5, 1, 2},
        {"clipped at the left and top", 1, 2, 8, 7, -3, -2},
        {"clipped at the right and bottom", 0, 1, 9, 8, kTargetWidth - 4, kTargetHeight - 3},
        {"larger than the target on all sides", 0, 0, 30, 30, -2, -1},
        {"source reaching past the image's right and bottom", -3, -2, 7, 6, 2, 2},
    };
    for (const Path& path : paths) {
        mnImage image = Open(path.kind, path.orientation);
        const pam::Image expected = Expected(path.kind, path.orientation);
        const int W = expected.width, H = expected.height;
        for (const Placement& p : placements) {
            SCOPED_TRACE(std::string(path.what) + ", " + p.what);
            IxaImage target(kTargetWidth, kTargetHeight, PixelFormat(path.targetFormat));
            target.Fill(kBackground);
            // Read back from the target because the format may not hold the colour exactly: 4-bit
            // gray stores a gray level in place of kBackground.
            const uint32_t background = target.GetPixel(0, 0);
            // With W = 12, an sx of -3 starts at column 9. A width of 7 then asks for columns 9 to
            // 15, of which 9 to 11 exist; the rest must leave the background alone.
            const IxaRect source(p.sx < 0 ? W + p.sx : p.sx, p.sy < 0 ? H + p.sy : p.sy, p.sw, p.sh);
            image.DrawRect(source, target, p.x, p.y, path.flags);
            // RGB targets have no alpha to compare, so for them the check is reduced to the colour
            // bytes.
            const bool keepsAlpha = PixelFormat(path.targetFormat).HasAlpha();
            int mismatches = 0;
            for (int ty = 0; ty < kTargetHeight; ++ty) {
                for (int tx = 0; tx < kTargetWidth; ++tx) {
                    // Turns the placement around to find the source pixel behind a target pixel.
                    // For a source starting at column 1 and drawn at x = -3, target column 0 shows
                    // source column 4.
                    const int sx = source.x + tx - p.x, sy = source.y + ty - p.y;
                    // Covered means inside both the source rectangle and the image. The image's
                    // left and top need no test, since the rectangles here start at 0 or later.
                    const bool covered = sx >= source.x && sx < source.x + source.width && sx < W && sy >= source.y &&
                                         sy < source.y + source.height && sy < H;
                    uint32_t want = covered ? path.result(background, ExpectedArgb(expected, sx, sy)) : background;
                    uint32_t got = target.GetPixel(tx, ty);
                    if (!keepsAlpha) {
                        want &= kRgbMask;
                        got &= kRgbMask;
                    }
                    if (got != want && mismatches++ < 3)
                        ADD_FAILURE() << "target " << tx << "," << ty << std::hex << " got " << got << " expected "
                                      << want;
                }
            }
        }
    }
}

TEST_F(SourceImageDrawingTest, DrawRectKeepsSixteenBitsWhereTheTargetHasThem)
{
    struct Case {
        const char* what;
        SourceKind kind;
        int targetFormat;
        // The expected raw target value from the expected 16-bit samples r, g, b, a.
        std::function<uint64_t(uint64_t, uint64_t, uint64_t, uint64_t)> raw;
    } const cases[] = {
        {"16-bit RGB copied into 48-bit RGB", SourceKind::Rgb16, 25,
         [](uint64_t r, uint64_t g, uint64_t b, uint64_t) { return r << 32 | g << 16 | b; }},
        // A source with alpha is drawn from 32-bit ARGB lines: each channel's top byte, widened.
        {"16-bit RGBA stored into 64-bit ARGB", SourceKind::Rgba16, 27,
         [](uint64_t r, uint64_t g, uint64_t b, uint64_t a) {
             // Multiplying by 257 repeats a byte in both halves of the 16-bit channel: 0xAB
             // becomes 0xABAB and 0xFF becomes 0xFFFF.
             return (a >> 8) * 257 << 48 | (r >> 8) * 257 << 32 | (g >> 8) * 257 << 16 | (b >> 8) * 257;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mnImage image = Open(c.kind, kCroppedFlippedTurned);
        const pam::Image expected = Expected(c.kind, kCroppedFlippedTurned);
        // Two columns wider than the picture, which is drawn at x = 2, so the writer has to offset
        // its start by whole 6- or 8-byte pixels.
        IxaImage target(expected.width + 2, expected.height, PixelFormat(c.targetFormat));
        target.Fill(0);
        image.DrawRect(IxaRect(0, 0, expected.width, expected.height), target, 2, 0, 0);
        int mismatches = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                // The 0 for sources without alpha is just a filler; the RGB case's function
                // ignores it.
                const uint64_t a = expected.depth == 4 ? expected.Sample(x, y, 3) : 0;
                const uint64_t want =
                    c.raw(expected.Sample(x, y, 0), expected.Sample(x, y, 1), expected.Sample(x, y, 2), a);
                if (target.GetPixelRaw64(x + 2, y) != want && mismatches++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got " << target.GetPixelRaw64(x + 2, y)
                                  << " expected " << want;
            }
        }
    }
}

// ---- Scaled drawing -------------------------------------------------------------------------------------

TEST_F(SourceImageDrawingTest, DrawScaledSamplesLikePointSampling)
{
    // Without a kernel flag DrawScaled takes one source pixel for each target pixel, which can be
    // compared exactly with ImageMagick's -sample.
    const auto copy = [](uint32_t, uint32_t src) { return src; };
    const auto opacity64 = [](uint32_t bg, uint32_t src) {
        return PerChannel(bg, src, [](uint32_t d, uint32_t s) { return (d * 64 + s * 192) >> 8; });
    };
    const auto alpha = [](uint32_t bg, uint32_t src) { return AlphaBlend(bg, src, 0); };
    struct Case {
        const char* what;
        SourceKind kind;
        Orientation orientation;
        int percent;  // 200 up, 50 down, 100 same size
        int targetFormat;
        uint32_t flags;
        int x, y;          // destination position
        int tw, th;        // target size; 0: the scaled size
        std::function<uint32_t(uint32_t, uint32_t)> result;
    } const cases[] = {
        {"2x up, sample copy", SourceKind::Rgb8, kCroppedFlippedTurned, 200, 20, 0, 0, 0, 0, 0, copy},
        {"0.5x down, sample copy", SourceKind::Rgb8, kCroppedTurnedThrice, 50, 21, 0, 0, 0, 0, 0, copy},
        {"2x up, clipped at the left and top", SourceKind::Rgb8, kCroppedFlippedTurned, 200, 20, 0, -5, -3, 11, 13,
         copy},
        {"2x up, clipped at the right and bottom", SourceKind::Rgb8, kFlippedHalfTurn, 200, 19, 0, 7, 4, 20, 15,
         copy},
        {"2x up, per pixel with opacity", SourceKind::Rgb8, kCroppedFlippedTurned, 200, 20,
         64u << kRasterOpacityShift, -1, -1, 0, 0, opacity64},
        {"2x up, alpha blend into 24-bit RGB", SourceKind::Rgba8, kCroppedTurnedThrice, 200, 20, kRasterBlendAlpha,
         0, 0, 0, 0, alpha},
        {"0.5x down, alpha blend into 24-bit BGR", SourceKind::Rgba8, kCroppedFlippedTurned, 50, 19,
         kRasterBlendAlpha, 0, 0, 0, 0, alpha},
        {"0.5x down, alpha blend into 32-bit RGB", SourceKind::Rgba8, kCroppedFlippedTurned, 50, 21,
         kRasterBlendAlpha, 0, 0, 0, 0, alpha},
        // On whole pixels a linear kernel gives every pixel back unchanged.
        {"same size, linear kernel", SourceKind::Rgb8, kCroppedFlippedTurned, 100, 20, kRasterKernelLinear, 0, 0, 0,
         0, copy},
        {"same size, cubic kernel", SourceKind::Rgb8, kCroppedTurnedThrice, 100, 21, kRasterKernelLagrange, 0, 0, 0,
         0, copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mnImage image = Open(c.kind, c.orientation);
        const SourceImageSize size = image.GetCroppedSize();
        // The scale is applied after the turn, as DrawScaled does with its already oriented
        // source. For the 12 x 18 picture, 200% gives 24 x 36 and 50% gives 6 x 9.
        const pam::Image sampled =
            Expected(c.kind, c.orientation, {"-sample", std::to_string(c.percent) + "%"});
        ASSERT_EQ(sampled.width, size.width * c.percent / 100);
        ASSERT_EQ(sampled.height, size.height * c.percent / 100);
        const int tw = c.tw ? c.tw : sampled.width, th = c.th ? c.th : sampled.height;
        IxaImage target(tw, th, PixelFormat(c.targetFormat));
        target.Fill(kBackground);
        const uint32_t background = target.GetPixel(0, 0);
        // The destination size stays the full scaled size even when the target is smaller.
        // Clipping may therefore drop pixels but must not change the scale or shift which source
        // pixel is sampled.
        image.DrawScaled(IxaRectF(0, 0, float(size.width), float(size.height)), target, c.x, c.y, sampled.width,
                         sampled.height, c.flags);
        int mismatches = 0;
        for (int ty = 0; ty < th; ++ty) {
            for (int tx = 0; tx < tw; ++tx) {
                const int sx = tx - c.x, sy = ty - c.y;
                const bool covered = sx >= 0 && sx < sampled.width && sy >= 0 && sy < sampled.height;
                // The targets in this table are RGB formats, so alpha is masked off on both sides.
                const uint32_t want =
                    (covered ? c.result(background, ExpectedArgb(sampled, sx, sy)) : background) & kRgbMask;
                const uint32_t got = target.GetPixel(tx, ty) & kRgbMask;
                if (got != want && mismatches++ < 3)
                    ADD_FAILURE() << "target " << tx << "," << ty << std::hex << " got " << got << " expected " << want;
            }
        }
    }
}

// This differs from DrawRect, which leaves the target untouched where the source rectangle runs
// past the image.
TEST_F(SourceImageDrawingTest, DrawScaledRepeatsEdgePixelsPastTheImage)
{
    // Columns and rows beyond the image's edge take the edge pixel rather than reading past the line.
    mnImage image = Open(SourceKind::Rgb8, kCroppedFlippedTurned);
    const pam::Image expected = Expected(SourceKind::Rgb8, kCroppedFlippedTurned);
    const int W = expected.width, H = expected.height;
    IxaImage target(8, 8, PixelFormat(20));
    target.Fill(kBackground);
    // 4 x 4 source pixels from (W - 2, H - 2) onto 8 x 8: two columns and rows inside, two past the edge.
    image.DrawScaled(IxaRectF(float(W - 2), float(H - 2), 4, 4), target, 0, 0, 8, 8, 0);
    for (int ty = 0; ty < 8; ++ty) {
        for (int tx = 0; tx < 8; ++tx) {
            // Two target pixels share one source pixel. With W = 12 the columns run 10, 10, 11, 11
            // and then stay at 11, where 12 and 13 would lie past the edge. No target pixel is
            // expected to keep the background.
            const int sx = std::min(W - 2 + tx / 2, W - 1), sy = std::min(H - 2 + ty / 2, H - 1);
            EXPECT_EQ(target.GetPixel(tx, ty) & kRgbMask, ExpectedArgb(expected, sx, sy) & kRgbMask)
                << tx << "," << ty;
        }
    }
}

// ---- Calls that draw or read nothing --------------------------------------------------------------------

TEST_F(SourceImageDrawingTest, NothingIsDrawnOrReadWhereThereIsNothingToDo)
{
    mnImage image = Open(SourceKind::Rgb8, kCroppedFlippedTurned);
    // Default-constructed, with no source behind it, so its calls have neither size nor lines to
    // work with.
    mnImage empty;
    const float nan = std::nanf("");
    // Several cases sit at numeric limits. An opacity of 256 gives the old pixel the whole weight,
    // leaving nothing to draw. A rectangle edge of 3e30 does not fit an int, and INT32_MAX - 1
    // plus a width of INT32_MAX overflows 32 bits, so clipping has to cope with both before any
    // pixel is addressed.
    struct Case {
        const char* what;
        std::function<void(IxaImage&)> draw;
    } const cases[] = {
        {"empty image, 1:1", [&](IxaImage& t) { empty.DrawRect(IxaRect(0, 0, 4, 4), t, 0, 0, 0); }},
        {"empty image, scaled",
         [&](IxaImage& t) { empty.DrawScaled(IxaRectF(0, 0, 4, 4), t, 0, 0, 8, 8, 0); }},
        {"opacity above 255, 1:1",
         [&](IxaImage& t) { image.DrawRect(IxaRect(0, 0, 4, 4), t, 0, 0, 256u << kRasterOpacityShift); }},
        {"largest opacity field, scaled",
         [&](IxaImage& t) { image.DrawScaled(IxaRectF(0, 0, 4, 4), t, 0, 0, 8, 8, kRasterOpacityMask); }},
        {"zero width", [&](IxaImage& t) { image.DrawScaled(IxaRectF(0, 0, 4, 4), t, 0, 0, 0, 8, 0); }},
        {"zero height", [&](IxaImage& t) { image.DrawScaled(IxaRectF(0, 0, 4, 4), t, 0, 0, 8, 0, 0); }},
        {"empty source rectangle, 1:1", [&](IxaImage& t) { image.DrawRect(IxaRect(2, 2, 0, 3), t, 0, 0, 0); }},
        {"empty source rectangle, scaled",
         [&](IxaImage& t) { image.DrawScaled(IxaRectF(2, 2, 0, 3), t, 0, 0, 8, 8, 0); }},
        {"source rectangle not a number",
         [&](IxaImage& t) { image.DrawScaled(IxaRectF(nan, 0, 4, 4), t, 0, 0, 8, 8, 0); }},
        {"source rectangle beyond any image",
         [&](IxaImage& t) { image.DrawScaled(IxaRectF(0, 0, 3e30f, 4), t, 0, 0, 8, 8, 0); }},
        {"destination right of the target", [&](IxaImage& t) { image.DrawRect(IxaRect(0, 0, 4, 4), t, 6, 0, 0); }},
        {"destination below the target, scaled",
         [&](IxaImage& t) { image.DrawScaled(IxaRectF(0, 0, 4, 4), t, 0, 6, 8, 8, 0); }},
        {"destination far left, extreme position",
         [&](IxaImage& t) { image.DrawRect(IxaRect(0, 0, 4, 4), t, INT32_MIN, INT32_MIN, 0); }},
        {"source far right, extreme size",
         [&](IxaImage& t) { image.DrawRect(IxaRect(INT32_MAX - 1, 0, INT32_MAX, 4), t, 0, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh 6 x 6 target per case, so a stray write is blamed on the right call. Position 6
        // is the first column or row outside it.
        IxaImage target(6, 6, PixelFormat(20));
        target.Fill(kBackground);
        c.draw(target);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(target.GetPixel(x, y) & kRgbMask, kBackground & kRgbMask) << x << "," << y;
    }
    EXPECT_EQ(empty.GetPixelValue(-3, 0, 0), 0u);
    // Wrapping on an empty image would mean a remainder by a width of 0, so the empty case has to
    // be answered before the position is mapped.
    EXPECT_EQ(empty.GetPixelArgb(0, 0, kRasterWrap), 0u);
    EXPECT_EQ(empty.GetPixelValue64(0, 0, 0), 0u);
}

}  // namespace

/*
 * Converts single lines of pixels between formats and compares them with hand-worked bytes, with
 * the same line in an equivalent format, or with Little CMS driven directly. Convert makes the
 * call under test into a destination full of a marker byte, so untouched bytes show, and
 * DirectTransform produces the reference. The input profile is process-wide state: a test sets it
 * before asking for a managed conversion, and the fixture clears it before and after each test.
 * The last tests run a mix of conversions on eight threads against results computed beforehand on
 * one.
 */
#include "image/line_conversion.h"

#include "foundation/thread_lock.h"
#include "image/pixel_values.h"
#include "support/condition_wait.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUnwritten = 0xA5;  // what a destination holds where nothing was written
// The reference transforms are compared byte for byte, so they need the rendering intent and flags
// that the conversion itself uses. Changing either here would shift the expected values.
constexpr cmsUInt32Number kSaturation = INTENT_SATURATION;
constexpr cmsUInt32Number kProfileFlags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE;

PixelFormat Word(uint32_t word) { return PixelFormat::FromLcmsType(word); }

std::string Name(const PixelFormat& f) { return f.GetName(true).c_str(); }

// Rounds the bits up to whole bytes: 13 pixels of 4 bits are 52 bits, which take 7 bytes.
size_t LineBytes(const PixelFormat& f, int count) { return (size_t(count) * f.GetBitsPerPixel() + 7) / 8; }

// A fixed seed gives the same line on each run, so a failure can be repeated. In packed formats
// the unused bits of the last byte are random too.
Bytes RandomLine(const PixelFormat& f, int count, uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes line(LineBytes(f, count));
    for (uint8_t& b : line)
        b = uint8_t(gen());
    return line;
}

struct Converted {
    bool ok;
    Bytes line;
};

// Lines are exactly as long as their pixels, so a read or write beyond them is a sanitizer error.
Converted Convert(const PixelFormat& from, const Bytes& source, const PixelFormat& to, int count,
                  bool keepDestAlpha = false, bool fallback = true, bool profile = false)
{
    // The line starts out full of the marker byte. A refused conversion can thus be told from one
    // that wrote something, and a kept alpha byte shows up as 0xA5.
    Converted c{false, Bytes(LineBytes(to, count), kUnwritten)};
    c.ok = ConvertPixelLine(from, source.data(), c.line.data(), to, keepDestAlpha, count, fallback, profile);
    return c;
}

// Takes over the handle and closes it. The first save has no buffer and only reports the size, and
// the second fills a vector of that size.
Bytes SaveProfile(cmsHPROFILE h)
{
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes bytes(n);
    cmsSaveProfileToMem(h, bytes.data(), &n);
    cmsCloseProfile(h);
    return bytes;
}

// A wide-gamut RGB profile: D65 white, wide primaries, a pure power curve of the given gamma.
Bytes RgbProfile(double gamma)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    // One curve serves the three channels. The profile stores its own copies, so the curve is
    // freed once, before the profile is saved.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return SaveProfile(h);
}

Bytes GrayProfile(double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SaveProfile(h);
}

// Ink to Lab through a small table: light is what the inks leave, a and b follow its tint.
int CmykSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    const double k = in[3] / 65535.0;
    const double r = (1 - in[0] / 65535.0) * (1 - k), g = (1 - in[1] / 65535.0) * (1 - k),
                 b = (1 - in[2] / 65535.0) * (1 - k);
    const double L = 100 * (0.3 * r + 0.59 * g + 0.11 * b);
    cmsCIELab lab = {L, 80 * (r - g), 80 * (g - b)};
    cmsFloat2LabEncoded(out, &lab);
    // A non-zero result lets the engine go on to the next table node, while 0 would stop the
    // sampling.
    return 1;
}

Bytes CmykProfile()
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);  // a bare table is stored as lut16; the version 4 type needs curves
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine steps for each of four inks make 6561 nodes with three outputs each, enough for a
    // smooth table that is still quick to build.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, CmykSampler, nullptr, 0);
    // From here on the pipeline owns the table stage, so freeing the pipeline frees both.
    cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
    cmsWriteTag(h, cmsSigAToB0Tag, pipe);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipe);
    return SaveProfile(h);
}

// The reference: the colour engine driven directly, from the profile bytes to sRGB.
Bytes DirectTransform(const Bytes& profile, uint32_t inWord, uint32_t outWord, const Bytes& source, int count,
                      size_t destBytes)
{
    cmsHPROFILE in = profile.empty() ? cmsCreateLab2Profile(nullptr)
                                     : cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, inWord, out, outWord, kSaturation, kProfileFlags);
    Bytes dest(destBytes, kUnwritten);
    if (t) {
        // The engine leaves extra channels alone under these flags, so alpha bytes in the result
        // still hold the marker. Tests with alpha have to fill them in before comparing.
        cmsDoTransform(t, source.data(), dest.data(), cmsUInt32Number(count));
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return dest;
}

// The profile survives from one test to the next unless it is cleared. Clearing it at both ends
// keeps a test that stops at a failed assertion from changing the results of later ones.
class LineConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterLcmsPlugins();
        SetInputIccProfile(nullptr, 0);
    }
    void TearDown() override { SetInputIccProfile(nullptr, 0); }
};

TEST_F(LineConversion, SameFormatCopiesWithoutTheLock)
{
    for (const PixelFormat& f : {PixelFormat(20), PixelFormat(7), PixelFormat(4), Word(0x4001B), CmykFormat16}) {
        SCOPED_TRACE(Name(f));
        const int count = 13;  // packed lines end inside a byte
        const Bytes source = RandomLine(f, count, 7);
        const Converted c = Convert(f, source, f, count);
        EXPECT_TRUE(c.ok);
        // Whole bytes are compared, so the random bits behind the last packed pixel must be copied
        // as well.
        EXPECT_EQ(c.line, source);
    }

    // While another thread holds the colour engine, a plain copy still completes; a conversion needing
    // the engine waits for it.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        GlobalLcmsLock().Lock(__LINE__, __FILE__);
        {
            // The flag is raised only after the engine lock has been taken. Without this handshake
            // the copy could finish before the lock was held, and the test would prove nothing.
            std::lock_guard<std::mutex> lk(m);
            held = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lk(m);
        // Keeps the engine locked until the main thread has seen the outcome of the copy. The
        // predicate covers wake-ups that come without a release.
        cv.wait(lk, [&] { return release; });
        GlobalLcmsLock().Unlock();
    });
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return held; });
    }
    const Bytes source = RandomLine(PixelFormat(20), 5, 1);
    auto copy = std::async(std::launch::async, [&] { return Convert(PixelFormat(20), source, PixelFormat(20), 5); });
    // The bounded wait turns a copy that blocks on the lock into a failed check instead of a hang.
    // The lock is released in either case, so the copy can still end.
    const bool copied = copy.wait_for(std::chrono::milliseconds(testsupport::kHangBoundMs)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lk(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    // Checked only after the holder has been joined. Leaving the test earlier would destroy a
    // running std::thread, which ends the process.
    EXPECT_TRUE(copied);
    EXPECT_EQ(copy.get().line, source);
}

// One conversion with its exact result. The number of pixels is not stored but follows from the
// size of the source, so the source has to hold whole pixels.
struct ExactCase {
    const char* what;
    PixelFormat from;
    Bytes source;
    PixelFormat to;
    bool keepDestAlpha;
    Bytes expected;
};

TEST_F(LineConversion, ShortcutsAndRepackingGiveExactSamples)
{
    // Writes each 16-bit sample low byte first, the order in memory for formats not marked as
    // big-endian.
    auto le16 = [](std::initializer_list<uint16_t> v) {
        Bytes b;
        for (uint16_t x : v) {
            b.push_back(uint8_t(x));
            b.push_back(uint8_t(x >> 8));
        }
        return b;
    };
    // CMYK to RGB is plain subtraction: inks 10, 20, 30 and black 40 give 255 - 10 - 40 = 205 for
    // red, then 195 and 185. Narrowing in a shortcut cuts 0x12FF to 0x12. The engine rounds
    // instead: 4863 / 257 is about 18.9, hence 0x13, and 0xFF00 becomes 0xFE.
    const ExactCase cases[] = {
        {"8-bit gray to 16 bits is times 257", PixelFormat(10), {0, 0x12, 0xFF}, Word(TYPE_GRAY_16), false,
         le16({0, 0x1212, 0xFFFF})},
        {"16-bit gray to 8 bits keeps the high byte", Word(TYPE_GRAY_16), le16({0x12FF, 0xFF00}), PixelFormat(10),
         false, {0x12, 0xFF}},
        {"big-endian 16-bit gray keeps the high byte", Word(TYPE_GRAY_16_SE), {0x12, 0xFF, 0xFF, 0x00},
         Word(TYPE_GRAY_8 | ENDIAN16_SH(1)), false, {0x12, 0xFF}},
        {"byte order differing goes through the engine, which rounds", Word(TYPE_GRAY_16_SE),
         {0x12, 0xFF, 0xFF, 0x00}, PixelFormat(10), false, {0x13, 0xFE}},
        {"min-is-white to min-is-black inverts", Word(TYPE_GRAY_8_REV), {0, 0x30, 0xFF}, PixelFormat(10), false,
         {0xFF, 0xCF, 0}},
        {"min-is-white 8-bit to 16-bit inverts and widens", Word(TYPE_GRAY_8_REV), {0x30}, Word(TYPE_GRAY_16), false,
         le16({0xCFCF})},
        {"min-is-white gray to BGR through the engine", Word(TYPE_GRAY_8_REV), {0x30}, PixelFormat(20), false,
         {0xCF, 0xCF, 0xCF}},
        {"no ink is white, all ink black", CmykFormat8, {0, 0, 0, 0, 255, 255, 255, 255}, PixelFormat(20), false,
         {255, 255, 255, 0, 0, 0}},
        {"CMYK to BGR subtracts the black", CmykFormat8, {10, 20, 30, 40}, PixelFormat(20), false, {185, 195, 205}},
        {"CMYK to RGB", CmykFormat8, {10, 20, 30, 40}, PixelFormat(19), false, {205, 195, 185}},
        {"CMYK to BGRA without source alpha is opaque", CmykFormat8, {10, 20, 30, 40}, PixelFormat(22), false,
         {185, 195, 205, 255}},
        {"CMYK with alpha keeps it", Word(0x600A1), {10, 20, 30, 40, 0x44}, PixelFormat(22), false,
         {185, 195, 205, 0x44}},
        {"16-bit CMYK uses the high bytes", CmykFormat16, le16({0x0AFF, 0x1400, 0x1E00, 0x2800}), PixelFormat(20),
         false, {185, 195, 205}},
        {"CMY has no black sample to read", Word(TYPE_CMY_8), {10, 20, 30, 0, 0, 0}, PixelFormat(20), false,
         {225, 235, 245, 255, 255, 255}},
        {"BGRA to RGBA 16 keeps alpha times 257", PixelFormat(22), {1, 2, 3, 0x40}, Word(TYPE_RGBA_16), false,
         le16({0x0303, 0x0202, 0x0101, 0x4040})},
        {"ARGB word alpha is found first", Word(TYPE_ARGB_8), {0x40, 3, 2, 1}, PixelFormat(22), false,
         {1, 2, 3, 0x40}},
        {"BGR to BGRA is opaque", PixelFormat(20), {1, 2, 3}, PixelFormat(22), false, {1, 2, 3, 255}},
        {"BGR to BGRA keeping the destination alpha", PixelFormat(20), {1, 2, 3}, PixelFormat(22), true,
         {1, 2, 3, kUnwritten}},
        {"16-bit gray with alpha fills all three channels", Word(TYPE_GRAYA_16), le16({0x1234, 0x8000}),
         PixelFormat(25), false, le16({0x1234, 0x1234, 0x1234})},
        {"gray with alpha to ARGB", PixelFormat(12), {0x80, 0x40}, PixelFormat(22), false, {0x80, 0x80, 0x80, 0x40}},
        {"16-bit gray with alpha to 8-bit ARGB", PixelFormat(13), le16({0x80FF, 0x4011}), PixelFormat(22), false,
         {0x80, 0x80, 0x80, 0x40}},
        {"16-bit gray with alpha to 16-bit ARGB", PixelFormat(13), le16({0x80FF, 0x4011}), PixelFormat(27), false,
         le16({0x80FF, 0x80FF, 0x80FF, 0x4011})},
        {"8-bit gray with alpha to 16-bit ARGB per pixel", PixelFormat(12), {0x80, 0x40}, PixelFormat(27), false,
         le16({0x8080, 0x8080, 0x8080, 0x4040})},
        {"own 8-bit gray to own 16-bit gray", PixelFormat(10), {0x12}, PixelFormat(11), false, le16({0x1212})},
        {"own 16-bit gray to own 8-bit gray", PixelFormat(11), le16({0x12FF}), PixelFormat(10), false, {0x12}},
        {"32-bit RGB to 48-bit BGR order kept", PixelFormat(21), {1, 2, 3, 9}, PixelFormat(25), false,
         le16({0x0101, 0x0202, 0x0303})},
        {"RGB word to own 32-bit RGB swaps by role", Word(TYPE_RGB_16), le16({0x0100, 0x0200, 0x0300}),
         PixelFormat(21), false, {3, 2, 1, kUnwritten}},
        {"RGBA word to own 64-bit ARGB swaps by role", Word(TYPE_RGBA_8), {1, 2, 3, 4}, PixelFormat(27), false,
         le16({0x0303, 0x0202, 0x0101, 0x0404})},
        {"CMYK word to own 8-bit CMYK", CmykFormat16, le16({0x0100, 0x0200, 0x0300, 0x0400}), PixelFormat(23), false,
         {1, 2, 3, 4}},
        {"24-bit BGR to 32-bit RGB per pixel", PixelFormat(20), {1, 2, 3}, PixelFormat(21), false, {1, 2, 3, 255}},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts pixels by bits: four bytes of a 32-bit format make one pixel, and two bytes of
        // 8-bit gray make two.
        const int count = int(c.source.size() * 8 / size_t(c.from.GetBitsPerPixel()));
        const Converted r = Convert(c.from, c.source, c.to, count, c.keepDestAlpha);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.line, c.expected);
    }
}

TEST_F(LineConversion, PairsWithoutAWayWriteNothingUnlessThePixelFallbackIsAllowed)
{
    const Bytes source = {0xFF, 0x80, 0x11, 0x40};  // id 13: gray 0x80FF, alpha 0x4011
    // With the fallback switched off this pair has no route, so the call has to report failure and
    // leave the byte alone rather than guess a value.
    const Converted blocked = Convert(PixelFormat(13), source, PixelFormat(10), 1, false, false);
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.line, Bytes{kUnwritten});
    const Converted allowed = Convert(PixelFormat(13), source, PixelFormat(10), 1, false, true);
    EXPECT_TRUE(allowed.ok);
    // The pixel fallback keeps the high byte of the gray 0x80FF and drops the alpha, which the
    // target cannot hold.
    EXPECT_EQ(allowed.line, Bytes{0x80});
}

TEST_F(LineConversion, LabLinesBecomeSrgbThroughTheLabProfile)
{
    // 8-bit Lab means the same to the decoders and to the engine, so the engine reads it as it is.
    const int count = 64;
    const std::pair<uint32_t, uint32_t> pairs[] = {{0xA0019, TYPE_BGR_8}, {0xA0019, TYPE_BGR_16},
                                                   {0xA0099, TYPE_BGRA_8}};
    for (auto [from, to] : pairs) {
        SCOPED_TRACE(Name(Word(from)));
        const Bytes source = RandomLine(Word(from), count, 3);
        const Converted c = Convert(Word(from), source, Word(to), count);
        ASSERT_TRUE(c.ok);
        // The empty profile selects Lab as the source. The reference leaves the fourth byte of
        // BGRA pixels at the marker value, so it is patched from the source below.
        Bytes expected = DirectTransform({}, from, to, source, count, c.line.size());
        if (T_EXTRA(from))  // the source alpha is copied after the transform
            for (int i = 0; i < count; ++i)
                expected[size_t(i) * 4 + 3] = source[size_t(i) * 4 + 3];
        EXPECT_EQ(c.line, expected);
    }
}

// 16-bit Lab as the decoders store it (L 65535 for 100, a and b 0x8000 for 0 with 256 steps per unit),
// put into the engine's own 16-bit encoding by the engine's encoder.
Bytes LabInEngineEncoding(const Bytes& line, int count, int samplesPerPixel)
{
    Bytes out(size_t(count) * 6);
    for (int i = 0; i < count; ++i) {
        int v[3];
        for (int c = 0; c < 3; ++c) {
            const size_t at = (size_t(i) * samplesPerPixel + c) * 2;
            v[c] = line[at] | line[at + 1] << 8;
        }
        // For a and b, 32768 gives 0 and one unit is 256 steps, so 33024 is 1.0. For L the full
        // 65535 gives 100.
        const cmsCIELab lab = {v[0] * 100.0 / 65535.0, (v[1] - 32768) / 256.0, (v[2] - 32768) / 256.0};
        cmsUInt16Number encoded[3];
        cmsFloat2LabEncoded(encoded, &lab);
        std::memcpy(&out[size_t(i) * 6], encoded, 6);
    }
    return out;
}

TEST_F(LineConversion, SixteenBitLabIsReadAsTheDecodersStoreIt)
{
    // Neutral grays (a and b exactly 0) first, then any colours.
    const int count = 300, grays = 40;
    Bytes line = RandomLine(Word(0xA001A), count, 17);
    for (int i = 0; i < grays; ++i) {
        // The ramp runs from 0 to 65535 in 39 equal steps, both ends included. The pixels behind
        // it keep their random values.
        const uint16_t v[3] = {uint16_t(i * 65535 / (grays - 1)), 0x8000, 0x8000};
        std::memcpy(&line[size_t(i) * 6], v, 6);
    }
    // The reference reads the same colours in the engine's own encoding, so any larger difference
    // has to come from how the conversion reads the decoders' samples.
    const Bytes judge = DirectTransform({}, TYPE_Lab_16, TYPE_BGR_16, LabInEngineEncoding(line, count, 3), count,
                                        size_t(count) * 6);
    auto sample = [](const Bytes& b, size_t at) { return int(b[at] | b[at + 1] << 8); };

    const Converted c = Convert(Word(0xA001A), line, PixelFormat(25), count);
    ASSERT_TRUE(c.ok);
    for (int i = 0; i < count; ++i) {
        int bgr[3];
        for (int k = 0; k < 3; ++k) {
            const size_t at = (size_t(i) * 3 + k) * 2;
            bgr[k] = sample(c.line, at);
            // Rounding of the encoding moves a sample by a step or two; a chroma read half a unit off
            // moves grays by hundreds.
            EXPECT_NEAR(bgr[k], sample(judge, at), 24) << "pixel " << i << " channel " << k;
        }
        // Grays stay gray (before, a half-unit chroma error spread them by 400 to 500 steps), away from
        // the two ends, where the engine's precalculated table tints them by itself.
        if (i >= 4 && i < grays - 4) {
            // Compares the channels with each other and not with the reference, because a tint
            // shows as a spread even where each channel is within its own tolerance.
            EXPECT_LE(std::max({bgr[0], bgr[1], bgr[2]}) - std::min({bgr[0], bgr[1], bgr[2]}), 48) << "gray " << i;
        }
    }
    // 8-bit output keeps grays gray to a step of rounding; a line with alpha into the 64-bit ARGB layout, which
    // has no word of its own, has the colours of the 48-bit line and keeps its alpha.
    const Converted narrow = Convert(Word(0xA001A), line, PixelFormat(20), count);
    ASSERT_TRUE(narrow.ok);
    for (int i = 4; i < grays - 4; ++i) {
        const uint8_t* px = &narrow.line[size_t(i) * 3];
        EXPECT_LE(std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}), 1) << "gray " << i;
    }
    Bytes withAlpha;
    // Builds pixels of 8 bytes, six of Lab and two of alpha. The alpha bytes wrap at 256 but
    // differ between neighbouring pixels, so an alpha taken from the wrong pixel is noticed.
    for (int i = 0; i < count; ++i) {
        withAlpha.insert(withAlpha.end(), line.begin() + i * 6, line.begin() + i * 6 + 6);
        withAlpha.push_back(uint8_t(i));
        withAlpha.push_back(uint8_t(0x80 + i));
    }
    const Converted argb = Convert(Word(0xA009A), withAlpha, PixelFormat(27), count);
    ASSERT_TRUE(argb.ok);
    for (int i = 0; i < count; ++i) {
        // Bytes 0 to 5 of an ARGB pixel are its colours and must equal the 48-bit line exactly.
        // Bytes 6 and 7 are the alpha, compared with the source just after.
        EXPECT_EQ(Bytes(argb.line.begin() + i * 8, argb.line.begin() + i * 8 + 6),
                  Bytes(c.line.begin() + i * 6, c.line.begin() + i * 6 + 6))
            << "pixel " << i;
        EXPECT_EQ(sample(argb.line, size_t(i) * 8 + 6), sample(withAlpha, size_t(i) * 8 + 6));
    }
}

// Min-is-white gray and Lab lines into own layouts that carry no type word look as they do in the
// layouts that carry one, never black or with the gray the wrong way round.
TEST_F(LineConversion, EngineOnlyLinesIntoOwnLayoutsWithoutAWord)
{
    const int count = 37;
    const struct {
        const char* what;
        PixelFormat from, to, twin;  // the twin lays out the same bytes with a word
    } cases[] = {
        {"min-is-white gray to 16-bit gray", Word(TYPE_GRAY_8_REV), PixelFormat(11), Word(TYPE_GRAY_16)},
        {"min-is-white gray to gray with alpha", Word(TYPE_GRAY_8_REV), PixelFormat(12), Word(TYPE_GRAYA_8)},
        {"min-is-white gray to 16-bit gray with alpha", Word(TYPE_GRAY_8_REV), PixelFormat(13),
         Word(TYPE_GRAYA_16)},
        {"min-is-white gray to 32-bit RGB", Word(TYPE_GRAY_8_REV), PixelFormat(21), PixelFormat(22)},
        {"min-is-white gray to 64-bit ARGB", Word(TYPE_GRAY_8_REV), PixelFormat(27), Word(TYPE_BGRA_16)},
        {"16-bit min-is-white gray to 64-bit RGB", Word(TYPE_GRAY_16_REV), PixelFormat(26), Word(TYPE_BGRA_16)},
        {"8-bit Lab to 32-bit RGB", Word(0xA0019), PixelFormat(21), PixelFormat(22)},
        {"8-bit Lab with alpha to 64-bit ARGB", Word(0xA0099), PixelFormat(27), Word(TYPE_BGRA_16)},
        {"16-bit Lab to 64-bit RGB", Word(0xA001A), PixelFormat(26), Word(TYPE_BGRA_16)},
        {"16-bit Lab with alpha to 64-bit ARGB", Word(0xA009A), PixelFormat(27), Word(TYPE_BGRA_16)},
        {"16-bit Lab to gray with alpha", Word(0xA001A), PixelFormat(12), Word(TYPE_GRAYA_8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes source = RandomLine(c.from, count, 23);
        // When the alpha is kept, both destinations still hold the marker byte there, so the lines
        // can be compared as a whole in either mode.
        for (const bool keep : {false, true}) {
            const Converted own = Convert(c.from, source, c.to, count, keep);
            const Converted twin = Convert(c.from, source, c.twin, count, keep);
            ASSERT_TRUE(own.ok);
            ASSERT_TRUE(twin.ok);
            EXPECT_EQ(own.line, twin.line) << (keep ? "keeping the destination alpha" : "");
        }
    }
    // The values themselves: inverted, widened by 257, opaque.
    const Bytes white = {0, 0x30, 0xFF};
    // Inverting 0x30 gives 255 - 48 = 207, which is 0xCF, and widening by 257 repeats the byte to
    // 0xCFCF.
    const Converted gray16 = Convert(Word(TYPE_GRAY_8_REV), white, PixelFormat(11), 3);
    EXPECT_EQ(gray16.line, (Bytes{0xFF, 0xFF, 0xCF, 0xCF, 0, 0}));
    const Converted argb = Convert(Word(TYPE_GRAY_8_REV), white, PixelFormat(27), 3);
    EXPECT_EQ(argb.line, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF,
                                0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    // As for every own layout without a word, the input profile is not applied.
    const Bytes profile = GrayProfile(1.0);
    // The linear gray profile would change the middle value if it were applied, so an unchanged
    // line shows that it was left out.
    ASSERT_TRUE(SetInputIccProfile(profile.data(), profile.size()));
    EXPECT_EQ(Convert(Word(TYPE_GRAY_8_REV), white, PixelFormat(11), 3, false, true, true).line, gray16.line);
}

// A line to convert under the current input profile. The reference word is given separately,
// because the source format may be one of the library's own ids, which the engine does not know.
struct ProfileCase {
    const char* what;
    PixelFormat from;
    PixelFormat to;
    uint32_t referenceFrom;  // the word the engine reads the source as
};

TEST_F(LineConversion, ProfileConversionsEqualTheEngineDrivenDirectly)
{
    const int count = 200;
    const struct {
        const char* name;
        Bytes profile;
        std::vector<ProfileCase> cases;
    } profiles[] = {
        {"wide-gamut RGB, gamma 1.8", RgbProfile(1.8),
         {{"24-bit RGB in place", PixelFormat(20), PixelFormat(20), TYPE_BGR_8},
          {"R, G, B order to B, G, R", PixelFormat(19), PixelFormat(20), TYPE_RGB_8},
          {"alpha is copied", PixelFormat(22), PixelFormat(22), TYPE_BGRA_8},
          {"16-bit", PixelFormat(25), PixelFormat(25), TYPE_BGR_16},
          {"16-bit to 8-bit with opaque alpha", PixelFormat(24), PixelFormat(22), TYPE_RGB_16},
          {"RGBA words", Word(TYPE_RGBA_16), Word(TYPE_RGBA_8), TYPE_RGBA_16}}},
        {"gray, gamma 2.2", GrayProfile(2.2),
         {{"8-bit gray to BGR", PixelFormat(10), PixelFormat(20), TYPE_GRAY_8},
          {"16-bit gray to 16-bit BGR", Word(TYPE_GRAY_16), PixelFormat(25), TYPE_GRAY_16}}},
        {"CMYK table", CmykProfile(),
         {{"8-bit CMYK", CmykFormat8, PixelFormat(20), TYPE_CMYK_8},
          {"16-bit CMYK to 16-bit RGB", CmykFormat16, PixelFormat(25), TYPE_CMYK_16},
          {"CMYK with alpha", Word(0x600A1), PixelFormat(22), 0x600A1}}},
    };
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.name);
        // Setting the profile returns true only when it differs from the one in use, so this also
        // confirms that the switch took place.
        ASSERT_TRUE(SetInputIccProfile(p.profile.data(), p.profile.size()));
        for (const ProfileCase& pc : p.cases) {
            SCOPED_TRACE(pc.what);
            const Bytes source = RandomLine(pc.from, count, 11);
            const Converted c = Convert(pc.from, source, pc.to, count, false, true, true);
            ASSERT_TRUE(c.ok);
            const uint32_t toWord = pc.to.GetLcmsType();
            Bytes expected = DirectTransform(p.profile, pc.referenceFrom, toWord, source, count, c.line.size());
            const int sBytes = int(T_BYTES(pc.referenceFrom)), dBytes = int(T_BYTES(toWord));
            const int sStep = pc.from.GetBytesPerPixel(), dStep = pc.to.GetBytesPerPixel();
            // The offset of alpha within a pixel is the pixel size less one sample: 4 - 1 = 3 for
            // 8-bit BGRA and 8 - 2 = 6 for the 16-bit form.
            const int sAlpha = sStep - sBytes, dAlpha = dStep - dBytes;  // alpha is last in these words
            // Runs only when the target has an extra channel. It replaces the marker bytes the
            // engine left in the reference with the alpha the conversion should have copied.
            for (int i = 0; i < count && T_EXTRA(toWord); ++i) {
                // A source without alpha gives an opaque result, so full alpha is the starting
                // value.
                uint16_t a = 0xFFFF;
                // Alpha is brought to 16 bits whatever its depth, then written in the depth of the
                // target. An 8-bit 0x40 becomes 0x4040, and its high byte is 0x40 again, so equal
                // depths lose nothing.
                if (T_EXTRA(pc.referenceFrom))
                    a = sBytes == 1 ? uint16_t(source[size_t(i) * sStep + sAlpha] * 257)
                                    : uint16_t(source[size_t(i) * sStep + sAlpha] |
                                               source[size_t(i) * sStep + sAlpha + 1] << 8);
                uint8_t* q = &expected[size_t(i) * dStep + dAlpha];
                if (dBytes == 1) {
                    q[0] = uint8_t(a >> 8);
                } else {
                    q[0] = uint8_t(a);
                    q[1] = uint8_t(a >> 8);
                }
            }
            EXPECT_EQ(c.line, expected);
            // Without the profile the same line is not colour-managed.
            const Converted plain = Convert(pc.from, source, pc.to, count, false, true, false);
            EXPECT_TRUE(plain.ok);
            // With equal formats and no profile nothing is left to convert, so the line must come
            // back unchanged.
            if (pc.from.IsSameAs(pc.to)) {
                EXPECT_EQ(plain.line, source);
            }
        }
    }

    // A layout without a type word is never colour-managed, also with a profile in use.
    const Bytes source = RandomLine(PixelFormat(21), count, 5);
    const Converted own = Convert(PixelFormat(21), source, PixelFormat(21), count, false, true, true);
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(own.line, source);
}

// Repeats the comparison with whatever real profiles the machine has, which brings in tables and
// curves that the generated ones lack.
TEST_F(LineConversion, InstalledProfilesEqualTheEngineDrivenDirectly)
{
    std::vector<std::string> files;
    std::vector<std::string> folders = {"/usr/share/color/icc"};
    // Walks the tree with a list of folders still to visit instead of recursion. A folder that
    // cannot be opened is passed over.
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            continue;
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "/" + name;
            if (e->d_type == DT_DIR)
                folders.push_back(path);
            else if (name.size() > 4 && (name.substr(name.size() - 4) == ".icc" || name.substr(name.size() - 4) == ".icm"))
                files.push_back(path);
        }
        closedir(dir);
    }
    int tried = 0;
    for (const std::string& path : files) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            continue;
        Bytes profile;
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            profile.insert(profile.end(), buffer, buffer + n);
        std::fclose(f);
        // Opened only to learn whether the engine accepts the bytes, their colour space and their
        // direction. Files it cannot open are skipped, as they would behave like no profile.
        cmsHPROFILE h = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
        if (!h)
            continue;
        const cmsColorSpaceSignature space = cmsGetColorSpace(h);
        // Accepts a profile that declares the intent for input, is built from a matrix and curves,
        // or has an input table. Others offer no way from device colours and are skipped.
        const bool input = cmsIsIntentSupported(h, kSaturation, LCMS_USED_AS_INPUT) ||
                           cmsIsMatrixShaper(h) || cmsIsCLUT(h, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
        cmsCloseProfile(h);
        // Zero stays for colour spaces other than RGB, gray and CMYK, which this test has no line
        // format for.
        uint32_t word = 0;
        if (space == cmsSigRgbData)
            word = TYPE_BGR_8;
        else if (space == cmsSigGrayData)
            word = TYPE_GRAY_8;
        else if (space == cmsSigCmykData)
            word = TYPE_CMYK_8;
        if (!word || !input)
            continue;
        SCOPED_TRACE(path);
        ++tried;
        const int count = 100;
        ASSERT_TRUE(SetInputIccProfile(profile.data(), profile.size()));
        const Bytes source = RandomLine(Word(word), count, 17);
        const Converted c = Convert(Word(word), source, PixelFormat(20), count, false, true, true);
        const Bytes expected = DirectTransform(profile, word, TYPE_BGR_8, source, count, c.line.size());
        // A reference made up only of marker bytes means the engine could not build the transform,
        // and the conversion has to report failure in exactly those cases.
        EXPECT_EQ(c.ok, expected != Bytes(c.line.size(), kUnwritten));
        EXPECT_EQ(c.line, expected);
    }
    // Without this check a machine with no usable profiles would pass the test although nothing
    // had been compared.
    EXPECT_GT(tried, 0) << "no RGB, gray or CMYK profiles installed under /usr/share/color/icc: install "
                           "icc-profiles-free (scripts/setup.sh installs it)";
}

TEST_F(LineConversion, WideSamplesConvertLikeTheir16BitTwins)
{
    const int count = 40;
    std::mt19937 gen(99);
    // 16-bit reference samples and their wide spellings: the top 16 bits of a 24- or 32-bit integer
    // (with noise below), or the fraction as a float.
    std::vector<uint16_t> ref(size_t(count) * 4);
    for (uint16_t& v : ref)
        v = uint16_t(gen());
    // Black and full white are set by hand, since random samples would hardly ever hit both ends
    // of the range.
    ref[0] = 0, ref[1] = 0xFFFF;
    // Spells the reference samples in a wider format, low byte first. The bytes below the top 16
    // bits are fresh noise on each call, so a conversion that rounds instead of cutting them off
    // gives other results than the twin.
    auto wide = [&](uint32_t word) {
        const int samples = count * int(T_CHANNELS(word) + T_EXTRA(word));
        Bytes b;
        for (int i = 0; i < samples; ++i) {
            const uint16_t v = ref[size_t(i)];
            if (T_FLOAT(word)) {
                // Dividing by 65535 puts the sample in the range 0 to 1, and the conversion has to
                // get the same 16-bit value back out of it.
                const float f = v / 65535.0f;
                uint8_t raw[4];
                std::memcpy(raw, &f, 4);
                b.insert(b.end(), raw, raw + 4);
            } else if (T_BYTES(word) == 3) {
                b.insert(b.end(), {uint8_t(gen()), uint8_t(v), uint8_t(v >> 8)});
            } else {
                b.insert(b.end(), {uint8_t(gen()), uint8_t(gen()), uint8_t(v), uint8_t(v >> 8)});
            }
        }
        return b;
    };
    // Spells the same samples as plain 16-bit values, which is what the wide line should amount to
    // once it has been narrowed.
    auto twin = [&](uint32_t word) {
        const int samples = count * int(T_CHANNELS(word) + T_EXTRA(word));
        Bytes b;
        for (int i = 0; i < samples; ++i)
            b.insert(b.end(), {uint8_t(ref[size_t(i)]), uint8_t(ref[size_t(i)] >> 8)});
        return b;
    };
    const uint32_t wideRgb[] = {0x4001B, 0x4001C, TYPE_RGB_FLT};
    const uint32_t wideGray[] = {0x3000B, 0x3000C, TYPE_GRAY_FLT};
    const PixelFormat rgbTargets[] = {PixelFormat(19), PixelFormat(20), PixelFormat(21), PixelFormat(22),
                                      PixelFormat(24), PixelFormat(25), PixelFormat(26), PixelFormat(27),
                                      PixelFormat(10), Word(TYPE_RGB_16), Word(TYPE_RGBA_8)};
    const PixelFormat grayTargets[] = {PixelFormat(10), PixelFormat(11), PixelFormat(20), PixelFormat(22),
                                       PixelFormat(25), Word(TYPE_GRAY_16)};
    const Bytes profile = RgbProfile(1.8);
    for (bool withProfile : {false, true}) {
        if (withProfile) {
            ASSERT_TRUE(SetInputIccProfile(profile.data(), profile.size()));
        }
        const struct {
            const uint32_t* words;
            std::vector<PixelFormat> targets;
            uint32_t twinWord;
        } families[] = {{wideRgb, {std::begin(rgbTargets), std::end(rgbTargets)}, TYPE_RGB_16},
                        {wideGray, {std::begin(grayTargets), std::end(grayTargets)}, TYPE_GRAY_16}};
        // Each family pairs three wide source formats with the one 16-bit format they should
        // behave like. The targets mix layouts with and without a type word, so both routes behind
        // the narrowing are covered.
        for (const auto& [words, targets, twinWord] : families) {
            for (int w = 0; w < 3; ++w) {
                const PixelFormat from = Word(words[w]);
                const Bytes source = wide(words[w]);
                const Bytes twinSource = twin(twinWord);
                for (const PixelFormat& to : targets) {
                    SCOPED_TRACE(Name(from) + " to " + Name(to) + (withProfile ? " with profile" : ""));
                    const Converted a = Convert(from, source, to, count, false, true, withProfile);
                    const Converted b = Convert(Word(twinWord), twinSource, to, count, false, true, withProfile);
                    // Success is compared rather than required: gray lines do not fit the RGB
                    // profile, and such a pair has to fail for the wide line and its twin alike,
                    // with the destination untouched.
                    EXPECT_EQ(a.ok, b.ok);
                    EXPECT_EQ(a.line, b.line);
                }
            }
        }
        // Cleared so that the checks after the loop start without a profile.
        SetInputIccProfile(nullptr, 0);
    }

    // The twins themselves: red stays red in the own layouts, whose bytes run blue first.
    const Bytes source = wide(0x4001B);
    const Converted own = Convert(Word(0x4001B), source, PixelFormat(21), count);
    const Converted ownWide = Convert(Word(0x4001B), source, PixelFormat(27), count);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The source runs red, green, blue and the target blue first, so channel c sits at
            // byte 2 - c. In the 64-bit layout the high byte of red is at 2 x 2 + 1 = 5.
            EXPECT_EQ(own.line[size_t(i) * 4 + 2 - c], ref[size_t(i) * 3 + c] >> 8);
            EXPECT_EQ(ownWide.line[size_t(i) * 8 + 2 * (2 - c) + 1], ref[size_t(i) * 3 + c] >> 8);
        }
    }
    // With a profile the narrowed line is what the engine gets.
    ASSERT_TRUE(SetInputIccProfile(profile.data(), profile.size()));
    // Both sides start from the same reference samples, so exact equality shows that the noise was
    // dropped before the engine saw the line.
    const Converted managed = Convert(Word(0x4001C), wide(0x4001C), PixelFormat(25), count, false, true, true);
    EXPECT_EQ(managed.line, DirectTransform(profile, TYPE_RGB_16, TYPE_BGR_16, twin(TYPE_RGB_16), count,
                                            managed.line.size()));
}

TEST_F(LineConversion, FloatSamplesFollowTheEnginesRanges)
{
    // The engine reading the float line itself and the narrowed line agree to within rounding.
    const int count = 50;
    const struct {
        uint32_t word;
        // The ranges the engine expects in float samples: 0 to 1 for RGB, 0 to 100 for L with a
        // and b signed around 0, and percentages for ink.
        float lo[4], hi[4];
    } cases[] = {
        {TYPE_RGB_FLT, {0, 0, 0}, {1, 1, 1}},
        {TYPE_Lab_FLT, {0, -100, -100}, {100, 100, 100}},
        {TYPE_CMYK_FLT, {0, 0, 0, 0}, {100, 100, 100, 100}},
    };
    std::mt19937 gen(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(Word(c.word)));
        const int channels = int(T_CHANNELS(c.word));
        std::vector<float> samples;
        // Picks one of 1001 evenly spaced values between the bounds, so both ends of the range can
        // occur.
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < channels; ++k)
                samples.push_back(c.lo[k] + (c.hi[k] - c.lo[k]) * float(gen() % 1001) / 1000.0f);
        Bytes source(samples.size() * 4);
        std::memcpy(source.data(), samples.data(), source.size());
        // Lab needs no input profile, so its entry stays empty. The profile is then not set, and
        // DirectTransform takes its Lab source instead.
        const Bytes profile = T_COLORSPACE(c.word) == PT_Lab ? Bytes() : T_COLORSPACE(c.word) == PT_CMYK
                                                                           ? CmykProfile()
                                                                           : RgbProfile(2.2);
        if (!profile.empty()) {
            ASSERT_TRUE(SetInputIccProfile(profile.data(), profile.size()));
        }
        const Converted ours = Convert(Word(c.word), source, PixelFormat(20), count, false, true, true);
        ASSERT_TRUE(ours.ok);
        const Bytes direct = DirectTransform(profile, c.word, TYPE_BGR_8, source, count, ours.line.size());
        // The engine's float pipeline and its precalculated 16-bit one part by a few steps near black;
        // a wrong range would put whole lines off.
        ASSERT_NE(direct, Bytes(direct.size(), kUnwritten));
        for (size_t i = 0; i < ours.line.size(); ++i)
            EXPECT_NEAR(ours.line[i], direct[i], 4) << "byte " << i;
        SetInputIccProfile(nullptr, 0);
    }
}

TEST_F(LineConversion, TransformsTheEngineCannotBuildReportFailure)
{
    const Bytes rgb = RgbProfile(1.8);
    ASSERT_TRUE(SetInputIccProfile(rgb.data(), rgb.size()));
    // Two cases hand the engine a line whose colour space does not match the RGB profile, one asks
    // for managed output to gray, and the last needs a sample size it has no packer for. None of
    // them may fall back to an unmanaged result.
    const struct {
        const char* what;
        PixelFormat from, to;
        bool profile;
    } cases[] = {
        {"gray line with an RGB profile", PixelFormat(10), PixelFormat(20), true},
        {"CMYK line with an RGB profile", CmykFormat8, PixelFormat(22), true},
        {"profile output to a gray line", PixelFormat(20), PixelFormat(10), true},
        {"24-bit samples the engine cannot pack", PixelFormat(20), Word(0x4001B), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes source = RandomLine(c.from, 9, 1);
        const Converted r = Convert(c.from, source, c.to, 9, false, true, c.profile);
        EXPECT_FALSE(r.ok);
        // Failure also promises an untouched destination, so a caller never meets a half-written
        // line.
        EXPECT_EQ(r.line, Bytes(r.line.size(), kUnwritten));
        // A failed build leaves the engine usable for the next pair.
        const Bytes good = RandomLine(PixelFormat(20), 9, 2);
        const Converted after = Convert(PixelFormat(20), good, PixelFormat(20), 9, false, true, true);
        EXPECT_TRUE(after.ok);
        // Exact equality with the reference shows that the earlier failure left neither the
        // profile nor the cached transform damaged.
        EXPECT_EQ(after.line, DirectTransform(rgb, TYPE_BGR_8, TYPE_BGR_8, good, 9, good.size()));
    }
    // Formats without a layout are refused outright.
    const Bytes source(16, 0);
    EXPECT_FALSE(Convert(PixelFormat(0), source, PixelFormat(22), 4).ok);
    EXPECT_FALSE(Convert(Word(TYPE_RGB_DBL), source, PixelFormat(22), 4).ok);
    Bytes dest(16, kUnwritten);
    // A negative count and a null source are refused before anything is written, which the check
    // of the destination confirms. A count of zero is no error, only an empty line.
    EXPECT_FALSE(ConvertPixelLine(PixelFormat(20), source.data(), dest.data(), PixelFormat(22), false, -1, true, false));
    EXPECT_FALSE(ConvertPixelLine(PixelFormat(20), nullptr, dest.data(), PixelFormat(22), false, 4, true, false));
    EXPECT_EQ(dest, Bytes(16, kUnwritten));
    EXPECT_TRUE(Convert(PixelFormat(20), source, PixelFormat(22), 0).ok);
}

TEST_F(LineConversion, InputProfileIsRecognisedByItsBytes)
{
    Bytes a = RgbProfile(1.8), b = RgbProfile(2.6);
    // The profiles must be equally long but different, since the test is about telling them apart
    // when size and address are the same.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_NE(a, b);
    const int count = 64;
    const Bytes source = RandomLine(PixelFormat(20), count, 8);
    auto managed = [&] { return Convert(PixelFormat(20), source, PixelFormat(20), count, false, true, true).line; };
    const Bytes underA = DirectTransform(a, TYPE_BGR_8, TYPE_BGR_8, source, count, source.size());
    const Bytes underB = DirectTransform(b, TYPE_BGR_8, TYPE_BGR_8, source, count, source.size());
    // If both profiles gave the same colours, the checks below could not tell which of them was in
    // use.
    ASSERT_NE(underA, underB);

    Bytes slot = a;  // one block of memory, reused for another profile of the same size
    // The result says whether the profile changed. The same bytes are recognised both at the same
    // address and in another block, so a caller can set the profile for each image without forcing
    // a rebuild.
    EXPECT_TRUE(SetInputIccProfile(slot.data(), slot.size()));
    EXPECT_FALSE(SetInputIccProfile(slot.data(), slot.size()));
    EXPECT_FALSE(SetInputIccProfile(a.data(), a.size()));  // the same bytes elsewhere
    EXPECT_EQ(managed(), underA);
    // Assigning a vector of equal size reuses its storage, so pointer and length stay as they
    // were. Only a comparison of the contents can notice the new profile.
    slot = b;
    ASSERT_EQ(slot.data(), &slot[0]);
    EXPECT_TRUE(SetInputIccProfile(slot.data(), slot.size()));
    EXPECT_EQ(managed(), underB);

    // Removing a profile counts as a change once. After that, a null pointer and a zero length
    // both mean no profile, so neither changes anything.
    EXPECT_TRUE(SetInputIccProfile(nullptr, 0));
    EXPECT_FALSE(SetInputIccProfile(nullptr, 0));
    EXPECT_FALSE(SetInputIccProfile(slot.data(), 0));
    EXPECT_EQ(managed(), source);

    // Bytes the engine cannot open behave as no profile.
    const Bytes junk(300, 0x5A);
    // The bytes differ from the previous state, so the call reports a change although no managed
    // conversion follows from them.
    EXPECT_TRUE(SetInputIccProfile(junk.data(), junk.size()));
    EXPECT_EQ(managed(), source);

    // After a release the profile counts as new again.
    EXPECT_TRUE(SetInputIccProfile(a.data(), a.size()));
    // The release forgets the profile as well as the engine's objects. A caller has to set it
    // again afterwards, and that call reports a change even for the same bytes.
    ReleaseColourEngine();
    EXPECT_EQ(managed(), source);
    EXPECT_TRUE(SetInputIccProfile(a.data(), a.size()));
    EXPECT_EQ(managed(), underA);
}

TEST_F(LineConversion, PaletteLinesExpandThroughTheirColours)
{
    // The eleven entries not listed are zero. Entry 2 is half transparent, which shows that alpha
    // comes from the palette and is not simply set to opaque.
    const uint32_t palette[16] = {0xFF000000, 0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0xFF123456};
    // Indices are packed from the low bits upwards: 0xE4 holds 0, 1, 2, 3 in pairs of bits, and
    // 0x21 holds 1, then 2. The expected values are indices, looked up in the palette when
    // compared.
    const struct {
        PixelFormat from;
        Bytes source;
        int count;
        std::vector<uint32_t> expected;
    } cases[] = {
        {PixelFormat(2), {0b10110010}, 8, {0, 1, 0, 0, 1, 1, 0, 1}},
        {PixelFormat(3), {0b11100100}, 4, {0, 1, 2, 3}},
        {PixelFormat(4), {0x21, 0x43}, 4, {1, 2, 3, 4}},
        {PixelFormat(5), {4, 0, 2}, 3, {4, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.from));
        Bytes argb(size_t(c.count) * 4, kUnwritten), bgr(size_t(c.count) * 3, kUnwritten);
        ASSERT_TRUE(ConvertPaletteLine(c.source.data(), argb.data(), c.from, PixelFormat(22), false, c.count, palette));
        ASSERT_TRUE(ConvertPaletteLine(c.source.data(), bgr.data(), c.from, PixelFormat(20), false, c.count, palette));
        for (int i = 0; i < c.count; ++i) {
            uint32_t v;
            std::memcpy(&v, &argb[size_t(i) * 4], 4);
            EXPECT_EQ(v, palette[c.expected[size_t(i)]]);
            // Byte 2 of a BGR pixel is red, bits 16 to 23 of the palette entry.
            EXPECT_EQ(bgr[size_t(i) * 3 + 2], uint8_t(palette[c.expected[size_t(i)]] >> 16));
        }
    }
    // Indices beyond a short palette (a damaged file) read no further than it.
    const uint8_t indices[] = {1, 200};
    uint32_t out[2];
    // The last argument is the number of colours. Index 200 lies beyond the five given, so it
    // yields opaque black instead of memory behind the palette.
    ASSERT_TRUE(ConvertPaletteLine(indices, out, PixelFormat(5), PixelFormat(22), false, 2, palette, 5));
    EXPECT_EQ(out[0], palette[1]);
    EXPECT_EQ(out[1], 0xFF000000u);
    // Without a palette the indices convert as the line's own values.
    const Bytes gray = {0x10, 0x20};
    Bytes viaPalette(2 * 3, kUnwritten);
    // A null palette turns the call into an ordinary line conversion, so it has to match Convert
    // on the same gray values.
    ASSERT_TRUE(ConvertPaletteLine(gray.data(), viaPalette.data(), PixelFormat(10), PixelFormat(20), false, 2, nullptr));
    EXPECT_EQ(viaPalette, Convert(PixelFormat(10), gray, PixelFormat(20), 2).line);
}

// ---------------------------------------------------------------------------------------------
// Threads: the conversions share one engine, its cached transform and its profiles.

struct ThreadCase {
    PixelFormat from, to;
    bool keepDestAlpha, profile;
    Bytes source;
    Bytes expected;
};

// Combines conversions that use the engine with others that bypass it, so locked and unlocked
// routes run side by side. Each line gets its own seed, and the expected results stay empty until
// ComputeExpected fills them.
std::vector<ThreadCase> MixedCases(int count)
{
    const struct {
        PixelFormat from, to;
        bool keep, profile;
    } pairs[] = {
        {PixelFormat(20), PixelFormat(20), false, true},     // profile transform
        {PixelFormat(22), PixelFormat(22), false, true},     // profile transform with alpha
        {PixelFormat(25), PixelFormat(20), false, true},     // 16 to 8 bits through the profile
        {Word(0xA0019), PixelFormat(20), false, false},      // Lab profile
        {PixelFormat(20), PixelFormat(22), false, false},    // repacking with opaque alpha
        {CmykFormat8, PixelFormat(22), false, false},        // CMYK shortcut
        {PixelFormat(10), Word(TYPE_GRAY_16), false, false}, // depth shortcut
        {Word(0x4001C), PixelFormat(21), false, false},      // narrowing and the role copy
        {PixelFormat(13), PixelFormat(22), false, false},    // gray with alpha to ARGB
        {PixelFormat(17), PixelFormat(27), false, false},    // pixel fallback
        {PixelFormat(19), PixelFormat(19), false, false},    // plain copy
    };
    std::vector<ThreadCase> cases;
    uint32_t seed = 1;
    for (const auto& p : pairs)
        cases.push_back({p.from, p.to, p.keep, p.profile, RandomLine(p.from, count, seed++), {}});
    return cases;
}

// Has to run before the threads start and under the profile that the results should reflect, since
// it uses whichever one is set. A failed assertion leaves only this function, not the test that
// called it.
void ComputeExpected(std::vector<ThreadCase>& cases, int count)
{
    for (ThreadCase& c : cases) {
        const Converted r = Convert(c.from, c.source, c.to, count, c.keepDestAlpha, true, c.profile);
        ASSERT_TRUE(r.ok) << Name(c.from) << " to " << Name(c.to);
        c.expected = r.line;
    }
}

class LineConversionThreads : public LineConversion {};

TEST_F(LineConversionThreads, EightThreadsEqualOneThread)
{
    const int count = 300;
    const Bytes profile = RgbProfile(1.8);
    ASSERT_TRUE(SetInputIccProfile(profile.data(), profile.size()));
    std::vector<ThreadCase> cases = MixedCases(count);
    ComputeExpected(cases, count);

    // The threads count mismatches instead of asserting, and the main thread judges the totals
    // after joining them.
    std::atomic<int> mismatches{0}, runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 12; ++round)
                for (size_t k = 0; k < cases.size(); ++k) {
                    // Each thread walks the pairs in its own order, so the cached transform keeps changing.
                    const ThreadCase& c = cases[(k * 7 + size_t(t) * 3 + size_t(round)) % cases.size()];
                    // The step of 7 has no common factor with the 11 cases, so a round visits each
                    // case once, in an order shifted by thread and round.
                    const Converted r = Convert(c.from, c.source, c.to, count, c.keepDestAlpha, true, c.profile);
                    if (!r.ok || r.line != c.expected)
                        ++mismatches;
                    ++runs;
                }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Confirms that no thread left early: 8 threads, 12 rounds and 11 cases make 1056 conversions.
    EXPECT_EQ(runs.load(), 8 * 12 * int(cases.size()));
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(LineConversionThreads, ProfileChangesWhileOthersConvert)
{
    // One thread keeps switching the input profile (the preview opening another image while a save
    // converts); every managed line comes out wholly under one of the profiles, the others as alone.
    const int count = 120;
    const Bytes a = RgbProfile(1.8), b = RgbProfile(2.6);
    std::vector<ThreadCase> cases = MixedCases(count);
    ASSERT_TRUE(SetInputIccProfile(a.data(), a.size()));
    // Fills in the results under the first profile. Those under the second go into a separate list
    // with the same indices, so a line can be checked against both.
    ComputeExpected(cases, count);
    std::vector<Bytes> underB;
    ASSERT_TRUE(SetInputIccProfile(b.data(), b.size()));
    for (const ThreadCase& c : cases)
        underB.push_back(Convert(c.from, c.source, c.to, count, c.keepDestAlpha, true, c.profile).line);

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0}, switches{0};
    std::thread switcher([&] {
        // The block is overwritten while the other threads convert, so a conversion that still
        // relied on the caller's memory after the call would give wrong colours.
        Bytes slot = a;  // the same memory holding one profile, then the other
        while (!done.load()) {
            // The first pass has an even count and takes the second profile, and from then on they
            // alternate, so each call really changes the profile.
            slot = (switches.load() % 2) ? a : b;
            SetInputIccProfile(slot.data(), slot.size());
            ++switches;
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round)
                for (size_t k = 0; k < cases.size(); ++k) {
                    const size_t i = (k * 5 + size_t(t) + size_t(round)) % cases.size();
                    const ThreadCase& c = cases[i];
                    const Converted r = Convert(c.from, c.source, c.to, count, c.keepDestAlpha, true, c.profile);
                    // A line may match either profile but only as a whole. One that changed
                    // profile halfway equals neither result and is counted. Cases that use no
                    // profile have the same bytes in both lists.
                    if (!r.ok || (r.line != c.expected && r.line != underB[i]))
                        ++mismatches;
                }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Set only after the converting threads have ended, so the switching goes on for as long as
    // they run. The switcher sees the flag on its next pass and can then be joined.
    done.store(true);
    switcher.join();
    // Rules out a run in which the switcher never got a turn and the profile stayed the same
    // throughout.
    EXPECT_GT(switches.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

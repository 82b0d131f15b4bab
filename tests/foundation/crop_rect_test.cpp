/*
 * Checks a crop rectangle's setters and resets, its mapping through quarter turns and a left-right
 * mirror, and its hash. The mapping is held first against values worked out by hand and then
 * against ImageMagick. For the second check MakeMarkedPgm paints the crop white on black, RunTool
 * pipes that picture through convert, and FindWhiteBounds measures where the white landed.
 * Transformed has to name the same rectangle, both in pixels and in fractions of the image.
 */
#include "foundation/crop_rect.h"
#include "foundation/hash.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::RunTool;

// Compares with a tolerance of a few float steps. The four checks are not fatal, so one bad
// mapping reports every field that is off.
void ExpectRect(const IxaRectF& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

TEST(CropRect, ResetAndSet)
{
    CropRect crop;
    // An unchosen crop has -1 as width and height and isSet false, while absolute still holds a
    // mode of its own.
    ExpectRect(crop.rect, 0, 0, -1, -1);
    EXPECT_EQ(crop.absolute, 1);
    EXPECT_FALSE(crop.isSet);

    crop.SetRelative(IxaRectF(0.25f, 0.5f, 0.5f, 0.25f));
    EXPECT_EQ(crop.absolute, 0);
    EXPECT_TRUE(crop.isSet);
    crop.SetRect(IxaRectF(1, 2, 3, 4));  // keeps relative
    EXPECT_EQ(crop.absolute, 0);
    ExpectRect(crop.rect, 1, 2, 3, 4);

    const CropRect copy = crop;
    EXPECT_EQ(copy.rect, crop.rect);
    EXPECT_EQ(copy.absolute, 0);
    EXPECT_TRUE(copy.isSet);

    // The crop is relative at this point, so the reset has to switch the mode as well as clear the
    // rectangle and the flag.
    crop.ResetAbsolute();
    ExpectRect(crop.rect, 0, 0, -1, -1);
    EXPECT_EQ(crop.absolute, 1);
    EXPECT_FALSE(crop.isSet);

    crop.SetAbsolute(IxaRectF(5, 6, 7, 8));
    EXPECT_EQ(crop.absolute, 1);
    EXPECT_TRUE(crop.isSet);
    crop.ResetRelative();
    ExpectRect(crop.rect, 0, 0, -1, -1);
    EXPECT_EQ(crop.absolute, 0);
    EXPECT_FALSE(crop.isSet);
}

TEST(CropRect, TransformedKnownCases)
{
    CropRect whole;
    whole.SetRelative(IxaRectF(0, 0, 1, 1));
    // From -5 to 5 the count passes a full turn in both directions. The whole image in fractions
    // has to map to itself each time, with no swapped or shifted edge.
    for (int turns = -5; turns <= 5; ++turns) {
        for (bool mirror : {false, true}) {
            const CropRect t = whole.Transformed(100, 50, turns, mirror);
            SCOPED_TRACE(::testing::Message() << "turns " << turns << " mirror " << mirror);
            ExpectRect(t.rect, 0, 0, 1, 1);
            EXPECT_EQ(t.absolute, 0);
            EXPECT_TRUE(t.isSet);
        }
    }

    CropRect pixels;
    pixels.SetAbsolute(IxaRectF(0, 0, 10, 20));
    const CropRect turned = pixels.Transformed(100, 50, 1, false);
    // One clockwise turn makes the 100x50 image 50 wide. The new x is 50 - 0 - 20 = 30, the old
    // height less the crop's y and height; the new y is the old x, 0; the sizes swap from 10x20 to
    // 20x10.
    ExpectRect(turned.rect, 30, 0, 20, 10);
    EXPECT_EQ(turned.absolute, 1);

    // Turns count modulo 4 in both directions.
    EXPECT_EQ(pixels.Transformed(100, 50, 5, false).rect, turned.rect);
    // In C++ -3 % 4 is -3, so a plain remainder would not find the single turn that -3 stands for.
    EXPECT_EQ(pixels.Transformed(100, 50, -3, false).rect, turned.rect);

    // A crop never chosen stays unchosen, and an image without pixels gives zeros, not NaNs.
    CropRect unset;
    unset.ResetRelative();
    EXPECT_FALSE(unset.Transformed(10, 10, 1, false).isSet);
    CropRect relative;
    relative.SetRelative(IxaRectF(0.5f, 0.5f, 0.5f, 0.5f));
    const CropRect empty = relative.Transformed(0, 0, 1, true);
    ExpectRect(empty.rect, 0, 0, 0, 0);
}

// A grey image of width x height, black with the rectangle white, as binary PGM.
std::string MakeMarkedPgm(int width, int height, int rx, int ry, int rw, int rh)
{
    // Samples start right after the newline behind 255, one byte per pixel, row by row from the
    // top.
    std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pgm += char((x >= rx && x < rx + rw && y >= ry && y < ry + rh) ? 255 : 0);
    return pgm;
}

// The result of FindWhiteBounds. ok stays false both for unreadable data and for an image without
// white, so the box may be used only when ok is true.
struct WhiteBounds {
    bool ok = false;
    int width = 0, height = 0;  // of the image
    int x = 0, y = 0, w = 0, h = 0;
};

// Reads a binary PGM with 8-bit samples and finds the bounding box of its white pixels.
WhiteBounds FindWhiteBounds(const std::string& pgm)
{
    WhiteBounds b;
    size_t pos = 0;
    // Skips whitespace and comments, then reads digits. Without a digit it returns false and
    // leaves out alone. A comment with no newline sets pos to npos, which ends both loops and also
    // gives false.
    auto nextNumber = [&](int& out) {
        while (pos < pgm.size() && (std::isspace(static_cast<unsigned char>(pgm[pos])) || pgm[pos] == '#')) {
            if (pgm[pos] == '#')
                pos = pgm.find('\n', pos);
            else
                ++pos;
        }
        size_t start = pos;
        while (pos < pgm.size() && std::isdigit(static_cast<unsigned char>(pgm[pos])))
            ++pos;
        if (start == pos)
            return false;
        out = std::stoi(pgm.substr(start, pos - start));
        return true;
    };
    int maxval = 0;
    if (pgm.compare(0, 2, "P5") != 0)
        return b;
    pos = 2;
    // A maximum of 255 means one byte per sample, which the indexing below relies on.
    if (!nextNumber(b.width) || !nextNumber(b.height) || !nextNumber(maxval) || maxval != 255)
        return b;
    // Exactly one byte is skipped, since a sample may itself have the value of a whitespace
    // character.
    ++pos;  // the single whitespace before the samples
    if (pgm.size() - pos < size_t(b.width) * size_t(b.height))
        return b;
    // The limits start outside the image, so the first white pixel sets all four, and maxX is
    // still -1 if there was none.
    int minX = b.width, minY = b.height, maxX = -1, maxY = -1;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            if (static_cast<unsigned char>(pgm[pos + size_t(y) * size_t(b.width) + size_t(x)]) > 127) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return b;
    b.ok = true;
    b.x = minX;
    b.y = minY;
    // Both limits are inclusive: white in columns 2 to 6 gives 6 - 2 + 1 = 5.
    b.w = maxX - minX + 1;
    b.h = maxY - minY + 1;
    return b;
}

// The orientation "turns clockwise quarter turns, then a left-right mirror" is what ImageMagick
// does with -rotate (90 * turns) followed by -flop; its result is the judge of Transformed.
TEST(CropRect, TransformedMatchesImageMagick)
{
    ASSERT_TOOLS("convert");
    // Unequal sides make a mix-up of width and height show after an odd number of turns.
    const int kWidth = 7, kHeight = 5;
    struct Rect {
        int x, y, w, h;
    } const rects[] = {
        {1, 0, 2, 3},  // touches the top edge
        {0, 1, 1, 1},  // a single pixel on the left edge
        {2, 1, 5, 2},  // reaches the right edge
        {4, 3, 2, 2},  // reaches the bottom edge
        {0, 0, 7, 5},  // everything
    };
    for (const Rect& r : rects) {
        const std::string source = MakeMarkedPgm(kWidth, kHeight, r.x, r.y, r.w, r.h);
        for (int turns = 0; turns < 4; ++turns) {
            for (bool mirror : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "rect " << r.x << "," << r.y << " " << r.w << "x" << r.h
                                                  << " turns " << turns << " mirror " << mirror);
                std::vector<std::string> argv = {"convert", "pgm:-"};
                // convert applies its operations in argument order, so -rotate has to come before
                // -flop. After an odd number of turns the other order gives a different picture.
                if (turns) {
                    argv.push_back("-rotate");
                    argv.push_back(std::to_string(90 * turns));
                }
                if (mirror)
                    argv.push_back("-flop");
                argv.push_back("pgm:-");
                const auto tool = RunTool(argv, source);
                ASSERT_EQ(tool.exitCode, 0);
                const WhiteBounds expected = FindWhiteBounds(tool.out);
                ASSERT_TRUE(expected.ok) << "could not read convert's output";

                CropRect pixels;
                pixels.SetAbsolute(IxaRectF(float(r.x), float(r.y), float(r.w), float(r.h)));
                const CropRect t = pixels.Transformed(kWidth, kHeight, turns, mirror);
                EXPECT_EQ(t.absolute, 1);
                // For the crop 1,0 2x3 and one turn, the 7x5 image becomes 5x7 and the crop 2,1
                // 3x2, as 5 - 0 - 3 = 2. With the mirror x becomes 5 - 2 - 3 = 0.
                ExpectRect(t.rect, float(expected.x), float(expected.y), float(expected.w), float(expected.h));

                // The same crop in fractions maps to the same pixels, as fractions of the turned image.
                CropRect fractions;
                fractions.SetRelative(IxaRectF(float(r.x) / kWidth, float(r.y) / kHeight,
                                               float(r.w) / kWidth, float(r.h) / kHeight));
                const CropRect tf = fractions.Transformed(kWidth, kHeight, turns, mirror);
                EXPECT_EQ(tf.absolute, 0);
                // expected.width is that of the turned image, 5 rather than 7 after an odd turn.
                // Fractions such as 1/7 are not exact in float, hence the tolerance.
                EXPECT_NEAR(tf.rect.x * expected.width, expected.x, 1e-4);
                EXPECT_NEAR(tf.rect.y * expected.height, expected.y, 1e-4);
                EXPECT_NEAR(tf.rect.width * expected.width, expected.w, 1e-4);
                EXPECT_NEAR(tf.rect.height * expected.height, expected.h, 1e-4);
            }
        }
    }
}

TEST(CropRect, UpdateHashFoldsEveryField)
{
    CropRect base;
    base.SetAbsolute(IxaRectF(1, 2, 3, 4));

    // The fold written out once for a known value, field by field.
    auto fold = [](uint32_t h, const void* bytes, uint64_t n) {
        const uint32_t v = h ^ HashBytes(bytes, n);
        // Rotates left by 11 bits, as 11 + 21 = 32, then adds with wrap-around at 32 bits. The
        // rotation makes the order of the fields count.
        return ((v << 11) | (v >> 21)) + 666u;
    };
    uint32_t expected = 0x12345678u;
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f})
        expected = fold(expected, &f, 4);
    const int32_t absolute = 1;
    expected = fold(expected, &absolute, 4);
    // isSet is folded as one byte but absolute as four; another width would change the result.
    const uint8_t set = 1;
    expected = fold(expected, &set, 1);
    uint32_t running = 0x12345678u;
    // The hash is returned and also written back through the pointer, so calls can be chained.
    EXPECT_EQ(base.UpdateHash(&running), expected);
    EXPECT_EQ(running, expected);

    // A null reference starts from 0.
    uint32_t fromZero = 0;
    base.UpdateHash(&fromZero);
    EXPECT_EQ(base.UpdateHash(nullptr), fromZero);

    // Every field takes part.
    CropRect variants[6] = {base, base, base, base, base, base};
    // Each variant differs from base in one field, so a field left out of the hash would give
    // fromZero again.
    variants[0].rect.x = 1.5f;
    variants[1].rect.y = 0;
    variants[2].rect.width = 3.25f;
    variants[3].rect.height = 5;
    variants[4].absolute = 0;
    variants[5].isSet = false;
    for (const CropRect& v : variants)
        EXPECT_NE(v.UpdateHash(nullptr), fromZero);
}

}  // namespace

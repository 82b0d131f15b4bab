/*
 * Checks that a one-row pixel buffer tracks who owns its bytes, keeps a palette only where the
 * format needs one, and converts without touching its source. The tests build rows that allocate,
 * rows that borrow a caller's array and rows copied from an image description, then compare flags,
 * byte counts and contents. A last table covers reversing the packed pixels within a byte.
 */
#include "image/pixel_row.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(PixelRow, OwnsOnlyWhatItAllocated)
{
    PixelRow empty;
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetByteCount(), 0);

    PixelRow owned(10, PixelFormat(PixelLayoutBGR8));
    ASSERT_NE(owned.GetData(), nullptr);
    EXPECT_TRUE(owned.OwnsData());
    EXPECT_EQ(owned.GetByteCount(), 30);

    uint8_t caller[8] = {};
    PixelRow borrowed(9, PixelFormat(PixelLayoutIndex1), caller);
    EXPECT_EQ(borrowed.GetData(), caller);
    EXPECT_FALSE(borrowed.OwnsData());
    // Nine 1-bit pixels take 9 bits, which round up to two bytes.
    EXPECT_EQ(borrowed.GetByteCount(), 2);  // packed, never padded
    // Pointing an owning row at a caller's array must also drop the ownership flag, or the row
    // would claim memory it never allocated.
    owned.SetData(caller);
    EXPECT_FALSE(owned.OwnsData());
    owned.Clear();
    EXPECT_EQ(owned.GetWidth(), 0);
    EXPECT_TRUE(owned.GetPixelFormat().IsSameAs(PixelFormat()));

    // Widths whose byte count no buffer could hold are refused, never wrapped.
    PixelRow impossible(-1, PixelFormat(PixelLayoutBGR8));
    EXPECT_EQ(impossible.GetData(), nullptr);
    // BGRA16 takes 8 bytes a pixel, so 0x7FFFFFFF pixels would need 17179869176 bytes, beyond a
    // 32-bit int.
    EXPECT_FALSE(impossible.Create(0x7FFFFFFF, PixelFormat(PixelLayoutBGRA16), nullptr, nullptr));
}

TEST(PixelRow, KeepsAPaletteOnlyForPalettedFormats)
{
    qm::BasicImageInfo info;
    info.SetSizeAndFormat(4, 1, PixelFormat(PixelLayoutIndex2));
    info.GetPalette()->GetArgb()[3] = 0xFFABCDEF;
    PixelRow row(info);
    ASSERT_NE(row.GetPalette(), nullptr);
    // Different pointers with equal entries show that the row holds its own copy of the palette.
    EXPECT_NE(row.GetPalette(), info.GetPalette());
    EXPECT_EQ(row.GetPalette()->GetArgb()[3], 0xFFABCDEFu);
    EXPECT_EQ(row.GetByteCount(), 1);

    Palette palette;
    ASSERT_TRUE(palette.Create(2, 4, nullptr));
    PixelRow rgb(4, PixelFormat(PixelLayoutBGR8), nullptr, &palette);
    EXPECT_EQ(rgb.GetPalette(), nullptr);
}

TEST(PixelRow, CopyFromConvertsOnlyWhenAskedForAnotherFormat)
{
    uint8_t pixels[6] = {10, 20, 30, 40, 50, 60};  // two pixels of 24 bit RGB: B, G, R
    PixelRow source(2, PixelFormat(PixelLayoutBGR8), pixels);
    const struct {
        const char* what;
        int id;
        // Id 0 is the empty format, so the result keeps the source's id 20. Id 19 swaps the first
        // and third byte of a pixel (10, 20, 30 becomes 30, 20, 10), and 22 appends 255.
        int resultId;
        uint8_t bytes[8];
        int count;
    } cases[] = {
        {"empty format copies unchanged", 0, 20, {10, 20, 30, 40, 50, 60}, 6},
        {"own format copies unchanged", 20, 20, {10, 20, 30, 40, 50, 60}, 6},
        {"to 24 bit BGR", 19, 19, {30, 20, 10, 60, 50, 40}, 6},
        {"to 32 bit ARGB (opaque)", 22, 22, {10, 20, 30, 255, 40, 50, 60, 255}, 8},
    };
    for (const auto& c : cases) {
        PixelRow copy(source, PixelFormat(c.id));
        EXPECT_TRUE(copy.GetPixelFormat().HasId(c.resultId)) << c.what;
        EXPECT_TRUE(copy.OwnsData()) << c.what;
        // A wrong size ends the test here, since memcmp could otherwise read past a shorter
        // buffer.
        ASSERT_EQ(copy.GetByteCount(), c.count) << c.what;
        EXPECT_EQ(std::memcmp(copy.GetData(), c.bytes, size_t(c.count)), 0) << c.what;
    }
    EXPECT_EQ(pixels[0], 10);  // the source is never touched
}

TEST(PixelRow, IndicesLeavingThePaletteFormatsTakeTheirColours)
{
    Palette palette;
    const uint32_t colours[4] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    ASSERT_TRUE(palette.Create(4, 4, colours));
    uint8_t indices[1] = {0x1B};  // 2-bit indices from the lowest bits up: 3, 2, 1, 0
    PixelRow row(4, PixelFormat(PixelLayoutIndex2), indices, &palette);
    ASSERT_TRUE(row.ConvertTo(PixelFormat(PixelLayoutBGRA8)));
    EXPECT_EQ(row.GetPalette(), nullptr);
    EXPECT_TRUE(row.OwnsData());
    const uint32_t* argb = reinterpret_cast<const uint32_t*>(row.GetData());
    EXPECT_EQ(argb[0], 0xFF0000FFu);
    EXPECT_EQ(argb[1], 0xFF00FF00u);
    EXPECT_EQ(argb[2], 0xFFFF0000u);
    EXPECT_EQ(argb[3], 0xFF000000u);
    // ConvertTo gave the row a buffer of its own, so the borrowed byte keeps its value.
    EXPECT_EQ(indices[0], 0x1B);
}

TEST(ReversePixelOrderInBytes, ReversesFieldsAndInverts)
{
    const struct {
        uint8_t in;
        int bits;
        bool invert;
        // 0x1B in 2-bit fields is 0, 1, 2, 3, and reversed it is 3, 2, 1, 0, or 0xE4. At 8 bits
        // the byte is a single field, so only inversion changes it: 0x5A becomes 0xA5.
        uint8_t out;
    } cases[] = {
        {0x12, 4, false, 0x21}, {0x80, 1, false, 0x01}, {0x80, 1, true, 0xFE},
        {0x1B, 2, false, 0xE4}, {0x5A, 8, false, 0x5A}, {0x5A, 8, true, 0xA5},
    };
    for (const auto& c : cases) {
        uint8_t bytes[3] = {c.in, c.in, c.in};
        ReversePixelOrderInBytes(bytes, 2, c.bits, c.invert);
        EXPECT_EQ(bytes[0], c.out) << int(c.in) << " at " << c.bits;
        EXPECT_EQ(bytes[1], c.out);
        EXPECT_EQ(bytes[2], c.in);  // past the length
    }
}

}  // namespace

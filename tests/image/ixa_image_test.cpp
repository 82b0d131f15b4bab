/*
 * Exercises the pixel container from outside: how rows are padded and addressed, when a buffer is
 * kept or replaced, and what reads and writes do at the edges. The tests fill images with values
 * that encode their position, then compare raw values, ARGB colours, strides and offsets with
 * numbers worked out by hand. An image either owns its memory or wraps a block belonging to a
 * caller or another image, and several tests turn on that difference. They share no state, so they
 * can run in any order.
 */
#include "image/ixa_image.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/pixel_values.h"
#include "raster_test_images.h"

namespace {

// Strides are in bytes. Ten 24-bit pixels take 30 bytes and are padded to 32, and three 48-bit
// pixels take 18 and are padded to 20. Below 8 bits per pixel only the last byte is filled up: ten
// 1-bit pixels need 2 bytes and five 4-bit pixels need 3.
TEST(IxaImage, DefaultStridesAndSizes)
{
    const struct {
        const char* what;
        int width, height, id;
        int stride;
    } cases[] = {
        {"8-bit gray pads rows to 4 bytes", 10, 3, 10, 12},
        {"24-bit rows pad to 4 bytes", 10, 3, 20, 32},
        {"1-bit rows pad to whole bytes only", 10, 3, 7, 2},
        {"4-bit rows", 5, 2, 9, 3},
        {"32-bit rows", 10, 3, 22, 40},
        {"48-bit rows", 3, 1, 25, 20},
        {"64-bit rows", 3, 1, 27, 24},
    };
    for (const auto& c : cases) {
        IxaImage image;
        ASSERT_TRUE(image.Create(c.width, c.height, PixelFormat(c.id))) << c.what;
        EXPECT_EQ(image.GetStride(), c.stride) << c.what;
        EXPECT_TRUE(image.HasPixels()) << c.what;
        EXPECT_TRUE(image.OwnsPixels()) << c.what;
        EXPECT_EQ(image.GetByteSize(), int64_t(c.height) * c.stride) << c.what;
    }

    // A 0 by 0 image is a success without pixels, so a caller has to ask HasPixels as well as look
    // at the result of Create. The requested format is kept all the same.
    IxaImage empty;
    EXPECT_TRUE(empty.Create(0, 0, PixelFormat(PixelLayoutBGRA8)));
    EXPECT_FALSE(empty.HasPixels());
    EXPECT_TRUE(empty.GetFormat().HasId(PixelLayoutBGRA8));
    EXPECT_TRUE(IxaImage().GetFormat().HasId(PixelLayoutBGRX8));
}

TEST(IxaImage, CreateReusesABufferOfTheSameByteSize)
{
    IxaImage image(100, 100, PixelFormat(PixelLayoutBGRA8));
    ASSERT_TRUE(image.HasPixels());
    const uint8_t* buffer = image.GetPixels();
    // 400 x 25 and 100 x 100 pixels of 4 bytes both come to 40000 bytes, so the shape changes
    // while the address stays.
    ASSERT_TRUE(image.Create(400, 25, PixelFormat(PixelLayoutBGRA8)));
    EXPECT_EQ(image.GetPixels(), buffer);
    EXPECT_EQ(image.GetWidth(), 400);
    ASSERT_TRUE(image.Create(100, 100, PixelFormat(PixelLayoutBGR8)));
    EXPECT_EQ(image.GetStride(), 300);
    EXPECT_EQ(image.GetByteSize(), 30000);

    // Wrapped memory is never reused, even at the same byte size.
    std::vector<uint8_t> caller(30000);
    // The wrapped block has exactly the 30000 bytes the next Create needs, so only the missing
    // ownership can stop it from being reused.
    image.Attach(caller.data(), 100, 100, PixelFormat(PixelLayoutBGR8));
    ASSERT_TRUE(image.Create(100, 100, PixelFormat(PixelLayoutBGR8)));
    EXPECT_NE(image.GetPixels(), caller.data());
    EXPECT_TRUE(image.OwnsPixels());
}

TEST(IxaImage, BottomUpRowsRunBackwardsThroughTheBuffer)
{
    // With a negative stride the pixel pointer addresses row 0 at the high end of the block, and
    // row y lies y times the stride from it: 99 x -400 = -39600.
    IxaImage image(100, 100, PixelFormat(PixelLayoutBGRA8), -400);
    ASSERT_TRUE(image.HasPixels());
    EXPECT_EQ(image.GetByteSize(), 40000);
    EXPECT_EQ(image.GetRowOffset(99), -39600);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image.SetPixelRaw(x, y, uint32_t(y * 1000 + x));

    // The buffer's first byte is row 99: a top-down view from there sees the rows reversed.
    IxaImage view(image.GetRow(99), 100, 100, PixelFormat(PixelLayoutBGRA8), 400);
    // Samples rows 0, 33, 66 and 99. View row 33 is image row 66, so its pixel 7 holds 66007.
    for (int y = 0; y < 100; y += 33)
        EXPECT_EQ(view.GetPixelRaw(7, y), uint32_t((99 - y) * 1000 + 7)) << "row " << y;

    // Bottom-up caller memory works the same way.
    std::vector<uint8_t> memory(40000, 0);
    // The pointer handed over is that of row 0, not the start of the block: 99 rows of 400 bytes
    // come before it. Passing memory.data() here would put the other rows in front of the vector.
    IxaImage wrapped(memory.data() + 39600, 100, 100, PixelFormat(PixelLayoutBGRA8), -400);
    wrapped.SetPixel(0, 99, 0x11223344);
    // Blue is the first byte and alpha the fourth, so 0x11223344 is stored as 44 33 22 11.
    EXPECT_EQ(memory[0], 0x44);
    EXPECT_EQ(memory[3], 0x11);
    wrapped.SetPixel(0, 0, 0x55667788);
    EXPECT_EQ(memory[39600], 0x88);
}

TEST(IxaImage, SizesAndRowOffsetsAre64Bit)
{
    // An enlarger's output: 40000 x 80000 pixels of 32 bits, 12.8 GB. Only the arithmetic is looked
    // at; the wrapped block is never touched.
    uint8_t block[16];
    IxaImage huge(block, 40000, 80000, PixelFormat(PixelLayoutBGRA8));
    EXPECT_EQ(huge.GetStride(), 160000);
    // 70000 x 160000 is 11200000000, beyond 32 bits, so the product has to be formed in 64 bits.
    EXPECT_EQ(huge.GetRowOffset(70000), int64_t(70000) * 160000);
    EXPECT_EQ(huge.GetByteSize(), int64_t(80000) * 160000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge.GetRow(70000)) - reinterpret_cast<uintptr_t>(block),
              uintptr_t(11200000000ull));

    IxaImage bottomUp(block, 40000, 80000, PixelFormat(PixelLayoutBGRA8), -160000);
    EXPECT_EQ(bottomUp.GetRowOffset(70000), -int64_t(70000) * 160000);
    // The byte size uses the magnitude of the stride, so it stays positive for bottom-up images.
    EXPECT_EQ(bottomUp.GetByteSize(), int64_t(80000) * 160000);

    // The widest 64-bit row that still has a 32-bit stride.
    int stride = 0;
    // 268435455 pixels of 8 bytes make 2147483640, which fits a signed 32-bit stride. One pixel
    // more makes 2147483648 and is refused.
    EXPECT_TRUE(IxaImage::GetDefaultStride(stride, 268435455, PixelFormat(PixelLayoutBGRA16)));
    EXPECT_EQ(stride, 2147483640);
    stride = 0;
    EXPECT_FALSE(IxaImage::GetDefaultStride(stride, 268435456, PixelFormat(PixelLayoutBGRA16)));
}

TEST(IxaImage, ImpossibleSizesFailCleanly)
{
    // Each case breaks a different limit. 2^30 pixels of 64 bits make a row of 2^33 bytes, while
    // the gray raster has a stride that fits and fails on its total of 1.6 x 10^17 bytes. A 100
    // pixel row of 32 bits needs 400 bytes, so a stride of 100 is too short.
    const struct {
        const char* what;
        int width, height, id, stride;
    } cases[] = {
        {"row wider than a 32-bit stride", 1 << 30, 1 << 30, 27, 0},
        {"raster beyond any heap", 400000000, 400000000, 10, 0},
        {"negative width", -1, 10, 22, 0},
        {"negative height", 10, -1, 22, 0},
        {"stride shorter than a row", 100, 10, 22, 100},
    };
    for (const auto& c : cases) {
        // Starts with valid pixels, so the checks below also show that a failed Create drops the
        // old raster instead of leaving it in place.
        IxaImage image(10, 10, PixelFormat(PixelLayoutBGRA8));
        EXPECT_FALSE(image.Create(c.width, c.height, PixelFormat(c.id), c.stride)) << c.what;
        EXPECT_FALSE(image.HasPixels()) << c.what;
        EXPECT_EQ(image.GetPixelRaw(3, 3), 0u) << c.what;
        image.SetPixel(0, 0, 0xFFFFFFFF);  // no pixels: nothing happens

        // A constructor has no result to return, so HasPixels is the only sign of failure here,
        // whereas New reports it with a null pointer.
        IxaImage constructed(c.width, c.height, PixelFormat(c.id), c.stride);
        EXPECT_FALSE(constructed.HasPixels()) << c.what;
        EXPECT_EQ(IxaImage::New(c.width, c.height, PixelFormat(c.id), c.stride), nullptr) << c.what;
    }

    IxaImage* image = IxaImage::New(4, 4, PixelFormat(PixelLayoutBGRA8));
    ASSERT_NE(image, nullptr);
    // The function takes the address of the pointer and sets it to null, which makes the second
    // call below harmless.
    DeleteIxaImage(&image);
    EXPECT_EQ(image, nullptr);
    DeleteIxaImage(&image);
}

TEST(IxaImage, ClampOrWrapReads)
{
    IxaImage image(10, 8, PixelFormat(PixelLayoutGray8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            image.SetPixelRaw(x, y, uint32_t(y * 10 + x));
    // Flag 0 clamps a coordinate to the nearest edge and 0x100 wraps it round. Since the value is
    // y * 10 + x, (-1, 5) reads 50 clamped and 59 wrapped. For (-21, 9) wrapping gives x = 9 and y
    // = 1, hence 19.
    const struct {
        int x, y;
        uint32_t flags, expected;
    } cases[] = {
        {-1, 5, 0, 50}, {-1, 5, 0x100, 59}, {10, 5, 0, 59}, {10, 5, 0x100, 50},
        {3, -3, 0x100, 53}, {3, 100, 0, 73}, {-21, 9, 0x100, 19}, {4, 4, 0, 44},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image.GetPixelRaw(c.x, c.y, c.flags), c.expected) << c.x << "," << c.y << " flags " << c.flags;

    // Writes outside are dropped, or wrapped with 0x100.
    image.SetPixelRaw(-1, 0, 200);
    EXPECT_EQ(image.GetPixelRaw(0, 0), 0u);
    EXPECT_EQ(image.GetPixelRaw(9, 0), 9u);
    image.SetPixelRaw(-1, 0, 200, 0x100);
    EXPECT_EQ(image.GetPixelRaw(9, 0), 200u);
}

TEST(IxaImage, RawValuesOfEveryDepth)
{
    // 1-bit: x = 9 is bit 1 of the row's second byte, and nothing else changes.
    IxaImage bits(16, 2, PixelFormat(PixelLayoutGray1));
    // Cleared first because the test compares whole bytes, including bits it never writes.
    std::memset(bits.GetPixels(), 0, size_t(bits.GetByteSize()));
    bits.SetPixelRaw(9, 0, 1);
    EXPECT_EQ(bits.GetPixels()[0], 0);
    EXPECT_EQ(bits.GetPixels()[1], 0x02);
    EXPECT_EQ(bits.GetPixelRaw(9, 0), 1u);
    bits.SetPixelRaw(9, 0, 0xFE);  // only the low bit counts
    EXPECT_EQ(bits.GetPixels()[1], 0);

    // Packed pixels fill a byte from its low bits upwards. Pixel 1 with 2 bits occupies bits 2 and
    // 3, so the value 3 gives 0x0C, and with 4 bits it is the high half, so 0xA gives 0xA0. Wider
    // values are stored low byte first.
    const struct {
        int id;
        uint64_t value;
        std::vector<uint8_t> bytes;  // of pixel 1
    } cases[] = {
        {9, 0xA, {0xA0}},
        {8, 0x3, {0x0C}},
        {16, 0x7C1F, {0x1F, 0x7C}},
        {20, 0x112233, {0x33, 0x22, 0x11}},
        {22, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
        {25, 0x111122223333, {0x33, 0x33, 0x22, 0x22, 0x11, 0x11}},
        {27, 0x8000111122223333, {0x33, 0x33, 0x22, 0x22, 0x11, 0x11, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        IxaImage image(4, 1, PixelFormat(c.id));
        std::memset(image.GetPixels(), 0, size_t(image.GetByteSize()));
        image.SetPixelRaw64(1, 0, c.value);
        const int bpp = image.GetFormat().GetBitsPerPixel();
        if (bpp <= 32) {
            EXPECT_EQ(image.GetPixelRaw(1, 0), uint32_t(c.value)) << "id " << c.id;
        }
        if (bpp >= 8) {
            // Pixel 1 is used so that the pixel offset takes part: for 48 bits it starts at byte
            // 6.
            const uint8_t* p = image.GetPixels() + bpp / 8;
            EXPECT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes) << "id " << c.id;
        } else {
            EXPECT_EQ(image.GetPixels()[0], c.bytes[0]) << "id " << c.id;
        }
        EXPECT_EQ(image.GetPixelRaw64(1, 0), c.value) << "id " << c.id;
        EXPECT_EQ(image.GetPixelRaw64(0, 0), 0u) << "id " << c.id << ": the neighbour";
    }
}

TEST(IxaImage, ColourAccessConvertsThroughTheFormat)
{
    // Formats without alpha come back opaque, whatever alpha was written. Pure red in 8-bit gray
    // gives 21 x 255 = 5355, shifted right by 6 to 83, which is 0x53. Five-bit channels widen to
    // the full range, so 0xF8 returns as 0xFF.
    const struct {
        int id;
        uint32_t argb, back;
    } cases[] = {
        {22, 0x80FF4010, 0x80FF4010},
        {21, 0x80FF4010, 0xFFFF4010},
        {20, 0x12345678, 0xFF345678},
        {19, 0x12345678, 0xFF345678},
        {10, 0xFFFF0000, 0xFF535353},  // gray (21 x 255) >> 6
        {7, 0xFFFFFFFF, 0xFFFFFFFF},
        {16, 0xFFF8F8F8, 0xFFFFFFFF},
        {25, 0xFF804020, 0xFF804020},
        {27, 0x40804020, 0x40804020},
    };
    for (const auto& c : cases) {
        IxaImage image(3, 3, PixelFormat(c.id));
        image.SetPixel(1, 2, c.argb);
        EXPECT_EQ(image.GetPixel(1, 2), c.back) << "id " << c.id;
    }

    IxaImage wide(2, 2, PixelFormat(PixelLayoutBGRA16));
    // Four different 16-bit channels reveal a swapped channel or a detour through 8 bits.
    wide.SetPixel64(1, 1, 0x1234567890ABCDEFull);
    EXPECT_EQ(wide.GetPixel64(1, 1), 0x1234567890ABCDEFull);
    EXPECT_EQ(wide.GetPixelRaw64(1, 1), 0x1234567890ABCDEFull);
    IxaImage rgb48(2, 2, PixelFormat(PixelLayoutBGR16));
    rgb48.SetPixel64(0, 1, 0x1234567890ABCDEFull);
    EXPECT_EQ(rgb48.GetPixel64(0, 1), 0xFFFF567890ABCDEFull) << "no alpha: opaque";
    wide.SetPixel64(5, 5, 0);  // outside: ignored
}

TEST(IxaImage, AttachRectIsALiveClippedView)
{
    IxaImage source(100, 100, PixelFormat(PixelLayoutBGRA8));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            source.SetPixelRaw(x, y, uint32_t(y << 16 | x));

    IxaImage view;
    view.AttachRect(source, 10, 20, 30, 40);
    EXPECT_EQ(view.GetWidth(), 30);
    EXPECT_EQ(view.GetHeight(), 40);
    EXPECT_FALSE(view.OwnsPixels());
    EXPECT_EQ(view.GetPixelRaw(0, 0), uint32_t(20 << 16 | 10));
    EXPECT_EQ(view.GetPixelRaw(29, 39), uint32_t(59 << 16 | 39));
    // View pixel (1, 1) is source pixel (11, 21), and the write lands in the source because both
    // use the same memory.
    view.SetPixelRaw(1, 1, 0xDEADBEEF);
    EXPECT_EQ(source.GetPixelRaw(11, 21), 0xDEADBEEFu);

    // A rectangle reaching past the edges is cut to the image.
    view.AttachRect(source, 90, -5, 30, 10);
    // Columns 90 to 119 are cut to 90 to 99 and rows -5 to 4 to rows 0 to 4. The view's origin
    // therefore moves to source pixel (90, 0).
    EXPECT_EQ(view.GetWidth(), 10);
    EXPECT_EQ(view.GetHeight(), 5);
    EXPECT_EQ(view.GetPixelRaw(0, 0), uint32_t(0 << 16 | 90));
    view.AttachRect(source, 200, 0, 10, 10);
    EXPECT_FALSE(view.HasPixels());

    // Packed pixels: the view starts at the first pixel of x's byte.
    IxaImage bits(32, 4, PixelFormat(PixelLayoutGray1));
    std::memset(bits.GetPixels(), 0, size_t(bits.GetByteSize()));
    bits.SetPixelRaw(8, 2, 1);
    // A pointer cannot address a single bit. Column 11 lies in byte 1, whose first pixel is column
    // 8, the one set above.
    view.AttachRect(bits, 11, 2, 8, 1);
    EXPECT_EQ(view.GetPixelRaw(0, 0), 1u);
}

TEST(IxaImage, MakeOwnedAndCreateFromMemoryCopy)
{
    std::vector<uint8_t> caller(4 * 10 * 5);
    for (size_t i = 0; i < caller.size(); ++i)
        caller[i] = uint8_t(i);
    IxaImage image(caller.data(), 10, 5, PixelFormat(PixelLayoutBGRA8));
    EXPECT_FALSE(image.OwnsPixels());
    ASSERT_TRUE(image.MakeOwned(-40));  // a bottom-up copy
    EXPECT_TRUE(image.OwnsPixels());
    EXPECT_EQ(image.GetStride(), -40);
    // Byte 48 is the first byte of pixel (2, 1), at 1 x 40 + 2 x 4, so a copy still sharing the
    // memory would read 0xFF there instead of 0x30.
    caller[4 * 12] = 0xFF;
    EXPECT_EQ(image.GetPixelRaw(2, 1), 0x33323130u) << "later changes to the caller's memory do not show";
    EXPECT_EQ(image.GetPixelRaw(9, 4), 0xC7C6C5C4u);
    const uint8_t* owned = image.GetPixels();
    EXPECT_TRUE(image.MakeOwned());
    EXPECT_EQ(image.GetPixels(), owned) << "already owned: nothing to do";

    // Source rows further apart than the copy's rows.
    std::vector<uint8_t> padded(7 * 3, 0xEE);
    // The two spare bytes of each source row keep 0xEE. Copying the block in one piece would bring
    // them in and shift the rows after the first, as the copy's rows are 8 bytes apart.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            padded[size_t(y * 7 + x)] = uint8_t(y * 16 + x);
    IxaImage gray;
    ASSERT_TRUE(gray.CreateFromMemory(padded.data(), 5, 3, PixelFormat(PixelLayoutGray8), 7));
    EXPECT_EQ(gray.GetStride(), 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(gray.GetPixelRaw(x, y), uint32_t(y * 16 + x));
    EXPECT_FALSE(gray.CreateFromMemory(padded.data(), 1 << 30, 1 << 30, PixelFormat(PixelLayoutBGRA16), 0));
}

}  // namespace

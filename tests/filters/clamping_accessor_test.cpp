/*
 * Tests the accessor that filters use to read and write image rows as 16-bit samples. Reads
 * outside the image are answered from the nearest edge, while writes outside it are dropped but
 * still noted. The tests fill small images with computed samples, pass rows through the accessor,
 * and compare them with the image's own bytes.
 */
#include "support/clamping_accessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/ixa_image.h"

namespace {

using testsupport::ClampingImageAccessor;

// 24-bit RGB, 3 x 4: every sample differs and says where it is.
void FillSamples(IxaImage& image)
{
    // Sample 4 of row 2 becomes 80 + 20 + 2 = 102. The images here are small enough for the values
    // to stay below 256, so none of them wraps around.
    const int rowBytes = image.GetWidth() * image.GetFormat().GetBytesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int i = 0; i < rowBytes; ++i)
            image.GetRow(y)[i] = uint8_t(40 * y + 5 * i + 2);
}

// Reads one row of pixels and returns its samples, with two bytes to a sample.
std::vector<uint16_t> Read(ClampingImageAccessor& accessor, int x, int y, int count)
{
    const int channels = accessor.GetPixelFormat().GetBytesPerPixel() / 2;
    // The filler value makes samples that the accessor leaves unwritten stand out in the
    // comparison.
    std::vector<uint16_t> line(size_t(count * channels), 0xEEEE);
    accessor.ReadRows(x, y, count, line.data(), nullptr);
    return line;
}

TEST(ClampingAccessorTest, AnswersOutsideRowsAndColumnsWithTheNearestEdge)
{
    IxaImage image(3, 4, PixelFormat(20));
    FillSamples(image);
    ClampingImageAccessor accessor(&image);
    EXPECT_TRUE(accessor.GetPixelFormat().IsSameAs(PixelFormat(20).WithBitsPerChannel(16)));
    EXPECT_EQ(accessor.GetPixelFormat().GetBytesPerPixel(), 6);
    EXPECT_EQ(accessor.GetWidth(), 3);
    EXPECT_EQ(accessor.GetHeight(), 4);

    const struct {
        const char* what;
        int x, y, count;
        int row;
        // The image column expected for each pixel read. Starting at -2, five pixels cover columns
        // -2 to 2 and give 0, 0, 0, 1, 2.
        std::vector<int> columns;
    } cases[] = {
        {"inside", 0, 1, 3, 1, {0, 1, 2}},
        {"a row above reads row 0", 1, -3, 2, 0, {1, 2}},
        {"a row below reads the last row", 0, 4 + 5, 2, 3, {0, 1}},
        {"columns left repeat pixel 0", -2, 2, 5, 2, {0, 0, 0, 1, 2}},
        {"columns right repeat the last pixel", 1, 2, 4, 2, {1, 2, 2, 2}},
        {"wholly right", 5, 0, 2, 0, {2, 2}},
        {"wholly left", -9, 3, 2, 3, {0, 0}},
        {"both sides", -1, 0, 6, 0, {0, 0, 1, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint16_t> line = Read(accessor, c.x, c.y, c.count);
        // Multiplying by 257 puts the byte into both halves of the 16-bit sample, so 0 stays 0,
        // 255 becomes 65535 and 102 becomes 0x6666.
        for (int p = 0; p < c.count; ++p)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(line[size_t(p * 3 + k)], image.GetRow(c.row)[c.columns[size_t(p)] * 3 + k] * 257)
                    << "pixel " << p << " sample " << k;
    }
}

TEST(ClampingAccessorTest, EightBitRowsRoundTripUnchanged)
{
    const int formats[] = {10, 12, 19, 20, 22, 23};
    for (int id : formats) {
        SCOPED_TRACE(id);
        IxaImage source(5, 3, PixelFormat(id));
        FillSamples(source);
        IxaImage target(5, 3, PixelFormat(id));
        // Cleared first, so that matching rows can only come from the accessor's writes.
        std::memset(target.GetPixels(), 0, size_t(target.GetByteSize()));
        ClampingImageAccessor reader(&source), writer(&target);
        ASSERT_EQ(reader.GetPixelFormat().GetBitsPerChannel(), 16);
        // One buffer serves both accessors, because source and target have the same format and
        // width.
        std::vector<uint8_t> row(size_t(5 * reader.GetPixelFormat().GetBytesPerPixel()));
        for (int y = 0; y < 3; ++y) {
            reader.ReadRows(0, y, 5, row.data(), nullptr);
            writer.WriteRows(0, y, 5, row.data(), nullptr);
        }
        const int rowBytes = 5 * PixelFormat(id).GetBytesPerPixel();
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(source.GetRow(y), target.GetRow(y), size_t(rowBytes)), 0) << "row " << y;
    }
}

TEST(ClampingAccessorTest, SixteenBitRowsAreCopied)
{
    IxaImage image(2, 2, PixelFormat(27));
    const uint16_t pixels[8] = {1, 2, 3, 4, 0xFFFF, 0x8000, 0x00FF, 0x1234};
    // Row 1 is the only one filled, and it is enough: the read below asks for row 7, which is
    // answered from this last row.
    std::memcpy(image.GetRow(1), pixels, sizeof pixels);
    ClampingImageAccessor accessor(&image);
    EXPECT_TRUE(accessor.GetPixelFormat().IsSameAs(PixelFormat(27).WithBitsPerChannel(16)));
    const std::vector<uint16_t> line = Read(accessor, -1, 7, 3);
    // Starting at column -1, pixel 0 comes twice and then pixel 1, with four samples each. The
    // values are not scaled, and 0x1234 would not survive a detour through 8 bits.
    const std::vector<uint16_t> expected = {1, 2, 3, 4, 1, 2, 3, 4, 0xFFFF, 0x8000, 0x00FF, 0x1234};
    EXPECT_EQ(line, expected);
}

TEST(ClampingAccessorTest, RecordsWrittenRowsAndDropsOutsidePixels)
{
    IxaImage image(4, 3, PixelFormat(20));
    std::memset(image.GetPixels(), 0, size_t(image.GetByteSize()));
    ClampingImageAccessor accessor(&image);
    // Room for 6 pixels of three samples, the longest write below.
    std::vector<uint16_t> row(6 * 3, 0xFFFF);
    accessor.WriteRows(0, 0, 4, row.data(), nullptr);
    // The pixels fall on columns -2, -1 and 0, so row 1 changes in bytes 0 to 2 and byte 3 stays
    // 0.
    accessor.WriteRows(-2, 1, 3, row.data(), nullptr);  // one pixel lands at column 0
    // Of columns 3 to 8 only the first exists, so row 2 changes from byte 9 on.
    accessor.WriteRows(3, 2, 6, row.data(), nullptr);   // one pixel lands at column 3
    accessor.WriteRows(0, 3, 4, row.data(), nullptr);   // below the image
    // Row 3 is listed although the image ends at row 2: the record shows which rows were asked
    // for, not which were changed.
    EXPECT_EQ(accessor.GetWrittenRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(image.GetRow(0)[11], 0xFF);
    EXPECT_EQ(image.GetRow(1)[2], 0xFF);
    EXPECT_EQ(image.GetRow(1)[3], 0x00);
    EXPECT_EQ(image.GetRow(2)[8], 0x00);
    EXPECT_EQ(image.GetRow(2)[9], 0xFF);
}

TEST(ClampingAccessorTest, ImagesWithoutPixelsReadAsZeros)
{
    IxaImage empty;
    // There are no pixels to take a format from, so it is passed in and decides how many samples a
    // read returns.
    ClampingImageAccessor accessor(&empty, PixelFormat(27));
    EXPECT_EQ(accessor.GetWidth(), 0);
    // Two pixels of four samples make 8 zeros. They must be written by the accessor, since Read
    // starts from its filler value.
    EXPECT_EQ(Read(accessor, -1, -1, 2), std::vector<uint16_t>(8, 0));
    // A null image is treated like an empty one, here with three samples for the single pixel.
    ClampingImageAccessor none(nullptr, PixelFormat(25));
    EXPECT_EQ(Read(none, 0, 0, 1), std::vector<uint16_t>(3, 0));
}

}  // namespace

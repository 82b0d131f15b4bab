/*
 * Checks the accessor that is bound to a real image: which bytes it copies, converts, clips or
 * replaces with zeros on the way in and out. Most tests fill the image with bytes that tell their
 * position, send a segment through the accessor and compare it with the image's own rows. Writes
 * are followed along two paths, straight into image memory or through a row buffer that EndWrite
 * stores. The working format set on the accessor decides the layout of lines and buffers, while
 * the image keeps its own.
 */
#include "filters/ixa_image_accessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/ixa_image.h"

namespace {

char s_filterKeys[4];
// An address to tell filters apart, with no object behind it; the index must be 0 to 3.
GfxFilter* Key(int i)
{
    return reinterpret_cast<GfxFilter*>(&s_filterKeys[i]);
}

// Every byte of the image differs from its neighbours and says where it is.
void FillBytes(IxaImage& image)
{
    // Only pixel bytes are filled, not the padding a row may have. Byte 8 of row 3 becomes 3 * 31
    // + 8 * 3 + 1 = 118; larger results wrap at 256.
    const int rowBytes = image.GetWidth() * image.GetFormat().GetBytesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int i = 0; i < rowBytes; ++i)
            image.GetRow(y)[i] = uint8_t(y * 31 + i * 3 + 1);
}

// The index counts 16-bit samples, not bytes or pixels: sample k of pixel p is at p * channels +
// k.
uint16_t Sample16(const std::vector<uint8_t>& line, size_t index)
{
    uint16_t v;
    std::memcpy(&v, line.data() + 2 * index, 2);
    return v;
}

TEST(IxaImageAccessorTest, BindsTheImageWithItsSizeAndFormat)
{
    IxaImage image(7, 5, PixelFormat(20));
    IxaImageAccessor accessor(&image);
    EXPECT_EQ(accessor.GetWidth(), 7);
    EXPECT_EQ(accessor.GetHeight(), 5);
    EXPECT_TRUE(accessor.GetPixelFormat().HasId(20));
    EXPECT_EQ(accessor.GetFormatQuality(PixelFormat(20)), 3);
    EXPECT_EQ(accessor.GetFormatQuality(PixelFormat(20)), PixelFormat(20).GetConversionQuality(PixelFormat(20)));
    // The requested format is the one asked, and the image's format is its argument. The quality
    // need not be the same the other way round, so the order matters.
    EXPECT_EQ(accessor.GetFormatQuality(PixelFormat(10)), PixelFormat(10).GetConversionQuality(PixelFormat(20)));

    // Without an image the size is 0 by 0 and every format asked for here has quality 0.
    IxaImageAccessor none;
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetHeight(), 0);
    EXPECT_EQ(none.GetFormatQuality(PixelFormat(20)), 0);
}

TEST(IxaImageAccessorTest, ReadsRowsCopiedOrConverted)
{
    IxaImage image(6, 3, PixelFormat(20));  // bytes B, G, R
    FillBytes(image);
    const uint8_t* row1 = image.GetRow(1);

    IxaImageAccessor accessor(&image);
    std::vector<uint8_t> line(4 * 3, 0xEE);
    // Columns 2 to 5 reach exactly to the last column, and the segment starts at byte 2 * 3 = 6 of
    // the row.
    accessor.ReadRows(2, 1, 4, line.data(), Key(0));
    EXPECT_EQ(std::memcmp(line.data(), row1 + 2 * 3, 4 * 3), 0) << "the image's own format is a plain copy";

    const struct {
        const char* what;
        int format;
        int channels;                 // samples per pixel of the working format
        std::vector<int> fromSample;  // image sample behind each working sample, -1: opaque alpha
    } cases[] = {
        {"widened to 48-bit RGB", 25, 3, {0, 1, 2}},
        {"widened to 64-bit ARGB", 27, 4, {0, 1, 2, -1}},
        {"widened to 48-bit BGR, red first", 24, 3, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Changes only what the accessor delivers; the image's bytes stay, so row1 remains the
        // source of the expected values.
        accessor.SetPixelFormat(PixelFormat(c.format));
        std::vector<uint8_t> wide(size_t(4 * c.channels * 2), 0xEE);
        accessor.ReadRows(2, 1, 4, wide.data(), Key(0));
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < c.channels; ++k) {
                const int from = c.fromSample[size_t(k)];
                // Multiplying by 257 repeats the byte in both halves: the first blue byte, 31 + 6
                // * 3 + 1 = 50 or 0x32, becomes 0x3232. That way 0 stays 0 and 0xFF becomes
                // 0xFFFF, the full range.
                const uint16_t expected = from < 0 ? 0xFFFF : uint16_t(row1[(2 + p) * 3 + from] * 257);
                EXPECT_EQ(Sample16(wide, size_t(p * c.channels + k)), expected) << "pixel " << p << " sample " << k;
            }
    }
}

TEST(IxaImageAccessorTest, WritesRowsCopiedOrConverted)
{
    IxaImage image(5, 2, PixelFormat(20));
    FillBytes(image);
    IxaImageAccessor accessor(&image);

    const uint8_t plain[6] = {1, 2, 3, 4, 5, 6};
    accessor.WriteRows(3, 0, 2, plain, Key(0));
    EXPECT_EQ(std::memcmp(image.GetRow(0) + 9, plain, 6), 0);

    // 16-bit samples come back as their high bytes.
    accessor.SetPixelFormat(PixelFormat(25));
    // The low byte is cut off, not rounded: 0xABFF must give 0xAB, where rounding would give 0xAC.
    const uint16_t wide[6] = {0x1234, 0xABFF, 0x0001, 0xFF00, 0x8080, 0x7F7F};
    accessor.WriteRows(0, 1, 2, wide, Key(0));
    const uint8_t expected[6] = {0x12, 0xAB, 0x00, 0xFF, 0x80, 0x7F};
    EXPECT_EQ(std::memcmp(image.GetRow(1), expected, 6), 0);
    EXPECT_EQ(image.GetRow(1)[6], uint8_t(1 * 31 + 6 * 3 + 1)) << "pixels after the segment stay";
}

TEST(IxaImageAccessorTest, OffsetRectangleMapsOntoTheImage)
{
    IxaImage image(4, 3, PixelFormat(22));
    FillBytes(image);
    IxaImageAccessor accessor(&image);
    // Accessor position (x, y) now means image position (x - 2, y - 1). The rectangle of 8 x 6 is
    // larger than the 4 x 3 image, so positions inside the accessor can still have no image pixel
    // behind them.
    accessor.SetRect(2, 1, 8, 6);
    EXPECT_EQ(accessor.GetWidth(), 8);
    EXPECT_EQ(accessor.GetHeight(), 6);

    const struct {
        const char* what;
        int x, y, count;
    } cases[] = {
        {"accessor (2, 1) is image (0, 0)", 2, 1, 4},
        {"columns left of the image read as zeros", 0, 2, 4},
        {"columns right of the image read as zeros", 4, 3, 4},
        {"a row above the image reads as zeros", 2, 0, 4},
        {"a row below the image reads as zeros", 2, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> line(size_t(c.count) * 4, 0xEE);
        accessor.ReadRows(c.x, c.y, c.count, line.data(), Key(0));
        const int row = c.y - 1;
        for (int p = 0; p < c.count; ++p) {
            // For the segment from x 0 the columns are -2, -1, 0 and 1, so two zero pixels come
            // before two from the image.
            const int column = c.x - 2 + p;
            const bool inside = row >= 0 && row < 3 && column >= 0 && column < 4;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(line[size_t(p * 4 + k)], inside ? image.GetRow(row)[column * 4 + k] : 0) << "pixel " << p;
        }
    }

    // A write that overhangs the image keeps only its inside part.
    std::vector<uint8_t> row(6 * 4, 0x5A);
    // Six pixels from accessor column 0 cover image columns -2 to 3. The first two are dropped,
    // and the other four fill the 16 bytes of row 0.
    accessor.WriteRows(0, 1, 6, row.data(), Key(0));
    for (int i = 0; i < 4 * 4; ++i)
        ASSERT_EQ(image.GetRow(0)[i], 0x5A);
    EXPECT_EQ(image.GetRow(1)[0], uint8_t(31 + 1)) << "the next row is untouched";
}

TEST(IxaImageAccessorTest, BeginWriteHandsOutImageMemoryOncePerPair)
{
    IxaImage image(6, 4, PixelFormat(22));
    FillBytes(image);
    IxaImageAccessor accessor(&image);

    uint8_t* direct = static_cast<uint8_t*>(accessor.BeginWrite(1, 2, 3, Key(0)));
    EXPECT_EQ(direct, image.GetRow(2) + 4) << "straight into the image";
    std::memset(direct, 0x11, 12);

    // A second write before the first ends gets the row buffer.
    uint8_t* buffered = static_cast<uint8_t*>(accessor.BeginWrite(0, 3, 2, Key(0)));
    ASSERT_NE(buffered, nullptr);
    EXPECT_TRUE(buffered < image.GetPixels() || buffered >= image.GetPixels() + image.GetByteSize());
    std::memset(buffered, 0x22, 8);
    // Holds 3 * 31 + 1 = 94, which differs from the 0x22 in the buffer, so a store that came too
    // early would show.
    const uint8_t before = image.GetRow(3)[0];

    accessor.EndWrite(Key(0));  // ends the direct write: nothing more is written
    EXPECT_EQ(image.GetRow(3)[0], before);
    EXPECT_EQ(image.GetRow(2)[4], 0x11);
    accessor.EndWrite(Key(0));  // the buffered pair
    EXPECT_EQ(image.GetRow(3)[0], 0x22);
    EXPECT_EQ(image.GetRow(3)[7], 0x22);
    // The buffered segment was two pixels, or 8 bytes, so byte 8 must still have its first value.
    EXPECT_EQ(image.GetRow(3)[8], uint8_t(3 * 31 + 8 * 3 + 1));

    // No write is open when a case starts, so it is the case itself that rules out image memory.
    // The format change stays in force, which is why that case comes last.
    const struct {
        const char* what;
        int x, y, width, format;
    } buffered_cases[] = {
        {"a segment overhanging the image", 4, 0, 4, 22},
        {"a row outside the image", 0, 9, 2, 22},
        {"a working format other than the image's", 0, 1, 2, 27},
    };
    for (const auto& c : buffered_cases) {
        SCOPED_TRACE(c.what);
        accessor.SetPixelFormat(PixelFormat(c.format));
        uint8_t* p = static_cast<uint8_t*>(accessor.BeginWrite(c.x, c.y, c.width, Key(0)));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p < image.GetPixels() || p >= image.GetPixels() + image.GetByteSize());
        // Sized by the working format: with format 27 a pixel takes 8 bytes, so two pixels fill
        // 16.
        std::memset(p, 0xFF, size_t(c.width) * size_t(accessor.GetPixelFormat().GetBytesPerPixel()));
        accessor.EndWrite(Key(0));
    }
    // Of the four pixels from column 4, only columns 4 and 5 exist in an image 6 wide; byte 16 is
    // the first of them.
    EXPECT_EQ(image.GetRow(0)[4 * 4], 0xFF) << "the inside part of the overhanging write arrived";
    EXPECT_EQ(image.GetRow(1)[0], 0xFF) << "the converted write arrived";
}

TEST(IxaImageAccessorTest, GetLinesServesEdgesFromTheImage)
{
    IxaImage image(5, 4, PixelFormat(22));
    FillBytes(image);
    IxaImageAccessor accessor(&image);
    const struct {
        int mode;
        // Each block overhangs the image on several sides. The mirrored one starts at column -3,
        // which maps to 3, and ends at column 7, which maps to 1.
        IxaRect rect;
    } cases[] = {
        {ImageAccessor::EdgeMirror, {-3, -2, 11, 8}},
        {ImageAccessor::EdgeClamp, {-1, 2, 9, 5}},
        {ImageAccessor::EdgeWrap, {3, -5, 7, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        accessor.SetEdgeModes(c.mode, c.mode);
        // Each mode has its own key, so no block can be served from rows that were mapped under
        // another mode. This also makes the three caches counted below.
        uint8_t** lines = accessor.GetLines(c.rect, Key(c.mode));
        ASSERT_NE(lines, nullptr);
        for (int i = 0; i < c.rect.height; ++i)
            for (int j = 0; j < c.rect.width; ++j) {
                const int sx = ImageAccessor::MapEdgeIndex(c.rect.x + j, 5, c.mode);
                const int sy = ImageAccessor::MapEdgeIndex(c.rect.y + i, 4, c.mode);
                ASSERT_EQ(std::memcmp(lines[i] + 4 * j, image.GetRow(sy) + 4 * sx, 4), 0) << i << "," << j;
            }
    }
    EXPECT_EQ(accessor.GetLineCacheCount(), 3u);
    // A new image makes every cached row stale.
    IxaImage other(2, 2, PixelFormat(27));
    accessor.SetImage(&other);
    EXPECT_EQ(accessor.GetLineCacheCount(), 0u);
    EXPECT_TRUE(accessor.GetPixelFormat().HasId(27));
    EXPECT_EQ(accessor.GetWidth(), 2);
}

TEST(IxaImageAccessorTest, ImagesItCannotAddressReadAsZeros)
{
    IxaImage oneBit(16, 2, PixelFormat(7));
    std::memset(oneBit.GetPixels(), 0xFF, size_t(oneBit.GetByteSize()));
    IxaImage noPixels;
    const struct {
        const char* what;
        IxaImage* image;
    } cases[] = {
        {"no image bound", nullptr},
        {"an image without pixels", &noPixels},
        {"pixels narrower than a byte", &oneBit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IxaImageAccessor accessor(c.image);
        accessor.SetPixelFormat(PixelFormat(22));
        // Gives the accessor a size of 4 x 2 whatever the image is, so the segment lies inside it
        // and the zeros do not come from an empty accessor.
        accessor.SetRect(0, 0, 4, 2);
        std::vector<uint8_t> line(16, 0xEE);
        accessor.ReadRows(0, 0, 4, line.data(), Key(0));
        EXPECT_EQ(line, std::vector<uint8_t>(16, 0));
        // The line holds zeros at this point, so if they reached the one-bit image, the check for
        // 0xFF at the end would fail.
        accessor.WriteRows(0, 0, 4, line.data(), Key(0));  // dropped, no crash
        void* p = accessor.BeginWrite(0, 0, 4, Key(0));
        EXPECT_NE(p, nullptr) << "the row buffer stands in";
        accessor.EndWrite(Key(0));
    }
    EXPECT_EQ(oneBit.GetRow(0)[0], 0xFF);
}

}  // namespace

/*
 * Checks the codec for in-memory images and DecodeImageFromMemory, which turns a block of bytes
 * into an IxaImage. The codec is found by its extension but not by a file's content, and its
 * encoder settles on a pixel format while the output file stays empty. The decoding tests share a
 * fixture that registers a made-up format, so MakeFile can build input whose bytes PatternByte
 * predicts. HookRecorder collects the messages, which separates a quiet refusal from a reported
 * failure.
 */
#include "image/codecs/ixa_image_codec.h"

#include <cstring>

#include <gtest/gtest.h>

#include "../fake_codec.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"

namespace {

using fake::HookRecorder;

TEST(IxaImageCodec, IsAnInternalFormatReachedOnlyByItsExtension)
{
    fake::ScopedRegistry registry;
    fake::Config any;  // a file format whose decoder would take anything with its magic
    registry.Add(any);
    ASSERT_TRUE(RegisterCodec(IxaImageCodec::Create));
    const FormatCodec* codec = FindCodecByExtension("IXAIMAGE");
    ASSERT_NE(codec, nullptr);
    EXPECT_TRUE(codec->IsInternal());
    EXPECT_STREQ(codec->GetName(), "IxaImage");
    EXPECT_STREQ(codec->GetExtension(), "ixaimage");
    EXPECT_TRUE(codec->CanRead());
    EXPECT_TRUE(codec->CanWrite());
    EXPECT_TRUE(EncoderAcceptsAnySize("ixaimage"));
    // CanWrite is true, yet the codec has no index among the writable formats: being internal
    // keeps it out of that list.
    EXPECT_EQ(GetWritableIndex("ixaimage"), -1);

    // Its decoder recognises nothing, silently, not even when asked directly.
    HookRecorder hooks;
    // The magic differs from the one the made-up format accepts, so a match could come from the
    // internal codec alone.
    fake::MemoryInput input(fake::MakeFile("IXAI", 1, 1, 20));
    EXPECT_EQ(FindCodecForFile(input.get()), nullptr);
    qm::ImageInfo info;
    // Naming the extension goes straight to the codec and skips the search by content, and the
    // read still has to fail without a message.
    EXPECT_FALSE(ReadImageInfo(input.get(), info, FormatDecoder::kOpenInfo, "ixaimage"));
    EXPECT_TRUE(HookRecorder::Errors().empty());
}

TEST(IxaImageCodec, EncoderChoosesAnEightBitColourFormatAndWritesNothing)
{
    // The chosen ids are 19, 20, 21 and 22, the four formats counted below. Those four ids are
    // kept where they are asked for; others are mapped, such as 24 to 19 and 27 to 22.
    const struct {
        int wanted;
        int chosen;
    } cases[] = {{22, 22}, {24, 19}, {10, 19}, {27, 22}, {21, 21}, {20, 20}, {13, 22}};
    IxaImageCodec codec;
    for (const auto& c : cases) {
        FormatEncoder* encoder = codec.CreateEncoder();
        ASSERT_NE(encoder, nullptr);
        EXPECT_FALSE(encoder->IsBottomUp());
        EXPECT_EQ(encoder->GetAcceptedFormatCount(), 4);
        MemFile* file = MemFile::New();
        qm::ImageInfo info;
        info.Set(3, 2, PixelFormat(c.wanted), 72, 72);
        ASSERT_TRUE(encoder->StartEncoding(file, info, 1, 1));
        EXPECT_TRUE(encoder->GetImageInfo()->GetPixelFormat().HasId(c.chosen)) << c.wanted;
        EXPECT_EQ(file->Length(), 0);
        // The row has the wanted format and not the chosen one, so for 24 the encoder takes a row
        // that differs from its own format 19. Two calls match the height of 2.
        PixelRow row(3, PixelFormat(c.wanted));
        EXPECT_TRUE(encoder->WriteLine(row));
        EXPECT_TRUE(encoder->WriteLine(row));
        EXPECT_EQ(file->Length(), 0);
        EXPECT_TRUE(encoder->EndEncoding(true));
        DeleteFormatBase(&encoder);
    }
}

class DecodeFromMemory : public ::testing::Test {
protected:
    void SetUp() override { registry.Add(config); }
    // Declared before the registry and therefore destroyed after it, so the format is still alive
    // while the registry is taken down.
    fake::Config config;
    fake::ScopedRegistry registry;
    HookRecorder hooks;
};

TEST_F(DecodeFromMemory, DecodesEveryRowInTheFilesOrTheWantedFormat)
{
    const std::string bytes = fake::MakeFile("FAKE", 5, 4, 20);
    const std::string before = bytes;
    IxaImage* image = DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->GetFormat().HasId(20));
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(image->GetHeight(), 4);
    // 5 pixels of 3 bytes, with no padding at the end of the row.
    EXPECT_EQ(image->GetStride(), 15);
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 15; ++i)
            ASSERT_EQ(image->GetRow(y)[i], fake::PatternByte(y, i)) << y << "," << i;
    delete image;

    image = DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat(21));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->GetFormat().HasId(21));
    // The file has 3 bytes per pixel and format 21 has 4, so the second pixel starts at byte 4 of
    // the image but comes from byte 3 of the file's row.
    EXPECT_EQ(image->GetRow(3)[4], fake::PatternByte(3, 3));  // second pixel's blue
    delete image;
    EXPECT_EQ(bytes, before);
    EXPECT_TRUE(HookRecorder::Errors().empty());
}

TEST_F(DecodeFromMemory, UnrecognisedBytesGiveNullAndStayUntouched)
{
    const std::string bytes = fake::MakeFile("NOPE", 5, 4, 20);
    const std::string before = bytes;
    EXPECT_EQ(DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat()), nullptr);
    // A null pointer and a length of 0 are treated like unknown bytes: null comes back and no
    // message is raised.
    EXPECT_EQ(DecodeImageFromMemory(nullptr, 10, PixelFormat()), nullptr);
    EXPECT_EQ(DecodeImageFromMemory(bytes.data(), 0, PixelFormat()), nullptr);
    EXPECT_EQ(bytes, before);
    EXPECT_TRUE(HookRecorder::Errors().empty());
}

// The rows a failing file never delivered are cleared, never left as whatever the heap held (the
// sanitizer's allocator fills fresh blocks with a pattern, so leftovers would show).
TEST_F(DecodeFromMemory, APartialDecodeReturnsTheImageWithUnreadRowsCleared)
{
    // The last argument lets the file deliver 3 of its 8 rows. A row is 16 pixels of 4 bytes,
    // hence the 64 below. The caller gets both the image and the message, so a non-null result
    // does not mean a complete picture.
    const std::string bytes = fake::MakeFile("FAKE", 16, 8, 22, 3);
    IxaImage* image = DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat());
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 8; ++y) {
        for (int i = 0; i < 64; ++i) {
            const uint8_t expected = y < 3 ? fake::PatternByte(y, i) : 0;
            ASSERT_EQ(image->GetRow(y)[i], expected) << "row " << y << " byte " << i;
        }
    }
    delete image;
    EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"File truncated"});
}

TEST_F(DecodeFromMemory, HostileSizesFailWithAMessageInsteadOfAllocating)
{
    const struct {
        const char* what;
        int32_t width, height, formatId;
        const char* message;
    } cases[] = {
        {"a whole image beyond memory", 1000000, 1000000, 27, "Not enough memory for the image"},
        {"a row beyond any buffer", 0x7FFFFFFF, 2, 27, "Not enough memory for the image"},
        {"no rows", 100, 0, 20, "Unknown header"},
    };
    for (const auto& c : cases) {
        // The recorder lives as long as the test, so the list is emptied to keep one case's
        // message out of the next comparison.
        HookRecorder::Errors().clear();
        const std::string bytes = fake::MakeFile("FAKE", c.width, c.height, c.formatId);
        EXPECT_EQ(DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat()), nullptr) << c.what;
        EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{c.message}) << c.what;
    }
}

}  // namespace

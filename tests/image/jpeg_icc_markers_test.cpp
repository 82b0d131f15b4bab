/*
 * Sends ICC profiles through libjpeg and back, in memory and against ImageMagick. CompressGray
 * makes a tiny JPEG and passes the open compressor to a callback at the point where markers may be
 * written, and ReadProfile asks for the markers to be kept, reads the header and joins the chunks.
 * IccMarkerLengths walks the raw bytes, so the written layout is checked independently of the
 * reader. Errors inside libjpeg jump back into the helpers, which then return an empty string or a
 * failed result.
 */
#include "image/jpeg_icc_markers.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "icc_test_profiles.h"
#include "support/test_support.h"

namespace {

// libjpeg knows only the address of the manager. It has to stay the first member, because
// JumpOnError casts that address back to the whole struct.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process. The
// jump leads back to the setjmp of the helper that is running.
void JumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// An 8 x 8 gray JPEG; `markers` writes whatever should follow the header.
template <class WriteMarkers>
std::string CompressGray(WriteMarkers markers)
{
    jpeg_compress_struct compressor;
    ErrorJump error;
    compressor.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&compressor);
        std::free(buffer);
        return std::string();
    }
    jpeg_create_compress(&compressor);
    // libjpeg allocates the output block and reports its final address and size when compression
    // finishes. The bytes are therefore copied after jpeg_finish_compress, and the block is
    // released with free.
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = 8;
    compressor.image_height = 8;
    compressor.input_components = 1;
    compressor.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that has to be set before this call.
    jpeg_set_defaults(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    // Extra markers are legal only between jpeg_start_compress and the first scanline, so the
    // callback has to run exactly here.
    markers(&compressor);
    JSAMPLE row[8] = {0, 32, 64, 96, 128, 160, 192, 224};
    JSAMPROW rows[1] = {row};
    while (compressor.next_scanline < 8)
        jpeg_write_scanlines(&compressor, rows, 1);
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::string CompressWithProfile(const std::string& profile, bool* written = nullptr)
{
    return CompressGray([&](jpeg_compress_struct* compressor) {
        const bool ok = WriteJpegIccProfile(compressor, reinterpret_cast<const uint8_t*>(profile.data()),
                                            uint32_t(profile.size()));
        if (written)
            *written = ok;
    });
}

struct ReadResult {
    bool ok = false;
    std::string profile;
};

ReadResult ReadProfile(const std::string& jpeg)
{
    jpeg_decompress_struct decompressor;
    ErrorJump error;
    decompressor.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    ReadResult result;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&decompressor);
        return ReadResult();
    }
    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    // libjpeg skips APP2 data unless told beforehand to save it, so this has to come before
    // jpeg_read_header.
    SetupJpegIccMarkers(&decompressor);
    jpeg_read_header(&decompressor, TRUE);
    // Both outputs start with non-null junk, so the check after a failed read proves that they
    // were reset and not merely left alone.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 1;
    result.ok = ReadJpegIccProfile(&decompressor, &bytes, &size);
    if (result.ok)
        result.profile.assign(reinterpret_cast<const char*>(bytes), size);
    else
        EXPECT_TRUE(bytes == nullptr && size == 0);
    // The profile block belongs to the caller. After a failed read the pointer is null, which free
    // accepts.
    std::free(bytes);
    jpeg_destroy_decompress(&decompressor);
    return result;
}

// The payload lengths of the APP2 "ICC_PROFILE" markers in the file, in file order.
std::vector<size_t> IccMarkerLengths(const std::string& jpeg)
{
    std::vector<size_t> lengths;
    // Starts behind the two bytes that open a JPEG file. A segment is 0xFF, a code and a
    // big-endian length that counts its own two bytes but not the first two, hence the step of 2 +
    // length.
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        if (uint8_t(jpeg[i]) != 0xFF)
            break;
        const int code = uint8_t(jpeg[i + 1]);
        const size_t length = size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
        // Besides the length field, 14 bytes precede the payload: the 12-byte tag with its closing
        // zero, the chunk number and the chunk count. The explicit 12 keeps the zero in the
        // string.
        if (code == 0xE2 && jpeg.compare(i + 4, 12, std::string("ICC_PROFILE\0", 12)) == 0)
            lengths.push_back(length - 2 - 14);
        // Compressed image data follows this marker, and it can no longer be walked by lengths.
        if (code == 0xDA)
            break;
        i += 2 + length;
    }
    return lengths;
}

// A marker length is at most 65535. Less 2 for the length field and 14 for the chunk header, 65519
// bytes of profile remain. 200000 bytes thus fill three markers with 196557 and leave 3443 for a
// fourth.
TEST(JpegIccMarkers, ProfilesComeBackByteIdenticalInChunksOf65519)
{
    const struct {
        const char* what;
        uint32_t size;
        std::vector<size_t> chunks;
    } cases[] = {
        {"a small profile", 0, {}},  // size filled in below from the sRGB profile
        {"exactly one full marker", 65519, {65519}},
        {"one byte more: two markers", 65520, {65519, 1}},
        {"several markers", 200000, {65519, 65519, 65519, 3443}},
    };
    for (const auto& c : cases) {
        // Size 0 selects the sRGB profile, whose expected single chunk is its own length.
        std::string profile = c.size ? icctest::LargeRgbProfile(c.size) : icctest::SrgbProfile();
        if (c.size)
            profile.resize(c.size);  // exact sizes; the bytes need not open as a profile here
        bool written = false;
        const std::string jpeg = CompressWithProfile(profile, &written);
        ASSERT_TRUE(written) << c.what;
        ASSERT_FALSE(jpeg.empty()) << c.what;
        if (c.size)
            EXPECT_EQ(IccMarkerLengths(jpeg), c.chunks) << c.what;
        else
            EXPECT_EQ(IccMarkerLengths(jpeg), std::vector<size_t>{profile.size()}) << c.what;
        const ReadResult read = ReadProfile(jpeg);
        ASSERT_TRUE(read.ok) << c.what;
        EXPECT_TRUE(read.profile == profile) << c.what;
    }
}

// An empty profile counts as written although it adds no marker, and reading then reports that
// there is none. One byte beyond the limit is refused before any marker goes out, since a chunk
// number is a single byte and a partial profile would be unreadable.
TEST(JpegIccMarkers, NothingForAnEmptyProfileAndNoRoomBeyond255Markers)
{
    bool written = false;
    const std::string none = CompressWithProfile(std::string(), &written);
    EXPECT_TRUE(written);
    EXPECT_TRUE(IccMarkerLengths(none).empty());
    EXPECT_FALSE(ReadProfile(none).ok);

    const std::string tooLarge(kJpegIccMaxBytes + 1, 'x');
    const std::string jpeg = CompressWithProfile(tooLarge, &written);
    EXPECT_FALSE(written);
    EXPECT_TRUE(IccMarkerLengths(jpeg).empty());
}

TEST(JpegIccMarkers, InconsistentChunksAreRejected)
{
    // Each marker: chunk number, chunk count, payload.
    struct Chunk {
        int number, count;
        std::string payload;
    };
    const struct {
        const char* what;
        std::vector<Chunk> chunks;
        bool ok;
        std::string profile;
    } cases[] = {
        {"chunks out of order are joined in order", {{2, 2, "world"}, {1, 2, "hello "}}, true, "hello world"},
        {"chunks 1 and 3 of 3", {{1, 3, "a"}, {3, 3, "c"}}, false, ""},
        {"two chunks numbered 1", {{1, 2, "a"}, {1, 2, "b"}}, false, ""},
        {"chunk number 0", {{0, 1, "a"}}, false, ""},
        {"number above the count", {{2, 1, "a"}}, false, ""},
        {"counts disagree", {{1, 2, "a"}, {2, 3, "b"}}, false, ""},
        {"no data at all", {{1, 1, ""}}, false, ""},
    };
    for (const auto& c : cases) {
        const std::string jpeg = CompressGray([&](jpeg_compress_struct* compressor) {
            for (const Chunk& chunk : c.chunks) {
                // The length is given explicitly, as the string would otherwise end before the
                // zero that belongs to the tag.
                std::string data("ICC_PROFILE\0", 12);
                data += char(chunk.number);
                data += char(chunk.count);
                data += chunk.payload;
                jpeg_write_marker(compressor, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(data.data()),
                                  unsigned(data.size()));
            }
            // Other APP2 markers, and short ones, are not profile chunks at all.
            jpeg_write_marker(compressor, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>("FPXR\0\0\0"), 7);
            // Eleven bytes carry the tag without its zero, number or count. Both foreign markers
            // are added in every case, so the accepted one also proves that they are skipped.
            jpeg_write_marker(compressor, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>("ICC_PROFILE"), 11);
        });
        const ReadResult read = ReadProfile(jpeg);
        EXPECT_EQ(read.ok, c.ok) << c.what;
        EXPECT_EQ(read.profile, c.profile) << c.what;
    }
}

// ImageMagick reads what we embed, and we read what it embeds, byte for byte, across several markers.
TEST(JpegIccMarkers, AgreesWithImageMagickOnAMultiMarkerProfile)
{
    ASSERT_TOOLS("convert");
    testsupport::TempDir dir;
    const std::string profile = icctest::LargeRgbProfile(150000);
    // Guards the purpose of the test: a profile longer than two full chunks needs at least three
    // markers, which is what both directions are meant to cover.
    ASSERT_GT(profile.size(), 2 * size_t(kJpegIccChunkBytes));
    const std::string ours = CompressGray([&](jpeg_compress_struct* compressor) {
        WriteJpegIccProfile(compressor, reinterpret_cast<const uint8_t*>(profile.data()), uint32_t(profile.size()));
    });
    testsupport::WriteFileBytes(dir.File("ours.jpg"), ours);
    ASSERT_EQ(testsupport::RunTool({"convert", dir.File("ours.jpg"), dir.File("extracted.icc")}).exitCode, 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir.File("extracted.icc")) == profile);

    testsupport::WriteFileBytes(dir.File("big.icc"), profile);
    ASSERT_EQ(testsupport::RunTool({"convert", "-size", "16x16", "xc:gray50", "-profile", dir.File("big.icc"),
                                    dir.File("theirs.jpg")})
                  .exitCode,
              0);
    const std::string theirs = testsupport::ReadFileBytes(dir.File("theirs.jpg"));
    EXPECT_EQ(IccMarkerLengths(theirs).size(), 3u);
    const ReadResult read = ReadProfile(theirs);
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(read.profile == profile);
}

}  // namespace

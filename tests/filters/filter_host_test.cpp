/*
 * Exercises the state that filter hosts share and the answers a host gives by itself. Image
 * entries, the host count and the resource file system are read through static calls, so they
 * outlive a single host and end with the last one. The tests therefore create hosts in local
 * scopes, take and release entries through them, and expect counts of zero afterwards. Image
 * creation is checked with two hosts, one that decodes and one that does not.
 */
#include "filters/filter_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "filters/filter_description.h"
#include "filters/filter_parameters.h"
#include "image/ixa_image.h"
#include "recording_filter_host.h"

namespace {

using testsupport::RecordingFilterHost;

// A host whose decoder records what it was handed and answers a small image of one colour with a
// transparent alpha, so the forced opacity shows.
class DecodingHost : public RecordingFilterHost {
public:
    // Keeps the pointer itself rather than a copy of the bytes, so the test can compare it with an
    // address inside its own block.
    IxaImage* DecodeImage(const void* data, uint32_t size) override
    {
        decodedData = data;
        decodedSize = size;
        IxaImage* image = IxaImage::New(3, 2, PixelFormat(22));
        image->Fill(0x00123456u);
        return image;
    }
    const void* decodedData = nullptr;
    uint32_t decodedSize = 0;
};

// Every pixel of the image has the value.
bool IsFilledWith(const IxaImage& image, uint32_t argb)
{
    // An image without pixels would pass, so the tests check width and height before they call
    // this.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetPixel(x, y) != argb)
                return false;
    return true;
}

TEST(GfxFilterHost, ResourceImagesAreSharedPerNameAndSize)
{
    {
        // Both hosts must be alive together: the entry is shared across hosts, and the name
        // matches regardless of case.
        RecordingFilterHost first, second;
        ImageAccessor* a = first.LoadResourceImage("Paper", 64, 32, -1);
        ImageAccessor* b = second.LoadResourceImage("paper", 64, 32, -1);
        ImageAccessor* c = second.LoadResourceImage("Paper", 16, 16, -1);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, c);
        // Three loads leave two entries, because "Paper" and "paper" at 64 x 32 are one and the 16
        // x 16 size is another.
        EXPECT_EQ(GfxFilterHost::GetImageEntryCount(), 2);
        // No such resource here: the blank stand-in, opaque white, at the requested size.
        EXPECT_EQ(a->GetWidth(), 64);
        EXPECT_EQ(a->GetHeight(), 32);
    }
    // The last host's end frees what any host loaded.
    EXPECT_EQ(GfxFilterHost::GetImageEntryCount(), 0);
}

TEST(GfxFilterHost, ReleasingMoreOftenThanTakenAnswersTrueOnce)
{
    RecordingFilterHost host;
    static const char data[] = "not an image";
    ImageAccessor* taken = host.GetImageEntry(data, 5, 5, sizeof(data), -1);
    EXPECT_EQ(host.GetImageEntry(data, 5, 5, sizeof(data), -1), taken);
    // The entry was taken twice. The first release leaves one holder (false), the second frees the
    // entry (true), and the last two find nothing to release (false). After the second, the
    // pointer is only passed back and never read through.
    const bool expected[] = {false, true, false, false};
    for (bool answer : expected)
        EXPECT_EQ(host.ReleaseImageEntry(taken, -1), answer);
    EXPECT_EQ(GfxFilterHost::GetImageEntryCount(), 0);
}

TEST(GfxFilterHost, ResourceFileSystemLivesWithTheHosts)
{
    // A host still alive here would keep the file system up and spoil the checks for its absence,
    // so the test stops at once.
    ASSERT_EQ(GfxFilterHost::GetHostCount(), 0);
    EXPECT_FALSE(GfxFilterHost::HasResourceFileSys());
    // The second round shows that the file system comes back after it has been torn down.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto first = std::make_unique<RecordingFilterHost>();
        auto second = std::make_unique<RecordingFilterHost>();
        EXPECT_TRUE(GfxFilterHost::HasResourceFileSys());
        first.reset();
        EXPECT_TRUE(GfxFilterHost::HasResourceFileSys());
        second.reset();
        EXPECT_FALSE(GfxFilterHost::HasResourceFileSys());
    }
}

TEST(GfxFilterHost, CreateImageMakesOpaqueArgbImages)
{
    DecodingHost host;
    // A block that carries its own byte count in its first word.
    std::vector<uint8_t> block(4 + 10, 0xAB);
    const uint32_t count = 10;
    std::memcpy(block.data(), &count, 4);
    // With a last argument of 0 the length comes from the block's first word, so the decoder gets
    // the address 4 bytes in and 10 bytes, not 14.
    const std::unique_ptr<IxaImage> decoded(host.CreateImage(block.data(), 0, 0, 0));
    EXPECT_EQ(host.decodedData, block.data() + 4);
    EXPECT_EQ(host.decodedSize, 10u);
    EXPECT_EQ(decoded->GetWidth(), 3);
    EXPECT_EQ(decoded->GetHeight(), 2);
    EXPECT_TRUE(decoded->GetFormat().HasId(22));
    EXPECT_TRUE(IsFilledWith(*decoded, 0xFF123456u));

    RecordingFilterHost plain;  // decodes nothing, like undecodable data
    // A side given as 0 falls back to 256 on its own: 20 x 0 becomes 20 x 256, and 0 x 0 becomes
    // 256 x 256.
    const struct {
        const char* name;
        const void* data;
        int width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {"undecodable data at the requested size", block.data(), 20, 10, 20, 10},
        {"undecodable data, height from the blank image", block.data(), 20, 0, 20, 256},
        {"no data", nullptr, 0, 0, 256, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<IxaImage> image(plain.CreateImage(c.data, c.width, c.height, 14));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetWidth(), c.expectedWidth);
        EXPECT_EQ(image->GetHeight(), c.expectedHeight);
        EXPECT_TRUE(image->GetFormat().HasId(22));
        EXPECT_TRUE(IsFilledWith(*image, 0xFFFFFFFFu));
    }
}

TEST(GfxFilterHost, SetDescriptionTwiceKeepsTheSecondDefaults)
{
    // The literal is split after \x02 because a hex escape swallows the hex digits that follow:
    // "\x021" would be one character.
    RecordingFilterHost host("\x01id\x02" "1\x01params\x02" "int Radius; min=0; max=-1; def=3;");
    EXPECT_EQ(host.GetParams().GetInt(host.GetParams().FindParam("Radius"), 0), 3);
    // A value other than the default is stored, so anything surviving the second description would
    // show up as 9 instead of 7.
    host.GetParams().SetInt(host.GetParams().FindParam("Radius"), 9);
    host.SetDescription("\x01id\x02" "2\x01params\x02" "int Amount; min=0; max=-1; def=7;");
    EXPECT_EQ(host.GetParams().GetCount(), 1);
    EXPECT_EQ(host.GetParams().FindParam("Radius"), -1);
    EXPECT_EQ(host.GetParams().GetInt(host.GetParams().FindParam("Amount"), 0), 7);
    EXPECT_EQ(host.GetDescription()->GetId(), 2);
}

TEST(GfxFilterHost, RepeatedCyclesLeaveNothingBehind)
{
    for (int i = 0; i < 1000; ++i) {
        RecordingFilterHost host;
        ImageAccessor* accessor = host.LoadResourceImage("grain", 8, 8, -1);
        // Null data of 0 bytes still makes an entry, and its one release frees it. The resource
        // image is left for the host's end to free.
        ImageAccessor* entry = host.GetImageEntry(nullptr, 4, 4, 0, -1);
        EXPECT_TRUE(host.ReleaseImageEntry(entry, -1));
        ASSERT_TRUE(accessor);
    }
    EXPECT_EQ(GfxFilterHost::GetImageEntryCount(), 0);
    EXPECT_EQ(GfxFilterHost::GetHostCount(), 0);
}

TEST(GfxFilterHost, BaseAnswersForAPlainRun)
{
    RecordingFilterHost host;
    EXPECT_EQ(host.GetThreadCount(), 1);
    EXPECT_EQ(host.GetOutput(0, -1), nullptr);
    EXPECT_EQ(host.ReservedQuery(), 0);
    uint8_t defaults[12];
    host.GetDefaults(defaults);
    float first, second;
    int32_t third;
    // The defaults are two 4-byte floats and a 4-byte integer, packed into 12 bytes. Copying them
    // out avoids reading a byte array through pointers of other types.
    std::memcpy(&first, defaults, 4);
    std::memcpy(&second, defaults + 4, 4);
    std::memcpy(&third, defaults + 8, 4);
    EXPECT_EQ(first, 0.5f);
    EXPECT_EQ(second, 1.0f);
    EXPECT_EQ(third, 31438);
    EXPECT_EQ(host.GetDescription(), nullptr);
}

}  // namespace

/*
 * Tests mnImage by comparing its output with ImageMagick's. A picture with computed samples is
 * written through the convert tool and opened, its transform gets a crop or an orientation, and
 * the lines it delivers are compared byte by byte with what convert makes of the same file. The
 * remaining tests look at sizes, descriptions, source assignment, and what is logged when a file
 * or a crop is refused. The codec registration and the byte limit for whole images are shared
 * state outside the image, so the fixture sets them up before a test and puts them back
 * afterwards.
 */
#include "documents/source_image.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "documents/image_caches.h"
#include "image/codec_registry.h"
#include "support/test_support.h"
#include "test_pictures.h"

namespace {

using testpictures::MakeRgb16;
using testpictures::MakeRgb8;
using testsupport::RunTool;
using testsupport::TempDir;

// Collects the log records of one test with the function each names.
class LogCapture : public wxLog {
public:
    // One logged message. It holds copies of the text and function name, so it stays valid after
    // the logging call has returned.
    struct Record {
        bool error;
        std::string text;
        std::string function;
    };
    // Becomes the active log target for its own lifetime and keeps the target it replaced.
    // Captures must therefore end in the reverse order of their creation, which local variables do
    // by themselves.
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }
    const std::vector<Record>& records() const { return m_records; }
    // Text and function must match exactly, and warnings or information with the same text don't
    // count.
    bool HasError(const std::string& text, const std::string& function) const
    {
        for (const Record& r : m_records)
            if (r.error && r.text == text && r.function == function)
                return true;
        return false;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override
    {
        // wxWidgets numbers its levels from the most severe upwards, so the comparison takes in
        // fatal errors as well as plain ones. A record without a function name gets an empty
        // string, because std::string can't be built from a null pointer.
        m_records.push_back({level <= wxLOG_Error, text.ToStdString(), info.func ? info.func : ""});
    }

private:
    wxLog* m_previous;
    std::vector<Record> m_records;
};

class SourceImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The codecs have to be registered before a test calls mnImage::Create, and TearDown
        // removes them again, so no test relies on what an earlier one registered.
        RegisterImageCodecs();
        ASSERT_TOOLS("convert");
    }
    void TearDown() override
    {
        // Tests that force striped reading set this limit to 1. Putting it back to 0 here also
        // covers a test that stopped early at a failed assertion.
        SetWholeImageByteLimitForTesting(0);
        UnregisterCodecs();
    }

    // GoogleTest destroys the fixture after TearDown, so this object is still there while the
    // codecs are being unregistered.
    TempDir m_dir;
};

// 8-bit gray samples of a test picture in `levels` steps.
std::string MakeGray(int width, int height, int levels)
{
    // The steps are spread evenly over 0 to 255, so a low bit depth can hold them without loss.
    // With 16 levels, the pixel at x 2, y 1 is (6 + 5 + 2) % 16 = 13, and 13 * 255 / 15 = 221,
    // which is 13 in both halves of the byte. With 2 levels the samples are 0 or 255. At least 2
    // levels are needed, since 1 would divide by zero.
    std::string bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes += char(uint8_t(((x * 3 + y * 5 + x * y) % levels) * 255 / (levels - 1)));
    return bytes;
}

// Writes raw samples through ImageMagick into a file of the program's codecs.
std::string WriteImage(const TempDir& dir, const std::string& name, int width, int height, const std::string& map,
                       int depth, const std::string& samples, const std::vector<std::string>& extra = {})
{
    const std::string path = dir.File(name);
    // Raw samples have no header, so size, depth and byte order must stand before the input they
    // describe. The map name with ":-" makes convert read them from standard input, for example
    // "rgb:-".
    std::vector<std::string> argv{"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                  "-depth", std::to_string(depth), "-endian", "LSB", map + ":-"};
    // The extra options come after the input and before the output path, so they act on the file
    // being written, such as its PNG bit depth.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path);
    EXPECT_EQ(RunTool(argv, samples).exitCode, 0) << name;
    return path;
}

// ImageMagick's pixels of the file after the operations, as raw interleaved samples in `map` order.
std::string Magick(const std::string& path, const std::vector<std::string>& operations, int depth,
                   const std::string& map)
{
    std::vector<std::string> argv{"convert", path};
    argv.insert(argv.end(), operations.begin(), operations.end());
    // Placed after the input file, these settings describe the raw output instead. Fixing the byte
    // order matters at 16 bits, where the samples are compared as bytes with what the image holds
    // in memory.
    for (const char* arg : {"-depth", depth == 16 ? "16" : "8", "-endian", "LSB"})
        argv.push_back(arg);
    argv.push_back(map + ":-");
    const auto result = RunTool(argv);
    EXPECT_EQ(result.exitCode, 0);
    return result.out;
}

// Every transformed line of the image, read through the line cache in the format.
std::string ReadAllLines(mnImage& image, PixelFormat format)
{
    // Failures are returned as readable text in place of pixels, so the comparison in the calling
    // test fails and shows the reason.
    if (!image.PrepareLines(format, false))
        return "(lines could not be prepared)";
    // The size is asked for after cropping and turning. A 7 x 5 picture after a quarter turn gives
    // 7 lines of 5 pixels, or 15 bytes a line at 3 bytes per pixel.
    const SourceImageSize size = image.GetCroppedSize();
    const size_t rowBytes = size_t(size.width) * size_t(format.GetBytesPerPixel());
    std::string all;
    for (int line = 0; line < size.height; ++line) {
        const uint8_t* row = image.GetLine(0, uint32_t(line), uint32_t(size.width));
        if (!row)
            return "(no line " + std::to_string(line) + ")";
        all.append(reinterpret_cast<const char*>(row), rowBytes);
    }
    return all;
}

// Orientation code (flip first, then clockwise quarter turns) and what ImageMagick does for it.
const std::vector<std::string> kMagickOrientation[8] = {
    {},
    {"-rotate", "90"},
    {"-rotate", "180"},
    {"-rotate", "270"},
    {"-flop"},
    {"-transverse"},
    {"-flip"},
    {"-transpose"},
};

// Turns a code from 0 to 7 into a flip and an angle: codes from 4 up are flipped, and the
// remainder by 4 counts quarter turns. Code 5 becomes a flip plus 90 degrees, the same as
// "-transverse" in the table above. Reading the code back makes sure that image and table speak of
// the same orientation.
void Orient(mnImage& image, int orientation)
{
    image.GetTransform().SetFlipRotate(orientation >= 4, float((orientation % 4) * 90));
    ASSERT_EQ(image.GetTransform().GetOrientation(), orientation);
}

TEST_F(SourceImageTest, EveryOrientationGivesWhatImageMagickGives)
{
    // Width and height differ, so an orientation that mixes up the two axes shows in the size as
    // well as in the pixels.
    const int width = 7, height = 5;
    struct Case {
        const char* name;
        std::string path;
        // The source format is checked apart from the line format, so a case proves that the
        // conversion starts from what it is meant to test. The gray cases, for example, must not
        // arrive already expanded to color.
        int sourceFormat;  // what the codecs give
        bool striped;
        int lineFormat;
        int depth;
        const char* map;
    } const cases[] = {
        {"rgb8", WriteImage(m_dir, "rgb8.png", width, height, "rgb", 8, MakeRgb8(width, height)), 20, false, 20, 8, "bgr"},
        {"rgb8 as argb", WriteImage(m_dir, "rgb8b.png", width, height, "rgb", 8, MakeRgb8(width, height)), 20, false, 22, 8, "bgra"},
        {"rgb8 striped", WriteImage(m_dir, "rgb8s.png", width, height, "rgb", 8, MakeRgb8(width, height)), 20, true, 20, 8, "bgr"},
        {"rgb16", WriteImage(m_dir, "rgb16.png", width, height, "rgb", 16, MakeRgb16(width, height)), 25, false, 25, 16, "bgr"},
        {"gray4", WriteImage(m_dir, "gray4.png", width, height, "gray", 8, MakeGray(width, height, 16),
                             {"-define", "png:bit-depth=4", "-define", "png:color-type=0"}), 9, false, 20, 8, "bgr"},
        {"gray1", WriteImage(m_dir, "gray1.png", width, height, "gray", 8, MakeGray(width, height, 2),
                             {"-define", "png:bit-depth=1", "-define", "png:color-type=0"}), 7, false, 20, 8, "bgr"},
        {"gray1 striped", WriteImage(m_dir, "gray1s.png", width, height, "gray", 8, MakeGray(width, height, 2),
                                     {"-define", "png:bit-depth=1", "-define", "png:color-type=0"}), 7, true, 20, 8, "bgr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 1 byte is too small for any of these pictures and sends them to the line
        // image cache, while 0 leaves them to the whole-image cache. It is set before Create,
        // because the cache is checked as soon as the image is open.
        SetWholeImageByteLimitForTesting(c.striped ? 1 : 0);
        mnImage image = mnImage::Create(c.path);
        ASSERT_TRUE(image.IsOpen());
        ASSERT_TRUE(image.GetPixelFormat().HasId(c.sourceFormat)) << image.GetPixelFormat().GetName().c_str();
        EXPECT_EQ(image.GetImageCache(), c.striped ? static_cast<ImageCache*>(&GetLineImageCache())
                                                    : static_cast<ImageCache*>(&GetIxaImageCache()));
        // The same image object runs through the eight orientations, so lines kept from the
        // previous orientation would show up as a mismatch.
        for (int o = 0; o < 8; ++o) {
            SCOPED_TRACE(testing::Message() << "orientation " << o);
            Orient(image, o);
            const SourceImageSize size = image.GetCroppedSize();
            EXPECT_EQ(size, (o % 2 ? SourceImageSize{height, width} : SourceImageSize{width, height}));
            const std::string expected = Magick(c.path, kMagickOrientation[o], c.depth, c.map);
            // Checks the reference itself first: 7 x 5 pixels at 3 bytes make 105 bytes. A wrong
            // map or depth in the table is then reported as such and not as a pixel difference.
            ASSERT_EQ(expected.size(), size_t(width * height) * size_t(PixelFormat(c.lineFormat).GetBytesPerPixel()));
            EXPECT_EQ(ReadAllLines(image, PixelFormat(c.lineFormat)), expected);
        }
    }
}

TEST_F(SourceImageTest, CropsGiveImageMagicksCropOfTheSamePixels)
{
    struct Case {
        int width, height;
        // Left, top, width and height as fractions of the unturned picture. On 7 x 5, {2/7, 0.2,
        // 3/7, 0.6} is 3 x 3 pixels starting at column 2, row 1.
        IxaRectF fractions;
        // Width divided by height of the result after turning; the cases with -1 expect the crop
        // unnarrowed. For 8 x 4 with a quarter turn, aspect 2.0 keeps 2 x 4 source pixels, which
        // turn into 4 x 2, starting at column (8 - 2) / 2 = 3. Aspect 0.5 keeps the whole picture,
        // since it turns into 4 x 8.
        double aspect;
        int orientation;
        const char* geometry;  // the pixels the crop stands for
    } const cases[] = {
        {7, 5, {2.0f / 7, 0.2f, 3.0f / 7, 0.6f}, -1, 0, "3x3+2+1"},
        {7, 5, {2.0f / 7, 0.2f, 3.0f / 7, 0.6f}, -1, 1, "3x3+2+1"},
        {7, 5, {2.0f / 7, 0.2f, 3.0f / 7, 0.6f}, -1, 5, "3x3+2+1"},
        {7, 5, {0.0f, 0.0f, 5.0f / 7, 0.4f}, -1, 2, "5x2+0+0"},
        // Rounding x and width up separately would end past the image; the crop stops at its edge.
        {7, 5, {0.5f, 0.5f, 0.5f, 0.5f}, -1, 3, "3x2+4+3"},
        {7, 5, {0.5f, 0.5f, 0.5f, 0.5f}, -1, 6, "3x2+4+3"},
        {101, 3, {0.5f, 0.0f, 0.5f, 1.0f}, -1, 0, "50x3+51+0"},
        {101, 3, {0.5f, 0.0f, 0.5f, 1.0f}, -1, 4, "50x3+51+0"},
        // An output aspect narrows the crop, centred.
        {8, 4, {0, 0, 1, 1}, 1.0, 0, "4x4+2+0"},
        {8, 4, {0, 0, 1, 1}, 0.5, 7, "8x4+0+0"},
        {8, 4, {0, 0, 1, 1}, 2.0, 1, "2x4+3+0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " crop " << c.geometry << " orientation "
                                        << c.orientation);
        // The file name holds the width alone. Cases of one width share one height here, so
        // writing the file again leaves the same picture at that path; a new case with another
        // height would change it.
        const std::string path = WriteImage(m_dir, "crop" + std::to_string(c.width) + ".png", c.width, c.height, "rgb",
                                            8, MakeRgb8(c.width, c.height));
        mnImage image = mnImage::Create(path);
        ASSERT_TRUE(image.IsOpen());
        CropRect crop;
        crop.SetRelative(c.fractions);
        ASSERT_TRUE(image.GetTransform().SetCropRect(crop));
        image.GetTransform().SetAspectRatio(c.aspect);
        Orient(image, c.orientation);
        // The crop is given in source pixels, so it must come before the orientation. "+repage"
        // drops the canvas offset that "-crop" leaves behind, so the later operations work on the
        // cropped area alone.
        std::vector<std::string> operations{"-crop", c.geometry, "+repage"};
        operations.insert(operations.end(), kMagickOrientation[c.orientation].begin(),
                          kMagickOrientation[c.orientation].end());
        EXPECT_EQ(ReadAllLines(image, PixelFormat(20)), Magick(path, operations, 8, "bgr"));
    }
}

TEST_F(SourceImageTest, QuarterTurnSwapsTheSizeAndStartsAtTheBottomLeft)
{
    const std::string samples = MakeRgb8(300, 200);
    const std::string path = WriteImage(m_dir, "wide.png", 300, 200, "rgb", 8, samples);
    mnImage image = mnImage::Create(path);
    ASSERT_TRUE(image.IsOpen());
    image.GetTransform().SetFlipRotate(false, 90);
    EXPECT_EQ(image.GetCroppedSize(), (SourceImageSize{200, 300}));
    EXPECT_EQ(image.GetSize(), (SourceImageSize{200, 300}));
    EXPECT_EQ(image.GetWidth(), 300);  // the description stays untransformed
    const qm::BasicImageInfo info = image.GetImageInfo(true);
    EXPECT_EQ(info.GetWidth(), 200);
    EXPECT_EQ(info.GetHeight(), 300);

    ASSERT_TRUE(image.PrepareLines(PixelFormat(20), false));
    const uint8_t* pixel = image.GetLine(0, 0, 1);
    ASSERT_NE(pixel, nullptr);
    // This is sample 179100, where the picture holds R 7, G 140 and B 15. Line format 20 delivers
    // blue first, so the three checks expect 15, 140, 7.
    const size_t at = size_t(199 * 300 + 0) * 3;  // source pixel (0, 199), stored R, G, B
    EXPECT_EQ(pixel[0], uint8_t(samples[at + 2]));
    EXPECT_EQ(pixel[1], uint8_t(samples[at + 1]));
    EXPECT_EQ(pixel[2], uint8_t(samples[at + 0]));
}

TEST_F(SourceImageTest, LinesFollowWhicheverImageWasPreparedLast)
{
    const std::string pathA = WriteImage(m_dir, "a.png", 7, 5, "rgb", 8, MakeRgb8(7, 5));
    const std::string pathB = WriteImage(m_dir, "b.png", 5, 7, "rgb", 8, MakeRgb8(5, 7));
    mnImage a = mnImage::Create(pathA);
    mnImage b = mnImage::Create(pathB);
    // Turned, the 5 x 7 picture has the same 7 x 5 size as the first one. Lines left over from the
    // wrong image would have the right length, and only their pixels would give them away.
    b.GetTransform().SetFlipRotate(true, 90);
    const std::string expectedA = Magick(pathA, {}, 8, "bgr");
    const std::string expectedB = Magick(pathB, kMagickOrientation[5], 8, "bgr");
    // The second round returns to the first image after the other has been prepared, which a
    // single round would not test.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ReadAllLines(a, PixelFormat(20)), expectedA);
        EXPECT_EQ(ReadAllLines(b, PixelFormat(20)), expectedB);
    }
    // A copy with its own transform shares the caches but gets its own lines.
    mnImage turned = a;
    // Turning the copy must leave the original's transform alone, which the last check confirms by
    // reading the original again.
    turned.GetTransform().SetFlipRotate(false, 180);
    EXPECT_EQ(ReadAllLines(turned, PixelFormat(20)), Magick(pathA, kMagickOrientation[2], 8, "bgr"));
    EXPECT_EQ(ReadAllLines(a, PixelFormat(20)), expectedA);
}

TEST_F(SourceImageTest, EmptyCropsAreRefusedOnAnOpenedImageWhicheverWayTheyCome)
{
    const std::string path = WriteImage(m_dir, "hundred.png", 100, 100, "rgb", 8, MakeRgb8(100, 100));
    mnImage image = mnImage::Create(path);
    ASSERT_TRUE(image.IsOpen());
    // Created after the image is open, so that the count of records below covers the refused crops
    // and nothing from opening the file.
    LogCapture log;
    CropRect thin;
    // A thousandth of 100 pixels is 0.1 pixel, which rounds to a width of 0.
    thin.SetRelative(IxaRectF(0, 0, 0.001f, 1));
    EXPECT_FALSE(image.GetTransform().SetCropRect(thin));
    // The strings give left, top, width and height: no area at all, a start beyond the right edge,
    // and the thin strip again. With the call above that makes the four expected records.
    for (const char* text : {"0;0;0;0", "1.5;0;1;1", "0;0;0.001;1"})
        EXPECT_FALSE(image.GetTransform().SetCropRectFromString(text)) << text;
    EXPECT_EQ(image.GetSize(), (SourceImageSize{100, 100}));
    EXPECT_EQ(image.GetCroppedSize(), (SourceImageSize{100, 100}));
    EXPECT_FALSE(image.GetTransform().IsCropSet());
    ASSERT_EQ(log.records().size(), 4u);
    for (const auto& record : log.records())
        EXPECT_EQ(record.text, "The crop selection is empty.");
    // A refused crop leaves no trace in the transform's option text either.
    EXPECT_EQ(image.GetTransform().GetOptionText(), "");
}

TEST_F(SourceImageTest, MissingOrUnreadableSourcesGiveAnEmptyImage)
{
    const std::string text = m_dir.File("notes.png");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before Create reads it. The .png name makes the content, not the extension, the reason for
    // the failure.
    std::ofstream(text) << "not an image at all";
    for (const std::string& path : {m_dir.File("missing.png"), text}) {
        SCOPED_TRACE(path);
        LogCapture log;
        const mnImage image = mnImage::Create(path);
        EXPECT_FALSE(image.IsOpen());
        EXPECT_TRUE(log.HasError("Could not open file '" + path + "'.", "Create"));
        EXPECT_EQ(image.GetSize(), SourceImageSize());
        EXPECT_EQ(image.GetCroppedSize(), SourceImageSize());
        // A copy of an empty image is just as empty: it gives no lines and has a file size of 0.
        mnImage copy = image;
        EXPECT_FALSE(copy.PrepareLines(PixelFormat(20), false));
        EXPECT_EQ(copy.GetFileSize(), 0);
    }
}

TEST_F(SourceImageTest, DescriptionFileSizeAndSourceAssignment)
{
    const std::string path = WriteImage(m_dir, "desc.png", 9, 4, "rgb", 8, MakeRgb8(9, 4),
                                        {"-units", "PixelsPerInch", "-density", "150"});
    const std::string otherPath = WriteImage(m_dir, "other.png", 3, 3, "rgb", 8, MakeRgb8(3, 3));
    mnImage image = mnImage::Create(path);
    ASSERT_TRUE(image.IsOpen());
    // The stream is opened at its end, so its position is the file's length in bytes.
    EXPECT_EQ(image.GetFileSize(), int64_t(std::ifstream(path, std::ios::binary | std::ios::ate).tellg()));
    // PNG stores whole pixels per metre, and 150 per inch is about 5905.5 of them. The value read
    // back is therefore slightly off, and the comparison needs a tolerance.
    EXPECT_NEAR(image.GetInfo().GetXResolutionDpi(), 150.0, 0.5);

    ASSERT_TRUE(image.GetTransform().SetCropRectFromString("0;0;0.5;1"));  // 5 x 4 (4.5 rounds up)
    // Three quarter turns exchange the sides of the 5 x 4 crop, hence the 4 x 5 expected from the
    // description below.
    image.GetTransform().SetFlipRotate(false, 270);
    const qm::ImageInfo full = image.GetFullImageInfo(true);
    EXPECT_EQ(full.GetWidth(), 4);
    EXPECT_EQ(full.GetHeight(), 5);
    EXPECT_NEAR(full.GetXResolutionDpi(), 150.0, 0.5);
    EXPECT_EQ(image.GetImageInfo(false).GetWidth(), 4);

    // The same source keeps the receiver's transform; another source is taken whole.
    mnImage same = mnImage::Create(path);
    // The new object was opened separately and has no crop or turn of its own, so those found
    // afterwards can only be the receiver's.
    image.SetSource(same);
    EXPECT_EQ(image.GetTransform().GetQuarterTurns(), 3);
    EXPECT_TRUE(image.GetTransform().IsCropSet());
    mnImage other = mnImage::Create(otherPath);
    image.SetSource(other);
    EXPECT_EQ(image.GetPath(), wxString(otherPath));
    EXPECT_EQ(image.GetTransform().GetQuarterTurns(), 0);
    EXPECT_EQ(image.GetSize(), (SourceImageSize{3, 3}));

    // Assigning an image without description keeps the receiver's.
    mnImage described = mnImage::Create(path);
    // The image is closed by this but still reports the old width of 9, so a width above zero
    // doesn't mean that an image is open.
    described = mnImage();
    EXPECT_FALSE(described.IsOpen());
    EXPECT_EQ(described.GetWidth(), 9);
}

}  // namespace

/*
 * Checks how crop, aspect ratio, flip and quarter turns combine into the pixel rectangle, the hash
 * and the option text of an ImageTransform. Many tests are tables: each row starts from a fresh
 * transform, applies its settings and compares the outcome with fixed values. A refused crop must
 * log one error and leave the transform as it was, which LogCapture makes visible. The last test
 * joins a source's starting orientation with the user's own turns by following one corner pixel.
 */
#include "documents/image_transform.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "image/image_info.h"

namespace {

// Collects the log records of one test, errors marked as such.
class LogCapture : public wxLog {
public:
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }
    // Swaps the records out, so each call returns only what was logged since the previous one.
    // Tests also call it just to discard earlier messages.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(m_messages);
        return taken;
    }

protected:
    // This override receives the bare text before wxLog adds a time stamp, so tests can compare
    // whole messages for equality.
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        // In wxLog a lower level is more severe, so errors and fatal errors stay unmarked and
        // anything milder gets the prefix, which makes an exact comparison fail.
        m_messages.push_back((level <= wxLOG_Error ? "" : "(not an error) ") + text.ToStdString());
    }

private:
    wxLog* m_previous;
    std::vector<std::string> m_messages;
};

qm::BasicImageInfo Description(int width, int height)
{
    qm::BasicImageInfo info;
    info.Set(width, height, PixelFormat(20), 72.0, 72.0);
    return info;
}

// A size of 0 x 0 is used for the state in which no image size is known yet.
ImageTransform ForImage(int width, int height)
{
    ImageTransform transform;
    transform.Reset(Description(width, height));
    return transform;
}

// Builds the crop in fractions of the image, so 0.5 means half the width or height whatever the
// pixel size.
CropRect Fractions(float x, float y, float w, float h)
{
    CropRect crop;
    crop.SetRelative(IxaRectF(x, y, w, h));
    return crop;
}

::testing::AssertionResult SameRect(const IxaRect& actual, const IxaRect& expected)
{
    // Returns an assertion result rather than a bool, so a failed EXPECT_TRUE prints both
    // rectangles.
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.x << ", " << actual.y << ", " << actual.width << ", "
                                         << actual.height << "), expected (" << expected.x << ", " << expected.y
                                         << ", " << expected.width << ", " << expected.height << ")";
}

TEST(ImageTransformTest, StartsUntransformedAndResetTakesTheImageSize)
{
    ImageTransform transform;
    EXPECT_TRUE(SameRect(transform.GetPixelCrop(), IxaRect(0, 0, 0, 0)));
    EXPECT_FALSE(transform.IsCropSet());
    EXPECT_EQ(transform.GetCrop().rect, IxaRectF(0, 0, 1, 1));
    // Zero or less stands for no aspect constraint.
    EXPECT_LE(transform.GetAspectRatio(), 0.0);
    EXPECT_EQ(transform.GetOptionText(), "");

    // Flip, turn, crop and ratio are all set first, so the checks after Reset show that each of
    // them is dropped and only the new size remains.
    transform.SetFlipRotate(true, 90);
    ASSERT_TRUE(transform.SetCropRect(Fractions(0.5f, 0.5f, 0.5f, 0.5f)));
    transform.SetAspectRatio(2.0);
    transform.Reset(Description(300, 200));
    EXPECT_TRUE(SameRect(transform.GetCropRect(), IxaRect(0, 0, 300, 200)));
    EXPECT_FALSE(transform.IsFlipped());
    EXPECT_EQ(transform.GetQuarterTurns(), 0);
    EXPECT_FALSE(transform.IsCropSet());
    // The default transform has no size and this one is 300 x 200; equal hashes show that the size
    // is left out.
    EXPECT_EQ(transform.GetHash(), ImageTransform().GetHash());

    // Unlike Reset, Clear forgets the image size as well, so the pixel crop is empty again.
    transform.Clear();
    EXPECT_TRUE(SameRect(transform.GetPixelCrop(), IxaRect(0, 0, 0, 0)));
    EXPECT_EQ(transform.GetImageWidth(), 0);
}

TEST(ImageTransformTest, PixelCropRoundsEachProductAndStaysInsideTheImage)
{
    // Each product is rounded by itself: 101 * 0.25 = 25.25 becomes 25 and 101 * 0.5 = 50.5
    // becomes 51. A start of -0.2 on 100 pixels gives -20, and with a width of 50 the crop ends at
    // 30, so cutting at 0 leaves x 0 and width 30.
    struct Case {
        int width, height;
        IxaRectF fractions;
        IxaRect pixels;
    } const cases[] = {
        {101, 101, {0.25f, 0.25f, 0.5f, 0.5f}, {25, 25, 51, 51}},
        // x and width each round up: 51 + 51 would end one pixel past the 101-pixel image.
        {101, 101, {0.5f, 0.5f, 0.5f, 0.5f}, {51, 51, 50, 50}},
        {100, 50, {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 100, 50}},
        // Partly outside on either side: cut to the image.
        {100, 100, {-0.2f, 0.9f, 0.5f, 0.5f}, {0, 90, 30, 10}},
        {7, 5, {2.0f / 7, 0.2f, 3.0f / 7, 0.6f}, {2, 1, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.fractions.x);
        ImageTransform transform = ForImage(c.width, c.height);
        ASSERT_TRUE(transform.SetCropRect(Fractions(c.fractions.x, c.fractions.y, c.fractions.width, c.fractions.height)));
        EXPECT_TRUE(transform.IsCropSet());
        EXPECT_TRUE(SameRect(transform.GetPixelCrop(), c.pixels));
        // With no aspect ratio set, the final crop is the chosen pixel crop unchanged.
        EXPECT_TRUE(SameRect(transform.GetCropRect(), c.pixels));
    }
}

TEST(ImageTransformTest, CropsWithoutAWholePixelAreRefusedAndChangeNothing)
{
    LogCapture log;
    struct Case {
        // Emptiness is judged after rounding and cutting: a width of 0.001 on 100 pixels is 0.1
        // and becomes 0. A start of 0.996 becomes pixel 100, which is already past the last one,
        // so the rounded width of 1 cannot help.
        const char* what;
        int width, height;  // 0: no image size known yet
        IxaRectF fractions;
    } const cases[] = {
        {"all zero", 100, 100, {0, 0, 0, 0}},
        {"rounds to zero width", 100, 100, {0, 0, 0.001f, 1}},
        {"rounds to zero height", 100, 100, {0, 0, 1, 0.004f}},
        {"wholly right of the image", 100, 100, {1.5f, 0, 0.5f, 1}},
        {"starts on the last edge", 100, 100, {0.996f, 0, 0.01f, 1}},
        {"negative width", 100, 100, {0.5f, 0, -0.25f, 1}},
        {"not a number", 100, 100, {0, 0, std::numeric_limits<float>::quiet_NaN(), 1}},
        {"empty without an image", 0, 0, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageTransform transform = ForImage(c.width, c.height);
        // A valid crop goes in first, so that a refused one has something to damage; the rectangle
        // and hash taken here must survive.
        ASSERT_TRUE(transform.SetCropRect(Fractions(0.1f, 0.1f, 0.5f, 0.5f)));
        const IxaRect before = transform.GetCropRect();
        const uint32_t hash = transform.GetHash();
        log.Take();
        EXPECT_FALSE(transform.SetCropRect(Fractions(c.fractions.x, c.fractions.y, c.fractions.width, c.fractions.height)));
        // Exactly one record, and without the prefix, so it was logged as an error.
        EXPECT_EQ(log.Take(), std::vector<std::string>{"The crop selection is empty."});
        EXPECT_TRUE(SameRect(transform.GetCropRect(), before));
        EXPECT_EQ(transform.GetHash(), hash);
    }
    // Without an image size a rectangle with area is taken as it stands.
    ImageTransform unsized;
    EXPECT_TRUE(unsized.SetCropRect(Fractions(0.25f, 0.25f, 0.5f, 0.5f)));
    EXPECT_EQ(unsized.GetCrop().rect, IxaRectF(0.25f, 0.25f, 0.5f, 0.5f));
    EXPECT_TRUE(log.Take().empty());
}

TEST(ImageTransformTest, AspectConstraintCutsTheLargestCentredRectangle)
{
    // The ratio is width over height. For 300 x 100 and 6.0 the full width gives a height of 50,
    // centred at (100 - 50) / 2 = 25. For 10 x 10 and 1000.0 the height would be 0.01, is kept at
    // 1, and the centred 4.5 rounds to 5.
    struct Case {
        int width, height;
        double aspect;
        int turns;
        IxaRect crop;
    } const cases[] = {
        {400, 400, 2.0, 0, {0, 100, 400, 200}},
        // The output is turned, so the crop is cut with the inverse ratio.
        {400, 400, 2.0, 1, {100, 0, 200, 400}},
        {400, 400, 2.0, 2, {0, 100, 400, 200}},
        {300, 100, 1.0, 0, {100, 0, 100, 100}},
        {300, 100, 6.0, 0, {0, 25, 300, 50}},
        // Extreme ratios keep at least one pixel.
        {10, 10, 1000.0, 0, {0, 5, 10, 1}},
        {10, 10, 0.0001, 0, {5, 0, 1, 10}},
        {400, 300, -1.0, 1, {0, 0, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " aspect " << c.aspect << " turns " << c.turns);
        ImageTransform transform = ForImage(c.width, c.height);
        transform.SetAspectRatio(c.aspect);
        // The turn comes after the ratio, so the crop has to follow later changes and cannot be
        // settled in SetAspectRatio.
        transform.Rotate(c.turns, false);
        EXPECT_TRUE(SameRect(transform.GetCropRect(), c.crop));
        // The same crop in fractions of the image.
        const CropRect effective = transform.GetEffectiveCrop();
        // Pixel values are rounded, so a fraction may be off by half a pixel; the extra 0.01
        // absorbs floating-point error.
        EXPECT_NEAR(effective.rect.x * c.width, c.crop.x, 0.51);
        EXPECT_NEAR(effective.rect.y * c.height, c.crop.y, 0.51);
        // A side held at one pixel is left out: 0.01 raised to 1 differs by 0.99, far more than
        // the tolerance.
        if (c.crop.width > 1 && c.crop.height > 1) {
            EXPECT_NEAR(effective.rect.width * c.width, c.crop.width, 0.51);
            EXPECT_NEAR(effective.rect.height * c.height, c.crop.height, 0.51);
        }
    }

    // Within a chosen crop, off-centre through the relative rectangle, clamped to the crop.
    ImageTransform transform = ForImage(400, 400);
    ASSERT_TRUE(transform.SetCropRect(Fractions(0.25f, 0.0f, 0.5f, 1.0f)));  // 100, 0, 200, 400
    // The ratio is applied inside the 200 x 400 crop, giving a 200 x 200 square centred at y =
    // (400 - 200) / 2 = 100.
    transform.SetAspectRatio(1.0);
    EXPECT_TRUE(SameRect(transform.GetCropRect(), IxaRect(100, 100, 200, 200)));
    // The relative rectangle lies at the top of the crop, so the square moves up from y 100 to 0.
    // Its size still comes from the ratio, not from this rectangle.
    transform.SetRelativeRect(IxaRectD(0, 0, 1, 0.2));
    EXPECT_TRUE(SameRect(transform.GetCropRect(), IxaRect(100, 0, 200, 200)));
}

TEST(ImageTransformTest, AnglesRoundToQuarterTurns)
{
    // Angles go to the nearest quarter turn and then wrap: 44 and 46 fall on either side of 45,
    // 315 rounds up to a full turn and becomes 0, and -90 becomes 270.
    struct Case {
        float angle;
        float stored;
    } const cases[] = {{0, 0}, {100, 90}, {315, 0}, {180, 180}, {-90, 270}, {44, 0}, {46, 90}, {270, 270}, {720, 0}};
    for (const Case& c : cases) {
        ImageTransform transform;
        transform.SetFlipRotate(true, c.angle);
        EXPECT_EQ(transform.GetRotation(), c.stored) << c.angle;
        EXPECT_TRUE(transform.IsFlipped());
        // The orientation number is the count of quarter turns plus 4 when flipped, so 270 degrees
        // with a flip is 3 + 4 = 7.
        EXPECT_EQ(transform.GetOrientation(), int(c.stored / 90) + 4);
    }

    ImageTransform transform;
    // Turns add up and wrap at four, and true toggles the flip: 0 + 1 is 90 degrees, + 3 is 0 and
    // flipped, - 1 is 270 and still flipped, + 6 makes 9, which is 90 and no longer flipped.
    EXPECT_EQ(transform.Rotate(1, false), 90.0f);
    EXPECT_EQ(transform.Rotate(3, true), 0.0f);
    EXPECT_TRUE(transform.IsFlipped());
    EXPECT_EQ(transform.Rotate(-1, false), 270.0f);
    EXPECT_EQ(transform.Rotate(6, true), 90.0f);
    EXPECT_FALSE(transform.IsFlipped());
}

TEST(ImageTransformTest, MapRectTurnsBetweenStoredAndDisplayedOrientation)
{
    ImageTransform turned;
    turned.SetFlipRotate(false, 90);
    // A last argument of 0 maps from stored to displayed and 1 maps back. After a clockwise turn
    // the left half of the stored image is the upper half on display.
    const IxaRectD shown = turned.MapRect(IxaRectD(0, 0, 0.5, 1), 0);
    EXPECT_EQ(shown, IxaRectD(0, 0, 1, 0.5));
    EXPECT_EQ(turned.MapRect(shown, 1), IxaRectD(0, 0, 0.5, 1));

    // The left quarter of the stored image, displayed in every orientation, and back again.
    struct Case {
        bool flip;
        float angle;
        IxaRectD displayed;
    } const cases[] = {
        {false, 0, {0, 0, 0.25, 1}},   {false, 90, {0, 0, 1, 0.25}},  {false, 180, {0.75, 0, 0.25, 1}},
        {false, 270, {0, 0.75, 1, 0.25}}, {true, 0, {0.75, 0, 0.25, 1}}, {true, 90, {0, 0.75, 1, 0.25}},
        {true, 180, {0, 0, 0.25, 1}},  {true, 270, {0, 0, 1, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flip << " " << c.angle);
        ImageTransform transform;
        transform.SetFlipRotate(c.flip, c.angle);
        const IxaRectD mapped = transform.MapRect(IxaRectD(0, 0, 0.25, 1), 0);
        EXPECT_EQ(mapped, c.displayed);
        // Mapping back must undo both steps in reverse order. Quarters are exact in binary, so no
        // tolerance is needed.
        EXPECT_EQ(transform.MapRect(mapped, 1), IxaRectD(0, 0, 0.25, 1));
    }
}

TEST(ImageTransformTest, HashFollowsTheTransformButNotThePixelSize)
{
    const uint32_t plain = ForImage(100, 100).GetHash();
    EXPECT_EQ(ForImage(640, 480).GetHash(), plain);

    // Gathers one hash for each kind of change; the loops below compare every pair, so no setting
    // may be left out of the hash or be mistaken for another.
    std::vector<uint32_t> hashes{plain};
    ImageTransform flipped = ForImage(100, 100);
    flipped.SetFlipRotate(true, 0);
    hashes.push_back(flipped.GetHash());
    ImageTransform turned = ForImage(100, 100);
    turned.SetFlipRotate(false, 90);
    hashes.push_back(turned.GetHash());
    ImageTransform cropped = ForImage(100, 100);
    ASSERT_TRUE(cropped.SetCropRect(Fractions(0.1f, 0, 0.5f, 1)));
    hashes.push_back(cropped.GetHash());
    ImageTransform aspect = ForImage(100, 100);
    aspect.SetAspectRatio(1.5);
    hashes.push_back(aspect.GetHash());
    // Copied from the transform with a ratio, because the relative rectangle only counts when a
    // ratio is set.
    ImageTransform relative = aspect;
    relative.SetRelativeRect(IxaRectD(0, 0, 0.5, 0.5));
    hashes.push_back(relative.GetHash());
    for (size_t i = 0; i < hashes.size(); ++i)
        for (size_t j = i + 1; j < hashes.size(); ++j)
            EXPECT_NE(hashes[i], hashes[j]) << i << " " << j;

    // Without an aspect the relative rectangle plays no part.
    ImageTransform free = ForImage(100, 100);
    free.SetRelativeRect(IxaRectD(0, 0, 0.5, 0.5));
    EXPECT_EQ(free.GetHash(), plain);
    // The same crop on a differently sized image hashes the same.
    ImageTransform croppedLarge = ForImage(1000, 700);
    // The hash must use the fractions, since the pixel crops of 100 x 100 and 1000 x 700 differ.
    ASSERT_TRUE(croppedLarge.SetCropRect(Fractions(0.1f, 0, 0.5f, 1)));
    EXPECT_EQ(croppedLarge.GetHash(), cropped.GetHash());
}

TEST(ImageTransformTest, OptionTextListsCropFlipAndRotation)
{
    // Options come in the order crop, flip, rotation, each followed by a space, and a part that is
    // not set leaves no text. A crop of the full image is still written because it was set.
    // Fractions keep up to seven significant digits, so 0.12345678 becomes 0.1234568.
    struct Case {
        bool crop;
        IxaRectF fractions;
        bool flip;
        float angle;
        const char* text;
    } const cases[] = {
        {false, {}, false, 0, ""},
        {false, {}, true, 270, "--fliphorz --rotate=\"270.00\" "},
        {false, {}, false, 90, "--rotate=\"90.00\" "},
        {true, {0, 0, 1, 1}, false, 0, "--crop=\"0;0;1;1\" "},
        {true, {0.25f, 0.5f, 0.5f, 0.125f}, true, 180, "--crop=\"0.25;0.5;0.5;0.125\" --fliphorz --rotate=\"180.00\" "},
        {true, {0.1f, 0.3333333f, 0.6f, 0.12345678f}, false, 0, "--crop=\"0.1;0.3333333;0.6;0.1234568\" "},
    };
    for (const Case& c : cases) {
        ImageTransform transform = ForImage(1000, 1000);
        if (c.crop) {
            ASSERT_TRUE(transform.SetCropRect(Fractions(c.fractions.x, c.fractions.y, c.fractions.width, c.fractions.height)));
        }
        transform.SetFlipRotate(c.flip, c.angle);
        EXPECT_EQ(transform.GetOptionText(), c.text);
    }
}

TEST(ImageTransformTest, CropOptionTextIsReadBackOrRefusedWithItsMessage)
{
    LogCapture log;
    // A wrong number of fields gives the "Invalid2" message, while an empty, non-numeric or
    // negative field gives "Invalid". Values past the image are cut: 0.5 with width 1 is stored
    // with width 0.5. If nothing is left, or 0.001 of 100 pixels rounds to 0, the empty-crop
    // message applies.
    struct Case {
        const char* text;
        bool accepted;
        IxaRectF stored;
        const char* message;  // "" for none
    } const cases[] = {
        {"0;0;1", false, {}, "Invalid2 rectangle format (\"0;0;1\")"},
        {"0;0;1;1;1", false, {}, "Invalid2 rectangle format (\"0;0;1;1;1\")"},
        {"", false, {}, "Invalid2 rectangle format (\"\")"},
        {"0;0;;1", false, {}, "Invalid rectangle format (\"0;0;;1\")"},
        {"0;x;1;1", false, {}, "Invalid rectangle format (\"0;x;1;1\")"},
        {"0;0;-1;1", false, {}, "Invalid rectangle format (\"0;0;-1;1\")"},
        {"0;0;2;1", true, {0, 0, 1, 1}, ""},
        {"0.25;0.5;0.5;0.25", true, {0.25f, 0.5f, 0.5f, 0.25f}, ""},
        {"0.5;0;1;1", true, {0.5f, 0, 0.5f, 1}, ""},
        {"0;0;0;0", false, {}, "The crop selection is empty."},
        {"2;2;1;1", false, {}, "The crop selection is empty."},
        {"0;0;0.001;1", false, {}, "The crop selection is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ImageTransform transform = ForImage(100, 100);
        ASSERT_TRUE(transform.SetCropRect(Fractions(0.1f, 0.2f, 0.3f, 0.4f)));
        // A full copy, so that a refused text can be shown to leave both the fractions and the
        // pixel crop alone.
        const ImageTransform before = transform;
        log.Take();
        EXPECT_EQ(transform.SetCropRectFromString(c.text), c.accepted);
        const std::vector<std::string> messages = log.Take();
        if (*c.message)
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(messages.empty());
        if (c.accepted) {
            EXPECT_EQ(transform.GetCrop().rect, c.stored);
            EXPECT_TRUE(transform.IsCropSet());
            // The text carries four fractions only, so reading it must not alter this field.
            EXPECT_EQ(transform.GetCrop().absolute, before.GetCrop().absolute);
        } else {
            EXPECT_EQ(transform.GetCrop().rect, before.GetCrop().rect);
            EXPECT_TRUE(SameRect(transform.GetPixelCrop(), before.GetPixelCrop()));
        }
    }

    // What the option text writes, the reader takes back.
    ImageTransform written = ForImage(1000, 1000);
    ASSERT_TRUE(written.SetCropRect(Fractions(0.125f, 0.3333333f, 0.5f, 0.6f)));
    const wxString text = written.GetOptionText();
    // The crop is the only option in this text, so the part between the first two quotes is its
    // value.
    const wxString value = text.AfterFirst('"').BeforeFirst('"');
    ImageTransform read = ForImage(1000, 1000);
    ASSERT_TRUE(read.SetCropRectFromString(value));
    // A third is written as 0.3333333; equal text after reading shows that the shortened digits
    // lose nothing that a second write would reveal.
    EXPECT_EQ(read.GetOptionText(), text);
    EXPECT_TRUE(SameRect(read.GetPixelCrop(), written.GetPixelCrop()));
}

}  // namespace

// A source that starts turned or mirrored (its Exif orientation) stands that way untransformed and
// after a reset; the user's flips and turns apply on top of it, as ImageMagick's -auto-orient followed
// by -flop and -rotate would: the whole way from the stored pixels is checked on the image's corner
// pixel. The command-line text holds the user's part only, with the crop in fractions of the image as
// it starts, and reads back to the same transform.
TEST(ImageTransformTest, TheStartingOrientationComesFirstAndTheUsersTurnsOnTop)
{
    // Where stored pixel (0, 0) of a 4 x 2 image lands under "mirror, then q clockwise turns".
    const auto corner = [](bool flip, int q) {
        // Mirroring a 4-pixel row moves column 0 to column 3; the mirror is applied before any
        // turn.
        int x = flip ? 3 : 0, y = 0, w = 4, h = 2;
        for (int i = 0; i < q; ++i) {
            // A clockwise turn sends (x, y) in an image of height h to (h - 1 - y, x), so (0, 0)
            // of the 4 x 2 image lands on (1, 0). The image is then 2 x 4, and without the swap
            // below the next turn would use the wrong height.
            const int turned = h - 1 - y;
            y = x;
            x = turned;
            std::swap(w, h);
        }
        return std::make_pair(x, y);
    };
    for (int value = 1; value <= 8; ++value) {
        bool startFlip = false;
        int startTurns = 0;
        // Exif values run from 1 to 8; 1 is the upright one, for which the function returns false.
        EXPECT_EQ(ImageTransform::OrientationOfExifValue(value, startFlip, startTurns), value != 1);
        for (const bool userFlip : {false, true})
            for (int userTurns = 0; userTurns < 4; ++userTurns) {
                SCOPED_TRACE(::testing::Message() << "orientation " << value << ", flip " << userFlip << ", turns "
                                                  << userTurns);
                ImageTransform transform = ForImage(4, 2);
                // The two parts are set separately: the start comes from the source, and
                // SetFlipRotate then replaces the user's part alone.
                transform.SetStartingOrientation(startFlip, startTurns);
                transform.SetFlipRotate(userFlip, float(userTurns * 90));
                // The start's landing place, then the user's mirror and turns on an image of the
                // started size.
                auto start = corner(startFlip, startTurns);
                // An odd number of starting turns swaps the sides, so the user's mirror and turns
                // work on a 2 x 4 image.
                int w = (startTurns & 1) ? 2 : 4, h = (startTurns & 1) ? 4 : 2;
                int x = userFlip ? w - 1 - start.first : start.first, y = start.second;
                for (int i = 0; i < userTurns; ++i) {
                    const int turned = h - 1 - y;
                    y = x;
                    x = turned;
                    std::swap(w, h);
                }
                // The combined flip and turns, applied to the stored pixel in one go, must end
                // where the two stages did. For one starting turn and a user flip, the pixel goes
                // to (1, 0) and is mirrored to (0, 0); a mirror followed by three turns reaches
                // (0, 0) as well.
                EXPECT_EQ(corner(transform.IsFlipped(), transform.GetQuarterTurns()), std::make_pair(x, y));
                EXPECT_EQ(transform.IsUserFlipped(), userFlip);
                EXPECT_EQ(transform.GetUserQuarterTurns(), userTurns);

                ASSERT_TRUE(transform.SetCropRectFromString("0;0;0.5;1"));
                const wxString text = transform.GetOptionText();
                EXPECT_TRUE(text.StartsWith("--crop=\"0;0;0.5;1\" ")) << text;
                ImageTransform again = ForImage(4, 2);
                // The option text does not contain the starting orientation, so a reader has to
                // set it from the source again before applying the user's part.
                again.SetStartingOrientation(startFlip, startTurns);
                again.SetFlipRotate(text.Contains("--fliphorz"), float(userTurns * 90));
                ASSERT_TRUE(again.SetCropRectFromString("0;0;0.5;1"));
                EXPECT_EQ(again.GetHash(), transform.GetHash());
                EXPECT_EQ(again.GetOptionText(), text);
            }
        ImageTransform reset = ForImage(4, 2);
        reset.SetStartingOrientation(startFlip, startTurns);
        // Adds a user turn and flip, so that Reset has something to remove while keeping the
        // starting orientation.
        reset.Rotate(1, true);
        reset.Reset(Description(4, 2));
        EXPECT_EQ(reset.IsFlipped(), startFlip);
        EXPECT_EQ(reset.GetQuarterTurns(), startTurns);
        // The starting orientation is still in effect, yet it is not the user's doing and so
        // leaves the text empty.
        EXPECT_EQ(reset.GetOptionText(), "");
    }
}

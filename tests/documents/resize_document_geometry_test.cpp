// The resize document's output geometry on real source files.
#include <cmath>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "documents/resize_document.h"
#include "resize_document_fixture.h"

namespace {

// Sets size requests, aspect modes, crops and turns on documents with real JPEG sources and checks
// the pixel size, print size and resolution that result. Prepare takes a Source, a mode and a list
// of Request entries and returns a document in a known state; a test then applies an operation and
// reads the outcome through the getters. Most tests are tables with one expected result per row.
// Loops from 0 to 5 walk the six size dimensions, to count which are set as well as to compare
// values.
struct Request {
    SizeDimension dimension;
    SizeUnit unit;
    double value;
};

// The density goes into the JPEG and gives the print size when nothing else is set: 4000 pixels at
// 300 are 13.333 inches.
struct Source {
    int width;
    int height;
    int dpi;
};

// Image files are shared by the whole program, but the documents belong to one fixture object, so
// what a test does to a document does not reach the next test.
class DocumentGeometryTest : public ResizeDocumentTest {
protected:
    // One document per source, made once per test.
    FilterDoc& DocumentFor(const Source& source)
    {
        // The density is part of the key because the same pixel size at 72 and at 300 must give
        // two documents.
        const std::string name = std::to_string(source.width) + "x" + std::to_string(source.height) + "@" +
                                 std::to_string(source.dpi) + ".jpg";
        auto found = m_docs.find(name);
        if (found == m_docs.end()) {
            auto doc = std::make_unique<FilterDoc>();
            Open(*doc, SharedImage(source.width, source.height, source.dpi));
            found = m_docs.emplace(name, std::move(doc)).first;
        }
        return *found->second;
    }
    // Two calls for the same source within a test return the same object, so a later call also
    // resets what an earlier reference sees.
    FilterDoc& Prepare(const Source& source, AspectMode mode, const std::vector<Request>& requests)
    {
        FilterDoc& doc = DocumentFor(source);
        doc.Clear();
        // A crop or turn sits in the image's transform and is reset here on its own. Left over
        // from an earlier row, a crop to the left half would make a 4000 x 3000 source count as
        // 2000 x 3000.
        doc.GetSourceImage().GetTransform().Reset(doc.GetSourceImage().GetInfo());
        for (const Request& r : requests)
            doc.SetValue(r.dimension, r.unit, r.value);
        // The mode comes after the values because entering AspectCrop derives the crop ratio from
        // the sides already set.
        doc.SetSizeMode(mode);
        return doc;
    }

    std::map<std::string, std::unique_ptr<FilterDoc>> m_docs;
};

TEST_F(DocumentGeometryTest, SizesPrintSizesAndResolution)
{
    // A resolution set alone keeps the print size and scales the pixels: 50 % of 300 is 150, so
    // 4000 pixels become 2000 while the width stays 13.333 inches. Likewise 236.220472 pixels per
    // cm are 600 per inch, which doubles 400 to 800.
    const struct {
        const char* what;
        Source source;
        // Decides which side follows. With the width driving, 10 inches at 300 are 3000 pixels,
        // three quarters of 4000, so the height becomes 2250. In AspectInitial a side that is not
        // set keeps its source size.
        AspectMode mode;
        std::vector<Request> requests;
        // Fractions round up unless they are only a hair: 100.2 becomes 101 but 100.0000004 stays
        // 100. The print height still comes from the unrounded value, 100.2 / 300 = 0.334.
        uint32_t pixelWidth, pixelHeight;
        // In the fit-inside rows the print size is that of the requested 1000 x 1000 box, 3.333
        // inches each way, while the pixels are those of the fitted 1000 x 500 image.
        double printWidth, printHeight, dpi;  // inch, pixels per inch
        // Set once a side passes 65500. The sizes are still reported: 2000000 comes back as
        // entered, while a computed side stops at the 1000000 the fixture sets, where 1000000 % of
        // 400 would be 4000000.
        bool tooLarge;
    } cases[] = {
        {"nothing set: the source at its resolution", {4000, 3000, 300}, AspectInitial, {},
         4000, 3000, 13.333333, 10, 300, false},
        {"print width drives", {4000, 3000, 300}, AspectWidthDrives, {{DimPrintWidth, UnitInch, 10}},
         3000, 2250, 10, 7.5, 300, false},
        {"pixel width with a resolution", {4000, 3000, 72}, AspectWidthDrives,
         {{DimPixelWidth, UnitPixels, 1000}, {DimResolutionX, UnitPixelsPerInch, 300}},
         1000, 750, 3.333333, 2.5, 300, false},
        {"percent width drives", {4000, 3000, 300}, AspectWidthDrives, {{DimPixelWidth, UnitPixelPercent, 50}},
         2000, 1500, 6.666667, 5, 300, false},
        {"height drives", {4000, 3000, 300}, AspectHeightDrives, {{DimPixelHeight, UnitPixels, 600}},
         800, 600, 2.666667, 2, 300, false},
        {"initial mode: the other side stays", {4000, 3000, 300}, AspectInitial, {{DimPixelWidth, UnitPixels, 2000}},
         2000, 3000, 6.666667, 10, 300, false},
        {"stretch", {4000, 3000, 300}, AspectStretch,
         {{DimPixelWidth, UnitPixels, 100}, {DimPrintHeight, UnitCentimetre, 2.54}}, 100, 300, 0.333333, 1, 300,
         false},
        {"resolution in percent", {4000, 3000, 300}, AspectInitial, {{DimResolutionX, UnitResolutionPercent, 50}},
         2000, 1500, 13.333333, 10, 150, false},
        {"resolution per cm", {400, 300, 300}, AspectInitial, {{DimResolutionX, UnitPixelsPerCm, 236.220472}},
         800, 600, 1.333333, 1, 600, false},
        {"fit inside reduces", {4000, 2000, 300}, AspectFitInside,
         {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 1000}}, 1000, 500, 3.333333, 3.333333,
         300, false},
        {"fit inside enlarges", {500, 250, 300}, AspectFitInside,
         {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 1000}}, 1000, 500, 3.333333, 3.333333,
         300, false},
        {"rounding: a hair above a whole pixel stays", {400, 300, 300}, AspectStretch,
         {{DimPixelWidth, UnitPixels, 100.0000004}, {DimPixelHeight, UnitPixels, 100.2}}, 100, 101, 0.333333,
         0.334, 300, false},
        {"65500 is allowed", {400, 300, 300}, AspectStretch,
         {{DimPixelWidth, UnitPixels, 65500}, {DimPixelHeight, UnitPixels, 10}}, 65500, 10, 218.333333,
         0.033333, 300, false},
        {"65501 is too large", {400, 300, 300}, AspectStretch,
         {{DimPixelWidth, UnitPixels, 10}, {DimPixelHeight, UnitPixels, 65501}}, 10, 65501, 0.033333, 218.336667,
         300, true},
        {"a stored side is returned unclamped", {400, 300, 300}, AspectStretch,
         {{DimPixelWidth, UnitPixels, 2000000}, {DimPixelHeight, UnitPixels, 10}}, 2000000, 10, 3333.333333,
         0.033333, 300, true},
        {"a computed side is clamped to the limit", {400, 300, 300}, AspectWidthDrives,
         {{DimPixelWidth, UnitPixelPercent, 1000000}}, 1000000, 1000000, 3333.333333, 3333.333333, 300, true},
    };
    for (const auto& c : cases) {
        FilterDoc& doc = Prepare(c.source, c.mode, c.requests);
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(doc.GetOutputPixelSize(width, height)) << c.what;
        EXPECT_EQ(width, c.pixelWidth) << c.what;
        EXPECT_EQ(height, c.pixelHeight) << c.what;
        double printWidth = 0, printHeight = 0, dpi = 0;
        EXPECT_TRUE(doc.GetOutputPrintSize(&printWidth, UnitInch, &printHeight, UnitInch)) << c.what;
        // The tolerance is relative because the table holds rounded decimals and its print sizes
        // run from 0.033 to 3333 inches.
        EXPECT_NEAR(printWidth, c.printWidth, 1e-3 * c.printWidth) << c.what;
        EXPECT_NEAR(printHeight, c.printHeight, 1e-3 * c.printHeight) << c.what;
        EXPECT_TRUE(doc.GetOutputResolution(&dpi, UnitPixelsPerInch)) << c.what;
        // 236.220472 times 2.54 falls just short of 600, so an exact comparison would fail.
        EXPECT_NEAR(dpi, c.dpi, 1e-6 * c.dpi) << c.what;
        EXPECT_EQ(doc.IsOutputTooLarge(), c.tooLarge) << c.what;
    }
}

TEST_F(DocumentGeometryTest, ValuesInAskedUnits)
{
    // 4000 x 3000 at 300 dpi, print width 10 inch driving: 3000 x 2250 pixels, 10 x 7.5 inch.
    FilterDoc& doc = Prepare({4000, 3000, 300}, AspectWidthDrives, {{DimPrintWidth, UnitInch, 10}});
    double w = 0, h = 0;
    // Percentages are relative to the source: 3000 of 4000 and 2250 of 3000 pixels are both 75.
    ASSERT_TRUE(doc.GetOutputSize(&w, UnitPixelPercent, &h, UnitPixelPercent));
    EXPECT_DOUBLE_EQ(w, 75);
    EXPECT_DOUBLE_EQ(h, 75);
    // Each side has its own unit: 10 inches are 25.4 cm and 7.5 inches are 190.5 mm.
    ASSERT_TRUE(doc.GetOutputPrintSize(&w, UnitCentimetre, &h, UnitMillimetre));
    EXPECT_DOUBLE_EQ(w, 25.4);
    EXPECT_NEAR(h, 190.5, 1e-9);
    // h still holds 190.5 from the call above, so the 0 shows that the call writes it for an
    // unsuitable unit and still returns true.
    ASSERT_TRUE(doc.GetOutputPrintSize(&w, UnitPrintPercent, &h, UnitPixels));
    EXPECT_NEAR(w, 75, 1e-9);
    EXPECT_EQ(h, 0) << "a pixel unit is no print unit";
    double r = 0;
    ASSERT_TRUE(doc.GetOutputResolution(&r, UnitPixelsPerCm));
    EXPECT_NEAR(r, 300 / 2.54, 1e-9);
    ASSERT_TRUE(doc.GetOutputResolution(&r, UnitResolutionPercent));
    EXPECT_NEAR(r, 100, 1e-9);
    // The source's crop and turn are what the geometry sees.
    doc.GetSourceImage().GetTransform().SetFlipRotate(false, 90.0f);
    // The turned source is 3000 x 4000. The request is still 10 inches of width, 3000 pixels, so
    // the height is now 3000 * 4000 / 3000 = 4000.
    uint32_t pw = 0, ph = 0;
    ASSERT_TRUE(doc.GetOutputPixelSize(pw, ph));
    EXPECT_EQ(pw, 3000u);
    EXPECT_EQ(ph, 4000u);
}

// Crop keeps the output scale: set pixel and print sizes shrink with the image, percentages and
// resolutions stay, and the pixels that follow are those of the uncropped output's part.
TEST_F(DocumentGeometryTest, CropKeepsTheOutputScale)
{
    // The left half is kept, so widths halve and heights stay. In the first row 10 inches become
    // 5, which at 300 are 1500 pixels, and the height follows the cropped 2000 x 3000 shape to
    // 2250. In the last row the 4 inch height is untouched and gives 1200 pixels.
    const struct {
        const char* what;
        AspectMode mode;
        std::vector<Request> requests;
        std::vector<Request> after;  // every value expected set afterwards
        uint32_t pixelWidth, pixelHeight;
    } cases[] = {
        {"print width at a set resolution", AspectWidthDrives,
         {{DimPrintWidth, UnitInch, 10}, {DimResolutionX, UnitPixelsPerInch, 300}},
         {{DimPrintWidth, UnitInch, 5}, {DimResolutionX, UnitPixelsPerInch, 300}}, 1500, 2250},
        {"pixel width", AspectWidthDrives, {{DimPixelWidth, UnitPixels, 1000}}, {{DimPixelWidth, UnitPixels, 500}},
         500, 750},
        {"pixel width at a set resolution", AspectWidthDrives,
         {{DimPixelWidth, UnitPixels, 1000}, {DimResolutionX, UnitPixelsPerInch, 150}},
         {{DimPixelWidth, UnitPixels, 500}, {DimResolutionX, UnitPixelsPerInch, 150}}, 500, 750},
        {"a resolution alone scales the cropped source itself", AspectInitial,
         {{DimResolutionX, UnitPixelsPerInch, 600}}, {{DimResolutionX, UnitPixelsPerInch, 600}}, 4000, 6000},
        {"percentages stay", AspectWidthDrives, {{DimPixelWidth, UnitPixelPercent, 50}},
         {{DimPixelWidth, UnitPixelPercent, 50}}, 1000, 1500},
        {"both sides", AspectStretch,
         {{DimPixelWidth, UnitPixels, 800}, {DimPrintHeight, UnitInch, 4}},
         {{DimPixelWidth, UnitPixels, 400}, {DimPrintHeight, UnitInch, 4}}, 400, 1200},
    };
    for (const auto& c : cases) {
        FilterDoc& doc = Prepare({4000, 3000, 300}, c.mode, c.requests);
        // Has to be read before the crop is set, since afterwards GetCroppedSize gives only the
        // new size and the ratio is lost.
        const SourceImageSize before = doc.GetSourceImage().GetCroppedSize();
        CropRect left;
        left.SetRelative(IxaRectF{0.0f, 0.0f, 0.5f, 1.0f});
        ASSERT_TRUE(doc.GetSourceImage().GetTransform().SetCropRect(left));
        // The requests are scaled by the ratio of the two sizes, here 2000 / 4000 across and 3000
        // / 3000 down.
        doc.ScaleSizeForCrop(before, doc.GetSourceImage().GetCroppedSize());
        // Comparing the count as well shows that scaling has not set a dimension the table does
        // not list.
        int setCount = 0;
        for (int d = 0; d < 6; ++d)
            setCount += doc.IsSet(SizeDimension(d)) ? 1 : 0;
        EXPECT_EQ(setCount, int(c.after.size())) << c.what;
        for (const Request& r : c.after) {
            EXPECT_DOUBLE_EQ(doc.GetValue(r.dimension), r.value) << c.what << " dimension " << r.dimension;
            EXPECT_EQ(doc.GetUnit(r.dimension), r.unit) << c.what;
        }
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(doc.GetOutputPixelSize(width, height));
        EXPECT_EQ(width, c.pixelWidth) << c.what;
        EXPECT_EQ(height, c.pixelHeight) << c.what;
    }

    // A size without pixels before the crop gives no ratio to scale by.
    FilterDoc& doc = Prepare({4000, 3000, 300}, AspectWidthDrives, {{DimPixelWidth, UnitPixels, 1000}});
    doc.ScaleSizeForCrop(SourceImageSize{0, 0}, SourceImageSize{10, 10});
    EXPECT_EQ(doc.GetValue(DimPixelWidth), 1000);
}

TEST_F(DocumentGeometryTest, CropAspectFollowsTheModeAndTheOutput)
{
    FilterDoc& doc = Prepare({400, 400, 300}, AspectStretch,
                             {{DimPixelWidth, UnitPixels, 200}, {DimPixelHeight, UnitPixels, 100}});
    // Outside AspectCrop the ratio reads -1, even though both sides are set.
    EXPECT_EQ(doc.GetSourceImage().GetTransform().GetAspectRatio(), -1.0);
    // Entering the mode takes 200 / 100 = 2 as the ratio and crops the 400 x 400 source to 400 x
    // 200 at once.
    doc.SetSizeMode(AspectCrop);
    EXPECT_DOUBLE_EQ(doc.GetSourceImage().GetTransform().GetAspectRatio(), 2.0);
    EXPECT_EQ(doc.GetSourceImage().GetCroppedSize(), (SourceImageSize{400, 200}));
    doc.SetPixelHeight(UnitPixels, 400);
    // Takes up the changed height: 200 / 400 = 0.5.
    doc.UpdateCropAspect();
    EXPECT_DOUBLE_EQ(doc.GetSourceImage().GetTransform().GetAspectRatio(), 0.5);
    doc.SetSizeMode(AspectFitInside);
    EXPECT_EQ(doc.GetSourceImage().GetTransform().GetAspectRatio(), -1.0);
}

TEST_F(DocumentGeometryTest, ConstrainAndSwapSides)
{
    // Constraining and swapping work on the requests alone, so this document needs no source.
    FilterDoc doc;
    // The dimension edited last chooses the axis that is kept. The sizes of the other axis are
    // dropped, but both resolutions stay whichever axis wins.
    const struct {
        const char* what;
        SizeDimension lastEdited;
        AspectMode mode;
        std::vector<SizeDimension> left;
    } constrain[] = {
        {"pixel width edited", DimPixelWidth, AspectWidthDrives, {DimPixelWidth, DimPrintWidth, DimResolutionX, DimResolutionY}},
        {"horizontal resolution edited", DimResolutionX, AspectWidthDrives,
         {DimPixelWidth, DimPrintWidth, DimResolutionX, DimResolutionY}},
        {"print height edited", DimPrintHeight, AspectHeightDrives,
         {DimPixelHeight, DimPrintHeight, DimResolutionX, DimResolutionY}},
    };
    for (const auto& c : constrain) {
        // Sets all six again for every row, because the row before has removed two of them.
        for (int d = 0; d < 6; ++d)
            doc.SetValue(SizeDimension(d), UnitPixels, 10 + d);
        doc.SetLastEditedDimension(c.lastEdited);
        doc.ConstrainProportions();
        EXPECT_EQ(doc.GetSizeMode(), c.mode) << c.what;
        int setCount = 0;
        for (int d = 0; d < 6; ++d)
            setCount += doc.IsSet(SizeDimension(d)) ? 1 : 0;
        EXPECT_EQ(setCount, int(c.left.size())) << c.what;
        for (SizeDimension d : c.left)
            EXPECT_TRUE(doc.IsSet(d)) << c.what << " " << d;
        // A dropped dimension must lose its unit along with its value.
        for (int d = 0; d < 6; ++d) {
            if (!doc.IsSet(SizeDimension(d))) {
                EXPECT_EQ(doc.GetUnit(SizeDimension(d)), UnitNone) << c.what;
            }
        }
    }

    // Swapping after a quarter turn: values and units change places; an unset value brings no unit.
    doc.Clear();
    doc.SetValue(DimPixelWidth, UnitPixels, 800);
    doc.SetUnit(DimPixelHeight, UnitPixelPercent);   // unit without a value
    doc.SetValue(DimPrintWidth, UnitInch, 4);
    doc.SetValue(DimPrintHeight, UnitCentimetre, 9);
    doc.SetUnit(DimResolutionX, UnitPixelsPerInch);  // pair without values: untouched
    doc.SetSizeMode(AspectWidthDrives);
    doc.SwapSizeSides();
    EXPECT_FALSE(doc.IsSet(DimPixelWidth));
    // The height had a unit but no value, so its percent unit is not carried over: the width gives
    // its 800 away and keeps UnitPixels.
    EXPECT_EQ(doc.GetUnit(DimPixelWidth), UnitPixels);
    EXPECT_EQ(doc.GetValue(DimPixelHeight), 800);
    EXPECT_EQ(doc.GetUnit(DimPixelHeight), UnitPixels);
    EXPECT_EQ(doc.GetValue(DimPrintWidth), 9);
    EXPECT_EQ(doc.GetUnit(DimPrintWidth), UnitCentimetre);
    EXPECT_EQ(doc.GetValue(DimPrintHeight), 4);
    EXPECT_EQ(doc.GetUnit(DimPrintHeight), UnitInch);
    EXPECT_EQ(doc.GetUnit(DimResolutionX), UnitPixelsPerInch);
    // The mode turns with the sides, so the 800 that led as a width now leads as a height.
    EXPECT_EQ(doc.GetSizeMode(), AspectHeightDrives);
    doc.SwapSizeSides();
    EXPECT_EQ(doc.GetValue(DimPixelWidth), 800);
    EXPECT_FALSE(doc.IsSet(DimPixelHeight));
    EXPECT_EQ(doc.GetSizeMode(), AspectWidthDrives);
    // This mode has no leading side, so a swap leaves it alone.
    doc.SetSizeMode(AspectFitInside);
    doc.SwapSizeSides();
    EXPECT_EQ(doc.GetSizeMode(), AspectFitInside);
}

// A quarter turn must not lose a set resolution: a print width of 2 inch at 36 ppi on a 72 ppi source is
// 72 pixels wide; turned, the same request is the height, still 72 pixels at 36 ppi.
TEST_F(DocumentGeometryTest, QuarterTurnKeepsASetResolution)
{
    // 2 inches at 36 are 72 pixels, and the 200 x 100 shape gives a height of 36.
    FilterDoc& doc = Prepare({200, 100, 72}, AspectWidthDrives,
                             {{DimPrintWidth, UnitInch, 2}, {DimResolutionX, UnitPixelsPerInch, 36}});
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(doc.GetOutputPixelSize(width, height));
    EXPECT_EQ(width, 72u);
    EXPECT_EQ(height, 36u);

    // Turning the image does not touch the size requests; SwapSizeSides has to follow, so that the
    // 2 inches become the height of the now 100 x 200 image.
    doc.GetSourceImage().GetTransform().Rotate(1, false);
    doc.SwapSizeSides();
    // With no vertical value to exchange it with, the horizontal resolution stays where it is and
    // applies to the new height too: 2 inches at 36 are again 72 pixels.
    EXPECT_TRUE(doc.IsSet(DimResolutionX));
    EXPECT_EQ(doc.GetValue(DimResolutionX), 36);
    EXPECT_FALSE(doc.IsSet(DimResolutionY));
    ASSERT_TRUE(doc.GetOutputPixelSize(width, height));
    EXPECT_EQ(width, 36u);
    EXPECT_EQ(height, 72u);
    double resolution = 0;
    doc.GetOutputResolution(&resolution, UnitPixelsPerInch);
    EXPECT_DOUBLE_EQ(resolution, 36);

    // Two different resolutions do change places.
    doc.SetValue(DimResolutionY, UnitPixelsPerCm, 20);
    // Now both resolutions are set, so 20 per cm and 36 per inch trade places, each value with its
    // unit.
    doc.SwapSizeSides();
    EXPECT_EQ(doc.GetValue(DimResolutionX), 20);
    EXPECT_EQ(doc.GetUnit(DimResolutionX), UnitPixelsPerCm);
    EXPECT_EQ(doc.GetValue(DimResolutionY), 36);
}

TEST_F(DocumentGeometryTest, NormalizeUnitsIntoTheOfferedPair)
{
    // Absolute values are converted through the resolution in force: 5 inches at the source's 300
    // are 1500 pixels, but 2 inches at a requested 100 are 200. Percentages keep their number and
    // only change to the other pair, so 50 % of the pixel width becomes 50 % of the print width.
    const struct {
        const char* what;
        UnitGroup group;
        std::vector<Request> requests;
        std::vector<Request> after;
    } cases[] = {
        {"pixels offered: a print height becomes pixels at the source resolution", GroupPixel,
         {{DimPixelWidth, UnitPixels, 1000}, {DimPrintHeight, UnitInch, 5}},
         {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 1500}, {DimResolutionX, UnitPixelsPerInch, 300}}},
        {"print offered: a percent pixel width becomes a print percentage", GroupLength,
         {{DimPixelWidth, UnitPixelPercent, 50}}, {{DimPrintWidth, UnitPrintPercent, 50}}},
        {"pixels offered: absolute print sides become pixels", GroupPixel,
         {{DimPrintWidth, UnitInch, 2}, {DimResolutionX, UnitPixelsPerInch, 100}},
         {{DimPixelWidth, UnitPixels, 200}, {DimResolutionX, UnitPixelsPerInch, 100}}},
        {"print offered: absolute pixel sides become inches", GroupLength,
         {{DimPixelWidth, UnitPixels, 600}, {DimPixelHeight, UnitPixels, 900}},
         {{DimPrintWidth, UnitInch, 2}, {DimPrintHeight, UnitInch, 3}}},
        {"a percentage wins, an absolute value beside it is dropped", GroupPixel,
         {{DimPrintWidth, UnitPrintPercent, 25}, {DimPrintHeight, UnitInch, 3}},
         {{DimPixelWidth, UnitPixelPercent, 25}}},
        {"both pair kinds offered: absolute values stay", GroupPixelAndLength,
         {{DimPrintWidth, UnitInch, 2}}, {{DimPrintWidth, UnitInch, 2}}},
        {"resolutions offered: nothing changes", GroupResolution,
         {{DimPixelWidth, UnitPixels, 1000}, {DimPrintHeight, UnitInch, 5}},
         {{DimPixelWidth, UnitPixels, 1000}, {DimPrintHeight, UnitInch, 5}}},
    };
    for (const auto& c : cases) {
        FilterDoc& doc = Prepare({4000, 3000, 300}, AspectStretch, c.requests);
        // The choice is global, not part of the document. It is put back right after the call, so
        // neither the next row nor another test sees it.
        SetUnitChoiceGroup(c.group);
        doc.NormalizeSizeUnits();
        SetUnitChoiceGroup(GroupPixelAndLength);
        int setCount = 0;
        for (int d = 0; d < 6; ++d)
            setCount += doc.IsSet(SizeDimension(d)) ? 1 : 0;
        // The count catches leftovers, such as the 3 inch height that must vanish beside a
        // percentage.
        EXPECT_EQ(setCount, int(c.after.size())) << c.what;
        for (const Request& r : c.after) {
            EXPECT_NEAR(doc.GetValue(r.dimension), r.value, 1e-9) << c.what << " dimension " << r.dimension;
            EXPECT_EQ(doc.GetUnit(r.dimension), r.unit) << c.what << " dimension " << r.dimension;
        }
    }
}

TEST_F(DocumentGeometryTest, ValidityBySizeMode)
{
    // Stretch, crop and fit inside refuse a single side; a driving mode refuses the other axis's
    // side unless its own axis has a resolution. A side given both in pixels and in print already
    // fixes a resolution, so a further one is refused, even the vertical one beside a width.
    const struct {
        const char* what;
        AspectMode mode;
        std::vector<SizeDimension> set;
        bool valid;
    } cases[] = {
        {"nothing set", AspectStretch, {}, true},
        {"all four sizes", AspectInitial, {DimPixelWidth, DimPixelHeight, DimPrintWidth, DimPrintHeight}, false},
        {"a whole side with a resolution", AspectInitial, {DimPixelWidth, DimPrintWidth, DimResolutionY}, false},
        {"stretch with both sides", AspectStretch, {DimPixelWidth, DimPrintHeight}, true},
        {"stretch with one side", AspectStretch, {DimPixelWidth}, false},
        {"stretch with a resolution", AspectStretch, {DimResolutionY}, true},
        {"crop with one side", AspectCrop, {DimPrintHeight}, false},
        {"fit inside with both sides", AspectFitInside, {DimPixelWidth, DimPixelHeight}, true},
        {"width drives with a width", AspectWidthDrives, {DimPixelWidth}, true},
        {"width drives with a height", AspectWidthDrives, {DimPixelHeight}, false},
        {"width drives with a height and the horizontal resolution", AspectWidthDrives,
         {DimPixelHeight, DimResolutionX}, true},
        {"height drives with a width", AspectHeightDrives, {DimPixelWidth}, false},
        {"height drives with a width and the vertical resolution", AspectHeightDrives,
         {DimPixelWidth, DimResolutionY}, true},
        {"height drives with a height", AspectHeightDrives, {DimPrintHeight}, true},
        {"initial mode with one side", AspectInitial, {DimPixelHeight}, true},
    };
    for (const auto& c : cases) {
        std::vector<Request> requests;
        // Print sides and resolutions get 100 pixels too, since the table is about which
        // dimensions are set, not about their values.
        for (SizeDimension d : c.set)
            requests.push_back({d, UnitPixels, 100});
        FilterDoc& doc = Prepare({40, 30, 300}, c.mode, requests);
        EXPECT_EQ(doc.HasValidSettings(), c.valid) << c.what;
        EXPECT_EQ(doc.IsValid(), c.valid) << c.what;
    }

    // Stretch with nothing set is valid in the first row of the table, so only the missing method
    // can make this one fail.
    FilterDoc& doc = Prepare({40, 30, 300}, AspectStretch, {});
    doc.SetMethod(nullptr);
    EXPECT_FALSE(doc.HasValidSettings()) << "no method";
}

TEST_F(DocumentGeometryTest, SelectionFollowsTheTurns)
{
    // Turned clockwise, the image is 200 wide, and the band 50 high along its top ends up along
    // the right edge, so x is 200 - 50 = 150 and the sides of the selection change places.
    FilterDoc& doc = Prepare({300, 200, 300}, AspectInitial, {});
    CropRect selection;
    selection.SetAbsolute(IxaRectF{0.0f, 0.0f, 100.0f, 50.0f});
    doc.SetSelection(selection);
    doc.TransformSelection(1, false);
    const CropRect turned = doc.GetSelection();
    EXPECT_FLOAT_EQ(turned.rect.x, 150.0f);  // the top-left band of a 300 x 200 image, turned clockwise
    EXPECT_FLOAT_EQ(turned.rect.y, 0.0f);
    EXPECT_FLOAT_EQ(turned.rect.width, 50.0f);
    EXPECT_FLOAT_EQ(turned.rect.height, 100.0f);
    doc.GetSourceImage().GetTransform().SetFlipRotate(false, 90.0f);
    // Three more quarter turns complete the circle. The image has been turned in between, so this
    // call starts from a 200 x 300 picture and must still bring the selection back to x 0 and
    // width 100.
    doc.TransformSelection(3, false);
    EXPECT_FLOAT_EQ(doc.GetSelection().rect.x, 0.0f);
    EXPECT_FLOAT_EQ(doc.GetSelection().rect.width, 100.0f);

    // The conversions are static and need no document. Units go first, source before target: 2
    // inches are 50.8 mm, 600 pixels at 300 are 2 inches, and 254 per inch are 100 per cm.
    EXPECT_DOUBLE_EQ(FilterDoc::ConvertLength(UnitInch, UnitMillimetre, 2), 50.8);
    EXPECT_DOUBLE_EQ(FilterDoc::PixelsToLength(UnitInch, 600, 300), 2);
    EXPECT_DOUBLE_EQ(FilterDoc::ConvertResolution(UnitPixelsPerInch, UnitPixelsPerCm, 254), 100);
}

}  // namespace

// The host document's geometry during a resize: rectangles scaled outward, the canvas sizes and
// per-layer rectangles worked out by hand for enlarging, shrinking and layers beyond the canvas; and
// through the simulated host the canvas events with their sizes and anchors, the final size and
// resolution, the transform's offsets, guides in pixels and percent, a shrunk layer's old pixels
// cleared (the saved layer file measured by ImageMagick) and an enlarged one's left alone, host errors
// returned and selection failures ignored.
#include "app/host_session.h"
#include "document_host.h"
#include "host/document_geometry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::RunTool;

// Flattens a rectangle into x, y, width, height, so one EXPECT_EQ compares all four and a failure
// prints both lists.
std::vector<int> Rect(const IxaRect& r)
{
    return {r.x, r.y, r.width, r.height};
}
std::vector<int> Size(const IxaPoint& p)
{
    return {p.x, p.y};
}

// Builds the log line the simulated host is expected to record for one canvas change. The size
// appears twice, once in the event's descriptor and once in the host's remark after the colon.
// With leftTop the left and top edges stay put and the canvas changes at the right and bottom;
// without it the right and bottom edges stay, so 100 to 140 pixels adds 40 columns on the left.
std::string CanvasPlay(int width, int height, bool leftTop)
{
    return "play 'CnvS' {'Wdth' UntF '#Pxl' " + std::to_string(width) + ", 'Hght' UntF '#Pxl' " +
           std::to_string(height) + (leftTop ? ", 'Hrzn' enum 'HrzL' 'Left', 'Vrtc' enum 'VrtL' 'Top '}"
                                             : ", 'Hrzn' enum 'HrzL' 'Rght', 'Vrtc' enum 'VrtL' 'Bttm'}") +
           ": canvas " + std::to_string(width) + " x " + std::to_string(height);
}

// The opaque part of a saved layer file, as ImageMagick trims its alpha: "WxH+X+Y".
std::string OpaqueBox(const std::string& path)
{
    // Asks first whether any alpha is above zero, because the trim box asked for below says
    // nothing useful about a fully transparent layer. Such a layer is reported as "none".
    if (RunTool({"convert", path, "-alpha", "extract", "-format", "%[fx:maxima>0]", "info:"}).out != "1")
        return "none";
    return RunTool({"convert", path, "-alpha", "extract", "-format", "%@", "info:"}).out;
}

// The published context of a run, for the job steps; cleared and reset however the test ends.
class PublishedRun {
public:
    // Hands over the context's address, so the context has to outlive this object. The tests
    // declare the context first, which makes the destructor below run before the context goes
    // away.
    explicit PublishedRun(AutomationFilterData& context) { PublishAutomationContext(&context); }
    ~PublishedRun()
    {
        // The published context, the scale and the selected layer outlive a test, so all three
        // return to their neutral values here, also when an ASSERT leaves the test early.
        // Otherwise the next test would start with this run's job.
        PublishAutomationContext(nullptr);
        SetJobScale(100, 100);
        SelectJobLayer(-1, false);
    }
};

// Scaling is done with values that do not fit an int: 1000000000 times 4 is 4000000000. The
// results are held at 1 << 29, which is 536870912, in either direction instead of wrapping.
TEST(DocumentGeometry, SizesNoDocumentReachesAreHeldAtALimit)
{
    AutomationFilterData context;
    ASSERT_TRUE(context.layerBounds.Reserve(2));
    // Entry 0 stands for the document and the entries after it for its layers; the other tests
    // fill the list the same way.
    context.layerBounds.items[0] = IxaRect(0, 0, 1000000000, 1000000000);
    context.layerBounds.items[1] = IxaRect(-1000000000, 0, 10, 10);
    context.layerBounds.count = 2;
    context.ComputeResizeGeometry(4, 4, 72);
    EXPECT_EQ(Size(context.finalCanvasSize), std::vector<int>({1 << 29, 1 << 29}));
    // Only the part out of range is held: x would be -16000000000 and stops at -(1 << 29), while
    // the width still scales from 1 to 8.
    EXPECT_EQ(Rect(ScaleRect(IxaRect(-2000000000, 0, 1, 1), 8, 1)), std::vector<int>({-(1 << 29), 0, 8, 1}));
}

TEST(DocumentGeometry, ScaleRectRoundsOutwardAndKeepsAPixel)
{
    // The edges are scaled, not the sizes: the near edge rounds down, the far edge rounds up, and
    // the size is their difference. For the third, x runs from 1/3 to 5/3 and becomes 0 to 2,
    // while y runs from 2/3 to 7/3 and becomes 0 to 3. In the 1.1 row the floating-point products
    // land a hair above 11 and 22, and a plain round-up would make the far edge 23, so tiny
    // excesses have to be ignored.
    const struct {
        const char* what;
        IxaRect rect;
        double sx, sy;
        std::vector<int> scaled;
    } cases[] = {
        {"half of 3 pixels at x = 1", IxaRect(1, 1, 3, 3), 0.5, 0.5, {0, 0, 2, 2}},
        {"a width that would vanish", IxaRect(4, 4, 0, 0), 0.5, 0.5, {2, 2, 1, 1}},
        {"double", IxaRect(-3, 5, 7, 9), 2, 2, {-6, 10, 14, 18}},
        {"a third, rounded outward", IxaRect(1, 2, 4, 5), 1.0 / 3, 1.0 / 3, {0, 0, 2, 3}},
        {"exact products are not pushed outward", IxaRect(10, 10, 10, 10), 1.1, 1.1, {11, 11, 11, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rect(ScaleRect(c.rect, c.sx, c.sy)), c.scaled);
    }
}

TEST(DocumentGeometry, CanvasSizesAndLayerRectanglesAsWorkedOutByHand)
{
    // The overhang at the left and top is the larger of the unscaled and the scaled one, since
    // both the old and the new pixels must fit on the canvas. Doubling a layer at x = -20 gives
    // 40, so the canvas goes 100, 140, 240 and back to 200. In the shrink a layer at -10 becomes
    // -5, so 10 is kept: 110 stays for the second size, the third cuts back to the unscaled 100,
    // and only the final size is 50.
    const struct {
        const char* what;
        std::vector<IxaRect> bounds;  // the document (or an empty placeholder) first
        double scale;
        std::vector<int> first, second, third, final;
        std::vector<IxaRect> sources, targets;
    } cases[] = {
        {"no layer beyond the canvas, doubled",
         {IxaRect(0, 0, 100, 80), IxaRect(10, 10, 20, 20)}, 2,
         {100, 80}, {200, 160}, {200, 160}, {200, 160},
         {IxaRect(0, 0, 100, 80), IxaRect(10, 10, 20, 20)},
         {IxaRect(0, 0, 200, 160), IxaRect(20, 20, 40, 40)}},
        // The union reaches x = -20, doubled -40: the canvas grows 40 to the left first, and every
        // rectangle moves right by 40.
        {"a layer left of the canvas, doubled",
         {IxaRect(0, 0, 100, 80), IxaRect(-20, 10, 50, 30)}, 2,
         {140, 80}, {240, 160}, {200, 160}, {200, 160},
         {IxaRect(40, 0, 100, 80), IxaRect(20, 10, 50, 30)},
         {IxaRect(40, 0, 200, 160), IxaRect(0, 20, 100, 60)}},
        {"half of 3 pixels at x = 1",
         {IxaRect(0, 0, 10, 10), IxaRect(1, 0, 3, 10)}, 0.5,
         {10, 10}, {10, 10}, {10, 10}, {5, 5},
         {IxaRect(0, 0, 10, 10), IxaRect(1, 0, 3, 10)},
         {IxaRect(0, 0, 5, 5), IxaRect(0, 0, 2, 5)}},
        {"a shrink",
         {IxaRect(0, 0, 100, 80), IxaRect(10, 20, 30, 40), IxaRect(-10, -10, 20, 20)}, 0.5,
         {110, 90}, {110, 90}, {100, 80}, {50, 40},
         {IxaRect(10, 10, 100, 80), IxaRect(20, 30, 30, 40), IxaRect(0, 0, 20, 20)},
         {IxaRect(10, 10, 50, 40), IxaRect(15, 20, 15, 20), IxaRect(5, 5, 10, 10)}},
        // A document whose rectangle the host left empty takes the size the bridge reported (64 x 48).
        {"an empty document rectangle",
         {IxaRect(0, 0, 0, 0), IxaRect(0, 0, 64, 48)}, 1.5,
         {64, 48}, {96, 72}, {96, 72}, {96, 72},
         {IxaRect(0, 0, 64, 48), IxaRect(0, 0, 64, 48)},
         {IxaRect(0, 0, 96, 72), IxaRect(0, 0, 96, 72)}},
    };
    // Only the row with an empty document rectangle uses this size; the other rows keep the
    // document rectangle from their own list, as their expected sizes show. It is set back to 0 x
    // 0 after the loop so that later tests do not pick it up.
    SetReportedDocumentSize(64, 48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AutomationFilterData context;
        for (const IxaRect& r : c.bounds) {
            // Grows the list one entry at a time, so earlier rectangles have to survive each
            // Reserve. The count is raised only after the slot exists.
            ASSERT_TRUE(context.layerBounds.Reserve(context.layerBounds.count + 1));
            context.layerBounds.items[context.layerBounds.count++] = r;
        }
        context.ComputeResizeGeometry(c.scale, c.scale, 240);
        EXPECT_EQ(Size(context.firstCanvasSize), c.first);
        EXPECT_EQ(Size(context.secondCanvasSize), c.second);
        EXPECT_EQ(Size(context.thirdCanvasSize), c.third);
        EXPECT_EQ(Size(context.finalCanvasSize), c.final);
        EXPECT_EQ(context.newResolution, 240);
        // The counts are asserted before the loop, as it indexes the computed lists by the
        // expected ones.
        ASSERT_EQ(context.layerSourceRects.count, c.sources.size());
        ASSERT_EQ(context.layerTargetRects.count, c.targets.size());
        for (size_t i = 0; i < c.sources.size(); ++i) {
            EXPECT_EQ(Rect(context.layerSourceRects.items[i]), Rect(c.sources[i])) << "source " << i;
            EXPECT_EQ(Rect(context.layerTargetRects.items[i]), Rect(c.targets[i])) << "target " << i;
        }
    }
    SetReportedDocumentSize(0, 0);
}

// A whole run's host steps on a document with a layer partly left of the canvas: each layer moved
// by the host's transform, the canvas grown and cut back, the resolution set.
TEST(DocumentGeometry, AWholeRunThroughTheHostEndsAtTheScaledDocument)
{
    DocumentHost host("size 100 80\nresolution 72\nlayer name=\"Background\"\n"
                      "layer name=\"Left\" bounds=-20,10,50,30\nlayer name=\"Inside\" bounds=31,21,9,7\n"
                      "target 1\n");
    AutomationFilterData context;
    // Reading fills layerBounds from the host, so it has to come before ComputeResizeGeometry,
    // which works from those bounds.
    ASSERT_EQ(DocumentHost::Read(context), kHostNoError);
    PublishedRun run(context);
    // The scale is given twice, here in percent for the layer transform and below as factors for
    // the rectangles. The two must agree, or the host would scale a layer to a size other than its
    // target rectangle.
    SetJobScale(200, 150);
    context.ComputeResizeGeometry(2, 1.5, 300);
    // Plays() hands out the events recorded since its last call. This call drops the ones from
    // reading the document, so the comparison below sees canvas changes only.
    host.Plays();
    ASSERT_EQ(context.ResizeCanvasToTarget(), kHostNoError);
    // The layer at x = -20 becomes -40, so 40 columns are added on the left first (100 to 140).
    // The second change adds the room for the scaled document on the right and bottom: 40 + 200
    // wide, 80 * 1.5 high.
    EXPECT_EQ(host.Plays(), (std::vector<std::string>{CanvasPlay(140, 80, false), CanvasPlay(240, 120, true)}));

    // Where the layers sit on the grown canvas is where the geometry put their sources.
    const simhost::SimDocument& document = host.Host().Document();
    // The 40 new columns on the left move the layer from x = -20 to 20. Nothing reaches above the
    // canvas, so y stays 10.
    EXPECT_EQ(std::vector<int>({document.layers[1].x, document.layers[1].y}), std::vector<int>({20, 10}));
    for (int32_t layer : {1, 2}) {
        SCOPED_TRACE(layer);
        // Returns the size of the layer's target rectangle and makes this layer the one that the
        // job's rectangles and TransformCurrentLayer refer to, so it has to precede the transform
        // in each round.
        const IxaPoint size = SelectJobLayer(layer, true);
        EXPECT_FALSE(IsWholeDocumentJob());
        EXPECT_EQ(Rect(GetJobSourceRect()), Rect(context.layerSourceRects.items[layer]));
        EXPECT_EQ(Size(size), std::vector<int>({context.layerTargetRects.items[layer].width,
                                                context.layerTargetRects.items[layer].height}));
        ASSERT_EQ(TransformCurrentLayer(), kHostNoError);
        // The reference leads to the host's live document, so this shows the layer as the
        // transform just left it.
        const simhost::SimLayer& moved = document.layers[size_t(layer)];
        EXPECT_EQ(std::vector<int>({moved.x, moved.y, moved.width, moved.height}),
                  Rect(context.layerTargetRects.items[layer]));
    }
    host.Plays();
    ASSERT_EQ(context.FinishDocumentResize(), kHostNoError);
    // The first change cuts the 40 helper columns off the left, taking the width from 240 to 200.
    // The second trims the right and bottom; here nothing is left to cut, yet it is still played.
    // The resolution comes last.
    EXPECT_EQ(host.Plays(), (std::vector<std::string>{CanvasPlay(200, 120, false), CanvasPlay(200, 120, true),
                                                      "play 'ImgS' {'Rslt' UntF '#Rsl' 300}: resolution 300"}));
    EXPECT_EQ(document.width, 200);
    EXPECT_EQ(document.height, 120);
    EXPECT_EQ(document.resolution, 300);
    // On the finished document each layer is its old rectangle scaled.
    EXPECT_EQ(std::vector<int>({document.layers[1].x, document.layers[1].y, document.layers[1].width,
                                document.layers[1].height}),
              Rect(ScaleRect(IxaRect(-20, 10, 50, 30), 2, 1.5)));
    // For the inner layer y runs from 31.5 to 42 and becomes 31 to 42, so the result is (62, 31,
    // 18, 11). On the grown canvas it sat 40 further right, at x = 102.
    EXPECT_EQ(std::vector<int>({document.layers[2].x, document.layers[2].y, document.layers[2].width,
                                document.layers[2].height}),
              Rect(ScaleRect(IxaRect(31, 21, 9, 7), 2, 1.5)));

    // The merged document: the run's chosen layer is selected, no rectangles.
    host.Plays();
    // Index -1 means the merged document instead of a layer. The size comes back as 0 x 0 because
    // no target rectangle belongs to it.
    EXPECT_EQ(Size(SelectJobLayer(-1, true)), std::vector<int>({0, 0}));
    EXPECT_TRUE(IsWholeDocumentJob());
    EXPECT_EQ(Rect(GetJobTargetRect()), std::vector<int>({0, 0, 0, 0}));
    EXPECT_EQ(host.Plays(), std::vector<std::string>{"play 'slct' {'null' obj ('Lyr ' index 0)}"});
}

// The same steps on a document with pixels, saved by the host: ImageMagick finds the new canvas size
// and the layer's opaque part where the geometry put it.
TEST(DocumentGeometry, AWholeRunOnPixelsSavesTheScaledDocument)
{
    testsupport::TempDir dir;
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "gradient:", "-depth", "8", "PNG24:" + dir.File("bg.png")}).exitCode, 0);
    // The drawn rectangle includes both corners, so 10,6 to 21,13 covers 12 x 8 pixels.
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "xc:none", "-fill", "rgb(20%,40%,60%)", "-draw",
                       "rectangle 10,6 21,13", "-depth", "8", dir.File("layer.png")})
                  .exitCode,
              0);
    // The stream is a temporary that closes at the end of the statement, so the description is
    // fully on disk before the host opens it.
    std::ofstream(dir.File("doc.txt")) << "size 40 30\nresolution 72\nlayer name=\"Background\" pixels=bg.png\n"
                                          "layer name=\"Photo\" pixels=layer.png\ntarget 1\n";
    DocumentHost host(DocumentFile{dir.File("doc.txt")});
    AutomationFilterData context;
    ASSERT_EQ(DocumentHost::Read(context), kHostNoError);
    PublishedRun run(context);
    SetJobScale(200, 150);
    context.ComputeResizeGeometry(2, 1.5, 300);
    ASSERT_EQ(context.ResizeCanvasToTarget(), kHostNoError);
    SelectJobLayer(1, true);
    ASSERT_EQ(TransformCurrentLayer(), kHostNoError);
    ASSERT_EQ(context.FinishDocumentResize(), kHostNoError);
    // A directory of its own for the output, so the saved layer files cannot be mistaken for the
    // input images.
    testsupport::TempDir saved;
    std::string error;
    ASSERT_TRUE(simhost::SaveDocument(host.Host().Document(), saved.path(), error)) << error;
    // 40 * 2 by 30 * 1.5. The background covers the whole canvas, so its file shows the final
    // canvas size.
    EXPECT_EQ(RunTool({"identify", "-format", "%w %h", saved.File("layer0.png")}).out, "80 45");
    // The opaque box 12 x 8 at (10, 6) doubles across and grows by half downwards: 24 x 12 at (20,
    // 9). The ScaleRect check below ties the same numbers to the geometry code.
    EXPECT_EQ(OpaqueBox(saved.File("layer1.png")), "24x12+20+9");
    EXPECT_EQ(Rect(ScaleRect(IxaRect(10, 6, 12, 8), 2, 1.5)), std::vector<int>({20, 9, 24, 12}));
    std::ifstream text(saved.File("document.txt"));
    const std::string written((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    // The line breaks on both sides make the whole line match, so a value such as 3000 would not
    // pass.
    EXPECT_NE(written.find("\nresolution 300\n"), std::string::npos) << written;
}

TEST(DocumentGeometry, OutsideAnAutomationRunTheJobIsTheWholeDocument)
{
    // This context is deliberately not published. The job functions find no run, so asking for
    // layer 1 still yields the whole document with empty rectangles.
    AutomationFilterData context;
    context.chosenLayerIndex = 0;
    EXPECT_EQ(Size(SelectJobLayer(1, true)), std::vector<int>({0, 0}));
    EXPECT_TRUE(IsWholeDocumentJob());
    EXPECT_EQ(Rect(GetJobSourceRect()), std::vector<int>({0, 0, 0, 0}));
}

TEST(DocumentGeometry, TheTransformMovesCentreToCentreInWholePixels)
{
    // Each centre is the position plus half the size in integer division, and the offset is the
    // difference of the centres. First row: 10 + 5 / 2 = 12 and 20 + 10 / 2 = 25 give 13 across;
    // 13 and 27 give 14 down. In the negative row -3 / 2 is -1 and -5 / 2 is -2, giving 2 and 4;
    // rounding down instead would give 3 and 5.
    const struct {
        const char* what;
        IxaRect source, target;
        int horizontal, vertical;
    } cases[] = {
        {"odd sizes enlarged", IxaRect(10, 10, 5, 7), IxaRect(20, 20, 10, 14), 13, 14},
        {"shrunk to the left of the canvas", IxaRect(0, 0, 3, 3), IxaRect(-1, -1, 1, 1), -2, -2},
        {"negative sizes halve toward zero", IxaRect(0, 0, -3, -5), IxaRect(0, 0, 3, 5), 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentHost host("size 100 80\nbackground no\nlayer bounds=10,10,5,7\ntarget 1\n");
        AutomationFilterData context;
        context.layerSourceRects.Reserve(2);
        context.layerTargetRects.Reserve(2);
        // Slot 1 belongs to the layer and slot 0 to the document, which this test leaves unset
        // because the transform is only asked for layer 1.
        context.layerSourceRects.items[1] = c.source;
        context.layerTargetRects.items[1] = c.target;
        context.layerSourceRects.count = context.layerTargetRects.count = 2;
        PublishedRun run(context);
        SetJobScale(200, 50);
        // With false the layer becomes the job's layer without a select event to the host, which
        // is why exactly one play is expected below.
        SelectJobLayer(1, false);
        ASSERT_EQ(TransformCurrentLayer(), kHostNoError);
        const std::vector<std::string> plays = host.Plays();
        ASSERT_EQ(plays.size(), 1u);
        const std::string expected = "play 'Trnf' {'null' obj ('Lyr ' 'Ordn' 'Trgt'), 'FTcs' enum 'QCSt' 'Qcsa', "
                                     "'Ofst' Objc 'Ofst' {'Hrzn' UntF '#Pxl' " +
                                     std::to_string(c.horizontal) + ", 'Vrtc' UntF '#Pxl' " +
                                     std::to_string(c.vertical) + "}, 'Wdth' UntF '#Prc' 200, 'Hght' UntF '#Prc' 50}";
        // Compares only the beginning, because the host appends its own remark about the outcome
        // to the line.
        EXPECT_EQ(plays[0].substr(0, expected.size()), expected);
    }
}

TEST(DocumentGeometry, GuidesInPixelsMoveWithTheScaleAndGuidesInPercentStay)
{
    {
        // Without guides not even the delete event is played.
        DocumentHost none("size 10 10\n");
        AutomationFilterData context;
        context.ScaleGuides();
        EXPECT_TRUE(none.Plays().empty()) << "a document without guides";
    }
    DocumentHost host("size 100 80\nguide 100 pixels horizontal\nguide 50 percent vertical\n"
                      "guide 30 pixels vertical\nguide 12.5 percent horizontal\n");
    AutomationFilterData context;
    // A horizontal guide has a vertical position and so follows the second scale: 100 becomes 200
    // at 200 percent. A vertical guide follows the first: 30 becomes 45 at 150 percent. Percent
    // positions already move with the canvas and are made again unchanged.
    SetJobScale(150, 200);
    context.ScaleGuides();
    // No PublishedRun guards this test, so the scale is put back by hand, ahead of the first
    // assertion that could end the test.
    SetJobScale(100, 100);
    const std::vector<std::string> plays = host.Plays();
    // One delete for all the old guides, then one event for each of the four new ones, in their
    // old order.
    ASSERT_EQ(plays.size(), 5u);
    EXPECT_EQ(plays[0], "play 'Dlt ' {'null' obj ('Gd  ' 'Ordn' 'All ')}: guides deleted: 4");
    const std::vector<simhost::SimGuide>& guides = host.Host().Document().guides;
    ASSERT_EQ(guides.size(), 4u);
    const struct {
        double position;
        bool percent, horizontal;
    } expected[] = {{200, false, true}, {50, true, false}, {45, false, false}, {12.5, true, true}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(guides[i].position, expected[i].position);
        EXPECT_EQ(guides[i].percent, expected[i].percent);
        EXPECT_EQ(guides[i].horizontal, expected[i].horizontal);
    }

}

TEST(DocumentGeometry, GuidesThatCannotBeMadeAreSkipped)
{
    // Scaled, the first guide's position is no finite number, which the host refuses.
    DocumentHost host("size 100 80\nguide 1e308 pixels horizontal\nguide 20 pixels vertical\n");
    AutomationFilterData context;
    SetJobScale(300, 300);
    context.ScaleGuides();
    SetJobScale(100, 100);
    const std::vector<simhost::SimGuide>& guides = host.Host().Document().guides;
    // 1e308 * 3 overflows to infinity and that guide is lost, but the loop goes on to the second
    // one, which lands at 20 * 3 = 60.
    ASSERT_EQ(guides.size(), 1u);
    EXPECT_EQ(guides[0].position, 60);
    EXPECT_FALSE(guides[0].horizontal);
}

// The scaled guides come only once the old ones are gone: a delete the host refuses or cancels leaves
// the old guides as they were instead of doubling them.
TEST(DocumentGeometry, GuidesStayAsTheyWereWhenTheOldOnesCannotBeDeleted)
{
    // Two ways for the delete to fail: the host answers the event with an error, or the user
    // cancels the first event played.
    simhost::SimOptions refused;
    refused.refuse["Dlt "] = simhost::kSimEventNotHandled;
    simhost::SimOptions cancelled;
    cancelled.cancelPlays = 1;
    const struct {
        const char* what;
        simhost::SimOptions options;
    } cases[] = {{"the delete refused", refused}, {"the delete cancelled", cancelled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentHost host("size 100 80\nguide 10 pixels horizontal\nguide 20 pixels vertical\n", c.options);
        AutomationFilterData context;
        SetJobScale(300, 300);
        context.ScaleGuides();
        SetJobScale(100, 100);
        EXPECT_EQ(host.Plays().size(), 1u) << "only the delete";
        const std::vector<simhost::SimGuide>& guides = host.Host().Document().guides;
        // Had the new guides been made anyway, there would be four: 10 and 20 along with 30 and
        // 60.
        ASSERT_EQ(guides.size(), 2u);
        EXPECT_EQ(guides[0].position, 10);
        EXPECT_TRUE(guides[0].horizontal);
        EXPECT_EQ(guides[1].position, 20);
        EXPECT_FALSE(guides[1].horizontal);
    }
}

// A layer 40 x 30 opaque in (10, 5, 12, 8) on a 40 x 30 canvas.
void WriteLayerDocument(const testsupport::TempDir& dir)
{
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "xc:none", "-fill", "rgb(20%,40%,60%)", "-draw",
                       "rectangle 10,5 21,12", "-depth", "8", dir.File("layer.png")})
                  .exitCode,
              0);
    std::ofstream(dir.File("doc.txt")) << "size 40 30\nbackground no\nlayer name=\"Photo\" pixels=layer.png\ntarget 1\n";
}

TEST(DocumentGeometry, AShrunkLayersOldPixelsAreClearedAndAnEnlargedOnesAreNot)
{
    // The layer is not transformed here, so the box shows the clearing alone. A target inside the
    // source keeps just its own 6 x 4 pixels. The enlarged target covers the whole source, leaving
    // nothing to clear, so no event is played. A target that misses the source leaves no opaque
    // pixel.
    const struct {
        const char* what;
        IxaRect target;
        size_t plays;
        const char* box;
    } cases[] = {
        {"shrunk", IxaRect(12, 6, 6, 4), 4, "6x4+12+6"},
        {"enlarged", IxaRect(8, 4, 16, 10), 0, "12x8+10+5"},
        {"moved off its source", IxaRect(0, 0, 4, 4), 4, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        WriteLayerDocument(dir);
        DocumentHost host(DocumentFile{dir.File("doc.txt")});
        AutomationFilterData context;
        context.layerSourceRects.Reserve(2);
        context.layerTargetRects.Reserve(2);
        context.layerSourceRects.items[1] = IxaRect(10, 5, 12, 8);
        context.layerTargetRects.items[1] = c.target;
        context.layerSourceRects.count = context.layerTargetRects.count = 2;
        PublishedRun run(context);
        SelectJobLayer(1, false);
        ClearOutsideResult();
        const std::vector<std::string> plays = host.Plays();
        EXPECT_EQ(plays.size(), c.plays);
        // The four steps are: select the target rectangle, invert the selection, delete, and drop
        // the selection again.
        if (c.plays == 4) {
            EXPECT_EQ(plays[1], "play 'Invs' {}: selection inverted");
            EXPECT_EQ(plays[3].rfind("play 'setd' {'null' obj ('Chnl' property 'fsel'), 'T   ' enum 'Ordn' 'None'}", 0), 0u);
        }
        testsupport::TempDir saved;
        std::string error;
        ASSERT_TRUE(simhost::SaveDocument(host.Host().Document(), saved.path(), error)) << error;
        // The saved file is numbered 1 although the document has no background, while in the
        // host's own list this layer is entry 0.
        EXPECT_EQ(OpaqueBox(saved.File("layer1.png")), c.box);
        EXPECT_TRUE(host.Host().Document().selection.empty());
    }
}

TEST(DocumentGeometry, HostErrorsAreReturnedAndSelectionFailuresIgnored)
{
    // Each row names one refused event and the result of the three steps. A refused canvas change
    // shows up in both the resize and the finish, as both change the canvas; the image size
    // matters to the finish alone.
    const struct {
        const char* what;
        const char* refuse;
        HostError resize, finish, transform;
    } cases[] = {
        {"canvas refused", "CnvS", -50, -50, 0},
        {"image size refused", "ImgS", 0, -51, 0},
        {"transform refused", "Trnf", 0, 0, -52},
    };
    // The document's rectangle is left empty without a background: the bridge's size stands in.
    SetReportedDocumentSize(40, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::SimOptions options;
        // Takes the row's first non-zero code, so the host answers with the very number the steps
        // must return unchanged.
        options.refuse[c.refuse] = c.resize ? c.resize : c.finish ? c.finish : c.transform;
        DocumentHost host("size 40 30\nbackground no\nlayer bounds=10,5,12,8\ntarget 1\n", options);
        AutomationFilterData context;
        ASSERT_EQ(DocumentHost::Read(context), kHostNoError);
        PublishedRun run(context);
        SetJobScale(50, 50);
        context.ComputeResizeGeometry(0.5, 0.5, 150);
        host.Plays();
        EXPECT_EQ(context.ResizeCanvasToTarget(), c.resize);
        // A refused first canvas change stops before the second.
        EXPECT_EQ(host.Plays().size(), c.resize ? 1u : 2u);
        // The remaining steps run even after a refused resize, to show that each reports its own
        // result and not an earlier failure.
        SelectJobLayer(1, true);
        EXPECT_EQ(TransformCurrentLayer(), c.transform);
        EXPECT_EQ(context.FinishDocumentResize(), c.finish);
    }
    SetReportedDocumentSize(0, 0);
    {
        simhost::SimOptions cancelling;
        cancelling.cancelPlays = 1;
        DocumentHost cancelled("size 40 30\n", cancelling);
        EXPECT_EQ(SetCanvasSize(50, 50, true, false), kHostUserCanceled);
    }

    // Every selection step refused: the clearing still tries each one and nothing fails.
    simhost::SimOptions refusing;
    // This one entry refuses two of the four steps, since both making and dropping the selection
    // are 'setd' events.
    refusing.refuse["setd"] = -60;
    refusing.refuse["Invs"] = -61;
    refusing.refuse["Dlt "] = -62;
    DocumentHost host("size 40 30\nbackground no\nlayer bounds=10,5,12,8\ntarget 1\n", refusing);
    AutomationFilterData context;
    context.layerSourceRects.Reserve(2);
    context.layerTargetRects.Reserve(2);
    context.layerSourceRects.items[1] = IxaRect(10, 5, 12, 8);
    context.layerTargetRects.items[1] = IxaRect(12, 6, 6, 4);
    context.layerSourceRects.count = context.layerTargetRects.count = 2;
    PublishedRun run(context);
    SelectJobLayer(1, false);
    ClearOutsideResult();
    const std::vector<std::string> plays = host.Plays();
    ASSERT_EQ(plays.size(), 4u);
    // Play 2 is the delete, and its own code in the log shows that it was tried after the two
    // steps before it had failed.
    EXPECT_NE(plays[2].find("refused -62"), std::string::npos);
    // With the delete refused, the layer keeps its full width of 12.
    EXPECT_EQ(host.Host().Document().layers[0].width, 12);
}

}  // namespace

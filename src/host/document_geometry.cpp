/*
 * Works out a resize of the host's document layer by layer and plays the host events for it.
 * ComputeResizeGeometry turns the layer bounds into source and target rectangles and four canvas
 * sizes: ResizeCanvasToTarget plays the first two, FinishDocumentResize the last two. In between,
 * SelectJobLayer puts one layer's pair of rectangles into process-wide variables, which
 * TransformCurrentLayer, ClearOutsideResult and the codec read. The transform and the guides take
 * their percentages from SetJobScale, not from the rectangles.
 */
#include "host/document_geometry.h"

#include "app/host_session.h"
#include "host/action_descriptors.h"
#include "host/automation_document.h"
#include "platform/host_suites.h"

#include <cmath>
#include <vector>

namespace {

// Both are in the enlarged canvas's coordinates and all zero unless SelectJobLayer found a list
// entry; a source width of zero makes the codec fall back to the full image size.
IxaRect s_jobSource(0, 0, 0, 0);
IxaRect s_jobTarget(0, 0, 0, 0);
bool s_wholeDocument = true;
// Percentages, not factors: 100 leaves a size as it is, while ScaleRect and ComputeResizeGeometry
// take 1.0 for the same thing.
double s_scaleHorizontal = 100, s_scaleVertical = 100;
int32_t s_reportedWidth = 0, s_reportedHeight = 0;

const IxaRect kNoRect(0, 0, 0, 0);

// A size or position no document reaches is held at a limit that keeps the sums below in 32 bits.
int32_t Clamped(double value)
{
    constexpr double kLimit = double(1 << 29);
    // Written as a negated comparison so that NaN, for which both tests would be false, also ends
    // at the lower limit; converting it to an integer would be undefined.
    if (!(value > -kLimit))
        return -(1 << 29);
    return value < kLimit ? int32_t(value) : (1 << 29);
}

IxaRect Moved(IxaRect rect, int32_t dx, int32_t dy)
{
    // The sum is formed in double, so two large 32-bit values cannot overflow before Clamped sees
    // them.
    rect.x = Clamped(double(rect.x) + dx), rect.y = Clamped(double(rect.y) + dy);
    return rect;
}

bool AppendRect(RectArray& array, const IxaRect& rect)
{
    if (!array.Reserve(array.count + 1))
        return false;
    array.items[array.count++] = rect;
    return true;
}

// Plays an event; the host's reply is not needed by any of these steps.
HostError PlaySilently(HostKey event, HostDescriptor descriptor)
{
    qmPsDescriptor reply(false);
    return ControlSuite().Play(event, descriptor, kHostDialogSilent, &reply.handle);
}

// A failed build of a descriptor answers like the host call it was for.
template <typename Build>
HostError Guarded(Build build)
{
    // A thrown HostError becomes an ordinary return value, so callers test one kind of result;
    // exceptions of other types pass through.
    try {
        return build();
    } catch (HostError error) {
        return error;
    }
}

// The unit travels with the position, so that a guide is made again in the unit it was read in and
// a percentage can be told from a length.
struct Guide {
    double position = 0;
    HostKey unit = 0;
    bool horizontal = true;
};

HostError MakeGuide(const Guide& guide)
{
    const HostDescriptorSuite& d = DescriptorSuite();
    qmPsDescriptor object(true);
    HostError error = d.PutUnitFloat(object.handle, HostCode("Pstn"), guide.unit, guide.position);
    if (!error)
        error = d.PutEnumerated(object.handle, HostCode("Ornt"), HostCode("Ornt"),
                                guide.horizontal ? HostCode("Hrzn") : HostCode("Vrtc"));
    qmPsDescriptor event(true);
    if (!error)
        error = d.PutObject(event.handle, HostCode("Nw  "), HostCode("Gd  "), object.handle);
    return error ? error : PlaySilently(HostCode("Mk  "), event.handle);
}

HostError DeleteAllGuides()
{
    qmPsReference guides(true);
    HostError error = ReferenceSuite().PutEnumerated(guides.handle, HostCode("Gd  "), HostCode("Ordn"), HostCode("All "));
    qmPsDescriptor event(true);
    if (!error)
        error = DescriptorSuite().PutReference(event.handle, HostCode("null"), guides.handle);
    return error ? error : PlaySilently(HostCode("Dlt "), event.handle);
}

}  // namespace

// Rounds the edges, not the width: x 10 and width 5 at 0.5 give the edges 5 and 7.5, so x becomes
// 5 and the width 3. The 1e-6 lets a product that lands a hair past a whole number count as that
// number; otherwise a rounding error would add a pixel.
IxaRect ScaleRect(const IxaRect& r, double sx, double sy)
{
    const double x0 = std::floor(r.x * sx + 1e-6), y0 = std::floor(r.y * sy + 1e-6);
    const double x1 = std::ceil(sx * (double(r.x) + r.width) - 1e-6);
    const double y1 = std::ceil((double(r.y) + r.height) * sy - 1e-6);
    const int32_t width = x1 - x0 > 0 ? Clamped(x1 - x0) : 1;
    const int32_t height = y1 - y0 > 0 ? Clamped(y1 - y0) : 1;
    return IxaRect(Clamped(x0), Clamped(y0), width, height);
}

IxaRect GetJobSourceRect()
{
    return s_jobSource;
}

IxaRect GetJobTargetRect()
{
    return s_jobTarget;
}

bool IsWholeDocumentJob()
{
    return s_wholeDocument;
}

void SetJobScale(double horizontal, double vertical)
{
    s_scaleHorizontal = horizontal, s_scaleVertical = vertical;
}

void GetJobScale(double& horizontal, double& vertical)
{
    horizontal = s_scaleHorizontal, vertical = s_scaleVertical;
}

void SetReportedDocumentSize(int32_t width, int32_t height)
{
    s_reportedWidth = width, s_reportedHeight = height;
}

// The canvas is the union of the old and the scaled bounds, and its corner (cx, cy) becomes the
// new origin. Take a 100 x 100 document with a layer from x -10 to 40, scaled by 2: the bounds run
// from -10 to 100, scaled from -20 to 200, so cx is -20. The sizes are 120 x 100, then 220 x 200;
// the scaled document starts at ex = 20, so the third and the final size are 200 x 200.
void AutomationFilterData::ComputeResizeGeometry(double sx, double sy, double resolution)
{
    // Emptied before any return, so a run without bounds leaves no rectangles of an earlier one
    // for SelectJobLayer to find.
    layerSourceRects.count = 0;
    layerTargetRects.count = 0;
    if (layerBounds.count > 0 && layerBounds.items[0] == kNoRect)
        layerBounds.items[0] = IxaRect(0, 0, s_reportedWidth, s_reportedHeight);
    if (layerBounds.count == 0)
        return;
    const IxaRect document = layerBounds.items[0];
    IxaRect all = document;
    for (uint64_t i = 0; i < layerBounds.count; ++i)
        all.UnionWith(layerBounds.items[i]);
    const IxaRect canvas = IxaRect::Union(all, ScaleRect(all, sx, sy));
    const int32_t cx = canvas.x, cy = canvas.y;
    firstCanvasSize = IxaPoint(Clamped(double(document.width) - cx), Clamped(double(document.height) - cy));
    secondCanvasSize = IxaPoint(canvas.width, canvas.height);
    // Entry i of both lists belongs to entry i of layerBounds, so entry 0 is the document;
    // SelectJobLayer relies on this numbering.
    for (uint64_t i = 0; i < layerBounds.count; ++i) {
        const IxaRect& layer = layerBounds.items[i];
        if (!AppendRect(layerSourceRects, Moved(layer, -cx, -cy)) ||
            !AppendRect(layerTargetRects, Moved(ScaleRect(layer, sx, sy), -cx, -cy))) {
            // The error is stored before the throw because the thrown pointer carries no number
            // itself; a handler for HostError, such as the one in Guarded, does not catch it.
            lastHostError = kHostOutOfMemory;
            throw this;
        }
    }
    const IxaRect scaled = ScaleRect(document, sx, sy);
    const double ex = double(scaled.x) - cx, ey = double(scaled.y) - cy;
    thirdCanvasSize = IxaPoint(Clamped(canvas.width - ex), Clamped(canvas.height - ey));
    finalCanvasSize = IxaPoint(scaled.width, scaled.height);
    newResolution = resolution;
}

// Both sizes are absolute, and the second already contains the growth of the first. The other way
// round, the canvas would be cut back to the first size.
HostError AutomationFilterData::ResizeCanvasToTarget()
{
    // First out to the left and top, then to the right and bottom.
    const HostError error = SetCanvasSize(firstCanvasSize.x, firstCanvasSize.y, false, false);
    if (error)
        return error;
    return SetCanvasSize(secondCanvasSize.x, secondCanvasSize.y, true, false);
}

// Cuts the left and top margins while the right-bottom corner is held, then the right and bottom
// margins while the left-top corner is held. The resolution event is sent only after both cuts
// succeeded and carries no width or height.
HostError AutomationFilterData::FinishDocumentResize()
{
    HostError error = SetCanvasSize(thirdCanvasSize.x, thirdCanvasSize.y, false, false);
    if (!error)
        error = SetCanvasSize(finalCanvasSize.x, finalCanvasSize.y, true, false);
    if (error)
        return error;
    return Guarded([this] {
        qmPsDescriptor event(true);
        const HostError put = DescriptorSuite().PutUnitFloat(event.handle, HostCode("Rslt"), HostCode("#Rsl"), newResolution);
        return put ? put : PlaySilently(HostCode("ImgS"), event.handle);
    });
}

// Reads the guides before deleting them, because the delete removes what would be read. A
// horizontal guide's position runs down the page, so it takes the vertical scale: at 50 % a guide
// at 300 moves to 150.
void AutomationFilterData::ScaleGuides()
{
    try {
        int32_t count = 0;
        if (GetIndexedProperty(1, HostCode("Gd  "), HostCode("Cnt "), &count, nullptr) != kHostNoError)
            count = 0;
        std::vector<Guide> kept;
        for (int32_t i = 1; i <= count; ++i) {
            qmPsDescriptor guide(false);
            if (GetIndexedProperty(uint32_t(i), HostCode("Gd  "), 0, &guide.handle, nullptr))
                continue;
            int32_t item = 0;
            // A guide that does not report the index it was asked for is skipped, since taking it
            // could put the same guide into the list twice.
            if (GetDescriptorValue(guide.handle, HostCode("ItmI"), &item, nullptr) || item != i)
                continue;
            Guide read;
            HostKey orientationType = 0, orientation = 0;
            if (GetDescriptorValue(guide.handle, HostCode("Pstn"), &read.position, &read.unit) ||
                GetDescriptorValue(guide.handle, HostCode("Ornt"), &orientation, &orientationType))
                continue;
            read.horizontal = orientation == HostCode("Hrzn");
            kept.push_back(read);
        }
        if (kept.empty())
            return;
        // The scaled guides are made only where the old ones are gone: beside guides the host kept,
        // they would double every guide.
        if (DeleteAllGuides() != kHostNoError)
            return;
        // The delete's answer alone is not relied on: the guides are counted again, and any that
        // remain stop the rebuild.
        int32_t left = 0;
        if (GetIndexedProperty(1, HostCode("Gd  "), HostCode("Cnt "), &left, nullptr) == kHostNoError && left != 0)
            return;
        for (Guide& guide : kept) {
            // A guide in percent stays where it is on the scaled document.
            if (guide.unit != HostCode("#Prc"))
                guide.position *= (guide.horizontal ? s_scaleVertical : s_scaleHorizontal) / 100;
            Guarded([&guide] { return MakeGuide(guide); });
        }
    } catch (HostError) {
        // Guides are a courtesy; the resized document stands without them.
    }
}

IxaPoint SelectJobLayer(int32_t index, bool select)
{
    AutomationFilterData* context = GetPublishedAutomationContext();
    // Cleared before any test, so each early return leaves empty rectangles rather than those of
    // the previous layer.
    s_jobSource = kNoRect;
    s_jobTarget = kNoRect;
    if (!IsAutomationSession() || !context) {
        s_wholeDocument = true;
        return IxaPoint(0, 0);
    }
    s_wholeDocument = index == -1;
    const int32_t layer = index == -1 ? context->chosenLayerIndex : index;
    if (select)
        context->SetCurrentLayer(layer);
    if (index < 0 || uint64_t(index) >= context->layerTargetRects.count)
        return IxaPoint(0, 0);
    s_jobSource = context->layerSourceRects.items[index];
    s_jobTarget = context->layerTargetRects.items[index];
    return IxaPoint(s_jobTarget.width, s_jobTarget.height);
}

// The anchor names the corner that stays put: with leftTop the canvas changes at its right and
// bottom edges, without it at its left and top. Sizes are absolute pixels unless relative adds the
// 'Rltv' key.
HostError SetCanvasSize(int32_t width, int32_t height, bool leftTop, bool relative)
{
    return Guarded([&] {
        const HostDescriptorSuite& d = DescriptorSuite();
        qmPsDescriptor event(true);
        HostError error = relative ? d.PutBoolean(event.handle, HostCode("Rltv"), 1) : kHostNoError;
        if (!error)
            error = d.PutUnitFloat(event.handle, HostCode("Wdth"), HostCode("#Pxl"), width);
        if (!error)
            error = d.PutUnitFloat(event.handle, HostCode("Hght"), HostCode("#Pxl"), height);
        if (!error)
            error = d.PutEnumerated(event.handle, HostCode("Hrzn"), HostCode("HrzL"),
                                    leftTop ? HostCode("Left") : HostCode("Rght"));
        if (!error)
            error = d.PutEnumerated(event.handle, HostCode("Vrtc"), HostCode("VrtL"),
                                    leftTop ? HostCode("Top ") : HostCode("Bttm"));
        return error ? error : PlaySilently(HostCode("CnvS"), event.handle);
    });
}

// The size goes to the host as the job's percentages, the position as an offset between centres. A
// source at x 20, 100 wide, and a target at x 40, 200 wide, give 100 + 40 - 20 - 50 = 70, from
// centre 70 to centre 140.
HostError TransformCurrentLayer()
{
    return Guarded([] {
        const HostDescriptorSuite& d = DescriptorSuite();
        const IxaRect& s = s_jobSource;
        const IxaRect& t = s_jobTarget;
        // Centre to centre, each halved as an integer that truncates toward zero.
        const int32_t horizontal = Clamped(double(t.width / 2) + t.x - s.x - s.width / 2);
        const int32_t vertical = Clamped(double(t.height / 2) + t.y - s.y - s.height / 2);
        qmPsReference layer(true);
        HostError error = ReferenceSuite().PutEnumerated(layer.handle, HostCode("Lyr "), HostCode("Ordn"), HostCode("Trgt"));
        qmPsDescriptor event(true);
        qmPsDescriptor offset(true);
        if (!error)
            error = d.PutReference(event.handle, HostCode("null"), layer.handle);
        if (!error)
            error = d.PutEnumerated(event.handle, HostCode("FTcs"), HostCode("QCSt"), HostCode("Qcsa"));
        if (!error)
            error = d.PutUnitFloat(offset.handle, HostCode("Hrzn"), HostCode("#Pxl"), horizontal);
        if (!error)
            error = d.PutUnitFloat(offset.handle, HostCode("Vrtc"), HostCode("#Pxl"), vertical);
        if (!error)
            error = d.PutObject(event.handle, HostCode("Ofst"), HostCode("Ofst"), offset.handle);
        if (!error)
            error = d.PutUnitFloat(event.handle, HostCode("Wdth"), HostCode("#Prc"), s_scaleHorizontal);
        if (!error)
            error = d.PutUnitFloat(event.handle, HostCode("Hght"), HostCode("#Prc"), s_scaleVertical);
        return error ? error : PlaySilently(HostCode("Trnf"), event.handle);
    });
}

void SetSelectionRect(const IxaRect& r)
{
    Guarded([&r] {
        const HostDescriptorSuite& d = DescriptorSuite();
        qmPsReference selection(true);
        HostError error = ReferenceSuite().PutProperty(selection.handle, HostCode("Chnl"), HostCode("fsel"));
        qmPsDescriptor event(true);
        if (!error)
            error = d.PutReference(event.handle, HostCode("null"), selection.handle);
        // Only a rectangle with both sides zero means no selection; with one zero side a rectangle
        // is still sent.
        if (!error && (r.width != 0 || r.height != 0)) {
            qmPsDescriptor rect(true);
            error = d.PutUnitFloat(rect.handle, HostCode("Top "), HostCode("#Pxl"), r.y);
            if (!error)
                error = d.PutUnitFloat(rect.handle, HostCode("Left"), HostCode("#Pxl"), r.x);
            if (!error)
                error = d.PutUnitFloat(rect.handle, HostCode("Btom"), HostCode("#Pxl"), double(r.y) + r.height);
            if (!error)
                error = d.PutUnitFloat(rect.handle, HostCode("Rght"), HostCode("#Pxl"), double(r.x) + r.width);
            if (!error)
                error = d.PutObject(event.handle, HostCode("T   "), HostCode("Rctn"), rect.handle);
        } else if (!error) {
            error = d.PutEnumerated(event.handle, HostCode("T   "), HostCode("Ordn"), HostCode("None"));
        }
        return error ? error : PlaySilently(HostCode("setd"), event.handle);
    });
}

void InvertSelection()
{
    Guarded([] { return PlaySilently(HostCode("Invs"), nullptr); });
}

void DeleteSelection()
{
    Guarded([] { return PlaySilently(HostCode("Dlt "), nullptr); });
}

// A union equal to the target means that the source lies inside it and no old pixels stick out. A
// source 100 wide shrunk to 50 at the same corner fails that test: the target is selected, the
// selection inverted and its pixels deleted. The selection is dropped last, as it would otherwise
// stay in the document.
void ClearOutsideResult()
{
    if (IxaRect::Union(s_jobSource, s_jobTarget) == s_jobTarget)
        return;
    SetSelectionRect(s_jobTarget);
    InvertSelection();
    DeleteSelection();
    SetSelectionRect(kNoRect);
}

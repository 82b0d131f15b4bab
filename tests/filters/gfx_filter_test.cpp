/*
 * Checks a filter's run protocol and the mapping from a scaler's destination rectangle back to its
 * source. In the protocol tests the filter, its host and the output accessor append events to one
 * log, so comparing that log checks the order of calls across all three, not just that they
 * happened. A run goes through a begin step, a row loop and a finish step, and the inputs
 * registered in the first are released in the last, even after a cancel. The scaler tests need no
 * run: they store a rectangle pair in parameters and compute from it.
 */
#include "filters/gfx_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/scaler_rect.h"
#include "recording_filter_host.h"

namespace {

using testsupport::EventLog;
using testsupport::HostEvent;
using testsupport::RecordingAccessor;
using testsupport::RecordingFilter;
using testsupport::RecordingFilterHost;

// The literal is split before the 7 because a hex escape takes every hex digit that follows it;
// joined, \x02 and 7 would become one character. The two names separated by the bar give the host
// two inputs.
const char kTwoInputHeader[] = "\x01id\x02" "7\x01input_names\x02Image|Mask";

// Runs the three steps the way every caller does: all three, whatever the row loop met.
EventLog RunAllSteps(RecordingFilterHost& host, RecordingFilter& filter, const IxaRect& rect, ImageAccessor* output)
{
    // Construction already logged Init, so the log is emptied to make the result start with the
    // run's own events.
    host.log.clear();
    BeginRun(&filter, rect, 40, 30, PixelFormat(22));
    RunLines(&filter, output);
    FinishRun(&filter);
    return host.log;
}

TEST(GfxFilter, ConstructionLeavesNoRunState)
{
    // The host gets no header here, and the one expected event shows that constructing the filter
    // starts no part of a run.
    RecordingFilterHost host;
    RecordingFilter filter(&host);
    EXPECT_EQ(filter.GetDestRect(), IxaRect(0, 0, -1, -1));
    EXPECT_EQ(filter.GetProgressId(), 0);
    EXPECT_FALSE(filter.IsGraph());
    EXPECT_TRUE(filter.GetOutputFormat().HasId(0));
    EXPECT_EQ(filter.GetThreadIndex(), -1);
    EXPECT_EQ(host.log, EventLog({{"Init", {}}}));
}

TEST(GfxFilter, BeginStepStoresTheRunGeometry)
{
    // The output size, 40 by 30, is separate from the 7 by 2 rectangle being computed, so mixing
    // up the two would show.
    RecordingFilterHost host(kTwoInputHeader, 2);
    RecordingFilter filter(&host);
    BeginRun(&filter, IxaRect(3, 5, 7, 2), 40, 30, PixelFormat(22));
    EXPECT_EQ(filter.GetDestRect(), IxaRect(3, 5, 7, 2));
    EXPECT_EQ(filter.GetOutputWidth(), 40);
    EXPECT_EQ(filter.GetOutputHeight(), 30);
    EXPECT_TRUE(filter.GetOutputFormat().HasId(22));
    // The begin step registered the filter with both inputs; finishing releases them before the
    // host and filter go out of scope.
    FinishRun(&filter);
}

TEST(GfxFilter, RunStepsFollowTheProtocol)
{
    const HostEvent setup{"SetupRun", {}}, prepare{"Prepare", {}}, finish{"Finish", {}};
    // Inputs register with the destination grown by (input index + 1): see RecordingFilter.
    const HostEvent add0{"AddUser", {0, 2, 4, 9, 5}}, add1{"AddUser", {1, 1, 3, 11, 7}};
    // EndRun carries the progress id, 9, which the loop below sets on the filter.
    const HostEvent release0{"ReleaseFilter", {0}}, release1{"ReleaseFilter", {1}};
    const HostEvent end{"EndRun", {9}};
    // cancelAfter is the number of rows that run before the host reports a cancel: 0 stops before
    // the first, 1 after one row, and -1 lets the run complete. ReportProgress holds the progress
    // id, the rows done and their fraction. The fractions are float quotients widened to double,
    // because 1.0 / 3 computed in double is a different value and would not compare equal.
    const struct {
        const char* name;
        IxaRect rect;
        bool graph;
        int cancelAfter;
        EventLog expected;
    } cases[] = {
        {"three rows, progress before each and a final one",
         {3, 5, 7, 3},
         false,
         -1,
         {setup, add0, add1, prepare,
          {"ReportProgress", {9, 0, 0.0}}, {"ProcessLines", {3, 5, 7}}, {"WriteRows", {3, 5, 7}},
          {"ReportProgress", {9, 1, double(1.0f / 3)}}, {"ProcessLines", {3, 6, 7}}, {"WriteRows", {3, 6, 7}},
          {"ReportProgress", {9, 2, double(2.0f / 3)}}, {"ProcessLines", {3, 7, 7}}, {"WriteRows", {3, 7, 7}},
          {"ReportProgress", {9, 3, 1.0}}, release0, release1, end, finish}},
        {"height 0: no rows, one final report",
         {3, 5, 7, 0},
         false,
         -1,
         {setup, {"AddUser", {0, 2, 4, 9, 2}}, {"AddUser", {1, 1, 3, 11, 4}}, prepare,
          {"ReportProgress", {9, 0, 1.0}}, release0, release1, end, finish}},
        {"cancel before row 0: nothing written or reported, inputs still released",
         {3, 5, 7, 3},
         false,
         0,
         {setup, add0, add1, prepare, release0, release1, end, finish}},
        {"cancel before row 1: one row, no final report",
         {3, 5, 7, 3},
         false,
         1,
         {setup, add0, add1, prepare, {"ReportProgress", {9, 0, 0.0}}, {"ProcessLines", {3, 5, 7}},
          {"WriteRows", {3, 5, 7}}, release0, release1, end, finish}},
        {"graph: no registration, release or row progress; the final report stays",
         {3, 5, 7, 2},
         true,
         -1,
         {setup, prepare, {"ProcessLines", {3, 5, 7}}, {"WriteRows", {3, 5, 7}}, {"ProcessLines", {3, 6, 7}},
          {"WriteRows", {3, 6, 7}}, {"ReportProgress", {9, 2, 1.0}}, end, finish}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFilterHost host(kTwoInputHeader, 2);
        RecordingFilter filter(&host);
        filter.SetProgressId(9);
        filter.SetGraphFlag(c.graph);
        host.cancelAfter = c.cancelAfter;
        // Writing to the host's own log places each WriteRows right after the ProcessLines that
        // caused it.
        RecordingAccessor output(-1, host.log);
        EXPECT_EQ(RunAllSteps(host, filter, c.rect, &output), c.expected);
        // Every registration was undone, so the inputs hold no user of the finished run.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(host.GetInput(i, -1)->GetUserCount(), 0);
    }
}

TEST(GfxFilter, HostWithoutDescriptionHasNoInputsToRegister)
{
    // Without a description there are no inputs, so no AddUser or ReleaseFilter appears. The null
    // output also leaves out WriteRows, while progress and EndRun carry the id 0 of a filter that
    // was never given one.
    RecordingFilterHost host;
    RecordingFilter filter(&host);
    EXPECT_EQ(RunAllSteps(host, filter, IxaRect(0, 0, 4, 1), nullptr),
              EventLog({{"SetupRun", {}}, {"Prepare", {}}, {"ReportProgress", {0, 0, 0.0}},
                        {"ProcessLines", {0, 0, 4}}, {"ReportProgress", {0, 1, 1.0}}, {"EndRun", {0}},
                        {"Finish", {}}}));
}

// As scalers declare them: a maximum below the minimum leaves the values unbounded.
const char kScalerParams[] =
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; int destWidth; "
    "min=0; max=-1; int destHeight; min=0; max=-1;";

TEST(ScalerRect, DestinationMapsToFractionalSource)
{
    // Each axis maps as source start + (position - destination start) * source size / destination
    // size. In the offsets case x is 2.5 + (30 - 10) * 50 / 100 = 12.5 and y is 4 + (25 - 20) *
    // 100 / 50 = 14. A zero destination size on either axis has no scale to divide by, and empties
    // the whole result, not just that axis.
    const struct {
        const char* name;
        int dx, dy, dw, dh;
        double sx, sy, sw, sh;
        IxaRect dest;
        IxaRectD expected;
    } cases[] = {
        {"half scale", 0, 0, 200, 200, 0, 0, 100, 100, {50, 0, 20, 4}, {25, 0, 10, 2}},
        {"offsets on both sides", 10, 20, 100, 50, 2.5, 4, 50, 100, {30, 25, 10, 5}, {12.5, 14, 5, 10}},
        {"destination width 0: empty", 0, 0, 0, 200, 0, 0, 100, 100, {50, 0, 20, 4}, {0, 0, 0, 0}},
        {"destination height 0: empty", 0, 0, 200, 0, 0, 0, 100, 100, {50, 0, 20, 4}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterParams params(kScalerParams);
        SetScalerRect(params, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ(GetScalerSourceRect(params, c.dest), c.expected);
    }
}

TEST(ScalerRect, MissingParametersReadAsZero)
{
    // The undeclared destination width and height read as 0, which leads to the same empty result
    // as a destination stored with zero size.
    FilterParams params("double sourceX; int destX;");
    EXPECT_EQ(GetScalerSourceRect(params, IxaRect(1, 2, 3, 4)), IxaRectD(0, 0, 0, 0));
}

TEST(ScalerRect, FilterReadsItsHostsParameters)
{
    // The literal is split before the 1 for the same reason as in kTwoInputHeader. The numbers
    // repeat the half scale case, so the overload taking a filter must agree with the one taking
    // parameters.
    std::string header = std::string("\x01id\x02" "1\x01params\x02") + kScalerParams;
    RecordingFilterHost host(header.c_str());
    RecordingFilter filter(&host);
    SetScalerRect(host.GetParams(), 0, 0, 200, 200, 0, 0, 100, 100);
    EXPECT_EQ(GetScalerSourceRect(&filter, IxaRect(50, 0, 20, 4)), IxaRectD(25, 0, 10, 2));
}

TEST(ScalerRect, FittedDestinationEnclosesTheFractionalOne)
{
    // The destination spans 0.5 to 10.5 on each axis, so the enclosing whole pixels run from 0 to
    // 11. The scale stays 5 / 10, and the source grows to match: it starts at (0 - 0.5) * 0.5 =
    // -0.25 and is 11 * 0.5 = 5.5 wide. The negative start is stored as it is because the
    // parameters are unbounded.
    FilterParams params(kScalerParams);
    SetScalerRectFitted(params, IxaRectD(0.5, 0.5, 10, 10), IxaRectD(0, 0, 5, 5));
    EXPECT_EQ(params.GetInt(params.FindParam("destX"), 0), 0);
    EXPECT_EQ(params.GetInt(params.FindParam("destY"), 0), 0);
    EXPECT_EQ(params.GetInt(params.FindParam("destWidth"), 0), 11);
    EXPECT_EQ(params.GetInt(params.FindParam("destHeight"), 0), 11);
    EXPECT_DOUBLE_EQ(params.GetDouble(params.FindParam("sourceX"), 0), -0.25);
    EXPECT_DOUBLE_EQ(params.GetDouble(params.FindParam("sourceY"), 0), -0.25);
    EXPECT_DOUBLE_EQ(params.GetDouble(params.FindParam("sourceWidth"), 0), 5.5);
    EXPECT_DOUBLE_EQ(params.GetDouble(params.FindParam("sourceHeight"), 0), 5.5);
    // The stored pair maps the enclosing rectangle back onto the stored source.
    EXPECT_EQ(GetScalerSourceRect(params, IxaRect(0, 0, 11, 11)), IxaRectD(-0.25, -0.25, 5.5, 5.5));
}

}  // namespace

// A filter that cannot have a row gives up on the run: the row loop stops before the next row and the
// end step still releases the inputs.
TEST(GfxFilter, CancelRunStopsTheRowLoop)
{
    class GivingUpFilter : public RecordingFilter {
    public:
        using RecordingFilter::RecordingFilter;
        // The base call comes first, so row 6 is still logged and written before the run is given
        // up.
        void ProcessLines(int x, int y, int width, ImageAccessor* output) override
        {
            RecordingFilter::ProcessLines(x, y, width, output);
            if (y == 6)
                CancelRun();
        }
    };
    RecordingFilterHost host(kTwoInputHeader, 2);
    GivingUpFilter filter(&host);
    RecordingAccessor output(-1, host.log);
    // The rectangle covers rows 5 to 8; rows 7 and 8 must not be reached.
    RunAllSteps(host, filter, {0, 5, 4, 4}, &output);
    // The parentheses around the expected log keep the commas in its braces from being read as
    // separate macro arguments.
    EXPECT_EQ(host.Events("WriteRows"), (EventLog{{"WriteRows", {0, 5, 4}}, {"WriteRows", {0, 6, 4}}}));
    EXPECT_TRUE(host.IsCancelled());
    EXPECT_EQ(host.Events("ReleaseFilter").size(), 2u);
    EXPECT_EQ(host.Events("EndRun").size(), 1u);
}

// The pixel filters run by the threaded manager: the rows must not depend on the number of workers,
// nor differ between two runs of the same manager.
#include <gtest/gtest.h>

#include <string>

#include "filters/brightness_filters.h"
#include "filters/dummy_filter.h"
#include "filters/fix_exposure.h"
#include "filters/gauss_blur.h"
#include "pixel_filter_runs.h"

namespace {

using namespace testsupport;

// The reference is one run with one worker. The same filter is then run twice by one manager, at
// three, eight and one workers, and the image of the second run must match byte for byte.
TEST(PixelFiltersThreaded, SameBytesAtEveryThreadCountAndRun)
{
    // Wide enough for eight strips of the horizontal split.
    auto picture16 = MakePicture(416, 70, kRgb16Id, TexturedSample16);
    // Swapping x and y gives the overlay a second input that differs from the first, so mixing up
    // the two inputs can show.
    auto second16 = MakePicture(416, 70, kRgb16Id, [](int x, int y, int c) { return TexturedSample16(y, x, c); });
    // Keeps the high byte of each 16-bit sample, so both depths show the same picture.
    auto picture8 = MakePicture(416, 70, kRgb8, [](int x, int y, int c) { return TexturedSample16(x, y, c) >> 8; });
    const struct {
        const char* what;
        FilterSetup run;
        // Plain pointers: the pictures above own the images and must outlive the table.
        std::vector<IxaImage*> inputs;
    } cases[] = {
        {"pass-through", {kDummyFilterDescription, &CreateDummyFilter, [](FilterParams& p) {
                              // The offsets shift the picture; a plain copy would equal its input
                              // and fail the check that something changed.
                              SetParam(p, "Xoffset", 5);
                              SetParam(p, "Yoffset", -3);
                          }},
         {picture16.get()}},
        {"blur radius 10", {kGaussBlurDescription, &CreateGaussBlur, [](FilterParams& p) { SetParam(p, "Radius", 10); }},
         {picture16.get()}},
        {"blur radius 100", {kGaussBlurDescription, &CreateGaussBlur, [](FilterParams& p) { SetParam(p, "Radius", 100); }},
         {picture16.get()}},
        {"blur at 8 bits", {kGaussBlurDescription, &CreateGaussBlur, nullptr}, {picture8.get()}},
        {"exposure", {kFixExposureDescription, &CreateFixExposure, nullptr}, {picture16.get()}},
        {"exposure at 8 bits", {kFixExposureDescription, &CreateFixExposure, [](FilterParams& p) {
                                    SetParam(p, "Brighten", 90);
                                    SetParam(p, "Radius", 7.5);
                                }},
         {picture8.get()}},
        {"brightness", {kExtractBrightnessDescription, &CreateExtractBrightness, nullptr}, {picture16.get()}},
        {"curve", {kFixExposureCurveDescription, &CreateFixExposureCurve, nullptr}, {picture16.get()}},
        {"overlay", {kBrightnessOverlayDescription, &CreateBrightnessOverlay, nullptr},
         {picture16.get(), second16.get()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> single = ImageBytes(*RunFilter(c.run, c.inputs, 1));
        // Guards the comparisons below: a filter that merely copied its input could agree at every
        // thread count without proving anything.
        EXPECT_NE(single, ImageBytes(*c.inputs[0])) << "the filter changed something";
        // 416 columns split evenly by eight, into 52 each, but not by three, so both equal and
        // unequal strips are possible.
        for (int threads : {3, 8}) {
            SCOPED_TRACE(threads);
            // RunFilter refills the output with a pattern before each run, so rows left over from
            // the first run cannot hide ones the second fails to write.
            EXPECT_EQ(ImageBytes(*RunFilter(c.run, c.inputs, threads, 2)), single);
        }
        // With a single worker again, a difference here points to state kept between runs rather
        // than to threading.
        EXPECT_EQ(ImageBytes(*RunFilter(c.run, c.inputs, 1, 2)), single);
    }
}

// Rows whose pixels cannot hold the samples a filter reads or writes (another depth, fewer channels,
// packed samples) stop the run instead of being read or written past their ends.
TEST(PixelFiltersThreaded, RowsOfAnotherLayoutCancelTheRun)
{
    constexpr int kGray4 = 9;   // 4-bit gray, packed
    constexpr int kGray16 = 11;  // one 16-bit sample
    // The largest sample is 63 * 3 + 2 = 191, which fits in 8 bits.
    auto picture8 = MakePicture(64, 8, kRgb8, [](int x, int, int c) { return uint32_t(x * 3 + c); });
    auto picture16 = MakePicture(64, 8, kRgb16Id, TexturedSample16);
    auto gray4 = std::make_unique<IxaImage>(64, 8, PixelFormat(kGray4));
    const struct {
        const char* what;
        FilterSetup run;
        IxaImage* input;
        // Row sizes show the mismatch: 64 pixels take 192 bytes as 8-bit RGB, 384 as 16-bit RGB,
        // 128 as 16-bit gray and 32 as packed 4-bit gray.
        int outputFormat;
    } cases[] = {
        {"pass-through into larger pixels", {kDummyFilterDescription, &CreateDummyFilter, nullptr}, picture8.get(),
         kRgb16Id},
        {"blur of 8-bit rows into 16-bit ones", {kGaussBlurDescription, &CreateGaussBlur, nullptr}, picture8.get(),
         kRgb16Id},
        {"blur into fewer channels", {kGaussBlurDescription, &CreateGaussBlur, nullptr}, picture16.get(), kGray16},
        {"curve of packed samples", {kFixExposureCurveDescription, &CreateFixExposureCurve, nullptr}, gray4.get(),
         kGray4},
        {"curve into 8-bit rows", {kFixExposureCurveDescription, &CreateFixExposureCurve, nullptr}, picture16.get(),
         kRgb8},
        {"brightness into 8-bit rows", {kExtractBrightnessDescription, &CreateExtractBrightness, nullptr},
         picture16.get(), kRgb8},
        {"exposure into 8-bit rows", {kFixExposureDescription, &CreateFixExposure, nullptr}, picture16.get(), kRgb8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int threads : {1, 3}) {
            bool cancelled = false;
            // Passing the flag makes RunFilter report the cancellation instead of failing the test
            // over it. The returned image is dropped, since a cancelled run promises nothing about
            // its rows.
            RunFilter(c.run, {c.input}, threads, 1, c.outputFormat, &cancelled);
            EXPECT_TRUE(cancelled);
        }
    }
}

// An output that has no buffer to give: every filter gives up on the run instead of writing through null.
class NoBufferOutput : public IxaImageAccessor {
public:
    using IxaImageAccessor::IxaImageAccessor;
    void* BeginWrite(int, int, int, GfxFilter*) override
    {
        // A plain int without a lock, which is why the test below uses a single worker.
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

TEST(PixelFiltersThreaded, NoOutputBufferCancelsTheRun)
{
    auto picture = MakePicture(40, 10, kRgb16Id, TexturedSample16);
    const FilterSetup runs[] = {
        {kDummyFilterDescription, &CreateDummyFilter, nullptr},
        {kGaussBlurDescription, &CreateGaussBlur, nullptr},
        {kFixExposureDescription, &CreateFixExposure, nullptr},
        {kExtractBrightnessDescription, &CreateExtractBrightness, nullptr},
        {kFixExposureCurveDescription, &CreateFixExposureCurve, nullptr},
        {kBrightnessOverlayDescription, &CreateBrightnessOverlay, nullptr},
    };
    for (const FilterSetup& run : runs) {
        SCOPED_TRACE(run.description + 1);
        IxaImageAccessor input(picture.get());
        IxaImage out(40, 10, PixelFormat(kRgb16Id));
        // Wraps a real image, so size and format match the input and the refused buffer is the
        // only obstacle.
        NoBufferOutput output(&out);
        std::vector<ImageAccessor*> inputs = {&input};
        // The overlay is given two inputs; the same accessor can stand for both because the
        // picture's content does not matter here.
        if (run.factory == &CreateBrightnessOverlay)
            inputs.push_back(&input);
        // The manager is built here rather than through RunFilter, which makes its own output
        // accessor and could not take this one.
        StandaloneFilterManager manager(run.description, run.factory, inputs);
        manager.SetThreadCount(1);
        RunBounded("the filter run", [&] { manager.Run(0, &output, IxaRect(0, 0, 40, 10)); });
        EXPECT_TRUE(manager.IsCancelled());
        // The picture has ten rows, so a filter that carried on after the null would ask again and
        // raise the count above one.
        EXPECT_EQ(output.asked, 1) << "the first row gave up the run";
    }
}

}  // namespace

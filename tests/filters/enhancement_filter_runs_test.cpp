// Runs of the film grain, unsharp masking and JPEG-artifact reduction filters side by side: what holds
// for all three (repeatable output, a filter instance reused for several runs, the same bytes from
// any number of threads).
#include <gtest/gtest.h>

#include <memory>

#include "filters/film_grain_filter.h"
#include "filters/reduce_jpeg_artifacts.h"
#include "filters/standalone_filter_run.h"
#include "filters/unsharp_mask_filter.h"
#include "image_filter_run.h"
#include "support/condition_wait.h"

namespace {

using namespace testsupport;

// Each row drives both tests, so a filter is covered by adding one entry here. The description
// text and the factory must belong together, because the host and the manager take their
// parameters from the text while the factory builds the filter that reads them.
struct EnhancementCase {
    const char* name;
    const char* description;
    GfxFilterFactory factory;
    const char* parameter;  // one setting away from the default, so a stale table would show
    double value;
};

const EnhancementCase kCases[] = {
    {"film grain", kFilmGrainFilterDescription, CreateFilmGrainFilter, "Film Grain", 70},
    {"unsharp masking", kUnsharpMaskFilterDescription, CreateUnsharpMaskFilter, "Blur", 1.5},
    {"artifact reduction", kReduceJpegArtifactsDescription, CreateReduceJpegArtifacts, "Amount", 80},
};

// Drives one whole run by hand, begin, lines, finish, on an instance the caller keeps, so that the
// same filter can be run again. The returned image holds only the rectangle, with pixel (0, 0)
// standing for (rect.x, rect.y).
std::unique_ptr<IxaImage> RunOn(GfxFilter* filter, const IxaRect& rect)
{
    auto output = std::make_unique<IxaImage>(rect.width, rect.height, PixelFormat(kFormatBgra16));
    // Any byte the filter leaves unwritten is then zero in every output, so a byte comparison
    // never depends on old heap contents.
    std::memset(output->GetPixels(), 0, size_t(output->GetByteSize()));
    IxaImageAccessor accessor(output.get());
    // Places the small buffer at the rectangle's position, so the filter keeps working in
    // destination coordinates.
    accessor.SetRect(rect.x, rect.y, rect.width, rect.height);
    // The destination is taken to end at the rectangle's far edges: {7, 5, 40, 30} gives a size of
    // 47 by 35.
    BeginRun(filter, rect, rect.x + rect.width, rect.y + rect.height, PixelFormat(kFormatBgra16));
    RunLines(filter, &accessor);
    FinishRun(filter);
    return output;
}

TEST(EnhancementFilterRuns, OutputIsByteIdenticalBetweenRunsAndInstances)
{
    // The rectangle below covers the whole image, so the output has the input's size and format
    // and can be compared with it directly.
    auto image = MakeNoise16(45, 33, kFormatBgra16, 21);
    const IxaRect rect(0, 0, 45, 33);
    for (const EnhancementCase& c : kCases) {
        ImageRunHost host(c.description, image.get());
        std::unique_ptr<GfxFilter> filter(c.factory(&host, -1));
        const auto first = RunOn(filter.get(), rect);
        const auto again = RunOn(filter.get(), rect);
        // Both instances share one host and therefore the same settings; only the second factory
        // argument differs.
        std::unique_ptr<GfxFilter> other(c.factory(&host, 3));
        const auto fromOther = RunOn(other.get(), rect);
        EXPECT_TRUE(SameBytes(*first, *again)) << c.name << ": the same instance run twice";
        EXPECT_TRUE(SameBytes(*first, *fromOther)) << c.name << ": another worker's instance";
        EXPECT_FALSE(SameBytes(*first, *image)) << c.name << ": the defaults change the picture";

        // A changed setting takes effect at the instance's next run, and going back restores it.
        ASSERT_TRUE(host.Set(c.parameter, c.value)) << c.name;
        const auto changed = RunOn(filter.get(), rect);
        EXPECT_FALSE(SameBytes(*first, *changed)) << c.name;
        host.SetDescription(c.description);  // every parameter back to its default
        EXPECT_TRUE(SameBytes(*first, *RunOn(filter.get(), rect))) << c.name;
        EXPECT_FALSE(host.IsCancelled()) << c.name;
    }
}

TEST(EnhancementFilterRuns, ThreadCountDoesNotChangeABit)
{
    auto image = MakeNoise16(61, 47, kFormatBgra16, 33);
    // The second rectangle starts away from the origin and ends inside the image, at (47, 35), so
    // a mix-up of buffer and destination coordinates would show.
    const IxaRect rects[] = {{0, 0, 61, 47}, {7, 5, 40, 30}};
    for (const EnhancementCase& c : kCases) {
        for (const IxaRect& rect : rects) {
            ImageRunHost host(c.description, image.get());
            host.Set(c.parameter, c.value);
            std::unique_ptr<GfxFilter> filter(c.factory(&host, -1));
            // The reference comes from one instance driven without the manager, so the threaded
            // runs are held to an outside result and not merely to each other.
            const auto reference = RunOn(filter.get(), rect);
            for (const int threads : {1, 3, 8}) {
                IxaImageAccessor input(image.get());
                IxaImage target(rect.width, rect.height, PixelFormat(kFormatBgra16));
                std::memset(target.GetPixels(), 0, size_t(target.GetByteSize()));
                IxaImageAccessor output(&target);
                output.SetRect(rect.x, rect.y, rect.width, rect.height);
                StandaloneFilterManager manager(c.description, c.factory, {&input});
                // The manager has parameters of its own, built from the description. The setting
                // made on the host does not reach them and has to be repeated before Run.
                manager.GetParams().SetDouble(manager.GetParams().FindParam(c.parameter), c.value);
                manager.SetThreadCount(threads);
                RunBounded("the filter run", [&] { manager.Run(0, &output, rect); });
                EXPECT_FALSE(manager.IsCancelled()) << c.name << " at " << threads << " threads";
                EXPECT_TRUE(SameBytes(target, *reference)) << c.name << " at " << threads << " threads, rect "
                                                           << rect.x << "," << rect.y;
            }
        }
    }
}

}  // namespace

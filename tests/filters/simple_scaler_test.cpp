/*
 * Checks the nearest-neighbour scaler by comparing output pixels byte for byte with the source
 * pixels they should come from. Each test fills a small source image, serves it through ImageHost,
 * sets the source and destination rectangles as filter parameters, and only then runs the begin,
 * lines and finish steps. Separate tests cover the parameter list, the debug parameters that alter
 * samples, the random tint, the source rectangle and runs that must stop without writing. The last
 * test goes through the stand-alone manager to show that the thread count does not change the
 * picture.
 */
#include "filters/simple_scaler.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filters/filter_description.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/ixa_image_accessor.h"
#include "filters/scaler_rect.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"

namespace {

// One input, an in-memory image, served the way a single-threaded run serves it.
class ImageHost : public GfxFilterHost {
public:
    // A null source leaves the host without any input, which is enough for tests that create a
    // scaler but never run it.
    explicit ImageHost(IxaImage* source)
        : GfxFilterHost(kSimpleScalerDescription), m_input(source ? new IxaImageAccessor(source) : nullptr)
    {
    }
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? m_input.get() : nullptr; }

private:
    std::unique_ptr<ImageAccessor> m_input;
};

// Every sample differs from its neighbours and says where it is.
void FillSamples(IxaImage& image)
{
    // Works on bytes, not samples, so it suits any format. Values wrap at 256: neighbouring bytes
    // differ by 7 and neighbouring rows by 37.
    const int rowBytes = image.GetWidth() * image.GetFormat().GetBytesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int i = 0; i < rowBytes; ++i)
            image.GetRow(y)[i] = uint8_t(y * 37 + i * 7 + 3);
}

void Fill(IxaImage& image, const std::vector<uint8_t>& pixel)
{
    // The pixel must hold exactly one pixel of the image's format, since its size is also the step
    // between columns.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            std::memcpy(image.GetRow(y) + size_t(x) * pixel.size(), pixel.data(), pixel.size());
}

// The whole source onto the whole destination, as a runner sets it.
void SetWholeImage(ImageHost& host, const IxaImage& source, int destWidth, int destHeight)
{
    // The destination rectangle comes first, then the source; both are given as left, top, width
    // and height.
    SetScalerRect(host.GetParams(), 0, 0, destWidth, destHeight, 0, 0, source.GetWidth(), source.GetHeight());
}

void SetParam(ImageHost& host, const char* name, int value)
{
    FilterParams& params = host.GetParams();
    // An unknown name would give a negative index. The ASSERT stops this helper before it is used,
    // but the calling test continues.
    ASSERT_GE(params.FindParam(name), 0) << name;
    params.SetInt(params.FindParam(name), value);
}

// All three run steps over the whole of an output image, on this thread.
void RunOver(GfxFilter* filter, IxaImage& output)
{
    // The accessor lives until FinishRun has returned, so the filter can use it in all steps.
    IxaImageAccessor accessor(&output);
    BeginRun(filter, IxaRect(0, 0, output.GetWidth(), output.GetHeight()), output.GetWidth(), output.GetHeight(),
             output.GetFormat());
    RunLines(filter, &accessor);
    FinishRun(filter);
}

std::unique_ptr<GfxFilter> MakeScaler(ImageHost& host)
{
    // The factory returns a raw pointer that the caller owns. The host must outlive the filter, so
    // tests declare the host first.
    return std::unique_ptr<GfxFilter>(CreateSimpleScaler(&host, -1));
}

TEST(SimpleScalerTest, DescriptionNamesTheFilterAndItsTwelveParameters)
{
    GfxFilterDescription description(kSimpleScalerDescription);
    EXPECT_EQ(description.GetId(), 0xD008);
    EXPECT_EQ(std::string(description.GetName().c_str()), "Nearest neighbour scaling");
    EXPECT_EQ(description.GetFlags(), GfxFilterDescription::FlagOverPartition);
    ASSERT_EQ(description.GetPixelFormats().size(), 2u) << "the default ARGB/8 and the end entry";

    // Parsing the definitions text gives parameters with their defaults. The loop below looks them
    // up by position, so their order is checked along with names and types.
    FilterParams params(description.GetParamDefinitions().c_str());
    const struct {
        const char* name;
        int type;
    } expected[] = {
        {"Wintrel", FilterParams::TypeBool},      {"ShowThreads", FilterParams::TypeBool},
        {"sourceX", FilterParams::TypeDouble},    {"sourceY", FilterParams::TypeDouble},
        {"sourceWidth", FilterParams::TypeDouble}, {"sourceHeight", FilterParams::TypeDouble},
        {"destX", FilterParams::TypeDouble},      {"destY", FilterParams::TypeDouble},
        {"destWidth", FilterParams::TypeDouble},  {"destHeight", FilterParams::TypeDouble},
        {"slow", FilterParams::TypeInt},          {"RandomDelays", FilterParams::TypeBool},
    };
    ASSERT_EQ(params.GetCount(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(std::string(params.GetName(i).c_str()), expected[i].name);
        EXPECT_EQ(params.GetType(i), expected[i].type);
        EXPECT_EQ(params.GetDouble(i, 0), 0.0) << "every default is 0";
    }
    // Coordinates are unbounded; slow stops at 10 ms.
    params.SetDouble(params.FindParam("sourceWidth"), 1234.5);
    EXPECT_EQ(params.GetDouble(params.FindParam("sourceWidth"), 0), 1234.5);
    // Values above the limit are cut to it instead of being refused: 50 is stored as 10.
    params.SetInt(params.FindParam("slow"), 50);
    EXPECT_EQ(params.GetInt(params.FindParam("slow"), 0), 10);
}

TEST(SimpleScalerTest, EqualSizesCopyTheImage)
{
    for (int id : {20, 27, 11}) {
        SCOPED_TRACE(id);
        IxaImage source(9, 5, PixelFormat(id));
        FillSamples(source);
        ImageHost host(&source);
        SetWholeImage(host, source, 9, 5);
        IxaImage output(9, 5, PixelFormat(id));
        RunOver(MakeScaler(host).get(), output);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(std::memcmp(output.GetRow(y), source.GetRow(y), size_t(9 * source.GetFormat().GetBytesPerPixel())), 0)
                << "row " << y;
    }
}

TEST(SimpleScalerTest, EnlargingFourTimesRepeatsEverySourcePixel)
{
    for (int id : {22, 25}) {
        SCOPED_TRACE(id);
        IxaImage source(3, 2, PixelFormat(id));
        FillSamples(source);
        ImageHost host(&source);
        SetWholeImage(host, source, 12, 8);
        IxaImage output(12, 8, PixelFormat(id));
        RunOver(MakeScaler(host).get(), output);
        const size_t b = size_t(source.GetFormat().GetBytesPerPixel());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(std::memcmp(output.GetRow(y) + x * b, source.GetRow(y / 4) + (x / 4) * b, b), 0)
                    << x << ", " << y;
    }
}

// Columns and rows come from position x source size / destination size, multiplied first: with the
// ratio taken first, 49 x (3 / 147) falls just below 1 and destination 49 would take source pixel 0.
TEST(SimpleScalerTest, PositionsAreMultipliedBeforeDivided)
{
    IxaImage source(3, 3, PixelFormat(20));
    FillSamples(source);
    ImageHost host(&source);
    SetWholeImage(host, source, 147, 147);
    IxaImage output(147, 147, PixelFormat(20));
    RunOver(MakeScaler(host).get(), output);
    // 48 is the last position of source pixel 0, while 49 and 98 are the first positions of pixels
    // 1 and 2, where a product slightly too small would show.
    for (int d : {48, 49, 98}) {
        SCOPED_TRACE(d);
        const int s = d * 3 / 147;
        EXPECT_EQ(std::memcmp(output.GetRow(0) + d * 3, source.GetRow(0) + s * 3, 3), 0) << "column";
        EXPECT_EQ(std::memcmp(output.GetRow(d), source.GetRow(s), 3), 0) << "row";
    }
}

TEST(SimpleScalerTest, DebugParametersChangeSamplesAsDocumented)
{
    // Five channels at 8 bits: CMYK with alpha, described by its colour-engine word.
    const PixelFormat cmyka8 = PixelFormat::FromLcmsType(TYPE_CMYKA_8);
    // The word is put together by hand from four colour channels, one extra channel and two bytes
    // per sample.
    const PixelFormat cmyka16 = PixelFormat::FromLcmsType(COLORSPACE_SH(PT_CMYK) | EXTRA_SH(1) | CHANNELS_SH(4) | BYTES_SH(2));
    // One tint byte of 100 for each of the first four channels. A fifth channel has no byte left,
    // so it stays untinted.
    const int32_t tint = 100 | (100 << 8) | (100 << 16) | (100 << 24);
    const struct {
        const char* what;
        PixelFormat format;
        bool wintrel, showThreads;
        uint16_t in, out, fifthOut;
    } cases[] = {
        {"8-bit posterised", PixelFormat(22), true, false, 0x7F, 0x70, 0},
        {"16-bit posterised", PixelFormat(27), true, false, 0x7FFF, 0x4000, 0},
        {"8-bit tinted, fifth channel untinted", cmyka8, false, true, 200, 150, 200},
        {"16-bit tinted, fifth channel untinted", cmyka16, false, true, 0x8001, 0x4000 + 100 * 128, 0x8001},
        {"8-bit posterised, then tinted", cmyka8, true, true, 0xFF, (0xF0 + 100) >> 1, (0xF0)},
        {"untouched without either", PixelFormat(27), false, false, 0x7FFF, 0x7FFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int bytes = c.format.GetBitsPerChannel() / 8;
        const int channels = c.format.GetChannelCount();
        std::vector<uint8_t> pixel(size_t(channels * bytes));
        // Copies the low bytes of the 16-bit value, so for 8-bit formats this relies on a
        // little-endian machine, as does the read-back below.
        for (int ch = 0; ch < channels; ++ch)
            std::memcpy(pixel.data() + ch * bytes, &c.in, size_t(bytes));
        IxaImage source(2, 2, c.format);
        Fill(source, pixel);
        ImageHost host(&source);
        SetWholeImage(host, source, 4, 4);
        SetParam(host, "Wintrel", c.wintrel);
        SetParam(host, "ShowThreads", c.showThreads);
        std::unique_ptr<GfxFilter> filter = MakeScaler(host);
        // Must come after the scaler is made, because creating it draws a random tint that would
        // make the expected values unpredictable.
        static_cast<SimpleScaler*>(filter.get())->SetTint(tint);
        IxaImage output(4, 4, c.format);
        RunOver(filter.get(), output);
        for (int ch = 0; ch < channels; ++ch) {
            uint16_t v = 0;
            // Looks at the last pixel of the last row. Since the source is one flat colour, it
            // stands for the whole picture.
            std::memcpy(&v, output.GetRow(3) + 3 * channels * bytes + ch * bytes, size_t(bytes));
            EXPECT_EQ(v, ch == 4 ? c.fifthOut : c.out) << "channel " << ch;
        }
    }
}

TEST(SimpleScalerTest, EachInstanceDrawsItsTintAndInitDrawsAgain)
{
    // A fixed seed makes the run repeatable for a given C library. The loop ends once both
    // parities have appeared, with 64 tries as its limit.
    std::srand(7);
    ImageHost host(nullptr);
    bool sawEven = false, sawOdd = false;
    for (int i = 0; i < 64 && !(sawEven && sawOdd); ++i) {
        std::unique_ptr<GfxFilter> filter = MakeScaler(host);
        auto* scaler = static_cast<SimpleScaler*>(filter.get());
        const int32_t tint = scaler->GetTint();
        // The random delay follows the tint's parity, the same for every row of the instance.
        EXPECT_EQ(scaler->GetRandomDelayMs(), tint % 2 == 0 ? 25 : 50);
        (tint % 2 == 0 ? sawEven : sawOdd) = true;
        // Seeding twice with the same number replays the sequence: the first draw gives the
        // expected value, and Init must then produce the same one.
        std::srand(unsigned(100 + i));
        const int32_t drawn = int32_t(std::rand());
        std::srand(unsigned(100 + i));
        scaler->Init();
        EXPECT_EQ(scaler->GetTint(), drawn) << "Init draws the next number of the C library's generator";
    }
    EXPECT_TRUE(sawEven && sawOdd);

    // The factory draws once for the new instance and once more in its Init.
    std::srand(11);
    // Throws away the first number, which the new instance draws for itself, so that the next one
    // is the tint left by Init.
    std::rand();
    const int32_t second = int32_t(std::rand());
    std::srand(11);
    std::unique_ptr<GfxFilter> made = MakeScaler(host);
    EXPECT_EQ(static_cast<SimpleScaler*>(made.get())->GetTint(), second);
}

TEST(SimpleScalerTest, SourceRectangleIsGenerousOnTheFarSides)
{
    IxaImage source(100, 50, PixelFormat(22));
    ImageHost host(&source);
    SetWholeImage(host, source, 400, 200);
    std::unique_ptr<GfxFilter> filter = MakeScaler(host);
    const struct {
        IxaRect destination, expected;
    } cases[] = {
        {{40, 8, 20, 10}, {10, 2, 6, 4}},   // right int(62 / 4) = 15, bottom int(20 / 4) = 5
        {{0, 0, 400, 200}, {0, 0, 101, 51}},
        {{399, 199, 1, 1}, {99, 49, 2, 2}},
    };
    for (const auto& c : cases) {
        IxaRect rect = c.destination;
        filter->GetSourceRect(rect, 0);
        EXPECT_EQ(rect, c.expected);
    }
}

// An input whose rows can never be had, and an output that never hands out a buffer.
class NoRowsAccessor : public IxaImageAccessor {
public:
    using IxaImageAccessor::IxaImageAccessor;
    // Refuses write buffers alone; everything else behaves as in the base class.
    void* BeginWrite(int, int, int, GfxFilter*) override { return nullptr; }
};

TEST(SimpleScalerTest, MissingRowsOrBuffersStopTheRunWithoutWriting)
{
    const struct {
        const char* what;
        double sourceX;
        int destWidth;
        bool refusingOutput;
    } cases[] = {
        {"source rows past the coordinate range", 2147483646.0, 8, false},
        {"no write buffer", 0, 8, true},
        {"destination width 0", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IxaImage source(4, 4, PixelFormat(22));
        FillSamples(source);
        ImageHost host(&source);
        SetScalerRect(host.GetParams(), 0, 0, c.destWidth, 8, c.sourceX, 0, 4, 4);
        std::unique_ptr<GfxFilter> filter = MakeScaler(host);
        IxaImage output(8, 8, PixelFormat(22));
        // A known pattern over the whole output lets the final loop notice a stray write.
        std::memset(output.GetPixels(), 0xAB, size_t(output.GetByteSize()));
        std::unique_ptr<IxaImageAccessor> accessor(c.refusingOutput ? new NoRowsAccessor(&output)
                                                                    : new IxaImageAccessor(&output));
        BeginRun(filter.get(), IxaRect(0, 0, 8, 8), 8, 8, output.GetFormat());
        RunLines(filter.get(), accessor.get());
        FinishRun(filter.get());
        EXPECT_TRUE(host.IsCancelled());
        for (int y = 0; y < 8; ++y)
            for (int i = 0; i < 8 * 4; ++i)
                ASSERT_EQ(output.GetRow(y)[i], 0xAB) << "nothing written";
    }
}

// Threaded runs through the stand-alone manager: every thread count gives the same picture, and every
// pixel is the source pixel its position maps to (also for ratios that are not whole numbers).
TEST(SimpleScalerTest, ThreadedRunsGiveTheSinglePicture)
{
    IxaImage source(61, 47, PixelFormat(27));
    FillSamples(source);
    IxaImageAccessor input(&source);
    const struct {
        int width, height;
    } sizes[] = {{244, 188}, {173, 311}, {30, 20}};
    for (const auto& size : sizes) {
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                         std::to_string(threads) + " threads");
            IxaImage output(size.width, size.height, PixelFormat(27));
            // Clearing the output gives rows that no thread wrote a fixed content instead of
            // leftover memory.
            std::memset(output.GetPixels(), 0, size_t(output.GetByteSize()));
            IxaImageAccessor target(&output);
            StandaloneFilterManager manager(kSimpleScalerDescription, CreateSimpleScaler, {&input});
            SetScalerRect(manager.GetParams(), 0, 0, size.width, size.height, 0, 0, 61, 47);
            manager.SetThreadCount(threads);
            manager.Run(0, &target, IxaRect(0, 0, size.width, size.height));
            ASSERT_FALSE(manager.IsCancelled());
            for (int y = 0; y < size.height; ++y) {
                // The ratio is taken first here, unlike in the test on multiplying before
                // dividing. For these sizes that is harmless: the ratio is exactly 0.25, or no
                // position after 0 falls on a whole source pixel, so rounding cannot change the
                // result.
                const int sourceY = int(y * (47.0 / size.height));
                for (int x = 0; x < size.width; ++x) {
                    const int sourceX = int(x * (61.0 / size.width));
                    // Each pixel of this format takes 8 bytes, so both offsets step by 8.
                    ASSERT_EQ(std::memcmp(output.GetRow(y) + x * 8, source.GetRow(sourceY) + sourceX * 8, 8), 0)
                        << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace

// The device enlarger on this machine's PoCL processor device: it agrees with the processor enlarger
// on a photograph, falls back to the processor where the service cannot take its windows, stops
// submitting on a cancel, and shares one service between the runs that overlap, no longer.
#include "filters/neural/neural_enlarge_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/ixa_image_accessor.h"
#include "filters/neural/neural_enlarge_cpu.h"
#include "filters/scaler_rect.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/network_service.h"
#include "neural/opencl_manager.h"
#include "opencl_testing.h"
#include "pixel_filter_runs.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using testsupport::MakePicture;
using testsupport::RunBounded;
using testsupport::SampleAt;

constexpr int kGray16 = 11, kRgb16 = 24;

// The photograph's centre as 16-bit RGB, or null (with the failure recorded) when it cannot be read.
std::unique_ptr<IxaImage> PhotographCrop(int side)
{
    const std::string crop = std::to_string(side) + "x" + std::to_string(side) + "+0+0";
    const testsupport::ToolResult decoded = testsupport::RunTool({"convert", MAGNORA_SAMPLES_DIR "/astronaut.png",
                                                                  "-gravity", "center", "-crop", crop, "+repage",
                                                                  "-depth", "16", "pam:-"});
    pam::Image photo;
    std::string error;
    if (decoded.exitCode != 0 || !pam::Parse(decoded.out, photo, error) || photo.width != side || photo.depth < 3) {
        ADD_FAILURE() << "the photograph could not be read: " << error;
        return nullptr;
    }
    return MakePicture(side, side, kRgb16, [&](int x, int y, int c) { return photo.Sample(x, y, c); });
}

uint32_t Smooth(int x, int y, int)
{
    return uint32_t(30000 + 12000 * std::sin(x * 0.45) * std::cos(y * 0.3) + 9000 * std::cos(x * 0.11 + y * 0.07));
}

struct Enlarged {
    std::unique_ptr<IxaImage> image;
    bool cancelled = false;
};

// The whole source enlarged to dw x dh by one of the enlargers through the threaded manager.
Enlarged Enlarge(const char* description, GfxFilterFactory factory, IxaImage& source, int dw, int dh, int threads)
{
    IxaImageAccessor input(&source);
    Enlarged result;
    result.image = std::make_unique<IxaImage>(dw, dh, source.GetFormat());
    std::memset(result.image->GetPixels(), 0xA5, size_t(result.image->GetByteSize()));
    IxaImageAccessor output(result.image.get());
    StandaloneFilterManager manager(description, factory, {&input});
    SetScalerRect(manager.GetParams(), 0, 0, dw, dh, 0, 0, source.GetWidth(), source.GetHeight());
    manager.SetThreadCount(threads);
    // Only a hang detector: a photograph through the service on a processor device takes tens of
    // seconds under ThreadSanitizer on two cores.
    RunBounded("the enlargement", [&] { manager.Run(0, &output, IxaRect(0, 0, dw, dh)); });
    result.cancelled = manager.IsCancelled();
    return result;
}

Enlarged EnlargeOnProcessor(IxaImage& source, int dw, int dh, int threads)
{
    return Enlarge(kNeuralEnlargeCpuDescription, CreateNeuralEnlargeCpu, source, dw, dh, threads);
}

Enlarged EnlargeWithService(IxaImage& source, int dw, int dh, int threads)
{
    return Enlarge(kNeuralEnlargeServiceDescription, CreateNeuralEnlargeService, source, dw, dh, threads);
}

// The largest difference between two pictures of one size and format once both are written at
// 8 bits per sample, as a 16-bit sample is narrowed (v / 257, rounded).
int WorstEightBitDifference(const IxaImage& a, const IxaImage& b)
{
    int worst = 0;
    const int channels = testsupport::ChannelsOf(a);
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            for (int c = 0; c < channels; ++c) {
                const int u = int((SampleAt(a, x, y, c) + 128) / 257), v = int((SampleAt(b, x, y, c) + 128) / 257);
                worst = std::max(worst, std::abs(u - v));
            }
    return worst;
}

bool AllBytesAre(const IxaImage& image, uint8_t value)
{
    const std::vector<uint8_t> bytes = testsupport::ImageBytes(image);
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// A host of hand-driven instances: the thread count of the run it stands for, and optionally a cancel
// that comes as soon as the shared service holds jobs, i.e. in the middle of a submission.
class ServiceHost : public GfxFilterHost {
public:
    ServiceHost(ImageAccessor* input, int threads, bool cancelOnceSubmitted = false)
        : GfxFilterHost(kNeuralEnlargeServiceDescription),
          m_input(input),
          m_threads(threads),
          m_cancelOnceSubmitted(cancelOnceSubmitted)
    {
    }
    int GetThreadCount() override { return m_threads; }
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? m_input : nullptr; }
    bool IsCancelled() override
    {
        if (m_cancelOnceSubmitted) {
            const NeuralNetworkOCLService* service = NeuralEnlargeService::GetSharedService();
            if (service && service->GetOutstandingCount() > 0)
                CancelRun();
        }
        return GfxFilterHost::IsCancelled();
    }

private:
    ImageAccessor* m_input;
    int m_threads;
    bool m_cancelOnceSubmitted;
};

// One instance made and prepared as a worker of a run makes it, for the whole dw x dh output.
std::unique_ptr<NeuralEnlargeService> PrepareInstance(GfxFilterHost& host, int dw, int dh, const PixelFormat& format)
{
    std::unique_ptr<NeuralEnlargeService> filter(
        static_cast<NeuralEnlargeService*>(CreateNeuralEnlargeService(&host, -1)));
    BeginRun(filter.get(), IxaRect(0, 0, dw, dh), dw, dh, format);
    return filter;
}

std::unique_ptr<IxaImage> RunInstance(NeuralEnlargeService& filter, int dw, int dh, const PixelFormat& format)
{
    auto out = std::make_unique<IxaImage>(dw, dh, format);
    std::memset(out->GetPixels(), 0xA5, size_t(out->GetByteSize()));
    IxaImageAccessor output(out.get());
    RunBounded("the instance's rows", [&] { RunLines(&filter, &output); });
    return out;
}

class NoBufferAccessor : public IxaImageAccessor {
public:
    using IxaImageAccessor::IxaImageAccessor;
    void* BeginWrite(int, int, int, GfxFilter*) override { return nullptr; }
};

// The registry over this machine's OpenCL devices, processor devices listed and used as a benchmark
// that chose them would leave them. Small batches, so a row pair needs more jobs than the service
// lets out at once.
class NeuralEnlargeServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = std::make_unique<OpenCLManager>(true);
        if (m_manager->GetDevices().Count() == 0)
            GTEST_SKIP() << "no OpenCL platform on this machine";
        OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
        OCLDeviceRegistry::Get()->UseUnmeasuredDevices(256, 16);
        ASSERT_GT(OCLDeviceRegistry::Get()->GetNetworks().Count(), 0u) << "no device got a network";
    }
    void TearDown() override
    {
        EXPECT_EQ(NeuralEnlargeService::GetSharedService(), nullptr) << "the service outlived its last user";
        EXPECT_EQ(NeuralEnlargeService::GetUserCount(), 0);
        OCLDeviceRegistry::Destroy();
    }
    static uint32_t DeviceBatchCapacity() { return OCLDeviceRegistry::Get()->GetNetworks()[0]->GetBatchCapacity(); }

    testsupport::ScopedConfigHome m_config;
    std::unique_ptr<OpenCLManager> m_manager;
};

TEST_F(NeuralEnlargeServiceTest, PhotographMatchesTheProcessorEnlarger)
{
    std::unique_ptr<IxaImage> photo = PhotographCrop(128);
    ASSERT_TRUE(photo);
    for (int factor : {2, 4}) {
        const int side = 128 * factor;
        const Enlarged processor = EnlargeOnProcessor(*photo, side, side, 8);
        const Enlarged service = EnlargeWithService(*photo, side, side, 8);
        ASSERT_FALSE(processor.cancelled || service.cancelled) << factor << "x";
        EXPECT_LE(WorstEightBitDifference(*processor.image, *service.image), 1) << factor << "x";
    }
}

// A first run of one thread holds the service's only slot when a run of three prepares: those
// instances get no slot, never touch slot -1, and compute on the processor; the first run's instance
// still computes on the device. Both give the processor enlarger's picture.
TEST_F(NeuralEnlargeServiceTest, InstancesBeyondTheSlotsEvaluateOnTheProcessor)
{
    auto picture = MakePicture(40, 30, kRgb16, Smooth);
    const PixelFormat format = picture->GetFormat();
    const int dw = 80, dh = 60;
    const Enlarged reference = EnlargeOnProcessor(*picture, dw, dh, 1);
    ASSERT_FALSE(reference.cancelled);

    IxaImageAccessor input(picture.get());
    ServiceHost first(&input, 1), second(&input, 3);
    SetScalerRect(first.GetParams(), 0, 0, dw, dh, 0, 0, 40, 30);
    SetScalerRect(second.GetParams(), 0, 0, dw, dh, 0, 0, 40, 30);
    auto holder = PrepareInstance(first, dw, dh, format);
    EXPECT_TRUE(holder->UsesService());
    EXPECT_EQ(holder->GetClientSlot(), 0);
    std::vector<std::unique_ptr<NeuralEnlargeService>> latecomers;
    for (int i = 0; i < 3; ++i) {
        latecomers.push_back(PrepareInstance(second, dw, dh, format));
        EXPECT_FALSE(latecomers.back()->UsesService()) << i;
        EXPECT_EQ(latecomers.back()->GetClientSlot(), -1) << i;
    }
    ASSERT_NE(NeuralEnlargeService::GetSharedService(), nullptr);
    EXPECT_EQ(NeuralEnlargeService::GetSharedService()->GetSlotCount(), 1u);
    EXPECT_EQ(NeuralEnlargeService::GetUserCount(), 4);
    for (auto& latecomer : latecomers) {
        const auto out = RunInstance(*latecomer, dw, dh, format);
        EXPECT_LE(WorstEightBitDifference(*out, *reference.image), 1);
    }
    const auto held = RunInstance(*holder, dw, dh, format);
    EXPECT_LE(WorstEightBitDifference(*held, *reference.image), 1);
    EXPECT_FALSE(first.IsCancelled() || second.IsCancelled());
    for (auto& latecomer : latecomers)
        FinishRun(latecomer.get());
    EXPECT_NE(NeuralEnlargeService::GetSharedService(), nullptr) << "the first run still uses it";
    FinishRun(holder.get());
}

// Without a device network the service could never hand a job back: the instances compute on the
// processor instead and the run ends.
TEST_F(NeuralEnlargeServiceTest, NoDeviceNetworkEvaluatesOnTheProcessor)
{
    auto picture = MakePicture(30, 22, kRgb16, Smooth);
    const Enlarged reference = EnlargeOnProcessor(*picture, 60, 44, 1);
    ASSERT_FALSE(reference.cancelled);
    const struct {
        const char* what;
        bool registry;
    } cases[] = {{"no device registry", false}, {"a registry without networks", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OCLDeviceRegistry::Destroy();
        if (c.registry)
            OCLDeviceRegistry::Create(nullptr, GetBuiltinNetworkData());
        const Enlarged ours = EnlargeWithService(*picture, 60, 44, 4);
        ASSERT_FALSE(ours.cancelled);
        EXPECT_LE(WorstEightBitDifference(*ours.image, *reference.image), 1);

        IxaImageAccessor input(picture.get());
        ServiceHost host(&input, 1);
        SetScalerRect(host.GetParams(), 0, 0, 60, 44, 0, 0, 30, 22);
        auto instance = PrepareInstance(host, 60, 44, picture->GetFormat());
        EXPECT_FALSE(instance->UsesService());
        EXPECT_EQ(instance->GetClientSlot(), -1);
        FinishRun(instance.get());
    }
}

// A cancel while a row pair's windows are going out: no more are sent, the call returns once those
// sent are back (their outputs point into the instance's arrays), and no row is written.
TEST_F(NeuralEnlargeServiceTest, CancelDuringSubmissionReturnsWithoutWriting)
{
    auto picture = MakePicture(64, 24, kGray16, Smooth);
    IxaImageAccessor input(picture.get());
    ServiceHost host(&input, 1, true);
    SetScalerRect(host.GetParams(), 0, 0, 256, 96, 0, 0, 64, 24);
    auto instance = PrepareInstance(host, 256, 96, picture->GetFormat());
    ASSERT_TRUE(instance->UsesService());
    const auto out = RunInstance(*instance, 256, 96, picture->GetFormat());
    EXPECT_TRUE(host.IsCancelled());
    EXPECT_TRUE(AllBytesAre(*out, 0xA5)) << "a row was written after the cancel";
    ASSERT_NE(NeuralEnlargeService::GetSharedService(), nullptr);
    EXPECT_EQ(NeuralEnlargeService::GetSharedService()->GetOutstandingCount(), 0) << "jobs still out";
    FinishRun(instance.get());
}

// The service lives from the first Prepare to the last Finish of the instances that overlap; a run
// that prepares while another is prepared shares it as it is, and one that comes after gets a new
// service with its own thread count and batch capacity.
TEST_F(NeuralEnlargeServiceTest, ServiceLivesFromTheFirstPrepareToTheLastFinish)
{
    // Batches as large as four rows of 300 need a device that takes them.
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    OCLDeviceRegistry::Get()->UseUnmeasuredDevices(4096, 16);
    ASSERT_GT(OCLDeviceRegistry::Get()->GetNetworks().Count(), 0u);
    auto picture = MakePicture(300, 20, kGray16, Smooth);
    IxaImageAccessor input(picture.get());
    ServiceHost narrow(&input, 2), wide(&input, 5);
    SetScalerRect(narrow.GetParams(), 0, 0, 80, 40, 0, 0, 40, 20);
    SetScalerRect(wide.GetParams(), 0, 0, 600, 40, 0, 0, 300, 20);
    const PixelFormat format = picture->GetFormat();

    auto first = PrepareInstance(narrow, 80, 40, format);
    const NeuralNetworkOCLService* service = NeuralEnlargeService::GetSharedService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetSlotCount(), 2u);
    EXPECT_GE(DeviceBatchCapacity(), 4u * 40);
    EXPECT_LT(DeviceBatchCapacity(), 4u * 40 + 256);
    const uint32_t firstCapacity = DeviceBatchCapacity();

    auto overlapping = PrepareInstance(wide, 600, 40, format);
    EXPECT_EQ(NeuralEnlargeService::GetSharedService(), service);
    EXPECT_EQ(service->GetSlotCount(), 2u);
    EXPECT_EQ(DeviceBatchCapacity(), firstCapacity) << "the batch capacity follows the first run";
    EXPECT_EQ(NeuralEnlargeService::GetUserCount(), 2);
    FinishRun(first.get());
    EXPECT_EQ(NeuralEnlargeService::GetSharedService(), service);
    FinishRun(overlapping.get());
    EXPECT_EQ(NeuralEnlargeService::GetSharedService(), nullptr);

    auto later = PrepareInstance(wide, 600, 40, format);
    ASSERT_NE(NeuralEnlargeService::GetSharedService(), nullptr);
    EXPECT_EQ(NeuralEnlargeService::GetSharedService()->GetSlotCount(), 5u);
    EXPECT_GE(DeviceBatchCapacity(), 4u * 300);
    EXPECT_LT(DeviceBatchCapacity(), 4u * 300 + 256);
    EXPECT_TRUE(later->UsesService());
    FinishRun(later.get());
    EXPECT_EQ(NeuralEnlargeService::GetSharedService(), nullptr);
}

TEST_F(NeuralEnlargeServiceTest, MissingOutputBufferCancelsTheRun)
{
    auto picture = MakePicture(16, 12, kGray16, Smooth);
    IxaImageAccessor input(picture.get());
    ServiceHost host(&input, 1);
    SetScalerRect(host.GetParams(), 0, 0, 32, 24, 0, 0, 16, 12);
    auto instance = PrepareInstance(host, 32, 24, picture->GetFormat());
    IxaImage out(32, 24, picture->GetFormat());
    std::memset(out.GetPixels(), 0xA5, size_t(out.GetByteSize()));
    NoBufferAccessor output(&out);
    RunBounded("the rows", [&] { RunLines(instance.get(), &output); });
    FinishRun(instance.get());
    EXPECT_TRUE(host.IsCancelled());
    EXPECT_TRUE(AllBytesAre(out, 0xA5));
}

}  // namespace

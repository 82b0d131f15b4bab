#include "neural/benchmark_runner.h"

#include "appframe/main_thread_calls.h"
#include "appframe/translation.h"
#include "foundation/stopwatch.h"
#include "neural/benchmark_log.h"
#include "neural/device_registry.h"
#include "neural/neural_network.h"
#include "neural/neural_network_ocl.h"
#include "neural/opencl_context.h"
#include "neural/opencl_handle.h"
#include "neural/opencl_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int32_t kFirstBatchSize = 16;
constexpr int32_t kLastBatchSize = 32768;
constexpr int32_t kProgressSteps = 12;
// A device time counts as a result only below this.
constexpr double kBestTimeStart = 1000.0;
// The processor timing reads the clock once per pass, so the clock costs nothing measurable.
constexpr uint32_t kProcessorPass = 128;
// Each pass starts a few values further into the inputs, so no two consecutive passes see the same.
constexpr uint32_t kSpareInputs = 10;

std::atomic<const BenchmarkTestHooks*> s_hooks{nullptr};
std::atomic<uint32_t> s_budgetMs{kBenchmarkBudgetMs};

// The translation cache belongs to the main thread: the texts of a search are fetched there once.
struct SearchTexts {
    wxString timingCpu;
    wxString trying;
    wxString fastest;
    wxString slower;
};

bool TranslateSearchTexts(void* data)
{
    auto* texts = static_cast<SearchTexts*>(data);
    texts->timingCpu = GetTranslation("Timing CPU calculations...");
    texts->trying = GetTranslation("Trying %d parallel calculations...");
    texts->fastest = GetTranslation("fastest so far!");
    texts->slower = GetTranslation("still slower than cpu, set minimal to %d");
    return true;
}

SearchTexts FetchSearchTexts()
{
    // Without a main thread to ask, the English texts still make a readable log.
    SearchTexts texts{"Timing CPU calculations...", "Trying %d parallel calculations...", "fastest so far!",
                      "still slower than cpu, set minimal to %d"};
    SearchTexts translated;
    if (RunFuncOnMainThread(TranslateSearchTexts, &translated, kRunFuncWait))
        texts = translated;
    return texts;
}

// Only the range of the inputs matters to the timing: values in [0, 1], as the network sees them.
template <class T>
std::vector<T> RandomInputs(size_t count)
{
    std::minstd_rand random;
    std::vector<T> values(count);
    for (T& value : values)
        value = T((std::sin(double(random())) + 1.0) * 0.5);
    return values;
}

double Measure(const BenchmarkTestHooks* hooks, uint32_t budgetMs, NeuralNetworkBase& network)
{
    if (hooks && hooks->timeNetwork)
        return hooks->timeNetwork(network);
    return TimeNetwork(budgetMs, network);
}

NeuralNetwork* MakeDeviceNetwork(const BenchmarkTestHooks* hooks, int32_t size, int32_t step,
                                 OpenCLContext* context)
{
    if (hooks && hooks->makeDeviceNetwork)
        return hooks->makeDeviceNetwork(size);
    return new NeuralNetworkOCL(size, size, uint32_t(step), context, nullptr);
}

// What one device's search left, carried to the main thread to be stored in its record.
struct DeviceOutcome {
    OCLBenchmarkConfig* record;
    int32_t minimal;
    int32_t optimal;
    double ratio;
    wxString contextError;
    bool cancelled;
};

bool StoreDeviceOutcome(void* data)
{
    const DeviceOutcome& outcome = *static_cast<const DeviceOutcome*>(data);
    OCLBenchmarkConfig& record = *outcome.record;
    record.SetMinimalParallelism(outcome.minimal);
    record.SetOptimalParallelism(outcome.optimal);
    record.SetSpeedRatio(outcome.ratio);
    record.SetDriverError(ThreadSafeOpenCLHandle::HasDriverError());
    // A device that qualifies keeps the status text it had.
    int32_t supported = OCLBenchmarkConfig::kUseDevice;
    if (outcome.ratio < kBenchmarkSpeedThreshold) {
        record.SetStatus("Using the device is not faster than the CPU.");
        supported = OCLBenchmarkConfig::kTooSlow;
    }
    if (outcome.optimal == 0) {
        if (outcome.cancelled) {
            record.SetStatus("Benchmark Cancelled");
            supported = OCLBenchmarkConfig::kNotMeasured;
        } else {
            record.SetStatus(outcome.contextError);
            supported = OCLBenchmarkConfig::kFailed;
        }
    }
    record.SetSupported(supported);
    record.Write();
    return true;
}

bool BuildRegistryNetworks(void* data)
{
    static_cast<OCLDeviceRegistry*>(data)->BuildNetworks();
    return true;
}

}  // namespace

void SetBenchmarkTestHooks(const BenchmarkTestHooks* hooks)
{
    s_hooks.store(hooks);
}

void SetBenchmarkBudgetForTesting(uint32_t budgetMs)
{
    s_budgetMs.store(budgetMs ? budgetMs : kBenchmarkBudgetMs);
}

double TimeNetwork(uint32_t budgetMs, NeuralNetworkBase& network)
{
    const uint32_t inputCount = network.GetInputCount();
    const uint32_t capacity = network.GetBatchCapacity();
    IxaStopWatch watch;
    if (capacity > 1) {
        const std::vector<float> inputs = RandomInputs<float>(size_t(capacity) * inputCount + kSpareInputs);
        watch.Start(0);
        uint32_t batches = 0;
        uint32_t elapsed = 0;
        // At least one batch, so that even a budget of 0 measures something.
        do {
            float* target = network.GetInputBuffer();
            const uint32_t stride = network.GetInputStride();
            const float* source = inputs.data() + batches % kSpareInputs;
            for (uint32_t j = 0; j < capacity; j++)
                std::copy_n(source + size_t(j) * inputCount, inputCount, target + size_t(j) * stride);
            if (!network.RunBatch())
                return kBenchmarkFailureTime;
            batches++;
            elapsed = watch.Time();
        } while (elapsed < budgetMs);
        return double(elapsed * 1000u) / (double(batches) * capacity);
    }

    const std::vector<double> inputs = RandomInputs<double>(size_t(inputCount) + kSpareInputs);
    watch.Start(0);
    uint32_t count = 0;
    uint32_t elapsed = 0;
    // At least one pass: a budget of 0 would divide by a count of 0.
    do {
        for (uint32_t i = 0; i < kProcessorPass; i++)
            network.Forward(inputs.data() + (count + i) % kSpareInputs);
        count += kProcessorPass;
        elapsed = watch.Time();
    } while (elapsed < budgetMs);
    return double(elapsed * 1000u) / count;
}

void FindDeviceParallelism(BenchmarkLog& log, int32_t* minimalOut, int32_t* optimalOut, double* ratioOut,
                           OpenCLContext* context, const void* weights, double progressStart,
                           double progressRange)
{
    // Without weights there is no network to time.
    if (!weights)
        return;
    const BenchmarkTestHooks* hooks = s_hooks.load();
    const uint32_t budgetMs = s_budgetMs.load();
    const SearchTexts texts = FetchSearchTexts();

    log.AddHeading(texts.timingCpu);
    double cpu = 0.0;
    {
        std::unique_ptr<NeuralNetwork> processor(LoadNeuralNetwork(weights, nullptr));
        log.SetProgress(0.0);
        cpu = Measure(hooks, budgetMs, *processor);
    }
    log.AddLine(wxString::Format("%g", cpu));

    double best = kBestTimeStart;
    int32_t size = kFirstBatchSize;
    int32_t minimal = kFirstBatchSize;
    int32_t optimal = kFirstBatchSize;
    for (int32_t step = 1; size <= kLastBatchSize; step++) {
        log.SetProgress(progressStart + step * progressRange / kProgressSteps);
        log.AddLine(wxString::Format(texts.trying, size));
        std::unique_ptr<NeuralNetwork> device(MakeDeviceNetwork(hooks, size, minimal, context));
        if (!device || !LoadNeuralNetwork(weights, device.get()) || device->GetBatchCapacity() <= 1)
            break;
        const double time = Measure(hooks, budgetMs, *device);
        log.AddLine(wxString::Format("%g", time));
        if (best > time) {
            log.AddLine(texts.fastest);
            best = time;
            optimal = size;
        }
        if (time > cpu) {
            minimal = 2 * size;
            log.AddLine(wxString::Format(texts.slower, 2 * size));
        }
        const bool cancelled = log.IsCancelled();
        size *= 2;
        device.reset();
        if (cancelled)
            return;
    }

    const bool none = best == kBestTimeStart;
    const int32_t m = none ? 0 : minimal;
    const int32_t p = none ? 0 : optimal;
    log.SetProgress(progressStart + progressRange);
    // A minimal above the best size means the device fell behind the processor again after its best:
    // the size where the search stopped stands in for it.
    if (minimalOut)
        *minimalOut = m <= p ? m : size;
    if (optimalOut)
        *optimalOut = p;
    if (ratioOut)
        *ratioOut = cpu / best;
}

void OCLDeviceRegistry::RunBenchmarks(BenchmarkLog& log)
{
    // A registry made without weights measures nothing and leaves the records as they were, rather
    // than storing a failure that no device caused.
    const uint64_t count = m_manager && m_weights ? m_manager->GetDevices().Count() : 0;
    for (uint64_t i = 0; i < count; i++) {
        std::unique_ptr<OpenCLContext> context(m_manager->NewContext(*m_manager->GetDevices()[i]));
        int32_t minimal = 0;
        int32_t optimal = 0;
        double ratio = 0.5;
        FindDeviceParallelism(log, &minimal, &optimal, &ratio, context.get(), m_weights, double(i) / double(count),
                              1.0 / double(count));
        // The settings store and the records belong to the main thread.
        DeviceOutcome outcome{m_records[i], minimal, optimal, ratio,
                              wxString::FromUTF8(context->GetErrorText().c_str()), log.WasCancelled()};
        RunFuncOnMainThread(StoreDeviceOutcome, &outcome, kRunFuncWait);
    }
    // It reads the device switches from the settings.
    RunFuncOnMainThread(BuildRegistryNetworks, this, kRunFuncWait);
}

// The device benchmark: its decisions from given times (no device programs built), the log and the
// progress of one device's search, a real run on this machine's PoCL from a worker thread with the
// records stored on the main thread, a cancel in the middle of three devices, and no devices at all.
#include "neural/benchmark_runner.h"

#include "appframe/main_thread_calls.h"
#include "appframe/settings_store.h"
#include "foundation/threads.h"
#include "fake_batch_network.h"
#include "neural/benchmark_log.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/neural_network_ocl.h"
#include "neural/opencl_context.h"
#include "neural/opencl_manager.h"
#include "opencl_testing.h"
#include "support/condition_wait.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a run told its log, in order: "heading:", "line:" or "progress:" entries.
struct LogEntry {
    std::string kind;
    std::string text;
    double progress;

    // Progress is compared exactly, with no tolerance, so an expected entry has to be the very
    // double the search computes. That is why the expected values are spelled as expressions such
    // as 0.25 + 1 * 0.5 / 12 and not as rounded decimals.
    bool operator==(const LogEntry& other) const
    {
        return kind == other.kind && text == other.text && progress == other.progress;
    }
};

// Lets a failed comparison print entries readably. The number is shown just for "progress"
// entries, as the other kinds hold a constant 0.0 there.
std::ostream& operator<<(std::ostream& out, const LogEntry& entry)
{
    return out << entry.kind << ":" << entry.text << (entry.kind == "progress" ? std::to_string(entry.progress) : "");
}

LogEntry Heading(const char* text) { return {"heading", text, 0.0}; }
LogEntry Line(const char* text) { return {"line", text, 0.0}; }
LogEntry Progress(double value) { return {"progress", "", value}; }

class RecordingLog : public BenchmarkLog {
public:
    // The base class is told first so that GetProgress and the cancel state keep working as in a
    // real log; the recording comes on top.
    void SetProgress(double fraction) override
    {
        BenchmarkLog::SetProgress(fraction);
        Add(Progress(fraction));
    }
    // A device's search logs one heading, before its first timing, so counting headings is enough
    // to tell which device is running. A second heading per search would break Device().
    void AddHeading(const wxString& text) override
    {
        m_headings++;
        Add({"heading", text.utf8_string(), 0.0});
    }
    void AddLine(const wxString& text) override { Add({"line", text.utf8_string(), 0.0}); }
    void Finish() override {}
    void UpdateProgress() override {}

    // Returns a copy made under the lock, so the caller can compare it while another thread is
    // still logging.
    std::vector<LogEntry> Entries()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_entries;
    }
    // Which device's search is running: 0 for the first.
    int Device() const { return m_headings.load() - 1; }

private:
    void Add(const LogEntry& entry)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.push_back(entry);
    }

    // Guards m_entries: a run may log from a worker thread. The heading count is atomic instead,
    // so Device() needs no lock.
    std::mutex m_mutex;
    std::vector<LogEntry> m_entries;
    std::atomic<int> m_headings{0};
};

// A processor network that answers a batch capacity, as a device network of that size would.
class SizedNetwork : public NeuralNetwork {
public:
    // A capacity of 1 marks the processor, or a device size that could not be set up; 16 and up
    // stands for a working device network.
    explicit SizedNetwork(uint32_t capacity) : m_capacity(capacity) {}
    uint32_t GetBatchCapacity() override { return m_capacity; }

private:
    uint32_t m_capacity;
};

// Given times: the processor's, and the device's at 16, 32, ... in order; sizes beyond the list
// cannot be set up.
struct GivenTimes {
    // Compared with the device times as they are, in the same unit: the ratio is this time divided
    // by the best device time.
    double cpu;
    std::vector<double> device;
};

class GivenTimesHooks {
public:
    explicit GivenTimesHooks(GivenTimes times) : m_times(std::move(times))
    {
        // Replaces the real measurement by a lookup. The network's capacity is the only thing that
        // tells which time is meant, so both hooks have to agree on how sizes map to list
        // positions.
        m_hooks.timeNetwork = [this](NeuralNetworkBase& network) {
            // Runs before the time is returned, so a cancel requested here falls within the timing
            // of that size, not after it.
            if (m_onTiming)
                m_onTiming();
            const uint32_t capacity = network.GetBatchCapacity();
            if (capacity <= 1)
                return m_times.cpu;
            // Finds how many doublings of 16 give the capacity: 16 is index 0, 32 is 1, and 128 is
            // 3 because 16 << 3 = 128.
            size_t index = 0;
            while ((16u << index) < capacity)
                index++;
            // at() throws for a size beyond the list. Such a size gets a network of capacity 1
            // from the other hook, so a search that times it as a device size is not expected to
            // get here.
            return m_times.device.at(index);
        };
        m_hooks.makeDeviceNetwork = [this](int32_t size) -> NeuralNetwork* {
            size_t index = 0;
            while ((16 << index) < size)
                index++;
            // With the times {300, 100}, size 32 has index 1 and gets its full capacity, while
            // size 64 has index 2 and gets capacity 1, which the search takes as a size that
            // cannot be set up.
            return new SizedNetwork(index < m_times.device.size() ? uint32_t(size) : 1u);
        };
        // Installed last, once both functions are filled in. Only the address is handed over and
        // the lambdas hold this object's address too, so the object must stay in place and outlive
        // the run.
        SetBenchmarkTestHooks(&m_hooks);
    }
    // Without this the next test would call into a destroyed object instead of timing real
    // networks.
    ~GivenTimesHooks() { SetBenchmarkTestHooks(nullptr); }

    // Called before each timing, on the thread of the run.
    void OnTiming(std::function<void()> onTiming) { m_onTiming = std::move(onTiming); }

private:
    GivenTimes m_times;
    BenchmarkTestHooks m_hooks;
    std::function<void()> m_onTiming;
};

std::vector<double> Repeat(double time, size_t count) { return std::vector<double>(count, time); }

// Takes the first list by value and extends that copy. Then({400}, Repeat(500, 11)) gives twelve
// times, one for each size from 16 to 32768.
std::vector<double> Then(std::vector<double> first, const std::vector<double>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

class BenchmarkRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The argument true admits the processor as a device, so a machine with nothing but PoCL
        // can run these tests.
        m_manager = std::make_unique<OpenCLManager>(true);
        if (m_manager->GetDevices().Count() == 0)
            GTEST_SKIP() << "no OpenCL device on this machine";
    }
    // The testing budget is not tied to the fixture object, so a test that sets it would otherwise
    // change the timings of the tests after it. This also runs when SetUp skipped.
    void TearDown() override { SetBenchmarkBudgetForTesting(0); }

    const char* KeyName(uint64_t device) const { return m_manager->GetDevices()[device]->keyName.c_str(); }

    // Declared before the manager so that it exists first and is destroyed last: whatever the
    // manager reads or writes of the settings falls within this home.
    testsupport::ScopedConfigHome m_config;
    std::unique_ptr<OpenCLManager> m_manager;
};

TEST_F(BenchmarkRunnerTest, DecisionsFollowTheTimesMeasured)
{
    const char* kTooSlow = "Using the device is not faster than the CPU.";
    const struct {
        const char* what;
        GivenTimes times;
        // 2: the ratio reaches the threshold. 1: some size took less than 1000 but the ratio stays
        // under the threshold. 0: no size got below 1000, whatever the ratio.
        int32_t supported;
        // The size with the lowest time. An equal time does not replace an earlier size: 400 at
        // both 16 and 32 leaves 16.
        int32_t optimal;
        // The size from which the device is worth using. With the processor at 100 and the device
        // at 300, 300, 200, 90, it is raised to 32, 64 and 128 and stays there. With four times
        // given, the first size that cannot be set up is 16 << 4 = 256; with twelve, the search
        // runs out at 16 << 12 = 65536.
        int32_t minimal;
        // Processor time over best device time, 900 / 100 = 9. When no size gets below 1000, the
        // division is by 1000: 800 / 1000 = 0.8, even if nothing was timed.
        double ratio;
        const char* status;  // "Measured" is the status the record had before
    } cases[] = {
        {"below 1000 and 9 times faster: used at its best size, status kept",
         {900, {800, 400, 200, 100, 150, 300, 600, 850, 880, 890, 895, 899}}, 2, 128, 16, 9.0, "Measured"},
        {"a ratio of exactly 1.5 qualifies", {600, Then({400}, Repeat(500, 11))}, 2, 16, 16, 1.5, "Measured"},
        {"equal times neither replace the best nor raise the minimal",
         {500, Then({400, 400, 500}, Repeat(450, 9))}, 1, 16, 16, 1.25, kTooSlow},
        {"faster only at large sizes: the minimal is raised past the slow ones",
         {100, {300, 300, 200, 90, 50, 20, 10, 15, 30, 40, 60, 80}}, 2, 1024, 128, 10.0, "Measured"},
        {"slower again after the best: the minimal is where the search ran out",
         {100, Then({50, 200}, Repeat(60, 10))}, 2, 16, 65536, 2.0, "Measured"},
        {"slower again after the best: the minimal is the size that could not be set up",
         {100, {50, 200, 60, 60}}, 2, 16, 256, 2.0, "Measured"},
        {"slow processor, device never below 1000: failed despite the ratio",
         {2000, Repeat(1000, 12)}, 0, 0, 0, 2.0, ""},
        {"every batch failed", {800, Repeat(kBenchmarkFailureTime, 12)}, 0, 0, 0, 0.8, ""},
        {"no size could be set up", {800, {}}, 0, 0, 0, 0.8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeds each device's stored record before the registry is made, which starts from it. The
        // status shows whether a run keeps or replaces it, and -1 is a value that every case
        // overwrites.
        for (uint64_t d = 0; d < m_manager->GetDevices().Count(); d++) {
            OCLBenchmarkConfig previous(KeyName(d));
            previous.SetStatus("Measured");
            previous.SetSupported(-1);
            previous.Write();
        }
        OCLDeviceRegistry registry(m_manager.get(), GetBuiltinNetworkData());
        GivenTimesHooks hooks(c.times);
        RecordingLog log;
        registry.RunBenchmarks(log);

        // Looking at the first device is enough, since the hooks give every device the same times.
        const OCLBenchmarkConfig& record = *registry.GetRecords()[0];
        EXPECT_EQ(record.GetSupported(), c.supported);
        EXPECT_EQ(record.GetOptimalParallelism(), c.optimal);
        EXPECT_EQ(record.GetMinimalParallelism(), c.minimal);
        EXPECT_EQ(record.GetSpeedRatio(), c.ratio);
        EXPECT_EQ(record.GetStatus().utf8_string(), c.status);
        // Holds for the failed batches too: a failure time makes the device unsupported but is not
        // recorded as a driver error.
        EXPECT_FALSE(record.GetDriverError());

        // A fresh object reads the settings again, so this checks what was written and not just
        // what the registry holds in memory.
        const OCLBenchmarkConfig stored(KeyName(0));
        EXPECT_EQ(stored.GetSupported(), c.supported);
        EXPECT_EQ(stored.GetOptimalParallelism(), c.optimal);
        EXPECT_EQ(stored.GetMinimalParallelism(), c.minimal);
        EXPECT_EQ(stored.GetStatus(), record.GetStatus());
        // The ratio loses precision when stored. 0.8 is no multiple of 1/65536 and may come back
        // slightly off, while values such as 9.0 or 0.5 are multiples and survive exactly.
        EXPECT_NEAR(stored.GetSpeedRatio(), c.ratio, 1.0 / 65536);
        // The run leaves the supported list, and so the networks, to the next registry.
        EXPECT_EQ(registry.GetSupportedDevices().Count(), 0u);
        EXPECT_EQ(registry.GetNetworks().Count(), 0u);
    }
}

TEST(BenchmarkSearch, LogsEachSizeAndAdvancesByATwelfthOfItsRange)
{
    testsupport::ScopedConfigHome config;
    // 300 is the fastest device time so far yet slower than 250.5, so the minimal moves to 32.
    // Then 100 wins at 32, giving 250.5 / 100 = 2.505, and 64 cannot be set up, which ends the
    // search.
    GivenTimesHooks hooks({250.5, {300, 100}});
    RecordingLog log;
    // -7 is no possible result, so an output still holding it was not written.
    int32_t minimal = -7;
    int32_t optimal = -7;
    double ratio = -7;
    // The last two arguments are the start and the width of this device's share of the progress:
    // it ends at 0.25 + 0.5 = 0.75, even though the search stops well before the twelfth size.
    FindDeviceParallelism(log, &minimal, &optimal, &ratio, nullptr, GetBuiltinNetworkBlob(), 0.25, 0.5);

    const std::vector<LogEntry> expected = {
        Heading("Timing CPU calculations..."),
        Progress(0.0),
        Line("250.5"),
        Progress(0.25 + 1 * 0.5 / 12),
        Line("Trying 16 parallel calculations..."),
        Line("300"),
        Line("fastest so far!"),
        Line("still slower than cpu, set minimal to 32"),
        Progress(0.25 + 2 * 0.5 / 12),
        Line("Trying 32 parallel calculations..."),
        Line("100"),
        Line("fastest so far!"),
        Progress(0.25 + 3 * 0.5 / 12),
        Line("Trying 64 parallel calculations..."),
        Progress(0.75),
    };
    EXPECT_EQ(log.Entries(), expected);
    EXPECT_EQ(minimal, 32);
    EXPECT_EQ(optimal, 32);
    EXPECT_EQ(ratio, 2.505);

    // Absent outputs are simply not written.
    FindDeviceParallelism(log, nullptr, nullptr, nullptr, nullptr, GetBuiltinNetworkBlob(), 0.0, 1.0);
}

// A device network whose batches fail.
class FailingBatchNetwork : public SizedNetwork {
public:
    // 16 makes it count as a batch network, so the timing goes through RunBatch, which fails.
    FailingBatchNetwork() : SizedNetwork(16) {}
    float* GetInputBuffer() override { return m_inputs.data(); }
    // The stride equals the input count: the vectors lie back to back without padding, which is
    // what the buffer's size assumes.
    uint32_t GetInputStride() override { return GetInputCount(); }
    bool RunBatch() override { return false; }
    // The buffer is sized here because the input count comes from the loaded network. Before
    // loading, GetInputBuffer has no storage to point to.
    void AfterLoad() override { m_inputs.assign(size_t(GetBatchCapacity()) * GetInputCount(), 0.0f); }

private:
    std::vector<float> m_inputs;
};

TEST_F(BenchmarkRunnerTest, TimingsGiveATimePerVectorOrTheFailureTime)
{
    // Given no network, the loader returns a new one, which the caller owns. Given one, as below,
    // it fills that one and the return value can be ignored.
    std::unique_ptr<NeuralNetwork> processor(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    const double cpu = TimeNetwork(5, *processor);
    EXPECT_GT(cpu, 0.0);
    EXPECT_TRUE(std::isfinite(cpu));

    // Declared before the network that uses it, so that it is destroyed after it.
    std::unique_ptr<OpenCLContext> context(m_manager->NewContext(*m_manager->GetDevices()[0]));
    NeuralNetworkOCL device(64, 64, 16, context.get(), nullptr);
    LoadNeuralNetwork(GetBuiltinNetworkBlob(), &device);
    ASSERT_TRUE(device.IsReady()) << device.GetErrorText().c_str();
    const double time = TimeNetwork(5, device);
    EXPECT_GT(time, 0.0);
    EXPECT_LT(time, kBenchmarkFailureTime);

    FailingBatchNetwork failing;
    LoadNeuralNetwork(GetBuiltinNetworkBlob(), &failing);
    // Exact equality: a failed batch yields the constant itself, not an average that includes it.
    EXPECT_EQ(TimeNetwork(5, failing), kBenchmarkFailureTime);
}

// The product's run: the benchmark thread measures while the main thread serves posted calls. The
// records must change inside those calls, never between them.
TEST_F(BenchmarkRunnerTest, ARealRunFromAWorkerThreadStoresConsistentRecordsOnTheMainThread)
{
    SetBenchmarkBudgetForTesting(20);
    const uint64_t devices = m_manager->GetDevices().Count();
    OCLDeviceRegistry registry(m_manager.get(), GetBuiltinNetworkData());
    // The last device's key is watched, so the count below covers one store in the whole run.
    const wxString supportedKey = registry.GetRecords()[devices - 1]->GetKeyPath("Supported");
    auto storedSupported = [&] {
        // A value that no run stores, so it cannot be mistaken for a result.
        int value = -12345;
        ReadSharedInt(supportedKey, value);
        return value;
    };

    int servedCalls = 0;
    int storedInsideAServedCall = 0;
    auto serve = [&](wxCommandEvent& event) {
        EXPECT_TRUE(IxaThread::IsMainThread());
        // Read right before and right after the call. A store made between two calls would already
        // be in the first reading and leave the count at 0, which the check for exactly 1 catches.
        const int before = storedSupported();
        HandleRunFuncEvent(event);
        servedCalls++;
        if (storedSupported() != before)
            storedInsideAServedCall++;
    };
    // The test program's application is the toolkit's console stand-in, not a wxApp.
    wxAppConsole* app = wxAppConsole::GetInstance();
    ASSERT_NE(app, nullptr);
    // The same lambda object must be passed to Unbind, since the toolkit recognises a functor by
    // its address. A copy would not match and the handler would stay bound.
    app->Bind(wxEventTypeTag<wxCommandEvent>(qmEVT_RUN_FUNC), serve);

    RecordingLog log;
    std::atomic<bool> done{false};
    std::thread benchmark([&] {
        registry.RunBenchmarks(log);
        done.store(true);
    });
    const bool finished = testsupport::WaitUntil(
        [&] {
            // The worker's posted calls run only while this thread processes events. A plain join
            // here would leave the worker waiting for a call that nobody serves.
            app->ProcessPendingEvents();
            return done.load();
        },
        600000);
    ASSERT_TRUE(finished) << "the run did not end";
    // Joined before the log and records are read, so nothing is still writing them.
    benchmark.join();
    app->Unbind(wxEventTypeTag<wxCommandEvent>(qmEVT_RUN_FUNC), serve);

    EXPECT_GT(servedCalls, 0);
    EXPECT_EQ(storedInsideAServedCall, 1) << "the last device's record is written on the main thread, once";
    EXPECT_EQ(log.Device() + 1, int(devices));
    EXPECT_EQ(log.GetProgress(), 1.0);
    for (uint64_t d = 0; d < devices; d++) {
        SCOPED_TRACE(KeyName(d));
        const OCLBenchmarkConfig& record = *registry.GetRecords()[d];
        const OCLBenchmarkConfig stored(KeyName(d));
        EXPECT_TRUE(stored.HasResult());
        EXPECT_EQ(stored.GetSupported(), record.GetSupported());
        EXPECT_EQ(stored.GetOptimalParallelism(), record.GetOptimalParallelism());
        EXPECT_EQ(stored.GetMinimalParallelism(), record.GetMinimalParallelism());
        EXPECT_EQ(stored.GetStatus(), record.GetStatus());
        EXPECT_GT(record.GetSpeedRatio(), 0.0);
        EXPECT_FALSE(record.GetDriverError());
        const int32_t optimal = record.GetOptimalParallelism();
        const int32_t minimal = record.GetMinimalParallelism();
        // Real timings differ between machines, so no particular outcome is expected; what is
        // checked is that the sizes, ratio and status agree with the outcome stored.
        switch (record.GetSupported()) {
        case 2:
        case 1:
            // A power of two has a single bit set, so n & (n - 1) is 0: 64 & 63 = 0, but 96 & 95 =
            // 64. The minimal may be one doubling larger than the optimal's limit, for a search
            // that ran out of sizes.
            EXPECT_TRUE(optimal >= 16 && optimal <= 32768 && (optimal & (optimal - 1)) == 0) << optimal;
            EXPECT_TRUE(minimal >= 16 && minimal <= 65536 && (minimal & (minimal - 1)) == 0) << minimal;
            if (record.GetSupported() == 2) {
                EXPECT_GE(record.GetSpeedRatio(), kBenchmarkSpeedThreshold);
                EXPECT_EQ(record.GetStatus(), "Uninitialized") << "a device that qualifies keeps its status";
            } else {
                EXPECT_LT(record.GetSpeedRatio(), kBenchmarkSpeedThreshold);
                EXPECT_EQ(record.GetStatus(), "Using the device is not faster than the CPU.");
            }
            break;
        case 0:
            EXPECT_EQ(optimal, 0);
            EXPECT_EQ(minimal, 0);
            break;
        default:
            ADD_FAILURE() << "stored " << record.GetSupported();
        }
    }
}

// Three processor devices; the user cancels during the second one's third batch size.
TEST(BenchmarkThreeDevices, ACancelStoresTheRestAsCancelledAfterOneTimingOfEach)
{
    // PoCL reads its device list from the environment when it is first used in the process, so no
    // earlier test may have used it, and the variable is set before the manager is made.
    SKIP_UNLESS_ALONE();
    testsupport::ScopedEnv devices("POCL_DEVICES", "pthread pthread pthread");
    testsupport::ScopedConfigHome config;
    OpenCLManager manager(true);
    if (manager.GetDevices().Count() != 3)
        GTEST_SKIP() << "PoCL did not make three devices: " << manager.GetDevices().Count();

    OCLDeviceRegistry registry(&manager, GetBuiltinNetworkData());
    RecordingLog log;
    GivenTimesHooks hooks({900, Repeat(100, 12)});
    int timings[3] = {0, 0, 0};
    hooks.OnTiming([&] {
        // The heading comes before the processor's timing, so this is already 0 at the first
        // timing and a valid index.
        const int device = log.Device();
        timings[device]++;
        // The processor's timing, then two sizes done: the third is the one cancelled.
        if (device == 1 && timings[device] == 4)
            log.RequestCancel();
    });
    registry.RunBenchmarks(log);

    // One processor timing and the twelve sizes from 16 to 32768.
    EXPECT_EQ(timings[0], 13);
    // The processor, 16, 32 and 64. The cancel arrives while 64 is being timed, and no further
    // size is tried.
    EXPECT_EQ(timings[1], 4);
    EXPECT_EQ(timings[2], 2) << "one processor timing and one device timing";
    const struct {
        int32_t supported;
        int32_t optimal;
        int32_t minimal;
        // A cancelled device gets a fixed 0.5 and no sizes, although the second device had already
        // measured 900 / 100 = 9. Partial results are not kept.
        double ratio;
        const char* status;
    } expected[] = {
        {2, 16, 16, 9.0, "Uninitialized"},
        {-1, 0, 0, 0.5, "Benchmark Cancelled"},
        {-1, 0, 0, 0.5, "Benchmark Cancelled"},
    };
    for (uint64_t d = 0; d < 3; d++) {
        SCOPED_TRACE(d);
        const OCLBenchmarkConfig stored(manager.GetDevices()[d]->keyName.c_str());
        EXPECT_EQ(stored.GetSupported(), expected[d].supported);
        EXPECT_EQ(stored.GetOptimalParallelism(), expected[d].optimal);
        EXPECT_EQ(stored.GetMinimalParallelism(), expected[d].minimal);
        EXPECT_EQ(stored.GetSpeedRatio(), expected[d].ratio);
        EXPECT_EQ(stored.GetStatus().utf8_string(), expected[d].status);
    }
    EXPECT_TRUE(log.WasCancelled());
    EXPECT_TRUE(registry.NeedsBenchmark()) << "the question comes back at the next start";
}

// A registry made without weights has no network to time: the run logs, times and stores nothing,
// and the records stay as they were.
TEST_F(BenchmarkRunnerTest, WithoutWeightsNothingIsTimedOrStored)
{
    for (uint64_t d = 0; d < m_manager->GetDevices().Count(); d++) {
        OCLBenchmarkConfig previous(KeyName(d));
        previous.SetStatus("Measured");
        previous.SetSupported(-1);
        previous.Write();
    }
    OCLDeviceRegistry registry(m_manager.get(), nullptr);
    // Installed although no timing is expected, so that one would be counted and not just take
    // time unnoticed.
    GivenTimesHooks hooks({900, Repeat(100, 12)});
    int timings = 0;
    hooks.OnTiming([&] { timings++; });
    RecordingLog log;
    registry.RunBenchmarks(log);
    EXPECT_EQ(timings, 0);
    EXPECT_TRUE(log.Entries().empty());
    // "Measured" and -1 are the seeded values; a run that stored anything, even a cancelled
    // result, would have changed the status.
    const OCLBenchmarkConfig stored(KeyName(0));
    EXPECT_EQ(stored.GetSupported(), -1);
    EXPECT_EQ(stored.GetStatus().utf8_string(), "Measured");
    EXPECT_EQ(registry.GetNetworks().Count(), 0u);

    int32_t minimal = -7, optimal = -7;
    double ratio = -7;
    // The search itself also stops on missing weights, before writing any output, so the -7s
    // remain.
    FindDeviceParallelism(log, &minimal, &optimal, &ratio, nullptr, nullptr, 0.0, 1.0);
    EXPECT_EQ(minimal, -7);
    EXPECT_EQ(optimal, -7);
    EXPECT_EQ(ratio, -7);
    EXPECT_EQ(timings, 0);
}

// A budget of 0 still times one pass, or one batch: a time per vector, never the quotient of no
// time by no vectors, and never the failure time of a batch that did not fail.
TEST(BenchmarkTiming, AZeroBudgetTimesOnePass)
{
    std::unique_ptr<NeuralNetwork> processor(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    const double cpu = TimeNetwork(0, *processor);
    EXPECT_TRUE(std::isfinite(cpu)) << cpu;
    // Zero is allowed: a single pass can be shorter than the clock can resolve. What must not
    // appear is 0 / 0, which is not finite.
    EXPECT_GE(cpu, 0.0);

    FakeBatchNetwork batches(64, 64, 16);
    LoadNeuralNetwork(GetBuiltinNetworkBlob(), &batches);
    const double device = TimeNetwork(0, batches);
    EXPECT_TRUE(std::isfinite(device)) << device;
    EXPECT_GE(device, 0.0);
    EXPECT_LT(device, kBenchmarkFailureTime);
    // Exactly one: the budget is looked at after a batch, so 0 neither skips the first nor allows
    // a second.
    EXPECT_EQ(batches.GetBatchesRun(), 1);
}

TEST(BenchmarkNoDevices, NothingIsTimed)
{
    testsupport::ScopedConfigHome config;
    // The argument false leaves the processor out, so a machine without other OpenCL devices has
    // an empty list.
    OpenCLManager manager(false);
    if (manager.GetDevices().Count() != 0)
        GTEST_SKIP() << "this machine has OpenCL devices besides the processor";
    OCLDeviceRegistry registry(&manager, GetBuiltinNetworkData());
    GivenTimesHooks hooks({900, Repeat(100, 12)});
    int timings = 0;
    hooks.OnTiming([&] { timings++; });
    RecordingLog log;
    registry.RunBenchmarks(log);
    EXPECT_EQ(timings, 0);
    // Not even the processor's heading is logged, as its timing is part of each device's search.
    EXPECT_TRUE(log.Entries().empty());
    // -1 is the log's value before any progress is set, so the run did not report a finished 1.0
    // either.
    EXPECT_EQ(log.GetProgress(), -1.0);
    EXPECT_EQ(registry.GetRecords().Count(), 0u);
    EXPECT_EQ(registry.GetNetworks().Count(), 0u);
}

}  // namespace

// Benchmark records and the device registry: where records live in the settings and how they read
// back, which devices get networks on this machine's PoCL (from records seeded as a benchmark would
// leave them), switches, clearing, OpenCL off, and a device whose network cannot be set up.
#include "neural/device_registry.h"

#include "appframe/settings_store.h"
#include "neural/builtin_network.h"
#include "neural/opencl_manager.h"
#include "opencl_testing.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Reads a shared setting straight from the store, past OCLBenchmarkConfig, so the tests see what
// was really saved. The read's result is dropped; the odd start value matches no number the tests
// expect, so a read that fills in nothing shows up as a mismatch.
int RawInt(const wxString& key)
{
    int value = -12345;
    ReadSharedInt(key, value);
    return value;
}

// A record as a finished benchmark leaves it.
void Seed(const char* keyName, int32_t supported, int32_t optimal, int32_t minimal, double ratio)
{
    OCLBenchmarkConfig record(keyName);
    record.SetSupported(supported);
    record.SetOptimalParallelism(optimal);
    record.SetMinimalParallelism(minimal);
    record.SetSpeedRatio(ratio);
    record.SetStatus("Measured");
    // Registries take their records from the settings, so a seed counts only for registries built
    // after this write.
    record.Write();
}

class BenchmarkConfigTest : public ::testing::Test {
protected:
    // The word-size override is static and outlives the fixture. Left at 0 or 1, it would change
    // the key paths of tests that run later in the same process.
    void TearDown() override { OCLBenchmarkConfig::SetPlatformIs64BitForTesting(-1); }
    testsupport::ScopedConfigHome m_config;
};

TEST_F(BenchmarkConfigTest, NamesBecomeOnePathComponentPerDevice)
{
    // Replacement goes by character, not by byte: the two-byte letter in "Gr..fik" becomes one
    // underscore, and the space, two three-byte characters and dash before the 1 become four. That
    // literal is split after \xA4 because the f that follows is a hex digit and would be taken
    // into the escape.
    const struct {
        const char* keyName;
        const char* sanitised;
    } cases[] = {
        {"GPU A-0-1", "GPU_A_0_1"},
        {"Portable Computing Language-pthread-haswell-AMD EPYC 7B13-0-0",
         "Portable_Computing_Language_pthread_haswell_AMD_EPYC_7B13_0_0"},
        {"Gr\xC3\xA4" "fik.Karte \xE6\x98\xBE\xE5\x8D\xA1-1-0", "Gr_fik_Karte____1_0"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyName);
        EXPECT_EQ(OCLBenchmarkConfig::SanitiseName(c.keyName).utf8_string(), c.sanitised);
    }
    OCLBenchmarkConfig record("GPU A-0-1");
    EXPECT_EQ(record.GetKeyPath("Supported"), "OpenCL/Benchmarks64/GPU_A_0_1/8/Supported");
    OCLBenchmarkConfig::SetPlatformIs64BitForTesting(0);
    // The same object answers with the other folder as soon as the override changes, so the path
    // is worked out per call and not fixed at construction.
    EXPECT_EQ(record.GetKeyPath("Status"), "OpenCL/Benchmarks64on32/GPU_A_0_1/8/Status");
}

TEST_F(BenchmarkConfigTest, ValuesRoundTripThroughTheSharedSettings)
{
    {
        OCLBenchmarkConfig fresh("GPU A-0-1");
        // Unmeasured is -1, not 0, because 0 is itself a result: measured and failed.
        EXPECT_EQ(fresh.GetSupported(), -1);
        EXPECT_EQ(fresh.GetOptimalParallelism(), 0);
        EXPECT_EQ(fresh.GetMinimalParallelism(), 0);
        EXPECT_EQ(fresh.GetSpeedRatio(), 0.0);
        EXPECT_EQ(fresh.GetStatus(), "Uninitialized");
        EXPECT_FALSE(fresh.GetDriverError());
        EXPECT_FALSE(fresh.IsChanged());
        EXPECT_FALSE(fresh.HasResult());
        fresh.SetSupported(2);
        fresh.SetOptimalParallelism(4096);
        fresh.SetMinimalParallelism(256);
        fresh.SetSpeedRatio(2.5);
        fresh.SetStatus("Measured");
        fresh.SetDriverError(true);
        // The setters mark the record as changed and Write clears the mark. The later part of this
        // test relies on that mark deciding whether a write stores anything.
        EXPECT_TRUE(fresh.IsChanged());
        fresh.Write();
        EXPECT_FALSE(fresh.IsChanged());
    }
    const wxString base = "OpenCL/Benchmarks64/GPU_A_0_1/8/";
    EXPECT_EQ(RawInt(base + "Supported"), 2);
    EXPECT_EQ(RawInt(base + "OptimalParallelism"), 4096);
    EXPECT_EQ(RawInt(base + "MinimalParallelism"), 256);
    // The ratio is kept as an integer in 65536ths: 2.5 * 65536 = 163840.
    EXPECT_EQ(RawInt(base + "SpeedRatio"), 163840);
    EXPECT_EQ(RawInt(base + "DriverError"), 1);

    // A second object shares nothing with the first but the settings, so what it returns must have
    // been stored. The ratio can be compared exactly because 2.5 is a whole number of 65536ths.
    OCLBenchmarkConfig again("GPU A-0-1");
    EXPECT_EQ(again.GetSupported(), 2);
    EXPECT_EQ(again.GetSpeedRatio(), 2.5);
    EXPECT_EQ(again.GetStatus(), "Measured");
    EXPECT_TRUE(again.GetDriverError());
    EXPECT_TRUE(again.HasResult());

    // Nothing changed since reading: a write leaves what someone else stored meanwhile.
    WriteSharedInt(base + "Supported", 1);
    // This object still holds 2 in memory; had the write gone through, the 1 stored just before
    // would be lost.
    again.Write();
    EXPECT_EQ(RawInt(base + "Supported"), 1);
    // A reset is a change: it is stored, the driver-error flag with it as it was.
    again.Reset();
    again.Write();
    EXPECT_EQ(RawInt(base + "Supported"), -1);
    EXPECT_EQ(RawInt(base + "OptimalParallelism"), 0);
    EXPECT_EQ(RawInt(base + "SpeedRatio"), 0);
    EXPECT_EQ(RawInt(base + "DriverError"), 1);

    // Measured under one word size, unseen under the other.
    OCLBenchmarkConfig::SetPlatformIs64BitForTesting(0);
    // The reset above left -1 in the 64-bit folder, so a 2 read back after switching to 1 could
    // only have come from the record seeded here under the other word size.
    Seed("GPU A-0-1", 2, 4096, 256, 2.0);
    OCLBenchmarkConfig::SetPlatformIs64BitForTesting(1);
    EXPECT_EQ(OCLBenchmarkConfig("GPU A-0-1").GetSupported(), -1);
}

TEST_F(BenchmarkConfigTest, SpeedRatiosAreStoredIn65536thsTruncated)
{
    const struct {
        double ratio;
        int32_t stored;
    } cases[] = {
        {2.5, 163840},
        {1.49999, 98303},
        {0.0, 0},
        {-1.0, -65536},
        {std::nan(""), 0},      // no number stores nothing
        {1e12, INT32_MAX},      // beyond the integer: the largest, not an undefined conversion
    };
    // 1.49999 * 65536 is about 98303.34, and the fraction is dropped. A ratio of 32768 or more no
    // longer fits in the 32-bit integer, which is why 1e12 ends at INT32_MAX.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(OCLBenchmarkConfig::StoredSpeedRatio(c.ratio), c.stored);
    }
    EXPECT_EQ(OCLBenchmarkConfig::SpeedRatioFromStored(163840), 2.5);
    // 98303 / 65536 is about 1.4999847, roughly 0.000005 below the ratio that went in. Truncating
    // a positive ratio loses less than one 65536th, which is the tolerance used here.
    const double back = OCLBenchmarkConfig::SpeedRatioFromStored(98303);
    EXPECT_LT(back, 1.49999);
    EXPECT_NEAR(back, 1.49999, 1.0 / 65536);
}

TEST_F(BenchmarkConfigTest, ResultTest)
{
    // The rule these rows pin down: -1 is no result whatever else is set, while 0 and 1 are
    // results on their own because there is nothing to run. Other values, 7 as well as 2, also
    // need both sizes to be non-zero and a ratio of at least 0.00001, that limit included.
    const struct {
        const char* what;
        int32_t supported;
        int32_t optimal;
        int32_t minimal;
        double ratio;
        bool hasResult;
    } cases[] = {
        {"failed", 0, 0, 0, 0.0, true},
        {"too slow", 1, 0, 0, 0.0, true},
        {"not measured", -1, 4096, 256, 2.0, false},
        {"use it", 2, 4096, 256, 2.0, true},
        {"use it without an optimal size", 2, 0, 256, 2.0, false},
        {"use it without a minimal size", 2, 4096, 0, 2.0, false},
        {"use it with a ratio below 0.00001", 2, 4096, 256, 0.000009, false},
        {"use it with a ratio of 0.00001", 2, 4096, 256, 0.00001, true},
        {"another value with both sizes", 7, 16, 16, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OCLBenchmarkConfig record("Device");
        record.SetSupported(c.supported);
        record.SetOptimalParallelism(c.optimal);
        record.SetMinimalParallelism(c.minimal);
        record.SetSpeedRatio(c.ratio);
        EXPECT_EQ(record.HasResult(), c.hasResult);
    }
}

// The registry over this machine's OpenCL devices, processor devices listed.
class DeviceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The devices come from the machine, so tests count relative to GetDevices().Count() and
        // skip when it is 0. GoogleTest still calls TearDown after a skip here, so the clean-up
        // must cope with no registry having been created.
        m_manager = std::make_unique<OpenCLManager>(true);
        if (m_manager->GetDevices().Count() == 0)
            GTEST_SKIP() << "no OpenCL device on this machine";
    }
    void TearDown() override
    {
        // The process-wide registry was given a bare pointer to m_manager, which is destroyed only
        // after TearDown. Destroying the registry here keeps it from outliving its manager, also
        // when a test stops early at a failed ASSERT.
        OCLDeviceRegistry::Destroy();
        OCLBenchmarkConfig::SetPlatformIs64BitForTesting(-1);
    }
    // The pointer leads into the manager's own device entry, so use it only while m_manager is
    // alive.
    const char* KeyName(uint64_t device) const { return m_manager->GetDevices()[device]->keyName.c_str(); }
    std::unique_ptr<OCLDeviceRegistry> NewRegistry() const
    {
        // The constructor reads the records and builds the networks, so seed first and call this
        // afterwards. The registry borrows the manager and must go before it.
        return std::make_unique<OCLDeviceRegistry>(m_manager.get(), GetBuiltinNetworkData());
    }

    // Declared before the manager so that it is destroyed after it, and the test's settings stay
    // in place for as long as the manager exists.
    testsupport::ScopedConfigHome m_config;
    std::unique_ptr<OpenCLManager> m_manager;
};

TEST_F(DeviceRegistryTest, UnmeasuredDevicesBlockNetworksAndAskForABenchmark)
{
    auto registry = NewRegistry();
    // A device gets a record even when nothing has been measured for it; only the supported
    // devices and the networks stay empty.
    EXPECT_EQ(registry->GetRecords().Count(), m_manager->GetDevices().Count());
    EXPECT_EQ(registry->GetRecords()[0]->GetName(), OCLBenchmarkConfig::SanitiseName(KeyName(0)));
    EXPECT_TRUE(registry->NeedsBenchmark());
    EXPECT_EQ(registry->GetSupportedDevices().Count(), 0u);
    EXPECT_EQ(registry->GetNetworks().Count(), 0u);

    const struct {
        const char* what;
        int32_t supported;
        int32_t optimal;
        uint64_t networks;
    } cases[] = {
        {"failed: a result, no network", 0, 0, 0},
        {"too slow: a result, no network", 1, 0, 0},
        {"use it, but no sizes: still unmeasured", 2, 0, 0},
        {"use it", 2, 4096, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint64_t d = 0; d < m_manager->GetDevices().Count(); d++)
            Seed(KeyName(d), c.supported, c.optimal, 256, 2.0);
        // A registry does not notice records seeded later, so each row needs a new one. The
        // assignment builds the new registry before deleting the old, so for a moment two share
        // the manager.
        registry = NewRegistry();
        // Only the third row is true here: a verdict of 2 without an optimal size is no result, so
        // the device still counts as unmeasured.
        EXPECT_EQ(registry->NeedsBenchmark(), c.supported == 2 && c.optimal == 0);
        EXPECT_EQ(registry->GetNetworks().Count(), c.networks * m_manager->GetDevices().Count());
    }
    // This is the registry left by the last row, so the "use it" row has to stay last; after any
    // other row the list would be empty. The record's optimal and minimal sizes return as the
    // network's largest and smallest parallelism.
    NeuralNetworkOCL* network = registry->GetNetworks()[0];
    ASSERT_NE(network, nullptr);
    EXPECT_TRUE(network->IsReady());
    EXPECT_EQ(network->GetMaxParallelism(), 4096u);
    EXPECT_EQ(network->GetMinParallelism(), 256u);
    EXPECT_EQ(network->GetDevice(), m_manager->GetDevices()[0]);
    // Compared as pointers: a supported device refers to the registry's own record, not to a copy.
    EXPECT_EQ(registry->GetSupportedDevices()[0]->config, registry->GetRecords()[0]);
}

// A program that offers no benchmark uses the devices nobody measured, for itself only; a device
// measured as unusable stays out.
TEST_F(DeviceRegistryTest, UnmeasuredDevicesCanBeUsedWithoutStoringAnything)
{
    const uint64_t devices = m_manager->GetDevices().Count();
    const struct {
        const char* what;
        bool seedFailed;
        uint64_t networks;
    } cases[] = {{"never measured: used", false, devices}, {"measured as failed: left out", true, 0}};
    // The order of the rows matters, because a record seeded as failed stays in the settings for
    // the rest of the test. The unmeasured row must run first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.seedFailed)
            for (uint64_t d = 0; d < devices; d++)
                Seed(KeyName(d), 0, 0, 0, 0.0);
        auto registry = NewRegistry();
        EXPECT_EQ(registry->GetNetworks().Count(), 0u);
        // 1024 and 16 stand in for the optimal and minimal sizes that a benchmark would have
        // measured.
        registry->UseUnmeasuredDevices(1024, 16);
        ASSERT_EQ(registry->GetNetworks().Count(), c.networks);
        if (c.networks > 0) {
            EXPECT_TRUE(registry->GetNetworks()[0]->IsReady());
            EXPECT_EQ(registry->GetNetworks()[0]->GetMaxParallelism(), 1024u);
            EXPECT_EQ(registry->GetNetworks()[0]->GetDevice(), m_manager->GetDevices()[0]);
        }
        // A new registry sees only what is in the settings. Had the call above stored its sizes,
        // the unmeasured row would no longer ask for a benchmark.
        EXPECT_EQ(NewRegistry()->NeedsBenchmark(), !c.seedFailed) << "nothing is stored";
    }
}

TEST_F(DeviceRegistryTest, SwitchesDecideWhichNetworksExistAndUnchangedOnesAreKept)
{
    // Only the first device is seeded. Any others stay unmeasured and get no network, which is why
    // a count of 1 is expected further down however many devices there are.
    Seed(KeyName(0), 2, 1024, 256, 3.0);
    auto registry = NewRegistry();
    ASSERT_GE(registry->GetNetworks().Count(), 1u);
    NeuralNetworkOCL* first = registry->GetNetworks()[0];
    registry->BuildNetworks();
    EXPECT_EQ(registry->GetNetworks()[0], first) << "nothing changed: the network stays";

    const OpenCLDeviceInfo& device = *m_manager->GetDevices()[0];
    m_manager->SetDeviceEnabled(device, false);
    // Switching a device in the manager does not by itself update the registry here; BuildNetworks
    // is what applies it. From this point the pointer kept in first is no longer in the list and
    // must not be used.
    registry->BuildNetworks();
    EXPECT_EQ(registry->GetNetworks().Count(), 0u);
    m_manager->SetDeviceEnabled(device, true);
    registry->BuildNetworks();
    ASSERT_EQ(registry->GetNetworks().Count(), 1u);
    EXPECT_TRUE(registry->GetNetworks()[0]->IsReady());
}

TEST_F(DeviceRegistryTest, ClearingRecordsTakesEffectAtTheNextStart)
{
    Seed(KeyName(0), 2, 1024, 256, 3.0);
    auto registry = NewRegistry();
    ASSERT_EQ(registry->GetNetworks().Count(), 1u);
    registry->ClearBenchmarks();
    EXPECT_EQ(registry->GetNetworks().Count(), 1u) << "the running networks stay";
    EXPECT_EQ(registry->GetSupportedDevices().Count(), 1u);
    // The records in memory are reset at once, while the networks and supported devices keep to
    // what was decided at construction. Code that compares the two after a clear will find them
    // disagreeing.
    EXPECT_EQ(registry->GetRecords()[0]->GetSupported(), -1);

    // A second registry plays the part of a restarted program: it reads the cleared settings anew,
    // while the first still runs its network.
    auto restarted = NewRegistry();
    EXPECT_TRUE(restarted->NeedsBenchmark());
    EXPECT_EQ(restarted->GetNetworks().Count(), 0u);
}

TEST_F(DeviceRegistryTest, OpenCLOffEmptiesEverythingAndOnBringsItBack)
{
    Seed(KeyName(0), 2, 1024, 256, 3.0);
    auto registry = NewRegistry();
    registry->SetOpenCLEnabled(false);
    EXPECT_EQ(registry->GetRecords().Count(), 0u);
    EXPECT_EQ(registry->GetSupportedDevices().Count(), 0u);
    EXPECT_EQ(registry->GetNetworks().Count(), 0u);
    // With the records gone there is nothing left to count as unmeasured, so a program with OpenCL
    // off is not asked to benchmark.
    EXPECT_FALSE(registry->NeedsBenchmark());
    int use = -1;
    EXPECT_TRUE(ReadAppInt("OpenCL/use", use));
    // The switch is saved in the application settings, apart from the shared settings that hold
    // the benchmark records. Those records survive it, so switching on again brings the network
    // back without a new measurement.
    EXPECT_EQ(use, 0);

    registry->SetOpenCLEnabled(true);
    EXPECT_EQ(registry->GetRecords().Count(), m_manager->GetDevices().Count());
    EXPECT_EQ(registry->GetNetworks().Count(), 1u);

    // Without a manager there is nothing, and nothing to measure.
    OCLDeviceRegistry none(nullptr, GetBuiltinNetworkData());
    EXPECT_EQ(none.GetRecords().Count(), 0u);
    EXPECT_FALSE(none.NeedsBenchmark());
}

TEST_F(DeviceRegistryTest, TheProcessHasOneRegistryAtATime)
{
    EXPECT_EQ(OCLDeviceRegistry::Get(), nullptr);
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    OCLDeviceRegistry* first = OCLDeviceRegistry::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetManager(), m_manager.get());
    // Creating again while one exists is allowed. Only non-null is checked, so do not count on
    // first staying valid past this call.
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    EXPECT_NE(OCLDeviceRegistry::Get(), nullptr);
    OCLDeviceRegistry::Destroy();
    EXPECT_EQ(OCLDeviceRegistry::Get(), nullptr);
    // Destroying when there is none must be harmless; the fixture's TearDown does it once more.
    OCLDeviceRegistry::Destroy();
}

// Two processor devices: the first with a batch size no device memory holds, so its network cannot be
// set up; it is left out with its reason, the second works, and nothing is rebuilt while nothing changes.
TEST(DeviceRegistryTwoDevices, ADeviceWhoseNetworkFailsIsLeftOut)
{
    SKIP_UNLESS_ALONE();
    // PoCL reads this variable when it first sets up its devices, so it has to be set before the
    // manager is created and before anything else in the process uses OpenCL. The locals are
    // destroyed in reverse order, which takes the registry down before the manager it points to.
    testsupport::ScopedEnv devices("POCL_DEVICES", "pthread pthread");
    testsupport::ScopedConfigHome config;
    OpenCLManager manager(true);
    if (manager.GetDevices().Count() != 2)
        GTEST_SKIP() << "PoCL did not make two devices: " << manager.GetDevices().Count();
    // 1 << 28 asks for 268435456 items in one batch. The record itself is complete and valid, so
    // the failure can come only from setting up the network.
    Seed(manager.GetDevices()[0]->keyName.c_str(), 2, 1 << 28, 256, 2.0);
    Seed(manager.GetDevices()[1]->keyName.c_str(), 2, 1024, 256, 2.0);

    OCLDeviceRegistry registry(&manager, GetBuiltinNetworkData());
    // Support is decided from the records alone, so both devices count, yet only one network
    // exists. Positions in the two lists therefore do not match: network 0 belongs to device 1.
    EXPECT_EQ(registry.GetSupportedDevices().Count(), 2u);
    ASSERT_EQ(registry.GetNetworks().Count(), 1u);
    NeuralNetworkOCL* network = registry.GetNetworks()[0];
    EXPECT_EQ(network->GetDevice(), manager.GetDevices()[1]);
    EXPECT_TRUE(network->IsReady());
    ASSERT_EQ(registry.GetBuildFailures().size(), 1u);
    // A failure is a pair of the device's key name and the reason, and the reason must not be
    // empty.
    EXPECT_EQ(registry.GetBuildFailures()[0].first.utf8_string(), manager.GetDevices()[0]->keyName.c_str());
    EXPECT_FALSE(registry.GetBuildFailures()[0].second.empty());

    registry.BuildNetworks();
    EXPECT_EQ(registry.GetNetworks().Count(), 1u);
    EXPECT_EQ(registry.GetNetworks()[0], network) << "the failed device is not tried again while nothing changed";
}

}  // namespace

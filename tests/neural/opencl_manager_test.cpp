// The manager on this machine's PoCL: what it lists with and without processor devices, under which
// names, through which blacklist, and how switching OpenCL off and on reuses the enumeration.
#include "neural/opencl_manager.h"

#include "appframe/settings_store.h"
#include "neural/opencl_context.h"
#include "neural/opencl_handle.h"
#include "opencl_testing.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the manager's own order, so comparing two results checks the order and the number of
// devices as well as their names.
std::vector<std::string> KeyNames(const OpenCLManager& manager)
{
    std::vector<std::string> names;
    for (uint64_t i = 0; i < manager.GetDevices().Count(); ++i)
        names.push_back(manager.GetDevices()[i]->keyName.c_str());
    return names;
}

// "<platform>-<device>-<platform index>-<device index>" for every device clinfo lists.
std::vector<std::string> ClinfoKeyNames()
{
    std::vector<std::string> names;
    const std::vector<opencltest::ClinfoPlatform> platforms = opencltest::ClinfoPlatforms();
    for (size_t p = 0; p < platforms.size(); ++p) {
        for (size_t d = 0; d < platforms[p].devices.size(); ++d) {
            // Both indexes count from zero in the order clinfo prints, so the second device of the
            // first platform ends in "-0-1".
            names.push_back(platforms[p].name + "-" + platforms[p].devices[d].name + "-" + std::to_string(p) + "-" +
                            std::to_string(d));
        }
    }
    return names;
}

// gtest builds a new fixture for each case, so m_config exists before the body makes its manager
// and outlives it.
class OpenCLManagerTest : public ::testing::Test {
protected:
    testsupport::ScopedConfigHome m_config;
};

TEST_F(OpenCLManagerTest, ListsProcessorDevicesUnderClinfoNamesWhenAsked)
{
    const std::vector<std::string> expected = ClinfoKeyNames();
    // With nothing expected, a manager that lists no device would pass the comparison below.
    ASSERT_FALSE(expected.empty());

    OpenCLManager manager(true);
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_TRUE(manager.IsAvailable());
    ASSERT_NE(manager.GetHandle(), nullptr);
    EXPECT_EQ(KeyNames(manager), expected);
    EXPECT_EQ(opencltest::StoredStatus(), "Available.");
    for (uint64_t i = 0; i < manager.GetDevices().Count(); ++i)
        EXPECT_EQ(manager.GetDevices()[i]->handle, manager.GetHandle());
}

TEST_F(OpenCLManagerTest, HidesProcessorDevicesButCallsOpenCLAvailable)
{
    OpenCLManager manager(false);
    // Availability does not depend on the list: the platform is found, though its only device is
    // filtered out.
    EXPECT_TRUE(manager.IsAvailable());
    EXPECT_EQ(manager.GetDevices().Count(), 0u) << "PoCL offers only a processor device";
    EXPECT_EQ(opencltest::StoredStatus(), "Available.");
}

TEST_F(OpenCLManagerTest, SwitchedOffInTheSettingsLoadsNothing)
{
    // Stored before the manager is constructed, because the checks look at the state the
    // constructor leaves.
    WriteAppInt("OpenCL/use", 0);
    OpenCLManager manager(true);
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_EQ(manager.GetHandle(), nullptr);
    EXPECT_EQ(manager.GetDevices().Count(), 0u);
    wxString status;
    // The read fails because no status was stored, so a manager that starts switched off writes
    // none.
    EXPECT_FALSE(ReadAppString("OpenCL/Status", status, wxEmptyString));
}

TEST_F(OpenCLManagerTest, BlacklistHidesDevicesWhosePlatformOrDeviceNameHoldsAnEntry)
{
    const std::vector<opencltest::ClinfoPlatform> platforms = opencltest::ClinfoPlatforms();
    // The table below relies on these names. The first check guards platforms[0], at(0) throws if
    // the platform has no device, and rfind("pthread", 0) == 0 is a test for the prefix.
    ASSERT_FALSE(platforms.empty());
    ASSERT_EQ(platforms[0].name, "Portable Computing Language");
    ASSERT_EQ(platforms[0].devices.at(0).name.rfind("pthread", 0), 0u);

    struct Case {
        const char* blacklist;
        bool listed;
    };
    // An entry hides a device when it occurs, trimmed and in any case, within the platform or
    // device name: "  PThread  " becomes "pthread", which starts the device's name. An empty entry
    // occurs in every name and so hides everything.
    const Case cases[] = {
        {"", true},
        {"hd graphics, Iris", true},
        {"hd graphics, PORTABLE computing", false},  // the platform's name, in any case
        {"Iris,  PThread  ", false},                   // the device's name, trimmed
        {",Iris", false},                              // the empty entry before the comma holds for all
        {"Iris,", true},                               // a trailing comma adds no entry
        {"Iris,,", false},                             // but an empty entry between two commas does
        {"Iris, ,", false},                            // and so does a blank one
        {"Portable Computing Languages", true},       // the entry holds the name, not the reverse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("blacklist \"") + c.blacklist + "\"");
        WriteAppString("OpenCL/Blacklist", c.blacklist);
        // A new manager per row, made after the row's blacklist is stored.
        OpenCLManager manager(true);
        EXPECT_TRUE(manager.IsAvailable());
        // Only empty or not empty is compared, so a row marked false needs every device hidden.
        EXPECT_EQ(manager.GetDevices().Count() != 0, c.listed);
    }
}

TEST_F(OpenCLManagerTest, SwitchingOffAndOnRebuildsTheSameListWithoutEnumerating)
{
    OpenCLManager manager(true);
    const std::vector<std::string> before = KeyNames(manager);
    ASSERT_FALSE(before.empty());
    // Taken after the first manager has enumerated, and compared only with itself, since other
    // cases in the same process may have added runs.
    const uint32_t runs = ThreadSafeOpenCLHandle::GetEnumerationRunCount();

    manager.SetEnabled(false);
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_EQ(manager.GetHandle(), nullptr);
    EXPECT_EQ(manager.GetDevices().Count(), 0u);
    // Starts at a value that is never stored, so a read that leaves it alone cannot pass for 0.
    int use = -1;
    EXPECT_TRUE(ReadAppInt("OpenCL/use", use));
    EXPECT_EQ(use, 0);

    manager.SetEnabled(true);
    // The variable still holds 0 from the check above, so reading 1 shows that the setting was
    // written again.
    EXPECT_TRUE(ReadAppInt("OpenCL/use", use));
    EXPECT_EQ(use, 1);
    EXPECT_NE(manager.GetHandle(), nullptr);
    EXPECT_EQ(KeyNames(manager), before);
    EXPECT_EQ(ThreadSafeOpenCLHandle::GetEnumerationRunCount(), runs);

    // Asking for the state it is in changes nothing.
    manager.SetEnabled(true);
    EXPECT_EQ(KeyNames(manager), before);
}

TEST_F(OpenCLManagerTest, DeviceSwitchesAreOnUntilSwitchedOffUnderTheKeyName)
{
    OpenCLManager manager(true);
    ASSERT_GT(manager.GetDevices().Count(), 0u);
    const OpenCLDeviceInfo& device = *manager.GetDevices()[0];
    EXPECT_TRUE(manager.IsDeviceEnabled(device));

    manager.SetDeviceEnabled(device, false);
    EXPECT_FALSE(manager.IsDeviceEnabled(device));
    int use = -1;
    // The switch is stored per key name, which carries the platform and device index, so two
    // devices of the same name keep separate settings.
    EXPECT_TRUE(ReadAppInt(wxString::Format("OpenCL/use_%s", wxString::FromUTF8(device.keyName.c_str())), use));
    EXPECT_EQ(use, 0);

    manager.SetDeviceEnabled(device, true);
    EXPECT_TRUE(manager.IsDeviceEnabled(device));
}

TEST_F(OpenCLManagerTest, NewContextRunsOnTheListedDevice)
{
    OpenCLManager manager(true);
    ASSERT_GT(manager.GetDevices().Count(), 0u);
    const OpenCLDeviceInfo& device = *manager.GetDevices()[0];
    // Owned here and declared after the manager, so the context is destroyed first.
    std::unique_ptr<OpenCLContext> context(manager.NewContext(device));
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->IsReady()) << context->GetErrorText().c_str();
    EXPECT_EQ(context->GetPlatformIndex(), static_cast<int32_t>(device.platformIndex));
    EXPECT_EQ(context->GetDeviceIndex(), static_cast<int32_t>(device.deviceIndex));
    EXPECT_NE(context->GetContext(), nullptr);
    EXPECT_NE(context->GetQueue(), nullptr);
}

}  // namespace

// The enumeration against clinfo on this machine's PoCL, and the ways it fails: no driver, no
// library, and a driver that crashes in its first call. The failing cases change what ocl-icd sees,
// which it reads once per process, so each of them runs only as its own process.
#include "neural/opencl_handle.h"

#include "appframe/settings_store.h"
#include "foundation/thread_lock.h"
#include "neural/opencl_manager.h"
#include "opencl_testing.h"
#include "support/condition_wait.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using testsupport::ScopedConfigHome;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(OpenCLEnumeration, MatchesClinfo)
{
    const std::vector<opencltest::ClinfoPlatform> expected = opencltest::ClinfoPlatforms();
    ASSERT_FALSE(expected.empty()) << "PoCL should provide a platform";

    ThreadSafeOpenCLHandle handle;
    ASSERT_EQ(handle.GetPlatformCount(), expected.size());
    int32_t total = 0;
    for (uint32_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE(expected[p].name);
        EXPECT_EQ(std::string(handle.GetPlatformName(p).c_str()), expected[p].name);
        ASSERT_EQ(handle.GetPlatformDeviceCount(p), static_cast<int32_t>(expected[p].devices.size()));
        EXPECT_NE(handle.GetPlatformID(p), nullptr);
        for (uint32_t d = 0; d < expected[p].devices.size(); ++d) {
            EXPECT_EQ(std::string(handle.GetDeviceName(p, d).c_str()), expected[p].devices[d].name);
            EXPECT_NE(handle.GetDeviceID(p, d), nullptr);
        }
        total += handle.GetPlatformDeviceCount(p);
    }
    EXPECT_EQ(handle.GetDeviceCount(), total);
    EXPECT_TRUE(handle.GetErrorText().IsEmpty()) << handle.GetErrorText().c_str();

    // PoCL's device is a processor, and the only kind there is: it is still the preferred one.
    EXPECT_EQ(opencltest::ClinfoFirstDeviceValues("CL_DEVICE_TYPE"), std::vector<std::string>{"CL_DEVICE_TYPE_CPU"});
    EXPECT_NE(handle.GetDeviceType(0, 0) & CL_DEVICE_TYPE_CPU, 0u);
    EXPECT_EQ(handle.GetPreferredPlatform(), 0);
    EXPECT_EQ(handle.GetPreferredDevice(), 0);

    // Filled once: a second handle reads the same tables.
    const uint32_t runs = ThreadSafeOpenCLHandle::GetEnumerationRunCount();
    ThreadSafeOpenCLHandle second;
    EXPECT_EQ(second.GetDeviceCount(), total);
    EXPECT_EQ(ThreadSafeOpenCLHandle::GetEnumerationRunCount(), runs);
}

TEST(OpenCLEnumeration, EmptyDriverFolderReportsNoPlatform)
{
    SKIP_UNLESS_ALONE();
    TempDir vendors;
    ScopedEnv drivers("OCL_ICD_VENDORS", vendors.path());
    ScopedConfigHome config;

    OpenCLManager manager(true);
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_FALSE(manager.IsAvailable());
    EXPECT_EQ(manager.GetHandle(), nullptr);
    EXPECT_EQ(manager.GetDevices().Count(), 0u);
    EXPECT_EQ(opencltest::StoredStatus(), "CL_PLATFORM_NOT_FOUND_KHR");

    // Nothing was recorded, so the next access asks again.
    ThreadSafeOpenCLHandle handle;
    EXPECT_EQ(handle.GetPlatformCount(), 0u);
    EXPECT_EQ(handle.GetLastError(), -1001);
    EXPECT_STREQ(handle.GetErrorText().c_str(), "CL_PLATFORM_NOT_FOUND_KHR");
    EXPECT_EQ(ThreadSafeOpenCLHandle::GetEnumerationRunCount(), 2u);
    EXPECT_FALSE(ThreadSafeOpenCLHandle::HasDriverError());
}

TEST(OpenCLEnumeration, MissingLibraryIsNamedInTheStatus)
{
    SKIP_UNLESS_ALONE();
    ScopedConfigHome config;
    SetOpenCLLibraryPath("libOpenCL-absent.so.1");

    OpenCLManager manager(true);
    EXPECT_FALSE(manager.IsAvailable());
    EXPECT_EQ(manager.GetDevices().Count(), 0u);
    EXPECT_EQ(opencltest::StoredStatus(), "OpenCL is not installed: libOpenCL-absent.so.1 could not be loaded.");

    cl_uint count = 7;
    EXPECT_EQ(ThreadSafeOpenCLHandle::clGetPlatformIDs(0, nullptr, &count), -1001);
    cl_int code = CL_SUCCESS;
    EXPECT_EQ(ThreadSafeOpenCLHandle::clCreateContext(nullptr, 0, nullptr, nullptr, nullptr, &code), nullptr);
    EXPECT_EQ(code, -1001);
}

using PlatformQueryCount = int (*)();

// The driver's loader is abandoned in the middle of its set-up, with a folder listing open that
// nobody will close; its frames are too shallow for a suppression by library to see.
class AbandonedAllocationsIgnored {
public:
#if defined(__SANITIZE_ADDRESS__)
    AbandonedAllocationsIgnored() { __lsan_disable(); }
    ~AbandonedAllocationsIgnored() { __lsan_enable(); }
#endif
};

TEST(OpenCLEnumeration, CrashingDriverIsReportedAndNeverCalledAgain)
{
    SKIP_UNLESS_ALONE();
    TempDir vendors;
    testsupport::WriteFileBytes(vendors.File("crashing.icd"), MAGNORA_CRASHING_ICD "\n");
    ScopedEnv drivers("OCL_ICD_VENDORS", vendors.path());
    ScopedConfigHome config;

    std::unique_ptr<OpenCLManager> made;
    {
        [[maybe_unused]] AbandonedAllocationsIgnored abandoned;
        made = std::make_unique<OpenCLManager>(true);
    }
    OpenCLManager& manager = *made;
    EXPECT_FALSE(manager.IsAvailable());
    EXPECT_EQ(manager.GetDevices().Count(), 0u);
    EXPECT_EQ(opencltest::StoredStatus(), "OpenCL crashed on clGetPlatformIDs");
    EXPECT_TRUE(ThreadSafeOpenCLHandle::HasDriverError());

    void* driver = dlopen(MAGNORA_CRASHING_ICD, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(driver, nullptr) << "ocl-icd should have loaded the crashing driver";
    const auto queries = reinterpret_cast<PlatformQueryCount>(dlsym(driver, "CrashingIcdPlatformQueries"));
    ASSERT_NE(queries, nullptr);
    EXPECT_EQ(queries(), 1);

    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGSEGV), 0) << "the caught fault left SIGSEGV blocked";

    // Another thread gets the call lock at once, and neither its calls nor its enumeration reach
    // the library, whose loader was left inside its one-time set-up.
    cl_int code = CL_SUCCESS;
    uint32_t platforms = 99;
    string text;
    testsupport::RunBounded("OpenCL calls after the crash", [&] {
        {
            // Held only for this scope: enumeration takes the init lock first, never inside it.
            IxaThreadLockHold call(ThreadSafeOpenCLHandle::GetCallLock());
        }
        cl_uint count = 7;
        code = ThreadSafeOpenCLHandle::clGetPlatformIDs(0, nullptr, &count);
        ThreadSafeOpenCLHandle handle;
        platforms = handle.GetPlatformCount();
        text = handle.GetErrorText();
    });
    EXPECT_EQ(code, -1001);
    EXPECT_EQ(platforms, 0u);
    EXPECT_STREQ(text.c_str(), "OpenCL crashed on clGetPlatformIDs");
    EXPECT_EQ(queries(), 1);

    // The next load records the driver's crash before it looks at OpenCL again.
    manager.SetEnabled(false);
    manager.SetEnabled(true);
    int crashed = 0;
    EXPECT_TRUE(ReadAppInt("OpenCL/crashed", crashed));
    EXPECT_EQ(crashed, 1);
    EXPECT_EQ(opencltest::StoredStatus(), "OpenCL crashed on clGetPlatformIDs");
    EXPECT_EQ(queries(), 1);
}

}  // namespace

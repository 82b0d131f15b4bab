// The Resources folder beside the module that holds the program, and the platform text.
#include "appframe/app_base.h"
#include "appframe/bundle_resources.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

std::string ProgramPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

TEST(BundleResources, TheFolderLiesBesideTheRecordedModule)
{
    // A process starts with nothing recorded (checked once: recording cannot be undone).
    static bool firstRun = true;
    if (firstRun) {
        firstRun = false;
        EXPECT_EQ(GetRecordedModulePath(), "");
        EXPECT_FALSE(GetBundleResourcesDir().IsOk());
    }

    // The frame's library is linked into this test program, so the program is the module.
    RecordModuleHandle();
    const std::string program = ProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(GetRecordedModulePath().utf8_string(), program);
    const wxFileName folder = GetBundleResourcesDir();
    EXPECT_TRUE(folder.IsDir());
    EXPECT_EQ(folder.GetFullPath().utf8_string(), FolderOf(program) + "Resources/");

    // A shared library holding the code gives the folder beside that library.
    const void* inLibrary = reinterpret_cast<const void*>(&dladdr);
    Dl_info info{};
    ASSERT_NE(dladdr(inLibrary, &info), 0);
    char* libraryPath = realpath(info.dli_fname, nullptr);
    ASSERT_NE(libraryPath, nullptr);
    RecordModuleHandle(inLibrary);
    EXPECT_EQ(GetBundleResourcesDir().GetFullPath().utf8_string(), FolderOf(libraryPath) + "Resources/");
    std::free(libraryPath);

    // An address outside every loaded module (the stack) matches none.
    int onTheStack = 0;
    RecordModuleHandle(&onTheStack);
    EXPECT_FALSE(GetBundleResourcesDir().IsOk());
}

TEST(PlatformString, NamesTheToolkitAndTheKernelVersion)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    int major = 0;
    int minor = 0;
    ASSERT_EQ(std::sscanf(names.release, "%d.%d", &major, &minor), 2);
    const std::string expected = "gtk" + std::to_string(major) + "." + std::to_string(minor) + "i-64";
    EXPECT_EQ(GetPlatformString().utf8_string(), expected);
}

}  // namespace

// Helpers of the OpenCL tests: what clinfo reports (the judge of the enumeration), PoCL's kernel
// cache inside the build tree, and the guard of cases that change which drivers the process sees.
// Test code only, on the test's own thread.
#pragma once

#include "appframe/settings_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace opencltest {

// PoCL writes compiled kernels under the user's cache folder unless told otherwise; it reads the
// variable when the driver starts, so it is set before any case runs.
class PoclCacheEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("POCL_CACHE_DIR", MAGNORA_POCL_CACHE_DIR, 1); }
};

inline ::testing::Environment* const kPoclCacheEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoclCacheEnvironment);

// ocl-icd reads its drivers once per process: a case that changes them (or the library itself) must
// be the only case of its process, as under ctest, which runs each case with an exact filter.
inline bool RunningAlone()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    return GTEST_FLAG_GET(filter) == name;
}

#define SKIP_UNLESS_ALONE()                                                                   \
    do {                                                                                      \
        if (!opencltest::RunningAlone())                                                      \
            GTEST_SKIP() << "changes the process's OpenCL drivers: runs only as its own process"; \
    } while (0)

// What the manager last wrote as OpenCL's state.
inline std::string StoredStatus()
{
    wxString text;
    ReadAppString("OpenCL/Status", text, wxEmptyString);
    return text.utf8_string();
}

struct ClinfoDevice {
    std::string name;
};

struct ClinfoPlatform {
    std::string name;
    std::vector<ClinfoDevice> devices;
};

// `clinfo -l`: "Platform #0: <name>", then " `-- Device #0: <name>" lines.
inline std::vector<ClinfoPlatform> ClinfoPlatforms()
{
    const testsupport::ToolResult result = testsupport::RunTool({"clinfo", "-l"});
    EXPECT_EQ(result.exitCode, 0) << "clinfo -l";
    std::vector<ClinfoPlatform> platforms;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(colon + 2);
        if (line.rfind("Platform #", 0) == 0)
            platforms.push_back({name, {}});
        else if (line.find("Device #") != std::string::npos && !platforms.empty())
            platforms.back().devices.push_back({name});
    }
    return platforms;
}

// The values of a property of the first device of the first platform from `clinfo --raw`, split at
// blanks ("4096 4096 4096" gives three).
inline std::vector<std::string> ClinfoFirstDeviceValues(const std::string& property)
{
    const testsupport::ToolResult result = testsupport::RunTool({"clinfo", "--raw"});
    EXPECT_EQ(result.exitCode, 0) << "clinfo --raw";
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string prefix;
        std::string key;
        words >> prefix >> key;
        if (key != property || prefix.size() < 3 || prefix.compare(prefix.size() - 3, 3, "/0]") != 0)
            continue;
        std::vector<std::string> values;
        std::string value;
        while (words >> value)
            values.push_back(value);
        return values;
    }
    ADD_FAILURE() << "clinfo --raw lists no " << property;
    return {};
}

inline uint64_t ClinfoFirstDeviceNumber(const std::string& property)
{
    const std::vector<std::string> values = ClinfoFirstDeviceValues(property);
    return values.empty() ? 0 : std::strtoull(values[0].c_str(), nullptr, 10);
}

}  // namespace opencltest

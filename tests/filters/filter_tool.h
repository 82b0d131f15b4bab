// The magnora-filter program for the tests that drive it from outside: where it is and running it.
// Test code only. The build hands the program's path over as MAGNORA_FILTER_TOOL, at compile time and,
// to point the tests at another build, in the environment.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

// Empty when no program was built beside the tests: such tests skip.
inline std::string FilterToolPath()
{
    if (const char* path = std::getenv("MAGNORA_FILTER_TOOL"))
        return path;
#ifdef MAGNORA_FILTER_TOOL
    return MAGNORA_FILTER_TOOL;
#else
    return std::string();
#endif
}

// The program's exit status for these arguments.
inline int RunFilterTool(std::vector<std::string> args)
{
    args.insert(args.begin(), FilterToolPath());
    return RunTool(args).exitCode;
}

}  // namespace testsupport

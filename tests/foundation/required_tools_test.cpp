// The tests' own guard for the independent tools they compare with (support/test_support.h): a tool
// hidden from PATH fails the test that needs it, naming the package that brings it back.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::MissingToolMessage;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(RequiredTools, AMissingToolNamesItsPackage)
{
    TempDir empty;
    ScopedEnv path("PATH", empty.path());
    const struct {
        const char* tool;
        const char* package;
    } cases[] = {
        {"convert", "imagemagick"},     {"identify", "imagemagick"}, {"tifftopnm", "netpbm"},
        {"pamscale", "netpbm"},         {"bmptopnm", "netpbm"},      {"tiffinfo", "libtiff-tools"},
        {"djpeg", "libjpeg-turbo-progs"}, {"exiv2", "exiv2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MissingToolMessage({c.tool}),
                  std::string(c.tool) + " is missing: install " + c.package + " (scripts/setup.sh installs it)");
    }
    EXPECT_EQ(MissingToolMessage({"no-such-tool"}),
              "no-such-tool is missing: install the package that provides it (scripts/setup.sh installs it)");
}

TEST(RequiredTools, TheFirstMissingToolIsNamedAndPresentOnesPass)
{
    ASSERT_TRUE(testsupport::HaveTool("sh"));
    EXPECT_EQ(MissingToolMessage({"sh"}), "");
    EXPECT_EQ(MissingToolMessage({"sh", "no-such-tool", "convert"}),
              "no-such-tool is missing: install the package that provides it (scripts/setup.sh installs it)");
}

// The statement of EXPECT_FATAL_FAILURE may not use local variables, so it runs under a PATH that an
// enclosing scope has emptied.
TEST(RequiredTools, ATestWhoseToolIsHiddenFromPathFails)
{
    TempDir empty;
    ScopedEnv path("PATH", empty.path());
    EXPECT_FATAL_FAILURE(ASSERT_TOOLS("convert", "identify"),
                         "convert is missing: install imagemagick (scripts/setup.sh installs it)");
}

}  // namespace

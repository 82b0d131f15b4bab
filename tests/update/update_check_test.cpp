// The update query against a local HTTP server (tests/support/update_server.py on 127.0.0.1), run
// through the magnora-update-check tool: what is sent, how the reply is read, and what happens when
// the server answers nothing, too much, garbage or not at all.
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>

// Starts the update tool as a child process against a local server and compares its printed lines
// with the expected ones. RunCheck builds the command line, requires exit code 0 and splits the
// output; Printed builds the matching lines for a status and its fields. The server's record of
// request lines shows what was sent and how often. Status 0 stands for no usable reply, 1 for one
// too short, 2 for no new version and 3 for a new one. The memory test spawns the tool itself,
// since it needs the resource usage of that single child.
extern char** environ;

namespace {

using testsupport::LocalHttpServer;
using testsupport::RunTool;
using Mode = LocalHttpServer::Mode;

// Each piece must end in a newline: "a\n\nb\n" gives "a", "" and "b", while text after the last
// newline is dropped. Carriage returns and NUL bytes stay in the lines, which the byte-for-byte
// cases rely on.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> RunCheck(const std::string& address, std::vector<std::string> options = {},
                                  const std::string& product = "Magnora Pro 7", const std::string& version = "7.1.0")
{
    std::vector<std::string> argv = {MAGNORA_UPDATE_CHECK_TOOL, address, product, version};
    // Options follow the three positional arguments: address, product and version.
    argv.insert(argv.end(), options.begin(), options.end());
    const testsupport::ToolResult result = RunTool(argv);
    // The tool exits with 0 even when the server gave nothing, as the outcome is in the status
    // line. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(result.exitCode, 0);
    return Lines(result.out);
}

// What the tool prints for a reply: the status, the five single fields, then the info lines.
std::vector<std::string> Printed(int status, const std::string& latest = "", const std::string& page = "",
                                 const std::string& file = "", const std::string& size = "",
                                 const std::string& upgrade = "", const std::vector<std::string>& info = {})
{
    // Fields without a value are still printed, as "page: " for example, so a reply always yields
    // six lines before the info lines.
    std::vector<std::string> lines = {"status: " + std::to_string(status), "latestversion: " + latest,
                                      "page: " + page, "file: " + file, "size: " + size, "upgrade: " + upgrade};
    for (const std::string& line : info)
        lines.push_back("info: " + line);
    return lines;
}

// "gtk", the kernel's major and minor version, "i", "-64", read here independently of the product.
std::string ExpectedPlatform()
{
    utsname names;
    int major = 0;
    int minor = 0;
    // Only the two leading numbers count: a release such as "6.8.0-45-generic" gives "gtk6.8i-64".
    // If the name can't be read or has no two numbers, the fixed fallback text is expected.
    if (uname(&names) != 0 || std::sscanf(names.release, "%d.%d", &major, &minor) != 2)
        return "gtkXYZ0.0-64";
    return "gtk" + std::to_string(major) + "." + std::to_string(minor) + "i-64";
}

TEST(UpdateQuery, SendsTheProductWithoutBlanksAnEmptyBuildThePlatformAndTheLanguageLast)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string tail;  // what follows the platform
    } const cases[] = {
        {"German, no OEM code", {"--lang", "de_DE"}, "&lang=de_DE"},
        {"English by default", {}, "&lang=en_GB"},
        {"an OEM code comes after the language", {"--lang", "de_DE", "--oem", "ACME 2"}, "&lang=de_DE&oem=ACME2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server offers the version the tool is run with, so each case ends in status 2 and
        // only the request differs.
        LocalHttpServer server(Mode::kBody, "latestversion=7.1.0\n");
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(RunCheck(server.Address(), c.options), Printed(2, "7.1.0"));
        const std::vector<std::string> requests = server.RequestLines();
        // An assertion, because the checks below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        // Blanks are removed, not encoded: "Magnora Pro 7" becomes MagnoraPro7 and "ACME 2"
        // becomes ACME2. The build stays as an empty parameter.
        const std::string query = "/check.php?product=MagnoraPro7&version=7.1.0&build=&platform=" +
                                  ExpectedPlatform() + c.tail;
        // The length is 4 for "GET ", the query, and 1 for the blank after it. Including that
        // blank proves that nothing follows the last parameter.
        EXPECT_EQ(requests[0].substr(0, 4 + query.size() + 1), "GET " + query + " ") << requests[0];
        EXPECT_EQ(requests[0].find("HTTP/1."), 4 + query.size() + 1) << requests[0];
    }
}

TEST(UpdateQuery, ATrailingSlashOnTheServerAddressIsNotDoubled)
{
    LocalHttpServer server(Mode::kBody, "latestversion=7.1.0\n");
    ASSERT_TRUE(server.ok());
    RunCheck(server.Address() + "/");
    ASSERT_EQ(server.RequestLines().size(), 1u);
    // Searching backwards from position 0 can only match at the start, so the result 0 means the
    // line begins with this text. A doubled slash would give "GET //check.php".
    EXPECT_EQ(server.RequestLines()[0].rfind("GET /check.php?product=", 0), 0u) << server.RequestLines()[0];
}

TEST(UpdateReply, StatusAndFieldsFollowTheReply)
{
    // 65535 characters, to pad replies to the limit. The line "latestversion=7.2.0\n" has 20
    // bytes, so substr(20) leaves 65515 and the final newline makes 65536 in all; substr(19) gives
    // 65537, one too many.
    const std::string kiB64(64 * 1024 - 1, 'x');
    // Bodies containing NUL bytes are built with an explicit length, since a plain literal would
    // end at the first NUL. That length has to be recounted when such a body is edited.
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> printed;
    } const cases[] = {
        {"an empty reply: no reply", "", Printed(0)},
        {"two characters: too short to be a reply", "OK", Printed(1)},
        {"three characters: still too short", "abc", Printed(1)},
        {"no latestversion line: no new version", "page=http://a.invalid/\n", Printed(2, "", "http://a.invalid/")},
        {"the same version", "latestversion=7.1.0\n", Printed(2, "7.1.0")},
        {"versions are compared exactly", "latestversion=7.1.0 \n", Printed(3, "7.1.0 ")},
        {"a newer version with every field",
         "latestversion=7.2.0\npage=http://a.invalid/get?x=1&y=2\nfile=m.tar\nsize=12 MB\nupgrade=XkhlbGxv\n",
         Printed(3, "7.2.0", "http://a.invalid/get?x=1&y=2", "m.tar", "12 MB", "XkhlbGxv")},
        {"a page holding =: everything after the first =", "page=http://a.invalid/?a=b=c\nlatestversion=7.2.0",
         Printed(3, "7.2.0", "http://a.invalid/?a=b=c")},
        {"two info lines in reply order", "info=a\ninfo=b\n", Printed(2, "", "", "", "", "", {"a", "b"})},
        {"the last of repeated lines wins, info lines add up", "page=one\npage=two\ninfo=\ninfo=c",
         Printed(2, "", "two", "", "", "", {"", "c"})},
        {"CR lines", "latestversion=7.2.0\rpage=p\rinfo=a\r", Printed(3, "7.2.0", "p", "", "", "", {"a"})},
        {"LF lines", "latestversion=7.2.0\npage=p\ninfo=a\n", Printed(3, "7.2.0", "p", "", "", "", {"a"})},
        {"CR LF lines with empty lines between",
         "\r\n\r\nlatestversion=7.2.0\r\n\r\npage=p\r\ninfo=a\r\n", Printed(3, "7.2.0", "p", "", "", "", {"a"})},
        {"keys are case-sensitive and unknown ones ignored", "LatestVersion=9\nPAGE=x\nwhat=ever\nlatestversion",
         Printed(2)},
        {"binary garbage: no known key, no harm", std::string("\xff\xfe\x00\x01garbage\x80\x81\x00\x7f", 15),
         Printed(2)},
        {"garbage inside values comes back byte for byte",
         std::string("latestversion=\xe9\x00\xff\npage=\x80=\x01", 26),
         Printed(3, std::string("\xe9\x00\xff", 3), "\x80=\x01")},
        {"exactly 64 KiB is read", "latestversion=7.2.0\n" + kiB64.substr(20) + "\n", Printed(3, "7.2.0")},
        {"one byte more is no usable reply", "latestversion=7.2.0\n" + kiB64.substr(19) + "\n", Printed(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own server, as the body is fixed when the server is made.
        LocalHttpServer server(Mode::kBody, c.body);
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(RunCheck(server.Address()), c.printed);
    }
}

TEST(UpdateReply, NoServerAndASilentServerGiveNoReply)
{
    {
        SCOPED_TRACE("the server hangs up without a word");
        LocalHttpServer server(Mode::kNothing);
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(RunCheck(server.Address()), Printed(0));
        // The request did arrive, and exactly once: a lost reply does not lead to a second try.
        EXPECT_EQ(server.RequestLines().size(), 1u);
    }
    {
        SCOPED_TRACE("nobody listens on the port any more");
        std::string address;
        {
            // The server lives only in this inner scope, while the address is kept for the check
            // after it is gone.
            LocalHttpServer server(Mode::kNothing);
            ASSERT_TRUE(server.ok());
            address = server.Address();
        }
        EXPECT_EQ(RunCheck(address), Printed(0));
    }
    {
        SCOPED_TRACE("an address the reader cannot use");
        EXPECT_EQ(RunCheck("nonsense:"), Printed(0));
    }
}

// Peak resident memory of one run of the tool, in KiB.
long ToolPeakKiB(const std::string& address)
{
    // The long time-out lets the run against the endless reply end by its size bound rather than
    // by the clock, so the peak reflects how much was held.
    std::vector<std::string> argv = {MAGNORA_UPDATE_CHECK_TOOL, address, "Magnora Pro 7", "7.1.0", "--timeout", "60"};
    // The pointers refer into the strings of argv, which must not change or go away until the
    // spawn is done.
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    // posix_spawn needs a null pointer to mark the end of the arguments.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, keeping it out of the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly instead of setting errno.
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. Usage summed over all children would keep the
    // largest peak of earlier runs and spoil the comparison. A run that was killed or failed
    // counts as no measurement.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux gives this figure in KiB, the unit the caller compares in.
    return usage.ru_maxrss;
}

TEST(UpdateReply, AnEndlessReplyStopsAtTheBoundWithNoReply)
{
    LocalHttpServer endless(Mode::kEndless);
    ASSERT_TRUE(endless.ok());
    EXPECT_EQ(RunCheck(endless.Address()), Printed(0));

    // Against a small reply as the reference, measured in the same run: the endless one may not cost
    // more than a few MiB beyond it (reading on would take hundreds of MiB within the time-out).
    LocalHttpServer small(Mode::kBody, "latestversion=7.2.0\n");
    ASSERT_TRUE(small.ok());
    const long reference = ToolPeakKiB(small.Address());
    const long peak = ToolPeakKiB(endless.Address());
    // A failed measurement is -1. Without these two checks a failed second run would give a
    // negative difference and pass the limit below.
    ASSERT_GT(reference, 0);
    ASSERT_GT(peak, 0);
    // The limit is 8 * 1024 KiB, or 8 MiB, over the small reply. Comparing with a reference takes
    // out what the program and its libraries need anyway.
    EXPECT_LT(peak - reference, 8 * 1024) << "peak " << peak << " KiB against " << reference << " KiB";
}

TEST(UpdateReply, AServerThatWaitsIsLeftAfterTheTimeOut)
{
    LocalHttpServer server(Mode::kWait);
    ASSERT_TRUE(server.ok());
    // The server would hold the connection for two minutes; the check's own time-out ends it first.
    EXPECT_EQ(RunCheck(server.Address(), {"--timeout", "1"}), Printed(0));
    // Running into the time-out must not cause another request.
    EXPECT_EQ(server.RequestLines().size(), 1u);
}

TEST(UpdateQuery, BadUsageIsRefused)
{
    // Here product and version are missing; the next calls try a zero time-out, an unknown
    // language and an unknown option. A failed connection would exit with 0, so the 2 can only
    // come from the arguments.
    EXPECT_EQ(RunTool({MAGNORA_UPDATE_CHECK_TOOL, "http://127.0.0.1:1"}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_UPDATE_CHECK_TOOL, "http://127.0.0.1:1", "P", "1", "--timeout", "0"}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_UPDATE_CHECK_TOOL, "http://127.0.0.1:1", "P", "1", "--lang", "xx_XX"}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_UPDATE_CHECK_TOOL, "http://127.0.0.1:1", "P", "1", "--bogus", "1"}).exitCode, 2);
}

}  // namespace

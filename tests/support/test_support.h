// Helpers shared by the tests: temporary folders, running independent tools, locale and environment
// switching, whole files and streams as bytes.
// Test code only. The scoped switches change process-wide state (the locale, the environment): use
// them on the test's own thread while no other thread reads that state, and nest them like scopes.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class IxaFile;

namespace testsupport {

// A fresh folder under the system's temporary directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct ToolResult {
    int exitCode = -1;
    std::string out;  // standard output only; standard error is passed through to the test log
};

// Runs a program with an argument array (no shell), feeding `input` to its standard input.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input = std::string());

// True when the program can be found on PATH.
bool HaveTool(const std::string& name);

// Empty when every named program is on PATH; otherwise, for the first one missing,
// "<tool> is missing: install <package> (scripts/setup.sh installs it)".
std::string MissingToolMessage(std::initializer_list<const char*> names);
// True when every named program is on PATH; otherwise a failure of the current test with the message
// above, and false, for comparisons inside a test that go on without the tool's part.
bool RequireTools(std::initializer_list<const char*> names);

// Switches LC_ALL to the named locale for its lifetime; ok() is false when the locale is not installed.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    bool ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

// Sets an environment variable (or, with a null value, removes it) for its lifetime; the variable's
// earlier state, set or not, comes back on destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A private settings folder for its lifetime: XDG_CONFIG_HOME points into a fresh TempDir. With
// `below`, it points at that folder inside the TempDir, which is not made, for tests of who makes it.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& below = std::string());
    // The TempDir itself (the place for a private HOME too).
    const std::string& root() const { return m_dir.path(); }
    // What XDG_CONFIG_HOME holds.
    const std::string& path() const { return m_path; }

private:
    TempDir m_dir;
    std::string m_path;
    ScopedEnv m_env;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole content of a stream, read from its start in one call; a short read is a test failure.
std::string ReadStreamBytes(IxaFile* file);

}  // namespace testsupport

// Fails the current test, and returns from it, when one of the independent tools it compares with is
// not on PATH: those tools are part of the set-up, and a test must not pass quietly without them.
#define ASSERT_TOOLS(...)                                                                            \
    do {                                                                                             \
        const std::string missingToolMessage_ = ::testsupport::MissingToolMessage({__VA_ARGS__});   \
        if (!missingToolMessage_.empty())                                                            \
            GTEST_FAIL() << missingToolMessage_;                                                     \
    } while (0)

// Helpers shared by the tests: temporary folders, running independent tools, locale switching.
#pragma once

#include <string>
#include <vector>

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

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace testsupport

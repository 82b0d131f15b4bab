/*
 * Fakes a program by writing a small shell script under its name into a temporary folder and
 * putting that folder first on PATH. The script leaves one file per run in the calls folder, and
 * Calls() turns those files back into argument lists. That folder is all the two share, so each
 * query reads the disk afresh.
 */
#include "support/recording_program.h"

#include "support/condition_wait.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace testsupport {
namespace {

std::string PathWithFolderFirst(const std::string& folder)
{
    const char* path = std::getenv("PATH");
    return folder + ":" + (path ? path : "/usr/bin:/bin");
}

}  // namespace

// Members are built in declaration order, so m_dir exists before the two that use its path.
// Destruction runs in reverse: PATH is restored before the folder goes.
RecordingProgram::RecordingProgram(const std::string& name)
    : m_calls(m_dir.File("calls")), m_path("PATH", PathWithFolderFirst(m_dir.path() + "/bin"))
{
    std::filesystem::create_directories(m_dir.path() + "/bin");
    std::filesystem::create_directories(m_calls);
    // One file per call, named by the time it began, renamed into place when complete so a reader
    // never sees half a call. Arguments are separated by NUL bytes, so any character survives.
    const std::string script = m_dir.path() + "/bin/" + name;
    WriteFileBytes(script,
                   "#!/bin/sh\n"
                   "f=\"" + m_calls + "/$(date +%s%N)-$$\"\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.part\"\n"
                   "mv \"$f.part\" \"$f.call\"\n");
    chmod(script.c_str(), 0755);
}

std::vector<std::vector<std::string>> RecordingProgram::Calls() const
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_calls))
        if (entry.path().extension() == ".call")
            files.push_back(entry.path().string());
    // Names start with a nanosecond clock of constant width, so text order is time order.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::string>> calls;
    for (const std::string& file : files) {
        const std::string bytes = ReadFileBytes(file);
        std::vector<std::string> arguments;
        size_t start = 0;
        // Each argument ends in a NUL, so "a\0\0" gives "a" and an empty argument; an empty file
        // gives an empty list.
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        calls.push_back(arguments);
    }
    return calls;
}

bool RecordingProgram::WaitForCalls(size_t n) const
{
    return WaitUntil([&] { return Calls().size() >= n; });
}

}  // namespace testsupport

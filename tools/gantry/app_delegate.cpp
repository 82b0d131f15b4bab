/*
 * Finds the application from the helper's own location and spawns its launcher.
 * ApplicationOpenFiles resolves the running program's path, climbs three components with
 * RemoveLastPathComponents and starts AppRun there. Each failure is reported and sets
 * m_launchFailed, which ApplicationDidFinishLaunching turns into the exit status, so it must be
 * called last.
 */
#include "app_delegate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <limits.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

// The helper's own program file, links resolved: a copy or a link of the application folder finds
// the application beside the helper's real place.
std::string OwnProgramFile()
{
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error, so a result that fills the whole buffer counts
    // as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return std::string();
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

void ReportFailure(const std::string& what, int error)
{
    std::fprintf(stderr, "gantry: %s: %s\n", what.c_str(), std::strerror(error));
}

}  // namespace

std::string RemoveLastPathComponents(const std::string& path, int levels)
{
    std::string result = path;
    for (int i = 0; i < levels; ++i) {
        while (result.size() > 1 && result.back() == '/')
            result.pop_back();
        const size_t slash = result.rfind('/');
        if (slash == std::string::npos || result == "/")
            return std::string();
        // Keeps the root's slash: "/a" becomes "/", and one more level then returns empty.
        result.erase(slash == 0 ? 1 : slash);
    }
    return result;
}

bool AppDelegate::ApplicationOpenFiles(const std::vector<std::string>& paths)
{
    const std::string self = OwnProgramFile();
    if (self.empty()) {
        ReportFailure("cannot find its own program file", errno ? errno : ENOENT);
        m_launchFailed = true;
        return false;
    }
    const std::string application = RemoveLastPathComponents(self, 3);
    if (application.empty()) {
        ReportFailure("no application folder above " + self, ENOENT);
        m_launchFailed = true;
        return false;
    }
    const std::string launcher = (application == "/" ? std::string() : application) + "/AppRun";

    std::vector<std::string> arguments = {launcher, "--lr"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    // These pointers lead into the strings of `arguments`, which must stay unchanged until
    // posix_spawn returns. The closing null ends the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A new instance every time, even beside a running one; it is not waited for.
    pid_t pid = 0;
    // posix_spawn returns its error code instead of relying on errno, so that value is what gets
    // reported.
    const int error = posix_spawn(&pid, launcher.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        ReportFailure("cannot start " + launcher, error);
        m_launchFailed = true;
        return false;
    }
    return true;
}

int AppDelegate::ApplicationDidFinishLaunching() const
{
    return m_launchFailed ? 1 : 0;
}

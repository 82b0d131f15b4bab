#include "process_spawn.h"

#include <cerrno>
#include <thread>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace platform {

namespace {

// Starts argv[0] with argv; 0 when nothing could be started.
pid_t Spawn(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return 0;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : 0;
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv)
{
    const pid_t pid = Spawn(argv);
    if (pid == 0)
        return false;
    // Waiting here would block the caller's window; not waiting at all would leave a zombie.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

int RunAndWait(const std::vector<std::string>& argv)
{
    const pid_t pid = Spawn(argv);
    if (pid == 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OpenWithDesktop(const std::string& target)
{
    return SpawnDetached({"xdg-open", target});
}

}  // namespace platform

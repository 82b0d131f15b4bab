// Starting other programs without a shell: the arguments go to the program as an array, so no
// character of a path or an address can change what runs. Any thread may call.
// The started program is not waited for, but a small detached watcher reaps it when it ends, so no
// zombie is left behind however long the caller lives. Failure is false (nothing could be started);
// what the program does after it started is not reported.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts argv[0], looked up on PATH when it holds no "/", with argv as its arguments.
bool SpawnDetached(const std::vector<std::string>& argv);

// Starts argv[0] as SpawnDetached does and waits for it: its exit status, or -1 when it could not be
// started or did not exit normally. Only this program is waited for, by its process id.
int RunAndWait(const std::vector<std::string>& argv);

// Opens a file, folder or address with the desktop's preferred program ("xdg-open TARGET").
bool OpenWithDesktop(const std::string& target);

}  // namespace platform

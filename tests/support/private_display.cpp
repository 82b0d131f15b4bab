/*
 * Forks an Xvfb process and learns through a pipe which display number it chose. Start() blocks
 * until that number arrives, the pipe closes or the hang bound passes; Stop() ends and reaps the
 * server and allows another Start().
 */
#include "support/private_display.h"

#include "support/condition_wait.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool PrivateDisplay::Start()
{
    if (m_pid > 0)
        return true;
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    m_pid = fork();
    if (m_pid < 0) {
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // SIGTERM lets the server remove its lock file
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec failed; _exit skips the exit handlers copied from the parent.
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early ends the read loop at once.
    close(ready[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p = {ready[0], POLLIN, 0};
    while (poll(&p, 1, kHangBoundMs) > 0) {
        char c = 0;
        const ssize_t n = read(ready[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        Stop();
        return false;
    }
    m_name = ":" + number;
    return true;
}

void PrivateDisplay::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Makes a repeated Stop(), as from the destructor, do nothing.
    m_pid = -1;
    m_name.clear();
}

}  // namespace testsupport

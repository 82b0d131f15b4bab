// An X server of the caller's own (Xvfb, 1600x1200, 24 bits), for tests that run a program showing
// windows: ctest runs programs in parallel, and on one shared server their windows would meet.
// One thread. The server dies with the object, and with the process even when a test crashes.
// Start() is false when no server could be started (Xvfb missing).
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    ~PrivateDisplay() { Stop(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool Start();
    void Stop();
    // ":N" once started, else empty.
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

}  // namespace testsupport

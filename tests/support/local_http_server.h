// A local HTTP server for tests of code that asks a web server (tests/support/update_server.py, run
// with python3): it listens on 127.0.0.1 only, records the request line of every request, and
// answers a given body, nothing, an endless body, or waits. Test code only; one thread. The server
// process is started by the constructor and stopped by the destructor.
#pragma once

#include "support/test_support.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

class LocalHttpServer {
public:
    enum class Mode { kBody, kNothing, kEndless, kWait };

    explicit LocalHttpServer(Mode mode, const std::string& body = std::string());
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // False (with a test failure already recorded) when the server did not start listening.
    bool ok() const { return m_port > 0; }
    // "http://127.0.0.1:PORT"
    std::string Address() const;
    // Every request line received so far, oldest first.
    std::vector<std::string> RequestLines() const;

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace testsupport

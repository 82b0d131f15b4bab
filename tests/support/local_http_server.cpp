/*
 * Runs a Python script as a child process and exchanges everything but HTTP with it through files
 * in a temporary directory. The constructor writes the body, launches the script and waits for the
 * port file, whose number Address() then uses. RequestLines() reads the request file afresh on
 * each call, and the destructor ends and reaps the child.
 */
#include "support/local_http_server.h"

#include "support/condition_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {
namespace {

const char* ModeName(LocalHttpServer::Mode mode)
{
    switch (mode) {
    case LocalHttpServer::Mode::kBody:
        return "body";
    case LocalHttpServer::Mode::kNothing:
        return "nothing";
    case LocalHttpServer::Mode::kEndless:
        return "endless";
    case LocalHttpServer::Mode::kWait:
        return "wait";
    }
    return "nothing";
}

}  // namespace

LocalHttpServer::LocalHttpServer(Mode mode, const std::string& body)
{
    const std::string portFile = m_dir.File("port");
    WriteFileBytes(m_dir.File("body"), body);
    // Created empty so that RequestLines() has a file to read before the first request.
    WriteFileBytes(m_dir.File("requests"), std::string());
    std::vector<std::string> argv = {"python3", MAGNORA_SUPPORT_DIR "/update_server.py", "--mode", ModeName(mode),
                                     "--port-file", portFile, "--requests", m_dir.File("requests"),
                                     "--body", m_dir.File("body")};
    // These pointers lead into the strings of argv, so argv must not change until the spawn has
    // returned.
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, "python3", nullptr, nullptr, args.data(), environ) != 0) {
        // Keeps the destructor from signalling a process that was never started.
        m_pid = -1;
        ADD_FAILURE() << "python3 could not be started for the local HTTP server";
        return;
    }
    if (!WaitUntil([&] { return std::filesystem::exists(portFile); })) {
        ADD_FAILURE() << "the local HTTP server did not start listening";
        return;
    }
    m_port = std::stoi(ReadFileBytes(portFile));
}

LocalHttpServer::~LocalHttpServer()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string LocalHttpServer::Address() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> LocalHttpServer::RequestLines() const
{
    std::vector<std::string> lines;
    const std::string bytes = ReadFileBytes(m_dir.File("requests"));
    size_t start = 0;
    // Only text ended by a newline counts: "a\nb" gives just "a", and b appears in a later call
    // once its newline is there.
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

}  // namespace testsupport

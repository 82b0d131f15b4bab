#include "printing/private_cups_scheduler.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/condition_wait.h"

namespace printtest {

namespace {

// Debian's places for the scheduler and the queue editor (not on every user's PATH), and the generic
// PDF driver of cups-filters: its filters turn whatever the toolkit sends into PDF.
const char kCupsd[] = "/usr/sbin/cupsd";
const char kLpadmin[] = "/usr/sbin/lpadmin";
const char kPdfDriver[] = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// Starting takes well under a second; the bound only turns a scheduler that never answers into a failure.
constexpr int kStartBoundMs = 120000;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

int CountLines(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (!line.empty())
            ++count;
    }
    return count;
}

}  // namespace

bool PrivateCupsScheduler::Fail(const std::string& why)
{
    m_error = why + "\n" + Log();
    Stop();
    return false;
}

bool PrivateCupsScheduler::Start(const std::string& queue)
{
    if (m_pid > 0)
        return true;
    m_queue = queue;
    for (const char* tool : {kCupsd, kLpadmin, kPdfDriver}) {
        if (access(tool, R_OK) != 0)
            return Fail(std::string(tool) + " is missing: install cups (scripts/setup.sh installs it)");
    }
    const std::string& root = m_dir.path();
    const std::string socket = m_dir.File("cups.sock");
    if (socket.size() >= sizeof(sockaddr_un{}.sun_path))
        return Fail("the temporary folder's path is too long for a local socket: " + socket);
    // Run as root, the scheduler hands jobs to its filters as an unprivileged user, who must reach
    // the spool below this folder.
    chmod(root.c_str(), 0755);
    for (const char* folder : {"etc", "spool", "spool/tmp", "cache", "state", "log", "out"})
        std::filesystem::create_directories(m_dir.File(folder));
    WriteText(m_dir.File("etc/cups-files.conf"),
              "ServerRoot " + root + "/etc\n"
              "RequestRoot " + root + "/spool\n"
              "TempDir " + root + "/spool/tmp\n"
              "CacheDir " + root + "/cache\n"
              "StateDir " + root + "/state\n"
              "AccessLog " + root + "/log/access_log\n"
              "ErrorLog " + root + "/log/error_log\n"
              "PageLog " + root + "/log/page_log\n"
              "Printcap " + root + "/state/printcap\n"
              // The queue's device is a file of this folder.
              "FileDevice Yes\n");
    WriteText(m_dir.File("etc/cupsd.conf"),
              "Listen " + socket + "\n"
              "LogLevel info\n"
              "Browsing No\n"
              "WebInterface No\n"
              "DefaultAuthType None\n"
              // Only the local socket reaches this scheduler: whoever runs the test may do anything.
              "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
              "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");

    m_pid = fork();
    if (m_pid < 0)
        return Fail("fork failed");
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const std::string conf = m_dir.File("etc/cupsd.conf"), files = m_dir.File("etc/cups-files.conf");
        execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    m_server = std::make_unique<testsupport::ScopedEnv>("CUPS_SERVER", socket);
    bool exited = false;
    const bool running = testsupport::WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                exited = true;
                m_pid = -1;
                return true;
            }
            return access(socket.c_str(), F_OK) == 0 && testsupport::RunTool({"lpstat", "-r"}).exitCode == 0;
        },
        kStartBoundMs);
    if (exited)
        return Fail("cupsd ended at once");
    if (!running)
        return Fail("cupsd did not answer on " + socket);
    const testsupport::ToolResult added = testsupport::RunTool(
        {kLpadmin, "-p", queue, "-E", "-v", "file://" + OutputPath(), "-P", kPdfDriver});
    if (added.exitCode != 0)
        return Fail("lpadmin could not add the queue " + queue);
    return true;
}

void PrivateCupsScheduler::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    m_server.reset();
}

int PrivateCupsScheduler::FinishedJobs() const
{
    return CountLines(testsupport::RunTool({"lpstat", "-W", "completed", "-o", m_queue}).out);
}

int PrivateCupsScheduler::PendingJobs() const
{
    return CountLines(testsupport::RunTool({"lpstat", "-W", "not-completed", "-o", m_queue}).out);
}

std::string PrivateCupsScheduler::Log() const
{
    return testsupport::ReadFileBytes(m_dir.File("log/error_log"));
}

}  // namespace printtest

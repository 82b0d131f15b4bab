// A CUPS scheduler of the test's own: cupsd with its configuration, spool, state and logs in a
// temporary folder, listening only on a local socket there, with one PDF queue whose device is a
// file of that folder (cups' own file backend behind the generic PDF driver, so the file is the PDF
// the filters made). CUPS_SERVER names the socket while the object lives, so the toolkit's printing
// and the CUPS programs the test runs find this scheduler and no other. No system service or
// system file is touched. The scheduler dies with the object, and with the process when a test
// crashes. One thread.
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

#include "support/test_support.h"

namespace printtest {

class PrivateCupsScheduler {
public:
    PrivateCupsScheduler() = default;
    ~PrivateCupsScheduler() { Stop(); }
    PrivateCupsScheduler(const PrivateCupsScheduler&) = delete;
    PrivateCupsScheduler& operator=(const PrivateCupsScheduler&) = delete;

    // Starts the scheduler and adds the queue; false, with the reason in error(), when either failed.
    bool Start(const std::string& queue);
    void Stop();

    const std::string& error() const { return m_error; }
    // Where the queue writes every job's PDF (each job replaces the last).
    std::string OutputPath() const { return m_dir.File("out/print.pdf"); }
    // Jobs the scheduler has finished (completed, cancelled or aborted), and jobs it still holds.
    int FinishedJobs() const;
    int PendingJobs() const;
    // The scheduler's error log, for a failure message.
    std::string Log() const;

private:
    bool Fail(const std::string& why);

    testsupport::TempDir m_dir;
    std::string m_queue;
    std::string m_error;
    pid_t m_pid = -1;
    std::unique_ptr<testsupport::ScopedEnv> m_server;
};

}  // namespace printtest

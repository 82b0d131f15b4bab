/*
 * Builds the application object of the window-test program and logs when its start-up tasks run.
 * OnInit raises a flag once the base class's start-up has returned, and LoggingTask reads that
 * flag as it runs, so a log line tells a task run inside OnInit from one run later.
 */
#include "frame_test_app.h"

#include "appframe/image_app/image_app.h"
#include "appframe/image_app/startup_task.h"
#include "support/window_test.h"

namespace {

bool s_onInitReturned = false;

class LoggingTask : public DoAtStartupTask {
public:
    LoggingTask(int32_t priority, const char* name) : DoAtStartupTask(priority), m_name(name) {}
    void Run(qmImageApp&) override
    {
        StartupLog().push_back(std::string("ran ") + m_name + (s_onInitReturned ? " after OnInit" : " during OnInit"));
    }

private:
    const char* m_name;
};

class FrameTestApp : public qmImageApp {
public:
    bool OnInit() override
    {
        const bool started = qmImageApp::OnInit();
        s_onInitReturned = true;
        return started;
    }
    bool OnInitApp() override
    {
        // Queued low before high, so a log that begins with high shows priority winning over
        // queueing order.
        AddStartupTask(new LoggingTask(0, "low"));
        AddStartupTask(new LoggingTask(100, "high"));
        return true;
    }
    uint32_t GetProductId() override { return kNoProductId; }
    void OpenFile(const wxString&, bool) override {}
    bool SaveTempTiff(wxString&, wxWindow*&) override { return false; }
};

}  // namespace

std::vector<std::string>& StartupLog()
{
    static std::vector<std::string> log;
    return log;
}

// The application object of this test program (the window-test harness asks for it).
wxApp* testsupport::CreateTestApp()
{
    return new FrameTestApp;
}

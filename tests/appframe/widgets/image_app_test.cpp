// The image application: the start-up task queue (order, tasks that queue or remove others or
// themselves, tasks after start-up), files handed over by the desktop, its defaults, and a start-up
// whose tasks run only once the event loop does.
#include "appframe/image_app/image_app.h"
#include "appframe/image_app/startup_task.h"
#include "frame_test_app.h"
#include "neural/opencl_manager.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// What happened to the tasks, in order: "ran X", "X done" (its Run returned) and "deleted X".
using EventLog = std::vector<std::string>;

// A task that logs its run and its deletion and can do something in between. The log is held by
// reference and written to even by the destructor, so it must outlive the task, including one that
// is never run.
class RecordingTask : public DoAtStartupTask {
public:
    RecordingTask(int32_t priority, std::string name, EventLog& log,
                  std::function<void(qmImageApp&)> during = nullptr)
        : DoAtStartupTask(priority), m_name(std::move(name)), m_log(log), m_during(std::move(during))
    {
    }
    ~RecordingTask() override { m_log.push_back("deleted " + m_name); }

    void Run(qmImageApp& app) override
    {
        m_log.push_back("ran " + m_name);
        // An empty function is skipped. Whatever the function does is logged between "ran" and
        // "done", which is how the tests see whether a change to the queue took effect at once or
        // after the run.
        if (m_during)
            m_during(app);
        m_log.push_back(m_name + " done");
    }

private:
    std::string m_name;
    EventLog& m_log;
    std::function<void(qmImageApp&)> m_during;
};

class TestImageApp : public qmImageApp {
public:
    bool OnInitApp() override
    {
        // The hook runs before the result is returned, so a start-up that fails can already have
        // queued tasks.
        if (onInitApp)
            onInitApp(*this);
        return initResult;
    }
    uint32_t GetProductId() override { return kNoProductId; }
    void OpenFile(const wxString& path, bool example) override
    {
        opened.push_back(path.utf8_string() + (example ? " (example)" : ""));
    }
    bool SaveTempTiff(wxString&, wxWindow*&) override { return false; }

    std::function<void(TestImageApp&)> onInitApp;
    bool initResult = true;
    std::vector<std::string> opened;
};

// An image application that is not the process's: the harness's application stays the one the
// toolkit asks, so its event loop keeps serving this object's posted events too.
class ScopedImageApp {
public:
    // m_harness is declared before m_app, so it reads the current instance before the new wxApp
    // makes itself the instance; the body then puts the harness back. With the members swapped,
    // m_harness would point to the test object.
    ScopedImageApp() : m_harness(wxApp::GetInstance()), m_app(std::make_unique<TestImageApp>())
    {
        wxApp::SetInstance(m_harness);
    }
    ~ScopedImageApp()
    {
        // Deleted here rather than by the member's own destructor: wxApp's destructor clears the
        // global instance, so the harness has to be set again after it.
        m_app.reset();
        wxApp::SetInstance(m_harness);
    }
    TestImageApp* operator->() { return m_app.get(); }
    TestImageApp& operator*() { return *m_app; }

    // Start-up posts an event to the application object, which only the process's application can
    // hold: it stands in for the call, and the event goes with it unhandled.
    bool OnInit()
    {
        wxApp::SetInstance(m_app.get());
        const bool started = m_app->OnInit();
        wxApp::SetInstance(m_harness);
        return started;
    }

private:
    wxAppConsole* m_harness;
    std::unique_ptr<TestImageApp> m_app;
};

// Calls the queue's event handler directly, so the tasks have run by the time this returns and no
// event loop is needed. The event is a placeholder.
void RunQueue(qmImageApp& app)
{
    wxCommandEvent event(wxEVT_MENU);
    app.RunStartupTasks(event);
}

class ImageAppTest : public testsupport::WindowTest {
protected:
    testsupport::TempDir m_dir;
};

TEST_F(ImageAppTest, TasksRunByPriorityThenInQueueingOrder)
{
    ScopedImageApp app;
    EventLog log;
    // Sorted by priority this gives 100, 100, 50, 0, -5. The two 100s stand apart in the list and
    // keep their queueing order, and a negative priority still runs, last.
    const struct {
        int32_t priority;
        const char* name;
    } queued[] = {{50, "open"}, {100, "first 100"}, {0, "updates"}, {100, "second 100"}, {-5, "last"}};
    for (const auto& task : queued)
        app->AddStartupTask(new RecordingTask(task.priority, task.name, log));
    EXPECT_TRUE(log.empty()) << "nothing runs before the queue is run";
    RunQueue(*app);
    EXPECT_EQ(log, (EventLog{"ran first 100", "first 100 done", "deleted first 100", "ran second 100",
                             "second 100 done", "deleted second 100", "ran open", "open done", "deleted open",
                             "ran updates", "updates done", "deleted updates", "ran last", "last done",
                             "deleted last"}));
    EXPECT_TRUE(app->IsStartupDone());
    EXPECT_EQ(app->GetQueuedStartupTaskCount(), 0u);

    // Afterwards a task runs inside the call and is gone when it returns; the queue stays empty.
    log.clear();
    app->AddStartupTask(new RecordingTask(0, "late", log));
    EXPECT_EQ(log, (EventLog{"ran late", "late done", "deleted late"}));
    EXPECT_EQ(app->GetQueuedStartupTaskCount(), 0u);
    // The queue runs once per process.
    RunQueue(*app);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ImageAppTest, TasksMayQueueAndRemoveOthersOrThemselvesWhileRunning)
{
    struct Case {
        const char* what;
        std::function<void(ScopedImageApp&, EventLog&)> queue;
        EventLog expected;
    };
    // The cases' functions set these when they queue, after the table is built, and the tasks read
    // them when they run. Hence the capture by reference and the declaration outside the table.
    DoAtStartupTask* earlier = nullptr;
    DoAtStartupTask* self = nullptr;
    const Case cases[] = {
        {"a task of priority 200 queued by a running task runs next",
         [](ScopedImageApp& app, EventLog& log) {
             // When A queues B, C (50) and D (0) are waiting; 200 puts B ahead of both. B starts
             // after A is done and deleted, not inside the AddStartupTask call.
             app->AddStartupTask(new RecordingTask(100, "A", log, [&log](qmImageApp& a) {
                 a.AddStartupTask(new RecordingTask(200, "B", log));
             }));
             app->AddStartupTask(new RecordingTask(50, "C", log));
             app->AddStartupTask(new RecordingTask(0, "D", log));
         },
         {"ran A", "A done", "deleted A", "ran B", "B done", "deleted B", "ran C", "C done", "deleted C", "ran D",
          "D done", "deleted D"}},
        {"a task removing one queued before it: each of the rest runs once",
         [&earlier](ScopedImageApp& app, EventLog& log) {
             earlier = new RecordingTask(10, "early", log);
             app->AddStartupTask(earlier);
             // Priority 20 runs before 10, so the other task is still waiting when it is removed.
             // It is deleted inside the call, which is why its entry comes before "remover done".
             app->AddStartupTask(new RecordingTask(20, "remover", log, [&earlier](qmImageApp& a) {
                 a.RemoveStartupTask(earlier);
             }));
             app->AddStartupTask(new RecordingTask(5, "rest", log));
         },
         {"ran remover", "deleted early", "remover done", "deleted remover", "ran rest", "rest done",
          "deleted rest"}},
        {"a task removing itself leaves the queue at once and is deleted once, after its run",
         [&self](ScopedImageApp& app, EventLog& log) {
             // A running task still counts as queued: self and next make 2, and removal leaves 1.
             // The object must live until Run returns, since this lambda is held by a member of it
             // and Run still logs the task's name afterwards.
             self = new RecordingTask(20, "self", log, [&self, &log](qmImageApp& a) {
                 const size_t before = a.GetQueuedStartupTaskCount();
                 a.RemoveStartupTask(self);
                 log.push_back("queue " + std::to_string(before) + " -> " +
                               std::to_string(a.GetQueuedStartupTaskCount()));
             });
             app->AddStartupTask(self);
             app->AddStartupTask(new RecordingTask(5, "next", log));
         },
         {"ran self", "queue 2 -> 1", "self done", "deleted self", "ran next", "next done", "deleted next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh application per case, because a queue that has run does not run again. The log
        // is destroyed before the application, so the queue must be empty by then.
        ScopedImageApp app;
        EventLog log;
        c.queue(app, log);
        RunQueue(*app);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(ImageAppTest, RemovingTasksDeletesQueuedOnesUnrunAndIgnoresOthers)
{
    // Declared outside the block so that it outlives both applications, whose destructors delete
    // tasks that write to it.
    EventLog log;
    {
        ScopedImageApp app;
        auto* dropped = new RecordingTask(1, "dropped", log);
        app->AddStartupTask(dropped);
        app->AddStartupTask(new RecordingTask(1, "kept", log));
        app->RemoveStartupTask(dropped);
        EXPECT_EQ(log, EventLog{"deleted dropped"});
        RunQueue(*app);
        // A pointer to a task that ran is compared, never followed.
        app->RemoveStartupTask(dropped);
        app->RemoveStartupTask(nullptr);
        EXPECT_EQ(log, (EventLog{"deleted dropped", "ran kept", "kept done", "deleted kept"}));

        log.clear();
        ScopedImageApp unstarted;
        unstarted->AddStartupTask(new RecordingTask(1, "never", log));
    }
    EXPECT_EQ(log, EventLog{"deleted never"}) << "the application deletes what never ran";
}

TEST_F(ImageAppTest, DesktopFilesOpenTheFirstThatExists)
{
    const std::string first = m_dir.File("first photo.jpg");
    const std::string second = m_dir.File("second.tif");
    testsupport::WriteFileBytes(first, "x");
    testsupport::WriteFileBytes(second, "x");
    // Both existing files are given in the first case and one is opened, so the search stops at
    // the first hit. The second case shows that existing is not enough: a folder is passed over.
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> opened;
    } cases[] = {
        {"a missing file, then two that exist", {m_dir.File("missing.jpg"), first, second}, {first}},
        {"a folder is no file", {m_dir.path(), second}, {second}},
        {"nothing exists", {m_dir.File("a.jpg"), m_dir.File("b.jpg")}, {}},
        {"no files", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedImageApp app;
        wxArrayString files;
        for (const std::string& file : c.files)
            files.push_back(wxString::FromUTF8(file.c_str()));
        app->MacOpenFiles(files);
        EXPECT_EQ(app->opened, c.opened);
    }
}

TEST_F(ImageAppTest, DefaultsBeforeAndAfterStartUp)
{
    ScopedImageApp app;
    EXPECT_EQ(app->GetOpenCLManager(), nullptr);
    EXPECT_EQ(app->PrintImage(), 2);
    EXPECT_FALSE(app->IsStartupDone());
    // Two different values, so that a mix-up of the two units would show.
    app->SetSizeUnit(3);
    app->SetResolutionUnit(9);
    EXPECT_EQ(app->GetSizeUnit(), 3);
    EXPECT_EQ(app->GetResolutionUnit(), 9);

    const std::string photo = m_dir.File("example.jpg");
    // Made on the stack and run directly: a queued task is deleted by the application, so this one
    // must not be queued.
    OpenAtStartupTask task(wxString::FromUTF8(photo.c_str()), true);
    EXPECT_EQ(task.GetPriority(), 50);
    task.Run(*app);
    EXPECT_EQ(app->opened, std::vector<std::string>{photo + " (example)"});
}

TEST_F(ImageAppTest, StartUpQueuesTasksThatRunOnceTheLoopRuns)
{
    // This program's own application: its start-up queued two tasks and the loop has run since.
    auto& app = *static_cast<qmImageApp*>(wxTheApp);
    // The cast holds because CreateTestApp returns an application derived from qmImageApp. Pumping
    // covers the case that this test starts before the queue has run.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return app.IsStartupDone(); }));
    EXPECT_EQ(StartupLog(), (std::vector<std::string>{"ran high after OnInit", "ran low after OnInit"}));
    ASSERT_NE(app.GetOpenCLManager(), nullptr);
    // This machine's OpenCL is a processor device: the product does not list it.
    EXPECT_EQ(app.GetOpenCLManager()->GetDevices().Count(), 0u);
}

TEST_F(ImageAppTest, ProcessorDevicesAreListedOnlyWhenAsked)
{
    testsupport::ScopedConfigHome config;
    qmImageApp::SetListOpenCLCpuDevices(true);
    {
        ScopedImageApp app;
        // Called on the wrapper, not through the arrow, so that the object is the process's
        // application while start-up posts its event.
        ASSERT_TRUE(app.OnInit());
        ASSERT_NE(app->GetOpenCLManager(), nullptr);
        if (!app->GetOpenCLManager()->IsAvailable())
            GTEST_SKIP() << "no OpenCL device on this machine";
        EXPECT_GE(app->GetOpenCLManager()->GetDevices().Count(), 1u);
    }
    qmImageApp::SetListOpenCLCpuDevices(false);
}

TEST_F(ImageAppTest, AFailedStartUpDeletesItsTasksUnrun)
{
    EventLog log;
    {
        ScopedImageApp app;
        app->initResult = false;
        app->onInitApp = [&log](TestImageApp& a) { a.AddStartupTask(new RecordingTask(0, "unrun", log)); };
        EXPECT_FALSE(app.OnInit());
        // The manager is there although start-up failed, so its creation does not depend on the
        // result of OnInitApp.
        EXPECT_NE(app->GetOpenCLManager(), nullptr);
    }
    EXPECT_EQ(log, EventLog{"deleted unrun"});
}

}  // namespace

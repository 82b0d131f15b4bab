#include "appframe/image_app/image_app.h"

#include "appframe/about_dialog.h"
#include "appframe/image_app/startup_task.h"
#include "appframe/save_as_dialog.h"
#include "neural/opencl_manager.h"

#include <wx/windowid.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> s_listCpuDevices{false};

}  // namespace

OpenAtStartupTask::OpenAtStartupTask(const wxString& path, bool example)
    : DoAtStartupTask(50), m_path(path), m_example(example)
{
}

void OpenAtStartupTask::Run(qmImageApp& app)
{
    app.OpenFile(m_path, m_example);
}

qmImageApp::qmImageApp() = default;

qmImageApp::~qmImageApp()
{
    delete m_openCLManager;
    m_openCLManager = nullptr;
    // Whatever never ran (start-up failed, or the loop ended first) goes unrun.
    std::vector<DoAtStartupTask*> tasks;
    tasks.swap(m_startupTasks);
    for (DoAtStartupTask* task : tasks)
        delete task;
}

void qmImageApp::SetListOpenCLCpuDevices(bool list)
{
    s_listCpuDevices = list;
}

bool qmImageApp::OnInit()
{
    if (!m_openCLManager && !m_suppressOpenCL)
        m_openCLManager = new OpenCLManager(s_listCpuDevices);
    const bool started = qmApp::OnInit();
    if (!m_startupPosted) {
        m_startupPosted = true;
        const wxWindowID id = wxIdManager::ReserveId();
        Bind(wxEVT_MENU, &qmImageApp::RunStartupTasks, this, id);
        wxCommandEvent run(wxEVT_MENU, id);
        AddPendingEvent(run);
    }
    return started;
}

void qmImageApp::MacOpenFiles(const wxArrayString& files)
{
    for (const wxString& path : files) {
        if (wxFileName::FileExists(path)) {
            OpenFile(path, false);
            return;
        }
    }
}

void qmImageApp::AddStartupTask(DoAtStartupTask* task)
{
    if (!task)
        return;
    if (!m_startupDone) {
        m_startupTasks.push_back(task);
        return;
    }
    task->Run(*this);
    delete task;
}

void qmImageApp::RemoveStartupTask(DoAtStartupTask* task)
{
    const auto found = std::find(m_startupTasks.begin(), m_startupTasks.end(), task);
    if (found == m_startupTasks.end())
        return;
    m_startupTasks.erase(found);
    // Deleting the running task would pull the object out from under its own Run.
    if (task != m_runningTask)
        delete task;
}

void qmImageApp::RunStartupTasks(wxCommandEvent& event)
{
    if (m_startupDone)
        return;
    while (!m_startupTasks.empty()) {
        // The highest priority; the earliest queued among equals.
        auto best = m_startupTasks.begin();
        for (auto it = m_startupTasks.begin(); it != m_startupTasks.end(); ++it) {
            if ((*it)->GetPriority() > (*best)->GetPriority())
                best = it;
        }
        DoAtStartupTask* const task = *best;
        m_runningTask = task;
        task->Run(*this);
        m_runningTask = nullptr;
        // It may have moved, or have taken itself out already (then it was left for us to delete).
        const auto stillQueued = std::find(m_startupTasks.begin(), m_startupTasks.end(), task);
        if (stillQueued != m_startupTasks.end())
            m_startupTasks.erase(stillQueued);
        delete task;
    }
    m_startupDone = true;
}

void qmImageApp::ShowAboutBox(wxWindow* parent, const wxString& title, const wxArrayString& thanks,
                              const wxArrayString& photoCredits)
{
    wxString version;
    GetVersionText(version);
    ShowAboutDialog(parent, title, version, kAboutCreditJpeg | kAboutCreditLibTiff, thanks, photoCredits);
}

bool qmImageApp::ShowSaveAsDialog(wxFileName& name, wxString& format)
{
    return ::ShowSaveAsDialog(name, format);
}

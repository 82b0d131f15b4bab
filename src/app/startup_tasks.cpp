/*
 * Start-up steps that the application's queue runs by handing itself to each task. Opening files
 * and posting the update command need the product's own class, so those tasks cast to it and do
 * nothing under another application. The benchmark and update tasks log before they ask, so the
 * log shows a prompt that is still open.
 */
#include "app/startup_tasks.h"

#include "app/host_session.h"
#include "app/veltra_app.h"
#include "neural/gpu_speed_dialog.h"
#include "update/update_reminders.h"

#include <cstdlib>


void ShowBenchmarkTask::Run(qmImageApp& app)
{
    StartupEventLog().push_back("benchmark");
    AskGpuSpeedOptimization(m_parent);
}

void OpenDesktopFilesTask::Run(qmImageApp& app)
{
    if (auto* product = dynamic_cast<VeltraApp*>(&app))
        product->OpenFiles(m_files);
}

wxArrayString GetDesktopFilesToOpen()
{
    wxArrayString files;
    const char* text = std::getenv(kDesktopFilesVariable);
    if (!text)
        return files;
    // The '\0' argument turns off wxSplit's escape character, so backslashes in a path survive.
    for (const wxString& line : wxSplit(wxString::FromUTF8(text), '\n', '\0'))
        if (!line.empty())
            files.Add(line);
    return files;
}

void ShowCheckForUpdatesTask::Run(qmImageApp& app)
{
    StartupEventLog().push_back("update");
    // The check itself runs as the main window's command, the same whether the reminder or the user
    // asked for it.
    if (auto* veltra = dynamic_cast<VeltraApp*>(&app); veltra && AskCheckForUpdatesAtStartup())
        veltra->PostCheckForUpdatesCommand();
}

std::vector<std::string>& StartupEventLog()
{
    static std::vector<std::string> log;
    return log;
}

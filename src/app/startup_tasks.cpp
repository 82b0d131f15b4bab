#include "app/startup_tasks.h"

#include "app/veltra_app.h"
#include "neural/gpu_speed_dialog.h"
#include "update/update_reminders.h"


void ShowBenchmarkTask::Run(qmImageApp& app)
{
    StartupEventLog().push_back("benchmark");
    AskGpuSpeedOptimization(m_parent);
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

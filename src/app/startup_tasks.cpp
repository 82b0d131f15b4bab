#include "app/startup_tasks.h"

#include "neural/gpu_speed_dialog.h"


void ShowBenchmarkTask::Run(qmImageApp& app)
{
    StartupEventLog().push_back("benchmark");
    AskGpuSpeedOptimization(m_parent);
}

void ShowCheckForUpdatesTask::Run(qmImageApp& app)
{
    StartupEventLog().push_back("update");
}

std::vector<std::string>& StartupEventLog()
{
    static std::vector<std::string> log;
    return log;
}

#include "neural/benchmark_task.h"

#include "neural/benchmark_log.h"
#include "neural/device_registry.h"

#include <wx/app.h>

namespace {

// How often the main thread looks up from the toolkit's events to move the progress bar on.
constexpr int kPollMs = 200;
constexpr int kBenchmarkPriority = 5;

}  // namespace

bool OCLBenchmarkTask::Run(BenchmarkLog& log)
{
    if (m_registry->NeedsBenchmark()) {
        NNBenchmarkThread thread(m_registry);
        thread.RunWithLog(log);
    }
    log.Finish();
    m_hasSupportedDevices = false;
    for (uint64_t i = 0; i < m_registry->GetRecords().Count(); i++) {
        const OCLBenchmarkConfig& record = *m_registry->GetRecords()[i];
        if (record.GetSupported() == OCLBenchmarkConfig::kUseDevice && record.HasResult())
            m_hasSupportedDevices = true;
    }
    return !log.WasCancelled();
}

void BenchmarkThread::RunWithLog(BenchmarkLog& log)
{
    m_log = &log;
    Start(kBenchmarkPriority);
    while (IsRunning()) {
        IxaThread::Sleep(kPollMs);
        log.UpdateProgress();
        // The run's settings writes are posted here too, so this is what lets the run go on.
        wxYield();
    }
}

void NNBenchmarkThread::Run()
{
    m_registry->RunBenchmarks(*m_log);
}

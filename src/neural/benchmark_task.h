// The work behind the GPU speed optimisation dialog: a BenchmarkTask runs to its end (or the user's
// cancel) while the dialog stays responsive, and reports through the BenchmarkLog it is handed.
// Main thread: Run and RunWithLog are called there and return only when the work is over, keeping the
// toolkit's events flowing meanwhile; the work itself runs on a BenchmarkThread of its own.
// Ownership: the log and the registry are borrowed; the thread lives and dies inside one Run.
// Failure: nothing throws; Run answers false only for a cancelled run. A thread that cannot be
// started measures nothing, and the records stay as they were.
#pragma once

#include "foundation/threads.h"

class BenchmarkLog;
class OCLDeviceRegistry;

class BenchmarkTask {
public:
    virtual ~BenchmarkTask() = default;
    // True when the run was not cancelled. Calls the log's Finish before returning.
    virtual bool Run(BenchmarkLog& log) = 0;
    // After Run: whether a device may now be used. The dialog asks, to know whether to say that none
    // can; a task that measures no devices has nothing to say against them.
    virtual bool HasSupportedDevices() const { return true; }
};

// Measures every device of a registry that still lacks a result.
class OCLBenchmarkTask : public BenchmarkTask {
public:
    explicit OCLBenchmarkTask(OCLDeviceRegistry* registry) : m_registry(registry) {}

    bool Run(BenchmarkLog& log) override;
    bool HasSupportedDevices() const override { return m_hasSupportedDevices; }

private:
    bool m_hasSupportedDevices = false;
    OCLDeviceRegistry* m_registry;
};

// A thread whose body reports to a log; RunWithLog starts it and serves the user interface until it ends.
class BenchmarkThread : public IxaThread {
public:
    explicit BenchmarkThread(const char* name) : IxaThread(name) {}

    void RunWithLog(BenchmarkLog& log);

protected:
    BenchmarkLog* m_log = nullptr;
};

class NNBenchmarkThread : public BenchmarkThread {
public:
    explicit NNBenchmarkThread(OCLDeviceRegistry* registry) : BenchmarkThread("benchmarkthread"), m_registry(registry) {}
    ~NNBenchmarkThread() override { Stop(); }

protected:
    void Run() override;

private:
    OCLDeviceRegistry* m_registry;
};

// BenchmarkLog: how a device benchmark run reports its progress and log lines, and learns that the
// user wants it to stop. The run calls IsCancelled, SetProgress, AddHeading and AddLine on its own
// thread; the user interface calls RequestCancel, Finish and UpdateProgress on the main thread;
// WasCancelled and GetProgress may be called from either. The two values held here cross threads
// without a lock, so they are atomics. The run borrows the log, which must outlive it; nothing here fails.
#pragma once

#include <wx/string.h>

#include <atomic>

class BenchmarkLog {
public:
    BenchmarkLog() = default;
    virtual ~BenchmarkLog() = default;
    BenchmarkLog(const BenchmarkLog&) = delete;
    BenchmarkLog& operator=(const BenchmarkLog&) = delete;

    // Polled by the run after each timed batch size.
    virtual bool IsCancelled() { return m_cancelRequested.load(); }
    // Stores the fraction of the run done (0 to 1) only; the display follows at the next UpdateProgress.
    virtual void SetProgress(double fraction) { m_progress.store(fraction); }
    virtual void AddHeading(const wxString& text) = 0;
    virtual void AddLine(const wxString& text) = 0;
    // The run is over.
    virtual void Finish() = 0;
    // Main thread only: brings the display in line with the progress value.
    virtual void UpdateProgress() = 0;
    // Asked once a device's search is over and after the whole run.
    virtual bool WasCancelled() { return m_cancelRequested.load(); }

    void RequestCancel() { m_cancelRequested.store(true); }
    // Below 0 while no fraction is known yet.
    double GetProgress() const { return m_progress.load(); }

private:
    std::atomic<double> m_progress{-1.0};
    std::atomic<bool> m_cancelRequested{false};
};

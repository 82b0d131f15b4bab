// Actions queued during the product's start-up that run, highest priority first, once the event
// loop runs (see qmImageApp::AddStartupTask). A task belongs to the queue from the moment it is
// handed over; the queue deletes it through the virtual destructor. Main thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>

class qmImageApp;

class DoAtStartupTask {
public:
    explicit DoAtStartupTask(int32_t priority) : m_priority(priority) {}
    virtual ~DoAtStartupTask() = default;
    DoAtStartupTask(const DoAtStartupTask&) = delete;
    DoAtStartupTask& operator=(const DoAtStartupTask&) = delete;

    virtual void Run(qmImageApp& app) = 0;

    // Higher runs earlier.
    int32_t GetPriority() const { return m_priority; }

private:
    int32_t m_priority;
};

// Opens one file once the program is up (priority 50).
class OpenAtStartupTask : public DoAtStartupTask {
public:
    OpenAtStartupTask(const wxString& path, bool example);
    void Run(qmImageApp& app) override;

    const wxString& GetPath() const { return m_path; }
    bool IsExample() const { return m_example; }

private:
    wxString m_path;
    bool m_example;
};

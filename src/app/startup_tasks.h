// The start-up tasks the interactive start queues besides opening the host image: the offer to
// measure the graphics devices (priority 100, before anything else) and the update reminder (0, last).
// Main thread; the application's task queue owns them.
#pragma once

#include "appframe/image_app/startup_task.h"

#include <wx/arrstr.h>

#include <string>
#include <vector>

class wxWindow;

class ShowBenchmarkTask : public DoAtStartupTask {
public:
    explicit ShowBenchmarkTask(wxWindow* parent) : DoAtStartupTask(100), m_parent(parent) {}
    // Offers the GPU speed optimisation when a device still lacks a measurement.
    void Run(qmImageApp& app) override;

private:
    wxWindow* m_parent;
};

class ShowCheckForUpdatesTask : public DoAtStartupTask {
public:
    ShowCheckForUpdatesTask() : DoAtStartupTask(0) {}
    // The update reminder; the update check comes later, so nothing is due yet.
    void Run(qmImageApp& app) override;
};

// The files named on the desktop program's command line, handed to the application's path for opened
// documents once the host image is open (priority 49, right after it).
class OpenDesktopFilesTask : public DoAtStartupTask {
public:
    explicit OpenDesktopFilesTask(const wxArrayString& files) : DoAtStartupTask(49), m_files(files) {}
    void Run(qmImageApp& app) override;

private:
    wxArrayString m_files;
};

// The files the desktop program was asked to open (kDesktopFilesVariable: UTF-8 paths, one a line);
// empty when it names none.
wxArrayString GetDesktopFilesToOpen();

// What the start-up did, in order, for tests and diagnostics: "shown" when the main window's modal
// loop began, "benchmark" and "update" when those tasks ran, "open <path>" when a file was opened.
std::vector<std::string>& StartupEventLog();

// qmImageApp: the application object of every image application, between the frame's qmApp and the
// product's class. It owns the OpenCL manager (made in OnInit), the queue of start-up tasks that run
// once the event loop runs, the size-panel units, and the way in for files the desktop hands over.
// Main thread only; nothing here locks. The object owns the manager and every queued task; a task
// handed to AddStartupTask is the application's from then on. Nothing is reported: a task handles its
// own failures and the queue goes on.
#pragma once

#include "appframe/app_base.h"

#include <wx/arrstr.h>
#include <wx/filename.h>

#include <cstdint>
#include <vector>

class DoAtStartupTask;
class OpenCLManager;

class qmImageApp : public qmApp {
public:
    qmImageApp();
    ~qmImageApp() override;

    // Makes the OpenCL manager, runs the frame's and the product's start-up, and posts the event that
    // runs the start-up tasks once the loop runs (posted whatever the start-up answered).
    bool OnInit() override;

    // ---- Supplied by the product --------------------------------------------------------------------
    // Opens a file the desktop or a start-up task names; failures are the product's to report.
    virtual void OpenFile(const wxString& path, bool example) = 0;
    virtual void StopPreview() {}
    virtual void SetPreviewEnabled(bool enabled) {}
    // Saves the single image as a TIFF under a temporary name for another program.
    virtual bool SaveTempTiff(wxString& fileName, wxWindow*& parent) = 0;
    // 0 when printed; 2 when nothing was printed.
    virtual int32_t PrintImage() { return 2; }

    // Files handed over by the desktop, in its order: the first that exists as a regular file is
    // opened, the rest ignored. (The toolkit knows this only on macOS, so here it is our own.)
    virtual void MacOpenFiles(const wxArrayString& files);

    // ---- Start-up tasks ------------------------------------------------------------------------------
    // Queued until the queue has run once; afterwards run and deleted before this returns.
    void AddStartupTask(DoAtStartupTask* task);
    // Takes a queued task out and deletes it unrun; a task not queued (already run) is ignored. A task
    // that removes itself while it runs leaves the queue at once and is deleted once it returns.
    void RemoveStartupTask(DoAtStartupTask* task);
    // Runs the queue, highest priority first and the earliest queued among equals; tasks may queue or
    // remove others while they run. Runs once per process.
    void RunStartupTasks(wxCommandEvent& event);
    bool IsStartupDone() const { return m_startupDone; }
    size_t GetQueuedStartupTaskCount() const { return m_startupTasks.size(); }

    // ---- OpenCL ------------------------------------------------------------------------------------
    // Null before OnInit.
    OpenCLManager* GetOpenCLManager() const { return m_openCLManager; }
    // The product hides OpenCL devices that are the processor itself; tests (and tools that must see
    // a processor device, as on machines without a graphics card) make the manager list them. Takes
    // effect when OnInit makes the manager.
    static void SetListOpenCLCpuDevices(bool list);
    // A run that needs no OpenCL (the About box alone) makes no manager: loading the drivers would
    // only cost time and write their status into the settings.
    void SuppressOpenCLManager(bool suppress) { m_suppressOpenCL = suppress; }

    // ---- Units the size panel remembers ------------------------------------------------------------
    int32_t GetSizeUnit() const { return m_sizeUnit; }
    void SetSizeUnit(int32_t unit) { m_sizeUnit = unit; }
    int32_t GetResolutionUnit() const { return m_resolutionUnit; }
    void SetResolutionUnit(int32_t unit) { m_resolutionUnit = unit; }
    void SetCodecsRegistered(bool registered) { m_codecsRegistered = registered; }
    bool AreCodecsRegistered() const { return m_codecsRegistered; }

    // ---- Dialogs -------------------------------------------------------------------------------------
    // The About box with this product's version text and every library credit.
    void ShowAboutBox(wxWindow* parent, const wxString& title, const wxArrayString& thanks,
                      const wxArrayString& photoCredits);
    // Save As over every writable format; see save_as_dialog.h.
    bool ShowSaveAsDialog(wxFileName& name, wxString& format);

private:
    int32_t m_sizeUnit = 0;
    int32_t m_resolutionUnit = 8;
    bool m_codecsRegistered = false;
    bool m_suppressOpenCL = false;
    OpenCLManager* m_openCLManager = nullptr;
    std::vector<DoAtStartupTask*> m_startupTasks;  // owned, in queueing order
    bool m_startupDone = false;
    bool m_startupPosted = false;
    // The task whose Run is under way: removing it only takes it out of the queue.
    DoAtStartupTask* m_runningTask = nullptr;
};

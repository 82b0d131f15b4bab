// The "Processing" page of the preferences: thread count and priority for previewing and for saving,
// and the GPU switch with the list of supported devices and the speed optimisation.
// Main thread only. The page reads the processing settings from the file each time it is built and
// stores them on OK; the GPU switch and the optimisation act at once. The device list always mirrors
// the registry that exists now: the optimisation may replace the registry, so the list is rebuilt
// from the new one rather than kept, and OK matches its marks to that registry's devices.
#pragma once

#include "ui/prefs_panel.h"

#include <functional>

class wxBitmap;
class wxButton;
class wxCheckBox;
class wxCheckListBox;
class wxChoice;
class wxStaticBoxSizer;
class wxStaticText;

class mnPrefsControls {
public:
    virtual void SaveSettings() = 0;
};

// The "Parallel jobs:" and "Priority:" choices of one group (0 previewing, 1 saving).
class PriorityAndThreadsControls final : public mnPrefsControls {
public:
    PriorityAndThreadsControls(int group, wxWindow* parent, wxStaticBoxSizer* box);
    void SaveSettings() override;

    wxChoice* GetThreadChoice() const { return m_threads; }
    wxChoice* GetPriorityChoice() const { return m_priority; }

private:
    wxChoice* m_threads;
    wxChoice* m_priority;
    int m_group;
    // A stored count above this machine's processors (settings from another machine) gets an item of
    // its own after the numbers, so the page shows it and OK keeps it; 0 when there is none.
    int m_extraCount = 0;
};

class mnCpuPrefsPanel : public qmPrefsPanel {
public:
    explicit mnCpuPrefsPanel(wxWindow* parent);
    ~mnCpuPrefsPanel() override;

    void CreateControls() override;
    void SaveSettings() override;
    void UpdateGpuControls();

    wxCheckBox* GetUseGpuCheckBox() const { return m_useGpu; }
    wxButton* GetOptimizeButton() const { return m_optimize; }
    wxCheckListBox* GetDeviceList() const { return m_devices; }
    wxStaticText* GetNoGpuText() const { return m_noGpuText; }
    PriorityAndThreadsControls* GetPreviewControls() const { return m_preview; }
    PriorityAndThreadsControls* GetSaveControls() const { return m_save; }

private:
    void OnUseGpu(wxCommandEvent& event);
    void OnRunGpuSpeedOptimization(wxCommandEvent& event);
    void FillDeviceList();

    wxCheckBox* m_useGpu = nullptr;
    wxButton* m_optimize = nullptr;
    wxStaticBoxSizer* m_gpuBox = nullptr;
    wxBoxSizer* m_devicePart = nullptr;
    wxBoxSizer* m_noGpuPart = nullptr;
    wxCheckListBox* m_devices = nullptr;
    PriorityAndThreadsControls* m_preview = nullptr;
    PriorityAndThreadsControls* m_save = nullptr;
    wxStaticText* m_noGpuText = nullptr;
};

// The processor count the thread choices offer; a test may stand in for the machine. Empty: the
// machine's own (at least 1).
void SetProcessorCountSource(std::function<int()> count);

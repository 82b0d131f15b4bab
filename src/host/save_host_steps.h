// The save loop's host steps for a real automation session: each step works on the automation context
// the host entry published, through the document geometry and the automation document. The host entry
// installs one while it runs the application and removes it when the call ends.
// Main thread only (the save loop's). Nothing is owned. The host's answers are not the loop's business:
// a failing host call (an error code or a thrown context) leaves the run going on, as every step
// without a published context does nothing.
#pragma once

#include "ui/save_dialog_host_steps.h"

class HostSaveSteps : public SaveHostSteps {
public:
    bool IsAutomationSession() override;
    void ResizeCanvasToTarget() override;
    IxaPoint SelectJobLayer(int32_t layerIndex, bool select) override;
    void TransformCurrentLayer() override;
    void SelectColorChannels() override;
    void SelectAlphaChannel(int32_t channel) override;
    void FinishDocumentResize() override;
    void ScaleGuides() override;
};

// Installs the host steps for its lifetime and puts back what was installed before.
class InstalledSaveHostSteps {
public:
    InstalledSaveHostSteps();
    ~InstalledSaveHostSteps();
    InstalledSaveHostSteps(const InstalledSaveHostSteps&) = delete;
    InstalledSaveHostSteps& operator=(const InstalledSaveHostSteps&) = delete;

private:
    HostSaveSteps m_steps;
    SaveHostSteps* m_previous = nullptr;
};

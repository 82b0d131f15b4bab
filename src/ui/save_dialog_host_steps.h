// The host steps the save loop takes around host items: whether an automation session runs, the canvas
// resize before the first host item, the layer and channel selection before each, the host's own
// transform of a layer no job can process, and the document finish and guide scaling after the last.
// They belong to the host bridge, which sits above this library; the bridge installs its own steps at
// start-up, and tests install recording ones. Until something is installed the steps do nothing and no
// session runs, so a program without the bridge saves files only.
// Main thread only. The installed object is borrowed: its owner keeps it alive while installed and
// uninstalls it (null) before it goes away. The host's answers are not the loop's business: the steps
// report nothing but the job's target size.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class SaveHostSteps {
public:
    virtual ~SaveHostSteps() = default;

    virtual bool IsAutomationSession() { return false; }
    // Before the first host item: the canvas grows to hold every old and new layer rectangle.
    virtual void ResizeCanvasToTarget() {}
    // Selects the layer as the job's source and target; answers the job's target size, (0, 0) for none.
    virtual IxaPoint SelectJobLayer(int32_t layerIndex, bool select) { return IxaPoint{0, 0}; }
    // Has the host scale the current layer itself.
    virtual void TransformCurrentLayer() {}
    virtual void SelectColorChannels() {}
    virtual void SelectAlphaChannel(int32_t channel) {}
    // After the last item of a run that was not aborted, in this order.
    virtual void FinishDocumentResize() {}
    virtual void ScaleGuides() {}
};

// The installed steps, or the do-nothing ones.
SaveHostSteps& GetSaveHostSteps();
// Installs `steps` (borrowed); null puts the do-nothing steps back. Answers the steps installed before.
SaveHostSteps* SetSaveHostSteps(SaveHostSteps* steps);

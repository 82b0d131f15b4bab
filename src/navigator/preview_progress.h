// PreviewProgress: the three operations through which the preview reports its render progress to the
// application's main window (its gauge). The main window implements it and registers itself as the
// process's one preview-progress target; the preview resizer reports to whatever is registered.
// Threads: main thread only (the resizer's progress callbacks run there). The target is borrowed:
// whoever registers it clears the registration before it goes away.
#pragma once

class PreviewProgress {
public:
    virtual ~PreviewProgress() = default;
    // Resets the gauge.
    virtual void BeginPreviewProgress() = 0;
    // The gauge at fraction 0..1 over all panes.
    virtual void SetPreviewProgress(float fraction) = 0;
    // Resets the gauge.
    virtual void EndPreviewProgress() = 0;
};

// The application's main window as the preview sees it; null when there is none.
PreviewProgress* GetPreviewProgressTarget();
void SetPreviewProgressTarget(PreviewProgress* target);

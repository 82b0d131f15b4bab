// ForceRelayout: makes a window lay out its whole content again by growing it one pixel wider and
// setting it back, with drawing frozen. While the widened size is applied, a process-wide relayout
// flag tells the preview windows to ignore the passing size change, so the preview does not restart.
// Main thread only. Nothing fails; a null window does nothing.
#pragma once

class wxWindow;

void ForceRelayout(wxWindow* window);
bool IsRelayoutInProgress();

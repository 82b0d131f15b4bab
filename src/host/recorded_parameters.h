// The parameters a host action recorded: whether a run replays them without a window, and applying
// them to a resize document. Until the recorded parameters are read, no run replays and nothing
// recorded applies, so every run shows the main window and every opened image keeps its defaults.
// Main thread only.
#pragma once

class FilterDoc;

// True when the automation call asked to replay recorded settings without showing a window.
bool IsSilentReplay();
// Applies the recorded parameters to the document; false when none apply.
bool ApplyRecordedParameters(FilterDoc& document);

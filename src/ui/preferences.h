// The preferences as the application and the main window reach them: loading what depends on the
// registered methods at start-up, and the dialog. Neither exists yet: loading keeps every built-in
// value and the dialog shows nothing.
// Main thread only.
#pragma once

class wxWindow;

// The encoders' save options and every method's disabled presets, read from the settings.
void LoadPreferences();
void ShowPreferences(wxWindow* parent);

// The four processing settings of the product: how many worker threads and which thread priority the
// preview and the saving use. Process-wide values that the main thread loads and changes; every resize
// job copies the ones it needs when it is made, so a change never reaches a job that already runs.
// The values are atomic, so a job made on another thread still reads whole numbers.
// Thread counts: 0 means one thread per processor, never negative. Priorities are thread priority
// indexes (1 low, 3 normal, 5 high as stored; 0 to 5 in general).
// Loading and saving open the product settings file themselves; a missing file or key keeps the value
// as it is, an unreadable priority reads as 1; nothing is reported.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Initial values, before anything was loaded (and what a run that never loads them uses).
constexpr int32_t kDefaultThreadCount = 0;
constexpr int32_t kDefaultProcessingPriority = 1;

int32_t GetPreviewThreadCount();
int32_t GetSaveThreadCount();
int32_t GetPreviewPriority();
int32_t GetSavePriority();
// A negative count is stored as 0.
void SetPreviewThreadCount(int32_t count);
void SetSaveThreadCount(int32_t count);
void SetPreviewPriority(int32_t priority);
void SetSavePriority(int32_t priority);

// "Low" 1, "Normal" 3, "High" 5, compared exactly (letter case included); any other text, the empty
// one too, gives 1.
int32_t GetPriorityFromName(const wxString& name);
// The stored name of a priority; a number without a name gives "Low".
wxString GetPriorityName(int32_t priority);

// Reads the four values from the group "/Processing/" of the product settings. Main thread.
void LoadProcessingSettings();
// Writes all four values to that group and closes the file, which replaces it. Main thread.
void SaveProcessingSettings();

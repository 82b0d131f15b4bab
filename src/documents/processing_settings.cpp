/*
 * Keeps the thread counts and priorities for preview and save in four process-wide atomics and
 * moves them to and from the application's configuration. Loading overwrites the atomics and
 * saving writes their current values, so a load must come before the first save or stored choices
 * are replaced by defaults. Counts are stored as numbers, priorities as names from one table that
 * serves both directions. Each atomic is independent, so a reader during a load may see old and
 * new values mixed.
 */
#include "documents/processing_settings.h"

#include "appframe/settings_store.h"

#include <wx/fileconf.h>

#include <atomic>
#include <climits>
#include <memory>

namespace {

std::atomic<int32_t> s_previewThreads{kDefaultThreadCount};
std::atomic<int32_t> s_saveThreads{kDefaultThreadCount};
std::atomic<int32_t> s_previewPriority{kDefaultProcessingPriority};
std::atomic<int32_t> s_savePriority{kDefaultProcessingPriority};

const char kGroup[] = "/Processing/";
const char kPreviewThreadsKey[] = "PreviewThreads";
const char kSaveThreadsKey[] = "SaveThreads";
const char kPreviewPriorityKey[] = "PreviewPriority";
const char kSavePriorityKey[] = "SavePriority";

struct PriorityName {
    const char* name;
    int32_t priority;
};

// These names are the stored form, so renaming one makes existing entries fall back to the
// default. The first entry also serves as the name for unlisted priorities.
const PriorityName kPriorityNames[] = {
    {"Low", 1},
    {"Normal", 3},
    {"High", 5},
};

int32_t NonNegative(int32_t count)
{
    return count < 0 ? 0 : count;
}

// A stored count that does not fit in 32 bits is clamped rather than wrapped, so a huge value cannot
// turn into a negative one (which would then read as "one thread per processor" by accident).
void ReadCount(wxConfigBase& config, const char* key, std::atomic<int32_t>& target)
{
    long value = 0;
    // A missing key leaves the current value in place, unlike ReadPriority, which then sets the
    // default.
    if (!config.Read(key, &value))
        return;
    if (value < 0)
        value = 0;
    // With a 64-bit long, 3000000000 becomes 2147483647.
    target = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

void ReadPriority(wxConfigBase& config, const char* key, std::atomic<int32_t>& target)
{
    wxString name;
    config.Read(key, &name, wxEmptyString);
    target = GetPriorityFromName(name);
}

}  // namespace

int32_t GetPreviewThreadCount() { return s_previewThreads; }
int32_t GetSaveThreadCount() { return s_saveThreads; }
int32_t GetPreviewPriority() { return s_previewPriority; }
int32_t GetSavePriority() { return s_savePriority; }
void SetPreviewThreadCount(int32_t count) { s_previewThreads = NonNegative(count); }
void SetSaveThreadCount(int32_t count) { s_saveThreads = NonNegative(count); }
// Priorities are stored unchecked, unlike the counts, where a negative becomes 0.
void SetPreviewPriority(int32_t priority) { s_previewPriority = priority; }
void SetSavePriority(int32_t priority) { s_savePriority = priority; }

int32_t GetPriorityFromName(const wxString& name)
{
    for (const PriorityName& entry : kPriorityNames) {
        if (name == entry.name)
            return entry.priority;
    }
    return kDefaultProcessingPriority;
}

// An unlisted priority does not survive saving and loading: 2 is written as "Low" and comes back
// as 1.
wxString GetPriorityName(int32_t priority)
{
    for (const PriorityName& entry : kPriorityNames) {
        if (priority == entry.priority)
            return entry.name;
    }
    return kPriorityNames[0].name;
}

void LoadProcessingSettings()
{
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    if (!config)
        return;
    config->SetPath(kGroup);
    ReadCount(*config, kPreviewThreadsKey, s_previewThreads);
    ReadCount(*config, kSaveThreadsKey, s_saveThreads);
    ReadPriority(*config, kPreviewPriorityKey, s_previewPriority);
    ReadPriority(*config, kSavePriorityKey, s_savePriority);
}

void SaveProcessingSettings()
{
    // The writes reach the file when this object is destroyed on return, since wxFileConfig
    // flushes in its destructor.
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    if (!config)
        return;
    config->SetPath(kGroup);
    config->Write(kPreviewThreadsKey, static_cast<long>(GetPreviewThreadCount()));
    config->Write(kSaveThreadsKey, static_cast<long>(GetSaveThreadCount()));
    config->Write(kPreviewPriorityKey, GetPriorityName(GetPreviewPriority()));
    config->Write(kSavePriorityKey, GetPriorityName(GetSavePriority()));
}

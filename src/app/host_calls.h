// The calls the application makes into the host bridge, which sits above it: whether the run replays
// recorded settings without a window, applying those settings to a document, making the whole host
// document the job's source, and the codec of the host image ("plugin"). The bridge installs them before it runs the application; until then they
// answer as for a run without recorded settings.
// Main thread only. Nothing is owned.
#pragma once

class FilterDoc;
class FormatCodec;

struct HostCalls {
    bool (*isSilentReplay)() = nullptr;                      // null: no replay
    bool (*applyRecordedParameters)(FilterDoc&) = nullptr;   // null: nothing recorded applies
    void (*selectJobLayer)(int layerIndex) = nullptr;        // null: nothing to select
    FormatCodec* (*createHostCodec)() = nullptr;             // the host image's codec, registered first
    bool (*isExportModeReadable)() = nullptr;                // false also sets the host's -30201
};

const HostCalls& GetHostCalls();
// Replaces every call; a default-made HostCalls removes them.
void SetHostCalls(const HostCalls& calls);

bool CallIsSilentReplay();
bool CallApplyRecordedParameters(FilterDoc& document);
void CallSelectJobLayer(int layerIndex);

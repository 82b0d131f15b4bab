// The calls the application makes into the host bridge, which sits above it: whether the run replays
// recorded settings without a window, applying those settings to a document, making the whole host
// document the job's source, the codec of the host image ("plugin"), and what the host run needs of
// the host document (its geometry, its layers and channels, their selection, and recording the
// parameters into the host's action). The bridge installs them before it runs the application; until
// then they answer as for a run without recorded settings and a host document without layers or
// channels.
// Main thread only. Nothing is owned; the context is the host entry's, seen here only by address.
#pragma once

#include <wx/string.h>

class AutomationFilterData;
class FilterDoc;
class FormatCodec;

struct HostCalls {
    bool (*isSilentReplay)() = nullptr;                      // null: no replay
    bool (*applyRecordedParameters)(FilterDoc&) = nullptr;   // null: nothing recorded applies
    void (*selectJobLayer)(int layerIndex) = nullptr;        // null: nothing to select
    FormatCodec* (*createHostCodec)() = nullptr;             // the host image's codec, registered first
    bool (*isExportModeReadable)() = nullptr;                // false also sets the host's -30201

    // ---- The host run -------------------------------------------------------------------------
    // The new canvas and layer rectangles for a resize by the factors (fractions) at the resolution;
    // false when they cannot be computed. null: false.
    bool (*computeResizeGeometry)(AutomationFilterData&, double horizontal, double vertical,
                                  double resolution) = nullptr;
    // The output size in percent of the source's, which layers other than the first follow.
    void (*setJobScale)(double horizontal, double vertical) = nullptr;
    void (*getJobScale)(double& horizontal, double& vertical) = nullptr;  // null: 100 %, 100 %
    bool (*hasBackground)(AutomationFilterData&) = nullptr;
    int (*getLayerCount)(AutomationFilterData&) = nullptr;  // without the background
    int (*getChannelCount)(AutomationFilterData&) = nullptr;
    bool (*isAlphaChannel)(AutomationFilterData&, int channel) = nullptr;
    // Makes the layer the job's source and target, selecting it in the host.
    void (*selectLayerForJob)(int layerIndex) = nullptr;
    // Asks the bridge whether it can filter the layer; a layer it cannot is marked unprocessable.
    void (*probeLayerFilterable)(AutomationFilterData&, int layerIndex) = nullptr;
    bool (*isLayerProcessable)(AutomationFilterData&, int layerIndex) = nullptr;
    wxString (*getLayerName)(AutomationFilterData&, int layerIndex) = nullptr;
    void (*selectColorChannels)(AutomationFilterData&) = nullptr;
    void (*selectAlphaChannel)(AutomationFilterData&, int channel) = nullptr;
    // Replaces the action's recorded parameters by the document's; false when nothing was recorded.
    bool (*recordParameters)(const FilterDoc&) = nullptr;
};

const HostCalls& GetHostCalls();
// Replaces every call; a default-made HostCalls removes them.
void SetHostCalls(const HostCalls& calls);

bool CallIsSilentReplay();
bool CallApplyRecordedParameters(FilterDoc& document);
void CallSelectJobLayer(int layerIndex);

// The host run's calls: without an installed call (or without a context) they do nothing and answer
// false, 0, 100 % or an empty name.
bool CallComputeResizeGeometry(AutomationFilterData* context, double horizontal, double vertical, double resolution);
void CallSetJobScale(double horizontal, double vertical);
void CallGetJobScale(double& horizontal, double& vertical);
bool CallHasBackground(AutomationFilterData* context);
int CallGetLayerCount(AutomationFilterData* context);
int CallGetChannelCount(AutomationFilterData* context);
bool CallIsAlphaChannel(AutomationFilterData* context, int channel);
void CallSelectLayerForJob(int layerIndex);
void CallProbeLayerFilterable(AutomationFilterData* context, int layerIndex);
bool CallIsLayerProcessable(AutomationFilterData* context, int layerIndex);
wxString CallGetLayerName(AutomationFilterData* context, int layerIndex);
void CallSelectColorChannels(AutomationFilterData* context);
void CallSelectAlphaChannel(AutomationFilterData* context, int channel);
bool CallRecordParameters(const FilterDoc& document);

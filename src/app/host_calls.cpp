/*
 * Forwards the application's calls to the host bridge through one table of function pointers.
 * SetHostCalls fills the table; each Call function tests its pointer, and the context where it
 * takes one, before it calls, and otherwise gives a neutral answer. Callers can therefore run the
 * same path with or without an installed bridge. createHostCodec and isExportModeReadable have no
 * wrapper here, so whoever reads them through GetHostCalls must test them for null.
 */
#include "app/host_calls.h"

namespace {

HostCalls s_calls;

}  // namespace

const HostCalls& GetHostCalls()
{
    return s_calls;
}

void SetHostCalls(const HostCalls& calls)
{
    // The whole table is copied, so the caller's struct may go afterwards, and a pointer left null
    // in it removes the call installed before.
    s_calls = calls;
}

bool CallIsSilentReplay()
{
    return s_calls.isSilentReplay && s_calls.isSilentReplay();
}

bool CallApplyRecordedParameters(FilterDoc& document)
{
    return s_calls.applyRecordedParameters && s_calls.applyRecordedParameters(document);
}

void CallSelectJobLayer(int layerIndex)
{
    if (s_calls.selectJobLayer)
        s_calls.selectJobLayer(layerIndex);
}

bool CallComputeResizeGeometry(AutomationFilterData* context, double horizontal, double vertical, double resolution)
{
    // The context is tested first because the bridge takes it by reference: the dereference must
    // not be reached with null.
    return context && s_calls.computeResizeGeometry &&
           s_calls.computeResizeGeometry(*context, horizontal, vertical, resolution);
}

void CallSetJobScale(double horizontal, double vertical)
{
    if (s_calls.setJobScale)
        s_calls.setJobScale(horizontal, vertical);
}

void CallGetJobScale(double& horizontal, double& vertical)
{
    // Written before the call, so both values are set even when no call is installed.
    horizontal = vertical = 100;
    if (s_calls.getJobScale)
        s_calls.getJobScale(horizontal, vertical);
}

bool CallHasBackground(AutomationFilterData* context)
{
    return context && s_calls.hasBackground && s_calls.hasBackground(*context);
}

int CallGetLayerCount(AutomationFilterData* context)
{
    // The && binds tighter than the ?:, so 0 is the answer when either the context or the call is
    // missing.
    return context && s_calls.getLayerCount ? s_calls.getLayerCount(*context) : 0;
}

int CallGetChannelCount(AutomationFilterData* context)
{
    return context && s_calls.getChannelCount ? s_calls.getChannelCount(*context) : 0;
}

bool CallIsAlphaChannel(AutomationFilterData* context, int channel)
{
    return context && s_calls.isAlphaChannel && s_calls.isAlphaChannel(*context, channel);
}

void CallSelectLayerForJob(int layerIndex)
{
    if (s_calls.selectLayerForJob)
        s_calls.selectLayerForJob(layerIndex);
}

void CallProbeLayerFilterable(AutomationFilterData* context, int layerIndex)
{
    if (context && s_calls.probeLayerFilterable)
        s_calls.probeLayerFilterable(*context, layerIndex);
}

bool CallIsLayerProcessable(AutomationFilterData* context, int layerIndex)
{
    return context && s_calls.isLayerProcessable && s_calls.isLayerProcessable(*context, layerIndex);
}

wxString CallGetLayerName(AutomationFilterData* context, int layerIndex)
{
    return context && s_calls.getLayerName ? s_calls.getLayerName(*context, layerIndex) : wxString();
}

void CallSelectColorChannels(AutomationFilterData* context)
{
    if (context && s_calls.selectColorChannels)
        s_calls.selectColorChannels(*context);
}

void CallSelectAlphaChannel(AutomationFilterData* context, int channel)
{
    if (context && s_calls.selectAlphaChannel)
        s_calls.selectAlphaChannel(*context, channel);
}

bool CallRecordParameters(const FilterDoc& document)
{
    return s_calls.recordParameters && s_calls.recordParameters(document);
}

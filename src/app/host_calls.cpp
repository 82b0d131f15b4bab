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

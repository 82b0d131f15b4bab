// A stand-in main bundle for the loader tests: records the arguments each entry receives and answers
// with fixed values, so a test sees exactly what a loader forwarded.
#include "platform/host_interface.h"

extern "C" {

struct RecordedCall {
    int automationCalls;
    const char* caller;
    const char* selector;
    void* message;
    int exportCalls;
    int32_t exportSelector;  // widened here, so a loader that lost the sign would show it
    void* record;
    HostHandle* data;
    int16_t* result;
};

__attribute__((visibility("default"))) RecordedCall g_recordedCall = {};

__attribute__((visibility("default"))) HostError AutoPluginMain(const char* caller, const char* selector, void* message)
{
    ++g_recordedCall.automationCalls;
    g_recordedCall.caller = caller;
    g_recordedCall.selector = selector;
    g_recordedCall.message = message;
    return 4242;
}

__attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, HostHandle* data, int16_t* result)
{
    ++g_recordedCall.exportCalls;
    g_recordedCall.exportSelector = selector;
    g_recordedCall.record = record;
    g_recordedCall.data = data;
    g_recordedCall.result = result;
    if (result)
        *result = 77;
}
}

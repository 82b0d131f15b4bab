// The automation loader bundle: forwards the host's automation calls to the main bundle.
#include "loader_stubs/loader_stub.h"
#include "platform/host_interface.h"

namespace {
loaderstub::ForwardedEntry s_entry;
}

extern "C" __attribute__((visibility("default"))) HostError AutoPluginMain(const char* caller, const char* selector,
                                                                            void* message)
{
    const int32_t error = loaderstub::ResolveEntry(s_entry, reinterpret_cast<const void*>(&AutoPluginMain),
                                                   kAutomationEntryName);
    if (error)
        return error;
    return reinterpret_cast<HostAutomationEntry>(s_entry.entry)(caller, selector, message);
}

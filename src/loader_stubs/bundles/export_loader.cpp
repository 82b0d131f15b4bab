// The export loader bundle: forwards the host's export calls to the main bundle.
#include "loader_stubs/loader_stub.h"
#include "platform/host_interface.h"

namespace {
loaderstub::ForwardedEntry s_entry;
}

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, HostHandle* data,
                                                                   int16_t* result)
{
    const int32_t error =
        loaderstub::ResolveEntry(s_entry, reinterpret_cast<const void*>(&PluginMain), kExportEntryName);
    if (error) {
        if (result)
            *result = int16_t(error);
        return;
    }
    // The selector reaches the main bundle as the same signed 16-bit value (sign-extended).
    reinterpret_cast<HostExportEntry>(s_entry.entry)(selector, record, data, result);
}

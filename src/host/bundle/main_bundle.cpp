// The main bundle: the whole product behind the host bridge's two entries, which are all it exports
// (main_bundle.map). Referencing them keeps their code in the link.
#include "host/host_entry_points.h"

extern "C" __attribute__((visibility("default"), used)) const void* const kMagnoraBundleEntries[] = {
    reinterpret_cast<const void*>(&AutoPluginMain), reinterpret_cast<const void*>(&PluginMain)};

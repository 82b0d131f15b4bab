// What the two loader bundles do on the host's first call: find the main bundle in the "Plug-ins"
// folder beside their own file, load it and look up the entry of the same name, which later calls
// reach directly. The bundles themselves (bundles/) only forward their arguments unchanged.
// Main thread only (the host's); no lock. The main bundle, once loaded, stays loaded for the life of
// the process. Failures are the classic codes hosts understand: -23 when the loader cannot find its
// own file, -43 when the main bundle or its entry cannot be found or loaded.
#pragma once

#include <cstdint>
#include <string>

namespace loaderstub {

// The main bundle's name as relative URL text, resolved against the "Plug-ins" folder.
constexpr char kMainBundleUrlText[] = "Magnora%20Pro%207.plugin";
constexpr char kMainBundleFolder[] = "Plug-ins";

// Percent-escapes decoded; a malformed escape is kept as written.
std::string DecodeUrlText(const std::string& text);

// The file of the loaded module that holds `address`; false when the loader cannot tell.
using ModulePathQuery = bool (*)(const void* address, std::string& path);
bool ModulePathOf(const void* address, std::string& path);

// One loader's state: the loaded main bundle and its cached entry, both kept for the process.
struct ForwardedEntry {
    void* library = nullptr;
    void* entry = nullptr;
};

// Finds, loads and looks up `entryName` for the loader whose code holds `selfAddress`, unless the
// entry is cached already: 0, -23 or -43 (see above). A missing entry leaves the bundle loaded.
int32_t ResolveEntry(ForwardedEntry& state, const void* selfAddress, const char* entryName,
                     ModulePathQuery query = ModulePathOf);

}  // namespace loaderstub

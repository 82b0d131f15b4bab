// The resize methods the product ships, in registration order: a method's place in this list is its
// method index once registered. Methods whose code is not part of the build yet keep their place in
// the list without a factory and are passed over, so the ones after them move up until they arrive.
// Main thread only, like the registry. The registry owns what RegisterShippedMethods creates.
#pragma once

#include <cstddef>
#include <cstdint>

class Filter;
class wxConfigBase;

struct ShippedMethod {
    uint32_t code;        // four characters, the first in the most significant byte
    const char* id;       // as the method's GetId answers
    Filter* (*create)();  // a new prototype; null while the method is not built
};

// The whole list, every entry in registration order.
const ShippedMethod* GetShippedMethods(size_t& count);

// Registers a prototype of every built method in list order, with the user's presets and default
// preset names from `settings` when given.
void RegisterShippedMethods(wxConfigBase* settings);

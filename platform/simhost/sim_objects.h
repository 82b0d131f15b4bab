// The host objects behind the opaque handles the suites hand out, shared by the suites and the action
// file reader. One thread; see sim_host.h.
#pragma once

#include "platform/host_interface.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HostDescriptorObject;
struct HostListObject;
struct HostReferenceObject;

namespace simhost {

// One typed value; nested objects are the value's own copies.
struct SimValue {
    HostKey type = 0;
    int64_t integer = 0;
    double number = 0;
    HostKey first = 0;   // class, unit or enumeration type
    HostKey second = 0;  // enumeration value
    std::string bytes;   // text, raw data or alias bytes
    std::shared_ptr<HostDescriptorObject> object;
    std::shared_ptr<HostListObject> list;
    std::shared_ptr<HostReferenceObject> reference;
};

struct SimReferencePart {
    enum Form { Class, Enumerated, Index, Identifier, Name, Property } form = Class;
    HostKey desiredClass = 0;
    HostKey first = 0;   // enumeration type or property key
    HostKey second = 0;  // enumeration value
    uint32_t number = 0; // index or identifier
    std::string name;
};

}  // namespace simhost

struct HostDescriptorObject {
    std::vector<std::pair<HostKey, simhost::SimValue>> entries;
    const simhost::SimValue* Find(HostKey key) const
    {
        for (const auto& entry : entries) {
            if (entry.first == key)
                return &entry.second;
        }
        return nullptr;
    }
    void Put(HostKey key, simhost::SimValue value)
    {
        for (auto& entry : entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        entries.emplace_back(key, std::move(value));
    }
};

struct HostListObject {
    std::vector<simhost::SimValue> items;
};

struct HostReferenceObject {
    std::vector<simhost::SimReferencePart> parts;  // innermost first, as they were put
};

struct HostStringObject {
    std::u16string text;
};

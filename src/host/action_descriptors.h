// Talking to the host document through the host's action suites: owners that free a descriptor,
// reference or list on every path, and the readers and selectors the rest of the bridge builds on.
// Main thread only (inside a host call). An owner owns its handle until the caller clears `owned` to
// hand it to the host. Failures are host error codes; only an owner's make step throws (the host's
// error as a 32-bit integer), which the caller treats like any failed host call.
#pragma once

#include "foundation/text.h"
#include "platform/host_interface.h"

class qmPsDescriptor {
public:
    explicit qmPsDescriptor(bool make);
    ~qmPsDescriptor();
    qmPsDescriptor(const qmPsDescriptor&) = delete;
    qmPsDescriptor& operator=(const qmPsDescriptor&) = delete;

    uint8_t owned = 1;
    HostDescriptor handle = nullptr;
};

class qmPsReference {
public:
    explicit qmPsReference(bool make);
    ~qmPsReference();
    qmPsReference(const qmPsReference&) = delete;
    qmPsReference& operator=(const qmPsReference&) = delete;

    uint8_t owned = 1;
    HostReference handle = nullptr;
};

class qmPsList {
public:
    explicit qmPsList(bool make);
    ~qmPsList();
    qmPsList(const qmPsList&) = delete;
    qmPsList& operator=(const qmPsList&) = delete;

    uint8_t owned = 1;
    HostList handle = nullptr;
};

// Reads one key by its type into `value`; types that carry a second part ('GlbO', 'Objc': class;
// 'UntF': unit; 'enum': enumeration type; 'TEXT': the caller's capacity in, the text's length out)
// need `extra`. An absent key answers 0 and leaves the value as the caller preset it. A text is read
// only when it fits with its final zero. 'Parm' for a missing pointer or a text that does not fit,
// '!IMP' for a type nobody reads here, otherwise the host's answer.
HostError GetDescriptorValue(HostDescriptor descriptor, HostKey key, void* value, void* extra);

// One property of the class's target object (key 0: the whole descriptor, then the caller's to free).
HostError GetTargetProperty(HostKey objectClass, HostKey key, void* value, void* extra);
// The same for the object of the class at a (1-based) index.
HostError GetIndexedProperty(uint32_t index, HostKey objectClass, HostKey key, void* value, void* extra);

// Plays 'slct' on the object at an index: 0, the host's error, or -1 when the reply carries a message.
HostError SelectByIndex(HostKey objectClass, uint32_t index);
// -1 when there is no reply or it holds 'Msge', else 0 (or the host's error for the question).
HostError PlayResultHasMessage(HostDescriptor reply);

// The descriptor's 'Nm  ' through the host's Unicode strings, or the fallback when any step fails.
string GetDescriptorName(HostDescriptor descriptor, const char* fallback);

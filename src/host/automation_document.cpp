#include "host/automation_document.h"

#include "host/action_descriptors.h"
#include "host/host_suites.h"

AutomationFilterData::AutomationFilterData() = default;

AutomationFilterData::~AutomationFilterData()
{
    layers.DeleteAll();
    channels.DeleteAll();
}

HostError AutomationFilterData::ReadDocument()
{
    // The target document's descriptor; the reading of its channels and layers builds on it.
    HostDescriptor document = nullptr;
    try {
        lastHostError = GetTargetProperty(HostCode("Dcmn"), 0, &document, nullptr);
    } catch (HostError error) {
        lastHostError = error;
    }
    if (lastHostError)
        throw this;
    qmPsDescriptor owner(false);
    owner.handle = document;
    return kHostNoError;
}

void RestoreLayerSelection(AutomationFilterData& context) {}

void RestoreChannelSelection(AutomationFilterData& context) {}

// The simulated host's edits of its document: the events that change the canvas, a layer's pixels,
// the selection and the guides, and the text form of a descriptor the log shows with each event.
// One thread, inside the host's play call. An event either applies whole or answers an error and
// leaves the document as it was.
#pragma once

#include "platform/simhost/sim_host.h"
#include "platform/simhost/sim_objects.h"

namespace simhost {

// Whether the host plays this event on its document ('CnvS', 'Trnf', 'ImgS', 'setd', 'Invs', 'Dlt ', 'Mk  ').
bool IsDocumentEvent(HostKey event);
// Applies one such event; `note` gets what the log adds to the event's line.
HostError PlayDocumentEvent(SimHost& host, HostKey event, const HostDescriptorObject* descriptor, std::string& note);

// "{'Wdth' UntF '#Pxl' 120, 'Hrzn' enum 'HrzL' 'Left'}"; run-time identifiers show as their texts.
std::string DescribeDescriptor(const SimHost& host, const HostDescriptorObject& descriptor);

}  // namespace simhost

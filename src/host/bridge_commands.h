// Commands to the pixel-bridge plug-in, which the host runs when it plays the bridge's event.
// Main thread only (inside an automation call). The event's descriptor and the host's reply are freed
// here on every path. The result is 0 or the host's error; a play the user cancels is tried again a
// few times, and -128 stays the answer after the last try.
#pragma once

#include "bridge/bridge_protocol.h"
#include "platform/host_interface.h"

// Plays the bridge's event with 'Cmd ' = the command. Only the bare command travels for now (the
// records that carry pixels come with the host codec), which is all the probe at the start of an
// automation run needs.
HostError PlayBridgeCommand(HostKey command, void* data);

// Whether the Escape key is down now; false while no toolkit runs. Replaceable for tests.
using EscapeKeyQuery = bool (*)();
void SetEscapeKeyQuery(EscapeKeyQuery query);

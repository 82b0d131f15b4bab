// Commands to the pixel-bridge plug-in, which the host runs when it plays the bridge's event.
// Main thread only (inside an automation call). The event's descriptor and the host's reply are freed
// here on every path. The result is 0 or the host's error; a play the user cancels is tried again a
// few times, and -128 stays the answer after the last try.
#pragma once

#include "bridge/bridge_protocol.h"
#include "platform/host_interface.h"

// Plays the bridge's event with 'Cmd ' = the command and the command's record under its own key:
// 'Pgdo' and 'Pgla' fill the BridgeImageInfo that `data` points at (null asks for nothing), 'Prim'
// reads the pending band into the last read reply, 'Pwim' writes the prepared write request (the
// bridge state of host/host_codec.h). A reply whose status is not 'OK  ' fails the command with
// that status as the error; 'Pgla' answered -25920 (a layer the host cannot filter) is returned as is.
HostError PlayBridgeCommand(HostKey command, void* data);

// Whether the Escape key is down now; false while no toolkit runs. Replaceable for tests.
using EscapeKeyQuery = bool (*)();
void SetEscapeKeyQuery(EscapeKeyQuery query);

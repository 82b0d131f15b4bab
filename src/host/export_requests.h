// The export call's record as the rest of the product uses it: installing it for the call (which
// makes the run an export session) and ending the host's pixel requests.
// Main thread only; the host owns the record, which is installed only while its call runs.
#pragma once

#include "platform/host_interface.h"

// Installs the record (null: none, an automation session). A host that supports 32-bit coordinates
// is told that the plug-in uses them.
void SetExportContext(HostExportRecord* record);
// True when the installed record's 32-bit coordinates are in use.
bool UsesExport32BitCoordinates();
// Clears the requested rectangle (32-bit or 16-bit, as in use) so that the host sends no more data.
void EndExportRequests();

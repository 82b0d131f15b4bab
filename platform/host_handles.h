// Memory blocks the host keeps for the plug-in: the host's handle procedures when they are of the
// version this bundle knows, the platform's own relocatable blocks otherwise; and the plug-in's
// persistent block (PluginGlobals) that the export host hands back at every call.
// Main thread only. The caller owns the handles it makes; the persistent handle belongs to the host
// between calls. Failure is a null or 0 result.
#pragma once

#include "platform/host_interface.h"

// The plug-in's persistent block (16 bytes in a host handle).
struct PluginGlobals {
    int16_t* result;  // the host's result of the running call
    void* record;     // the host record of the running call
};
static_assert(sizeof(PluginGlobals) == 16, "the persistent block is 16 bytes");

// False for a missing record, a version of 0 or less, or a newer version (then *newer is set when
// asked); true for version 1 with at least 8 procedures whose first four are present.
bool HostHandleProcsUsable(const HostHandleProcs* procs, bool* newer = nullptr);
HostHandle NewHostHandle(const HostHandleProcs* procs, int32_t size);
void DisposeHostHandle(const HostHandleProcs* procs, HostHandle handle);
int32_t GetHostHandleSize(const HostHandleProcs* procs, HostHandle handle);
char* LockHostHandle(const HostHandleProcs* procs, HostHandle handle, bool moveHigh);
void UnlockHostHandle(const HostHandleProcs* procs, HostHandle handle);

// The persistent block, locked: an existing handle is locked and given the result pointer and the
// record; without one a new handle of `size` bytes is made, locked and stored in *data. Null when the
// block cannot be made or locked (a new handle that cannot be locked is disposed again).
PluginGlobals* LockPluginGlobals(int16_t* result, void* record, const HostHandleProcs* procs, int32_t size,
                                 HostHandle* data);

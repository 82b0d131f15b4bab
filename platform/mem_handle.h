// Relocatable memory blocks for hosts whose handle procedures cannot be used: a handle is a pointer
// to the block's address, as the host's own handles are, so the same code reads both. The layout is
// fixed, so a block made by one module's copy of this code may be disposed by another's.
// Any thread, one thread per handle. The caller owns a handle until DisposeMemHandle; a null handle
// is accepted everywhere and does nothing. Allocation failure gives a null handle.
#pragma once

#include "platform/host_interface.h"

namespace platform {

HostHandle NewMemHandle(int32_t size);  // zero-filled; a negative size gives null
void DisposeMemHandle(HostHandle handle);
int32_t GetMemHandleSize(HostHandle handle);  // 0 for null
// The block's address; blocks here never move, so locking only counts.
char* LockMemHandle(HostHandle handle);
void UnlockMemHandle(HostHandle handle);

}  // namespace platform

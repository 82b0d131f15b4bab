/*
 * Sends each handle operation to the host's procedures when their record is usable and to the
 * platform's memory handles otherwise, deciding afresh on every call. A handle must therefore keep
 * the same procedure record from creation to disposal, or it would reach the other allocator.
 * LockPluginGlobals builds on these wrappers to find or make the persistent block.
 */
#include "platform/host_handles.h"

#include "platform/mem_handle.h"

bool HostHandleProcsUsable(const HostHandleProcs* procs, bool* newer)
{
    if (!procs || procs->version <= 0)
        return false;
    // *newer is written only in this branch, so a caller that reads it afterwards must start it at
    // false.
    if (procs->version > 1) {
        if (newer)
            *newer = true;
        return false;
    }
    // Lock and Unlock are not demanded here, which is why the wrappers below test each one before
    // calling it.
    return procs->count >= kHostHandleProcsCount && procs->New && procs->Dispose && procs->GetSize &&
           procs->SetSize;
}

HostHandle NewHostHandle(const HostHandleProcs* procs, int32_t size)
{
    return HostHandleProcsUsable(procs) ? procs->New(size) : platform::NewMemHandle(size);
}

void DisposeHostHandle(const HostHandleProcs* procs, HostHandle handle)
{
    if (HostHandleProcsUsable(procs))
        procs->Dispose(handle);
    else
        platform::DisposeMemHandle(handle);
}

int32_t GetHostHandleSize(const HostHandleProcs* procs, HostHandle handle)
{
    return HostHandleProcsUsable(procs) ? procs->GetSize(handle) : platform::GetMemHandleSize(handle);
}

char* LockHostHandle(const HostHandleProcs* procs, HostHandle handle, bool moveHigh)
{
    if (HostHandleProcsUsable(procs))
        return procs->Lock ? procs->Lock(handle, moveHigh ? 1 : 0) : nullptr;
    return platform::LockMemHandle(handle);
}

void UnlockHostHandle(const HostHandleProcs* procs, HostHandle handle)
{
    if (HostHandleProcsUsable(procs)) {
        if (procs->Unlock)
            procs->Unlock(handle);
    } else {
        platform::UnlockMemHandle(handle);
    }
}

PluginGlobals* LockPluginGlobals(int16_t* result, void* record, const HostHandleProcs* procs, int32_t size,
                                 HostHandle* data)
{
    if (!data)
        return nullptr;
    if (*data) {
        auto* globals = reinterpret_cast<PluginGlobals*>(LockHostHandle(procs, *data, true));
        if (!globals)
            return nullptr;
        globals->result = result;
        globals->record = record;
        if (result)
            *result = 0;
        return globals;
    }
    HostHandle handle = NewHostHandle(procs, size);
    if (!handle)
        return nullptr;
    auto* globals = reinterpret_cast<PluginGlobals*>(LockHostHandle(procs, handle, true));
    // *data is stored only once the lock has succeeded, so a failed call leaves it null and the
    // next call makes a fresh block.
    if (!globals) {
        DisposeHostHandle(procs, handle);
        return nullptr;
    }
    *data = handle;
    return globals;
}

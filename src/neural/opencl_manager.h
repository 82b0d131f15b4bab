// OpenCLManager: switches OpenCL use on and off from the settings, filters the enumerated devices
// through the blacklist and lists the usable ones; per-device switches live in the settings too.
// Main thread (it reads and writes settings); the device list is built under
// "OpenCLManager::m_managerLock". The manager owns its enumeration handle and its device records;
// a record borrows the handle, so records and contexts made from them die with the list.
// Failure: OpenCL missing, crashed or without devices leaves the manager on but not available,
// with the reason in the setting "OpenCL/Status"; nothing throws.
// Linux reports no version 10.13, so no blacklist is assumed when none is stored.
#pragma once

#include "foundation/ptr_list.h"
#include "foundation/text.h"
#include "foundation/thread_lock.h"

#include <cstdint>

class OpenCLContext;
class ThreadSafeOpenCLHandle;

// One usable device. The key name "<platform>-<device>-<platform index>-<device index>" names it in
// the settings.
struct OpenCLDeviceInfo {
    uint32_t deviceIndex = 0;
    uint32_t platformIndex = 0;
    string keyName;
    ThreadSafeOpenCLHandle* handle = nullptr;  // borrowed from the manager
};

class OpenCLManager {
public:
    // The application lists no processor devices; tests do.
    explicit OpenCLManager(bool listCpuDevices);
    ~OpenCLManager();
    OpenCLManager(const OpenCLManager&) = delete;
    OpenCLManager& operator=(const OpenCLManager&) = delete;

    // Enumerates once a handle is missing and records the outcome in "OpenCL/Status".
    void Load();
    // Appends the listed devices of the current handle; answers the list's count.
    uint64_t RefreshDevices();
    void SetEnabled(bool on);

    // A context on the device, owned by the caller, who checks IsReady.
    OpenCLContext* NewContext(const OpenCLDeviceInfo& device) const;
    bool IsDeviceEnabled(const OpenCLDeviceInfo& device) const;
    void SetDeviceEnabled(const OpenCLDeviceInfo& device, bool enabled);

    bool IsEnabled() const { return m_enabled; }
    bool IsAvailable() const { return m_available; }
    ThreadSafeOpenCLHandle* GetHandle() const { return m_handle; }
    const DynList<OpenCLDeviceInfo>& GetDevices() const { return m_devices; }

private:
    string m_blacklist;
    ThreadSafeOpenCLHandle* m_handle = nullptr;
    bool m_enabled = true;
    bool m_available = false;
    bool m_listCpuDevices;
    IxaThreadLock m_managerLock{"OpenCLManager::m_managerLock"};
    DynList<OpenCLDeviceInfo> m_devices;
};

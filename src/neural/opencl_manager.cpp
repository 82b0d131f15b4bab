/*
 * Turns the stored OpenCL settings into a list of usable devices. Construction reads the on/off
 * switch and the blacklist, then Load creates the handle, whose first query enumerates, records
 * the outcome and lets RefreshDevices filter the devices into records. Switching off drops handle
 * and records together, and switching on again runs the same path through Load.
 */
#include "neural/opencl_manager.h"

#include "appframe/settings_store.h"
#include "foundation/text_list.h"
#include "neural/opencl_context.h"
#include "neural/opencl_handle.h"

#include <cstdio>

namespace {

const char kUseKey[] = "OpenCL/use";
const char kBlacklistKey[] = "OpenCL/Blacklist";
const char kStatusKey[] = "OpenCL/Status";
const char kCrashedKey[] = "OpenCL/crashed";

// The key ends in the platform and device index, as in "OpenCL/use_P-D-0-1", so a switch belongs
// to a device at its place in the enumeration.
wxString DeviceUseKey(const OpenCLDeviceInfo& device)
{
    return wxString::Format("OpenCL/use_%s", wxString::FromUTF8(device.keyName.c_str()));
}

// Entries are the pieces between commas, trimmed; an empty piece before a comma is an entry and
// matches every name (so a list that starts with a comma hides everything), the piece after the last
// comma only when it is not empty.
Strings BlacklistEntries(const string& blacklist)
{
    Strings entries;
    entries.Split(blacklist.Lower(), ",");
    // An empty setting ends here with no entries, whether or not Split yields an empty piece for
    // it, and so hides nothing.
    if (entries.Count() > 0 && entries[entries.Count() - 1].IsEmpty())
        entries.RemoveAt(entries.Count() - 1);
    entries.TrimAll();
    return entries;
}

// Entries are already lower case, so lowering the names makes the match ignore case. It is a
// substring match: "abc" hides "XABC 2", and a hit on the platform name hides all its devices.
bool IsBlacklisted(const Strings& entries, const string& platformName, const string& deviceName)
{
    const string platform = platformName.Lower();
    const string device = deviceName.Lower();
    for (int64_t i = 0; i < entries.Count(); ++i) {
        if (entries[i].IsEmpty() || platform.Contains(entries[i]) || device.Contains(entries[i]))
            return true;
    }
    return false;
}

}  // namespace

OpenCLManager::OpenCLManager(bool listCpuDevices) : m_listCpuDevices(listCpuDevices)
{
    int use = 1;
    ReadAppInt(kUseKey, use);
    m_enabled = use != 0;
    wxString blacklist;
    ReadAppString(kBlacklistKey, blacklist, wxEmptyString);
    m_blacklist = blacklist.utf8_str().data();
    if (m_enabled)
        Load();
}

OpenCLManager::~OpenCLManager()
{
    delete m_handle;
    m_devices.DeleteAll();
}

void OpenCLManager::Load()
{
    // A failed attempt below leaves m_handle null, so another call tries again.
    if (m_handle)
        return;
    if (ThreadSafeOpenCLHandle::HasDriverError())
        WriteAppInt(kCrashedKey, 1);
    m_handle = new ThreadSafeOpenCLHandle;
    // Counts processors and blacklisted devices too, so the status can be "Available." while the
    // filtered list is empty.
    m_available = m_handle->GetDeviceCount() != 0;
    // The error text lives in the handle, so it is written before the handle is deleted.
    WriteAppString(kStatusKey, m_available ? wxString("Available.")
                                           : wxString::FromUTF8(m_handle->GetErrorText().c_str()));
    if (!m_available) {
        delete m_handle;
        m_handle = nullptr;
        return;
    }
    RefreshDevices();
}

// The list is not cleared first: a second call on the same handle appends the same devices again.
uint64_t OpenCLManager::RefreshDevices()
{
    IxaThreadLockHold hold(m_managerLock);
    if (!m_available || !m_handle)
        return m_devices.Count();
    const Strings entries = BlacklistEntries(m_blacklist);
    const uint32_t platforms = m_handle->GetPlatformCount();
    for (uint32_t i = 0; i < platforms; ++i) {
        const string platformName = m_handle->GetPlatformName(i);
        const int32_t devices = m_handle->GetPlatformDeviceCount(i);
        for (int32_t j = 0; j < devices; ++j) {
            const uint32_t device = static_cast<uint32_t>(j);
            // The type is a bit field, hence the mask. Skipped devices keep their number: if
            // device 0 is hidden, the next is still recorded as 1, matching the handle's tables.
            if (!m_listCpuDevices && (m_handle->GetDeviceType(i, device) & CL_DEVICE_TYPE_CPU))
                continue;
            const string deviceName = m_handle->GetDeviceName(i, device);
            if (IsBlacklisted(entries, platformName, deviceName))
                continue;
            // Two 10-digit numbers, two dashes and the terminator need 23 bytes. The indices keep
            // two identical cards apart, as "-0-0" and "-0-1".
            char indices[32];
            std::snprintf(indices, sizeof(indices), "-%u-%u", i, device);
            auto* info = new OpenCLDeviceInfo;
            info->deviceIndex = device;
            info->platformIndex = i;
            info->keyName = platformName + "-" + deviceName + indices;
            info->handle = m_handle;
            m_devices.Add(info);
        }
    }
    return m_devices.Count();
}

void OpenCLManager::SetEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    WriteAppInt(kUseKey, on ? 1 : 0);
    if (on) {
        // Called without the manager lock, which RefreshDevices takes itself.
        Load();
        return;
    }
    IxaThreadLockHold hold(m_managerLock);
    delete m_handle;
    m_handle = nullptr;
    m_devices.DeleteAll();
}

OpenCLContext* OpenCLManager::NewContext(const OpenCLDeviceInfo& device) const
{
    auto* context = new OpenCLContext;
    context->Init(static_cast<int32_t>(device.platformIndex), static_cast<int32_t>(device.deviceIndex), true);
    return context;
}

bool OpenCLManager::IsDeviceEnabled(const OpenCLDeviceInfo& device) const
{
    int use = 1;
    ReadAppInt(DeviceUseKey(device), use);
    return use != 0;
}

void OpenCLManager::SetDeviceEnabled(const OpenCLDeviceInfo& device, bool enabled)
{
    WriteAppInt(DeviceUseKey(device), enabled ? 1 : 0);
}

// OpenCLContext: an OpenCL context with one command queue on one device, and the device limits a
// network on that device must respect.
// One thread per context at a time; creation serialises with the enumeration under
// "OpenClContext::m_initLock". Whoever made a context deletes it; deleting releases queue and context.
// Failure: Init answers false and leaves the ready flag false with a reason in the error text; limit
// queries answer 0 and leave the failing call's error name there.
#pragma once

#include "neural/opencl_handle.h"

#include <cstdint>

class OpenCLContext : public ThreadSafeOpenCLHandle {
public:
    OpenCLContext() = default;
    ~OpenCLContext() override;

    // -1 keeps the stored index, which starts as the preferred platform or device. A processor
    // device is refused unless allowCpuDevice.
    bool Init(int32_t platform, int32_t device, bool allowCpuDevice);

    // Virtual so that tests can stand in for devices with smaller limits than theirs.
    virtual uint64_t GetMaxWorkItemSize(uint32_t dimension);
    // The smaller of the device's and the kernel's largest work group.
    virtual uint64_t GetKernelWorkGroupSize(cl_kernel kernel);
    virtual uint64_t GetGlobalMemSize();
    virtual uint64_t GetLocalMemSize();

    cl_context GetContext() const { return m_context; }
    cl_command_queue GetQueue() const { return m_queue; }
    bool IsReady() const { return m_ready; }
    int32_t GetPlatformIndex() const { return m_platformIndex; }
    int32_t GetDeviceIndex() const { return m_deviceIndex; }

protected:
    bool CreateContextAndQueue();

private:
    void ReleaseContextAndQueue();
    cl_device_id Device();
    // A device value of 4 or 8 bytes as 64 bits; false, with the error name kept, when the call
    // failed or answered another size.
    bool QueryDeviceSize(cl_device_info name, uint64_t& value);

    cl_context m_context = nullptr;
    cl_command_queue m_queue = nullptr;
    bool m_ready = false;
    int32_t m_platformIndex = -1;
    int32_t m_deviceIndex = -1;
};

#include "neural/opencl_context.h"

#include "foundation/thread_lock.h"
#include "neural/opencl_errors.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Copies a value the driver answered in 4 or 8 bytes; any other size is not a size value.
bool WidenSize(const void* bytes, size_t returned, uint64_t& value)
{
    if (returned == sizeof(uint64_t)) {
        std::memcpy(&value, bytes, sizeof(uint64_t));
        return true;
    }
    if (returned == sizeof(uint32_t)) {
        uint32_t narrow = 0;
        std::memcpy(&narrow, bytes, sizeof(narrow));
        value = narrow;
        return true;
    }
    return false;
}

}  // namespace

OpenCLContext::~OpenCLContext()
{
    if (m_ready)
        ReleaseContextAndQueue();
}

bool OpenCLContext::Init(int32_t platform, int32_t device, bool allowCpuDevice)
{
    if (GetPlatformCount() == 0)
        return false;
    if (platform != -1)
        m_platformIndex = platform;
    if (device != -1)
        m_deviceIndex = device;
    if (m_platformIndex == -1)
        m_platformIndex = GetPreferredPlatform();
    if (m_deviceIndex == -1)
        m_deviceIndex = GetPreferredDevice();

    m_ready = CreateContextAndQueue();
    if (m_ready && !allowCpuDevice && (GetDeviceType(m_platformIndex, m_deviceIndex) & CL_DEVICE_TYPE_CPU)) {
        ReleaseContextAndQueue();
        m_ready = false;
        m_errorText = "The device is a processor (CPU device), which is not used.";
    }
    return m_ready;
}

bool OpenCLContext::CreateContextAndQueue()
{
    IxaThreadLockHold init(GetInitLock());
    const cl_platform_id platform = GetPlatformID(static_cast<uint32_t>(m_platformIndex));
    if (!platform) {
        m_errorText = "No platforms available.";
        return false;
    }
    const cl_device_id device = Device();
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(platform), 0};
    cl_int code = CL_SUCCESS;
    m_context = clCreateContext(properties, 1, &device, nullptr, nullptr, &code);
    if (code != CL_SUCCESS) {
        m_lastError = code;
        m_errorText = string("clCreateContext failed:") + OpenCLErrorName(code);
        m_context = nullptr;
        return false;
    }
    m_queue = clCreateCommandQueue(m_context, device, 0, &code);
    if (code != CL_SUCCESS) {
        m_lastError = code;
        m_errorText = string("clCreateQueue failed:") + OpenCLErrorName(code);
        clReleaseContext(m_context);
        m_context = nullptr;
        m_queue = nullptr;
        return false;
    }
    return true;
}

void OpenCLContext::ReleaseContextAndQueue()
{
    if (m_queue)
        clReleaseCommandQueue(m_queue);
    if (m_context)
        clReleaseContext(m_context);
    m_queue = nullptr;
    m_context = nullptr;
}

cl_device_id OpenCLContext::Device()
{
    return GetDeviceID(static_cast<uint32_t>(m_platformIndex), static_cast<uint32_t>(m_deviceIndex));
}

bool OpenCLContext::QueryDeviceSize(cl_device_info name, uint64_t& value)
{
    uint64_t bytes = 0;
    size_t returned = 0;
    const cl_int code = clGetDeviceInfo(Device(), name, sizeof(bytes), &bytes, &returned);
    if (code != CL_SUCCESS) {
        SetError(code);
        return false;
    }
    return WidenSize(&bytes, returned, value);
}

uint64_t OpenCLContext::GetMaxWorkItemSize(uint32_t dimension)
{
    cl_uint dimensions = 0;
    cl_int code = clGetDeviceInfo(Device(), CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, sizeof(dimensions), &dimensions,
                                  nullptr);
    if (code != CL_SUCCESS) {
        SetError(code);
        return 0;
    }
    if (dimension >= dimensions)
        return 0;
    std::vector<uint64_t> sizes(dimensions, 0);
    size_t returned = 0;
    code = clGetDeviceInfo(Device(), CL_DEVICE_MAX_WORK_ITEM_SIZES, sizes.size() * sizeof(uint64_t), sizes.data(),
                           &returned);
    if (code != CL_SUCCESS) {
        SetError(code);
        return 0;
    }
    // A driver built for 32-bit size_t answers 4 bytes an entry.
    const auto* bytes = reinterpret_cast<const unsigned char*>(sizes.data());
    if (returned == dimensions * sizeof(uint64_t))
        return sizes[dimension];
    uint64_t value = 0;
    if (returned == dimensions * sizeof(uint32_t) && WidenSize(bytes + dimension * sizeof(uint32_t), 4, value))
        return value;
    return 0;
}

uint64_t OpenCLContext::GetKernelWorkGroupSize(cl_kernel kernel)
{
    uint64_t deviceLimit = 0;
    if (!QueryDeviceSize(CL_DEVICE_MAX_WORK_GROUP_SIZE, deviceLimit))
        return 0;
    uint64_t bytes = 0;
    size_t returned = 0;
    const cl_int code = clGetKernelWorkGroupInfo(kernel, Device(), CL_KERNEL_WORK_GROUP_SIZE, sizeof(bytes), &bytes,
                                                 &returned);
    if (code != CL_SUCCESS) {
        SetError(code);
        return 0;
    }
    uint64_t kernelLimit = 0;
    if (!WidenSize(&bytes, returned, kernelLimit))
        return 0;
    return std::min(deviceLimit, kernelLimit);
}

uint64_t OpenCLContext::GetGlobalMemSize()
{
    uint64_t value = 0;
    return QueryDeviceSize(CL_DEVICE_GLOBAL_MEM_SIZE, value) ? value : 0;
}

uint64_t OpenCLContext::GetLocalMemSize()
{
    uint64_t value = 0;
    return QueryDeviceSize(CL_DEVICE_LOCAL_MEM_SIZE, value) ? value : 0;
}

#include "neural/opencl_handle.h"

#include "foundation/text_list.h"
#include "foundation/thread_lock.h"
#include "neural/opencl_crash_guard.h"
#include "neural/opencl_errors.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// What the wrappers answer when no library can be called.
constexpr cl_int kNoOpenCL = -1001;  // CL_PLATFORM_NOT_FOUND_KHR
constexpr size_t kNameBytes = 1024;
const char kCrashText[] = "OpenCL crashed on clGetPlatformIDs";
// Platform and device names of graphics vendors, preferred over the rest.
const char* const kPreferredVendors[] = {"nvidia", "amd", "ati", "accel", "geforce", "cuda"};
constexpr int kProcessorPenalty = 1000;

// Devices are stored at platform + device x platform count.
struct EnumerationTables {
    std::vector<cl_platform_id> platformIDs;
    Strings platformNames;
    std::vector<int32_t> deviceCounts;
    std::vector<cl_device_id> deviceIDs;
    Strings deviceNames;
    std::vector<cl_device_type> deviceTypes;
    int32_t preferredPlatform = 0;
    int32_t preferredDevice = 0;
    // The reason a filled table holds no device, for handles made after the run that found it.
    string noDeviceText;

    uint32_t PlatformCount() const { return static_cast<uint32_t>(platformNames.Count()); }
    int64_t DeviceSlot(uint32_t platform, uint32_t device) const
    {
        return static_cast<int64_t>(platform) + static_cast<int64_t>(device) * PlatformCount();
    }
    int32_t TotalDevices() const
    {
        int32_t total = 0;
        for (const int32_t count : deviceCounts)
            total += count;
        return total;
    }
    // Indices outside a table answer the empty value, so a stale index never reads past it.
    template <typename T>
    static T At(const std::vector<T>& table, uint64_t index)
    {
        return index < table.size() ? table[index] : T();
    }
    uint64_t Slot(uint32_t platform, uint32_t device) const { return static_cast<uint64_t>(DeviceSlot(platform, device)); }
    void GrowDeviceTables(uint64_t slots)
    {
        if (deviceIDs.size() >= slots)
            return;
        deviceIDs.resize(slots, nullptr);
        deviceTypes.resize(slots, 0);
        deviceNames.AddEmpty(static_cast<int64_t>(slots) - deviceNames.Count());
    }
};

EnumerationTables& Tables()
{
    static EnumerationTables s_tables;
    return s_tables;
}

std::atomic<bool> s_driverError{false};
std::atomic<uint32_t> s_enumerationRuns{0};

bool HasPreferredVendor(const string& name)
{
    const string lower = name.Lower();
    for (const char* vendor : kPreferredVendors) {
        if (lower.Contains(vendor))
            return true;
    }
    return false;
}

// The only call the crash guard covers: the first one into the drivers, which is where a broken
// installation shows. It runs on the raw entry point because the jump must not skip a lock.
struct PlatformCountQuery {
    const OpenCLEntryPoints* entries;
    cl_int code;
    cl_uint count;
};

void QueryPlatformCount(void* context)
{
    auto* query = static_cast<PlatformCountQuery*>(context);
    query->code = query->entries->GetPlatformIDs(0, nullptr, &query->count);
}

template <typename Entry, typename... Args>
cl_int CallLocked(Entry OpenCLEntryPoints::*entry, Args... args)
{
    IxaThreadLockHold hold(ThreadSafeOpenCLHandle::GetCallLock());
    const OpenCLEntryPoints* entries = GetOpenCLEntryPoints();
    if (!entries)
        return kNoOpenCL;
    return (entries->*entry)(args...);
}

// Creators report their error through the last argument and answer a handle.
template <typename Entry, typename... Args>
auto CreateLocked(Entry OpenCLEntryPoints::*entry, cl_int* errorCode, Args... args)
    -> decltype((std::declval<OpenCLEntryPoints>().*entry)(args..., errorCode))
{
    IxaThreadLockHold hold(ThreadSafeOpenCLHandle::GetCallLock());
    const OpenCLEntryPoints* entries = GetOpenCLEntryPoints();
    if (!entries) {
        if (errorCode)
            *errorCode = kNoOpenCL;
        return nullptr;
    }
    return (entries->*entry)(args..., errorCode);
}

}  // namespace

IxaThreadLock& ThreadSafeOpenCLHandle::GetCallLock()
{
    static IxaThreadLock s_lock("ThreadSafeOpenCLHandleLock");
    return s_lock;
}

IxaThreadLock& ThreadSafeOpenCLHandle::GetInitLock()
{
    static IxaThreadLock s_lock("OpenClContext::m_initLock");
    return s_lock;
}

bool ThreadSafeOpenCLHandle::HasDriverError()
{
    return s_driverError.load();
}

void ThreadSafeOpenCLHandle::SetDriverError()
{
    s_driverError.store(true);
}

uint32_t ThreadSafeOpenCLHandle::GetEnumerationRunCount()
{
    return s_enumerationRuns.load();
}

void ThreadSafeOpenCLHandle::EnumerateDevices()
{
    IxaThreadLockHold init(GetInitLock());
    EnumerationTables& tables = Tables();
    if (tables.PlatformCount() != 0) {
        if (tables.TotalDevices() == 0)
            m_errorText = tables.noDeviceText;
        return;
    }
    if (HasOpenCLCrashed()) {
        m_errorText = kCrashText;
        return;
    }
    const OpenCLEntryPoints* entries = GetOpenCLEntryPoints();
    if (!entries) {
        m_errorText = GetOpenCLLoadError();
        return;
    }
    s_enumerationRuns.fetch_add(1);
    // A run after a failed one starts afresh; the device tables keep their size.
    tables.platformIDs.clear();
    tables.platformNames.Clear();
    tables.deviceCounts.clear();
    tables.noDeviceText = "";

    PlatformCountQuery query{entries, CL_SUCCESS, 0};
    bool returned = false;
    {
        IxaThreadLockHold call(GetCallLock());
        returned = RunGuardedAgainstSegfault(QueryPlatformCount, &query);
    }
    if (!returned) {
        MarkOpenCLCrashed();
        SetDriverError();
        m_errorText = kCrashText;
        return;
    }
    m_lastError = query.code;
    if (query.code != CL_SUCCESS) {
        SetError(query.code);
        return;
    }
    const char* const noPlatforms = "OpenCL is available, but reports no platforms.";
    if (query.count == 0) {
        m_errorText = noPlatforms;
        return;
    }
    std::vector<cl_platform_id> ids(query.count, nullptr);
    cl_uint listed = 0;
    m_lastError = clGetPlatformIDs(query.count, ids.data(), &listed);
    if (m_lastError != CL_SUCCESS) {
        SetError(m_lastError);
        return;
    }
    if (listed == 0) {
        m_errorText = noPlatforms;
        return;
    }
    ids.resize(std::min<cl_uint>(listed, query.count));
    for (cl_platform_id id : ids) {
        char name[kNameBytes] = {};
        clGetPlatformInfo(id, CL_PLATFORM_NAME, sizeof(name), name, nullptr);
        name[kNameBytes - 1] = 0;
        tables.platformIDs.push_back(id);
        tables.platformNames.Add(name);
    }

    const uint32_t platformCount = tables.PlatformCount();
    int32_t bestScore = INT_MIN;
    for (uint32_t j = 0; j < platformCount; ++j) {
        const cl_platform_id platform = tables.platformIDs[j];
        cl_uint n = 0;
        cl_int code = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &n);
        if (code != CL_SUCCESS) {
            tables.deviceCounts.push_back(0);
            SetError(code);
            continue;
        }
        tables.deviceCounts.push_back(static_cast<int32_t>(n));
        std::vector<cl_device_id> devices(n, nullptr);
        code = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, n, devices.data(), nullptr);
        if (code != CL_SUCCESS) {
            // A platform that lists devices it cannot hand out is not trusted: forgetting the
            // platforms makes the next access enumerate again. The later platforms are not read.
            tables.deviceCounts[j] = 0;
            tables.platformIDs.clear();
            tables.platformNames.Clear();
            SetError(code);
            return;
        }
        const int32_t platformBonus = HasPreferredVendor(tables.platformNames[j]) ? 1 : 0;
        tables.GrowDeviceTables(static_cast<uint64_t>(n) * platformCount);
        for (uint32_t k = 0; k < n; ++k) {
            const int64_t slot = tables.DeviceSlot(j, k);
            tables.deviceIDs[slot] = devices[k];
            char name[kNameBytes] = {};
            if (clGetDeviceInfo(devices[k], CL_DEVICE_NAME, sizeof(name), name, nullptr) != CL_SUCCESS)
                std::snprintf(name, sizeof(name), "UnknownDevice_%2d_%2d", static_cast<int>(j), static_cast<int>(k));
            name[kNameBytes - 1] = 0;
            cl_device_type type = 0;
            clGetDeviceInfo(devices[k], CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
            tables.deviceNames[slot] = name;
            tables.deviceTypes[slot] = type;

            int32_t score = platformBonus + (HasPreferredVendor(tables.deviceNames[slot]) ? 1 : 0);
            if (type & CL_DEVICE_TYPE_CPU)
                score -= kProcessorPenalty;
            if (score > bestScore) {
                bestScore = score;
                tables.preferredPlatform = static_cast<int32_t>(j);
                tables.preferredDevice = static_cast<int32_t>(k);
            }
        }
    }
    if (tables.TotalDevices() == 0) {
        char text[128];
        std::snprintf(text, sizeof(text), "OpenCL reports %u platforms, but no available devices.", platformCount);
        tables.noDeviceText = text;
        m_errorText = text;
    }
}

void ThreadSafeOpenCLHandle::SetError(int32_t code)
{
    m_lastError = code;
    m_errorText = OpenCLErrorName(code);
}

uint32_t ThreadSafeOpenCLHandle::GetPlatformCount()
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return Tables().PlatformCount();
}

int32_t ThreadSafeOpenCLHandle::GetDeviceCount()
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return Tables().TotalDevices();
}

int32_t ThreadSafeOpenCLHandle::GetPlatformDeviceCount(uint32_t platform)
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return EnumerationTables::At(Tables().deviceCounts, platform);
}

string ThreadSafeOpenCLHandle::GetPlatformName(uint32_t platform)
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    const EnumerationTables& tables = Tables();
    return platform < tables.PlatformCount() ? tables.platformNames[platform] : string();
}

string ThreadSafeOpenCLHandle::GetDeviceName(uint32_t platform, uint32_t device)
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    const EnumerationTables& tables = Tables();
    const int64_t slot = tables.DeviceSlot(platform, device);
    return slot < tables.deviceNames.Count() ? tables.deviceNames[slot] : string();
}

cl_platform_id ThreadSafeOpenCLHandle::GetPlatformID(uint32_t platform)
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return EnumerationTables::At(Tables().platformIDs, platform);
}

cl_device_id ThreadSafeOpenCLHandle::GetDeviceID(uint32_t platform, uint32_t device)
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return EnumerationTables::At(Tables().deviceIDs, Tables().Slot(platform, device));
}

cl_device_type ThreadSafeOpenCLHandle::GetDeviceType(uint32_t platform, uint32_t device)
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return EnumerationTables::At(Tables().deviceTypes, Tables().Slot(platform, device));
}

int32_t ThreadSafeOpenCLHandle::GetPreferredPlatform()
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return Tables().preferredPlatform;
}

int32_t ThreadSafeOpenCLHandle::GetPreferredDevice()
{
    IxaThreadLockHold init(GetInitLock());
    EnumerateDevices();
    return Tables().preferredDevice;
}

// ---- Wrappers ---------------------------------------------------------------------------------------

cl_int ThreadSafeOpenCLHandle::clGetPlatformIDs(cl_uint numEntries, cl_platform_id* platforms, cl_uint* numPlatforms)
{
    return CallLocked(&OpenCLEntryPoints::GetPlatformIDs, numEntries, platforms, numPlatforms);
}

cl_int ThreadSafeOpenCLHandle::clGetPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t size,
                                                 void* value, size_t* sizeRet)
{
    return CallLocked(&OpenCLEntryPoints::GetPlatformInfo, platform, name, size, value, sizeRet);
}

cl_int ThreadSafeOpenCLHandle::clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint numEntries,
                                              cl_device_id* devices, cl_uint* numDevices)
{
    return CallLocked(&OpenCLEntryPoints::GetDeviceIDs, platform, type, numEntries, devices, numDevices);
}

cl_int ThreadSafeOpenCLHandle::clGetDeviceInfo(cl_device_id device, cl_device_info name, size_t size, void* value,
                                               size_t* sizeRet)
{
    return CallLocked(&OpenCLEntryPoints::GetDeviceInfo, device, name, size, value, sizeRet);
}

cl_context ThreadSafeOpenCLHandle::clCreateContext(const cl_context_properties* properties, cl_uint numDevices,
                                                   const cl_device_id* devices,
                                                   void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*),
                                                   void* userData, cl_int* errorCode)
{
    return CreateLocked(&OpenCLEntryPoints::CreateContext, errorCode, properties, numDevices, devices, notify,
                        userData);
}

cl_command_queue ThreadSafeOpenCLHandle::clCreateCommandQueue(cl_context context, cl_device_id device,
                                                              cl_command_queue_properties properties,
                                                              cl_int* errorCode)
{
    return CreateLocked(&OpenCLEntryPoints::CreateCommandQueue, errorCode, context, device, properties);
}

cl_int ThreadSafeOpenCLHandle::clReleaseCommandQueue(cl_command_queue queue)
{
    return CallLocked(&OpenCLEntryPoints::ReleaseCommandQueue, queue);
}

cl_int ThreadSafeOpenCLHandle::clReleaseContext(cl_context context)
{
    return CallLocked(&OpenCLEntryPoints::ReleaseContext, context);
}

cl_int ThreadSafeOpenCLHandle::clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                                        cl_kernel_work_group_info name, size_t size, void* value,
                                                        size_t* sizeRet)
{
    return CallLocked(&OpenCLEntryPoints::GetKernelWorkGroupInfo, kernel, device, name, size, value, sizeRet);
}

cl_program ThreadSafeOpenCLHandle::clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                             const size_t* lengths, cl_int* errorCode)
{
    return CreateLocked(&OpenCLEntryPoints::CreateProgramWithSource, errorCode, context, count, strings, lengths);
}

cl_int ThreadSafeOpenCLHandle::clBuildProgram(cl_program program, cl_uint numDevices, const cl_device_id* devices,
                                              const char* options, void(CL_CALLBACK* notify)(cl_program, void*),
                                              void* userData)
{
    return CallLocked(&OpenCLEntryPoints::BuildProgram, program, numDevices, devices, options, notify, userData);
}

cl_int ThreadSafeOpenCLHandle::clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                     cl_program_build_info name, size_t size, void* value,
                                                     size_t* sizeRet)
{
    return CallLocked(&OpenCLEntryPoints::GetProgramBuildInfo, program, device, name, size, value, sizeRet);
}

cl_kernel ThreadSafeOpenCLHandle::clCreateKernel(cl_program program, const char* kernelName, cl_int* errorCode)
{
    return CreateLocked(&OpenCLEntryPoints::CreateKernel, errorCode, program, kernelName);
}

cl_mem ThreadSafeOpenCLHandle::clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* hostPointer,
                                              cl_int* errorCode)
{
    return CreateLocked(&OpenCLEntryPoints::CreateBuffer, errorCode, context, flags, size, hostPointer);
}

cl_int ThreadSafeOpenCLHandle::clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value)
{
    return CallLocked(&OpenCLEntryPoints::SetKernelArg, kernel, index, size, value);
}

cl_int ThreadSafeOpenCLHandle::clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                                    size_t offset, size_t size, const void* pointer,
                                                    cl_uint numEvents, const cl_event* waitList, cl_event* event)
{
    return CallLocked(&OpenCLEntryPoints::EnqueueWriteBuffer, queue, buffer, blocking, offset, size, pointer,
                      numEvents, waitList, event);
}

cl_int ThreadSafeOpenCLHandle::clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions,
                                                      const size_t* globalOffset, const size_t* globalSize,
                                                      const size_t* localSize, cl_uint numEvents,
                                                      const cl_event* waitList, cl_event* event)
{
    return CallLocked(&OpenCLEntryPoints::EnqueueNDRangeKernel, queue, kernel, dimensions, globalOffset, globalSize,
                      localSize, numEvents, waitList, event);
}

cl_int ThreadSafeOpenCLHandle::clFinish(cl_command_queue queue)
{
    return CallLocked(&OpenCLEntryPoints::Finish, queue);
}

cl_int ThreadSafeOpenCLHandle::clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                                   size_t offset, size_t size, void* pointer, cl_uint numEvents,
                                                   const cl_event* waitList, cl_event* event)
{
    return CallLocked(&OpenCLEntryPoints::EnqueueReadBuffer, queue, buffer, blocking, offset, size, pointer,
                      numEvents, waitList, event);
}

cl_int ThreadSafeOpenCLHandle::clReleaseMemObject(cl_mem buffer)
{
    return CallLocked(&OpenCLEntryPoints::ReleaseMemObject, buffer);
}

cl_int ThreadSafeOpenCLHandle::clReleaseKernel(cl_kernel kernel)
{
    return CallLocked(&OpenCLEntryPoints::ReleaseKernel, kernel);
}

cl_int ThreadSafeOpenCLHandle::clReleaseProgram(cl_program program)
{
    return CallLocked(&OpenCLEntryPoints::ReleaseProgram, program);
}

// ThreadSafeOpenCLHandle: the door to OpenCL. It enumerates the platforms and devices once per
// process into tables every handle shares, and owns the wrappers through which every OpenCL call of
// the system goes.
// Any thread. Each wrapper holds "ThreadSafeOpenCLHandleLock" for exactly its call; enumeration and
// context creation take "OpenClContext::m_initLock" first and the call lock inside it, never the reverse.
// The tables are filled once and freed at exit; accessors copy out what they answer.
// Failure: nothing throws. Enumeration failures leave a readable reason in the handle's error text;
// wrappers answer the call's own result, and -1001 (CL_PLATFORM_NOT_FOUND_KHR, null for creators)
// while the library is missing or after a driver crashed, so no call reaches a crashed library.
#pragma once

#include "foundation/text.h"
#include "neural/opencl_loader.h"

#include <cstdint>

class IxaThreadLock;

class ThreadSafeOpenCLHandle {
public:
    ThreadSafeOpenCLHandle() = default;
    virtual ~ThreadSafeOpenCLHandle() = default;
    ThreadSafeOpenCLHandle(const ThreadSafeOpenCLHandle&) = delete;
    ThreadSafeOpenCLHandle& operator=(const ThreadSafeOpenCLHandle&) = delete;

    // Fills the process-wide tables unless a platform is already recorded, so it runs once after a
    // success and again on each access while none is. Every accessor below runs it first.
    void EnumerateDevices();

    uint32_t GetPlatformCount();
    // All devices of all platforms, processors and blacklisted ones included.
    int32_t GetDeviceCount();
    int32_t GetPlatformDeviceCount(uint32_t platform);
    string GetPlatformName(uint32_t platform);
    // Indices come from an OpenCLDeviceInfo; outside the tables the answers are empty, null or 0.
    string GetDeviceName(uint32_t platform, uint32_t device);
    cl_platform_id GetPlatformID(uint32_t platform);
    cl_device_id GetDeviceID(uint32_t platform, uint32_t device);
    cl_device_type GetDeviceType(uint32_t platform, uint32_t device);
    // The device a context uses when none is named: vendors of graphics cards first, processors last,
    // the first in enumeration order among equals.
    int32_t GetPreferredPlatform();
    int32_t GetPreferredDevice();

    int32_t GetLastError() const { return m_lastError; }
    const string& GetErrorText() const { return m_errorText; }

    static IxaThreadLock& GetCallLock();  // "ThreadSafeOpenCLHandleLock"
    static IxaThreadLock& GetInitLock();  // "OpenClContext::m_initLock"

    // Set for good when a driver crashed; the manager records it in the settings.
    static bool HasDriverError();
    static void SetDriverError();
    // How often the tables were really filled (a platform query made), for tests and diagnostics.
    static uint32_t GetEnumerationRunCount();

    // ---- The wrappers: the caller's arguments unchanged, the call's result ----------------------
    static cl_int clGetPlatformIDs(cl_uint numEntries, cl_platform_id* platforms, cl_uint* numPlatforms);
    static cl_int clGetPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t size, void* value,
                                    size_t* sizeRet);
    static cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint numEntries,
                                 cl_device_id* devices, cl_uint* numDevices);
    static cl_int clGetDeviceInfo(cl_device_id device, cl_device_info name, size_t size, void* value,
                                  size_t* sizeRet);
    static cl_context clCreateContext(const cl_context_properties* properties, cl_uint numDevices,
                                      const cl_device_id* devices,
                                      void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*),
                                      void* userData, cl_int* errorCode);
    static cl_command_queue clCreateCommandQueue(cl_context context, cl_device_id device,
                                                 cl_command_queue_properties properties, cl_int* errorCode);
    static cl_int clReleaseCommandQueue(cl_command_queue queue);
    static cl_int clReleaseContext(cl_context context);
    static cl_int clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info name,
                                           size_t size, void* value, size_t* sizeRet);
    static cl_program clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                const size_t* lengths, cl_int* errorCode);
    static cl_int clBuildProgram(cl_program program, cl_uint numDevices, const cl_device_id* devices,
                                 const char* options, void(CL_CALLBACK* notify)(cl_program, void*),
                                 void* userData);
    static cl_int clGetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info name,
                                        size_t size, void* value, size_t* sizeRet);
    static cl_kernel clCreateKernel(cl_program program, const char* kernelName, cl_int* errorCode);
    static cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* hostPointer,
                                 cl_int* errorCode);
    static cl_int clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value);
    static cl_int clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                       size_t size, const void* pointer, cl_uint numEvents,
                                       const cl_event* waitList, cl_event* event);
    static cl_int clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions,
                                         const size_t* globalOffset, const size_t* globalSize,
                                         const size_t* localSize, cl_uint numEvents, const cl_event* waitList,
                                         cl_event* event);
    static cl_int clFinish(cl_command_queue queue);
    static cl_int clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                      size_t size, void* pointer, cl_uint numEvents, const cl_event* waitList,
                                      cl_event* event);
    static cl_int clReleaseMemObject(cl_mem buffer);
    static cl_int clReleaseKernel(cl_kernel kernel);
    static cl_int clReleaseProgram(cl_program program);

protected:
    // Keeps the code and its name as the error text.
    void SetError(int32_t code);

    int32_t m_lastError = 0;
    string m_errorText;
};

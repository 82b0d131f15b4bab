// The OpenCL library, opened at run time so that the program starts and runs without it: the entry
// points the system calls, found by name in "libOpenCL.so.1" (the ICD loader) on first use.
// Any thread may ask for the entry points; the first request opens the library, once per process.
// Callers never call an entry point directly: the wrappers of ThreadSafeOpenCLHandle serialise them.
// Failure: GetOpenCLEntryPoints answers null while the library cannot be opened or lacks an entry
// point (GetOpenCLLoadError says why), and for good once a driver crashed inside a call, since a
// library left mid-call (its own locks held) may hang or crash on the next one.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

// Only types are taken from the header: decltype names no symbol, so nothing links the library.
struct OpenCLEntryPoints {
    decltype(&::clGetPlatformIDs) GetPlatformIDs;
    decltype(&::clGetPlatformInfo) GetPlatformInfo;
    decltype(&::clGetDeviceIDs) GetDeviceIDs;
    decltype(&::clGetDeviceInfo) GetDeviceInfo;
    decltype(&::clCreateContext) CreateContext;
    decltype(&::clCreateCommandQueue) CreateCommandQueue;
    decltype(&::clReleaseCommandQueue) ReleaseCommandQueue;
    decltype(&::clReleaseContext) ReleaseContext;
    decltype(&::clGetKernelWorkGroupInfo) GetKernelWorkGroupInfo;
    decltype(&::clCreateProgramWithSource) CreateProgramWithSource;
    decltype(&::clBuildProgram) BuildProgram;
    decltype(&::clGetProgramBuildInfo) GetProgramBuildInfo;
    decltype(&::clCreateKernel) CreateKernel;
    decltype(&::clCreateBuffer) CreateBuffer;
    decltype(&::clSetKernelArg) SetKernelArg;
    decltype(&::clEnqueueWriteBuffer) EnqueueWriteBuffer;
    decltype(&::clEnqueueNDRangeKernel) EnqueueNDRangeKernel;
    decltype(&::clFinish) Finish;
    decltype(&::clEnqueueReadBuffer) EnqueueReadBuffer;
    decltype(&::clReleaseMemObject) ReleaseMemObject;
    decltype(&::clReleaseKernel) ReleaseKernel;
    decltype(&::clReleaseProgram) ReleaseProgram;
};

// The library's file name as the dynamic linker looks it up.
extern const char kOpenCLLibraryName[];  // "libOpenCL.so.1"

// Null when OpenCL cannot be used (see above).
const OpenCLEntryPoints* GetOpenCLEntryPoints();
// Why the library could not be used ("OpenCL is not installed: libOpenCL.so.1 could not be loaded.");
// empty while it opened, or before the first request.
const char* GetOpenCLLoadError();

// From then on the library is never called again; the process keeps it mapped.
void MarkOpenCLCrashed();
bool HasOpenCLCrashed();

// Tests point the loader at another file (a missing one) before the first request; later calls are ignored.
void SetOpenCLLibraryPath(const char* path);

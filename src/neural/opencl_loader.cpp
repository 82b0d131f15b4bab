/*
 * Opens the OpenCL library with dlopen and fills one table of function pointers, all under a
 * single once-flag, so a failed load is never retried. GetOpenCLEntryPoints runs that flag first
 * and then hands out the table only if the load completed and no crash was reported since. The
 * load result is fixed after the first request, while the crash flag can still turn at any later
 * time.
 */
#include "neural/opencl_loader.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include <dlfcn.h>

const char kOpenCLLibraryName[] = "libOpenCL.so.1";

namespace {

std::once_flag s_loadOnce;
std::string s_libraryPath = kOpenCLLibraryName;
std::string s_loadError;
// Written once under s_loadOnce, read after it: call_once orders the two.
OpenCLEntryPoints s_entryPoints{};
bool s_loaded = false;
// Atomic, unlike the state above, because a crash may be reported on any thread after the
// once-flag has done its ordering.
std::atomic<bool> s_crashed{false};

// Stores the symbol, or null, in target under that member's own function type. Later failures
// leave a non-empty missing alone, so it keeps the first name not found.
template <typename Fn>
bool Resolve(void* library, const char* name, Fn& target, std::string& missing)
{
    target = reinterpret_cast<Fn>(dlsym(library, name));
    if (!target && missing.empty())
        missing = name;
    return target != nullptr;
}

void Load()
{
    // The library and the drivers it opens stay mapped until exit: drivers keep threads and
    // handlers of their own that must not outlive their code.
    void* library = dlopen(s_libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        s_loadError = "OpenCL is not installed: " + s_libraryPath + " could not be loaded.";
        return;
    }
    OpenCLEntryPoints& e = s_entryPoints;
    std::string missing;
    Resolve(library, "clGetPlatformIDs", e.GetPlatformIDs, missing);
    Resolve(library, "clGetPlatformInfo", e.GetPlatformInfo, missing);
    Resolve(library, "clGetDeviceIDs", e.GetDeviceIDs, missing);
    Resolve(library, "clGetDeviceInfo", e.GetDeviceInfo, missing);
    Resolve(library, "clCreateContext", e.CreateContext, missing);
    Resolve(library, "clCreateCommandQueue", e.CreateCommandQueue, missing);
    Resolve(library, "clReleaseCommandQueue", e.ReleaseCommandQueue, missing);
    Resolve(library, "clReleaseContext", e.ReleaseContext, missing);
    Resolve(library, "clGetKernelWorkGroupInfo", e.GetKernelWorkGroupInfo, missing);
    Resolve(library, "clCreateProgramWithSource", e.CreateProgramWithSource, missing);
    Resolve(library, "clBuildProgram", e.BuildProgram, missing);
    Resolve(library, "clGetProgramBuildInfo", e.GetProgramBuildInfo, missing);
    Resolve(library, "clCreateKernel", e.CreateKernel, missing);
    Resolve(library, "clCreateBuffer", e.CreateBuffer, missing);
    Resolve(library, "clSetKernelArg", e.SetKernelArg, missing);
    Resolve(library, "clEnqueueWriteBuffer", e.EnqueueWriteBuffer, missing);
    Resolve(library, "clEnqueueNDRangeKernel", e.EnqueueNDRangeKernel, missing);
    Resolve(library, "clFinish", e.Finish, missing);
    Resolve(library, "clEnqueueReadBuffer", e.EnqueueReadBuffer, missing);
    Resolve(library, "clReleaseMemObject", e.ReleaseMemObject, missing);
    Resolve(library, "clReleaseKernel", e.ReleaseKernel, missing);
    Resolve(library, "clReleaseProgram", e.ReleaseProgram, missing);
    // One absent symbol rejects the whole library: s_loaded stays false, so a partly filled table
    // is never handed out and callers need not test single pointers.
    if (!missing.empty()) {
        s_loadError = "OpenCL is not usable: " + s_libraryPath + " has no " + missing + ".";
        return;
    }
    s_loaded = true;
}

}  // namespace

const OpenCLEntryPoints* GetOpenCLEntryPoints()
{
    std::call_once(s_loadOnce, Load);
    if (!s_loaded || s_crashed.load())
        return nullptr;
    return &s_entryPoints;
}

// Loads as well if nothing has yet. A crash adds no text: after a complete load the string stays
// empty.
const char* GetOpenCLLoadError()
{
    std::call_once(s_loadOnce, Load);
    return s_loadError.c_str();
}

void MarkOpenCLCrashed()
{
    s_crashed.store(true);
}

bool HasOpenCLCrashed()
{
    return s_crashed.load();
}

void SetOpenCLLibraryPath(const char* path)
{
    // Running the once-flag with a setter claims it, so a later request loads nothing else.
    std::call_once(s_loadOnce, [path] {
        // Must precede Load, which uses the path for dlopen and in its error texts.
        s_libraryPath = path;
        Load();
    });
}

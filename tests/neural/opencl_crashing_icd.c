/* A driver as ocl-icd finds it through an .icd file, whose platform query crashes the way a broken
 * installation's does. It counts the platform queries that reach it, so a test can tell whether
 * anything called it after the crash. Built without sanitizers: the fault must be a real one. */
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <string.h>

static int s_platformQueries = 0;
static int* volatile s_nowhere = 0;

__attribute__((visibility("default"))) int CrashingIcdPlatformQueries(void)
{
    return __atomic_load_n(&s_platformQueries, __ATOMIC_SEQ_CST);
}

__attribute__((visibility("default"))) cl_int clIcdGetPlatformIDsKHR(cl_uint numEntries, cl_platform_id* platforms,
                                                                     cl_uint* numPlatforms)
{
    (void)numEntries;
    (void)platforms;
    (void)numPlatforms;
    __atomic_add_fetch(&s_platformQueries, 1, __ATOMIC_SEQ_CST);
    *s_nowhere = 1;
    return CL_SUCCESS;
}

/* ocl-icd skips a driver without these two. */
CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t size,
                                                  void* value, size_t* sizeRet)
{
    (void)platform;
    (void)name;
    (void)size;
    (void)value;
    (void)sizeRet;
    return CL_INVALID_PLATFORM;
}

CL_API_ENTRY void* CL_API_CALL clGetExtensionFunctionAddress(const char* name)
{
    if (strcmp(name, "clIcdGetPlatformIDsKHR") == 0)
        return (void*)&clIcdGetPlatformIDsKHR;
    return NULL;
}

// OpenCL error names: spelled as the OpenCL headers spell them, for exactly the codes of OpenCL 1.0
// and the ICD loader's "no platform" code.
#include "neural/opencl_errors.h"
#include "neural/opencl_loader.h"

#include <gtest/gtest.h>

#include <CL/cl_ext.h>

#include <string>

namespace {

struct NamedCode {
    int32_t code;
    const char* name;
};

// The headers' own macro names, so a misspelt or shifted entry of the table shows.
#define NAMED(code) {code, #code}
const NamedCode kNamed[] = {
    NAMED(CL_SUCCESS), NAMED(CL_DEVICE_NOT_FOUND), NAMED(CL_DEVICE_NOT_AVAILABLE),
    NAMED(CL_COMPILER_NOT_AVAILABLE), NAMED(CL_MEM_OBJECT_ALLOCATION_FAILURE), NAMED(CL_OUT_OF_RESOURCES),
    NAMED(CL_OUT_OF_HOST_MEMORY), NAMED(CL_PROFILING_INFO_NOT_AVAILABLE), NAMED(CL_MEM_COPY_OVERLAP),
    NAMED(CL_IMAGE_FORMAT_MISMATCH), NAMED(CL_IMAGE_FORMAT_NOT_SUPPORTED), NAMED(CL_BUILD_PROGRAM_FAILURE),
    NAMED(CL_MAP_FAILURE), NAMED(CL_INVALID_VALUE), NAMED(CL_INVALID_DEVICE_TYPE), NAMED(CL_INVALID_PLATFORM),
    NAMED(CL_INVALID_DEVICE), NAMED(CL_INVALID_CONTEXT), NAMED(CL_INVALID_QUEUE_PROPERTIES),
    NAMED(CL_INVALID_COMMAND_QUEUE), NAMED(CL_INVALID_HOST_PTR), NAMED(CL_INVALID_MEM_OBJECT),
    NAMED(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR), NAMED(CL_INVALID_IMAGE_SIZE), NAMED(CL_INVALID_SAMPLER),
    NAMED(CL_INVALID_BINARY), NAMED(CL_INVALID_BUILD_OPTIONS), NAMED(CL_INVALID_PROGRAM),
    NAMED(CL_INVALID_PROGRAM_EXECUTABLE), NAMED(CL_INVALID_KERNEL_NAME), NAMED(CL_INVALID_KERNEL_DEFINITION),
    NAMED(CL_INVALID_KERNEL), NAMED(CL_INVALID_ARG_INDEX), NAMED(CL_INVALID_ARG_VALUE), NAMED(CL_INVALID_ARG_SIZE),
    NAMED(CL_INVALID_KERNEL_ARGS), NAMED(CL_INVALID_WORK_DIMENSION), NAMED(CL_INVALID_WORK_GROUP_SIZE),
    NAMED(CL_INVALID_WORK_ITEM_SIZE), NAMED(CL_INVALID_GLOBAL_OFFSET), NAMED(CL_INVALID_EVENT_WAIT_LIST),
    NAMED(CL_INVALID_EVENT), NAMED(CL_INVALID_OPERATION), NAMED(CL_INVALID_GL_OBJECT),
    NAMED(CL_INVALID_BUFFER_SIZE), NAMED(CL_INVALID_MIP_LEVEL), NAMED(CL_INVALID_GLOBAL_WORK_SIZE),
    NAMED(CL_PLATFORM_NOT_FOUND_KHR),
};
#undef NAMED

TEST(OpenCLErrorName, NamesEveryCodeOfTheTableAsTheHeadersDo)
{
    EXPECT_EQ(sizeof(kNamed) / sizeof(kNamed[0]), 48u) << "0, -1 to -12, -30 to -63 and -1001";
    for (const NamedCode& entry : kNamed) {
        SCOPED_TRACE(entry.name);
        EXPECT_STREQ(OpenCLErrorName(entry.code), entry.name);
    }
}

TEST(OpenCLErrorName, CodesOutsideTheTableAreUnknown)
{
    // Both ends of the gap between the runs, the codes of later OpenCL versions beside the runs, a
    // positive code and the extremes.
    const int32_t unknown[] = {-29, CL_MISALIGNED_SUB_BUFFER_OFFSET, CL_INVALID_PROPERTY, -1000, -1002, 1,
                               INT32_MIN, INT32_MAX};
    for (const int32_t code : unknown) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(OpenCLErrorName(code), "unknown opencl error");
    }
}

}  // namespace

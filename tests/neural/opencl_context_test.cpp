// Contexts on this machine's PoCL device: the limits a network relies on, as clinfo reports them,
// and the refusal of a processor device unless it is allowed.
#include "neural/opencl_context.h"

#include "opencl_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(OpenCLContext, DeviceLimitsMatchClinfo)
{
    OpenCLContext context;
    // Names platform 0 and device 0 outright so the context describes the same device as clinfo's
    // first entry. The last argument allows a processor device, without which Init would refuse
    // PoCL.
    ASSERT_TRUE(context.Init(0, 0, true)) << context.GetErrorText().c_str();

    const std::vector<std::string> sizes = opencltest::ClinfoFirstDeviceValues("CL_DEVICE_MAX_WORK_ITEM_SIZES");
    // clinfo prints one size per dimension, so the two counts have to agree before the sizes are
    // used as the list of valid indices.
    ASSERT_EQ(sizes.size(), opencltest::ClinfoFirstDeviceNumber("CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS"));
    for (uint32_t d = 0; d < sizes.size(); ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(context.GetMaxWorkItemSize(d), std::stoull(sizes[d]));
    }
    // The first index past the end, 3 on a device with three dimensions, must answer 0 and leave
    // the error text empty, as the last check of this test confirms.
    EXPECT_EQ(context.GetMaxWorkItemSize(static_cast<uint32_t>(sizes.size())), 0u) << "beyond the dimensions";
    EXPECT_EQ(context.GetGlobalMemSize(), opencltest::ClinfoFirstDeviceNumber("CL_DEVICE_GLOBAL_MEM_SIZE"));
    EXPECT_EQ(context.GetLocalMemSize(), opencltest::ClinfoFirstDeviceNumber("CL_DEVICE_LOCAL_MEM_SIZE"));
    EXPECT_TRUE(context.GetErrorText().IsEmpty()) << context.GetErrorText().c_str();
}

TEST(OpenCLContext, KernelWorkGroupSizeIsTheSmallerOfDeviceAndKernel)
{
    OpenCLContext context;
    ASSERT_TRUE(context.Init(-1, -1, true)) << context.GetErrorText().c_str();

    const char* source = "__kernel void Twice(__global float* v) { size_t i = get_global_id(0); v[i] *= 2.0f; }";
    const size_t length = std::strlen(source);
    cl_int code = CL_SUCCESS;
    cl_program program = ThreadSafeOpenCLHandle::clCreateProgramWithSource(context.GetContext(), 1, &source, &length,
                                                                            &code);
    ASSERT_EQ(code, CL_SUCCESS);
    // A device count of 0 with no list builds for the devices of the program's context, and
    // without a callback the call returns when the build is finished, so the kernel can be created
    // straight away.
    ASSERT_EQ(ThreadSafeOpenCLHandle::clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    cl_kernel kernel = ThreadSafeOpenCLHandle::clCreateKernel(program, "Twice", &code);
    ASSERT_EQ(code, CL_SUCCESS);

    size_t kernelLimit = 0;
    // Init picked the preferred device, while this asks for the first one, as the clinfo helper
    // does. The comparison holds because on this machine they are the same device.
    const cl_device_id device = context.GetDeviceID(0, 0);
    ASSERT_EQ(ThreadSafeOpenCLHandle::clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_WORK_GROUP_SIZE,
                                                               sizeof(kernelLimit), &kernelLimit, nullptr),
              CL_SUCCESS);
    const uint64_t deviceLimit = opencltest::ClinfoFirstDeviceNumber("CL_DEVICE_MAX_WORK_GROUP_SIZE");
    // A device limit of 4096 and a kernel limit of 256 would give 256.
    EXPECT_EQ(context.GetKernelWorkGroupSize(kernel), std::min<uint64_t>(deviceLimit, kernelLimit));
    EXPECT_GT(context.GetKernelWorkGroupSize(kernel), 0u);

    // A query that fails answers 0 and names the error.
    EXPECT_EQ(context.GetKernelWorkGroupSize(nullptr), 0u);
    EXPECT_STREQ(context.GetErrorText().c_str(), "CL_INVALID_KERNEL");

    // The test created the kernel and the program itself, so it releases them, and does so while
    // the context object is still alive.
    EXPECT_EQ(ThreadSafeOpenCLHandle::clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(ThreadSafeOpenCLHandle::clReleaseProgram(program), CL_SUCCESS);
}

TEST(OpenCLContext, ProcessorDeviceIsRefusedUnlessAllowed)
{
    OpenCLContext refused;
    EXPECT_FALSE(refused.Init(-1, -1, false));
    EXPECT_FALSE(refused.IsReady());
    EXPECT_EQ(refused.GetContext(), nullptr);
    EXPECT_EQ(refused.GetQueue(), nullptr);
    // A refusal has to leave a reason behind as well as null handles.
    EXPECT_FALSE(refused.GetErrorText().IsEmpty());
    // The preferred device, which is PoCL's processor, was the one chosen.
    EXPECT_EQ(refused.GetPlatformIndex(), refused.GetPreferredPlatform());
    EXPECT_EQ(refused.GetDeviceIndex(), refused.GetPreferredDevice());

    OpenCLContext allowed;
    EXPECT_TRUE(allowed.Init(-1, -1, true)) << allowed.GetErrorText().c_str();
    EXPECT_TRUE(allowed.IsReady());
}

TEST(OpenCLContext, DeviceOutsideTheTablesFailsWithTheDriversReason)
{
    OpenCLContext context;
    // Platform 0 exists, so Init gets as far as creating the context and the failure comes from
    // OpenCL itself.
    EXPECT_FALSE(context.Init(0, 1000, true));
    EXPECT_FALSE(context.IsReady());
    EXPECT_EQ(context.GetContext(), nullptr);
    // rfind with position 0 is a prefix test. The rest of the code's name is left open, so the
    // check does not depend on which CL_INVALID_ code the driver picks.
    EXPECT_EQ(std::string(context.GetErrorText().c_str()).rfind("clCreateContext failed:CL_INVALID_", 0), 0u)
        << context.GetErrorText().c_str();

    OpenCLContext noPlatform;
    // An unknown platform gets a fixed message of its own, with no OpenCL error name in it.
    EXPECT_FALSE(noPlatform.Init(1000, 0, true));
    EXPECT_STREQ(noPlatform.GetErrorText().c_str(), "No platforms available.");
}

}  // namespace

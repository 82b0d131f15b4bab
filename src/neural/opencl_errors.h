// The symbolic names of OpenCL error codes, for the error texts that OpenCL failures leave behind.
// Any thread; the texts are constants that live as long as the program.
#pragma once

#include <cstdint>

// "CL_SUCCESS", "CL_INVALID_VALUE", ... as the OpenCL headers spell them, for the codes of OpenCL 1.0
// and CL_PLATFORM_NOT_FOUND_KHR (-1001); "unknown opencl error" for any other code.
const char* OpenCLErrorName(int32_t code);

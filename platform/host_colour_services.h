// The host's colour services as a filter plug-in sees them: one colour converted per call between the
// host's colour spaces, through the host's own colour handling. Our own declaration, laid out as our
// code needs it: a 56-byte record with the selector, the two spaces and four 16-bit components that
// the call converts in place.
// Main thread only (the host calls its plug-ins there). The record is the caller's.
#pragma once

#include "platform/host_interface.h"

#include <cstdint>

// Colour spaces of the colour services; -1 where an image mode has none.
enum HostColourSpace : int16_t {
    kHostSpaceNone = -1,
    kHostSpaceRgb = 0,
    kHostSpaceHsb = 1,
    kHostSpaceCmyk = 2,
    kHostSpaceLab = 3,
    kHostSpaceGray = 4,
    kHostSpaceHsl = 5,
};

constexpr int16_t kHostColourConvert = 1;  // selector: convert the components from source to result space

struct HostColorServicesInfo {
    int32_t infoSize;         // sizeof(HostColorServicesInfo)
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    int16_t components[4];    // 0..255 each (hue 0..359)
    uint8_t reserved[38];
};
static_assert(sizeof(HostColorServicesInfo) == 56, "the colour-services record is 56 bytes");

using HostColorServicesProc = HostError (*)(HostColorServicesInfo* info);

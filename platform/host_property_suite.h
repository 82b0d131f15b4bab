// The host's property suite as the export reader uses it: the document's metadata blocks (Exif,
// IPTC, XMP) as complex properties of the host's own signature. A complex property comes back as a
// new handle made with the host's handle procedures, which the caller disposes with them.
#pragma once

#include "platform/host_interface.h"

#include <cstdint>

constexpr char kHostPropertySuiteName[] = "Photoshop Property Suite for Plug-ins";
constexpr HostKey kHostPropertySignature = HostCode("8BIM");
constexpr HostKey kHostPropertyExif = HostCode("EXIF");
constexpr HostKey kHostPropertyIptc = HostCode("capt");
constexpr HostKey kHostPropertyXmp = HostCode("xmpd");

struct HostPropertySuite {
    HostError (*GetProperty)(HostKey signature, HostKey key, int32_t index, intptr_t* simple, HostHandle* complex);
    HostError (*SetProperty)(HostKey signature, HostKey key, int32_t index, intptr_t simple, HostHandle complex);
};

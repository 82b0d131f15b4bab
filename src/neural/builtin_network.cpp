#include "neural/builtin_network.h"

#include <cstddef>
#include <cstring>

// Generated at build time from data/neural/builtin_network.bin.
extern const unsigned char kBuiltinNetworkFile[];

namespace {

constexpr size_t kFlagsOffset = 12;

}  // namespace

const uint8_t* GetBuiltinNetworkData()
{
    return kBuiltinNetworkFile;
}

const uint8_t* GetBuiltinNetworkBlob()
{
    return kBuiltinNetworkFile + kBuiltinNetworkRecordSize;
}

bool IsBuiltinNetworkUntrained()
{
    uint32_t flags = 0;
    // Embedded bytes have no alignment to read a 32-bit value through.
    std::memcpy(&flags, kBuiltinNetworkFile + kFlagsOffset, sizeof flags);
    return (flags & kBuiltinNetworkUntrainedFlag) != 0;
}

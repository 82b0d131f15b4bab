// The filter side of the host interface: the record a host hands a filter plug-in on every call, the
// document description with its channels, the channel ports that read a channel's pixels, and the
// descriptor parameters through which a filter played as an action gets and answers its parameters.
// Our own declarations, laid out as our bundles and the simulated host need them.
// Plain data and C function pointers; the host owns the record and everything it points to, and calls
// its filters on its main thread only. Rectangles are top, left, bottom, right with bottom and right
// exclusive.
#pragma once

#include "platform/host_colour_services.h"
#include "platform/host_interface.h"

#include <cstdint>

enum HostFilterSelector : int16_t {
    kFilterAbout = 0,
    kFilterParameters = 1,
    kFilterPrepare = 2,
    kFilterStart = 3,
    kFilterContinue = 4,
    kFilterFinish = 5,
};

// ---- Channel ports: reading one channel of the document -----------------------------------------
struct HostChannelPortObject;
using HostChannelPort = HostChannelPortObject*;

// Where a port read puts its samples: `columnBits` apart within a row, `rowBits` apart between rows.
struct HostPixelMemoryDesc {
    void* data;
    int32_t rowBits;
    int32_t columnBits;
    int32_t bitOffset;
    int32_t depth;  // bits of one sample: 8, 16 or 32 (float)
};

struct HostChannelPortProcs {
    int16_t version;  // 1
    int16_t count;
    // Reads level 0 of `rect` of the port into `dest`; `wrote` receives what was read.
    HostError (*ReadPixels)(HostChannelPort port, int32_t level, const HostRect32* rect,
                            const HostPixelMemoryDesc* dest, HostRect32* wrote);
    HostError (*CanRead)(HostChannelPort port, uint8_t* canRead);
};

struct HostReadChannelDesc {
    int32_t version;
    HostReadChannelDesc* next;
    HostChannelPort port;
    HostRect32 bounds;
    int32_t depth;
    const char* name;  // UTF-8
};

struct HostDocumentInfo {
    int32_t version;
    int32_t depth;
    HostRect32 bounds;
    int16_t imageMode;
    HostReadChannelDesc* targetCompositeChannels;
    HostReadChannelDesc* targetTransparency;
    HostReadChannelDesc* mergedCompositeChannels;
    HostReadChannelDesc* mergedTransparency;
    HostReadChannelDesc* alphaChannels;
};

// ---- Descriptor parameters: the filter's parameters when it is played as an action ---------------
struct HostDescriptorParameters {
    int16_t version;
    int16_t playInfo;
    int16_t recordInfo;
    HostHandle descriptor;  // a flattened descriptor (HostDescriptorSuite::AsHandle), or null
};

// ---- Coordinates beyond 16 bits --------------------------------------------------------------------
struct HostBigDocument {
    int32_t pluginUsing32BitCoordinates;  // the plug-in sets 1 to use the fields below
    HostPoint32 imageSize32;
    HostRect32 filterRect32;
    HostRect32 inRect32;
    HostRect32 outRect32;
    HostRect32 maskRect32;
    HostPoint32 wholeSize32;
};

// ---- The filter record ------------------------------------------------------------------------------
struct HostFilterRecord {
    int32_t maxSpace;  // bytes the plug-in may use; it may lower it in prepare
    HostPoint16 imageSize;
    int16_t planes;
    HostRect16 filterRect;
    HostRect16 inRect;
    int16_t inLoPlane, inHiPlane;
    HostRect16 outRect;
    int16_t outLoPlane, outHiPlane;
    HostRect16 maskRect;
    // Set by advanceState: the rows asked for (top row first), or null when none were asked for.
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    HostError (*advanceState)();
    int16_t imageMode;
    int32_t imageHRes, imageVRes;  // 16.16 fixed pixels per inch
    HostPoint16 wholeSize;
    int32_t depth;  // bits per channel: 8, 16 (values 0..32768) or 32 (floats)
    const HostHandleProcs* handleProcs;
    const HostBasicSuite* basic;
    HostColorServicesProc colorServices;
    HostDocumentInfo* documentInfo;
    const HostChannelPortProcs* channelPortProcs;
    HostDescriptorParameters* descriptorParameters;
    uint8_t* errorString;  // 256 bytes: length, then at most 255 characters
    uint8_t canUseICCProfiles;
    HostHandle iCCprofileData;
    int32_t iCCprofileSize;
    HostBigDocument* bigDocumentData;  // null when the host offers no 32-bit coordinates
};

// A filter's entry has the export entry's form: selector, record, persistent handle, result.
using HostFilterEntry = HostExportEntry;

// The pixel bridge's bundle in a host's plug-in folder.
constexpr char kBridgeBundleName[] = "Magnora Bridge.plugin";

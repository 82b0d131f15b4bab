// The host document of an automation run as one context object: its layers, channels, target layer
// and background, and (filled while a job runs) the new canvas geometry. Constructed by the
// automation entry, published to the application while it runs, destroyed when the entry returns.
// Main thread only. The context owns its layer and channel records. A failing host call stores the
// host's error as the last error and throws the context itself; readers answer 0 or a host error.
#pragma once

#include "foundation/geometry.h"
#include "foundation/plain_array.h"
#include "foundation/ptr_list.h"
#include "foundation/text.h"
#include "platform/host_interface.h"

struct qmPsLayer {
    int32_t index = 0;  // host layer index (0 for the background record)
    IxaRect bounds{};
    int32_t visible = -1;
    int32_t kind = 0;  // 0 pixel, 1 text, 2 adjustment, 3 not filterable by the bridge, 4 no background
    int32_t userMask = -1;
    string name;
    int32_t vectorMask = -1;
    int32_t textShape = -1;
};

struct qmPsChannel {
    string name;
    int32_t alpha = -1;
    int32_t visible = -1;
};

// The bridge's part of a resize plug-in; nothing of its own yet.
class qmAutomationPlugin {};
class qmPsResizePlugin : public qmAutomationPlugin {};

class AutomationFilterData : public qmPsResizePlugin {
public:
    AutomationFilterData();
    ~AutomationFilterData();
    AutomationFilterData(const AutomationFilterData&) = delete;
    AutomationFilterData& operator=(const AutomationFilterData&) = delete;

    // Reads the target document into the context: 0 or a host error (a failing call throws the context).
    HostError ReadDocument();

    int32_t targetLayerIndex = -1;
    int32_t selectedLayerIndex = -1;
    int32_t chosenLayerIndex = -1;
    RectArray layerBounds;
    DynList<qmPsLayer> layers;
    DynList<qmPsChannel> channels;
    uint8_t hasBackground = 0;
    int32_t currentLayerIndex = -1;
    int32_t layerCount = -1;
    // The canvas geometry a job sets.
    IxaPoint firstCanvasSize{};
    IxaPoint secondCanvasSize{};
    RectArray layerSourceRects;
    RectArray layerTargetRects;
    IxaPoint thirdCanvasSize{};
    IxaPoint finalCanvasSize{};
    double newResolution = 0;
    HostError lastHostError = kHostNoError;
};

// The selections the run changed, put back once the run succeeded. (Nothing changes them yet.)
void RestoreLayerSelection(AutomationFilterData& context);
void RestoreChannelSelection(AutomationFilterData& context);

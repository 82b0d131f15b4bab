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

// The host's answer for a layer whose descriptor has no bounds.
constexpr HostError kHostLayerWithoutBounds = int32_t(HostCode("PiH0"));

struct qmPsLayer {
    int32_t index = 0;  // host layer index (0 for the background record)
    IxaRect bounds{};
    int32_t visible = -1;
    int32_t kind = 0;  // 0 pixel, 1 text, 2 adjustment, 3 not filterable by the bridge, 4 no background
    int32_t userMask = -1;
    string name;
    int32_t vectorMask = -1;
    int32_t textShape = -1;

    // Whether a job can resize the layer: a pixel layer with an area (visible when asked); a layer with
    // a vector mask only with a user mask and only when vector-masked layers are allowed.
    static bool IsProcessable(const qmPsLayer& layer, bool requireVisible, bool excludeVectorMasked);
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

    // Reads the target document into the context: 0, -1 when its channels cannot be read, or a host
    // error (a failing call throws the context with the error stored).
    HostError ReadDocument();
    // The channel records from the document's descriptor; false when a read fails.
    bool ReadChannels(HostDescriptor document);
    // The background (or its placeholder), the target layer and every layer: 0 or a host error
    // ('PiH0' for a layer without bounds).
    HostError ReadLayers();

    // A layer list index to start from: `start` when it passes, else the first passing one from the
    // bottom, else -1.
    int32_t FindProcessableLayer(int32_t start, bool requireVisible, bool excludeVectorMasked) const;
    bool IsLayerProcessable(int32_t index) const;
    // The record's name; "layer" past the list.
    string GetLayerName(int32_t index) const;

    // Asks the bridge for the layer's description; a layer the host cannot filter (-25920) becomes
    // kind 3. The play's answer (0 or the host's error). The layer must be the host's target.
    HostError ProbeLayerFilterable(int32_t index);

    // Makes the layer (a list index, -1 for none) the host's selected one, hiding the one selected
    // before again when it was hidden; false when the host refused.
    bool SelectLayer(int32_t index);
    // Selects the layer and, on success, makes it the current one.
    bool SetCurrentLayer(int32_t index);
    // The colour channels, or one extra channel (a channel list index), selected alone.
    bool SelectColorChannels();
    bool SelectAlphaChannel(int32_t index);

    // The canvas sizes and per-layer rectangles of a resize by the factors (fractions); the document
    // rectangle is item 0 of the layer bounds. Throws the context when memory runs out.
    void ComputeResizeGeometry(double horizontal, double vertical, double resolution);
    // Grows the canvas so that every old and new layer rectangle fits: 0 or the host's error.
    HostError ResizeCanvasToTarget();
    // Cuts the canvas to the new document and sets the resolution: 0 or the first host error.
    HostError FinishDocumentResize();
    // Moves the guides with the job scale; failures leave the guides as they are.
    void ScaleGuides();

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

// Shows or hides a layer (a host layer index): 0 or the host's error.
HostError ShowLayer(int32_t index, bool show);
// Selects a channel (a host channel index, from 1), replacing or extending the selection; true when
// the host answered 0 or with a message.
bool SelectChannel(int32_t index, bool extend);

// The selections the run changed, put back once the run succeeded: the target layer, then no layer
// selected by the context; the channels that were visible.
void RestoreLayerSelection(AutomationFilterData& context);
void RestoreChannelSelection(AutomationFilterData& context);

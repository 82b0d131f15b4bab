/*
 * Copies the state of the host's target document into one context, then moves the host's layer and
 * channel selection while keeping track of it. ReadDocument drives the reading: channels, the
 * layer count, the layers, and last the choice of a layer to start from. Layer records and
 * layerBounds share one numbering, with the background or its placeholder at item 0 and host layer
 * h at item h. Records are appended without clearing, so a context is read once.
 * selectedLayerIndex remembers whose visibility the next selection must undo, so layer selections
 * go through SelectLayer.
 */
#include "host/automation_document.h"

#include "host/action_descriptors.h"
#include "host/bridge_commands.h"
#include "platform/host_suites.h"
#include "foundation/memory.h"

#include <memory>

namespace {

// Stores a failed read's error and throws the context, as every reading step does.
void ThrowIfFailed(AutomationFilterData& context, HostError error)
{
    if (error) {
        context.lastHostError = error;
        // The throw carries a pointer, which a catch for HostError does not match, so it passes
        // ReadDocument's own handler and reaches the caller with the error already stored.
        throw &context;
    }
}

// A boolean property of an object: 1, 0, or -1 when the host gives none.
int32_t ReadFlag(HostDescriptor descriptor, HostKey key)
{
    // 2 is neither answer of a boolean: an absent key succeeds and leaves the preset untouched, so
    // a remaining 2 means the host gave nothing.
    uint8_t value = 2;
    if (GetDescriptorValue(descriptor, key, &value, nullptr) || value == 2)
        return -1;
    return value ? 1 : 0;
}

// Answers like ReadFlag, but asks the host by index. A thrown host error also becomes -1, so one
// unreadable flag does not end the whole read.
int32_t ReadIndexedFlag(uint32_t index, HostKey objectClass, HostKey key)
{
    uint8_t value = 2;
    try {
        if (GetIndexedProperty(index, objectClass, key, &value, nullptr) || value == 2)
            return -1;
    } catch (HostError) {
        return -1;
    }
    return value ? 1 : 0;
}

bool HasKey(HostDescriptor descriptor, HostKey key)
{
    uint8_t has = 0;
    return DescriptorSuite().HasKey(descriptor, key, &has) == kHostNoError && has;
}

// A host's coordinate truncated to whole pixels; values no document reaches are held at a limit that
// leaves the geometry's sums inside 32 bits.
int32_t PixelCoordinate(double value)
{
    constexpr double kLimit = double(1 << 29);
    // Written as a negated comparison so that a NaN, which fails every comparison, also lands on
    // the lower limit instead of reaching the integer cast.
    if (!(value > -kLimit))
        return -(1 << 29);
    return value < kLimit ? int32_t(value) : (1 << 29);
}

// The rectangle under the bounds key: false when the descriptor has none.
bool ReadBounds(AutomationFilterData& context, HostDescriptor descriptor, HostKey boundsKey, IxaRect& bounds)
{
    if (!HasKey(descriptor, boundsKey))
        return false;
    // Made empty: the read below fills the handle, and the owner frees it even when an edge read
    // throws.
    qmPsDescriptor object(false);
    HostKey objectClass = 0;
    ThrowIfFailed(context, GetDescriptorValue(descriptor, boundsKey, &object.handle, &objectClass));
    double edges[4] = {0, 0, 0, 0};
    const HostKey keys[4] = {HostCode("Left"), HostCode("Top "), HostCode("Rght"), HostCode("Btom")};
    for (int i = 0; i < 4; ++i) {
        HostKey unit = 0;
        ThrowIfFailed(context, GetDescriptorValue(object.handle, keys[i], &edges[i], &unit));
    }
    // The size is truncated from the difference of the raw edges, not from the truncated edges.
    // Left 10.6 and right 20.4 give x 10 and width 9 (from 9.8), where subtracting whole pixels
    // would give 10.
    bounds = IxaRect(PixelCoordinate(edges[0]), PixelCoordinate(edges[1]), PixelCoordinate(edges[2] - edges[0]),
                     PixelCoordinate(edges[3] - edges[1]));
    return true;
}

bool AppendBounds(RectArray& array, const IxaRect& bounds)
{
    // The count grows only after room is assured, so a failure leaves the array's contents as they
    // were.
    if (!array.Reserve(array.count + 1))
        return false;
    array.items[array.count++] = bounds;
    return true;
}

// Whether the host has the path the reference names (the target layer's vector mask or text shape).
int32_t PathExists(HostKey kind)
{
    // The reference names no layer, so the answer concerns the host's current target; ReadLayers
    // selects the layer before asking.
    qmPsReference reference(true);
    if (ReferenceSuite().PutEnumerated(reference.handle, HostCode("Path"), HostCode("Ordn"), kind))
        return 0;
    qmPsDescriptor path(false);
    return ControlSuite().Get(&path.handle, reference.handle) == kHostNoError ? 1 : 0;
}

// Plays an event on one layer or channel reference under 'null'.
HostError PlayOnReference(HostKey event, HostKey objectClass, int32_t index, bool extend, bool asList)
{
    qmPsReference reference(true);
    HostError error = ReferenceSuite().PutIndex(reference.handle, objectClass, uint32_t(index));
    if (error)
        return error;
    qmPsDescriptor descriptor(true);
    if (asList) {
        qmPsList list(true);
        error = ListSuite().PutReference(list.handle, reference.handle);
        if (!error)
            error = DescriptorSuite().PutList(descriptor.handle, HostCode("null"), list.handle);
    } else {
        error = DescriptorSuite().PutReference(descriptor.handle, HostCode("null"), reference.handle);
    }
    if (!error && extend)
        error = DescriptorSuite().PutBoolean(descriptor.handle, HostCode("Extd"), 1);
    if (error)
        return error;
    qmPsDescriptor reply(false);
    error = ControlSuite().Play(event, descriptor.handle, kHostDialogSilent, &reply.handle);
    if (error)
        return error;
    // Only a selection has its reply examined, so -1 can come back for 'slct' alone; for showing
    // and hiding, a play that succeeds is enough.
    return event == HostCode("slct") ? PlayResultHasMessage(reply.handle) : kHostNoError;
}

}  // namespace

bool qmPsLayer::IsProcessable(const qmPsLayer& layer, bool requireVisible, bool excludeVectorMasked)
{
    // Both 0 (hidden) and -1 (the host gave no answer) count as not visible.
    if (requireVisible && layer.visible <= 0)
        return false;
    if (layer.kind != 0 || layer.bounds.width == 0 || layer.bounds.height == 0)
        return false;
    // Only a confirmed mask restricts the layer; 0 and the unasked -1 pass. With vectorMask 1 and
    // userMask 1 the layer passes when excludeVectorMasked is false and fails when it is true.
    if (layer.vectorMask == 1)
        return layer.userMask == 1 && !excludeVectorMasked;
    return true;
}

AutomationFilterData::AutomationFilterData() = default;

AutomationFilterData::~AutomationFilterData()
{
    layers.DeleteAll();
    channels.DeleteAll();
    MemFree(layerBounds.items);
    MemFree(layerSourceRects.items);
    MemFree(layerTargetRects.items);
}

HostError AutomationFilterData::ReadDocument()
{
    qmPsDescriptor document(false);
    try {
        ThrowIfFailed(*this, GetTargetProperty(HostCode("Dcmn"), 0, &document.handle, nullptr));
        if (!ReadChannels(document.handle))
            return -1;
        int32_t count = -1;
        ThrowIfFailed(*this, GetDescriptorValue(document.handle, HostCode("NmbL"), &count, nullptr));
        // Must be set before ReadLayers, whose loop runs up to it.
        layerCount = count;
        const HostError error = ReadLayers();
        if (error) {
            lastHostError = error;
            return error;
        }
    } catch (HostError error) {
        // Owners throw a bare error code when they cannot be made; it is turned here into the
        // stored error and the thrown context, so callers meet one form.
        ThrowIfFailed(*this, error);
    }
    if (targetLayerIndex != -1) {
        int32_t start = 0;
        // With a background the start is simply item 0. Without one the demands loosen step by
        // step: visible without a vector mask, then hidden ones too, then vector-masked ones with
        // a user mask, and finally the target layer whatever it is.
        if (!hasBackground) {
            start = FindProcessableLayer(targetLayerIndex, true, true);
            if (start == -1)
                start = FindProcessableLayer(targetLayerIndex, false, true);
            if (start == -1)
                start = FindProcessableLayer(targetLayerIndex, false, false);
            if (start == -1)
                start = targetLayerIndex;
        }
        chosenLayerIndex = start;
        // The choice is recorded even if the host refuses the selection; currentLayerIndex changes
        // only when it succeeds.
        if (SelectLayer(start))
            currentLayerIndex = start;
    }
    return kHostNoError;
}

bool AutomationFilterData::ReadChannels(HostDescriptor document)
{
    try {
        int32_t count = -1;
        if (!HasKey(document, HostCode("NmbO")) ||
            GetDescriptorValue(document, HostCode("NmbO"), &count, nullptr) != kHostNoError)
            return false;
        // The host counts channels from 1 and the list from 0, so channel i becomes item i - 1;
        // the selection functions add the 1 back.
        for (int32_t i = 1; i <= count; ++i) {
            qmPsDescriptor channel(false);
            if (GetIndexedProperty(uint32_t(i), HostCode("Chnl"), 0, &channel.handle, nullptr))
                return false;
            auto record = std::make_unique<qmPsChannel>();
            record->visible = ReadFlag(channel.handle, HostCode("Vsbl"));
            if (HasKey(channel.handle, HostCode("ChnN")))
                record->name = GetDescriptorName(channel.handle, "Channel");
            // The presence of the key alone decides; its value is not read.
            record->alpha = HasKey(channel.handle, HostCode("AChn")) ? 1 : 0;
            if (!channels.Add(record.get()))
                return false;
            // Ownership passes to the list only after Add succeeded; before that, an early return
            // frees the record.
            record.release();
        }
        return true;
    } catch (HostError) {
        return false;
    }
}

HostError AutomationFilterData::ReadLayers()
{
    const HostControlSuite& control = ControlSuite();
    HostKey boundsKey = 0;
    ThrowIfFailed(*this, control.StringIDToTypeID("bounds", &boundsKey));

    // The background record, or the placeholder that stands at list item 0 without one.
    {
        qmPsReference reference(true);
        // The reference is built from the inside out: the property, the class that has it, then
        // the target document.
        ThrowIfFailed(*this, ReferenceSuite().PutProperty(reference.handle, HostCode("Prpr"), HostCode("Bckg")));
        ThrowIfFailed(*this, ReferenceSuite().PutClass(reference.handle, HostCode("BckL")));
        ThrowIfFailed(*this,
                      ReferenceSuite().PutEnumerated(reference.handle, HostCode("Dcmn"), HostCode("Ordn"), HostCode("Trgt")));
        qmPsDescriptor background(false);
        ThrowIfFailed(*this, control.Get(&background.handle, reference.handle));
        // Owned here until the list takes it, so a read that throws loses nothing.
        auto record = std::make_unique<qmPsLayer>();
        // Kind 4 holds until a name proves that a background exists; as it is not 0, the
        // placeholder never passes IsProcessable.
        record->kind = 4;
        if (HasKey(background.handle, HostCode("Nm  "))) {
            record->kind = 0;
            record->name = GetDescriptorName(background.handle, "Background");
            hasBackground = 1;
        }
        IxaRect bounds;
        if (ReadBounds(*this, background.handle, boundsKey, bounds) && !AppendBounds(layerBounds, bounds))
            ThrowIfFailed(*this, kHostOutOfMemory);
        if (hasBackground && HasKey(background.handle, HostCode("Vsbl")))
            record->visible = ReadFlag(background.handle, HostCode("Vsbl"));
        // Without bounds an empty rectangle takes item 0, which keeps later layers at their own
        // index and makes the read of items[0] below valid.
        if (layerBounds.count == 0 && !AppendBounds(layerBounds, IxaRect(0, 0, 0, 0)))
            ThrowIfFailed(*this, kHostOutOfMemory);
        record->bounds = layerBounds.items[0];
        if (!layers.Add(record.get()))
            ThrowIfFailed(*this, kHostOutOfMemory);
        record.release();
    }

    int32_t item = 0;
    // Asked before the loop, because the loop selects layers and so changes the host's target.
    const HostError target = GetTargetProperty(HostCode("Lyr "), HostCode("ItmI"), &item, nullptr);
    // With a background the host's item numbers start one higher than the list's: item 3 is list
    // index 2 with a background and 3 without.
    if (!target)
        targetLayerIndex = hasBackground ? item - 1 : item;
    // With no layers above the background, a failed target query is the result; otherwise it is
    // ignored and targetLayerIndex stays -1.
    if (layerCount <= 0)
        return target;

    HostKey vectorMaskKey = 0, textShapeKey = 0;
    ThrowIfFailed(*this, control.StringIDToTypeID("vectorMask", &vectorMaskKey));
    ThrowIfFailed(*this, control.StringIDToTypeID("textShape", &textShapeKey));
    for (int32_t h = 1; h <= layerCount; ++h) {
        // Read before the layer is selected below, since SelectLayer may show it; the record must
        // hold the original state for hiding it again later.
        const int32_t visible = ReadIndexedFlag(uint32_t(h), HostCode("Lyr "), HostCode("Vsbl"));
        bool text = false;
        {
            qmPsDescriptor textLayer(false);
            HostKey textClass = 0;
            text = GetIndexedProperty(uint32_t(h), HostCode("Lyr "), HostCode("TxLr"), &textLayer.handle, &textClass) ==
                   kHostNoError;
        }
        qmPsDescriptor layer(false);
        ThrowIfFailed(*this, GetIndexedProperty(uint32_t(h), HostCode("Lyr "), 0, &layer.handle, nullptr));
        const bool adjustment = HasKey(layer.handle, HostCode("Adjs"));
        auto record = std::make_unique<qmPsLayer>();
        record->index = h;
        record->name = GetDescriptorName(layer.handle, "Layer");
        IxaRect bounds;
        if (!ReadBounds(*this, layer.handle, boundsKey, bounds))
            return kHostLayerWithoutBounds;
        if (!AppendBounds(layerBounds, bounds))
            ThrowIfFailed(*this, kHostOutOfMemory);
        record->bounds = bounds;
        record->visible = visible;
        record->userMask = ReadIndexedFlag(uint32_t(h), HostCode("Lyr "), HostCode("UsrM"));
        // Adjustment wins over text when both apply. Only plain pixel layers are selected and
        // asked for paths; the others keep -1 for both.
        record->kind = adjustment ? 2 : text ? 1 : 0;
        if (!adjustment && !text) {
            if (SelectLayer(h))
                currentLayerIndex = h;
            int32_t paths = 0;
            // Only whether the query succeeds matters here; the number of paths is not used.
            if (GetTargetProperty(HostCode("Dcmn"), HostCode("NmbP"), &paths, nullptr) == kHostNoError) {
                record->vectorMask = PathExists(vectorMaskKey);
                record->textShape = PathExists(textShapeKey);
            }
        }
        if (!layers.Add(record.get()))
            ThrowIfFailed(*this, kHostOutOfMemory);
        record.release();
    }
    return kHostNoError;
}

int32_t AutomationFilterData::FindProcessableLayer(int32_t start, bool requireVisible, bool excludeVectorMasked) const
{
    const int64_t count = int64_t(layers.Count());
    if (start >= 0 && start < count && qmPsLayer::IsProcessable(*layers[uint64_t(start)], requireVisible, excludeVectorMasked))
        return start;
    // Item 0 is skipped when it is just the placeholder. With three layers the search covers 0 to
    // 3 with a background and 1 to 3 without; a layerCount of -1 counts as none.
    const int32_t bottom = hasBackground ? 0 : 1;
    const int32_t entries = (hasBackground ? 1 : 0) + (layerCount > 0 ? layerCount : 0);
    for (int32_t i = bottom; i < bottom + entries && i < count; ++i) {
        if (qmPsLayer::IsProcessable(*layers[uint64_t(i)], requireVisible, excludeVectorMasked))
            return i;
    }
    return -1;
}

bool AutomationFilterData::IsLayerProcessable(int32_t index) const
{
    // Hidden layers are accepted, vector-masked ones are not.
    return index >= 0 && uint64_t(index) < layers.Count() && qmPsLayer::IsProcessable(*layers[uint64_t(index)], false, true);
}

string AutomationFilterData::GetLayerName(int32_t index) const
{
    if (index < 0 || uint64_t(index) >= layers.Count())
        return string("layer");
    return layers[uint64_t(index)]->name;
}

bool AutomationFilterData::SelectLayer(int32_t index)
{
    try {
        // Only a layer recorded as hidden is hidden again; one with unknown visibility (-1) is
        // left alone. Reselecting the same layer skips this, and the result of hiding is ignored.
        if (selectedLayerIndex != -1 && selectedLayerIndex != index && uint64_t(selectedLayerIndex) < layers.Count() &&
            layers[uint64_t(selectedLayerIndex)]->visible == 0)
            ShowLayer(selectedLayerIndex, false);
        // No host call selects "nothing": this only forgets the layer, after the step above has
        // put its visibility back.
        if (index == -1) {
            selectedLayerIndex = -1;
            return true;
        }
        // A document with only a background has no other layer to choose, so the host is not asked
        // and selectedLayerIndex stays unchanged.
        if (hasBackground && layerCount == 0)
            return true;
        if (currentLayerIndex == -1 && index == targetLayerIndex)
            ShowLayer(index, true);
        const HostError error = SelectByIndex(HostCode("Lyr "), uint32_t(index));
        // A reply with a message still selected the layer.
        if (error && error != -1)
            return false;
        selectedLayerIndex = index;
        return true;
    } catch (HostError) {
        return false;
    }
}

bool AutomationFilterData::SetCurrentLayer(int32_t index)
{
    if (!SelectLayer(index))
        return false;
    currentLayerIndex = index;
    return true;
}

bool AutomationFilterData::SelectColorChannels()
{
    bool all = true, first = true;
    for (uint64_t i = 0; i < channels.Count(); ++i) {
        if (channels[i]->alpha == 1)
            continue;
        // The call stands before "&& all" so that it still runs after an earlier failure. The
        // first colour channel replaces the selection and the later ones extend it.
        all = SelectChannel(int32_t(i + 1), !first) && all;
        first = false;
    }
    return all;
}

bool AutomationFilterData::SelectAlphaChannel(int32_t index)
{
    return SelectChannel(index + 1, false);
}

HostError ShowLayer(int32_t index, bool show)
{
    try {
        return PlayOnReference(show ? HostCode("Shw ") : HostCode("Hd  "), HostCode("Lyr "), index, false, true);
    } catch (HostError error) {
        return error;
    }
}

bool SelectChannel(int32_t index, bool extend)
{
    try {
        const HostError error = PlayOnReference(HostCode("slct"), HostCode("Chnl"), index, extend, false);
        // -1 also covers a play that returned no reply at all.
        return error == kHostNoError || error == -1;
    } catch (HostError) {
        return false;
    }
}

void RestoreLayerSelection(AutomationFilterData& context)
{
    // The order matters: selecting the target first makes it the remembered layer, so the -1 call
    // after it can hide it again if it was hidden, while the host's selection stays on it.
    if (context.SelectLayer(context.targetLayerIndex))
        context.currentLayerIndex = context.targetLayerIndex;
    if (context.SelectLayer(-1))
        context.currentLayerIndex = -1;
}

void RestoreChannelSelection(AutomationFilterData& context)
{
    bool first = true;
    for (uint64_t i = 0; i < context.channels.Count(); ++i) {
        // Unknown visibility (-1) is treated as visible. Flags 1, 0, 1 select host channel 1 alone
        // and then add channel 3; failures are ignored.
        if (context.channels[i]->visible == 0)
            continue;
        SelectChannel(int32_t(i + 1), !first);
        first = false;
    }
}

HostError AutomationFilterData::ProbeLayerFilterable(int32_t index)
{
    // The description is discarded; only the error of the play is of interest.
    BridgeImageInfo scratch{};
    scratch.format = PixelFormat();
    const HostError error = PlayBridgeCommand(kBridgeLayerInfo, &scratch);
    if (error == kHostCannotFilterLayer && index >= 0) {
        // Kind 3 makes IsProcessable reject the layer from now on. A negative index only asks the
        // host and marks nothing.
        if (qmPsLayer* layer = layers.Get(uint64_t(index)))
            layer->kind = 3;
    }
    return error;
}

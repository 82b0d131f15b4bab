#include "platform/simhost/sim_host.h"

#include "platform/host_property_suite.h"

#include "platform/mem_handle.h"
#include "platform/simhost/sim_bridge.h"
#include "platform/simhost/sim_events.h"
#include "platform/simhost/sim_objects.h"

#include <cstring>

namespace simhost {
namespace {

SimHost* s_current = nullptr;

SimHost& Host()
{
    return *s_current;
}

std::u16string Utf8ToUtf16(const std::string& text, bool& ok)
{
    std::u16string out;
    ok = true;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t extra = 0;
        if (c < 0x80)
            code = c;
        else if ((c & 0xE0) == 0xC0)
            code = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0)
            code = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0)
            code = c & 0x07, extra = 3;
        else
            return ok = false, out;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return ok = false, out;
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size())
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// ---- Descriptors --------------------------------------------------------------------------------

bool LiveDescriptor(HostDescriptor descriptor)
{
    return descriptor && Host().IsLive("descriptor", descriptor);
}

HostDescriptor NewTrackedDescriptor(const HostDescriptorObject* from = nullptr)
{
    auto* made = from ? new HostDescriptorObject(*from) : new HostDescriptorObject;
    Host().Track("descriptor", made);
    return made;
}

HostError DescMake(HostDescriptor* descriptor)
{
    if (!descriptor)
        return kHostParamError;
    *descriptor = NewTrackedDescriptor();
    return kHostNoError;
}

HostError DescFree(HostDescriptor descriptor)
{
    if (!descriptor || !Host().Untrack("descriptor", descriptor))
        return kHostParamError;
    delete descriptor;
    return kHostNoError;
}

HostError DescGetType(HostDescriptor descriptor, HostKey key, HostKey* type)
{
    if (!LiveDescriptor(descriptor) || !type)
        return kHostParamError;
    const SimValue* value = descriptor->Find(key);
    if (!value)
        return kSimNoSuchObject;
    *type = value->type;
    return kHostNoError;
}

HostError DescHasKey(HostDescriptor descriptor, HostKey key, uint8_t* hasKey)
{
    if (!LiveDescriptor(descriptor) || !hasKey)
        return kHostParamError;
    *hasKey = descriptor->Find(key) ? 1 : 0;
    return kHostNoError;
}

HostError Put(HostDescriptor descriptor, HostKey key, SimValue value)
{
    if (!LiveDescriptor(descriptor))
        return kHostParamError;
    descriptor->Put(key, std::move(value));
    return kHostNoError;
}

SimValue Typed(const char (&type)[5])
{
    SimValue value;
    value.type = HostCode(type);
    return value;
}

HostError PutInteger(HostDescriptor d, HostKey key, int32_t v)
{
    SimValue value = Typed("long");
    value.integer = v;
    return Put(d, key, value);
}
HostError PutInteger64(HostDescriptor d, HostKey key, int64_t v)
{
    SimValue value = Typed("comp");
    value.integer = v;
    return Put(d, key, value);
}
HostError PutFloat(HostDescriptor d, HostKey key, double v)
{
    SimValue value = Typed("doub");
    value.number = v;
    return Put(d, key, value);
}
HostError PutUnitFloat(HostDescriptor d, HostKey key, HostKey unit, double v)
{
    SimValue value = Typed("UntF");
    value.first = unit;
    value.number = v;
    return Put(d, key, value);
}
HostError PutString(HostDescriptor d, HostKey key, const char* text)
{
    if (!text)
        return kHostParamError;
    SimValue value = Typed("TEXT");
    value.bytes = text;
    return Put(d, key, value);
}
HostError PutBoolean(HostDescriptor d, HostKey key, uint8_t v)
{
    SimValue value = Typed("bool");
    value.integer = v ? 1 : 0;
    return Put(d, key, value);
}
HostError PutList(HostDescriptor d, HostKey key, HostList list)
{
    if (!list || !Host().IsLive("list", list))
        return kHostParamError;
    SimValue value = Typed("VlLs");
    value.list = std::make_shared<HostListObject>(*list);
    return Put(d, key, value);
}
HostError PutObjectTyped(HostDescriptor d, HostKey key, HostKey cls, HostDescriptor object, const char (&type)[5])
{
    if (!LiveDescriptor(object))
        return kHostParamError;
    SimValue value = Typed(type);
    value.first = cls;
    value.object = std::make_shared<HostDescriptorObject>(*object);
    return Put(d, key, value);
}
HostError PutObject(HostDescriptor d, HostKey key, HostKey cls, HostDescriptor object)
{
    return PutObjectTyped(d, key, cls, object, "Objc");
}
HostError PutGlobalObject(HostDescriptor d, HostKey key, HostKey cls, HostDescriptor object)
{
    return PutObjectTyped(d, key, cls, object, "GlbO");
}
HostError PutEnumerated(HostDescriptor d, HostKey key, HostKey type, HostKey v)
{
    SimValue value = Typed("enum");
    value.first = type;
    value.second = v;
    return Put(d, key, value);
}
HostError PutReference(HostDescriptor d, HostKey key, HostReference reference)
{
    if (!reference || !Host().IsLive("reference", reference))
        return kHostParamError;
    SimValue value = Typed("obj ");
    value.reference = std::make_shared<HostReferenceObject>(*reference);
    return Put(d, key, value);
}
HostError PutClass(HostDescriptor d, HostKey key, HostKey cls)
{
    SimValue value = Typed("type");
    value.first = cls;
    return Put(d, key, value);
}
HostError PutGlobalClass(HostDescriptor d, HostKey key, HostKey cls)
{
    SimValue value = Typed("GlbC");
    value.first = cls;
    return Put(d, key, value);
}
HostError PutAlias(HostDescriptor d, HostKey key, HostHandle alias)
{
    if (!alias)
        return kHostParamError;
    SimValue value = Typed("alis");
    value.bytes.assign(*alias, size_t(platform::GetMemHandleSize(alias)));
    return Put(d, key, value);
}
HostError PutData(HostDescriptor d, HostKey key, int32_t length, const void* data)
{
    if (length < 0 || (length > 0 && !data))
        return kHostParamError;
    SimValue value = Typed("tdta");
    value.bytes.assign(static_cast<const char*>(data), size_t(length));
    return Put(d, key, value);
}

HostKey CodeOf(const char* text)
{
    return (HostKey(uint8_t(text[0])) << 24) | (HostKey(uint8_t(text[1])) << 16) | (HostKey(uint8_t(text[2])) << 8) |
           HostKey(uint8_t(text[3]));
}

// The value under a key when it has one of the given types.
HostError Find(HostDescriptor d, HostKey key, std::initializer_list<const char*> types, const SimValue*& value)
{
    if (!LiveDescriptor(d))
        return kHostParamError;
    value = d->Find(key);
    if (!value)
        return kSimNoSuchObject;
    for (const char* type : types) {
        if (value->type == CodeOf(type))
            return kHostNoError;
    }
    return kHostParamError;
}

HostError GetInteger(HostDescriptor d, HostKey key, int32_t* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"long"}, value);
    if (error == kHostNoError && out)
        *out = int32_t(value->integer);
    return error ? error : out ? kHostNoError : kHostParamError;
}
HostError GetInteger64(HostDescriptor d, HostKey key, int64_t* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"comp", "long"}, value);
    if (error == kHostNoError && out)
        *out = value->integer;
    return error ? error : out ? kHostNoError : kHostParamError;
}
HostError GetFloat(HostDescriptor d, HostKey key, double* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"doub"}, value);
    if (error == kHostNoError && out)
        *out = value->number;
    return error ? error : out ? kHostNoError : kHostParamError;
}
HostError GetUnitFloat(HostDescriptor d, HostKey key, HostKey* unit, double* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"UntF"}, value);
    if (error)
        return error;
    if (unit)
        *unit = value->first;
    if (out)
        *out = value->number;
    return kHostNoError;
}
HostError GetStringLength(HostDescriptor d, HostKey key, uint32_t* length)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"TEXT"}, value);
    if (error == kHostNoError && length)
        *length = uint32_t(value->bytes.size());
    return error ? error : length ? kHostNoError : kHostParamError;
}
HostError GetString(HostDescriptor d, HostKey key, char* text, uint32_t maxLength)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"TEXT"}, value);
    if (error)
        return error;
    if (!text || maxLength == 0)
        return kHostParamError;
    // Exactly what fits, as a real host does: the final zero always lands inside the buffer the
    // caller claims to have, so a caller that claims too much is caught by the memory checker.
    const size_t copied = std::min<size_t>(value->bytes.size(), maxLength - 1);
    std::memcpy(text, value->bytes.data(), copied);
    text[copied] = '\0';
    return kHostNoError;
}
HostError GetBoolean(HostDescriptor d, HostKey key, uint8_t* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"bool"}, value);
    if (error == kHostNoError && out)
        *out = value->integer ? 1 : 0;
    return error ? error : out ? kHostNoError : kHostParamError;
}
HostError GetList(HostDescriptor d, HostKey key, HostList* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"VlLs"}, value);
    if (error)
        return error;
    if (!out)
        return kHostParamError;
    *out = new HostListObject(*value->list);
    Host().Track("list", *out);
    return kHostNoError;
}
HostError GetObjectTyped(HostDescriptor d, HostKey key, HostKey* cls, HostDescriptor* out, const char* type)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {type}, value);
    if (error)
        return error;
    if (!out)
        return kHostParamError;
    if (cls)
        *cls = value->first;
    *out = NewTrackedDescriptor(value->object.get());
    return kHostNoError;
}
HostError GetObject(HostDescriptor d, HostKey key, HostKey* cls, HostDescriptor* out)
{
    return GetObjectTyped(d, key, cls, out, "Objc");
}
HostError GetGlobalObject(HostDescriptor d, HostKey key, HostKey* cls, HostDescriptor* out)
{
    return GetObjectTyped(d, key, cls, out, "GlbO");
}
HostError GetEnumerated(HostDescriptor d, HostKey key, HostKey* type, HostKey* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"enum"}, value);
    if (error)
        return error;
    if (type)
        *type = value->first;
    if (out)
        *out = value->second;
    return kHostNoError;
}
HostError GetReference(HostDescriptor d, HostKey key, HostReference* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"obj "}, value);
    if (error)
        return error;
    if (!out)
        return kHostParamError;
    *out = new HostReferenceObject(*value->reference);
    Host().Track("reference", *out);
    return kHostNoError;
}
HostError GetClass(HostDescriptor d, HostKey key, HostKey* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"type", "GlbC"}, value);
    if (error == kHostNoError && out)
        *out = value->first;
    return error ? error : out ? kHostNoError : kHostParamError;
}
HostError GetGlobalClass(HostDescriptor d, HostKey key, HostKey* out)
{
    return GetClass(d, key, out);
}
HostError GetAlias(HostDescriptor d, HostKey key, HostHandle* out)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"alis", "Pth "}, value);
    if (error)
        return error;
    if (!out)
        return kHostParamError;
    *out = platform::NewMemHandle(int32_t(value->bytes.size()));
    if (!*out)
        return kHostOutOfMemory;
    std::memcpy(**out, value->bytes.data(), value->bytes.size());
    Host().Track("handle", *out);
    return kHostNoError;
}
HostError GetDataLength(HostDescriptor d, HostKey key, int32_t* length)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"tdta"}, value);
    if (error == kHostNoError && length)
        *length = int32_t(value->bytes.size());
    return error ? error : length ? kHostNoError : kHostParamError;
}
HostError GetData(HostDescriptor d, HostKey key, void* data)
{
    const SimValue* value = nullptr;
    const HostError error = Find(d, key, {"tdta"}, value);
    if (error)
        return error;
    if (!data && !value->bytes.empty())
        return kHostParamError;
    std::memcpy(data, value->bytes.data(), value->bytes.size());
    return kHostNoError;
}

// A handle holds a private copy of the descriptor: its address, which only this host reads back.
HostError AsHandle(HostDescriptor d, HostHandle* out)
{
    if (!LiveDescriptor(d) || !out)
        return kHostParamError;
    HostHandle handle = platform::NewMemHandle(int32_t(sizeof(HostDescriptorObject*)));
    if (!handle)
        return kHostOutOfMemory;
    HostDescriptorObject* copy = Host().KeepFlattened(*d);
    std::memcpy(*handle, &copy, sizeof(copy));
    Host().Track("handle", handle);
    *out = handle;
    return kHostNoError;
}
HostError HandleToDescriptor(HostHandle handle, HostDescriptor* out)
{
    if (!handle || !out || !Host().IsLive("handle", handle) ||
        platform::GetMemHandleSize(handle) != int32_t(sizeof(HostDescriptorObject*)))
        return kHostParamError;
    HostDescriptorObject* copy = nullptr;
    std::memcpy(&copy, *handle, sizeof(copy));
    *out = NewTrackedDescriptor(copy);
    return kHostNoError;
}

const HostDescriptorSuite kDescriptorSuite = {
    DescMake, DescFree, DescGetType, DescHasKey, PutInteger, PutInteger64, PutFloat, PutUnitFloat,
    PutString, PutBoolean, PutList, PutObject, PutGlobalObject, PutEnumerated, PutReference, PutClass,
    PutGlobalClass, PutAlias, PutData, GetInteger, GetInteger64, GetFloat, GetUnitFloat, GetStringLength,
    GetString, GetBoolean, GetList, GetObject, GetGlobalObject, GetEnumerated, GetReference, GetClass,
    GetGlobalClass, GetAlias, GetDataLength, GetData, AsHandle, HandleToDescriptor,
};

// ---- References ---------------------------------------------------------------------------------

bool LiveReference(HostReference reference)
{
    return reference && Host().IsLive("reference", reference);
}

HostError RefMake(HostReference* reference)
{
    if (!reference)
        return kHostParamError;
    if (const HostError refused = Host().Refusal("reference")) {
        Host().Log("reference: refused " + std::to_string(refused));
        return refused;
    }
    *reference = new HostReferenceObject;
    Host().Track("reference", *reference);
    return kHostNoError;
}
HostError RefFree(HostReference reference)
{
    if (!reference || !Host().Untrack("reference", reference))
        return kHostParamError;
    delete reference;
    return kHostNoError;
}
HostError AddPart(HostReference reference, SimReferencePart part)
{
    if (!LiveReference(reference))
        return kHostParamError;
    reference->parts.push_back(std::move(part));
    return kHostNoError;
}
HostError RefPutClass(HostReference r, HostKey cls)
{
    SimReferencePart part;
    part.form = SimReferencePart::Class;
    part.desiredClass = cls;
    return AddPart(r, part);
}
HostError RefPutEnumerated(HostReference r, HostKey cls, HostKey type, HostKey value)
{
    SimReferencePart part;
    part.form = SimReferencePart::Enumerated;
    part.desiredClass = cls, part.first = type, part.second = value;
    return AddPart(r, part);
}
HostError RefPutIndex(HostReference r, HostKey cls, uint32_t index)
{
    SimReferencePart part;
    part.form = SimReferencePart::Index;
    part.desiredClass = cls, part.number = index;
    return AddPart(r, part);
}
HostError RefPutIdentifier(HostReference r, HostKey cls, uint32_t identifier)
{
    SimReferencePart part;
    part.form = SimReferencePart::Identifier;
    part.desiredClass = cls, part.number = identifier;
    return AddPart(r, part);
}
HostError RefPutName(HostReference r, HostKey cls, const char* name)
{
    if (!name)
        return kHostParamError;
    SimReferencePart part;
    part.form = SimReferencePart::Name;
    part.desiredClass = cls, part.name = name;
    return AddPart(r, part);
}
HostError RefPutProperty(HostReference r, HostKey cls, HostKey property)
{
    SimReferencePart part;
    part.form = SimReferencePart::Property;
    part.desiredClass = cls, part.first = property;
    return AddPart(r, part);
}

const HostReferenceSuite kReferenceSuite = {
    RefMake, RefFree, RefPutClass, RefPutEnumerated, RefPutIndex, RefPutIdentifier, RefPutName, RefPutProperty,
};

// ---- Lists ----------------------------------------------------------------------------------------

bool LiveList(HostList list)
{
    return list && Host().IsLive("list", list);
}
HostError ListMake(HostList* list)
{
    if (!list)
        return kHostParamError;
    *list = new HostListObject;
    Host().Track("list", *list);
    return kHostNoError;
}
HostError ListFree(HostList list)
{
    if (!list || !Host().Untrack("list", list))
        return kHostParamError;
    delete list;
    return kHostNoError;
}
HostError ListGetCount(HostList list, uint32_t* count)
{
    if (!LiveList(list) || !count)
        return kHostParamError;
    *count = uint32_t(list->items.size());
    return kHostNoError;
}
HostError ListPutReference(HostList list, HostReference reference)
{
    if (!LiveList(list) || !LiveReference(reference))
        return kHostParamError;
    SimValue value = Typed("obj ");
    value.reference = std::make_shared<HostReferenceObject>(*reference);
    list->items.push_back(value);
    return kHostNoError;
}
HostError ListGetReference(HostList list, uint32_t index, HostReference* reference)
{
    if (!LiveList(list) || !reference || index >= list->items.size() || !list->items[index].reference)
        return kHostParamError;
    *reference = new HostReferenceObject(*list->items[index].reference);
    Host().Track("reference", *reference);
    return kHostNoError;
}
HostError ListPutInteger(HostList list, int32_t v)
{
    if (!LiveList(list))
        return kHostParamError;
    SimValue value = Typed("long");
    value.integer = v;
    list->items.push_back(value);
    return kHostNoError;
}
HostError ListGetInteger(HostList list, uint32_t index, int32_t* v)
{
    if (!LiveList(list) || !v || index >= list->items.size() || list->items[index].type != HostCode("long"))
        return kHostParamError;
    *v = int32_t(list->items[index].integer);
    return kHostNoError;
}

const HostListSuite kListSuite = {
    ListMake, ListFree, ListGetCount, ListPutReference, ListGetReference, ListPutInteger, ListGetInteger,
};

// ---- The document's objects as descriptors ----------------------------------------------------------

SimValue UnitValue(const char (&unit)[5], double number)
{
    SimValue value = Typed("UntF");
    value.first = HostCode(unit);
    value.number = number;
    return value;
}
SimValue TextValue(const std::string& text)
{
    SimValue value = Typed("TEXT");
    value.bytes = text;
    return value;
}
SimValue IntegerValue(int64_t number)
{
    SimValue value = Typed("long");
    value.integer = number;
    return value;
}
SimValue BoolValue(bool flag)
{
    SimValue value = Typed("bool");
    value.integer = flag ? 1 : 0;
    return value;
}

HostKey ModeCode(const std::string& mode)
{
    if (mode == "gray")
        return HostCode("Grys");
    if (mode == "cmyk")
        return HostCode("CMYM");
    if (mode == "lab")
        return HostCode("LbCM");
    if (mode == "indexed")
        return HostCode("IndC");
    if (mode == "bitmap")
        return HostCode("BtmM");
    return HostCode("RGBC");
}

// The host's layer index (0 = background) as a position in the model, or -1.
int32_t LayerPosition(const SimDocument& document, int64_t index)
{
    const int64_t position = document.hasBackground ? index : index - 1;
    return position >= 0 && position < int64_t(document.layers.size()) ? int32_t(position) : -1;
}

std::unique_ptr<HostDescriptorObject> LayerDescriptor(SimHost& host, int32_t position)
{
    const SimDocument& document = host.Document();
    const SimLayer& layer = document.layers[size_t(position)];
    auto descriptor = std::make_unique<HostDescriptorObject>();
    // Item indexes count from 1 at the bottom, the background included.
    descriptor->Put(HostCode("Nm  "), TextValue(layer.name));
    descriptor->Put(HostCode("ItmI"), IntegerValue(position + 1));
    descriptor->Put(HostCode("Vsbl"), BoolValue(layer.visible));
    descriptor->Put(HostCode("Bckg"), BoolValue(document.hasBackground && position == 0));
    auto bounds = std::make_shared<HostDescriptorObject>();
    bounds->Put(HostCode("Left"), UnitValue("#Pxl", layer.x));
    bounds->Put(HostCode("Top "), UnitValue("#Pxl", layer.y));
    bounds->Put(HostCode("Rght"), UnitValue("#Pxl", double(layer.x) + layer.width));
    bounds->Put(HostCode("Btom"), UnitValue("#Pxl", double(layer.y) + layer.height));
    SimValue boundsValue = Typed("Objc");
    boundsValue.first = HostCode("Rctn");
    boundsValue.object = bounds;
    if (layer.hasBounds)
        descriptor->Put(host.TypeIDFor("bounds"), boundsValue);
    const int32_t kind = layer.kind == "text" ? 3 : layer.kind == "adjustment" ? 2 : 1;
    descriptor->Put(host.TypeIDFor("layerKind"), IntegerValue(kind));
    descriptor->Put(host.TypeIDFor("hasUserMask"), BoolValue(layer.userMask));
    descriptor->Put(host.TypeIDFor("hasVectorMask"), BoolValue(layer.vectorMask));
    // Only what the layer has: a get of 'TxLr' or 'UsrM' on a layer without it fails.
    if (layer.kind == "text") {
        SimValue text = Typed("Objc");
        text.first = HostCode("TxLr");
        text.object = std::make_shared<HostDescriptorObject>();
        text.object->Put(HostCode("Txt "), TextValue(layer.name));
        descriptor->Put(HostCode("TxLr"), text);
    }
    if (layer.kind == "adjustment") {
        SimValue adjustments = Typed("VlLs");
        adjustments.list = std::make_shared<HostListObject>();
        descriptor->Put(HostCode("Adjs"), adjustments);
    }
    if (layer.userMask)
        descriptor->Put(HostCode("UsrM"), BoolValue(true));
    return descriptor;
}

std::unique_ptr<HostDescriptorObject> DocumentDescriptor(SimHost& host)
{
    const SimDocument& document = host.Document();
    auto descriptor = std::make_unique<HostDescriptorObject>();
    descriptor->Put(HostCode("Nm  "), TextValue(document.name));
    descriptor->Put(HostCode("Wdth"), UnitValue("#Pxl", document.width));
    descriptor->Put(HostCode("Hght"), UnitValue("#Pxl", document.height));
    descriptor->Put(HostCode("Rslt"), UnitValue("#Rsl", document.resolution));
    SimValue mode = Typed("enum");
    mode.first = HostCode("ClrS");
    mode.second = ModeCode(document.mode);
    descriptor->Put(HostCode("Md  "), mode);
    descriptor->Put(HostCode("Dpth"), IntegerValue(document.depth));
    const int64_t layers = int64_t(document.layers.size()) - (document.hasBackground ? 1 : 0);
    descriptor->Put(HostCode("NmbL"), IntegerValue(layers));
    descriptor->Put(host.TypeIDFor("hasBackgroundLayer"), BoolValue(document.hasBackground));
    descriptor->Put(host.TypeIDFor("numberOfChannels"), IntegerValue(int64_t(document.channels.size())));
    descriptor->Put(HostCode("NmbO"), IntegerValue(int64_t(document.channels.size())));
    // Each vector mask and each text layer's shape is a path of the document.
    int64_t paths = 0;
    for (const SimLayer& layer : document.layers)
        paths += (layer.vectorMask ? 1 : 0) + (layer.kind == "text" ? 1 : 0);
    descriptor->Put(HostCode("NmbP"), IntegerValue(paths));
    descriptor->Put(HostCode("ItmI"), IntegerValue(1));
    return descriptor;
}

std::unique_ptr<HostDescriptorObject> ChannelDescriptor(const SimDocument& document, size_t position)
{
    const SimChannel& channel = document.channels[position];
    auto descriptor = std::make_unique<HostDescriptorObject>();
    descriptor->Put(HostCode("Nm  "), TextValue(channel.name));
    descriptor->Put(HostCode("ItmI"), IntegerValue(int64_t(position) + 1));
    descriptor->Put(HostCode("Vsbl"), BoolValue(channel.visible));
    descriptor->Put(HostCode("ChnN"), TextValue(channel.name));
    if (channel.alpha)
        descriptor->Put(HostCode("AChn"), BoolValue(true));
    return descriptor;
}

// The object a reference names, as a new descriptor; null when the document has no such object.
std::unique_ptr<HostDescriptorObject> Resolve(SimHost& host, const HostReferenceObject& reference)
{
    const SimDocument& document = host.Document();
    for (const SimReferencePart& part : reference.parts) {
        if (part.form == SimReferencePart::Property)
            continue;
        const bool target = part.form == SimReferencePart::Enumerated && part.second == HostCode("Trgt");
        const bool byIndex = part.form == SimReferencePart::Index;
        if (part.desiredClass == HostCode("Dcmn")) {
            if (target || (byIndex && part.number == 1))
                return DocumentDescriptor(host);
            return nullptr;
        }
        if (part.desiredClass == HostCode("Lyr ")) {
            const int32_t position =
                target ? LayerPosition(document, document.target) : byIndex ? LayerPosition(document, part.number) : -1;
            return position < 0 ? nullptr : LayerDescriptor(host, position);
        }
        if (part.desiredClass == HostCode("BckL")) {
            // Asked for its 'Bckg', the host answers the background layer whole, or that there is none.
            bool askedBackground = false;
            for (const SimReferencePart& property : reference.parts)
                askedBackground = askedBackground || (property.form == SimReferencePart::Property &&
                                                      property.first == HostCode("Bckg"));
            if (document.hasBackground)
                return LayerDescriptor(host, 0);
            if (!askedBackground)
                return nullptr;
            auto none = std::make_unique<HostDescriptorObject>();
            none->Put(HostCode("Bckg"), BoolValue(false));
            return none;
        }
        if (part.desiredClass == HostCode("Path")) {
            // The target layer's vector mask or text shape, when it has one.
            const int32_t position = LayerPosition(document, document.target);
            if (part.form != SimReferencePart::Enumerated || position < 0)
                return nullptr;
            const SimLayer& layer = document.layers[size_t(position)];
            const bool has = (part.second == host.TypeIDFor("vectorMask") && layer.vectorMask) ||
                             (part.second == host.TypeIDFor("textShape") && layer.kind == "text");
            if (!has)
                return nullptr;
            auto path = std::make_unique<HostDescriptorObject>();
            path->Put(HostCode("Nm  "), TextValue(layer.name + (layer.vectorMask ? " Vector Mask" : " Shape")));
            return path;
        }
        if (part.desiredClass == HostCode("Gd  ")) {
            if (!byIndex || part.number < 1 || part.number > document.guides.size())
                return nullptr;
            const SimGuide& guide = document.guides[part.number - 1];
            auto descriptor = std::make_unique<HostDescriptorObject>();
            descriptor->Put(HostCode("Cnt "), IntegerValue(int64_t(document.guides.size())));
            descriptor->Put(HostCode("ItmI"), IntegerValue(part.number));
            descriptor->Put(HostCode("Pstn"), guide.percent ? UnitValue("#Prc", guide.position)
                                                            : UnitValue("#Pxl", guide.position));
            SimValue orientation = Typed("enum");
            orientation.first = HostCode("Ornt");
            orientation.second = guide.horizontal ? HostCode("Hrzn") : HostCode("Vrtc");
            descriptor->Put(HostCode("Ornt"), orientation);
            return descriptor;
        }
        if (part.desiredClass == HostCode("Chnl")) {
            if (byIndex && part.number >= 1 && part.number <= document.channels.size())
                return ChannelDescriptor(document, part.number - 1);
            return nullptr;
        }
        return nullptr;  // paths and everything else: the model has none
    }
    return nullptr;
}

// ---- Action control ---------------------------------------------------------------------------------

// The references under 'null': one reference, or a list of them.
std::vector<HostReferenceObject> Targets(HostDescriptor descriptor)
{
    std::vector<HostReferenceObject> targets;
    if (!descriptor)
        return targets;
    const SimValue* value = descriptor->Find(HostCode("null"));
    if (!value)
        return targets;
    if (value->reference)
        targets.push_back(*value->reference);
    if (value->list) {
        for (const SimValue& item : value->list->items) {
            if (item.reference)
                targets.push_back(*item.reference);
        }
    }
    return targets;
}

// The model position a layer or channel reference names, or -1.
int32_t PositionOf(const SimDocument& document, const HostReferenceObject& reference, HostKey cls)
{
    for (const SimReferencePart& part : reference.parts) {
        if (part.desiredClass != cls)
            continue;
        if (part.form == SimReferencePart::Index)
            return cls == HostCode("Lyr ") ? LayerPosition(document, part.number) : int32_t(part.number) - 1;
        if (part.form == SimReferencePart::Enumerated && cls == HostCode("Lyr "))
            return LayerPosition(document, document.target);
        if (part.form == SimReferencePart::Name && cls == HostCode("Lyr ")) {
            for (size_t i = 0; i < document.layers.size(); ++i) {
                if (document.layers[i].name == part.name)
                    return int32_t(i);
            }
        }
    }
    return -1;
}

HostError Play(HostKey event, HostDescriptor descriptor, int32_t dialogOption, HostDescriptor* reply)
{
    SimHost& host = Host();
    host.Count("play");
    const bool bridge = event == host.TypeIDFor(kBridgeEventID);
    const std::string name = bridge ? "bridge" : CodeText(event);
    host.PlayedMutable().push_back(name);
    if (reply)
        *reply = nullptr;
    if (descriptor && !LiveDescriptor(descriptor))
        return kHostParamError;
    if (const HostError refused = host.Refusal(name)) {
        host.Log("play '" + name + "': refused " + std::to_string(refused));
        return refused;
    }
    if (host.CancelsLeft() > 0) {
        --host.CancelsLeft();
        host.Log("play '" + name + "': cancelled");
        return kHostUserCanceled;
    }
    std::unique_ptr<HostDescriptorObject> answer = std::make_unique<HostDescriptorObject>();
    SimDocument& document = host.Document();
    const std::string described = descriptor ? DescribeDescriptor(host, *descriptor) : "{}";
    if (bridge) {
        if (!host.Options().bridgeFolder.empty()) {
            const HostError error = PlayBridge(host, descriptor, *answer);
            if (error)
                return error;
        } else if (!host.Options().bridgeInstalled) {
            host.Log("play 'bridge': no such event");
            return kSimEventNotHandled;
        }
        if (host.Options().bridgeFolder.empty()) {
            SimValue status = Typed("enum");
            status.first = HostCode("TRsl");
            status.second = HostCode("OK  ");
            answer->Put(HostCode("Rslt"), status);
        }
        std::string command = "none";
        if (descriptor) {
            if (const SimValue* cmd = descriptor->Find(HostCode("Cmd ")))
                command = CodeText(cmd->second);
        }
        host.Log("play 'bridge' command '" + command + "'");
    } else if (event == HostCode("slct")) {
        const std::vector<HostReferenceObject> targets = Targets(descriptor);
        if (targets.empty())
            return kSimNoSuchObject;
        const int32_t layer = PositionOf(document, targets[0], HostCode("Lyr "));
        const int32_t channel = PositionOf(document, targets[0], HostCode("Chnl"));
        if (layer < 0 && (channel < 0 || channel >= int32_t(document.channels.size()))) {
            host.Log("play 'slct' " + described + ": no such object");
            return kSimNoSuchObject;
        }
        if (layer >= 0) {
            document.target = document.hasBackground ? layer : layer + 1;
            document.currentChannel = -1;
        } else {
            // Edits go to an extra channel once it is current; colour channels edit the layer.
            document.currentChannel = channel >= document.ColourChannelCount() ? channel : -1;
        }
        host.Log("play 'slct' " + described);
        if (!host.Options().selectMessage.empty())
            answer->Put(HostCode("Msge"), TextValue(host.Options().selectMessage));
    } else if (event == HostCode("Shw ") || event == HostCode("Hd  ")) {
        const bool show = event == HostCode("Shw ");
        for (const HostReferenceObject& target : Targets(descriptor)) {
            const int32_t layer = PositionOf(document, target, HostCode("Lyr "));
            if (layer >= 0)
                document.layers[size_t(layer)].visible = show;
        }
        host.Log(std::string("play '") + (show ? "Shw " : "Hd  ") + "' " + described);
    } else if (IsDocumentEvent(event)) {
        std::string note;
        const HostError error = PlayDocumentEvent(host, event, descriptor, note);
        if (error) {
            host.Log("play '" + name + "' " + described + ": failed " + std::to_string(error) + " (" + note + ")");
            return error;
        }
        host.Log("play '" + name + "' " + described + ": " + note);
    } else {
        host.Log("play '" + name + "': no such event");
        return kSimEventNotHandled;
    }
    if (reply) {
        *reply = answer.release();
        host.Track("descriptor", *reply);
    }
    return kHostNoError;
}

HostError Get(HostDescriptor* result, HostReference reference)
{
    SimHost& host = Host();
    host.Count("get");
    if (!result || !LiveReference(reference))
        return kHostParamError;
    *result = nullptr;
    if (const HostError refused = host.Refusal("get")) {
        host.Log("get: refused " + std::to_string(refused));
        return refused;
    }
    std::string what = "?";
    for (const SimReferencePart& part : reference->parts) {
        if (part.form != SimReferencePart::Property) {
            what = CodeText(part.desiredClass);
            break;
        }
    }
    // A refusal for one class ("get:Chnl") leaves the other gets alone.
    if (const HostError refused = host.Refusal("get:" + what)) {
        host.Log("get '" + what + "': refused " + std::to_string(refused));
        return refused;
    }
    std::unique_ptr<HostDescriptorObject> object = Resolve(host, *reference);
    if (!object) {
        host.Log("get '" + what + "': no such object");
        return kSimNoSuchObject;
    }
    // A property part narrows the answer to that one key; the background's 'Bckg' is answered with
    // the background layer whole (or that there is none).
    for (const SimReferencePart& part : reference->parts) {
        if (part.form == SimReferencePart::Property && !(what == "BckL" && part.first == HostCode("Bckg"))) {
            const SimValue* value = object->Find(part.first);
            if (!value) {
                host.Log("get '" + what + "' '" + CodeText(part.first) + "': no such property");
                return kSimNoSuchObject;
            }
            auto narrowed = std::make_unique<HostDescriptorObject>();
            narrowed->Put(part.first, *value);
            object = std::move(narrowed);
            break;
        }
    }
    host.Log("get '" + what + "'");
    *result = object.release();
    host.Track("descriptor", *result);
    return kHostNoError;
}

HostError StringIDToTypeID(const char* stringID, HostKey* typeID)
{
    if (!stringID || !typeID)
        return kHostParamError;
    *typeID = Host().TypeIDFor(stringID);
    return kHostNoError;
}

HostError SuspendHistory(HostReference document, HostHistoryCallback callback, void* context, HostZString name)
{
    SimHost& host = Host();
    host.Count("history");
    if (!LiveReference(document) || !callback)
        return kHostParamError;
    if (const HostError refused = host.Refusal("history")) {
        host.Log("history: refused " + std::to_string(refused));
        return refused;
    }
    const std::string step = name && host.IsLive("zstring", name) ? Utf16ToUtf8(name->text) : std::string();
    host.Log("history \"" + step + "\"");
    host.HistoryStepsMutable().push_back(step);
    callback(context);
    return kHostNoError;
}

const HostControlSuite kControlSuite = {Play, Get, StringIDToTypeID, SuspendHistory};

// ---- UI hooks and Unicode strings -------------------------------------------------------------------

HostZString NewString(const std::u16string& text)
{
    auto* string = new HostStringObject{text};
    Host().Track("zstring", string);
    return string;
}

HostError GetPluginName(void* pluginRef, HostZString* name)
{
    SimHost& host = Host();
    host.Count("name");
    if (!name)
        return kHostParamError;
    if (const HostError refused = host.Refusal("name")) {
        host.Log("name: refused " + std::to_string(refused));
        return refused;
    }
    if (pluginRef != host.PluginRef())
        return kHostParamError;
    host.Log("name");
    *name = NewString(u"Magnora Pro 7\u2026");
    return kHostNoError;
}

const HostUIHooksSuite kUIHooksSuite = {GetPluginName};

HostError ZMake(const char* text, size_t length, HostZString* string)
{
    if (!text || !string)
        return kHostParamError;
    if (const HostError refused = Host().Refusal("zstring"))
        return refused;
    bool ok = false;
    const std::u16string converted = Utf8ToUtf16(std::string(text, length), ok);
    if (!ok)
        return kHostParamError;
    *string = NewString(converted);
    return kHostNoError;
}
HostError ZRelease(HostZString string)
{
    if (!string || !Host().Untrack("zstring", string))
        return kHostParamError;
    delete string;
    return kHostNoError;
}
HostError ZLength(HostZString string, uint32_t* length)
{
    if (!string || !length || !Host().IsLive("zstring", string))
        return kHostParamError;
    *length = uint32_t(string->text.size());
    return kHostNoError;
}
HostError ZAsUnicode(HostZString string, uint16_t* buffer, uint32_t capacity)
{
    if (!string || !buffer || capacity == 0 || !Host().IsLive("zstring", string))
        return kHostParamError;
    const size_t copied = std::min<size_t>(string->text.size(), capacity - 1);
    for (size_t i = 0; i < copied; ++i)
        buffer[i] = string->text[i];
    buffer[copied] = 0;
    return kHostNoError;
}

const HostZStringSuite kZStringSuite = {ZMake, ZRelease, ZLength, ZAsUnicode};

// ---- Basic suite ---------------------------------------------------------------------------------------

// ---- Property suite: the document's metadata blocks as new handles the caller disposes ---------------

HostHandle HandleNew(int32_t size);

HostError GetProperty(HostKey signature, HostKey key, int32_t, intptr_t* simple, HostHandle* complex)
{
    SimHost& host = Host();
    host.Count("property");
    if (simple)
        *simple = 0;
    if (complex)
        *complex = nullptr;
    const auto found = host.Document().properties.find(key);
    if (signature != kHostPropertySignature || !complex || found == host.Document().properties.end()) {
        host.Log("property '" + CodeText(key) + "': none");
        return kSimNoSuchObject;
    }
    HostHandle handle = HandleNew(int32_t(found->second.size()));
    if (!handle)
        return kHostOutOfMemory;
    if (!found->second.empty())
        std::memcpy(*handle, found->second.data(), found->second.size());
    host.Log("property '" + CodeText(key) + "': " + std::to_string(found->second.size()) + " bytes");
    *complex = handle;
    return kHostNoError;
}

HostError SetProperty(HostKey, HostKey, int32_t, intptr_t, HostHandle)
{
    return kSimEventNotHandled;
}

const HostPropertySuite kPropertySuite = {GetProperty, SetProperty};

const void* SuiteNamed(const std::string& name)
{
    if (name == kHostDescriptorSuiteName)
        return &kDescriptorSuite;
    if (name == kHostControlSuiteName)
        return &kControlSuite;
    if (name == kHostReferenceSuiteName)
        return &kReferenceSuite;
    if (name == kHostListSuiteName)
        return &kListSuite;
    if (name == kHostUIHooksSuiteName)
        return &kUIHooksSuite;
    if (name == kHostZStringSuiteName)
        return &kZStringSuite;
    if (name == kHostPropertySuiteName)
        return &kPropertySuite;
    return nullptr;
}

HostError AcquireSuite(const char* name, int32_t version, const void** suite)
{
    SimHost& host = Host();
    host.Count("acquire");
    if (!name || !suite)
        return kHostParamError;
    const void* found = SuiteNamed(name);
    if (!found || host.Options().missingSuites.count(name)) {
        host.Log("acquire \"" + std::string(name) + "\" " + std::to_string(version) + ": missing");
        return kSimSuiteMissing;
    }
    host.Log("acquire \"" + std::string(name) + "\" " + std::to_string(version));
    ++host.AcquiredSuites()[name];
    *suite = found;
    return kHostNoError;
}

HostError ReleaseSuite(const char* name, int32_t version)
{
    SimHost& host = Host();
    host.Count("release");
    if (!name)
        return kHostParamError;
    int& count = host.AcquiredSuites()[name];
    if (count <= 0)
        return kHostParamError;
    --count;
    host.Log("release \"" + std::string(name) + "\" " + std::to_string(version));
    return kHostNoError;
}

int32_t IsEqual(const char* first, const char* second)
{
    return first && second && std::strcmp(first, second) == 0 ? 1 : 0;
}

const HostBasicSuite kBasicSuite = {AcquireSuite, ReleaseSuite, IsEqual};

// ---- Handle procedures ---------------------------------------------------------------------------------

HostHandle HandleNew(int32_t size)
{
    SimHost& host = Host();
    host.Count("handle");
    HostHandle handle = platform::NewMemHandle(size);
    if (handle)
        host.Track("handle", handle);
    host.Log("handle new " + std::to_string(size));
    return handle;
}
void HandleDispose(HostHandle handle)
{
    SimHost& host = Host();
    host.Count("handle");
    if (!handle || !host.Untrack("handle", handle))
        return;
    host.Log("handle dispose");
    platform::DisposeMemHandle(handle);
}
int32_t HandleGetSize(HostHandle handle)
{
    Host().Count("handle");
    return handle && Host().IsLive("handle", handle) ? platform::GetMemHandleSize(handle) : 0;
}
HostError HandleSetSize(HostHandle handle, int32_t size)
{
    Host().Count("handle");
    return kHostOutOfMemory;  // nothing here grows a block
}
char* HandleLock(HostHandle handle, uint8_t moveHigh)
{
    SimHost& host = Host();
    host.Count("handle");
    if (!handle || !host.IsLive("handle", handle))
        return nullptr;
    if (host.Options().failLock) {
        host.Log("handle lock: refused");
        return nullptr;
    }
    host.Log("handle lock");
    return platform::LockMemHandle(handle);
}
void HandleUnlock(HostHandle handle)
{
    SimHost& host = Host();
    host.Count("handle");
    if (handle && host.IsLive("handle", handle)) {
        host.Log("handle unlock");
        platform::UnlockMemHandle(handle);
    }
}
void HandleRecover(int32_t)
{
    Host().Count("handle");
}

}  // namespace

std::string CodeText(HostKey code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

SimHost::SimHost(const SimOptions& options, SimDocument document, LogFunction log)
    : m_options(options), m_document(std::move(document)), m_log(std::move(log))
{
    s_current = this;
    m_handleProcs = HostHandleProcs{int16_t(options.handleProcsVersion), kHostHandleProcsCount, HandleNew,
                                    HandleDispose, HandleGetSize, HandleSetSize, HandleLock, HandleUnlock,
                                    HandleRecover, HandleDispose};
}

SimHost::~SimHost()
{
    // Whatever a plug-in left behind goes with the host, so a test's leak check sees only what the
    // plug-in itself lost; Leftovers() has already told.
    for (auto& [kind, objects] : m_live) {
        for (const void* object : objects) {
            if (kind == "descriptor")
                delete static_cast<const HostDescriptorObject*>(object);
            else if (kind == "reference")
                delete static_cast<const HostReferenceObject*>(object);
            else if (kind == "list")
                delete static_cast<const HostListObject*>(object);
            else if (kind == "zstring")
                delete static_cast<const HostStringObject*>(object);
            else if (kind == "handle")
                platform::DisposeMemHandle(const_cast<HostHandle>(static_cast<const char* const*>(object)));
        }
    }
    if (s_current == this)
        s_current = nullptr;
}

SimHost* SimHost::Current()
{
    return s_current;
}

const HostBasicSuite* SimHost::Basic() const
{
    return m_options.noBasicSuite ? nullptr : &kBasicSuite;
}

const HostHandleProcs* SimHost::HandleProcs() const
{
    return &m_handleProcs;
}

const HostDescriptorSuite& SimHost::Descriptors() const
{
    return kDescriptorSuite;
}
const HostReferenceSuite& SimHost::References() const
{
    return kReferenceSuite;
}
const HostListSuite& SimHost::Lists() const
{
    return kListSuite;
}
const HostControlSuite& SimHost::Control() const
{
    return kControlSuite;
}
const HostZStringSuite& SimHost::ZStrings() const
{
    return kZStringSuite;
}

std::map<std::string, int> SimHost::Leftovers() const
{
    std::map<std::string, int> left;
    int suites = 0;
    for (const auto& [name, count] : m_acquired)
        suites += count;
    if (suites)
        left["suite"] = suites;
    for (const auto& [kind, objects] : m_live) {
        if (!objects.empty())
            left[kind] = int(objects.size());
    }
    return left;
}

int SimHost::CallCount(const std::string& call) const
{
    const auto found = m_calls.find(call);
    return found == m_calls.end() ? 0 : found->second;
}

void SimHost::Log(const std::string& line)
{
    if (m_log)
        m_log(line);
}

bool SimHost::IsLive(const std::string& kind, const void* object) const
{
    const auto found = m_live.find(kind);
    return found != m_live.end() && found->second.count(object) != 0;
}

HostError SimHost::Refusal(const std::string& call) const
{
    const auto found = m_options.refuse.find(call);
    return found == m_options.refuse.end() ? kHostNoError : found->second;
}

HostKey SimHost::TypeIDFor(const std::string& stringID)
{
    const auto found = m_typeIDs.find(stringID);
    if (found != m_typeIDs.end())
        return found->second;
    // Run-time identifiers live above the printable four-character codes.
    const HostKey id = 0x80000000u + HostKey(m_typeIDs.size());
    m_typeIDs[stringID] = id;
    return id;
}

HostDescriptorObject* SimHost::KeepFlattened(const HostDescriptorObject& descriptor)
{
    m_flattened.push_back(std::make_shared<HostDescriptorObject>(descriptor));
    return m_flattened.back().get();
}

std::string SimHost::StringForTypeID(HostKey id) const
{
    for (const auto& [text, value] : m_typeIDs) {
        if (value == id)
            return text;
    }
    return std::string();
}

}  // namespace simhost

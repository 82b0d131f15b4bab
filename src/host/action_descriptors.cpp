/*
 * Reads properties of host objects and selects objects by index through the host's descriptor,
 * reference and control suites. A request starts as a reference naming an object and perhaps one
 * property; the control suite answers it with a descriptor, and a reader that switches on the
 * stored type copies the value out. Small owner objects hold the handles and free them on scope
 * exit, unless ownership is given away first. Failed suite calls come back as HostError codes,
 * while the owners' constructors throw the same type, so callers of the property and selection
 * functions must be ready for both.
 */
#include "host/action_descriptors.h"

#include "platform/host_suites.h"

#include <memory>
#include <vector>

namespace {

// An owner frees through the suite of its kind, acquiring it again when the table was released in
// between (the application's run releases every suite while the caller's owners still live). No
// exception may leave a destructor: without the suite nothing can be freed anyway.
template <typename Suite, typename Handle>
void FreeThrough(const Suite& (*suite)(), Handle handle)
{
    // The accessor is called inside the try because acquiring the suite can itself throw; a suite
    // fetched by the destructor and passed in would throw outside this guard.
    try {
        suite().Free(handle);
    } catch (HostError) {
    }
}

// The last argument goes in as the buffer's size in bytes and comes out as the text's length
// without its final zero. A 5-byte text needs a capacity of 6; with 5 the call fails but still
// stores 5, so the caller can retry with length + 1.
HostError ReadText(HostDescriptor descriptor, HostKey key, char* text, uint32_t* capacityAndLength)
{
    const HostDescriptorSuite& suite = DescriptorSuite();
    uint32_t length = 0;
    HostError error = suite.GetStringLength(descriptor, key, &length);
    if (error)
        return error;
    const uint32_t capacity = *capacityAndLength;
    *capacityAndLength = length;
    // The host writes the final zero too: a text exactly as long as the buffer would overrun it.
    if (uint64_t(length) + 1 > capacity)
        return kHostParamError;
    return suite.GetString(descriptor, key, text, length + 1);
}

}  // namespace

qmPsDescriptor::qmPsDescriptor(bool make)
{
    if (make) {
        // When this throws, the object was never constructed and its destructor does not run, so
        // no half-made handle is freed.
        const HostError error = DescriptorSuite().Make(&handle);
        if (error)
            throw error;
    }
}

qmPsDescriptor::~qmPsDescriptor()
{
    // The owned flag is cleared once a handle has been passed on to a caller; freeing it here as
    // well would leave that caller with a dead handle.
    if (owned && handle)
        FreeThrough(DescriptorSuite, handle);
}

qmPsReference::qmPsReference(bool make)
{
    if (make) {
        const HostError error = ReferenceSuite().Make(&handle);
        if (error)
            throw error;
    }
}

qmPsReference::~qmPsReference()
{
    if (owned && handle)
        FreeThrough(ReferenceSuite, handle);
}

qmPsList::qmPsList(bool make)
{
    if (make) {
        const HostError error = ListSuite().Make(&handle);
        if (error)
            throw error;
    }
}

qmPsList::~qmPsList()
{
    if (owned && handle)
        FreeThrough(ListSuite, handle);
}

// A missing key is not an error: the result is then the success code and value stays untouched, so
// callers should preset value to tell the cases apart. The pointer types must match the stored
// type, since the casts below check nothing.
HostError GetDescriptorValue(HostDescriptor descriptor, HostKey key, void* value, void* extra)
{
    if (!value)
        return kHostParamError;
    const HostDescriptorSuite& suite = DescriptorSuite();
    uint8_t hasKey = 0;
    HostError error = suite.HasKey(descriptor, key, &hasKey);
    if (error || !hasKey)
        return error;
    HostKey type = 0;
    error = suite.GetType(descriptor, key, &type);
    if (error)
        return error;
    // These types yield two results. The second goes to extra: the class of an object, the unit of
    // a number or the type of an enumeration; for text, extra carries the buffer size in and the
    // length out.
    const bool needsExtra = type == HostCode("GlbO") || type == HostCode("Objc") || type == HostCode("TEXT") ||
                            type == HostCode("UntF") || type == HostCode("enum");
    if (needsExtra && !extra)
        return kHostParamError;
    switch (type) {
    case HostCode("GlbC"):
        return suite.GetGlobalClass(descriptor, key, static_cast<HostKey*>(value));
    case HostCode("type"):
        return suite.GetClass(descriptor, key, static_cast<HostKey*>(value));
    case HostCode("GlbO"):
        return suite.GetGlobalObject(descriptor, key, static_cast<HostKey*>(extra), static_cast<HostDescriptor*>(value));
    case HostCode("Objc"):
        return suite.GetObject(descriptor, key, static_cast<HostKey*>(extra), static_cast<HostDescriptor*>(value));
    case HostCode("Pth "):
    case HostCode("alis"):
        return suite.GetAlias(descriptor, key, static_cast<HostHandle*>(value));
    case HostCode("TEXT"):
        return ReadText(descriptor, key, static_cast<char*>(value), static_cast<uint32_t*>(extra));
    case HostCode("UntF"):
        return suite.GetUnitFloat(descriptor, key, static_cast<HostKey*>(extra), static_cast<double*>(value));
    case HostCode("VlLs"):
        return suite.GetList(descriptor, key, static_cast<HostList*>(value));
    case HostCode("bool"):
        return suite.GetBoolean(descriptor, key, static_cast<uint8_t*>(value));
    case HostCode("comp"):
        return suite.GetInteger64(descriptor, key, static_cast<int64_t*>(value));
    case HostCode("doub"):
        return suite.GetFloat(descriptor, key, static_cast<double*>(value));
    case HostCode("enum"):
        return suite.GetEnumerated(descriptor, key, static_cast<HostKey*>(extra), static_cast<HostKey*>(value));
    case HostCode("long"):
        return suite.GetInteger(descriptor, key, static_cast<int32_t*>(value));
    case HostCode("obj "):
        return suite.GetReference(descriptor, key, static_cast<HostReference*>(value));
    default:
        return kHostUnimplemented;
    }
}

namespace {

// The shared body of the target and indexed readers; `byIndex` chooses the object part.
HostError GetObjectProperty(bool byIndex, uint32_t index, HostKey objectClass, HostKey key, void* value, void* extra)
{
    if (!value)
        return kHostParamError;
    qmPsReference reference(true);
    const HostReferenceSuite& references = ReferenceSuite();
    HostError error = kHostNoError;
    // The property goes into the reference ahead of the object that has it. With key 0 the
    // reference names the object alone, and the answer is its whole descriptor.
    if (key)
        error = references.PutProperty(reference.handle, HostCode("Prpr"), key);
    if (!error) {
        error = byIndex ? references.PutIndex(reference.handle, objectClass, index)
                        : references.PutEnumerated(reference.handle, objectClass, HostCode("Ordn"), HostCode("Trgt"));
    }
    if (error)
        return error;
    qmPsDescriptor object(false);
    error = ControlSuite().Get(&object.handle, reference.handle);
    if (error)
        return error;
    // The value is read while the descriptor is still owned here; it is freed on return.
    if (key)
        return GetDescriptorValue(object.handle, key, value, extra);
    *static_cast<HostDescriptor*>(value) = object.handle;
    // From here the caller owns the descriptor and must free it; without this line the destructor
    // would free the handle just stored in value.
    object.owned = 0;
    return kHostNoError;
}

}  // namespace

HostError GetTargetProperty(HostKey objectClass, HostKey key, void* value, void* extra)
{
    return GetObjectProperty(false, 0, objectClass, key, value, extra);
}

HostError GetIndexedProperty(uint32_t index, HostKey objectClass, HostKey key, void* value, void* extra)
{
    return GetObjectProperty(true, index, objectClass, key, value, extra);
}

// Gives 0 only for a reply that carries no message. A null reply and a reply with a message both
// give -1, and a failed lookup gives the host's own code.
HostError PlayResultHasMessage(HostDescriptor reply)
{
    if (!reply)
        return -1;
    uint8_t hasMessage = 0;
    const HostError error = DescriptorSuite().HasKey(reply, HostCode("Msge"), &hasMessage);
    if (error)
        return error;
    return hasMessage ? -1 : 0;
}

HostError SelectByIndex(HostKey objectClass, uint32_t index)
{
    qmPsReference reference(true);
    HostError error = ReferenceSuite().PutIndex(reference.handle, objectClass, index);
    if (error)
        return error;
    qmPsDescriptor event(true);
    error = DescriptorSuite().PutReference(event.handle, HostCode("null"), reference.handle);
    if (error)
        return error;
    qmPsDescriptor reply(false);
    error = ControlSuite().Play(HostCode("slct"), event.handle, kHostDialogSilent, &reply.handle);
    if (error)
        return error;
    // The result is computed before the locals are destroyed, so the reply is still alive while it
    // is examined.
    return PlayResultHasMessage(reply.handle);
}

// The name's bytes go through a host string to UTF-16 and from there to UTF-8, so the host decides
// how the bytes are decoded. A failing suite call at any stage gives the fallback instead of a
// partial name.
string GetDescriptorName(HostDescriptor descriptor, const char* fallback)
{
    try {
        const HostDescriptorSuite& suite = DescriptorSuite();
        uint32_t length = 0;
        if (suite.GetStringLength(descriptor, HostCode("Nm  "), &length))
            return string(fallback);
        std::vector<char> text(size_t(length) + 1, '\0');
        if (suite.GetString(descriptor, HostCode("Nm  "), text.data(), length + 1))
            return string(fallback);
        const HostZStringSuite& zstrings = ZStringSuite();
        HostZString unicode = nullptr;
        if (zstrings.MakeFromCString(text.data(), length, &unicode) || !unicode)
            return string(fallback);
        // Released on every path below.
        std::unique_ptr<HostStringObject, HostError (*)(HostZString)> release(unicode, zstrings.Release);
        uint32_t units = 0;
        if (zstrings.LengthAsUnicode(unicode, &units))
            return string(fallback);
        std::vector<uint16_t> utf16(size_t(units) + 1, 0);
        if (zstrings.AsUnicode(unicode, utf16.data(), units + 1))
            return string(fallback);
        string name;
        for (size_t i = 0; i < units; ++i) {
            uint32_t code = utf16[i];
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The increment in the next line consumes the second half, and the test of
            // i + 1 keeps the look-ahead within the text. A half without its partner is passed on
            // unchanged.
            if (code >= 0xD800 && code < 0xDC00 && i + 1 < units && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
                code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
            name.AppendUtf8(code);
        }
        return name;
    } catch (HostError) {
        return string(fallback);
    }
}

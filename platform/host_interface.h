// The interface between an image-editing host and its plug-ins, as the product's bundles and the
// simulated host (platform/simhost) both see it: result codes, the four-character vocabulary, the
// suites the host lends (basic, descriptor, reference, list, control, UI hooks, Unicode strings),
// the automation message, the export and About records and the handle procedures.
// Everything here is plain data and C function pointers so that two separately built modules agree
// on it; the host owns every suite, record and object it hands out, and a plug-in frees what it made
// through the suite that made it. Calls happen on the host's main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// A four-character code as the host spells it ('Parm' is HostCode("Parm")): first character highest.
constexpr uint32_t HostCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

using HostError = int32_t;  // 0 = no error
using HostKey = uint32_t;   // a four-character key, class, type, event or enumeration value

// ---- Result codes ---------------------------------------------------------------------------------
constexpr HostError kHostNoError = 0;
constexpr HostError kHostParamError = int32_t(HostCode("Parm"));      // bad or missing argument
constexpr HostError kHostUnimplemented = int32_t(HostCode("!IMP"));   // a type nobody reads
constexpr HostError kHostFailedCallback = int32_t(HostCode("fbar"));  // unexpected failure in a callback
constexpr HostError kHostUserCanceled = -128;
constexpr HostError kHostOutOfMemory = -108;
constexpr HostError kHostFileNotFound = -43;
constexpr HostError kHostOpenFailed = -23;
constexpr HostError kHostBadExportMode = -30201;
constexpr HostError kHostCannotFilterLayer = -25920;

// ---- Opaque host objects --------------------------------------------------------------------------
struct HostDescriptorObject;
struct HostReferenceObject;
struct HostListObject;
struct HostStringObject;
using HostDescriptor = HostDescriptorObject*;
using HostReference = HostReferenceObject*;
using HostList = HostListObject*;
using HostZString = HostStringObject*;
// A relocatable memory block: a pointer to the block's current address.
using HostHandle = char**;

// ---- Basic suite: the way to every other suite ----------------------------------------------------
struct HostBasicSuite {
    HostError (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    HostError (*ReleaseSuite)(const char* name, int32_t version);
    int32_t (*IsEqual)(const char* first, const char* second);  // non-zero when the texts are equal
};

// ---- Action descriptors: typed values under four-character keys ----------------------------------
struct HostDescriptorSuite {
    HostError (*Make)(HostDescriptor* descriptor);
    HostError (*Free)(HostDescriptor descriptor);
    HostError (*GetType)(HostDescriptor descriptor, HostKey key, HostKey* type);
    HostError (*HasKey)(HostDescriptor descriptor, HostKey key, uint8_t* hasKey);
    HostError (*PutInteger)(HostDescriptor descriptor, HostKey key, int32_t value);
    HostError (*PutInteger64)(HostDescriptor descriptor, HostKey key, int64_t value);
    HostError (*PutFloat)(HostDescriptor descriptor, HostKey key, double value);
    HostError (*PutUnitFloat)(HostDescriptor descriptor, HostKey key, HostKey unit, double value);
    HostError (*PutString)(HostDescriptor descriptor, HostKey key, const char* text);
    HostError (*PutBoolean)(HostDescriptor descriptor, HostKey key, uint8_t value);
    HostError (*PutList)(HostDescriptor descriptor, HostKey key, HostList list);
    HostError (*PutObject)(HostDescriptor descriptor, HostKey key, HostKey objectClass, HostDescriptor value);
    HostError (*PutGlobalObject)(HostDescriptor descriptor, HostKey key, HostKey objectClass, HostDescriptor value);
    HostError (*PutEnumerated)(HostDescriptor descriptor, HostKey key, HostKey enumType, HostKey value);
    HostError (*PutReference)(HostDescriptor descriptor, HostKey key, HostReference reference);
    HostError (*PutClass)(HostDescriptor descriptor, HostKey key, HostKey value);
    HostError (*PutGlobalClass)(HostDescriptor descriptor, HostKey key, HostKey value);
    HostError (*PutAlias)(HostDescriptor descriptor, HostKey key, HostHandle alias);
    HostError (*PutData)(HostDescriptor descriptor, HostKey key, int32_t length, const void* data);
    HostError (*GetInteger)(HostDescriptor descriptor, HostKey key, int32_t* value);
    HostError (*GetInteger64)(HostDescriptor descriptor, HostKey key, int64_t* value);
    HostError (*GetFloat)(HostDescriptor descriptor, HostKey key, double* value);
    HostError (*GetUnitFloat)(HostDescriptor descriptor, HostKey key, HostKey* unit, double* value);
    HostError (*GetStringLength)(HostDescriptor descriptor, HostKey key, uint32_t* length);
    // Copies at most maxLength - 1 characters and a final zero.
    HostError (*GetString)(HostDescriptor descriptor, HostKey key, char* text, uint32_t maxLength);
    HostError (*GetBoolean)(HostDescriptor descriptor, HostKey key, uint8_t* value);
    HostError (*GetList)(HostDescriptor descriptor, HostKey key, HostList* list);  // caller frees
    HostError (*GetObject)(HostDescriptor descriptor, HostKey key, HostKey* objectClass, HostDescriptor* value);
    HostError (*GetGlobalObject)(HostDescriptor descriptor, HostKey key, HostKey* objectClass,
                                 HostDescriptor* value);
    HostError (*GetEnumerated)(HostDescriptor descriptor, HostKey key, HostKey* enumType, HostKey* value);
    HostError (*GetReference)(HostDescriptor descriptor, HostKey key, HostReference* reference);
    HostError (*GetClass)(HostDescriptor descriptor, HostKey key, HostKey* value);
    HostError (*GetGlobalClass)(HostDescriptor descriptor, HostKey key, HostKey* value);
    HostError (*GetAlias)(HostDescriptor descriptor, HostKey key, HostHandle* alias);  // caller disposes
    HostError (*GetDataLength)(HostDescriptor descriptor, HostKey key, int32_t* length);
    HostError (*GetData)(HostDescriptor descriptor, HostKey key, void* data);
    // A descriptor flattened into a new handle, and back (the recorded parameters travel so).
    HostError (*AsHandle)(HostDescriptor descriptor, HostHandle* handle);
    HostError (*HandleToDescriptor)(HostHandle handle, HostDescriptor* descriptor);
};

// ---- References: addresses of host objects, innermost part first --------------------------------
struct HostReferenceSuite {
    HostError (*Make)(HostReference* reference);
    HostError (*Free)(HostReference reference);
    HostError (*PutClass)(HostReference reference, HostKey desiredClass);
    HostError (*PutEnumerated)(HostReference reference, HostKey desiredClass, HostKey enumType, HostKey value);
    HostError (*PutIndex)(HostReference reference, HostKey desiredClass, uint32_t index);  // 1-based
    HostError (*PutIdentifier)(HostReference reference, HostKey desiredClass, uint32_t identifier);
    HostError (*PutName)(HostReference reference, HostKey desiredClass, const char* name);
    HostError (*PutProperty)(HostReference reference, HostKey desiredClass, HostKey property);
};

// ---- Lists -----------------------------------------------------------------------------------------
struct HostListSuite {
    HostError (*Make)(HostList* list);
    HostError (*Free)(HostList list);
    HostError (*GetCount)(HostList list, uint32_t* count);
    HostError (*PutReference)(HostList list, HostReference reference);
    HostError (*GetReference)(HostList list, uint32_t index, HostReference* reference);  // caller frees
    HostError (*PutInteger)(HostList list, int32_t value);
    HostError (*GetInteger)(HostList list, uint32_t index, int32_t* value);
};

// ---- Action control: playing events and reading host objects --------------------------------------
constexpr int32_t kHostDialogSilent = 2;  // play without any dialog

// Run by the host inside a history-state call; what it does becomes one step of the history.
using HostHistoryCallback = HostError (*)(void* context);

struct HostControlSuite {
    // The reply, when one comes back, is the caller's to free.
    HostError (*Play)(HostKey event, HostDescriptor descriptor, int32_t dialogOption, HostDescriptor* reply);
    HostError (*Get)(HostDescriptor* result, HostReference reference);  // caller frees the result
    HostError (*StringIDToTypeID)(const char* stringID, HostKey* typeID);
    HostError (*SuspendHistory)(HostReference document, HostHistoryCallback callback, void* context,
                                HostZString stepName);
};

// ---- UI hooks --------------------------------------------------------------------------------------
struct HostUIHooksSuite {
    // The plug-in's name as a new Unicode string the caller releases.
    HostError (*GetPluginName)(void* pluginRef, HostZString* name);
};

// ---- Unicode strings ---------------------------------------------------------------------------------
struct HostZStringSuite {
    HostError (*MakeFromCString)(const char* text, size_t length, HostZString* string);
    HostError (*Release)(HostZString string);
    HostError (*LengthAsUnicode)(HostZString string, uint32_t* length);  // UTF-16 units
    // Copies at most `capacity` UTF-16 units, the last being a final zero.
    HostError (*AsUnicode)(HostZString string, uint16_t* buffer, uint32_t capacity);
};

// Suite names and versions the product acquires (the rest of its table is declared only).
constexpr char kHostDescriptorSuiteName[] = "df135115-c769-11d0-8079-00c04fd7ec47";
constexpr char kHostControlSuiteName[] = "bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee";
constexpr char kHostReferenceSuiteName[] = "df135117-c769-11d0-8079-00c04fd7ec47";
constexpr char kHostListSuiteName[] = "df135116-c769-11d0-8079-00c04fd7ec47";
constexpr char kHostUIHooksSuiteName[] = "Photoshop UIHooks Suite for Plug-ins";
constexpr char kHostZStringSuiteName[] = "AS ZString Suite";

// ---- The automation entry's message -------------------------------------------------------------------
struct HostActionParameters {
    uint32_t playInfo;    // how the host plays the action (dialogs shown or not)
    uint32_t recordInfo;  // how the plug-in's step is recorded
    HostDescriptor descriptor;  // the recorded parameters, or null; the plug-in may replace it
};

struct HostAutomationMessage {
    const HostBasicSuite* basic;
    void* pluginRef;
    HostActionParameters* actionParameters;  // null for the About call
};

// ---- Handle procedures ----------------------------------------------------------------------------
struct HostHandleProcs {
    int16_t version;   // only version 1 is understood
    int16_t count;     // procedures that follow
    HostHandle (*New)(int32_t size);
    void (*Dispose)(HostHandle handle);
    int32_t (*GetSize)(HostHandle handle);
    HostError (*SetSize)(HostHandle handle, int32_t size);
    char* (*Lock)(HostHandle handle, uint8_t moveHigh);  // null when the block cannot be locked
    void (*Unlock)(HostHandle handle);
    void (*RecoverSpace)(int32_t size);
    void (*DisposeRegular)(HostHandle handle);
};
constexpr int16_t kHostHandleProcsCount = 8;

// ---- Export modules ---------------------------------------------------------------------------------
enum HostExportSelector : int16_t {
    kExportAbout = 0,
    kExportStart = 1,
    kExportContinue = 2,
    kExportFinish = 3,
    kExportPrepare = 4,
};

struct HostPoint16 {
    int16_t v, h;
};
struct HostRect16 {
    int16_t top, left, bottom, right;
};
struct HostPoint32 {
    int32_t v, h;
};
struct HostRect32 {
    int32_t top, left, bottom, right;
};

struct HostExportRecord {
    int32_t maxData;       // bytes the host offers per request; the plug-in may lower it
    int16_t imageMode;
    HostPoint16 imageSize;
    int16_t depth;
    int16_t planes;
    HostPoint32 imageHRes;  // 16.16 fixed pixels per inch in .h
    HostRect16 theRect;     // the rectangle asked for; empty when nothing more is wanted
    int16_t loPlane, hiPlane;
    void* data;
    int32_t rowBytes;
    uint8_t filename[256];  // length byte, then the document's name
    HostError (*advanceState)();
    const HostHandleProcs* handleProcs;
    const HostBasicSuite* basic;
    void* pluginRef;
    uint8_t hostSupports32BitCoordinates;
    uint8_t pluginUsing32BitCoordinates;  // set by the plug-in when the host supports them
    HostPoint32 imageSize32;
    HostRect32 theRect32;
    uint8_t (*abortProc)();        // true when the user asked to stop; may be null
    uint8_t canUseICCProfiles;
    HostHandle iCCprofileData;     // the document's profile, or null
    int32_t iCCprofileSize;
};

struct HostAboutRecord {
    void* platformData;
    const HostBasicSuite* basic;
    void* pluginRef;
};

// ---- The entries a plug-in bundle exports --------------------------------------------------------
extern "C" {
using HostAutomationEntry = HostError (*)(const char* caller, const char* selector, void* message);
using HostExportEntry = void (*)(int16_t selector, void* record, HostHandle* data, int16_t* result);
}
constexpr char kAutomationEntryName[] = "AutoPluginMain";
constexpr char kExportEntryName[] = "PluginMain";

// The action event our pixel-bridge plug-in declares; the main bundle plays it by this text.
constexpr char kBridgeEventID[] = "6d1a8e53-2f4b-4c97-a3e0-5b7c9d21f846";

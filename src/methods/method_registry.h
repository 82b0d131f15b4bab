// The method registry: the process-wide list of resize-method prototypes in registration order (a
// method's position is its method index, which is never stored anywhere), with each method's
// descriptor list, preset list and remembered default preset name.
// Main thread only, no locks. The registry owns the prototypes and presets and deletes them in
// UnregisterAllMethods; descriptor lists point at constant tables, which are never freed. Callers read
// and clone prototypes and never delete them. Indexes out of range give null or 0.
#pragma once

#include "foundation/ptr_list.h"

#include <wx/string.h>

#include <cstdint>

class Filter;
class mnMethodPreset;
class PreviewCache;
class wxConfigBase;

// Takes ownership of `prototype` and gives it the next method index, its presets and, from
// `settings` when given, its remembered default preset name and user presets; its values become
// those of its default preset. The same object registered twice changes nothing.
void RegisterMethod(Filter* prototype, wxConfigBase* settings);
uint64_t GetMethodCount();
// The prototype at index; null when index is not below the count.
Filter* GetMethod(uint64_t index);
// A new working copy with the values of the method's default preset; -1 means the default method.
// The caller owns it. Null when the index names no method.
Filter* CreateMethod(int64_t index);
// The last registered method with the first of the codes 'vtx2', 'vtmx', 'vtxl', 'vltr' that any
// method has; 0 when none has one.
int64_t GetDefaultMethodIndex();
// Deletes every prototype and preset and empties the registry (at exit, after SaveDefaultPresets).
void UnregisterAllMethods();
// Deletes one method's presets and lists; used from the last method to the first.
void ReleaseMethodData(Filter* method);
// Deletes through the virtual destructor when not null and clears the pointer.
void DeleteMethod(Filter*& method);
// The one preview cache: made by the first registration, deleted by UnregisterAllMethods, null
// outside that span. The render thread may use it in between (see preview_cache.h).
PreviewCache* GetPreviewCache();

// ---- Per-method data, by method index; null for an index that has none ----
// Descriptor list: pointers to FilterSettingInfo records, not owned.
PtrList* GetMethodSettingInfos(uint64_t methodIndex);
// Preset list: owns its presets.
DynList<mnMethodPreset>* GetMethodPresets(uint64_t methodIndex);
// Empty for an index that has none.
wxString GetMethodDefaultPresetName(uint64_t methodIndex);
void SetMethodDefaultPresetName(uint64_t methodIndex, const wxString& name);
// Makes the method's entries exist, with an empty descriptor list, an empty preset list and an empty
// remembered name; used when a method is registered.
bool CreateMethodData(uint64_t methodIndex);

#include "methods/method_registry.h"

#include "methods/method_preset.h"
#include "methods/preview_cache.h"
#include "methods/resize_method.h"

#include <new>
#include <vector>

namespace {

DynList<Filter> s_methods;
// Entry i belongs to method index i. The inner descriptor lists are plain PtrLists, so deleting one
// never touches the constant records it points at.
DynList<PtrList> s_methodSettingInfos;
DynList<DynList<mnMethodPreset>> s_methodPresets;
std::vector<wxString> s_defaultPresetNames;
PreviewCache* s_previewCache = nullptr;

void DeletePresetList(DynList<mnMethodPreset>* presets)
{
    if (!presets)
        return;
    presets->DeleteAll();
    delete presets;
}

}  // namespace

void RegisterMethod(Filter* prototype, wxConfigBase* settings)
{
    if (!prototype)
        return;
    // Without a cache (memory ran out) Run keeps the cache out of every render.
    if (s_methods.IsEmpty() && !s_previewCache)
        s_previewCache = new (std::nothrow) PreviewCache;
    if (s_methods.Find(prototype) >= 0)
        return;
    prototype->InitPresets(s_methods.Count());
    if (settings)
        prototype->LoadPresetsFromConfig(*settings);
    prototype->ApplyDefaultPreset();
    if (!s_methods.Add(prototype)) {
        // Without its place in the list the method cannot be reached; keep the lists aligned.
        ReleaseMethodData(prototype);
        delete prototype;
    }
}

uint64_t GetMethodCount()
{
    return s_methods.Count();
}

Filter* GetMethod(uint64_t index)
{
    return s_methods.Get(index);
}

Filter* CreateMethod(int64_t index)
{
    if (index == -1)
        index = GetDefaultMethodIndex();
    const Filter* prototype = index >= 0 ? GetMethod(static_cast<uint64_t>(index)) : nullptr;
    if (!prototype)
        return nullptr;
    Filter* clone = prototype->Clone();
    if (clone)
        clone->ApplyDefaultPreset();
    return clone;
}

int64_t GetDefaultMethodIndex()
{
    static const uint32_t kPreferredCodes[] = {FourCC("vtx2"), FourCC("vtmx"), FourCC("vtxl"), FourCC("vltr")};
    for (uint32_t code : kPreferredCodes) {
        for (uint64_t i = s_methods.Count(); i-- > 0;) {
            if (s_methods.Get(i)->GetCode() == code)
                return static_cast<int64_t>(i);
        }
    }
    return 0;
}

void UnregisterAllMethods()
{
    for (uint64_t i = s_methods.Count(); i-- > 0;)
        ReleaseMethodData(s_methods.Get(i));
    s_methods.DeleteAll();
    delete s_previewCache;
    s_previewCache = nullptr;
}

void ReleaseMethodData(Filter* method)
{
    if (!method)
        return;
    const uint64_t index = method->GetMethodIndex();
    if (index < s_methodPresets.Count()) {
        DeletePresetList(s_methodPresets.Get(index));
        s_methodPresets.RemoveAt(index);
    }
    if (index < s_methodSettingInfos.Count()) {
        delete s_methodSettingInfos.Get(index);
        s_methodSettingInfos.RemoveAt(index);
    }
    if (s_methodPresets.IsEmpty()) {
        s_methodPresets.DeleteAll();
        s_methodSettingInfos.DeleteAll();
    }
}

void DeleteMethod(Filter*& method)
{
    delete method;
    method = nullptr;
}

PreviewCache* GetPreviewCache()
{
    return s_previewCache;
}

PtrList* GetMethodSettingInfos(uint64_t methodIndex)
{
    return s_methodSettingInfos.Get(methodIndex);
}

DynList<mnMethodPreset>* GetMethodPresets(uint64_t methodIndex)
{
    return s_methodPresets.Get(methodIndex);
}

wxString GetMethodDefaultPresetName(uint64_t methodIndex)
{
    return methodIndex < s_defaultPresetNames.size() ? s_defaultPresetNames[methodIndex] : wxString();
}

void SetMethodDefaultPresetName(uint64_t methodIndex, const wxString& name)
{
    if (methodIndex < s_defaultPresetNames.size())
        s_defaultPresetNames[methodIndex] = name;
}

bool CreateMethodData(uint64_t methodIndex)
{
    // Normally the index is the next free one. A method set up again at its own index starts over,
    // and the remembered name is reset too: names left from an earlier registration must not leak
    // into the method that now has the index.
    while (s_methodSettingInfos.Count() <= methodIndex) {
        PtrList* infos = new PtrList;
        if (!s_methodSettingInfos.Add(infos)) {
            delete infos;
            return false;
        }
    }
    while (s_methodPresets.Count() <= methodIndex) {
        auto* presets = new DynList<mnMethodPreset>;
        if (!s_methodPresets.Add(presets)) {
            delete presets;
            return false;
        }
    }
    s_methodSettingInfos.Get(methodIndex)->Clear();
    s_methodPresets.Get(methodIndex)->DeleteAll();
    if (s_defaultPresetNames.size() <= methodIndex)
        s_defaultPresetNames.resize(methodIndex + 1);
    s_defaultPresetNames[methodIndex].clear();
    return true;
}

// The preset operations of Filter: preset lists, user presets in the product's settings, the
// remembered default preset, and the set-up of a method's presets at registration.
#include "methods/resize_method.h"

#include "appframe/settings_store.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"

#include <memory>

namespace {

// The leading slash makes this path absolute, while kCustomPresetsGroup has none and resolves
// against the current path unless the caller puts a slash before it.
const char kResizeMethodsGroup[] = "/Resize Methods/";
const char kCustomPresetsGroup[] = "Custom presets/";
const char kDefaultPresetKey[] = "DefaultPreset";
const char kSettingsKey[] = "Settings";

std::unique_ptr<wxFileConfig> OpenSettings()
{
    return std::unique_ptr<wxFileConfig>(OpenAppConfig());
}

}  // namespace

// Selects by flag bits: a preset is taken when its bits under mask equal those of want, and list
// order is kept. With want 0 and mask kPresetUserMade, flags 6 (listed and translated) match and
// flags 7 do not; mask 0 takes every preset. The result is empty when the method has no preset
// list, and its pointers are borrowed from that list.
std::vector<mnMethodPreset*> Filter::SelectPresets(int32_t want, int32_t mask) const
{
    std::vector<mnMethodPreset*> selected;
    const DynList<mnMethodPreset>* presets = GetMethodPresets(m_methodIndex);
    if (!presets)
        return selected;
    for (uint64_t i = 0; i < presets->Count(); ++i) {
        mnMethodPreset* preset = presets->Get(i);
        if ((preset->GetFlags() & mask) == (want & mask))
            selected.push_back(preset);
    }
    return selected;
}

std::vector<mnMethodPreset*> Filter::GetBuiltInPresets() const
{
    return SelectPresets(0, kPresetUserMade);
}

std::vector<mnMethodPreset*> Filter::GetAllPresets() const
{
    return SelectPresets(0, 0);
}

std::vector<mnMethodPreset*> Filter::GetListedPresets() const
{
    return SelectPresets(kPresetListed, kPresetListed);
}

namespace {

// Letter case is ignored and the first match in list order wins. Display names depend on the
// current translation, so only the stored name is a stable key.
mnMethodPreset* FindByName(const std::vector<mnMethodPreset*>& presets, const wxString& name, bool byDisplayName)
{
    for (mnMethodPreset* preset : presets) {
        const wxString presetName = byDisplayName ? preset->GetDisplayName() : preset->GetName();
        if (presetName.IsSameAs(name, false))
            return preset;
    }
    return nullptr;
}

}  // namespace

mnMethodPreset* Filter::FindPreset(const wxString& name, bool byDisplayName) const
{
    return FindByName(GetAllPresets(), name, byDisplayName);
}

mnMethodPreset* Filter::FindListedPreset(const wxString& name, bool byDisplayName) const
{
    return FindByName(GetListedPresets(), name, byDisplayName);
}

// The states and values arrays must each hold count entries, in descriptor order. The new preset
// takes its descriptors from this method, so those have to be registered before the first call.
bool Filter::AddBuiltInPreset(const char* name, const int32_t* states, const float* values, size_t count)
{
    auto* preset = new mnMethodPreset(*this, name);
    for (size_t i = 0; i < count; ++i) {
        preset->SetSettingState(int64_t(i), states[i]);
        preset->SetSettingValue(int64_t(i), values[i]);
    }
    if (InsertPreset(preset, -1))
        return true;
    delete preset;
    return false;
}

// On true the list owns the preset; on false it still belongs to the caller, who has to delete it.
// A negative index, or one beyond the end, appends.
bool Filter::InsertPreset(mnMethodPreset* preset, int64_t index)
{
    DynList<mnMethodPreset>* presets = GetMethodPresets(m_methodIndex);
    if (!preset || !presets)
        return false;
    if (index < 0 || static_cast<uint64_t>(index) > presets->Count())
        return presets->Add(preset);
    return presets->Insert(static_cast<uint64_t>(index), preset);
}

// The preset goes in just before the last one, so "Custom-made" stays at the end: with four
// presets it is inserted at index 3 and "Custom-made" moves to 4. Its name is now the user's own
// text, so the translated flag is dropped while the listed flag is kept: flags 6 become 3. This
// changes the list only; SaveCustomPreset does the storing.
bool Filter::AddCustomPreset(mnMethodPreset* preset)
{
    const DynList<mnMethodPreset>* presets = GetMethodPresets(m_methodIndex);
    if (!preset || !presets)
        return false;
    preset->SetFlags((preset->GetFlags() & ~(kPresetUserMade | kPresetTranslated)) | kPresetUserMade);
    const uint64_t count = presets->Count();
    return InsertPreset(preset, count > 0 ? static_cast<int64_t>(count - 1) : -1);
}

// Removes only the stored group and leaves the preset in the list. False also covers a group that
// could not be deleted or a file that could not be written.
bool Filter::DeleteCustomPresetEntry(int64_t index)
{
    const DynList<mnMethodPreset>* presets = GetMethodPresets(m_methodIndex);
    if (!presets || index < 0 || static_cast<uint64_t>(index) >= presets->Count())
        return false;
    const mnMethodPreset* preset = presets->Get(static_cast<uint64_t>(index));
    // A refused name was never stored, and as a group name it could point at another group.
    if (!(preset->GetFlags() & kPresetUserMade) || !IsValidPresetName(preset->GetName()))
        return false;
    std::unique_ptr<wxFileConfig> config = OpenSettings();
    config->SetPath(kCustomPresetsGroup + GetId());
    return config->DeleteGroup(preset->GetName()) && config->Flush();
}

// The stored entry goes first, so a failure there leaves the preset in the list. After success,
// pointers to the preset are no longer valid and later presets move down by one index.
bool Filter::DeleteCustomPreset(int64_t index)
{
    if (!DeleteCustomPresetEntry(index))
        return false;
    GetMethodPresets(m_methodIndex)->DeleteAt(static_cast<uint64_t>(index));
    return true;
}

bool Filter::SaveCustomPreset(const mnMethodPreset& preset)
{
    if (!IsValidPresetName(preset.GetName()))
        return false;
    std::unique_ptr<wxFileConfig> config = OpenSettings();
    config->SetPath(kCustomPresetsGroup + GetId() + "/" + preset.GetName());
    return config->Write(kSettingsKey, preset.GetSettingsText(false)) && config->Flush();
}

// Needs the list that InitPresets has set up, with "Custom-made" already last, and runs before
// ApplyDefaultPreset so that the remembered name can take effect. The caller's current path is
// restored at the end.
void Filter::LoadPresetsFromConfig(wxConfigBase& config)
{
    const wxString oldPath = config.GetPath();
    config.SetPath(kResizeMethodsGroup + GetId());
    SetDefaultPresetName(config.Read(kDefaultPresetKey, wxString()));

    config.SetPath("/" + wxString(kCustomPresetsGroup) + GetId());
    wxArrayString names;
    wxString name;
    long cookie = 0;
    // All names are gathered before any entry is read, because the enumeration depends on the
    // config's current group and should not be mixed with access to other groups.
    for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie))
        names.Add(name);
    for (const wxString& groupName : names) {
        wxString text;
        // A group that could not have been written by SaveCustomPreset could not be saved or deleted
        // through the preset either.
        if (!IsValidPresetName(groupName) || !config.Read(groupName + "/" + kSettingsKey, &text))
            continue;
        auto* preset = new mnMethodPreset(*this, groupName);
        preset->SetSettingsFromText(text);
        preset->SetFlags(kPresetUserMade | kPresetListed);
        const DynList<mnMethodPreset>* presets = GetMethodPresets(m_methodIndex);
        // Inserting before the last preset each time keeps the stored order: A and then B end up
        // as A, B, "Custom-made".
        const uint64_t count = presets ? presets->Count() : 0;
        if (!InsertPreset(preset, count > 0 ? static_cast<int64_t>(count - 1) : -1))
            delete preset;
    }
    config.SetPath(oldPath);
}

wxString Filter::GetDefaultPresetName() const
{
    return GetMethodDefaultPresetName(m_methodIndex);
}

void Filter::SetDefaultPresetName(const wxString& name)
{
    SetMethodDefaultPresetName(m_methodIndex, name);
}

// A remembered name that is empty, or that no longer matches a listed preset, falls back to the
// first listed one. Null means that nothing is listed.
mnMethodPreset* Filter::GetDefaultPreset() const
{
    const wxString name = GetDefaultPresetName();
    if (!name.empty()) {
        if (mnMethodPreset* preset = FindListedPreset(name, false))
            return preset;
    }
    const std::vector<mnMethodPreset*> listed = GetListedPresets();
    return listed.empty() ? nullptr : listed.front();
}

void Filter::ApplyDefaultPreset()
{
    const DynList<mnMethodPreset>* presets = GetMethodPresets(m_methodIndex);
    if (!presets || presets->IsEmpty())
        return;
    if (const mnMethodPreset* preset = GetDefaultPreset())
        AppendValueCopies(*preset, *this);
}

// The index is set first because the preset lists and descriptors are looked up through it.
// Built-in presets come next, since "Custom-made" is appended after them and starts with the
// values of the first listed one. If the method's data cannot be created, the method is left
// without presets.
void Filter::InitPresets(uint64_t methodIndex)
{
    SetMethodIndex(methodIndex);
    if (!CreateMethodData(methodIndex))
        return;
    RegisterBuiltInPresets();

    const std::vector<mnMethodPreset*> listed = GetListedPresets();
    const mnMethodPreset* first = listed.empty() ? nullptr : listed.front();
    auto* customMade = new mnMethodPreset(*this, kCustomMadePresetName);
    // Adding the user-made flag to the constructor's listed and translated gives 7, which keeps
    // this preset out of GetBuiltInPresets while its name is still translated.
    customMade->SetFlags(customMade->GetFlags() | kPresetUserMade);
    if (first) {
        for (uint64_t i = 0; i < first->GetSettingCount(); ++i) {
            const int64_t index = static_cast<int64_t>(i);
            customMade->SetSettingState(index, first->GetSettingState(index));
            customMade->SetSettingValue(index, first->GetSettingValue(index));
        }
    }
    if (!InsertPreset(customMade, -1))
        delete customMade;
}

// Stores the remembered default preset name of every registered method, so it has to run before
// the methods are unregistered. There is no explicit flush: wxFileConfig writes its changes when
// it is destroyed on return.
void SaveDefaultPresets()
{
    std::unique_ptr<wxFileConfig> config = OpenSettings();
    for (uint64_t i = 0; i < GetMethodCount(); ++i) {
        const Filter* method = GetMethod(i);
        config->SetPath(kResizeMethodsGroup + method->GetId());
        const wxString name = method->GetDefaultPresetName();
        if (!name.empty())
            config->Write(kDefaultPresetKey, name);
        else if (config->HasEntry(kDefaultPresetKey))
            config->DeleteEntry(kDefaultPresetKey, true);
    }
}

#include "methods/method_preset.h"

#include "appframe/translation.h"
#include "methods/resize_method.h"

const char kCustomMadePresetName[] = "Custom-made";

mnMethodPreset::mnMethodPreset(const Filter& method, const wxString& name) : m_name(name)
{
    m_methodIndex = method.GetMethodIndex();
    const uint64_t count = GetSettingInfoCount();
    for (uint64_t i = 0; i < count; ++i)
        AddSetting(new mnMethodSettingValue(GetSettingInfo(static_cast<int64_t>(i)), 1, 0.0f));
}

mnMethodPreset::~mnMethodPreset() = default;

wxString mnMethodPreset::GetDisplayName() const
{
    if (m_flags & kPresetTranslated)
        return GetTranslation(m_name);
    return m_name;
}

bool IsValidPresetName(const wxString& name)
{
    // The name becomes one group of a settings path: a separator, or a "." or ".." group, would
    // reach another method's or the program's own settings, and a line break would break the file.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        const uint32_t code = static_cast<uint32_t>(c.GetValue());
        if (c == '/' || c == '\\' || code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return false;
    }
    return true;
}

wxString GetInvalidPresetNameMessage(const wxString& name)
{
    return wxString::Format(GetTranslation("'%s' is not a valid preset name."), name);
}

// A preset: a named set of setting values of one method (built in, made by the user, or the method's
// "Custom-made"), and the rule for names that may be stored as user presets.
// Main thread only. The method registry's preset list owns every preset inserted into it. A preset's
// name becomes part of a settings path, so user-given names pass IsValidPresetName before they are
// stored or renamed; a refused name gets GetInvalidPresetNameMessage for the user.
#pragma once

#include "methods/method_settings.h"

#include <wx/string.h>

#include <cstdint>

class Filter;

enum PresetFlags : int32_t {
    kPresetUserMade = 1,
    kPresetListed = 2,        // offered in the preset choices
    kPresetTranslated = 4,    // the stored name is English and translated where shown
};

// Stored (English) name of the preset that holds what the user changed by hand; always last.
extern const char kCustomMadePresetName[];  // "Custom-made"

class mnMethodPreset : public mnMethodSettings {
public:
    // Flags listed and translated; one value (state 1, value 0) per descriptor of the method.
    mnMethodPreset(const Filter& method, const wxString& name);
    ~mnMethodPreset() override;

    int32_t GetFlags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    const wxString& GetName() const { return m_name; }
    void SetName(const wxString& name) { m_name = name; }
    // The translation of the stored name when flag 4 is set, else the stored name.
    wxString GetDisplayName() const;

private:
    int32_t m_flags = kPresetListed | kPresetTranslated;
    wxString m_name;
};

// False for a name that could leave its own settings group or damage the settings file: empty, "." or
// "..", or holding "/", "\" or a control character (U+0000 to U+001F, U+007F to U+009F).
bool IsValidPresetName(const wxString& name);
// The translated message for a refused preset name.
wxString GetInvalidPresetNameMessage(const wxString& name);

// The settings model of the resize methods: setting descriptors (constant tables), setting values and
// the ordered list of values of one method, which methods and presets both are.
// Main thread only, no locks: values change only on objects that no running job uses (a job runs a
// clone). An mnMethodSettings owns its values and deletes them; descriptors are borrowed constant
// records that live as long as the process. Value i belongs to descriptor i of the method's descriptor
// list in the method registry, selected by the method index. Indexes out of range (negative too)
// answer 0, false or no change; a settings text the parser rejects changes nothing.
#pragma once

#include "foundation/ptr_list.h"

#include <wx/string.h>

#include <cstdint>

enum SettingKind : int32_t {
    kSettingSwitch = 0,   // turns the number and boolean settings right after it on or off
    kSettingGroup = 1,    // a heading in the method panel; carries no value any method reads
    kSettingNumber = 2,
    kSettingBoolean = 3,
};

// One setting of a method. Tables of these are constant and never freed.
struct FilterSettingInfo {
    int32_t visible;            // non-zero: the method panel shows a control for it
    const char* label;          // English; translated where shown
    int32_t kind;               // SettingKind
    float min;                  // the parser clamps numbers and booleans into [min, max]
    float max;
    const wchar_t* shortName;   // short option of the settings text, and the name for lookups; "" for headers
    const wchar_t* longName;    // long option of the settings text; "" for headers
};

class mnMethodSettingValue {
public:
    // The panel's controls set state, value and descriptor themselves.
    mnMethodSettingValue() = default;
    mnMethodSettingValue(const FilterSettingInfo* descriptor, int32_t state, float value);
    // Always a plain value, whatever the class of `other`.
    mnMethodSettingValue(const mnMethodSettingValue& other);
    mnMethodSettingValue& operator=(const mnMethodSettingValue&) = delete;
    virtual ~mnMethodSettingValue();

    // Runs after every Set; the panel's controls show the new state and value here.
    virtual void OnChanged();

    int32_t GetState() const { return m_state; }
    float GetValue() const { return m_value; }
    const FilterSettingInfo* GetDescriptor() const { return m_descriptor; }
    // Without notification.
    void SetState(int32_t state) { m_state = state; }
    float SetValue(float value) { return m_value = value; }
    // Stores both, then notifies.
    void Set(int32_t state, float value);

    // Two disabled values are equal whatever they hold; switches and headers compare by state only.
    bool Equals(const mnMethodSettingValue& other) const;

protected:
    int32_t m_state = 0;  // 1 enabled, 0 disabled; the panel's controls may keep others of their own
    float m_value = 0.0f;
    const FilterSettingInfo* m_descriptor = nullptr;
};

class mnMethodSettings {
public:
    mnMethodSettings() = default;
    mnMethodSettings(const mnMethodSettings&) = delete;
    mnMethodSettings& operator=(const mnMethodSettings&) = delete;
    virtual ~mnMethodSettings();

    // The method's position in the registry; set once, when the object is made for its method.
    uint64_t GetMethodIndex() const { return m_methodIndex; }
    void SetMethodIndex(uint64_t index) { m_methodIndex = index; }

    // The method's descriptors, from the registry; null past the end or for an unregistered index.
    uint64_t GetSettingInfoCount() const;
    const FilterSettingInfo* GetSettingInfo(int64_t index) const;

    // Takes ownership of `value` and appends it (false, value not taken, when memory runs out).
    bool AddSetting(mnMethodSettingValue* value);
    const DynList<mnMethodSettingValue>& GetSettingValues() const { return m_settings; }
    mnMethodSettingValue* GetSetting(int64_t index) const;

    uint64_t GetSettingCount() const { return m_settings.Count(); }
    int32_t GetSettingState(int64_t index) const;
    float GetSettingValue(int64_t index) const;
    // Notifies the value.
    void SetSettingState(int64_t index, int32_t state);
    // Without notification; returns `value`.
    float SetSettingValue(int64_t index, float value);
    // State and value of `from`, with notification. Nothing when the index is out of range.
    void SetSetting(int64_t index, const mnMethodSettingValue& from);
    // Enabled and value 1: how switches and booleans read as on.
    bool IsSettingOn(int64_t index) const;

    // By short option name, without regard to case; the methods read their settings at run time only this way.
    bool GetSwitchByName(const wxString& name) const;
    float GetValueByName(const wxString& name) const;

    // For a switch or header: how many number and boolean settings follow it directly; 0 otherwise.
    uint64_t GetSettingGroupSize(int64_t index) const;

    // Changes exactly when an enabled value changes; disabled values never contribute.
    uint32_t GetSettingsHash() const;

    // True when `values` has as many elements as this object and each Equals ours at its index.
    bool HasSameValues(const DynList<mnMethodSettingValue>& values) const;

    // The settings as options: "-in 1 -ra 2.5" (short form) or "--intensity=1 --radius=2.5" (long
    // form). A switch is written only when it is off, under the name of its off position.
    wxString GetSettingsText(bool longForm) const;
    // Reads either form. False, with nothing changed, when the text has an unknown option, an option
    // without its value or a stray parameter, or when there are no values. Numbers are clamped into
    // their descriptor's range; values that are not numbers are passed over.
    bool SetSettingsFromText(const wxString& text);
    // Why a settings text is not taken whole: the parser's complaint when SetSettingsFromText would
    // refuse it, or the first value it would pass over ("-sh takes a number, not 'abc'"). Empty when
    // every option reads. Changes nothing.
    wxString DescribeSettingsTextProblem(const wxString& text) const;

protected:
    uint64_t m_methodIndex = 0;
    DynList<mnMethodSettingValue> m_settings;
};

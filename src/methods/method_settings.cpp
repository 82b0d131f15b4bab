/*
 * Holds the values of one method's settings and answers questions about them. Position ties the
 * two halves together: the values live in this object, while the descriptors are fetched from the
 * registry by method index on each call. So the index must be set, and the values added in
 * descriptor order, before a lookup means anything. Lookups by name find the descriptor's position
 * first and then read the value at that position. Changes go through the value object, with or
 * without a notification, and comparing and hashing both disregard the numbers of disabled values.
 */
#include "methods/method_settings.h"

#include "methods/hash_mix.h"
#include "methods/method_registry.h"

// ---- mnMethodSettingValue ----------------------------------------------------------------------

mnMethodSettingValue::mnMethodSettingValue(const FilterSettingInfo* descriptor, int32_t state, float value)
    : m_state(state), m_value(value), m_descriptor(descriptor)
{}

mnMethodSettingValue::mnMethodSettingValue(const mnMethodSettingValue& other)
    : m_state(other.m_state), m_value(other.m_value), m_descriptor(other.m_descriptor)
{}

mnMethodSettingValue::~mnMethodSettingValue() = default;

void mnMethodSettingValue::OnChanged() {}

void mnMethodSettingValue::Set(int32_t state, float value)
{
    m_state = state;
    m_value = value;
    // Comes after both stores, so an override reads the new pair together. It runs even when
    // neither field changed.
    OnChanged();
}

bool mnMethodSettingValue::Equals(const mnMethodSettingValue& other) const
{
    if (m_state == 0 && other.m_state == 0)
        return true;
    // A switch's or header's number says nothing the state does not already say.
    const bool stateOnly =
        m_descriptor && (m_descriptor->kind == kSettingSwitch || m_descriptor->kind == kSettingGroup);
    if (stateOnly && m_state == other.m_state)
        return true;
    // The floats must match exactly: enabled 2.5 and enabled 2.75 differ. A value without a
    // descriptor also ends up here, so its number counts whatever setting it stands for.
    return m_state == other.m_state && m_value == other.m_value;
}

// ---- mnMethodSettings --------------------------------------------------------------------------

mnMethodSettings::~mnMethodSettings()
{
    m_settings.DeleteAll();
}

uint64_t mnMethodSettings::GetSettingInfoCount() const
{
    const PtrList* infos = GetMethodSettingInfos(m_methodIndex);
    return infos ? infos->Count() : 0;
}

const FilterSettingInfo* mnMethodSettings::GetSettingInfo(int64_t index) const
{
    const PtrList* infos = GetMethodSettingInfos(m_methodIndex);
    // The sign is tested before the cast, because -1 would turn into a huge unsigned position.
    if (!infos || index < 0)
        return nullptr;
    return static_cast<const FilterSettingInfo*>(infos->Get(static_cast<uint64_t>(index)));
}

bool mnMethodSettings::AddSetting(mnMethodSettingValue* value)
{
    // Null is refused before the list sees it. On false the caller still owns the value and has to
    // delete it.
    return value && m_settings.Add(value);
}

mnMethodSettingValue* mnMethodSettings::GetSetting(int64_t index) const
{
    return index < 0 ? nullptr : m_settings.Get(static_cast<uint64_t>(index));
}

int32_t mnMethodSettings::GetSettingState(int64_t index) const
{
    const mnMethodSettingValue* value = GetSetting(index);
    return value ? value->GetState() : 0;
}

float mnMethodSettings::GetSettingValue(int64_t index) const
{
    const mnMethodSettingValue* value = GetSetting(index);
    return value ? value->GetValue() : 0.0f;
}

void mnMethodSettings::SetSettingState(int64_t index, int32_t state)
{
    // Hands the current number back to Set, so only the state changes but the notification still
    // runs.
    if (mnMethodSettingValue* value = GetSetting(index))
        value->Set(state, value->GetValue());
}

float mnMethodSettings::SetSettingValue(int64_t index, float value)
{
    if (mnMethodSettingValue* setting = GetSetting(index))
        setting->SetValue(value);
    // Comes back even when the index names no value, so the result does not show that anything was
    // stored.
    return value;
}

void mnMethodSettings::SetSetting(int64_t index, const mnMethodSettingValue& from)
{
    // The target keeps its own descriptor, so only state and number cross over.
    if (mnMethodSettingValue* value = GetSetting(index))
        value->Set(from.GetState(), from.GetValue());
}

bool mnMethodSettings::IsSettingOn(int64_t index) const
{
    const mnMethodSettingValue* value = GetSetting(index);
    // Both halves are needed: state 1 with value 0 reads as off, and so does state 0 with value 1.
    return value && value->GetState() != 0 && value->GetValue() == 1.0f;
}

namespace {

// The first descriptor, in descriptor order, whose short name matches; -1 when none does.
int64_t FindSettingByShortName(const mnMethodSettings& settings, const wxString& name)
{
    const uint64_t count = settings.GetSettingInfoCount();
    for (uint64_t i = 0; i < count; ++i) {
        const FilterSettingInfo* info = settings.GetSettingInfo(static_cast<int64_t>(i));
        if (info && info->shortName && name.IsSameAs(info->shortName, false))
            return static_cast<int64_t>(i);
    }
    return -1;
}

bool IsValueKind(const FilterSettingInfo* info)
{
    return info && (info->kind == kSettingNumber || info->kind == kSettingBoolean);
}

}  // namespace

bool mnMethodSettings::GetSwitchByName(const wxString& name) const
{
    const int64_t index = FindSettingByShortName(*this, name);
    return index >= 0 && IsSettingOn(index);
}

float mnMethodSettings::GetValueByName(const wxString& name) const
{
    // The state is not consulted, so a disabled setting still yields its stored number, unlike
    // GetSwitchByName. An unknown name reads as 0.
    const int64_t index = FindSettingByShortName(*this, name);
    return index >= 0 ? GetSettingValue(index) : 0.0f;
}

uint64_t mnMethodSettings::GetSettingGroupSize(int64_t index) const
{
    const FilterSettingInfo* info = GetSettingInfo(index);
    if (!info || IsValueKind(info))
        return 0;
    uint64_t size = 0;
    // Stops at the next switch or header, or at the end of the values. With switch, number,
    // boolean, switch, index 0 gives 2 and index 3 gives 0.
    for (int64_t j = index + 1; j < static_cast<int64_t>(m_settings.Count()) && IsValueKind(GetSettingInfo(j)); ++j)
        ++size;
    return size;
}

uint32_t mnMethodSettings::GetSettingsHash() const
{
    uint32_t hash = 0;
    const uint64_t count = GetSettingInfoCount();
    for (uint64_t i = 0; i < count && i < m_settings.Count(); ++i) {
        const mnMethodSettingValue* value = m_settings.Get(i);
        // Only state 1 counts; any other state a control may keep is skipped just like a disabled
        // one.
        if (value->GetState() != 1)
            continue;
        const float number = value->GetValue();
        HashMix(hash, &number, sizeof number);
    }
    return hash;
}

bool mnMethodSettings::HasSameValues(const DynList<mnMethodSettingValue>& values) const
{
    // Equal counts also guarantee that our own list has an element at each index the loop visits.
    if (values.Count() != m_settings.Count())
        return false;
    for (uint64_t i = 0; i < values.Count(); ++i) {
        const mnMethodSettingValue* theirs = values.Get(i);
        if (!theirs || !theirs->Equals(*m_settings.Get(i)))
            return false;
    }
    return true;
}

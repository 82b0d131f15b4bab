/*
 * Keeps the resize profiles as a list in memory and as numbered groups in the settings file.
 * Loading replaces the whole list and sorts it by index; saving writes one profile to the group of
 * its index. The manage dialog edits both sides by row, and a row is a position in the shared
 * list. Main data flow is therefore file to list on loading, and single profiles back to the file
 * on each change.
 */
#include "ui/profile_store.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <wx/fileconf.h>

#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "documents/resize_document.h"
#include "documents/size_value_text.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"

namespace {

std::vector<ResizeProfile*> g_profiles;

const char kProfilesGroup[] = "Resize Profiles";

// The leading slash makes the path absolute, so it works whatever path the configuration object is
// set to: index 3 gives "/Resize Profiles/3".
wxString GroupPath(uint32_t index)
{
    return wxString::Format("/%s/%u", kProfilesGroup, unsigned(index));
}

}  // namespace

ResizeProfile::ResizeProfile()
{
    m_size.Clear();
}

// The profile owns its method, so it must be given one made for it, by CreateMethod or
// CloneWithSettings, and not one a document still uses.
ResizeProfile::~ResizeProfile()
{
    DeleteMethod(m_method);
}

std::vector<ResizeProfile*>& GetResizeProfiles()
{
    return g_profiles;
}

// Every pointer taken from the list earlier is dead after this.
void ClearResizeProfiles()
{
    for (ResizeProfile* profile : g_profiles)
        delete profile;
    g_profiles.clear();
}

// A group is listed only if it has a non-empty name, a size and the name of a method that can be
// created; others are passed over but stay in the file. Missing method settings are accepted and
// leave the new method as created.
void LoadResizeProfiles()
{
    ClearResizeProfiles();
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    config->SetPath(wxString("/") + kProfilesGroup);
    wxArrayString groups;
    wxString group;
    long cookie = 0;
    // The group names are gathered first, which keeps the enumeration apart from the reads below.
    for (bool more = config->GetFirstGroup(group, cookie); more; more = config->GetNextGroup(group, cookie))
        groups.Add(group);
    uint32_t counter = 0;
    for (const wxString& g : groups) {
        wxString name, size, methodName, settings;
        if (!config->Read(g + "/Name", &name) || name.empty())
            continue;
        if (!config->Read(g + "/Size", &size))
            continue;
        if (!config->Read(g + "/MethodName", &methodName))
            continue;
        const int64_t methodIndex = FindMethodIndex(methodName);
        if (methodIndex == -1)
            continue;
        Filter* method = CreateMethod(methodIndex);
        if (!method)
            continue;
        if (config->Read(g + "/MethodSettings", &settings))
            method->SetSettingsFromText(settings);
        auto profile = std::make_unique<ResizeProfile>();
        ++counter;
        // A group name without leading digits counts on from the index before it.
        unsigned long leading = 0;
        size_t digits = 0;
        while (digits < g.length() && g[digits] >= '0' && g[digits] <= '9')
            ++digits;
        // Groups "3", "x" and "7b" get the indexes 3, 4 and 7. A number too large for 32 bits is
        // treated like a name without digits.
        if (digits > 0 && g.Left(digits).ToULong(&leading) && leading <= UINT32_MAX)
            counter = uint32_t(leading);
        profile->m_index = counter;
        profile->m_name = name;
        profile->m_size.FromString(size, kSizeTextAllowNamedSize);
        profile->m_method = method;
        g_profiles.push_back(profile.release());
    }
    // Sorts by number, since text order would put "10" before "2". Equal indexes keep the order in
    // which they were read.
    std::stable_sort(g_profiles.begin(), g_profiles.end(),
                     [](const ResizeProfile* a, const ResizeProfile* b) { return a->m_index < b->m_index; });
}

// Stops at the first write that fails. The explicit Flush is part of the result because a failure
// while the configuration object is being destroyed could not be reported.
bool SaveResizeProfile(const ResizeProfile& profile)
{
    if (!profile.m_method)
        return false;
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    config->SetPath(GroupPath(profile.m_index));
    return config->Write("Name", profile.m_name) && config->Write("Size", profile.m_size.ToCommandLine()) &&
           config->Write("MethodName", profile.m_method->GetId()) &&
           config->Write("MethodSettings", profile.m_method->GetSettingsText(false)) && config->Flush();
}

bool DeleteResizeProfileGroup(const ResizeProfile& profile)
{
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    return config->DeleteGroup(GroupPath(profile.m_index)) && config->Flush();
}

// ---- mnManageResizeProfilesDialog -----------------------------------------------------------------

wxString mnManageResizeProfilesDialog::GetTitle() const
{
    return GetTranslation("Manage Resize Profiles");
}

void mnManageResizeProfilesDialog::FillList(wxArrayString& items)
{
    for (const ResizeProfile* profile : g_profiles)
        items.Add(profile->m_name);
}

// Only the name is written; the index and so the place in the list stay the same. If the file
// refuses it, the old name is put back in memory.
bool mnManageResizeProfilesDialog::RenameItem(const wxString& name)
{
    if (m_selection < 0 || size_t(m_selection) >= g_profiles.size())
        return false;
    ResizeProfile* profile = g_profiles[size_t(m_selection)];
    const wxString oldName = profile->m_name;
    profile->m_name = name;
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    config->SetPath(GroupPath(profile->m_index));
    if (!config->Write("Name", name) || !config->Flush()) {
        profile->m_name = oldName;
        ReportResizeProfileNotStored(name);
        return false;
    }
    return true;
}

void mnManageResizeProfilesDialog::OnItemMoved(bool movedUp)
{
    const int s = m_selection;
    // The selection is taken as the row after the move, so the displaced neighbour is one below
    // after a move up. An item moved from row 2 to row 1 gives s = 1 and t = 2.
    const int t = movedUp ? s + 1 : s - 1;
    if (s < 0 || t < 0 || size_t(s) >= g_profiles.size() || size_t(t) >= g_profiles.size())
        return;
    std::swap(g_profiles[size_t(s)], g_profiles[size_t(t)]);
    // Swapping the indexes back keeps them ascending by row: A(3), B(5) becomes B(3), A(5). Both
    // groups now hold another profile's content, so both are rewritten in full.
    std::swap(g_profiles[size_t(s)]->m_index, g_profiles[size_t(t)]->m_index);
    for (int row : {s, t}) {
        if (!SaveResizeProfile(*g_profiles[size_t(row)])) {
            ReportResizeProfileNotStored(g_profiles[size_t(row)]->m_name);
            return;
        }
    }
}

bool mnManageResizeProfilesDialog::DeleteItem(int row)
{
    if (row < 0 || size_t(row) >= g_profiles.size())
        return false;
    ResizeProfile* profile = g_profiles[size_t(row)];
    if (!DeleteResizeProfileGroup(*profile)) {
        // Still in the file, so still listed: it would come back at the next start.
        ReportResizeProfileNotStored(profile->m_name);
        return false;
    }
    // Erasing removes only the pointer, so the profile is deleted first. The remaining profiles
    // keep their indexes, and a gap in the numbers is harmless to the sorting.
    delete profile;
    g_profiles.erase(g_profiles.begin() + row);
    return true;
}

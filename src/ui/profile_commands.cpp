// The "Resize Profiles..." menu of the method panel: one item per stored profile, adding the selected
// documents' size and method as a profile, and the manage dialog.
#include <memory>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "appframe/translation.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "ui/manage_dialog.h"
#include "ui/method_panel.h"
#include "ui/profile_store.h"

// Reloads the profiles from the settings file first, which deletes the old objects, so no
// ResizeProfile pointer may be kept across this call. The caller owns the returned menu.
wxMenu* FullPanel::BuildResizeProfilesMenu()
{
    LoadResizeProfiles();
    m_profileItems.clear();
    auto* menu = new wxMenu;
    const std::vector<ResizeProfile*>& profiles = GetResizeProfiles();
    // Maps each generated menu id to the profile's position in the list, not to a pointer. The
    // positions hold until the list is next loaded or edited.
    for (size_t i = 0; i < profiles.size(); ++i)
        m_profileItems[menu->Append(wxID_ANY, profiles[i]->m_name, wxString())->GetId()] = int(i);
    if (!profiles.empty())
        menu->AppendSeparator();
    m_addProfileId = menu->Append(wxID_ANY, GetTranslation("Add Resize Profile..."))->GetId();
    wxMenuItem* manage = menu->Append(wxID_ANY, GetTranslation("Manage Resize Profiles..."));
    m_manageProfilesId = manage->GetId();
    // With no stored profile there is nothing to manage, so the item is shown but greyed.
    manage->Enable(!profiles.empty());
    menu->Bind(wxEVT_MENU, &FullPanel::OnResizeProfileMenu, this);
    return menu;
}

void FullPanel::ShowResizeProfilesMenu(wxCommandEvent& event)
{
    if (event.GetEventObject() != m_profilesButton) {
        event.Skip();
        return;
    }
    // PopupMenu returns only after the menu has closed, so the menu can be deleted at the end of
    // this scope.
    std::unique_ptr<wxMenu> menu(BuildResizeProfilesMenu());
    m_profilesButton->PopupMenu(menu.get());
}

void FullPanel::OnResizeProfileMenu(wxCommandEvent& event)
{
    if (!HandleResizeProfileCommand(event.GetId()))
        event.Skip();
}

// Returns true for every id that belongs to the menu, even when there is no selection to apply the
// profile to; false means an unknown id, which the caller passes on with Skip.
bool FullPanel::HandleResizeProfileCommand(int id)
{
    if (id == m_addProfileId) {
        AddResizeProfile();
        return true;
    }
    if (id == m_manageProfilesId) {
        mnManageResizeProfilesDialog dialog;
        dialog.CentreOnScreen();
        dialog.ShowModal();
        return true;
    }
    const auto found = m_profileItems.find(id);
    if (found == m_profileItems.end())
        return false;
    const std::vector<ResizeProfile*>& profiles = GetResizeProfiles();
    // Null when the view shows another kind of document; the command then counts as handled but
    // changes nothing.
    mnFilterDocSelection* selection = m_view ? wxDynamicCast(m_view->GetDocument(), mnFilterDocSelection) : nullptr;
    if (!selection || found->second < 0 || size_t(found->second) >= profiles.size())
        return true;
    const ResizeProfile* profile = profiles[size_t(found->second)];
    for (uint64_t d = 0; d < selection->GetCount(); ++d)
        if (FilterDoc* doc = selection->GetDoc(d)) {
            profile->m_size.CopyTo(doc);
            doc->SetMethod(profile->m_method);
        }
    // Marking and notifying come after the loop, so the views get one update for the whole
    // selection instead of one per document.
    selection->Modify(true);
    mnUpdateViewHint hint(kHintOutputSizeChanged | kHintMethodChanged | kHintTransformChanged, 6, true);
    selection->UpdateAllViews(nullptr, &hint);
    return true;
}

// Takes size and method from the first selected document only. The result goes to the settings
// file and not into the loaded list; the next menu picks it up by reloading.
void FullPanel::AddResizeProfile()
{
    mnFilterDocSelection* selection = m_view ? m_view->GetActiveSelection() : nullptr;
    FilterDoc* doc = selection ? selection->GetFirstDoc() : nullptr;
    if (!doc || !doc->GetMethod())
        return;
    const std::vector<ResizeProfile*>& profiles = GetResizeProfiles();
    wxString proposed = doc->GetSizeText() + " " + doc->GetMethodText();
    // The list is sorted by index, so the last entry has the highest: stored profiles 1 and 4 give
    // 5, and an empty list gives 0.
    uint32_t index = profiles.empty() ? 0 : profiles.back()->m_index + 1;
    const wxString caption = GetMessageCaption();
    wxString name;
    for (;;) {
        name = wxGetTextFromUser(GetTranslation("Specify a resize profile name:"), caption, proposed, nullptr,
                                 wxDefaultCoord, wxDefaultCoord, true);
        if (name.empty())
            return;
        const ResizeProfile* same = nullptr;
        for (const ResizeProfile* profile : profiles)
            if (profile->m_name == name) {
                same = profile;
                break;
            }
        if (!same)
            break;
        const int answer = wxMessageBox(
            wxString::Format(GetTranslation("Resize profile '%s' already exists.") + "\n" +
                                 GetTranslation("Do you want to overwrite it?"),
                             name),
            caption, wxYES_NO | wxCANCEL);
        // "Yes" takes over the existing profile's index, so saving writes over its group. "No"
        // asks again with the same name proposed, and "Cancel" ends without storing.
        if (answer == wxYES) {
            index = same->m_index;
            break;
        }
        if (answer != wxNO)
            return;
        proposed = name;
    }
    ResizeProfile profile;
    profile.m_index = index;
    profile.m_name = name;
    doc->mnSizeSettings::CopyTo(&profile.m_size);
    // The local profile deletes its method when it goes out of scope, so it needs a clone and not
    // the document's own method.
    profile.m_method = doc->GetMethod()->CloneWithSettings();
    if (!SaveResizeProfile(profile))
        ReportResizeProfileNotStored(name);
}

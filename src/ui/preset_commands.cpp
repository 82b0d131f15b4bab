// Adding a custom preset from a method page: the name is asked for, checked and looked up before
// anything changes, and a preset the settings file could not take is never left looking stored.
#include <algorithm>
#include <memory>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "appframe/translation.h"
#include "documents/resize_document.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "ui/manage_dialog.h"
#include "ui/method_panel.h"

namespace {

// The next add proposes the last name entered; a cancelled entry forgets it.
wxString g_proposedName;

void CopySettings(const mnMethodSettings& from, mnMethodSettings& to)
{
    for (uint64_t i = 0; i < to.GetSettingCount(); ++i)
        if (const mnMethodSettingValue* value = from.GetSetting(int64_t(i)))
            to.SetSetting(int64_t(i), *value);
}

}  // namespace

wxString& ProposedPresetName()
{
    return g_proposedName;
}

void mnResizeMethodPanel::AddCustomPreset()
{
    Filter* first = GetFirstDocMethod();
    if (!first || !m_method)
        return;
    if (g_proposedName.empty())
        g_proposedName = GetTranslation("My preset");
    const wxString caption = GetMessageCaption();

    mnMethodPreset* existing = nullptr;
    wxString name;
    for (;;) {
        name = wxGetTextFromUser(GetTranslation("Specify a preset name:"), caption, g_proposedName, nullptr,
                                 wxDefaultCoord, wxDefaultCoord, true);
        g_proposedName = name;
        if (name.empty())
            return;
        // A name the settings file cannot hold is refused before anything is added.
        if (!IsValidPresetName(name)) {
            wxMessageBox(GetInvalidPresetNameMessage(name), caption, wxOK | wxICON_ERROR);
            continue;
        }
        existing = m_method->FindPreset(name, false);
        if (!existing)
            existing = m_method->FindPreset(name, true);
        if (!existing)
            break;
        // "Custom-made" is user-made too, but it is no stored preset: its name is as taken as a built-in one.
        const bool customMade = (existing->GetFlags() & (kPresetUserMade | kPresetTranslated)) ==
                                (kPresetUserMade | kPresetTranslated);
        if (!(existing->GetFlags() & kPresetUserMade) || customMade) {
            wxMessageBox(wxString::Format(GetTranslation("Preset '%s' already exists and can't be overwritten."), name),
                         caption, wxOK);
            return;
        }
        const int answer =
            wxMessageBox(wxString::Format(GetTranslation("Preset '%s' already exists.\nDo you want to overwrite it?"), name),
                         caption, wxYES_NO | wxCANCEL);
        if (answer == wxYES)
            break;
        if (answer != wxNO)
            return;
    }

    if (existing) {
        // Kept to put back should the settings file refuse the new values.
        const wxString oldName = existing->GetName();
        mnMethodPreset before(*m_method, oldName);
        CopySettings(*existing, before);
        CopySettings(*first, *existing);
        const std::vector<mnMethodPreset*> all = m_method->GetAllPresets();
        const int64_t index = std::find(all.begin(), all.end(), existing) - all.begin();
        if (!StorePresetUnderName(*m_method, *existing, index, name)) {
            CopySettings(before, *existing);
            ReportPresetNotStored(name);
        }
    } else {
        auto preset = std::make_unique<mnMethodPreset>(*m_method, name);
        CopySettings(*first, *preset);
        mnMethodPreset* added = preset.get();
        if (!m_method->AddCustomPreset(added))
            return;
        preset.release();
        if (!m_method->SaveCustomPreset(*added)) {
            // Never shown as if stored: it would be gone at the next start.
            if (DynList<mnMethodPreset>* list = GetMethodPresets(m_method->GetMethodIndex())) {
                list->Remove(added);
                delete added;
            }
            ReportPresetNotStored(name);
        }
    }
    FillPresetChoice(m_presetCombo, m_method);
    if (m_view)
        m_view->SelectMethod(first, nullptr);
}

/*
 * Lets the user switch the start-up reminder on or off and choose its days, with both held in one
 * integer where 0 means off. The constructor sets an empty sizer, CreateControls fills it from the
 * current interval, and the size hints are taken last, once the controls exist. Toggling the box
 * only enables or greys the number and the text after it; nothing is stored until SaveSettings.
 * The optional button starts a check at once with the application's name and version.
 */
#include "update/update_prefs_panel.h"

#include "appframe/app_base.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "update/check_for_updates_dialog.h"
#include "update/update_reminders.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

// The full version, as the main window's check sends it: the server compares it with its latest, so
// a shortened "7.1" would look like an older version than "7.1.0".
wxString CheckedVersion()
{
    // The cast gives null for a missing application or one of another class; then, as with an
    // empty version, the product constant stands in.
    if (auto* app = dynamic_cast<qmApp*>(wxTheApp)) {
        const wxString version = app->GetVersion();
        if (!version.empty())
            return version;
    }
    return kProductVersion;
}

}  // namespace

void SplitReminderText(const wxString& text, wxString& label, wxString& after)
{
    const int mark = text.Find("%d");
    if (mark == wxNOT_FOUND) {
        label = text;
        after.clear();
    } else {
        label = text.Left(mark);
        // Skips the two characters of "%d". In "Remind me at startup every %d days" the mark is
        // 27, so the text from 29 on, " days", is trimmed to "days".
        after = text.Mid(mark + 2);
    }
    label.Trim(true).Trim(false);
    after.Trim(true).Trim(false);
}

qmUpdatePrefsPanel* qmUpdatePrefsPanel::Create(wxWindow* parent)
{
    return new qmUpdatePrefsPanel(parent, true);
}

qmUpdatePrefsPanel::qmUpdatePrefsPanel(wxWindow* parent, bool withCheckNow)
    : qmPrefsPanel(parent), m_withCheckNow(withCheckNow)
{
    // CreateControls adds its rows through GetSizer, so the sizer has to exist before that call.
    SetSizer(new wxBoxSizer(wxVERTICAL));
    CreateControls();
    GetSizer()->SetSizeHints(this);
}

void qmUpdatePrefsPanel::CreateControls()
{
    wxString label;
    wxString after;
    SplitReminderText(GetTranslation("Remind me at startup every %d days"), label, after);
    const int days = GetCheckForUpdateReminderFreq();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_reminder = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "check");
    m_reminder->SetValue(true);
    row->Add(m_reminder, 0, wxALIGN_CENTER_VERTICAL);
    // The range starts at 1 because 0 days is expressed by the unchecked box, not by the number.
    m_interval = new wxSpinCtrl(this, wxID_ANY, wxString::Format("%d", days), wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, 1, kMaxReminderDays, std::max(days, 1));
    // Room for eight digits; never below the control's own best width, which on GTK includes its two
    // step buttons and would otherwise be cut off.
    m_interval->SetMinSize(wxSize(std::max(GetTextExtent("########").x, m_interval->GetBestSize().x), -1));
    row->Add(m_interval, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    m_textAfter = new wxStaticText(this, wxID_ANY, after, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    row->Add(m_textAfter, 0, wxALIGN_CENTER_VERTICAL);
    if (days == 0) {
        m_reminder->SetValue(false);
        m_interval->Enable(false);
        m_textAfter->Enable(false);
    }
    m_reminder->Bind(wxEVT_CHECKBOX, &qmUpdatePrefsPanel::OnReminderToggled, this);

    wxSizer* page = GetSizer();
    page->Add(row, 0, m_withCheckNow ? wxALL : 0, m_withCheckNow ? 5 : 0);
    if (m_withCheckNow) {
        page->AddStretchSpacer();
        auto* checkNow = new wxButton(this, wxID_ANY, GetTranslation("Check Now"), wxDefaultPosition,
                                      wxDefaultSize, 0, wxDefaultValidator, "button");
        checkNow->Bind(wxEVT_BUTTON, &qmUpdatePrefsPanel::OnCheckNow, this);
        page->Add(checkNow, 0, wxALL, 5);
    }
}

void qmUpdatePrefsPanel::SaveSettings()
{
    // With 14 in the number field, a checked box stores 14 and an unchecked one stores 0.
    const int days = std::clamp(m_reminder->GetValue() ? m_interval->GetValue() : 0, 0, kMaxReminderDays);
    WriteAppInt("CheckForUpdateReminderFreq", days);
    // GetCheckForUpdateReminderFreq keeps the value it first read, so without this the old
    // interval would stay in use.
    SetCachedCheckForUpdateReminderFreq(days);
}

void qmUpdatePrefsPanel::OnReminderToggled(wxCommandEvent& event)
{
    m_interval->Enable(m_reminder->GetValue());
    m_textAfter->Enable(m_reminder->GetValue());
    // Lets other handlers of the checkbox event run as well.
    event.Skip();
}

void qmUpdatePrefsPanel::OnCheckNow(wxCommandEvent&)
{
    DoCheckForUpdatesDialog(wxTheApp->GetAppName(), CheckedVersion(), wxString(), wxString());
}

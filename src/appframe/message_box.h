// A message box whose check box lets the user ask not to see the message again: the answer given
// with the box ticked is stored under "/HiddenDialogs/<key>" of a settings object, and later calls
// with that key return it at once without showing anything. Radio choices may sit under the box.
// Main thread only (modal dialogs, and a settings object that is not locked). The settings object
// and the options are borrowed; the dialog is made and destroyed inside one call. Results are the
// toolkit's message-box codes (2 Yes, 4 OK, 8 No, 16 Cancel); a dialog closed without a button, an
// unreadable stored answer or a failed write never show as anything else: they count as Cancel, as
// nothing stored, and go unreported.
#pragma once

#include <wx/artprov.h>
#include <wx/dialog.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

class wxCheckBox;
class wxConfigBase;
class wxRadioButton;
class wxWindow;

struct MessageDialogOptions {
    MessageDialogOptions();

    // Empty: no check box and no choices.
    wxString checkBoxText;
    // Fewer than two show no radio buttons; only the first six are shown.
    std::vector<wxString> choices;
    // In: -1 shows the box unticked, anything else ticked with that choice selected.
    // Out: wxPMessageDialog::GetChoice of the dialog that was shown.
    int32_t selectedChoice = -1;
    // Ticking the box disables No, and a No is never remembered.
    bool yesOnly = false;
};

// With an empty key, or no settings object (null and the toolkit has no default one), the toolkit's
// own message dialog is shown and nothing is stored. A null settings object means wxConfigBase::Get;
// null options mean default ones. The settings object's current path is the same after the call.
int32_t wxPMessageBox(const wxString& key, const wxString& message, const wxString& caption, long style,
                      wxWindow* parent, wxConfigBase* settings, MessageDialogOptions* options);

// The art identifier of a style's icon: one warning, error or question flag alone gives its own icon,
// anything else (none, several, "no icon") the information icon.
wxArtID MessageBoxArtId(long style);

class wxPMessageDialog : public wxDialog {
public:
    static constexpr unsigned kMaxChoices = 6;

    wxPMessageDialog() = default;
    // style: the toolkit's message-box button and icon flags.
    bool Create(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                const MessageDialogOptions& options);

    // -1 when there is no check box or it is unticked; 0 when ticked without radio buttons; else the
    // first selected radio button's index, -1 when none is.
    int32_t GetChoice() const;
    // The radio buttons follow the check box; with the Yes-only flag, No is usable only while unticked.
    void EnableChoices(bool ticked);

    void OnButton(wxCommandEvent& event);
    void OnCheckBox(wxCommandEvent& event);

private:
    wxCheckBox* m_checkBox = nullptr;
    unsigned m_radioCount = 0;
    wxRadioButton* m_radioButtons[kMaxChoices] = {};
    bool m_yesOnly = false;

    wxDECLARE_EVENT_TABLE();
};

// Points a settings object at the group of one entry and puts its previous current path back when it
// ends. A key with a leading "/" names its group itself; otherwise the group is "/<group>/" followed
// by the key's folder part. A null settings object means wxConfigBase::Get (which may be null too).
class ConfigPathScope {
public:
    ConfigPathScope(const wxString& key, const wxString& group, wxConfigBase* settings);
    ~ConfigPathScope();
    ConfigPathScope(const ConfigPathScope&) = delete;
    ConfigPathScope& operator=(const ConfigPathScope&) = delete;

    // Sets the group as the current path; the path put back is the one found at the first activation.
    // False without a settings object.
    bool Activate();

    wxConfigBase* settings() const { return m_settings; }
    const wxString& entryName() const { return m_entryName; }
    const wxString& groupPath() const { return m_groupPath; }

private:
    bool m_active = false;
    wxString m_entryName;
    wxString m_groupPath;
    wxString m_previousPath;
    wxConfigBase* m_settings = nullptr;
};

/*
 * Shows a message unless an earlier answer to it is stored. wxPMessageBox points the settings at
 * the key's group through a ConfigPathScope, reads the entry and either returns it or runs a
 * wxPMessageDialog, whose result and check box decide what is written back. The dialog's buttons
 * end the modal loop with message-box codes instead of button identifiers. When the scope ends, on
 * whichever return, the settings get their earlier path back.
 */
#include "appframe/message_box.h"

#include "appframe/translation.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/confbase.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <climits>

namespace {

// Stored answers: -1 means "asked, box left unticked"; 32 and 64 are how older builds remembered
// Yes and No.
constexpr long kAskAgain = -1;
constexpr long kStoredYesOld = 32;
constexpr long kStoredNoOld = 64;

int32_t ResultForButtonId(int id)
{
    switch (id) {
    case wxID_OK:
        return wxOK;
    case wxID_YES:
        return wxYES;
    case wxID_NO:
        return wxNO;
    default:  // Apply answers nothing a caller of a message box could act on
        return wxCANCEL;
    }
}

// A close that no button took ends the modal loop with the toolkit's cancel identifier, which is
// no message-box result: storing it would hide the message for good behind an answer no caller knows.
int32_t ResultForModalEnd(int modalResult)
{
    // OnButton has already translated the button into one of these codes, so they pass unchanged.
    switch (modalResult) {
    case wxYES:
    case wxOK:
    case wxNO:
    case wxCANCEL:
        return modalResult;
    default:
        return wxCANCEL;
    }
}

int32_t ShowStandardMessageDialog(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    wxMessageDialog dialog(parent, message, caption, style, wxDefaultPosition);
    return ResultForButtonId(dialog.ShowModal());
}

// 0 (nothing stored) for an entry that is missing, not a number, or beyond a 32-bit result.
long ReadStoredAnswer(const wxConfigBase& settings, const wxString& entry)
{
    long value = 0;
    // Where long has 64 bits, a stored 5000000000 would otherwise be cut to 705032704 when
    // returned as an int32_t.
    if (!settings.Read(entry, &value, 0L) || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return value;
}

}  // namespace

// The label is translated when the options are made; options kept across a language change keep
// the old text.
MessageDialogOptions::MessageDialogOptions() : checkBoxText(GetLibraryTranslation("Don't show this message again "))
{
}

wxArtID MessageBoxArtId(long style)
{
    switch (style & wxICON_MASK) {
    case wxICON_EXCLAMATION:
        return wxART_WARNING;
    case wxICON_HAND:
        return wxART_ERROR;
    case wxICON_QUESTION:
        return wxART_QUESTION;
    default:
        return wxART_INFORMATION;
    }
}

int32_t wxPMessageBox(const wxString& key, const wxString& message, const wxString& caption, long style,
                      wxWindow* parent, wxConfigBase* settings, MessageDialogOptions* options)
{
    if (key.empty())
        return ShowStandardMessageDialog(message, caption, style, parent);
    ConfigPathScope scope(key, "HiddenDialogs", settings);
    wxConfigBase* config = scope.settings();
    if (!config)
        return ShowStandardMessageDialog(message, caption, style, parent);

    MessageDialogOptions defaults;
    MessageDialogOptions& used = options ? *options : defaults;

    const long stored = ReadStoredAnswer(*config, scope.entryName());
    if (stored == wxYES || stored == kStoredYesOld)
        return wxYES;
    if (stored == wxNO || stored == kStoredNoOld)
        return wxNO;
    // The box was left unticked last time, so it starts unticked again, whatever the caller
    // preset. With nothing stored (0) the caller's choice stands.
    if (stored == kAskAgain)
        used.selectedChoice = -1;
    else if (stored != 0)
        return static_cast<int32_t>(stored);

    wxPMessageDialog dialog;
    dialog.Create(parent, message, caption, style, used);
    const int32_t result = ResultForModalEnd(dialog.ShowModal());
    // Cancel stores nothing, so the message is shown again next time.
    if (result != wxCANCEL) {
        used.selectedChoice = dialog.GetChoice();
        if (used.selectedChoice == -1) {
            // The modal loop ran other handlers, which may have moved the path of this shared
            // settings object, so the group is set again before writing.
            scope.Activate();
            config->Write(scope.entryName(), kAskAgain);
        } else if (!(result == wxNO && used.yesOnly)) {
            // The box was ticked: an OK is stored as 4, and the next call with this key returns 4
            // without a dialog.
            scope.Activate();
            config->Write(scope.entryName(), static_cast<long>(result));
        }
    }
    return result;
}

// ---- wxPMessageDialog -----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(wxPMessageDialog, wxDialog)
    EVT_BUTTON(wxID_ANY, wxPMessageDialog::OnButton)
    EVT_CHECKBOX(wxID_ANY, wxPMessageDialog::OnCheckBox)
wxEND_EVENT_TABLE()

bool wxPMessageDialog::Create(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                              const MessageDialogOptions& options)
{
    if (!wxDialog::Create(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                          "dialog"))
        return false;
    m_radioCount = 0;
    m_checkBox = nullptr;
    m_yesOnly = options.yesOnly;

    // The buttons have to exist before EnableChoices is called below, since it looks up No by its
    // identifier.
    wxSizer* buttonRow = CreateStdDialogButtonSizer(style & ~wxICON_MASK);
    const wxBitmap icon = wxArtProvider::GetBitmap(MessageBoxArtId(style), wxART_OTHER, wxDefaultSize);

    auto* iconRow = new wxBoxSizer(wxHORIZONTAL);
    iconRow->Add(new wxStaticBitmap(this, wxID_ANY, icon, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"),
                 0, wxRIGHT, 5);
    iconRow->Add(new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 1,
                 wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(iconRow, 1, wxEXPAND, 0);
    column->Add(0, 5);
    column->Add(buttonRow, 0, wxALIGN_CENTRE | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(column, 1, wxEXPAND | wxALL, 5);

    if (!options.checkBoxText.empty()) {
        auto* checkRow = new wxBoxSizer(wxHORIZONTAL);
        m_checkBox = new wxCheckBox(this, wxID_ANY, options.checkBoxText, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "check");
        checkRow->Add(m_checkBox, 0, wxALIGN_CENTRE_VERTICAL, 0);
        if (options.choices.size() >= 2) {
            // The limit keeps the loop inside m_radioButtons: eight choices show the first six.
            m_radioCount = static_cast<unsigned>(std::min<size_t>(options.choices.size(), kMaxChoices));
            auto* radioColumn = new wxBoxSizer(wxVERTICAL);
            for (unsigned i = 0; i < m_radioCount; ++i) {
                m_radioButtons[i] = new wxRadioButton(this, wxID_ANY, options.choices[i], wxDefaultPosition,
                                                      wxDefaultSize, i == 0 ? wxRB_GROUP : 0, wxDefaultValidator,
                                                      "radioButton");
                // An index with no button, such as 6 or above, ticks the box but selects nothing
                // here.
                if (options.selectedChoice == static_cast<int32_t>(i))
                    m_radioButtons[i]->SetValue(true);
                radioColumn->Add(m_radioButtons[i], 0, wxBOTTOM, 5);
            }
            checkRow->Add(radioColumn, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 5);
        }
        const bool ticked = options.selectedChoice != -1;
        m_checkBox->SetValue(ticked);
        // SetValue sends no check-box event, so OnCheckBox does not run and the first state must
        // be applied by hand.
        EnableChoices(ticked);
        top->Add(checkRow, 0, wxALL, 5);
    }

    SetSizerAndFit(top);
    Centre(wxBOTH);
    return true;
}

int32_t wxPMessageDialog::GetChoice() const
{
    // Asked first because disabled radio buttons keep their selection, which must not count while
    // the box is unticked.
    if (!m_checkBox || !m_checkBox->GetValue())
        return -1;
    if (m_radioCount == 0)
        return 0;
    for (unsigned i = 0; i < m_radioCount; ++i) {
        if (m_radioButtons[i]->GetValue())
            return static_cast<int32_t>(i);
    }
    return -1;
}

void wxPMessageDialog::EnableChoices(bool ticked)
{
    for (unsigned i = 0; i < m_radioCount; ++i)
        m_radioButtons[i]->Enable(ticked);
    if (m_yesOnly) {
        // Null when the style asked for no No button.
        if (wxWindow* no = FindWindow(wxID_NO))
            no->Enable(!ticked);
    }
}

// The event table sends every button here, and the event is not skipped, so the toolkit's own
// handling, which would end the dialog with a wxID_ value, does not run.
void wxPMessageDialog::OnButton(wxCommandEvent& event)
{
    EndModal(ResultForButtonId(event.GetId()));
}

void wxPMessageDialog::OnCheckBox(wxCommandEvent& event)
{
    EnableChoices(event.IsChecked());
}

// ---- ConfigPathScope ------------------------------------------------------------------------------

ConfigPathScope::ConfigPathScope(const wxString& key, const wxString& group, wxConfigBase* settings)
    : m_settings(settings ? settings : wxConfigBase::Get(true))
{
    if (key.empty())
        return;
    // The last slash splits folder from entry: with group "HiddenDialogs", "import/fonts/missing"
    // gives the path "/HiddenDialogs/import/fonts" and the entry "missing", while
    // "/import/missing" gives "/import" and "missing".
    const int slash = key.Find('/', true);
    const wxString folder = slash == wxNOT_FOUND ? wxString() : key.Left(slash);
    m_entryName = slash == wxNOT_FOUND ? key : key.Mid(slash + 1);
    m_groupPath = key.StartsWith("/") ? folder : "/" + group + "/" + folder;
    Activate();
}

ConfigPathScope::~ConfigPathScope()
{
    // Active implies a settings object, as Activate returns before setting the flag without one;
    // no null check is needed.
    if (m_active) {
        m_settings->SetPath(m_previousPath);
        m_active = false;
    }
}

bool ConfigPathScope::Activate()
{
    if (!m_settings)
        return false;
    // Saved only once: a second call would otherwise record the scope's own group, or a path set
    // meanwhile, as the one to put back.
    if (!m_active) {
        m_previousPath = m_settings->GetPath();
        m_active = true;
    }
    m_settings->SetPath(m_groupPath);
    return true;
}

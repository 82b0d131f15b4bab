/*
 * Builds the preferences dialog and moves the hidden state of built-in presets between the
 * settings and the preset objects. Loading clears the kPresetListed flag of presets named in the
 * settings; the presets page copies the flags into one record per method, edits only those
 * records, and writes flags and settings back on OK. The host may set three callbacks: the method
 * source and the update page maker are read while the dialog is being built, so they must be set
 * before that, and the applied handler runs after the pages have saved.
 */
#include "ui/preferences_dialog.h"

#include "appframe/dialog_helpers.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "ui/processing_page.h"
#include "ui/save_options.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choicebk.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

#include <memory>

namespace {

// Survive between dialogs for the process; changed only on OK (the formats page also picks its
// first page when it is first built).
int s_rememberedPage = 0;
// -1 means that no format page has been chosen yet in this process.
int s_rememberedFormatPage = -1;

// The function object is a local static, built on first use, so a setter works even if called
// during static initialisation. An unset callback is empty and is tested before it is called.
std::function<int64_t()>& MethodSource()
{
    static std::function<int64_t()> source;
    return source;
}

std::function<void()>& AppliedHandler()
{
    static std::function<void()> handler;
    return handler;
}

std::function<qmPrefsPanel*(wxWindow*)>& UpdatePageMaker()
{
    static std::function<qmPrefsPanel*(wxWindow*)> maker;
    return maker;
}

// The leading slash makes the path absolute, so it works whatever group the config object was left
// in by the previous method.
wxString MethodGroup(const Filter& method)
{
    return wxString::Format("/Resize Methods/%s", method.GetId());
}

}  // namespace

// The callback returns a method index. With no callback, or an index outside the registry, the
// presets page opens on the default method.
void SetPreferencesMethodSource(std::function<int64_t()> currentMethod)
{
    MethodSource() = std::move(currentMethod);
}

void SetPreferencesAppliedHandler(std::function<void()> refreshPresetChoices)
{
    AppliedHandler() = std::move(refreshPresetChoices);
}

// The maker gets the notebook as parent and may return null, in which case no update tab is added.
void SetPreferencesUpdatePageMaker(std::function<qmPrefsPanel*(wxWindow* parent)> makePage)
{
    UpdatePageMaker() = std::move(makePage);
}

int GetRememberedPreferencesPage()
{
    return s_rememberedPage;
}

void ResetRememberedPreferencesPages()
{
    s_rememberedPage = 0;
    s_rememberedFormatPage = -1;
}

// ---- Loading and storing the disabled presets ------------------------------------------------------

void LoadDisabledPresets(wxConfigBase& config, const Filter& method)
{
    // This only clears flags: a preset the entry does not name keeps the flag it has, and a
    // missing or empty entry changes nothing.
    config.SetPath(MethodGroup(method));
    wxString text;
    if (!config.Read("DisabledPresets", &text, wxString()) || text.empty())
        return;
    // Empty tokens inside the text are kept: they match no preset.
    const wxArrayString names = wxStringTokenize(text, "|", wxTOKEN_RET_EMPTY_ALL);
    for (const wxString& name : names) {
        // Built-in presets only: a user preset of the same name is not the user's to hide from here.
        for (mnMethodPreset* preset : method.GetBuiltInPresets()) {
            // Either the internal or the displayed name matches, ignoring case, and the search for
            // this name ends at the first hit.
            if (preset->GetName().CmpNoCase(name) == 0 || preset->GetDisplayName().CmpNoCase(name) == 0) {
                preset->SetFlags(preset->GetFlags() & ~kPresetListed);
                break;
            }
        }
    }
}

void LoadAllDisabledPresets()
{
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    for (uint64_t i = 0; i < GetMethodCount(); ++i)
        if (const Filter* method = GetMethod(i))
            LoadDisabledPresets(*config, *method);
}

// The preset part walks the method registry, so methods registered after this call do not get
// their stored presets hidden.
void LoadPreferences()
{
    LoadFormatSettings();
    LoadAllDisabledPresets();
}

// Applies a record's states to the preset flags and stores the names of the disabled ones, joined
// by "|". For presets A, B and C with states 1, 0 and 0 the entry becomes "B|C". A record that was
// not loaded is skipped, so a method the user did not open keeps its flags and its entry.
void SaveDisabledPresets(wxConfigBase& config, mnPresetPrefsPanel::FilterInfo& record)
{
    if (!record.method || !record.IsLoaded())
        return;
    const std::vector<mnMethodPreset*> presets = record.method->GetBuiltInPresets();
    wxString text;
    bool changed = false;
    for (size_t i = 0; i < presets.size() && i < record.states.size(); ++i) {
        mnMethodPreset* preset = presets[i];
        const bool disabled = record.states[i] < 1;
        const bool listed = (preset->GetFlags() & kPresetListed) != 0;
        // Equal values mean the flag contradicts the new state, for example still listed but now
        // disabled. They must be compared before SetFlags below overwrites the old flag.
        if (listed == disabled)
            changed = true;
        if (disabled) {
            if (!text.empty())
                text += "|";
            text += preset->GetName();
        }
        preset->SetFlags(disabled ? preset->GetFlags() & ~kPresetListed : preset->GetFlags() | kPresetListed);
    }
    // Without a difference the stored entry is left exactly as it was.
    if (!changed)
        return;
    // With nothing disabled the entry is removed rather than written empty; the true argument also
    // removes the method's group if that leaves it empty.
    config.SetPath(MethodGroup(*record.method));
    if (!text.empty())
        config.Write("DisabledPresets", text);
    else
        config.DeleteEntry("DisabledPresets", true);
}

// ---- Presets page ---------------------------------------------------------------------------------

mnPresetPrefsPanel::mnPresetPrefsPanel(wxWindow* parent) : qmPrefsPanel(parent)
{
    CreatePage();
}

mnPresetPrefsPanel::~mnPresetPrefsPanel()
{
    // The records are allocated in CreateControls and freed here; the methods they point to belong
    // to the registry.
    m_records.DeleteAll();
}

void mnPresetPrefsPanel::CreateControls()
{
    m_content = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, GetTranslation("Enabled Built-in Presets for:")), 0,
             wxALIGN_CENTER_VERTICAL);
    m_methods = new wxChoice(this, wxID_ANY);
    m_methods->SetToolTip(GetTranslation("Selects the resize method that will be used to resize the image"));
    // Records and choice items are added in the same order, because a selection in the choice is
    // used as the index of its record.
    m_records.DeleteAll();
    for (uint64_t i = 0; i < GetMethodCount(); ++i) {
        Filter* method = GetMethod(i);
        m_methods->Append(method->GetDisplayName());
        auto* record = new FilterInfo;
        record->method = method;
        // -1 marks a state not yet read from the preset; ShowMethod replaces it when the method is
        // first shown.
        record->states.assign(method->GetBuiltInPresets().size(), -1);
        // A record the list does not take has no other owner, so it is freed at once.
        if (!m_records.Add(record))
            delete record;
    }
    row->Add(m_methods, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    m_content->Add(row, 0, wxALIGN_CENTER | wxALL, 5);

    // -1 stands for "no method source". Both that and an index past the end, such as 7 with five
    // methods, give way to the default.
    int64_t initial = MethodSource() ? MethodSource()() : -1;
    if (initial < 0 || static_cast<uint64_t>(initial) >= GetMethodCount())
        initial = GetDefaultMethodIndex();
    if (GetMethodCount() > 0)
        m_methods->SetSelection(static_cast<int>(initial));

    // The list must exist before ShowMethod, which clears and fills it. With no methods the
    // selection is -1 and the list simply stays empty.
    m_presets = new wxCheckListBox(this, wxID_ANY);
    ShowMethod(m_methods->GetSelection());
    m_content->Add(m_presets, 1, wxEXPAND | wxTOP, 4);
    m_content->AddSpacer(10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_enableAll = new wxButton(this, wxID_ANY, GetTranslation("Enable All"));
    m_disableAll = new wxButton(this, wxID_ANY, GetTranslation("Disable All"));
    buttons->Add(m_enableAll);
    buttons->AddSpacer(12);
    buttons->Add(m_disableAll);
    m_content->Add(buttons, 0);
    AddPageMargin();

    // Command events travel up from the child controls to the panel, so the handlers for buttons
    // and the choice compare the sender and skip events that are not theirs.
    Bind(wxEVT_BUTTON, &mnPresetPrefsPanel::OnButton, this);
    Bind(wxEVT_CHOICE, &mnPresetPrefsPanel::OnChoice, this);
    Bind(wxEVT_CHECKLISTBOX, &mnPresetPrefsPanel::OnCheckListBox, this);
}

mnPresetPrefsPanel::FilterInfo* mnPresetPrefsPanel::CurrentRecord()
{
    if (m_current < 0 || static_cast<uint64_t>(m_current) >= m_records.Count())
        return nullptr;
    return m_records[static_cast<uint64_t>(m_current)];
}

// Reads the preset flags into the record only the first time a method is shown. Later visits show
// the record's own states, so edits survive switching to another method and back before OK.
void mnPresetPrefsPanel::ShowMethod(int64_t index)
{
    m_current = index;
    if (index < 0 || static_cast<uint64_t>(index) >= GetMethodCount())
        return;
    m_presets->Clear();
    FilterInfo* record = CurrentRecord();
    if (!record)
        return;
    const std::vector<mnMethodPreset*> presets = record->method->GetBuiltInPresets();
    if (!record->IsLoaded())
        for (size_t i = 0; i < presets.size() && i < record->states.size(); ++i)
            record->states[i] = (presets[i]->GetFlags() & kPresetListed) ? 1 : 0;
    // Items are appended in preset order, so an item's number is also its index in states; the
    // event handlers depend on this.
    for (size_t i = 0; i < presets.size() && i < record->states.size(); ++i) {
        const int item = m_presets->Append(presets[i]->GetDisplayName());
        m_presets->Check(item, record->states[i] != 0);
    }
}

void mnPresetPrefsPanel::OnButton(wxCommandEvent& event)
{
    const bool enable = event.GetEventObject() == m_enableAll;
    if (event.GetEventObject() != m_enableAll && event.GetEventObject() != m_disableAll) {
        event.Skip();
        return;
    }
    FilterInfo* record = CurrentRecord();
    for (unsigned int i = 0; i < m_presets->GetCount(); ++i) {
        // Check() called from code sends no check event, so OnCheckListBox does not run and the
        // record has to be updated here as well.
        m_presets->Check(i, enable);
        if (record && i < record->states.size())
            record->states[i] = enable ? 1 : 0;
    }
}

void mnPresetPrefsPanel::OnChoice(wxCommandEvent& event)
{
    if (event.GetEventObject() != m_methods) {
        event.Skip();
        return;
    }
    if (event.GetSelection() != -1)
        ShowMethod(event.GetSelection());
}

// Copies the new tick of one item into the record; the preset's flag changes only when the page is
// saved.
void mnPresetPrefsPanel::OnCheckListBox(wxCommandEvent& event)
{
    const int item = event.GetInt();
    FilterInfo* record = CurrentRecord();
    if (record && item >= 0 && static_cast<size_t>(item) < record->states.size() &&
        static_cast<unsigned int>(item) < m_presets->GetCount())
        record->states[static_cast<size_t>(item)] = m_presets->IsChecked(static_cast<unsigned int>(item)) ? 1 : 0;
}

// Goes through every record, not just the one on screen, since the user may have edited several
// methods.
void mnPresetPrefsPanel::SaveSettings()
{
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    for (uint64_t i = 0; i < m_records.Count(); ++i)
        SaveDisabledPresets(*config, *m_records[i]);
}

// ---- Formats page ---------------------------------------------------------------------------------

mnFormatPrefsPanel::mnFormatPrefsPanel(wxWindow* parent) : qmPrefsPanel(parent)
{
    CreatePage();
}

void mnFormatPrefsPanel::CreateControls()
{
    m_content = new wxBoxSizer(wxVERTICAL);
    m_book = new wxChoicebook(this, wxID_ANY);
    m_panels.clear();
    m_panels.push_back(qmJpegPrefsPanel::Create(m_book));
    m_book->AddPage(m_panels.back(), "JPEG");
    m_panels.push_back(qmPngPrefsPanel::Create(m_book));
    m_book->AddPage(m_panels.back(), "PNG");
    m_panels.push_back(qmTiffPrefsPanel::Create(m_book, nullptr));
    m_book->AddPage(m_panels.back(), "TIFF");
    // The first time, the last page is chosen: with three pages that is index 2, TIFF.
    if (s_rememberedFormatPage == -1)
        s_rememberedFormatPage = static_cast<int>(m_book->GetPageCount()) - 1;
    m_book->SetSelection(static_cast<size_t>(s_rememberedFormatPage));
    m_content->Add(m_book, 1, wxEXPAND | wxTOP, 4);
    AddPageMargin();
}

void mnFormatPrefsPanel::SaveSettings()
{
    // Every format is saved, including those whose page was not opened.
    for (qmPrefsPanel* panel : m_panels)
        panel->SaveSettings();
    if (m_book->GetSelection() != wxNOT_FOUND)
        s_rememberedFormatPage = m_book->GetSelection();
}

// ---- The dialog -----------------------------------------------------------------------------------

mnPrefsDialog::mnPrefsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, GetTranslation("Preferences"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE)
{
    m_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    m_notebook->SetMinSize(wxSize(512, -1));
    m_presets = new mnPresetPrefsPanel(m_notebook);
    m_notebook->AddPage(m_presets, GetTranslation("Presets"), false);
    m_formats = new mnFormatPrefsPanel(m_notebook);
    m_notebook->AddPage(m_formats, GetTranslation("Image Formats"), false);
    m_processing = new mnCpuPrefsPanel(m_notebook);
    m_notebook->AddPage(m_processing, GetTranslation("Processing"), false);
    // The optional update tab comes last, so the indexes of the other tabs, and with them the
    // remembered page, do not depend on it.
    if (UpdatePageMaker()) {
        m_update = UpdatePageMaker()(m_notebook);
        if (m_update)
            m_notebook->AddPage(m_update, GetTranslation("Check for Updates"), false);
    }
    // The remembered index may point at an update tab this dialog lacks; the notebook then keeps
    // its own initial selection.
    if (s_rememberedPage >= 0 && static_cast<size_t>(s_rememberedPage) < m_notebook->GetPageCount())
        m_notebook->SetSelection(static_cast<size_t>(s_rememberedPage));

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(m_notebook, 1, wxEXPAND);
    SetSizerAndFit(CreateOkCancelSizer(this, content, true));
    AssignMnemonics(this, wxString());
}

// wxDialog calls this when OK is pressed and closes the dialog on true; Cancel does not come here,
// so unsaved edits go with the pages. The applied handler runs last so that it sees the preset
// flags already updated.
bool mnPrefsDialog::TransferDataFromWindow()
{
    s_rememberedPage = m_notebook->GetSelection();
    for (qmPrefsPanel* page : {static_cast<qmPrefsPanel*>(m_presets), static_cast<qmPrefsPanel*>(m_formats),
                               m_update, m_processing})
        if (page)
            page->SaveSettings();
    if (AppliedHandler())
        AppliedHandler()();
    return true;
}

void ShowPreferences(wxWindow* parent)
{
    mnPrefsDialog dialog(parent);
    dialog.Centre(wxBOTH);
    // The modal result is not needed, because saving has already happened in
    // TransferDataFromWindow by the time this returns.
    dialog.ShowModal();
}

/*
 * Runs a modal list of named entries and turns the user's clicks and label edits into calls a
 * subclass answers, then brings the rows into line with the answer. Populate asks the subclass for
 * title and rows before the modal loop starts. After that m_selection is the shared state: the
 * button handlers act on it and SelectRow or the list's own event updates it. The preset subclass
 * maps rows to positions in the method's preset list. Its renames go through StorePresetUnderName,
 * which orders its writes and deletions so that a failure can be undone.
 */
#include "ui/manage_dialog.h"

#include <memory>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "appframe/translation.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"

wxString GetMessageCaption()
{
    return wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
}

void ReportPresetNotStored(const wxString& name)
{
    wxMessageBox(wxString::Format(GetTranslation("Preset '%s' could not be saved."), name), GetMessageCaption(),
                 wxOK | wxICON_ERROR);
}

void ReportResizeProfileNotStored(const wxString& name)
{
    wxMessageBox(wxString::Format(GetTranslation("Resize profile '%s' could not be saved."), name),
                 GetMessageCaption(), wxOK | wxICON_ERROR);
}

bool StorePresetUnderName(Filter& method, mnMethodPreset& preset, int64_t index, const wxString& name)
{
    const wxString oldName = preset.GetName();
    if (oldName == name)
        return method.SaveCustomPreset(preset);
    // A change of case alone, such as "soft" to "Soft", takes this branch; "soft" to "Sharp" goes
    // on to the code below it.
    if (oldName.IsSameAs(name, false)) {
        // The settings file matches group names without regard to case, so writing first would only
        // rewrite the old group under its old spelling: it goes first. A file that cannot be written
        // refuses that already, and nothing has changed.
        if (!method.DeleteCustomPresetEntry(index))
            return false;
        preset.SetName(name);
        if (method.SaveCustomPreset(preset))
            return true;
        // The old group is already gone here, so putting the name back in memory is not enough:
        // the preset has to be written again under it.
        preset.SetName(oldName);
        method.SaveCustomPreset(preset);
        return false;
    }
    // The new group is written before the old one goes, so a failed write loses nothing.
    preset.SetName(name);
    if (!method.SaveCustomPreset(preset)) {
        preset.SetName(oldName);
        return false;
    }
    // While both groups exist, the name the preset carries tells which one is meant. It goes back
    // to the old name for this deletion, and takes the new name again below if the new group has
    // to be removed instead.
    preset.SetName(oldName);
    if (!method.DeleteCustomPresetEntry(index)) {
        // Both groups would load at the next start: the new one is taken back.
        preset.SetName(name);
        method.DeleteCustomPresetEntry(index);
        preset.SetName(oldName);
        return false;
    }
    preset.SetName(name);
    return true;
}

// ---- mnListCtrlAutoSizeCol ------------------------------------------------------------------------

mnListCtrlAutoSizeCol::mnListCtrlAutoSizeCol(wxWindow* parent, long style)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style, wxDefaultValidator, "listCtrl")
{
    InsertColumn(0, "item", wxLIST_FORMAT_LEFT);
    Bind(wxEVT_SIZE, &mnListCtrlAutoSizeCol::OnSize, this);
    FitColumn();
}

// Depends on the number of rows, so it has to run after the list is filled as well as after a
// resize. With more rows than fit on a page, twice the scroll bar's width is left free: a list 200
// wide with a 17 wide bar gets a column of 166. The result is held at zero for a list narrower
// than that.
void mnListCtrlAutoSizeCol::FitColumn()
{
    int width = GetSize().x;
    if (GetCountPerPage() < GetItemCount())
        width -= 2 * wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    SetColumnWidth(0, std::max(width, 0));
}

void mnListCtrlAutoSizeCol::OnSize(wxSizeEvent& event)
{
    FitColumn();
    // The base list needs the size event too, so it is passed on.
    event.Skip();
}

// ---- mnManageDialog -------------------------------------------------------------------------------

mnManageDialog::mnManageDialog()
    : wxDialog(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog")
{
    m_list = new mnListCtrlAutoSizeCol(
        this, wxLC_REPORT | wxLC_EDIT_LABELS | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    auto button = [this](wxWindowID id, const char* label) {
        return new wxButton(this, id, GetTranslation(label), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    };
    m_renameButton = button(wxID_ANY, "Rename");
    m_deleteButton = button(wxID_ANY, "Delete...");
    m_moveUpButton = button(wxID_ANY, "Move Up");
    m_moveDownButton = button(wxID_ANY, "Move Down");
    // The standard OK id lets wxDialog end the modal loop by itself, which is why no handler is
    // bound for this button.
    m_closeButton = button(wxID_OK, "Close");

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_renameButton, 0, wxBOTTOM, 5);
    column->Add(m_deleteButton);
    column->AddSpacer(10);
    column->Add(m_moveUpButton, 0, wxBOTTOM, 5);
    column->Add(m_moveDownButton);
    column->AddSpacer(10);
    column->AddStretchSpacer();
    column->Add(m_closeButton);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_list, 1, wxEXPAND | wxRIGHT, 5);
    row->Add(column, 0, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(row, 1, wxEXPAND | wxALL, 10);
    SetSizer(sizer);
    sizer->SetSizeHints(this);

    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &mnManageDialog::OnItemSelected, this);
    m_list->Bind(wxEVT_LIST_END_LABEL_EDIT, &mnManageDialog::OnEndLabelEdit, this);
    m_renameButton->Bind(wxEVT_BUTTON, &mnManageDialog::OnRename, this);
    m_deleteButton->Bind(wxEVT_BUTTON, &mnManageDialog::OnDelete, this);
    m_moveUpButton->Bind(wxEVT_BUTTON, &mnManageDialog::OnMoveUp, this);
    m_moveDownButton->Bind(wxEVT_BUTTON, &mnManageDialog::OnMoveDown, this);
}

void mnManageDialog::Populate()
{
    // GetTitle and FillList are virtual and answered by the subclass, so this work cannot be done
    // in the base constructor, where the subclass does not exist yet.
    SetTitle(GetTitle());
    wxArrayString items;
    FillList(items);
    m_list->DeleteAllItems();
    for (size_t i = 0; i < items.size(); ++i)
        m_list->InsertItem(long(i), items[i]);
    m_list->FitColumn();
    SelectRow(0);
    if (!CanReorder()) {
        m_moveUpButton->Hide();
        m_moveDownButton->Hide();
    }
    // Hidden buttons give up their place in the sizer, and the column closes up only when it is
    // laid out again.
    Layout();
}

int mnManageDialog::ShowModal()
{
    Populate();
    return wxDialog::ShowModal();
}

void mnManageDialog::SelectRow(int row)
{
    // A row outside the list is still stored in m_selection but selects nothing. Populate relies
    // on this for an empty list, where row 0 is stored and UpdateButtons then disables the
    // buttons.
    if (row >= 0 && row < m_list->GetItemCount())
        m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The list may or may not report a selection made by the program.
    m_selection = row;
    UpdateButtons();
}

void mnManageDialog::UpdateButtons()
{
    // With an empty list and selection 0 all four tests fail: 0 != 0, 0 < -1, and 0 < 0 twice. In
    // a list of three with row 2 selected, Move Down is off because 2 < 2 is false.
    const int count = m_list->GetItemCount();
    m_moveUpButton->Enable(m_selection != 0);
    m_moveDownButton->Enable(m_selection < count - 1);
    m_renameButton->Enable(m_selection < count);
    m_deleteButton->Enable(m_selection < count);
}

void mnManageDialog::OnItemSelected(wxListEvent& event)
{
    m_selection = int(event.GetIndex());
    UpdateButtons();
}

void mnManageDialog::OnEndLabelEdit(wxListEvent& event)
{
    if (event.IsEditCancelled())
        return;
    wxString name = event.GetLabel();
    name.Trim(true).Trim(false);
    if (name.empty()) {
        event.Veto();
        return;
    }
    // The comparison is exact and includes the edited row. An unchanged name therefore ends here
    // without a write, while a change of case alone passes and reaches RenameItem.
    for (int row = 0; row < m_list->GetItemCount(); ++row)
        if (m_list->GetItemText(row) == name) {
            event.Veto();
            return;
        }
    if (!RenameItem(name)) {
        event.Veto();
        return;
    }
    // The row shows the name as stored, without the blanks the user may have typed around it.
    event.Veto();
    m_list->SetItemText(event.GetIndex(), name);
}

void mnManageDialog::OnRename(wxCommandEvent&)
{
    if (m_selection >= 0 && m_selection < m_list->GetItemCount())
        m_list->EditLabel(m_selection);
}

void mnManageDialog::OnDelete(wxCommandEvent&)
{
    const int count = m_list->GetItemCount();
    if (count == 0 || m_selection < 0 || m_selection >= count)
        return;
    if (wxMessageBox(GetTranslation("Are you sure you want to delete the selected preset?"), GetMessageCaption(),
                     wxYES_NO | wxCANCEL | wxICON_WARNING) != wxYES)
        return;
    const int row = m_selection;
    if (!DeleteItem(row))
        return;
    // The row goes only after the subclass has deleted its entry, so list and entries stay in
    // step. The selection then falls on the row that moved up, or on the new last one: deleting
    // row 2 of three selects row 1.
    m_list->DeleteItem(row);
    const int left = m_list->GetItemCount();
    if (left > 0)
        SelectRow(row < left ? row : left - 1);
    else
        UpdateButtons();
}

void mnManageDialog::OnMoveUp(wxCommandEvent&)
{
    if (m_selection <= 0 || m_selection >= m_list->GetItemCount())
        return;
    const wxString above = m_list->GetItemText(m_selection - 1);
    m_list->SetItemText(m_selection - 1, m_list->GetItemText(m_selection));
    m_list->SetItemText(m_selection, above);
    // Only the texts were swapped, so the selection has to follow the entry. It moves before
    // OnItemMoved is called, and the subclass finds the new position in m_selection: moving B up
    // in A, B, C reports with selection 0.
    SelectRow(m_selection - 1);
    OnItemMoved(true);
}

void mnManageDialog::OnMoveDown(wxCommandEvent&)
{
    if (m_selection < 0 || m_selection + 1 >= m_list->GetItemCount())
        return;
    const wxString below = m_list->GetItemText(m_selection + 1);
    m_list->SetItemText(m_selection + 1, m_list->GetItemText(m_selection));
    m_list->SetItemText(m_selection, below);
    SelectRow(m_selection + 1);
    OnItemMoved(false);
}

// ---- mnManageCustomPresetsDialog ------------------------------------------------------------------

mnManageCustomPresetsDialog::mnManageCustomPresetsDialog(Filter* method) : m_method(method) {}

wxString mnManageCustomPresetsDialog::GetTitle() const
{
    return GetTranslation("Manage Custom Presets");
}

void mnManageCustomPresetsDialog::FillList(wxArrayString& items)
{
    m_presetIndex.clear();
    if (!m_method)
        return;
    const std::vector<mnMethodPreset*> presets = m_method->GetAllPresets();
    // The three lowest flag bits must equal user-made plus listed exactly, so a preset with
    // another of them set gets no row. If presets 2 and 4 of five qualify, m_presetIndex becomes
    // {2, 4} and row 1 stands for preset 4.
    for (size_t i = 0; i < presets.size(); ++i)
        if ((presets[i]->GetFlags() & 7) == (kPresetUserMade | kPresetListed)) {
            items.Add(presets[i]->GetDisplayName());
            m_presetIndex.push_back(int(i));
        }
}

bool mnManageCustomPresetsDialog::RenameItem(const wxString& name)
{
    if (!m_method || m_selection < 0 || size_t(m_selection) >= m_presetIndex.size())
        return false;
    // The name is tested before anything is stored, so a refused name leaves preset and settings
    // file untouched.
    if (!IsValidPresetName(name)) {
        wxMessageBox(GetInvalidPresetNameMessage(name), GetMessageCaption(), wxOK | wxICON_ERROR);
        return false;
    }
    const int index = m_presetIndex[size_t(m_selection)];
    const std::vector<mnMethodPreset*> presets = m_method->GetAllPresets();
    if (size_t(index) >= presets.size())
        return false;
    if (!StorePresetUnderName(*m_method, *presets[size_t(index)], index, name)) {
        ReportPresetNotStored(name);
        return false;
    }
    return true;
}

bool mnManageCustomPresetsDialog::DeleteItem(int row)
{
    if (!m_method || row < 0 || size_t(row) >= m_presetIndex.size())
        return false;
    const int index = m_presetIndex[size_t(row)];
    // Copied before the deletion, while the index still leads to this preset; the failure message
    // needs it.
    const wxString name = m_method->GetAllPresets()[size_t(index)]->GetName();
    if (!m_method->DeleteCustomPreset(index)) {
        ReportPresetNotStored(name);
        return false;
    }
    m_presetIndex.erase(m_presetIndex.begin() + row);
    // The presets behind the deleted one have moved down by one. With {2, 4}, deleting row 0
    // leaves {4}, which becomes {3}.
    for (size_t i = size_t(row); i < m_presetIndex.size(); ++i)
        --m_presetIndex[i];
    return true;
}

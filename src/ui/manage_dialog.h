// The list dialogs that manage the user's named entries: a one-column list whose labels can be edited
// in place, with Rename, Delete..., Move Up, Move Down and Close. Subclasses supply the rows and carry
// out renames, deletions and moves on what they stand for; the custom-preset dialog manages the user
// presets of one method.
// Main thread only; the dialogs run modally. A rename or deletion the subclass could not carry out
// (a refused name, a settings file that could not be written) leaves the row as it was; the subclass
// has told the user why.
#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>

class Filter;
class mnMethodPreset;

// A report list with one column that always fills the list's width.
class mnListCtrlAutoSizeCol : public wxListCtrl {
public:
    mnListCtrlAutoSizeCol(wxWindow* parent, long style);
    void FitColumn();

private:
    void OnSize(wxSizeEvent& event);
};

class mnManageDialog : public wxDialog {
public:
    mnManageDialog();

    int ShowModal() override;
    // What ShowModal does before the modal loop: title, rows, row 0 selected, reorder buttons.
    void Populate();

    virtual bool CanReorder() { return true; }
    virtual void FillList(wxArrayString& items) = 0;
    // The selected entry takes the (trimmed, new) name; false when it did not, and the label stays.
    virtual bool RenameItem(const wxString& name) = 0;
    virtual void OnItemMoved(bool movedUp) {}
    // False when the entry could not be deleted; the row then stays.
    virtual bool DeleteItem(int row) = 0;

    void SelectRow(int row);
    void UpdateButtons();
    int GetSelection() const { return m_selection; }
    mnListCtrlAutoSizeCol* GetList() const { return m_list; }
    wxButton* GetRenameButton() const { return m_renameButton; }
    wxButton* GetDeleteButton() const { return m_deleteButton; }
    wxButton* GetMoveUpButton() const { return m_moveUpButton; }
    wxButton* GetMoveDownButton() const { return m_moveDownButton; }
    wxButton* GetCloseButton() const { return m_closeButton; }

    void OnItemSelected(wxListEvent& event);
    void OnEndLabelEdit(wxListEvent& event);
    void OnRename(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnMoveUp(wxCommandEvent& event);
    void OnMoveDown(wxCommandEvent& event);

protected:
    int m_selection = 0;
    mnListCtrlAutoSizeCol* m_list = nullptr;
    wxButton* m_renameButton = nullptr;
    wxButton* m_deleteButton = nullptr;
    wxButton* m_moveUpButton = nullptr;
    wxButton* m_moveDownButton = nullptr;
    wxButton* m_closeButton = nullptr;
};

class mnManageCustomPresetsDialog : public mnManageDialog {
public:
    explicit mnManageCustomPresetsDialog(Filter* method);

    wxString GetTitle() const override;
    bool CanReorder() override { return false; }
    void FillList(wxArrayString& items) override;
    bool RenameItem(const wxString& name) override;
    bool DeleteItem(int row) override;

private:
    Filter* m_method;
    std::vector<int> m_presetIndex;  // row -> position among all presets of the method
};

// The caption of every message of the panel: the application's display name.
wxString GetMessageCaption();
// Tells the user that a preset could not be written to the settings file.
void ReportPresetNotStored(const wxString& name);
// Tells the user that a resize profile could not be written to the settings file.
void ReportResizeProfileNotStored(const wxString& name);
// Stores a user preset (position `index` among its method's presets) under `name`, removing the group
// of its old name. False, with the preset's name and both stored groups as they were, when the settings
// file could not be written.
bool StorePresetUnderName(Filter& method, mnMethodPreset& preset, int64_t index, const wxString& name);

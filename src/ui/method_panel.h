// The resize-method panel: the method choice (one page per registered method), each page's preset
// choice and setting rows, and the view logic that keeps them in step with the selected documents.
// The controls show the method and values of the selection (a setting whose values differ is shown
// undetermined); every edit goes at once into the methods of all selected documents; picking a method
// gives every selected document that method with the values its page shows. Edits are direct, not
// undoable commands; after each the selection is marked modified and the other views get an update
// hint so that the preview renders again.
// The main window's method view derives from mnMethodViewBase, which creates the FullPanel and owns the
// logic; the panel, its pages and their windows belong to the window hierarchy, each page owns its rows.
// Main thread only. Nothing reports errors: without a document, selection or known method the
// operations do nothing or show no page; a method without presets disables its page.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/docview.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "foundation/ptr_list.h"
#include "ui/tri_state_controls.h"

class Filter;
class FilterDoc;
class FullPanel;
class mnCollapsiblePane;
class mnFilterDocSelection;
class mnMethodViewBase;

enum MethodPanelIds : int {
    kMethodBookId = 14191,
    kPresetChoiceId = 14192,
};

// A page's preset choice: the listed presets in order, then "Add Custom Preset..." and
// "Manage Custom Presets..." (always last).
class mnPresetCombo : public wxChoice {
public:
    mnPresetCombo(wxWindow* parent, wxWindowID id);
};

class mnChoicebook : public wxChoicebook {
public:
    mnChoicebook(wxWindow* parent, wxWindowID id);

    // Page -1 clears the selection. With userChange false the page-change handler ignores the change.
    // Returns the previous selection.
    int SetSelectionEx(int page, bool userChange);
    bool IsUserChange() const { return m_userChange; }

protected:
    // The current page's size, never narrower than any page shown before: the panel keeps its width
    // when a method with a smaller page is picked.
    wxSize DoGetBestSize() const override;

private:
    bool m_userChange = true;
    mutable int m_bestWidth = 0;
    mutable int m_bestHeight = 0;
};

class mnResizeMethodPanel : public wxPanel {
public:
    mnResizeMethodPanel(mnMethodViewBase* view, wxWindow* parent, Filter* method);
    ~mnResizeMethodPanel() override;

    // -1 disables the page; -2 keeps the user's choice; otherwise selects that position. A choice that
    // had no selection gets its label and itself enabled again.
    void SetPresetSelection(int position);
    void OnSettingChanged(int control);
    static void FillPresetChoice(wxChoice* choice, const Filter* method);
    void AddCustomPreset();

    Filter* GetMethod() const { return m_method; }
    const DynList<TriStateContainer>& GetControls() const { return m_controls; }
    // The setting a row stands for, and the row of a setting (-1 when it has none).
    int GetControlSetting(int control) const;
    int FindControlForSetting(int setting) const;
    wxBoxSizer* GetSettingsSizer() const { return m_settingsSizer; }
    wxStaticText* GetPresetsLabel() const { return m_presetsLabel; }
    mnPresetCombo* GetPresetCombo() const { return m_presetCombo; }
    void DetachView() { m_view = nullptr; }

private:
    void OnCheckBox(wxCommandEvent& event);
    void OnEditRange(wxCommandEvent& event);
    void OnPresetChoice(wxCommandEvent& event);
    int GetKind(int setting) const;

    wxBoxSizer* m_settingsSizer = nullptr;
    DynList<TriStateContainer> m_controls;
    std::vector<int> m_controlSettings;  // control index -> setting index
    wxStaticText* m_presetsLabel = nullptr;
    mnPresetCombo* m_presetCombo = nullptr;
    Filter* m_method;
    mnMethodViewBase* m_view;

    wxDECLARE_EVENT_TABLE();
};

class FullPanel : public wxPanel {
public:
    FullPanel(mnMethodViewBase* view, wxWindow* parent);
    ~FullPanel() override;

    mnChoicebook* GetBook() const { return m_book; }
    mnCollapsiblePane* GetPane() const { return m_pane; }
    wxButton* GetPresetsButton() const { return m_presetsButton; }
    wxButton* GetProfilesButton() const { return m_profilesButton; }
    mnMethodViewBase* GetView() const { return m_view; }
    void DetachView();
    // Fits the pane to the page now shown and lays the column out again.
    void RelayoutPane();

    // The "..." menu as it would pop up now (the caller owns it; null without selected documents).
    wxMenu* BuildPresetsMenu();
    void AddPresetItems(const Filter* method, wxMenu* menu, bool radio);
    void ShowPresetsMenu();
    // A command of the "..." menu, by item id; false when the id is not one of the menu's.
    bool ApplyPresetMenuItem(int id);
    // The profiles menu as it would pop up now (loads the profiles; the caller owns the menu).
    wxMenu* BuildResizeProfilesMenu();
    void ShowResizeProfilesMenu(wxCommandEvent& event);
    // A command of the profiles menu, by item id; false when the id is not one of the menu's.
    bool HandleResizeProfileCommand(int id);
    void AddResizeProfile();
    const std::unordered_map<int, int>& GetProfileMenuMap() const { return m_profileItems; }
    int GetAddProfileId() const { return m_addProfileId; }
    int GetManageProfilesId() const { return m_manageProfilesId; }
    const std::unordered_map<int, uint32_t>& GetMenuCodes() const { return m_menuCodes; }
    const std::unordered_map<int, int>& GetMenuPositions() const { return m_menuPositions; }

private:
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnPresetMenu(wxCommandEvent& event);
    void OnResizeProfileMenu(wxCommandEvent& event);

    std::unordered_map<int, uint32_t> m_menuCodes;
    std::unordered_map<int, int> m_menuPositions;
    std::unordered_map<int, int> m_profileItems;  // profile menu item id -> position in the profile list
    int m_addProfileId = wxID_NONE;
    int m_manageProfilesId = wxID_NONE;
    wxWindow* m_parent;
    mnChoicebook* m_book = nullptr;
    mnMethodViewBase* m_view;
    mnCollapsiblePane* m_pane = nullptr;
    wxButton* m_presetsButton = nullptr;
    wxButton* m_profilesButton = nullptr;
    bool m_constructing = true;

    wxDECLARE_EVENT_TABLE();
};

// The document view over the panel. Its document is always the batch's selection.
class mnMethodViewBase : public wxView {
public:
    explicit mnMethodViewBase(wxWindow* parent);
    ~mnMethodViewBase() override;

    FullPanel* GetPanel() const { return m_panel; }
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;

    void UpdateFromDocument(wxWindow* sender);
    void SelectMethod(const Filter* method, wxWindow* sender);
    // A new method built from the shown page (the default method when none is shown); caller owns it.
    Filter* CreateFilter();
    int GetCurrentMethodIndex() const;
    int GetShownMethod() const { return m_currentMethod; }
    void RefreshPresetChoices();
    void SelectPreset(int position);
    void ClearMethodSelection();
    mnResizeMethodPanel* GetPage(int index) const;
    void ApplyPreset(int position);

    // The selection when the view has one and it holds at least one document; else null.
    mnFilterDocSelection* GetActiveSelection() const;

protected:
    wxWindow* m_frame;
    FullPanel* m_panel = nullptr;
    int m_currentMethod = -1;
};

int FindMethodIndexByCode(uint32_t code);
Filter* CreateMethodWithPreset(int64_t index, int position);
Filter* GetFirstDocMethod();
mnMethodViewBase* GetCurrentMethodView();
wxButton* GetResizeProfilesButton();
// The name the next custom preset add proposes.
wxString& ProposedPresetName();

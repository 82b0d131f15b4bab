// The preferences dialog: a notebook of pages ("Presets", "Image Formats", "Processing") that store
// their settings only on OK; and the start-up loading of the encoders' save options and of every
// method's disabled built-in presets, which the headless job runner shares.
// Main thread only. One dialog at a time; it lives while ShowPreferences runs. The remembered notebook
// page and formats page live for the process and change only on OK.
#pragma once

#include "foundation/ptr_list.h"
#include "ui/prefs_panel.h"

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <vector>

class Filter;
class wxButton;
class wxCheckListBox;
class wxChoice;
class wxChoicebook;
class wxCommandEvent;
class wxConfigBase;
class wxNotebook;

class mnPresetPrefsPanel : public qmPrefsPanel {
public:
    // One per registered method: -1 not loaded yet, 0 not listed, 1 listed, per built-in preset.
    struct FilterInfo {
        Filter* method = nullptr;
        std::vector<int32_t> states;
        bool IsLoaded() const { return !states.empty() && states[0] != -1; }
    };

    explicit mnPresetPrefsPanel(wxWindow* parent);
    ~mnPresetPrefsPanel() override;

    void SaveSettings() override;
    void CreateControls() override;
    void ShowMethod(int64_t index);

    wxChoice* GetMethodChoice() const { return m_methods; }
    wxCheckListBox* GetPresetList() const { return m_presets; }
    wxButton* GetEnableAllButton() const { return m_enableAll; }
    wxButton* GetDisableAllButton() const { return m_disableAll; }
    int64_t GetCurrentMethod() const { return m_current; }

private:
    void OnButton(wxCommandEvent& event);
    void OnChoice(wxCommandEvent& event);
    void OnCheckListBox(wxCommandEvent& event);
    FilterInfo* CurrentRecord();

    int64_t m_current = -1;
    wxChoice* m_methods = nullptr;
    wxCheckListBox* m_presets = nullptr;
    wxButton* m_enableAll = nullptr;
    wxButton* m_disableAll = nullptr;
    DynList<FilterInfo> m_records;
};

class mnFormatPrefsPanel : public qmPrefsPanel {
public:
    explicit mnFormatPrefsPanel(wxWindow* parent);

    void SaveSettings() override;
    void CreateControls() override;

    wxChoicebook* GetBook() const { return m_book; }
    // Child windows of the book; the list does not own them.
    qmPrefsPanel* GetOptionPanel(uint64_t index) const { return index < m_panels.size() ? m_panels[index] : nullptr; }

private:
    std::vector<qmPrefsPanel*> m_panels;
    wxChoicebook* m_book = nullptr;
};

class mnPrefsDialog : public wxDialog {
public:
    explicit mnPrefsDialog(wxWindow* parent);

    // OK: remembers the page, stores every page, then tells the main window to refresh its presets.
    bool TransferDataFromWindow() override;

    wxNotebook* GetNotebook() const { return m_notebook; }
    mnPresetPrefsPanel* GetPresetsPage() const { return m_presets; }
    mnFormatPrefsPanel* GetFormatsPage() const { return m_formats; }
    qmPrefsPanel* GetProcessingPage() const { return m_processing; }
    qmPrefsPanel* GetUpdatePage() const { return m_update; }

private:
    mnPresetPrefsPanel* m_presets = nullptr;
    mnFormatPrefsPanel* m_formats = nullptr;
    qmPrefsPanel* m_update = nullptr;  // "Check for Updates", when the application supplies it
    qmPrefsPanel* m_processing = nullptr;
    wxNotebook* m_notebook = nullptr;
};

void ShowPreferences(wxWindow* parent);

// The encoders' save options, then every registered method's disabled presets.
void LoadPreferences();
void LoadAllDisabledPresets();
// On the caller's configuration object, which stays open for the whole loop.
void LoadDisabledPresets(wxConfigBase& config, const Filter& method);
void SaveDisabledPresets(wxConfigBase& config, mnPresetPrefsPanel::FilterInfo& record);

// What the main window hands the dialog: the method its method panel shows (-1 none), and what it does
// after OK so that listed and unlisted presets appear or vanish at once. Unset: the default method,
// nothing.
void SetPreferencesMethodSource(std::function<int64_t()> currentMethod);
void SetPreferencesAppliedHandler(std::function<void()> refreshPresetChoices);
// The "Check for Updates" page comes from the update check, which sits above this library: the
// application hands over its maker. Unset: the dialog has three pages.
void SetPreferencesUpdatePageMaker(std::function<qmPrefsPanel*(wxWindow* parent)> makePage);
// The notebook page and the formats page the next dialog opens on (tests start from the initial ones).
int GetRememberedPreferencesPage();
void ResetRememberedPreferencesPages();

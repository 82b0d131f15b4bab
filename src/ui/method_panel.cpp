/*
 * Shows the resize method of the selected documents, with its presets and settings, and writes the
 * user's changes back to them. An edited row or chosen preset is written into each document's
 * method, while picking another page or a menu preset gives the documents a new method. Both paths
 * mark the selection modified and send a hint. In the other direction OnUpdate leads to
 * UpdateFromDocument, which merges the documents' settings, and SelectMethod puts the result into
 * the rows. Page changes made by the program carry a flag so that they are not taken for picks.
 * The panel can outlive its view, so handlers test the view pointer that DetachView clears.
 */
#include "ui/method_panel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "appframe/translation.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator/relayout.h"
#include "ui/collapsible_pane.h"
#include "ui/manage_dialog.h"
#include "ui/profile_store.h"

namespace {

// Both pointers refer to the panel built last. Whoever clears one first checks that it is still
// its own, so closing an older panel does not cut off a newer one.
mnMethodViewBase* g_currentMethodView = nullptr;
wxButton* g_profilesButton = nullptr;

constexpr uint32_t kBlankCode = 0x20202020;  // four blanks: no method

const FilterSettingInfo* DescriptorOf(const Filter* method, int setting)
{
    return method ? method->GetSettingInfo(setting) : nullptr;
}

// The view passed as except is left out of the update; null reaches all of them, the caller's own
// included. The hint lives on the stack for the length of the call, so a receiver must not keep
// its address.
void SendHint(mnFilterDocSelection* selection, wxView* except, uint32_t kind)
{
    mnUpdateViewHint hint(kind, 6, true);
    selection->UpdateAllViews(except, &hint);
}

// The first listed preset other than the last ("Custom-made") with the method's values; -1 when none.
int FindMatchingListedPreset(const Filter& method, const std::vector<mnMethodPreset*>& listed)
{
    // Written as p + 1 < size so that an empty list ends the loop at once instead of wrapping
    // below zero. With four listed presets, 0 to 2 are compared and the first match wins; callers
    // fall back to 3 themselves when they get -1.
    for (size_t p = 0; p + 1 < listed.size(); ++p)
        if (listed[p]->HasSameValues(method.GetSettingValues()))
            return int(p);
    return -1;
}

}  // namespace

// ---- Free functions -------------------------------------------------------------------------------

int FindMethodIndexByCode(uint32_t code)
{
    if (code == kBlankCode)
        return -1;
    for (uint64_t i = 0; i < GetMethodCount(); ++i)
        if (GetMethod(i)->GetCode() == code)
            return int(i);
    return -1;
}

// The caller owns the result. Position -1 asks for the method as created, and a position outside
// the listed presets has the same effect. Settings for which the preset holds no value also stay
// as created.
Filter* CreateMethodWithPreset(int64_t index, int position)
{
    if (index < 0 || uint64_t(index) >= GetMethodCount())
        return nullptr;
    Filter* method = CreateMethod(index);
    if (method && position != -1) {
        const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
        if (position >= 0 && size_t(position) < listed.size())
            for (uint64_t i = 0; i < method->GetSettingCount(); ++i)
                if (mnMethodSettingValue* value = listed[size_t(position)]->GetSetting(int64_t(i)))
                    method->SetSetting(int64_t(i), *value);
    }
    return method;
}

// Returns the document's own method, not a copy. It is null as soon as one link is missing: no
// current view, no selected document or no method.
Filter* GetFirstDocMethod()
{
    mnFilterDocSelection* selection = g_currentMethodView ? g_currentMethodView->GetActiveSelection() : nullptr;
    FilterDoc* doc = selection ? selection->GetFirstDoc() : nullptr;
    return doc ? doc->GetMethod() : nullptr;
}

mnMethodViewBase* GetCurrentMethodView()
{
    return g_currentMethodView;
}

wxButton* GetResizeProfilesButton()
{
    return g_profilesButton;
}

// ---- mnPresetCombo --------------------------------------------------------------------------------

mnPresetCombo::mnPresetCombo(wxWindow* parent, wxWindowID id)
    : wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, "choice")
{
}

// ---- mnChoicebook ---------------------------------------------------------------------------------

mnChoicebook::mnChoicebook(wxWindow* parent, wxWindowID id)
    : wxChoicebook(parent, id, wxDefaultPosition, wxDefaultSize, 0, wxEmptyString)
{
}

int mnChoicebook::SetSelectionEx(int page, bool userChange)
{
    // The page-changed event is sent from within SetSelection, so the flag must be set before it
    // and put back to true after it. A later pick by the user, which does not come through here,
    // then counts as one.
    m_userChange = userChange;
    int previous;
    // The book's own SetSelection takes a page number and cannot select nothing, so the choice and
    // the stored selection are cleared by hand. This sends no event and does not hide the page
    // that was showing; ClearMethodSelection does that.
    if (page == -1) {
        previous = GetSelection();
        GetChoiceCtrl()->SetSelection(wxNOT_FOUND);
        m_selection = wxNOT_FOUND;
    } else {
        previous = SetSelection(size_t(page));
    }
    m_userChange = true;
    return previous;
}

wxSize mnChoicebook::DoGetBestSize() const
{
    wxSize pageSize(0, 0);
    if (GetPageCount() > 0) {
        const int current = GetSelection();
        wxWindow* page = GetPage(current == wxNOT_FOUND ? 0 : size_t(current));
        if (page)
            pageSize = page->GetBestSize();
    }
    const wxSize size = CalcSizeFromPage(pageSize);
    // The width only grows while the height follows the current page. If one page needs 200 by 120
    // and the next 180 by 300, the second is given 200 by 300, so switching methods does not make
    // the book narrower.
    m_bestWidth = std::max(m_bestWidth, size.x);
    m_bestHeight = size.y;
    const wxSize best(m_bestWidth, m_bestHeight);
    CacheBestSize(best);
    return best;
}

// ---- mnResizeMethodPanel --------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(mnResizeMethodPanel, wxPanel)
    EVT_CHECKBOX(wxID_ANY, mnResizeMethodPanel::OnCheckBox)
    EVT_COMMAND(wxID_ANY, EVT_EDITRANGE_CHANGED, mnResizeMethodPanel::OnEditRange)
    EVT_CHOICE(kPresetChoiceId, mnResizeMethodPanel::OnPresetChoice)
wxEND_EVENT_TABLE()

mnResizeMethodPanel::mnResizeMethodPanel(mnMethodViewBase* view, wxWindow* parent, Filter* method)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_method(method),
      m_view(view)
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    m_presetsLabel =
        new wxStaticText(this, wxID_ANY, GetTranslation("Presets:"), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    top->Add(m_presetsLabel, 0, wxALIGN_CENTER_VERTICAL);
    m_presetCombo = new mnPresetCombo(this, kPresetChoiceId);
    m_presetCombo->SetToolTip(GetTranslation("Selects the resize method's pre-customized settings"));
    top->Add(m_presetCombo, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    FillPresetChoice(m_presetCombo, m_method);

    m_settingsSizer = new wxBoxSizer(wxVERTICAL);
    const std::vector<mnMethodPreset*> presets = m_method->GetAllPresets();
    // Without any preset the rows start with state 1 and value 0.
    const mnMethodPreset* first = presets.empty() ? nullptr : presets[0];
    for (uint64_t i = 0; i < m_method->GetSettingInfoCount(); ++i) {
        const FilterSettingInfo* info = m_method->GetSettingInfo(int64_t(i));
        if (!info || !info->visible)
            continue;
        const wxString label = GetTranslation(wxString::FromUTF8(info->label));
        TriStateContainer* control = nullptr;
        switch (info->kind) {
        case kSettingSwitch:
            control = new CheckedDelimiterContainer(this, label, 4, 4);
            break;
        case kSettingGroup:
            control = new LineDelimiterContainer(this, label, 4, 4);
            break;
        case kSettingNumber:
            control = new CommonValue(this, label + ":", info->min, info->max);
            break;
        case kSettingBoolean:
            control = new TriStateCheckBoxContainer(this, label);
            break;
        default:
            break;
        }
        // A setting of a kind not handled above gets no row; CreateFilter then takes its value
        // from the chosen preset.
        if (!control)
            continue;
        // The page starts as the first preset stands, states too: a switch the preset leaves off (no
        // sharpening) must not come back on when the user first picks the method.
        control->Set(first ? first->GetSettingState(int64_t(i)) : 1, first ? first->GetSettingValue(int64_t(i)) : 0.0f);
        m_controls.Add(control);
        // The two lists run in parallel and must grow together: entry i names the setting that row
        // i shows. Row and setting numbers drift apart once a setting is skipped. With setting 1
        // of four hidden the list is {0, 2, 3}, so row 1 shows setting 2.
        m_controlSettings.push_back(int(i));
        if (m_controls.Count() > 1)
            m_settingsSizer->AddSpacer(3);
        // Numbers and check boxes are indented to stand under the switch or group heading above
        // them.
        if (info->kind == kSettingNumber || info->kind == kSettingBoolean)
            control->GetSizer()->Insert(0, 12, 12);
        m_settingsSizer->Add(control->GetSizer(), 0, wxEXPAND);
    }

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxTOP | wxBOTTOM, 8);
    sizer->Add(m_settingsSizer, 0, wxEXPAND);
    sizer->AddStretchSpacer();
    SetSizer(sizer);
    // The rows stay hidden until SelectMethod has a document's method to show in them.
    sizer->Hide(m_settingsSizer);
}

mnResizeMethodPanel::~mnResizeMethodPanel()
{
    // The rows' windows are children of this page and go with it; the row objects are ours.
    m_controls.DeleteAll();
}

int mnResizeMethodPanel::GetControlSetting(int control) const
{
    return control >= 0 && size_t(control) < m_controlSettings.size() ? m_controlSettings[size_t(control)] : -1;
}

// The reverse of GetControlSetting. A setting without a row gives -1, which CreateFilter uses to
// tell hidden settings from shown ones.
int mnResizeMethodPanel::FindControlForSetting(int setting) const
{
    const auto found = std::find(m_controlSettings.begin(), m_controlSettings.end(), setting);
    return found == m_controlSettings.end() ? -1 : int(found - m_controlSettings.begin());
}

int mnResizeMethodPanel::GetKind(int setting) const
{
    const FilterSettingInfo* info = DescriptorOf(m_method, setting);
    return info ? info->kind : -1;
}

// The order of the entries matters, because OnPresetChoice tells presets from the two commands by
// position alone. A null method leaves just the commands. The star goes to the preset at position
// 0 of the full list, so no entry has one if that preset is not listed. The selection ends on
// entry 0, and callers that need another must set it afterwards.
void mnResizeMethodPanel::FillPresetChoice(wxChoice* choice, const Filter* method)
{
    choice->Clear();
    if (method) {
        const std::vector<mnMethodPreset*> presets = method->GetAllPresets();
        for (size_t i = 0; i < presets.size(); ++i) {
            if (!(presets[i]->GetFlags() & kPresetListed))
                continue;
            wxString name = presets[i]->GetDisplayName();
            if (i == 0)
                name += " *";
            choice->Append(name);
        }
    }
    choice->Append(GetTranslation("Add Custom Preset..."));
    choice->Append(GetTranslation("Manage Custom Presets..."));
    choice->SetSelection(0);
}

void mnResizeMethodPanel::SetPresetSelection(int position)
{
    // Two positions have a special meaning: -1 disables the whole page, and -2 keeps the current
    // entry but still runs the enabling below.
    if (position == -1) {
        Disable();
        return;
    }
    // Read before the selection changes, since afterwards the old state could no longer be seen.
    const bool hadNone = m_presetCombo->GetSelection() == wxNOT_FOUND;
    if (position != -2)
        m_presetCombo->SetSelection(position);
    if (hadNone) {
        m_presetsLabel->Enable();
        m_presetCombo->Enable();
    }
}

void mnResizeMethodPanel::OnCheckBox(wxCommandEvent& event)
{
    auto* box = wxDynamicCast(event.GetEventObject(), wxWindow);
    for (uint64_t i = 0; i < m_controls.Count(); ++i) {
        TriStateContainer* control = m_controls[i];
        if (control->HoldsWindow(box)) {
            control->SetValue(event.GetInt() != 0 ? 1.0f : 0.0f);
            OnSettingChanged(int(i));
            return;
        }
    }
    // A check box that belongs to none of the rows is left to other handlers.
    event.Skip();
}

void mnResizeMethodPanel::OnEditRange(wxCommandEvent& event)
{
    auto* edit = wxDynamicCast(event.GetEventObject(), CommonValueEdit);
    if (!edit)
        return;
    for (uint64_t i = 0; i < m_controls.Count(); ++i)
        if (m_controls[i] == edit->GetOwner()) {
            OnSettingChanged(int(i));
            return;
        }
}

// Carries one row's content into the method of each selected document. One setting number can
// serve them all because UpdateFromDocument clears the page when the documents use different
// methods. The first document leads: the rows and the preset choice follow its values.
void mnResizeMethodPanel::OnSettingChanged(int controlIndex)
{
    mnFilterDocSelection* selection = m_view ? m_view->GetActiveSelection() : nullptr;
    if (!selection || controlIndex < 0 || uint64_t(controlIndex) >= m_controls.Count())
        return;
    TriStateContainer* control = m_controls[uint64_t(controlIndex)];
    const int setting = GetControlSetting(controlIndex);
    const int kind = GetKind(setting);
    // Checked, unchecked or undetermined, as the box shows it now.
    auto boxState = [&]() -> int {
        wxCheckBox* box = nullptr;
        if (auto* sw = dynamic_cast<CheckedDelimiterContainer*>(control))
            box = sw->GetCheckBox();
        else if (auto* boolean = dynamic_cast<TriStateCheckBoxContainer*>(control))
            box = boolean->GetCheckBox();
        return box ? int(box->Get3StateValue()) : 0;
    };

    const uint64_t count = selection->GetCount();
    for (uint64_t d = 0; d < count; ++d) {
        FilterDoc* doc = selection->GetDoc(d);
        Filter* method = doc ? doc->GetMethod() : nullptr;
        if (!method)
            continue;
        // A check box has just two values to give, so an undetermined box is stored as 0, like an
        // unchecked one.
        if (kind == kSettingBoolean) {
            method->SetSettingValue(setting, boxState() == wxCHK_CHECKED ? 1.0f : 0.0f);
        } else if (kind == kSettingNumber) {
            method->SetSettingValue(setting, control->GetValue());
        } else if (kind == kSettingSwitch) {
            const int state = boxState();
            const float value = state != 0 ? 1.0f : 0.0f;
            control->Set(state, value);
            method->SetSettingState(setting, state);
            method->SetSettingValue(setting, value);
            // A switch governs the rows after it up to the next switch or group heading. In
            // switch, number, number, group, number, changing row 0 reaches rows 1 and 2 and stops
            // at row 3.
            for (uint64_t j = uint64_t(controlIndex) + 1; j < m_controls.Count(); ++j) {
                const int follower = GetControlSetting(int(j));
                const int followerKind = GetKind(follower);
                if (followerKind == kSettingSwitch || followerKind == kSettingGroup)
                    break;
                // The first document's values are put into the rows, and the later documents read
                // them from there. After switching on, all of them therefore hold the first one's
                // values; with any other state the later documents keep their own values and take
                // over just the state.
                if (d == 0) {
                    m_controls[j]->Set(state, method->GetSettingValue(follower));
                    method->SetSettingState(follower, state);
                } else {
                    method->SetSettingState(follower, state);
                    if (state == 1)
                        method->SetSettingValue(follower, m_controls[j]->GetValue());
                }
            }
        }
        // The preset choice has room for one answer, so it is worked out from the first document
        // alone, after its settings have been changed.
        if (d == 0) {
            const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
            const int match = FindMatchingListedPreset(*method, listed);
            if (match >= 0) {
                m_view->SelectPreset(match);
            } else if (!listed.empty()) {
                const int last = int(listed.size()) - 1;
                if (m_presetCombo->GetSelection() != last)
                    m_view->SelectPreset(last);
                // No preset matches any more, so the values count as custom. The changed setting
                // is also written to the method's last preset.
                const std::vector<mnMethodPreset*> all = method->GetAllPresets();
                if (!all.empty())
                    if (mnMethodSettingValue* value = method->GetSetting(setting))
                        all.back()->SetSetting(setting, *value);
            }
        }
    }
    selection->Modify(true);
    // This view is left out because its rows already show the change; an update would refill them
    // while the user is editing.
    SendHint(selection, m_view, kHintMethodChanged);
}

void mnResizeMethodPanel::OnPresetChoice(wxCommandEvent& event)
{
    mnFilterDocSelection* selection = m_view ? m_view->GetActiveSelection() : nullptr;
    if (!selection)
        return;
    Filter* first = GetFirstDocMethod();
    const int position = event.GetInt();
    // With three listed presets, entries 0 to 2 are presets, 3 adds a custom preset and 4 opens
    // the dialog.
    const int listed = int(m_method->GetListedPresets().size());
    if (position < listed) {
        SetPresetSelection(-2);
        m_view->ApplyPreset(position);
        return;
    }
    if (position == listed) {
        AddCustomPreset();
    } else if (first) {
        mnManageCustomPresetsDialog dialog(first);
        dialog.CentreOnScreen();
        dialog.ShowModal();
        FillPresetChoice(m_presetCombo, m_method);
    }
    // The choice now stands on a command, or on entry 0 after being refilled. Showing the first
    // document's method again puts it back on the preset in use.
    if (first)
        m_view->SelectMethod(first, nullptr);
}

// ---- FullPanel ------------------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(FullPanel, wxPanel)
    EVT_CHOICEBOOK_PAGE_CHANGED(wxID_ANY, FullPanel::OnPageChanged)
wxEND_EVENT_TABLE()

FullPanel::FullPanel(mnMethodViewBase* view, wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_parent(parent),
      m_view(view)
{
    g_currentMethodView = view;

    m_pane = new mnCollapsiblePane(this, wxID_ANY, GetTranslation("Resize method"), "ResizeMethod");
    m_pane->SetToolTip(GetTranslation("Shows or hides resize method settings"));

    m_presetsButton = new wxButton(m_pane, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "button");
    m_presetsButton->SetMinSize(wxSize(30, -1));
    m_presetsButton->SetToolTip(GetTranslation("Selects the resize method's pre-customized settings"));
    m_pane->AddHeaderWindow(m_presetsButton);
    m_presetsButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPresetsMenu(); });

    wxWindow* body = m_pane->GetPane();
    m_book = new mnChoicebook(body, kMethodBookId);
    m_book->SetInternalBorder(0);
    m_book->GetChoiceCtrl()->SetToolTip(GetTranslation("Selects the resize method that will be used to resize the image"));
    // With fewer than two methods there is nothing to choose.
    if (GetMethodCount() < 2)
        m_book->GetChoiceCtrl()->Hide();
    const int64_t defaultMethod = GetDefaultMethodIndex();
    for (uint64_t i = 0; i < GetMethodCount(); ++i) {
        Filter* method = GetMethod(i);
        auto* page = new mnResizeMethodPanel(view, m_book, method);
        m_book->AddPage(page, method->GetDisplayName(), int64_t(i) == defaultMethod);
    }
    if (GetMethodCount() > 0)
        m_book->SetSelectionEx(int(defaultMethod), true);

    auto* bodySizer = new wxBoxSizer(wxVERTICAL);
    bodySizer->AddSpacer(4);
    bodySizer->Add(m_book, 0, wxEXPAND);
    body->SetSizer(bodySizer);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pane, 0, wxEXPAND);
    auto* profileRow = new wxBoxSizer(wxHORIZONTAL);
    m_profilesButton = new wxButton(this, wxID_ANY, GetTranslation("Resize Profiles..."), wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "button");
    g_profilesButton = m_profilesButton;
    m_profilesButton->Bind(wxEVT_BUTTON, &FullPanel::ShowResizeProfilesMenu, this);
    profileRow->Add(m_profilesButton, 0, wxBOTTOM, 5);
    sizer->Add(profileRow);
    // Sized to fit, but with no fixed minimum: the method's page grows once a document shows its
    // settings, and a minimum taken now would squeeze the rows over one another in a short column.
    SetSizer(sizer);
    Fit();
    // Adding and selecting pages above sends page events, which OnPageChanged ignores until this
    // point. It could not serve them: CreateFilter reaches the book through the view's m_panel,
    // which is assigned only after this constructor has returned.
    m_constructing = false;

    RelayoutPane();
}

// Works in a fixed order: the pane is measured first so that the windows around it are arranged
// with its new size, and the page lays out its rows last, in the space it was given.
void FullPanel::RelayoutPane()
{
    // The pane keeps as its minimum the size its last state change measured: measure the body again.
    m_pane->Collapse(m_pane->IsCollapsed());
    ForceRelayout(GetGrandParent());
    // A page shown at the size the book gave it before gets no size event, so nothing would lay its
    // rows out: they would stay piled up where they were made.
    if (wxWindow* page = m_book->GetCurrentPage())
        page->Layout();
}

FullPanel::~FullPanel()
{
    if (g_profilesButton == m_profilesButton)
        g_profilesButton = nullptr;
    if (m_view && g_currentMethodView == m_view)
        g_currentMethodView = nullptr;
}

// To be called while the view still exists. The global is compared with m_view before that is
// cleared, and the pages hold their own pointers to the view, so they are told too.
void FullPanel::DetachView()
{
    if (g_currentMethodView == m_view)
        g_currentMethodView = nullptr;
    m_view = nullptr;
    for (size_t i = 0; i < m_book->GetPageCount(); ++i)
        static_cast<mnResizeMethodPanel*>(m_book->GetPage(i))->DetachView();
}

void FullPanel::OnPageChanged(wxBookCtrlEvent& event)
{
    // Page changes while the panel is built, from another book, or made by the program are not picks.
    if (m_constructing || event.GetEventObject() != m_book || !m_book->IsUserChange() || !m_view)
        return;
    mnFilterDocSelection* selection = wxDynamicCast(m_view->GetDocument(), mnFilterDocSelection);
    if (!selection)
        return;
    // CreateFilter asks the book for its page, which has already changed, so the filter is of the
    // newly picked method with the values in that page's rows. It is owned here and freed on
    // return.
    std::unique_ptr<Filter> method(m_view->CreateFilter());
    for (uint64_t d = 0; d < selection->GetCount(); ++d)
        if (FilterDoc* doc = selection->GetDoc(d))
            doc->SetMethod(method.get());
    selection->Modify(true);
    // Passing the book as sender makes UpdateFromDocument pass the change on to the other views.
    m_view->UpdateFromDocument(m_book);
}

wxMenu* FullPanel::BuildPresetsMenu()
{
    // Item ids are valid for one menu, so the tables start empty each time. They are cleared even
    // when no menu is built, and an old id then finds nothing.
    m_menuCodes.clear();
    m_menuPositions.clear();
    mnFilterDocSelection* selection = m_view ? m_view->GetActiveSelection() : nullptr;
    Filter* first = GetFirstDocMethod();
    if (!selection || !first)
        return nullptr;
    auto* menu = new wxMenu;
    const uint64_t methods = GetMethodCount();
    // Documents with different methods have no common current preset, so the menu offers one
    // submenu for each method. Otherwise the shared method's presets come first, under a disabled
    // title, and the other methods follow as submenus.
    if (methods > 1 && !selection->HaveSameMethod()) {
        menu->Bind(wxEVT_MENU, &FullPanel::OnPresetMenu, this);
        for (uint64_t i = 0; i < methods; ++i) {
            auto* sub = new wxMenu;
            AddPresetItems(GetMethod(i), sub, false);
            menu->AppendSubMenu(sub, GetMethod(i)->GetDisplayName());
        }
        return menu;
    }
    const wxString title = methods > 1
                               ? wxString::Format(GetTranslation("%s Presets:"), first->GetDisplayName())
                               : GetTranslation("Presets");
    menu->Append(wxID_ANY, title)->Enable(false);
    menu->AppendSeparator();
    AddPresetItems(first, menu, selection->HaveSameMethodSettings());
    if (methods > 1) {
        menu->AppendSeparator();
        for (uint64_t i = 0; i < methods; ++i) {
            if (GetMethod(i)->GetCode() == first->GetCode())
                continue;
            auto* sub = new wxMenu;
            AddPresetItems(GetMethod(i), sub, false);
            menu->AppendSubMenu(sub, GetMethod(i)->GetDisplayName());
        }
    }
    return menu;
}

void FullPanel::AddPresetItems(const Filter* method, wxMenu* menu, bool radio)
{
    menu->Bind(wxEVT_MENU, &FullPanel::OnPresetMenu, this);
    const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
    int checked = -1;
    if (radio) {
        // The settings may match no preset; the last listed one then stands for them and gets the
        // check mark.
        checked = FindMatchingListedPreset(*method, listed);
        if (checked < 0)
            checked = int(listed.size()) - 1;
    }
    for (size_t i = 0; i < listed.size(); ++i) {
        // The entry that is both user-made and translated stands for values set by hand. It is
        // offered only in the radio menu, where it can show the current state.
        const bool customMade = (listed[i]->GetFlags() & (kPresetUserMade | kPresetTranslated)) ==
                                (kPresetUserMade | kPresetTranslated);
        if (customMade && !radio)
            continue;
        wxMenuItem* item = radio ? menu->AppendRadioItem(wxID_ANY, listed[i]->GetDisplayName(), wxString())
                                 : menu->Append(wxID_ANY, listed[i]->GetDisplayName(), wxString());
        m_menuCodes[item->GetId()] = method->GetCode();
        // The position counts skipped presets as well, so it can be used directly as an index into
        // the listed presets by CreateMethodWithPreset.
        m_menuPositions[item->GetId()] = int(i);
        if (radio && int(i) == checked) {
            item->Check(true);
            break;  // nothing after the checked item in a radio menu
        }
    }
}

void FullPanel::ShowPresetsMenu()
{
    // The menu is owned here and must stay alive until PopupMenu returns, because the command is
    // handled while it is open.
    std::unique_ptr<wxMenu> menu(BuildPresetsMenu());
    if (menu)
        PopupMenu(menu.get());
}

void FullPanel::OnPresetMenu(wxCommandEvent& event)
{
    if (!ApplyPresetMenuItem(event.GetId()))
        event.Skip();
}

// False means that the id is not from the last menu built, and OnPresetMenu then passes the event
// on. An id from it gives true even when nothing could be applied, so the event goes no further.
bool FullPanel::ApplyPresetMenuItem(int id)
{
    const auto code = m_menuCodes.find(id);
    const auto position = m_menuPositions.find(id);
    if (code == m_menuCodes.end() || position == m_menuPositions.end())
        return false;
    mnFilterDocSelection* selection = m_view ? wxDynamicCast(m_view->GetDocument(), mnFilterDocSelection) : nullptr;
    if (!selection)
        return true;
    std::unique_ptr<Filter> method(CreateMethodWithPreset(FindMethodIndexByCode(code->second), position->second));
    if (!method)
        return true;
    for (uint64_t d = 0; d < selection->GetCount(); ++d)
        if (FilterDoc* doc = selection->GetDoc(d))
            doc->SetMethod(method.get());
    selection->Modify(true);
    // No view is left out: this panel does not show the new method yet and learns of it through
    // the same hint.
    SendHint(selection, nullptr, kHintMethodChanged);
    return true;
}

// ---- mnMethodViewBase -----------------------------------------------------------------------------

mnMethodViewBase::mnMethodViewBase(wxWindow* parent) : m_frame(parent)
{
    m_panel = new FullPanel(this, parent);
    m_currentMethod = m_panel->GetBook()->GetSelection();
}

mnMethodViewBase::~mnMethodViewBase()
{
    ClearResizeProfiles();
    // The panel belongs to the window hierarchy and may outlive the view.
    if (m_panel)
        m_panel->DetachView();
    if (g_currentMethodView == this)
        g_currentMethodView = nullptr;
}

// An empty selection counts as none, so callers that get a pointer can rely on at least one
// document.
mnFilterDocSelection* mnMethodViewBase::GetActiveSelection() const
{
    auto* selection = wxDynamicCast(GetDocument(), mnFilterDocSelection);
    return selection && selection->GetCount() > 0 ? selection : nullptr;
}

void mnMethodViewBase::OnUpdate(wxView* sender, wxObject* hint)
{
    wxView::OnUpdate(sender, hint);
    auto* viewHint = wxDynamicCast(hint, mnUpdateViewHint);
    // An update without a hint may mean any change, so it refreshes the panel; a hint that does
    // not name a method change is ignored.
    if (!hint || (viewHint && viewHint->HasKind(kHintMethodChanged)))
        UpdateFromDocument(nullptr);
}

void mnMethodViewBase::UpdateFromDocument(wxWindow* sender)
{
    auto* selection = wxDynamicCast(GetDocument(), mnFilterDocSelection);
    if (!selection)
        return;
    const uint64_t count = selection->GetCount();
    if (wxButton* button = m_panel->GetProfilesButton())
        if (button->IsEnabled() != (count > 0))
            button->Enable(count > 0);
    if (count == 0) {
        m_panel->Disable();
        ClearMethodSelection();
        return;
    }
    FilterDoc* firstDoc = selection->GetFirstDoc();
    if (selection->HaveSameMethod() && firstDoc && firstDoc->GetMethod()) {
        // The marks for differing values go into a copy, so the first document's method stays as
        // it is. SelectMethod only reads the copy during the call.
        std::unique_ptr<Filter> clone(firstDoc->GetMethod()->CloneWithSettings());
        for (uint64_t i = 0; i < clone->GetSettingCount(); ++i) {
            const float first = firstDoc->GetMethod()->GetSettingValue(int64_t(i));
            for (uint64_t d = 1; d < count; ++d) {
                FilterDoc* doc = selection->GetDoc(d);
                const float other = doc && doc->GetMethod() ? doc->GetMethod()->GetSettingValue(int64_t(i)) : NAN;
                // The first difference is enough to mark a setting with state 2, undetermined.
                // Values 0.5, 0.5 and 0.8 mark it at the third document. A document without a
                // method counts as different by way of NAN.
                if (std::isnan(first) || std::isnan(other) || other != first) {
                    clone->SetSettingState(int64_t(i), 2);
                    break;
                }
            }
        }
        SelectMethod(clone.get(), sender);
    } else {
        ClearMethodSelection();
    }
    // A sender means that the change began in this panel and the other views do not know of it.
    // Updates that arrive through OnUpdate have none, and sending a hint for those would set the
    // views updating each other in turn.
    if (sender)
        SendHint(selection, this, kHintMethodChanged | kHintTransformChanged);
}

void mnMethodViewBase::SelectMethod(const Filter* method, wxWindow* sender)
{
    if (!method)
        return;
    // The method may be a copy, so its page is found by code rather than by address.
    const int index = FindMethodIndexByCode(method->GetCode());
    if (index < 0)
        return;
    mnResizeMethodPanel* page = GetPage(index);
    if (!page)
        return;
    m_panel->Enable();
    page->Enable();
    // The default method's page is current from construction on, so its settings are shown on the
    // first load even when the page does not change.
    const bool settingsHidden = !page->GetSizer()->IsShown(page->GetSettingsSizer());
    // After a user's pick the book is already on this page and sends no second event. When the
    // program changes the page, a null sender clears the user flag, so OnPageChanged does not
    // overwrite the documents.
    if (index != m_currentMethod || settingsHidden) {
        if (index != m_currentMethod)
            m_panel->GetBook()->SetSelectionEx(index, sender != nullptr);
        // Must be set before the SelectPreset calls below, which act on the page of
        // m_currentMethod.
        m_currentMethod = index;
        page->InvalidateBestSize();
        if (settingsHidden)
            page->GetSizer()->Show(page->GetSettingsSizer());
        m_panel->RelayoutPane();
    }
    if (method->GetAllPresets().empty()) {
        SelectPreset(-1);
        return;
    }
    const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
    if (listed.size() == 1) {
        SelectPreset(0);
    } else if (!listed.empty()) {
        const int match = FindMatchingListedPreset(*method, listed);
        SelectPreset(match >= 0 ? match : int(listed.size()) - 1);
    }

    // Holds the state of the switch above the current row. While it is not 1, the rows beneath are
    // shown with state 0 whatever their own state is, and a group heading ends that. With a switch
    // at 0, the number below it gets 0, while a number after the next heading keeps its own state.
    int group = 1;
    const DynList<TriStateContainer>& controls = page->GetControls();
    for (uint64_t c = 0; c < controls.Count(); ++c) {
        const int setting = page->GetControlSetting(int(c));
        const FilterSettingInfo* info = method->GetSettingInfo(setting);
        if (!info)
            continue;
        switch (info->kind) {
        case kSettingNumber:
        case kSettingBoolean:
            controls[c]->Set(group == 1 ? method->GetSettingState(setting) : 0, method->GetSettingValue(setting));
            break;
        case kSettingSwitch: {
            const int state = method->GetSettingState(setting);
            group = state;
            // Only the state comes from the method; the switch row keeps the value it has.
            controls[c]->Set(state, controls[c]->GetValue());
            break;
        }
        case kSettingGroup:
            group = 1;
            break;
        default:
            break;
        }
    }
}

// Builds a method from what the current page shows; the caller owns it. Settings with a row take
// the row's state and value, and those without one come from the preset chosen on the page. With
// no page selected the default method is returned as created.
Filter* mnMethodViewBase::CreateFilter()
{
    const int selected = m_panel->GetBook()->GetSelection();
    if (selected == wxNOT_FOUND)
        return CreateMethod(GetDefaultMethodIndex());
    Filter* method = CreateMethodWithPreset(selected, -1);
    mnResizeMethodPanel* page = GetPage(selected);
    if (!method || !page)
        return method;
    const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
    const int chosen = page->GetPresetCombo()->GetSelection();
    const mnMethodPreset* chosenPreset =
        chosen >= 0 && size_t(chosen) < listed.size() ? listed[size_t(chosen)] : nullptr;
    for (uint64_t i = 0; i < method->GetSettingCount(); ++i) {
        const int control = page->FindControlForSetting(int(i));
        const FilterSettingInfo* info = method->GetSettingInfo(int64_t(i));
        if (control >= 0 && info) {
            if (info->kind == kSettingGroup)
                continue;
            if (info->kind == kSettingSwitch || info->kind == kSettingNumber || info->kind == kSettingBoolean) {
                const TriStateContainer* row = page->GetControls()[uint64_t(control)];
                method->SetSettingState(int64_t(i), row->GetState());
                method->SetSettingValue(int64_t(i), row->GetValue());
            }
        } else if (chosenPreset) {
            if (const mnMethodSettingValue* value = chosenPreset->GetSetting(int64_t(i)))
                method->SetSetting(int64_t(i), *value);
        }
    }
    return method;
}

// Asks the book instead of m_currentMethod, because the two differ between a user's pick and the
// SelectMethod call that follows it.
int mnMethodViewBase::GetCurrentMethodIndex() const
{
    return m_panel->GetBook()->GetSelection();
}

void mnMethodViewBase::RefreshPresetChoices()
{
    for (size_t i = 0; i < m_panel->GetBook()->GetPageCount(); ++i)
        if (mnResizeMethodPanel* page = GetPage(int(i)))
            mnResizeMethodPanel::FillPresetChoice(page->GetPresetCombo(), page->GetMethod());
    // Refilling has set each choice to entry 0; this brings back the entry that fits the
    // documents.
    UpdateFromDocument(nullptr);
}

void mnMethodViewBase::SelectPreset(int position)
{
    mnResizeMethodPanel* page = GetPage(m_currentMethod);
    if (!page)
        return;
    // The count includes the two command entries, so this keeps the position inside the choice but
    // does not restrict it to presets.
    if (position != -1 && position >= int(page->GetPresetCombo()->GetCount()))
        return;
    page->SetPresetSelection(position);
}

// The order matters: the page is looked up before m_currentMethod is cleared, and is hidden here
// because SetSelectionEx(-1) leaves it showing. A second call finds no page and skips that part.
void mnMethodViewBase::ClearMethodSelection()
{
    if (mnResizeMethodPanel* page = GetPage(m_currentMethod)) {
        page->Disable();
        page->Hide();
    }
    m_panel->GetBook()->SetSelectionEx(-1, true);
    m_currentMethod = -1;
    m_panel->RelayoutPane();
}

mnResizeMethodPanel* mnMethodViewBase::GetPage(int index) const
{
    mnChoicebook* book = m_panel->GetBook();
    if (index < 0 || size_t(index) >= book->GetPageCount())
        return nullptr;
    // The cast holds because FullPanel adds no other kind of page to the book.
    return static_cast<mnResizeMethodPanel*>(book->GetPage(size_t(index)));
}

void mnMethodViewBase::ApplyPreset(int position)
{
    mnFilterDocSelection* selection = GetActiveSelection();
    if (position == -1 || !selection)
        return;
    Filter* first = selection->GetFirstDoc() ? selection->GetFirstDoc()->GetMethod() : nullptr;
    if (!first)
        return;
    const std::vector<mnMethodPreset*> listed = first->GetListedPresets();
    if (position < 0 || size_t(position) >= listed.size())
        return;
    // The preset is looked up once, in the first document's method, and its values are copied into
    // the existing methods, unlike a menu pick, which replaces them.
    const mnMethodPreset* preset = listed[size_t(position)];
    const uint32_t code = first->GetCode();
    for (uint64_t d = 0; d < selection->GetCount(); ++d) {
        FilterDoc* doc = selection->GetDoc(d);
        Filter* method = doc ? doc->GetMethod() : nullptr;
        // Setting numbers belong to one method, so a document using another is passed over.
        if (!method || method->GetCode() != code)
            continue;
        for (uint64_t i = 0; i < method->GetSettingCount(); ++i)
            if (const mnMethodSettingValue* value = preset->GetSetting(int64_t(i)))
                method->SetSetting(int64_t(i), *value);
    }
    selection->Modify(true);
    // This view is included, since its rows still show the values from before the preset.
    SendHint(selection, nullptr, kHintMethodChanged | kHintTransformChanged);
    first->SetDefaultPresetName(preset->GetName());
}

/*
 * Turns a setting's state and value into what its row shows, and the user's input back into both.
 * Going out, OnChanged picks one of ShowOff, ShowOn and ShowUndetermined. Coming in, a number row
 * has a single path: the slider never writes the setting itself but sets the field, whose change
 * event reaches CommonValueEdit::OnValueChanged, and that updates slider, value and state
 * together. The check boxes only display here and keep a pointer to their row.
 */
#include "ui/tri_state_controls.h"

#include <algorithm>

#include <wx/statline.h>

// ---- TriStateContainer ----------------------------------------------------------------------------

TriStateContainer::TriStateContainer(wxWindow* parent) : m_sizer(new wxBoxSizer(wxHORIZONTAL)), m_parent(parent) {}

// The row's sizer belongs to the page's settings sizer once added, its windows to the page.
TriStateContainer::~TriStateContainer() = default;

// A state other than 1 or 2 is shown as off.
void TriStateContainer::OnChanged()
{
    if (m_state == 1)
        ShowOn();
    else if (m_state == 2)
        ShowUndetermined();
    else
        ShowOff();
}

// The search descends into nested sizers too, so a window counts even when it sits deeper in the
// row. Null gives false.
bool TriStateContainer::HoldsWindow(wxWindow* window) const
{
    return window && m_sizer && m_sizer->GetItem(window, true) != nullptr;
}

// ---- CommonValueEdit ------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(CommonValueEdit, qmEditRange);

wxBEGIN_EVENT_TABLE(CommonValueEdit, qmEditRange)
    EVT_COMMAND(wxID_ANY, EVT_EDITRANGE_CHANGED, CommonValueEdit::OnValueChanged)
wxEND_EVENT_TABLE()

CommonValueEdit::CommonValueEdit(CommonValue* owner, wxWindow* parent, float min, float max)
    : qmEditRange(parent, wxID_ANY, 0, 2, 4, 4.0, min, max, 1.0, wxString()), m_owner(owner)
{
}

// Reached by typing and, through OnScroll, by the slider. Command events climb from child windows,
// so the sender is compared with this field first. Typing into an undetermined row makes it an
// ordinary "on" row: the slider is enabled again and the state becomes 1.
void CommonValueEdit::OnValueChanged(wxCommandEvent& event)
{
    if (m_owner && event.GetEventObject() == this) {
        const float value = float(GetValue());
        // wxSlider::SetValue sends no scroll event, so this does not lead back into OnScroll.
        m_owner->m_slider->SetValue(CommonValue::SliderPosition(value, m_owner->m_max));
        m_owner->SetValue(value);
        m_owner->EnableRange(true);
        m_owner->SetState(1);
    }
    // The page writes the value into the documents.
    event.Skip();
}

// ---- CommonValueSlider ----------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(CommonValueSlider, wxSlider);

wxBEGIN_EVENT_TABLE(CommonValueSlider, wxSlider)
    EVT_COMMAND_SCROLL_TOP(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_BOTTOM(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_LINEUP(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_LINEDOWN(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_PAGEUP(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_PAGEDOWN(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_THUMBTRACK(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_THUMBRELEASE(wxID_ANY, CommonValueSlider::OnScroll)
    EVT_COMMAND_SCROLL_CHANGED(wxID_ANY, CommonValueSlider::OnScroll)
wxEND_EVENT_TABLE()

CommonValueSlider::CommonValueSlider(CommonValue* owner, wxWindow* parent, int position)
    : wxSlider(parent, wxID_ANY, position, 0, 100, wxDefaultPosition, wxSize(100, -1), wxSL_AUTOTICKS,
               wxDefaultValidator, "slider"),
      m_owner(owner)
{
}

void CommonValueSlider::OnScroll(wxScrollEvent& event)
{
    // The default constructor, which wxWidgets' dynamic creation needs, leaves the owner null.
    if (!m_owner || !m_owner->m_edit)
        return;
    // The field sends its change event only when the value really changes, so a slider left where
    // the value already puts it sends nothing.
    m_owner->m_edit->SetValue(true, CommonValue::SliderValue(event.GetPosition(), m_owner->m_max));
}

// ---- CommonValue ----------------------------------------------------------------------------------

CommonValue::CommonValue(wxWindow* parent, const wxString& label, float min, float max)
    : TriStateContainer(parent), m_max(max)
{
    // Without a label m_label stays null, and the row gets no stretch spacer either, so it starts
    // at the left instead of being pushed to the right.
    if (!label.empty())
        m_label = new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    m_edit = new CommonValueEdit(this, parent, min, max);
    // Both limits get a fixed width, so sliders line up between rows whose limits have different
    // numbers of digits.
    const int w2 = parent->GetTextExtent("00").x;
    const int w4 = parent->GetTextExtent("0000").x;
    m_minText = new wxStaticText(parent, wxID_ANY, wxString::Format("%.0f", double(min)), wxDefaultPosition,
                                 wxSize(w2, -1), wxALIGN_RIGHT, "staticText");
    m_maxText = new wxStaticText(parent, wxID_ANY, wxString::Format("%.0f", double(max)), wxDefaultPosition,
                                 wxSize(w4, -1), wxALIGN_RIGHT, "staticText");
    const int wholeMax = int(max);
    // The position of the starting value 4 set below, in whole numbers: a maximum of 50 gives 400
    // / 50 = 8. A maximum below 1 would divide by zero and gets 0.
    m_slider = new CommonValueSlider(this, parent, wholeMax > 0 ? 400 / wholeMax : 0);
    // One tick per whole unit, but at least 5 positions apart: a maximum of 10 gives 10, a maximum
    // of 50 gives 2 and is raised to 5.
    m_slider->SetTickFreq(std::max(wholeMax > 0 ? 100 / wholeMax : 0, 5));

    if (m_label) {
        m_sizer->AddStretchSpacer();
        m_sizer->Add(m_label, 0, wxALIGN_CENTER_VERTICAL);
    }
    m_sizer->Add(m_edit, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 4);
    m_sizer->Add(m_minText, 0, wxALIGN_CENTER_VERTICAL);
    m_sizer->Add(m_slider, 0, wxALIGN_CENTER_VERTICAL);
    m_sizer->Add(m_maxText, 0, wxALIGN_CENTER_VERTICAL);

    SetValue(4.0f);
}

// Value 15 of 50 gives 1500 / 50 = 30. The fraction is cut off, so 1 of 30 gives 3, which
// SliderValue turns into 0.9: the way back is not exact. The result is not limited to 0 to 100
// here.
int CommonValue::SliderPosition(float value, float max)
{
    if (!(max > 0.0f))
        return 0;
    // volatile keeps each step in single precision whatever the compiler would keep in registers.
    volatile float scaled = value * 100.0f;
    volatile float position = scaled / max;
    return int(position);
}

// Uses only the whole part of the maximum: position 30 gives 15 for 50 and for 50.5 alike. The
// scale starts at 0, not at the row's minimum.
float CommonValue::SliderValue(int position, float max)
{
    volatile float value = float(int(max)) * float(position) / 100.0f;
    return value;
}

// Only the display is cleared. m_value stays, so the slider still marks it and ShowOn can bring it
// back. ChangeValue, unlike wxTextCtrl's SetValue, sends no text event, so emptying the field does
// not pass for typing.
void CommonValue::ShowOff()
{
    m_edit->Disable();
    m_edit->GetEdit()->ChangeValue(wxString());
    EnableRange(false);
    m_slider->SetValue(SliderPosition(m_value, m_max));
}

void CommonValue::ShowOn()
{
    if (!m_edit->IsEnabled())
        m_edit->Enable();
    m_edit->SetValue(false, m_value);
    m_slider->SetValue(SliderPosition(m_value, m_max));
    EnableRange(true);
}

void CommonValue::ShowUndetermined()
{
    // The field is typable: what the user types goes to every selected document (a row shows this state
    // only while its group is on, even when it was shown off before). The field forgets its last value,
    // so that typing the value it held before still counts as a change.
    if (!m_edit->IsEnabled())
        m_edit->Enable();
    // With a minimum of 0 the range becomes -1 to the maximum just long enough to store -1, which
    // no entry within the real range can equal.
    const double min = m_edit->GetMin();
    const double max = m_edit->GetMax();
    m_edit->SetRange(min - 1.0, max);
    m_edit->DoSetValue(false, min - 1.0);
    m_edit->SetRange(min, max);
    // Comes last so that no text from the steps above stays visible.
    m_edit->GetEdit()->ChangeValue(wxString());
    EnableRange(false);
}

// The slider's state stands for all three windows, so the limit texts must be switched only
// together with it. The field is left out because an undetermined row keeps it enabled while the
// slider is off.
void CommonValue::EnableRange(bool on)
{
    if (m_slider->IsEnabled() == on)
        return;
    m_slider->Enable(on);
    m_minText->Enable(on);
    m_maxText->Enable(on);
}

// ---- Switch and group rows ------------------------------------------------------------------------

namespace {

// A width of 0 drops the left line and its gap. The right line has proportion 1 and takes the
// remaining width: with 20 and 5 the row is a 20 pixel line, 5, the middle window, 5, then line to
// the end.
void AddDelimiterRow(wxBoxSizer* sizer, wxWindow* parent, wxWindow* middle, int lineWidth, int gap)
{
    if (lineWidth != 0) {
        sizer->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxSize(lineWidth, -1), wxLI_HORIZONTAL,
                                    "staticLine"),
                   0, wxALIGN_CENTER_VERTICAL);
        sizer->AddSpacer(gap);
    }
    sizer->Add(middle, 0, wxALIGN_CENTER_VERTICAL);
    sizer->AddSpacer(gap);
    sizer->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"),
               1, wxALIGN_CENTER_VERTICAL);
}

}  // namespace

// wxCHK_3STATE without wxCHK_ALLOW_3RD_STATE_FOR_USER: Set3StateValue may set the third state,
// while clicks only alternate between checked and unchecked.
CheckedDelimiterContainer::CheckBox::CheckBox(CheckedDelimiterContainer* owner, wxWindow* parent,
                                              const wxString& label)
    : wxCheckBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE, wxDefaultValidator,
                 "check"),
      m_owner(owner)
{
}

CheckedDelimiterContainer::CheckedDelimiterContainer(wxWindow* parent, const wxString& label, int lineWidth, int gap)
    : TriStateContainer(parent), m_checkBox(new CheckBox(this, parent, label))
{
    AddDelimiterRow(m_sizer, parent, m_checkBox, lineWidth, gap);
}

// The box stays enabled when off, since it is what the user clicks to turn the group on.
void CheckedDelimiterContainer::ShowOff()
{
    m_checkBox->Enable();
    m_checkBox->Set3StateValue(wxCHK_UNCHECKED);
}

void CheckedDelimiterContainer::ShowOn()
{
    m_checkBox->Enable();
    m_checkBox->Set3StateValue(wxCHK_CHECKED);
}

void CheckedDelimiterContainer::ShowUndetermined()
{
    m_checkBox->Enable();
    m_checkBox->Set3StateValue(wxCHK_UNDETERMINED);
}

LineDelimiterContainer::LineDelimiterContainer(wxWindow* parent, const wxString& label, int lineWidth, int gap)
    : TriStateContainer(parent)
{
    AddDelimiterRow(m_sizer, parent,
                    new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText"),
                    lineWidth, gap);
}

// ---- Boolean row ----------------------------------------------------------------------------------

TriStateCheckBoxContainer::CheckBox::CheckBox(TriStateCheckBoxContainer* owner, wxWindow* parent,
                                              const wxString& label)
    : wxCheckBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE, wxDefaultValidator,
                 "check"),
      m_owner(owner)
{
}

TriStateCheckBoxContainer::TriStateCheckBoxContainer(wxWindow* parent, const wxString& label)
    : TriStateContainer(parent), m_checkBox(new CheckBox(this, parent, label))
{
    m_sizer->Add(m_checkBox, 0, wxALIGN_CENTER_VERTICAL);
}

// Unlike a switch, an off boolean row is disabled. m_value is untouched, so ShowOn shows the
// earlier choice again.
void TriStateCheckBoxContainer::ShowOff()
{
    m_checkBox->Disable();
    m_checkBox->Set3StateValue(wxCHK_UNDETERMINED);
}

// The fraction is dropped before comparing, so 1.5 shows as checked, 0 and 2 as unchecked.
void TriStateCheckBoxContainer::ShowOn()
{
    m_checkBox->Enable();
    m_checkBox->Set3StateValue(int(m_value) == 1 ? wxCHK_CHECKED : wxCHK_UNCHECKED);
}

// Shows the same mark as ShowOff; only being enabled tells the two apart.
void TriStateCheckBoxContainer::ShowUndetermined()
{
    m_checkBox->Enable();
    m_checkBox->Set3StateValue(wxCHK_UNDETERMINED);
}

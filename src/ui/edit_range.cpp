#include "ui/edit_range.h"

#include <algorithm>
#include <cmath>

#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/valtext.h>

#include "foundation/number_format.h"

wxDEFINE_EVENT(EVT_EDITRANGE_CHANGED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(qmEditRange, wxPanel);

wxBEGIN_EVENT_TABLE(qmEditRange, wxPanel)
    EVT_SPINCTRL(wxID_ANY, qmEditRange::OnSpinCtrl)
wxEND_EVENT_TABLE()

namespace {

// The spin button's own position means nothing, but the toolkit reports a step by comparing positions:
// a wrap from one end to the other would read as a step the wrong way. It starts in the middle of a
// range no user clicks through. (Moving it back after each step would itself report a step.)
constexpr int kSpinStart = 0;
constexpr int kSpinReach = 1000000000;

}  // namespace

// ---- Edit -----------------------------------------------------------------------------------------

qmEditRange::Edit::Edit(qmEditRange* owner, int width)
    : wxTextCtrl(owner, wxID_ANY, wxString(), wxDefaultPosition, wxSize(width, -1), 0,
                 wxTextValidator(wxFILTER_NUMERIC), "text"),
      m_owner(owner)
{
    Bind(wxEVT_TEXT, &Edit::OnText, this);
    Bind(wxEVT_CHAR, &Edit::OnChar, this);
    Bind(wxEVT_SET_FOCUS, &Edit::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &Edit::OnKillFocus, this);
}

bool qmEditRange::Edit::ProcessEvent(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_LEFT_DOWN && m_owner && m_owner->HandleWindowEvent(event))
        return true;
    return wxTextCtrl::ProcessEvent(event);
}

void qmEditRange::Edit::OnText(wxCommandEvent& event)
{
    if (m_owner)
        m_owner->OnTextChanged();
    event.Skip();
}

void qmEditRange::Edit::OnChar(wxKeyEvent& event)
{
    if (m_owner)
        m_owner->OnChar(event);
    else
        event.Skip();
}

void qmEditRange::Edit::OnSetFocus(wxFocusEvent& event)
{
    SelectAll();
    event.Skip();
}

void qmEditRange::Edit::OnKillFocus(wxFocusEvent& event)
{
    if (m_owner)
        m_owner->OnEditKillFocus();
    event.Skip();
}

// ---- Spin -----------------------------------------------------------------------------------------

qmEditRange::Spin::Spin(qmEditRange* owner)
    : wxSpinButton(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS | wxSP_WRAP,
                   "wxSpinButton"),
      m_owner(owner)
{
    SetRange(-kSpinReach, kSpinReach);
    wxSpinButton::SetValue(kSpinStart);
    // The field's arrow keys step already; Tab from the field goes on to the next control, not here.
    SetCanFocus(false);
    Bind(wxEVT_SPIN_UP, &Spin::OnStep, this);
    Bind(wxEVT_SPIN_DOWN, &Spin::OnStep, this);
}

void qmEditRange::Spin::OnStep(wxSpinEvent& event)
{
    if (m_owner)
        m_owner->StepBy(event.GetEventType() == wxEVT_SPIN_UP ? m_owner->m_step : -m_owner->m_step);
}

// ---- qmEditRange ----------------------------------------------------------------------------------

qmEditRange::qmEditRange()
{
    Init();
}

qmEditRange::qmEditRange(wxWindow* parent, wxWindowID id, int minIntDigits, int minDecimals, int maxDecimals,
                         double value, double min, double max, double step, const wxString& unitLabel)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    Init();
    CreateChildren(unitLabel);
    SetDigits(minIntDigits, minDecimals, maxDecimals);
    SetRange(min, max);
    // Clamped as DoSetValue would, without an event: nobody listens yet.
    const double clamped = std::min(std::max(value, m_min), m_max);
    if (clamped != -1.0)
        m_value = clamped;
    UpdateText();
    SetStep(step);
}

qmEditRange::~qmEditRange()
{
    // The parts point back here; they go first so that no event of theirs reaches a half-gone editor.
    delete m_edit;
    m_edit = nullptr;
    delete m_spin;
    m_spin = nullptr;
}

void qmEditRange::Init()
{
    m_edit = nullptr;
    m_spin = nullptr;
    m_unitLabel = nullptr;
    m_value = -1.0;
}

void qmEditRange::CreateChildren(const wxString& unitLabel)
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    int width = GetTextExtent("####.####").x;
    if (width <= 0)
        width = 80;
    m_edit = new Edit(this, width);
    sizer->Add(m_edit, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    sizer->AddSpacer(2);
    m_spin = new Spin(this);
    // As tall as the edit beside it, but never below the toolkit's own minimum for the arrows: a spin
    // control given less height than that is drawn clipped and makes the toolkit warn on every layout.
    m_spin->SetMinSize(wxSize(-1, std::max(m_edit->GetSize().y, m_spin->GetBestSize().y)));
    sizer->Add(m_spin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    if (!unitLabel.empty()) {
        sizer->AddSpacer(10);
        m_unitLabel = new wxStaticText(this, wxID_ANY, unitLabel, wxDefaultPosition, wxDefaultSize, 0, "staticText");
        sizer->Add(m_unitLabel, 0, wxALIGN_CENTER_VERTICAL);
    }
    SetSizer(sizer);
}

void qmEditRange::SetValue(bool notify, double value)
{
    DoSetValue(notify, value);
    UpdateText();
}

void qmEditRange::DoSetValue(bool notify, double value)
{
    value = std::max(value, m_min);
    value = std::min(value, m_max);
    if (value == m_value)
        return;
    m_value = value;
    if (notify && !OnValueChanged()) {
        wxCommandEvent event(EVT_EDITRANGE_CHANGED, GetId());
        event.SetEventObject(this);
        AddPendingEvent(event);
    }
}

void qmEditRange::SetRange(double min, double max)
{
    m_min = min;
    m_max = max;
}

void qmEditRange::SetStep(double step)
{
    m_step = step;
}

void qmEditRange::SetDigits(int minIntDigits, int minDecimals, int maxDecimals)
{
    m_minIntDigits = minIntDigits;
    m_minDecimals = minDecimals;
    m_maxDecimals = maxDecimals;
}

void qmEditRange::UpdateText()
{
    if (m_edit)
        m_edit->ChangeValue(FormatNumber(m_minIntDigits, m_minDecimals, m_maxDecimals, m_value));
    if (m_spin && !m_spin->IsEnabled())
        m_spin->Enable();
}

void qmEditRange::SetText(const wxString& text)
{
    if (!m_edit)
        return;
    m_edit->SetValue(text);
    if (!text.empty() && m_spin)
        m_spin->Enable();
}

void qmEditRange::SetUnitLabel(const wxString& text)
{
    if (m_unitLabel) {
        m_unitLabel->SetLabel(text);
    } else {
        m_unitLabel = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
        if (GetSizer()) {
            // The same gap as a label given at construction.
            GetSizer()->AddSpacer(10);
            GetSizer()->Add(m_unitLabel, 0, wxALIGN_CENTER_VERTICAL);
        }
    }
    InvalidateBestSize();
    Fit();
}

bool qmEditRange::ParseNumberText(const wxString& text, double* value)
{
    double parsed = 0.0;
    bool ok = text.ToDouble(&parsed);
    if (!ok) {
        wxString pointed(text);
        pointed.Replace(",", ".");
        pointed.Replace(wxString(wxUniChar(0x066B)), ".");
        ok = pointed.ToCDouble(&parsed);
    }
    // "nan" and "inf" read as numbers, but no range can hold them.
    if (!ok || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

bool qmEditRange::ParseText(double* value) const
{
    return m_edit && ParseNumberText(m_edit->GetValue(), value);
}

void qmEditRange::OnTextChanged()
{
    double value = 0.0;
    if (ParseText(&value)) {
        DoSetValue(true, value);
        Enable();
    }
}

void qmEditRange::OnEditKillFocus()
{
    UpdateText();
}

void qmEditRange::StepBy(double delta)
{
    DoSetValue(true, m_value + delta);
    UpdateText();
}

void qmEditRange::OnChar(wxKeyEvent& event)
{
    double unit = event.ShiftDown() ? 2.0 : 1.0;
    if (event.ControlDown())
        unit *= 10.0;
    if (event.AltDown())
        unit *= 100.0;
    unit *= m_step;

    switch (event.GetKeyCode()) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
        StepBy(unit);
        break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        StepBy(-unit);
        break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        StepBy(10.0 * unit);
        break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        StepBy(-10.0 * unit);
        break;
    case WXK_TAB:
        if (wxWindow* parent = GetParent()) {
            wxNavigationKeyEvent navigation;
            navigation.SetDirection(!event.ShiftDown());
            navigation.SetWindowChange(event.ControlDown());
            navigation.SetFromTab(true);
            navigation.SetCurrentFocus(this);
            navigation.SetEventObject(this);
            parent->HandleWindowEvent(navigation);
        }
        // Where the toolkit moves the focus natively (GTK) the event above finds no taker and the key,
        // handed on below, moves it.
        break;
    case WXK_ESCAPE:
        UpdateText();
        break;
    default:
        break;
    }
    event.Skip();
}

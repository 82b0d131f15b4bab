// The program's own numeric editor: a text field with a spin button and an optional unit label,
// holding a double value clamped into a range, shown with a chosen number of digits and stepped by
// keys (Shift doubles a step, Ctrl multiplies it by 10, Alt by 100) and the spin button.
// Owners learn of changes through EVT_EDITRANGE_CHANGED, queued on the editor (id = the editor's id,
// object = the editor), so it reaches them after the current handler returns. Main thread only.
// Typed text becomes the value as soon as it reads as a number (the user's decimal separator or a
// point); text that does not read leaves the value alone until focus loss, Escape or a step shows the
// value again. A value outside the range is clamped, never refused.
#pragma once

#include <wx/event.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxDECLARE_EVENT(EVT_EDITRANGE_CHANGED, wxCommandEvent);

class qmEditRange : public wxPanel {
public:
    // The text field; a left click in it reaches the editor's own handlers first, so an owner can
    // react to a click into the field.
    class Edit : public wxTextCtrl {
    public:
        Edit(qmEditRange* owner, int width);
        bool ProcessEvent(wxEvent& event) override;

    private:
        void OnText(wxCommandEvent& event);
        void OnChar(wxKeyEvent& event);
        void OnSetFocus(wxFocusEvent& event);
        void OnKillFocus(wxFocusEvent& event);

        qmEditRange* m_owner;
    };

    class Spin : public wxSpinButton {
    public:
        explicit Spin(qmEditRange* owner);

    private:
        void OnStep(wxSpinEvent& event);

        qmEditRange* m_owner;
    };

    qmEditRange();  // no children: for classes that create them themselves
    qmEditRange(wxWindow* parent, wxWindowID id, int minIntDigits, int minDecimals, int maxDecimals,
                double value, double min, double max, double step, const wxString& unitLabel);
    ~qmEditRange() override;

    void SetValue(bool notify, double value);
    // Stores the clamped value (nothing when it equals the stored one); with notify, asks
    // OnValueChanged and queues one change event when that did not handle it. The text is untouched.
    void DoSetValue(bool notify, double value);
    // True when the change is handled here and no event is to be sent.
    virtual bool OnValueChanged() { return false; }

    double GetValue() const { return m_value; }
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }
    double GetStep() const { return m_step; }

    // These only store: the value and the text stay until the next value or UpdateText.
    void SetRange(double min, double max);
    void SetStep(double step);
    void SetDigits(int minIntDigits, int minDecimals, int maxDecimals);
    int GetMinIntDigits() const { return m_minIntDigits; }
    int GetMinDecimals() const { return m_minDecimals; }
    int GetMaxDecimals() const { return m_maxDecimals; }

    // Shows the stored value in the text field, without a text event.
    void UpdateText();
    // Sets the text with a text event, so a text that reads as a number becomes the value (notified).
    void SetText(const wxString& text);
    void SetUnitLabel(const wxString& text);

    Edit* GetEdit() const { return m_edit; }
    Spin* GetSpin() const { return m_spin; }
    wxStaticText* GetUnitLabel() const { return m_unitLabel; }

    // The field's text as a number: the current locale first, then with "," and the Arabic decimal
    // separator read as a point.
    bool ParseText(double* value) const;
    static bool ParseNumberText(const wxString& text, double* value);

protected:
    void Init();
    void CreateChildren(const wxString& unitLabel);
    // One key or spin step: the change notified and shown.
    void StepBy(double delta);
    void OnChar(wxKeyEvent& event);
    void OnTextChanged();
    void OnEditKillFocus();

private:
    void OnSpinCtrl(wxSpinEvent& event) { event.Skip(); }

    Edit* m_edit = nullptr;
    Spin* m_spin = nullptr;
    wxStaticText* m_unitLabel = nullptr;
    double m_value = -1.0;
    double m_min = 0.0;
    double m_max = 0.0;
    double m_step = 1.0;
    int m_minIntDigits = 0;
    int m_minDecimals = 0;
    int m_maxDecimals = 0;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(qmEditRange);
    wxDECLARE_EVENT_TABLE();
};

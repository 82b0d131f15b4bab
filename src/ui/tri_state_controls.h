// The rows of a method page: one object per setting, each itself a setting value, so that setting its
// state and value (mnMethodSettingValue::Set) makes the row show them. States: 0 off, 1 on,
// 2 undetermined (the selected documents differ). A number row couples a number field with a slider
// whose positions 0 to 100 cover the range; switch and boolean rows are three-state check boxes whose
// third state only the program sets.
// Main thread only. The row's windows are children of the page (the window hierarchy owns them); the
// page owns the row objects. Nothing here fails.
#pragma once

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "methods/method_settings.h"
#include "ui/edit_range.h"

class TriStateContainer : public mnMethodSettingValue {
public:
    explicit TriStateContainer(wxWindow* parent);
    ~TriStateContainer() override;

    void OnChanged() override;
    virtual void ShowOff() = 0;
    virtual void ShowOn() = 0;
    virtual void ShowUndetermined() = 0;

    wxBoxSizer* GetSizer() const { return m_sizer; }
    // Whether `window` is one of the row's own windows.
    bool HoldsWindow(wxWindow* window) const;

protected:
    wxBoxSizer* m_sizer;
    wxWindow* m_parent;
};

class CommonValue;

class CommonValueEdit : public qmEditRange {
public:
    CommonValueEdit() : m_owner(nullptr) {}
    CommonValueEdit(CommonValue* owner, wxWindow* parent, float min, float max);

    CommonValue* GetOwner() const { return m_owner; }
    using qmEditRange::OnValueChanged;

private:
    void OnValueChanged(wxCommandEvent& event);

    CommonValue* m_owner;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(CommonValueEdit);
    wxDECLARE_EVENT_TABLE();
};

class CommonValueSlider : public wxSlider {
public:
    CommonValueSlider() : m_owner(nullptr) {}
    CommonValueSlider(CommonValue* owner, wxWindow* parent, int position);

private:
    void OnScroll(wxScrollEvent& event);

    CommonValue* m_owner;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(CommonValueSlider);
    wxDECLARE_EVENT_TABLE();
};

class CommonValue : public TriStateContainer {
public:
    CommonValue(wxWindow* parent, const wxString& label, float min, float max);

    void ShowOff() override;
    void ShowOn() override;
    void ShowUndetermined() override;
    void EnableRange(bool on);

    // The slider position that stands for a value, in single precision as the slider's own steps are.
    static int SliderPosition(float value, float max);
    // The value a slider position stands for.
    static float SliderValue(int position, float max);

    wxStaticText* GetLabel() const { return m_label; }
    CommonValueEdit* GetEdit() const { return m_edit; }
    CommonValueSlider* GetSlider() const { return m_slider; }
    wxStaticText* GetMinText() const { return m_minText; }
    wxStaticText* GetMaxText() const { return m_maxText; }
    float GetMax() const { return m_max; }

private:
    friend class CommonValueEdit;
    friend class CommonValueSlider;

    wxStaticText* m_label = nullptr;
    CommonValueEdit* m_edit = nullptr;
    CommonValueSlider* m_slider = nullptr;
    wxStaticText* m_minText = nullptr;
    wxStaticText* m_maxText = nullptr;
    float m_max;
};

// A switch: a check box between two lines, turning the settings of its group on and off.
class CheckedDelimiterContainer : public TriStateContainer {
public:
    class CheckBox : public wxCheckBox {
    public:
        CheckBox(CheckedDelimiterContainer* owner, wxWindow* parent, const wxString& label);
        CheckedDelimiterContainer* GetOwner() const { return m_owner; }

    private:
        CheckedDelimiterContainer* m_owner;
    };

    CheckedDelimiterContainer(wxWindow* parent, const wxString& label, int lineWidth, int gap);

    void ShowOff() override;
    void ShowOn() override;
    void ShowUndetermined() override;
    CheckBox* GetCheckBox() const { return m_checkBox; }

private:
    CheckBox* m_checkBox;
};

// A labelled line that ends the group of the switch above it.
class LineDelimiterContainer : public TriStateContainer {
public:
    LineDelimiterContainer(wxWindow* parent, const wxString& label, int lineWidth, int gap);

    void ShowOff() override {}
    void ShowOn() override {}
    void ShowUndetermined() override {}
};

class TriStateCheckBoxContainer : public TriStateContainer {
public:
    class CheckBox : public wxCheckBox {
    public:
        CheckBox(TriStateCheckBoxContainer* owner, wxWindow* parent, const wxString& label);
        TriStateCheckBoxContainer* GetOwner() const { return m_owner; }

    private:
        TriStateCheckBoxContainer* m_owner;
    };

    TriStateCheckBoxContainer(wxWindow* parent, const wxString& label);

    void ShowOff() override;
    void ShowOn() override;
    void ShowUndetermined() override;
    CheckBox* GetCheckBox() const { return m_checkBox; }

private:
    CheckBox* m_checkBox;
};

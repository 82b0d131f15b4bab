// The save options of the JPEG, PNG and TIFF encoders: their loading from the shared settings at
// start-up, the three option panels (pages of the "Image Formats" preferences page and, alone, of the
// "%s Options" dialog after Save As), and the labelled slider they use.
// Main thread only. The encoder settings (image/encoder_settings.h) change only through
// LoadFormatSettings and the panels' SaveSettings, so Cancel leaves them and the stored values alone.
#pragma once

#include "ui/prefs_panel.h"

#include <wx/dialog.h>

#include <functional>

namespace qm {
class BasicImageInfo;
}
class wxCheckBox;
class wxRadioBox;
class wxRadioButton;
class wxSlider;
class wxStaticText;

// Reads the five options from the shared settings; values out of range or unreadable are ignored.
void LoadFormatSettings();

// A slider with a label, end labels and its value shown above it.
class qmSlider : public wxPanel {
public:
    explicit qmSlider(wxWindow* parent);
    virtual int GetValue() const;

    wxSlider* GetSlider() const { return m_slider; }
    wxStaticText* GetValueLabel() const { return m_valueLabel; }

protected:
    wxSlider* m_slider = nullptr;
    wxStaticText* m_valueLabel = nullptr;
    wxBoxSizer* m_labelRow = nullptr;
};

class qmSliderImpl : public qmSlider {
public:
    qmSliderImpl(wxWindow* parent, const wxString& label, const wxString& leftLabel, const wxString& rightLabel,
                 int value, int minimum, int maximum, bool boxed);

private:
    void OnSlider(wxCommandEvent& event);
};

qmSlider* CreateQualitySlider(wxWindow* parent, int value, bool boxed);
qmSlider* CreateCompressionSlider(wxWindow* parent, int value);

class qmJpegPrefsPanel : public qmPrefsPanel {
public:
    static qmJpegPrefsPanel* Create(wxWindow* parent);
    explicit qmJpegPrefsPanel(wxWindow* parent);
    void SaveSettings() override;
    void CreateControls() override;
    qmSlider* GetSlider() const { return m_slider; }

private:
    qmSlider* m_slider = nullptr;
};

class qmPngPrefsPanel : public qmPrefsPanel {
public:
    static qmPngPrefsPanel* Create(wxWindow* parent);
    explicit qmPngPrefsPanel(wxWindow* parent);
    void SaveSettings() override;
    void CreateControls() override;
    qmSlider* GetSlider() const { return m_slider; }

private:
    qmSlider* m_slider = nullptr;
};

class qmTiffPrefsPanel : public qmPrefsPanel {
public:
    // `image` (may be null, borrowed) describes the image about to be saved.
    static qmTiffPrefsPanel* Create(wxWindow* parent, const qm::BasicImageInfo* image);
    qmTiffPrefsPanel(wxWindow* parent, const qm::BasicImageInfo* image);
    void SaveSettings() override;
    void CreateControls() override;

    wxRadioButton* GetCompressionButton(int index) const { return index >= 0 && index < 4 ? m_buttons[index] : nullptr; }
    qmSlider* GetQualitySlider() const { return m_quality; }
    wxRadioBox* GetByteOrderBox() const { return m_byteOrder; }

private:
    void OnRadioButton(wxCommandEvent& event);

    const qm::BasicImageInfo* m_image;
    wxRadioButton* m_buttons[4] = {};
    qmSlider* m_quality = nullptr;
    wxRadioBox* m_byteOrder = nullptr;
};

class qmSavePrefsDialog : public wxDialog {
public:
    qmSavePrefsDialog(wxWindow* parent, const wxString& format, bool force, const qm::BasicImageInfo* image);
    bool TransferDataFromWindow() override;

    qmPrefsPanel* GetPanel() const { return m_panel; }
    wxCheckBox* GetShiftOnlyCheckBox() const { return m_shiftOnly; }

private:
    qmPrefsPanel* m_panel = nullptr;
    wxCheckBox* m_shiftOnly = nullptr;
    bool m_forced;
};

// True when the save goes on: OK, the dialog skipped, or a format without options ("jpg", "png" and
// "tif" have them); false when the user cancelled.
bool ShowSaveOptionsDialog(wxWindow* parent, const wxString& format, bool force, const qm::BasicImageInfo* image);

// Whether Shift is held; a test may stand in for the keyboard. Empty: the real key state.
void SetShiftKeySource(std::function<bool()> isShiftDown);
// Forgets the cached "/HiddenDialogs/SaveOptions" flag, as at start.
void ResetSaveOptionsCache();

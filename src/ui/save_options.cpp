/*
 * Connects the encoder settings in memory with the settings file and the controls that edit them.
 * LoadFormatSettings fills memory from the file; a panel reads memory when it builds its controls,
 * and its SaveSettings writes to both places, so the two agree without a reload.
 * ShowSaveOptionsDialog decides whether to ask at all, then qmSavePrefsDialog builds the one panel
 * for the format and saves through it on OK. The shift-only choice is kept beside them in a cached
 * flag.
 */
#include "ui/save_options.h"

#include "appframe/dialog_helpers.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "image/codecs/tif_codec.h"
#include "image/encoder_settings.h"
#include "image/image_info.h"

#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstring>

namespace {

// The index is both the compression setting's value and the button number, and the lower-case form
// is the text stored in the settings file, so order and spelling must stay as they are.
const char* const kTiffCompressionLabels[4] = {"None", "LZW", "ZIP", "JPEG"};
const char kHiddenSaveOptionsKey[] = "/HiddenDialogs/SaveOptions";

// -1 unknown until first needed, then 0 or 1.
int s_shiftOnly = -1;

// A function-local static is built on first use, so a source may be set at any point of start-up.
// While it is empty, IsShiftDown asks the keyboard.
std::function<bool()>& ShiftSource()
{
    static std::function<bool()> source;
    return source;
}

bool IsShiftDown()
{
    return ShiftSource() ? ShiftSource()() : wxGetKeyState(WXK_SHIFT);
}

bool ShiftOnlyFlag()
{
    // Read from the file once, then kept; any value but 0 counts as 1. The local starts at 0, so
    // the flag is off unless the read supplies something.
    if (s_shiftOnly < 0) {
        int value = 0;
        ReadSharedInt(kHiddenSaveOptionsKey, value);
        s_shiftOnly = value != 0 ? 1 : 0;
    }
    return s_shiftOnly != 0;
}

// The stored text through the encoder settings' own parsing, so the job runner and the panels agree.
// Compression names are stored in lower case and byte orders in upper case, but a hand-edited file
// may hold either.
void LoadOne(const char* key)
{
    wxString text;
    // A missing or empty entry leaves the setting in memory as it was.
    if (!ReadSharedString(key, text, wxString()) || text.empty())
        return;
    if (std::strcmp(key, kTiffCompressionKey) == 0)
        text.MakeLower();
    else if (std::strcmp(key, kTiffByteOrderKey) == 0)
        text.MakeUpper();
    SetEncoderSettingFromText(key, text.utf8_str());
}

}  // namespace

void SetShiftKeySource(std::function<bool()> isShiftDown)
{
    ShiftSource() = std::move(isShiftDown);
}

void ResetSaveOptionsCache()
{
    s_shiftOnly = -1;
}

void LoadFormatSettings()
{
    LoadOne(kJpegQualityKey);
    LoadOne(kPngCompressionKey);
    LoadOne(kTiffCompressionKey);
    LoadOne(kTiffJpegQualityKey);
    LoadOne(kTiffByteOrderKey);
}

// ---- Slider ---------------------------------------------------------------------------------------

qmSlider::qmSlider(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
}

int qmSlider::GetValue() const
{
    return m_slider ? m_slider->GetValue() : 0;
}

qmSliderImpl::qmSliderImpl(wxWindow* parent, const wxString& label, const wxString& leftLabel,
                           const wxString& rightLabel, int value, int minimum, int maximum, bool boxed)
    : qmSlider(parent)
{
    // Boxed puts the label into a group frame, where "Quality:" loses its colon; otherwise the
    // label stands to the left of the slider.
    wxSizer* outer;
    if (boxed) {
        wxString title = label;
        title.Replace(":", "");
        outer = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, title), wxVERTICAL);
    } else {
        outer = new wxBoxSizer(wxHORIZONTAL);
        outer->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
    }
    m_labelRow = new wxBoxSizer(wxHORIZONTAL);
    m_labelRow->Add(new wxStaticText(this, wxID_ANY, leftLabel), 0, wxALIGN_CENTER_VERTICAL);
    m_labelRow->AddStretchSpacer();
    m_valueLabel = new wxStaticText(this, wxID_ANY, wxString::Format("%d", value), wxDefaultPosition,
                                    wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    m_labelRow->Add(m_valueLabel, 0, wxALIGN_CENTER_VERTICAL);
    m_labelRow->AddStretchSpacer();
    m_labelRow->Add(new wxStaticText(this, wxID_ANY, rightLabel), 0, wxALIGN_CENTER_VERTICAL);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_labelRow, 0, wxEXPAND | wxBOTTOM, 8);
    m_slider = new wxSlider(this, wxID_ANY, value, minimum, maximum, wxDefaultPosition, wxSize(160, -1),
                            wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    // The range of 0 to 9 gets a tick at each step, 0 to 100 one at every fifth.
    m_slider->SetTickFreq(maximum - minimum <= 10 ? 1 : 5);
    column->Add(m_slider, 0, wxEXPAND);
    // In a group frame, room below the ticks: the toolkit's frame has no inner margin of its own.
    outer->Add(column, 1, wxALIGN_CENTER | (boxed ? wxBOTTOM : 0), boxed ? 8 : 0);
    SetSizer(outer);
    Bind(wxEVT_SLIDER, &qmSliderImpl::OnSlider, this);
}

void qmSliderImpl::OnSlider(wxCommandEvent& event)
{
    m_valueLabel->SetLabel(wxString::Format("%d", event.GetInt()));
    // The number's width changes, from 9 to 10 for example, so the row is laid out again to keep
    // it centred.
    m_labelRow->Layout();
}

qmSlider* CreateQualitySlider(wxWindow* parent, int value, bool boxed)
{
    return new qmSliderImpl(parent, GetTranslation("Quality:"), GetTranslation("Worse"), GetTranslation("Better"),
                            value, 0, 100, boxed);
}

qmSlider* CreateCompressionSlider(wxWindow* parent, int value)
{
    return new qmSliderImpl(parent, GetTranslation("Compression (without data loss) :"), GetTranslation("None"),
                            GetTranslation("Best"), value, 0, 9, true);
}

// ---- JPEG and PNG ---------------------------------------------------------------------------------

qmJpegPrefsPanel* qmJpegPrefsPanel::Create(wxWindow* parent)
{
    return new qmJpegPrefsPanel(parent);
}

qmJpegPrefsPanel::qmJpegPrefsPanel(wxWindow* parent) : qmPrefsPanel(parent)
{
    // Called here and not by the base constructor, where a virtual call would not yet reach this
    // class.
    CreatePage();
}

void qmJpegPrefsPanel::CreateControls()
{
    m_content = new wxBoxSizer(wxVERTICAL);
    m_slider = CreateQualitySlider(this, JpegQualitySetting.load(), true);
    m_content->Add(m_slider, 0, wxEXPAND);
}

void qmJpegPrefsPanel::SaveSettings()
{
    const int value = m_slider->GetValue();
    // Pressing OK without moving the slider leaves the settings file untouched.
    if (value != JpegQualitySetting.load()) {
        WriteSharedInt(kJpegQualityKey, value);
        JpegQualitySetting = value;
    }
}

qmPngPrefsPanel* qmPngPrefsPanel::Create(wxWindow* parent)
{
    return new qmPngPrefsPanel(parent);
}

qmPngPrefsPanel::qmPngPrefsPanel(wxWindow* parent) : qmPrefsPanel(parent)
{
    CreatePage();
}

void qmPngPrefsPanel::CreateControls()
{
    m_content = new wxBoxSizer(wxVERTICAL);
    m_slider = CreateCompressionSlider(this, PngCompressionSetting.load());
    m_content->Add(m_slider, 0, wxEXPAND);
}

void qmPngPrefsPanel::SaveSettings()
{
    const int value = m_slider->GetValue();
    if (value != PngCompressionSetting.load()) {
        WriteSharedInt(kPngCompressionKey, value);
        PngCompressionSetting = value;
    }
}

// ---- TIFF -----------------------------------------------------------------------------------------

qmTiffPrefsPanel* qmTiffPrefsPanel::Create(wxWindow* parent, const qm::BasicImageInfo* image)
{
    return new qmTiffPrefsPanel(parent, image);
}

qmTiffPrefsPanel::qmTiffPrefsPanel(wxWindow* parent, const qm::BasicImageInfo* image)
    : qmPrefsPanel(parent), m_image(image)
{
    // m_image is already set by the initialiser list, as CreateControls needs it to decide on
    // JPEG.
    CreatePage();
}

void qmTiffPrefsPanel::CreateControls()
{
    m_content = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, GetTranslation("Compression")), wxVERTICAL);
    for (int i = 0; i < 4; ++i) {
        const wxString label = i == 0 ? GetTranslation(kTiffCompressionLabels[0]) : wxString(kTiffCompressionLabels[i]);
        // One toolkit group: GTK cannot clear a single radio button, so the group keeps the one
        // selection and the handler below only picks which.
        m_buttons[i] = new wxRadioButton(box->GetStaticBox(), wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                         i == 0 ? wxRB_GROUP : 0);
        // The button's index is carried in the pointer itself; OnRadioButton converts it back and
        // nothing dereferences it.
        m_buttons[i]->SetClientData(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        box->Add(m_buttons[i], 0, wxALL, 5);
    }
    bool jpegAllowed = true;
    // Without an image there is no pixel format to rule JPEG out, so it stays available.
    if (m_image && !TifAllowsJpegCompression(m_image->GetPixelFormat())) {
        m_buttons[kTiffCompressionJpeg]->Disable();
        jpegAllowed = false;
    }
    m_quality = CreateQualitySlider(box->GetStaticBox(), TiffJpegQualitySetting.load(), false);
    // The toolkit's group frame has no inner margin: the slider's ticks would sit on its bottom line.
    box->Add(m_quality, 0, wxALIGN_CENTER | wxBOTTOM, 8);
    m_content->Add(box, 0, wxEXPAND);

    // The starting button can differ from the setting: JPEG that the image does not allow becomes
    // ZIP, and an out-of-range value such as 7 becomes none. The setting itself changes only in
    // SaveSettings.
    const int setting = TiffCompressionSetting.load();
    int initial = setting;
    if (setting == kTiffCompressionJpeg && !jpegAllowed)
        initial = kTiffCompressionZip;
    else if (setting < 0 || setting > kTiffCompressionJpeg)
        initial = kTiffCompressionNone;
    // Selected before the window is shown, so that the toolkit does not animate it into place, and
    // once more through a queued event once the window runs, as a click would.
    m_buttons[initial]->SetValue(true);
    m_quality->Enable(initial == kTiffCompressionJpeg);
    // The event is handled after this method returns, by which time the Bind at its end is in
    // place.
    wxCommandEvent select(wxEVT_RADIOBUTTON, m_buttons[initial]->GetId());
    select.SetEventObject(m_buttons[initial]);
    wxPostEvent(this, select);

    wxString orders[2] = {"IBM PC (Intel)", "Macintosh (PowerPC)"};
    m_byteOrder = new wxRadioBox(this, wxID_ANY, GetTranslation("Byte Order"), wxDefaultPosition, wxDefaultSize, 2,
                                 orders, 0, wxRA_SPECIFY_ROWS);
    m_byteOrder->SetSelection(TiffByteOrderSetting.load() == 'b' ? 1 : 0);
    m_byteOrder->SetMinSize(wxSize(-1, m_byteOrder->GetSize().GetHeight() * 3 / 2));
    m_content->Add(m_byteOrder, 0, wxEXPAND);
    Bind(wxEVT_RADIOBUTTON, &qmTiffPrefsPanel::OnRadioButton, this);
}

void qmTiffPrefsPanel::OnRadioButton(wxCommandEvent& event)
{
    // Radio events from the buttons in the group box travel up to this panel; the index stored
    // with the button tells which one was chosen.
    auto* clicked = dynamic_cast<wxRadioButton*>(event.GetEventObject());
    if (!clicked)
        return;
    const intptr_t index = reinterpret_cast<intptr_t>(clicked->GetClientData());
    if (index >= 0 && index < 4)
        m_buttons[index]->SetValue(true);
    m_quality->Enable(index == kTiffCompressionJpeg);
}

void qmTiffPrefsPanel::SaveSettings()
{
    int selected = -1;
    for (int i = 0; i < 4 && selected < 0; ++i)
        if (m_buttons[i]->GetValue())
            selected = i;
    // Without a selected button nothing is saved, the byte order included.
    if (selected < 0)
        return;
    // Written without a comparison, so OK after the ZIP fallback stores ZIP in place of JPEG.
    TiffCompressionSetting = selected;
    WriteSharedString(kTiffCompressionKey, wxString(kTiffCompressionLabels[selected]).Lower());
    // The quality is kept only when JPEG is the choice; moves of the slider before a switch to
    // another compression are dropped.
    if (selected == kTiffCompressionJpeg) {
        const int quality = m_quality->GetValue();
        if (quality != TiffJpegQualitySetting.load()) {
            WriteSharedInt(kTiffJpegQualityKey, quality);
            TiffJpegQualitySetting = quality;
        }
    }
    const bool big = m_byteOrder->GetSelection() == 1;
    // Compared as a yes or no, so only a real switch is written: "BE" with 'b' in memory, "LE"
    // with 'l'.
    if (big != (TiffByteOrderSetting.load() == 'b')) {
        WriteSharedString(kTiffByteOrderKey, big ? "BE" : "LE");
        TiffByteOrderSetting = big ? 'b' : 'l';
    }
}

// ---- The save-options dialog ----------------------------------------------------------------------

qmSavePrefsDialog::qmSavePrefsDialog(wxWindow* parent, const wxString& format, bool force,
                                     const qm::BasicImageInfo* image)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_forced(force)
{
    // The match ignores case but not spelling: "JPG" works, while "jpeg" ends in the last branch
    // with no panel and no buttons. ShowSaveOptionsDialog turns such formats away first.
    const wxString lower = format.Lower();
    wxString name;
    if (lower == "jpg") {
        m_panel = qmJpegPrefsPanel::Create(this);
        name = "JPEG";
    } else if (lower == "png") {
        m_panel = qmPngPrefsPanel::Create(this);
        name = "PNG";
    } else if (lower == "tif") {
        m_panel = qmTiffPrefsPanel::Create(this, image);
        name = "TIFF";
    } else {
        return;
    }
    SetTitle(wxString::Format(GetTranslation("%s Options"), name));
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(m_panel, 1, wxEXPAND);
    wxSizer* top = CreateOkCancelSizer(this, content, force);
    // A forced dialog has no shift-only box, since that choice does not apply to it; m_shiftOnly
    // is therefore tested before use.
    if (!force) {
        top->AddSpacer(10);
        m_shiftOnly = new wxCheckBox(this, wxID_ANY, GetTranslation("Only show this dialog when the shift key is down"));
        m_shiftOnly->SetValue(ShiftOnlyFlag());
        top->Add(m_shiftOnly, 0, wxEXPAND | wxLEFT | wxRIGHT, GetDialogBorder());
        top->AddSpacer(GetDialogSpacing());
    }
    SetSizerAndFit(top);
}

// wxDialog calls this when OK is pressed and closes on true; Cancel does not come here, so nothing
// is saved then.
bool qmSavePrefsDialog::TransferDataFromWindow()
{
    if (!m_forced && m_shiftOnly && m_shiftOnly->GetValue() != ShiftOnlyFlag()) {
        s_shiftOnly = m_shiftOnly->GetValue() ? 1 : 0;
        WriteSharedInt(kHiddenSaveOptionsKey, s_shiftOnly);
    }
    if (m_panel)
        m_panel->SaveSettings();
    return true;
}

bool ShowSaveOptionsDialog(wxWindow* parent, const wxString& format, bool force, const qm::BasicImageInfo* image)
{
    // True tells the caller to go on, both for formats without options and when the dialog is
    // skipped; only a dialog that was shown and not confirmed with OK gives false.
    const wxString lower = format.Lower();
    if (lower != "jpg" && lower != "png" && lower != "tif")
        return true;
    // With the flag on, the dialog appears only while shift is held, unless the caller forces it.
    if (!force && ShiftOnlyFlag() && !IsShiftDown())
        return true;
    qmSavePrefsDialog dialog(parent, format, force, image);
    dialog.Centre(wxBOTH);
    return dialog.ShowModal() == wxID_OK;
}

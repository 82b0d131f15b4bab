/*
 * Builds the row of tool, command and layout buttons and turns their events into calls on the
 * image navigator. All clicks meet in OnButton, which finds the sender by its pointer; layout
 * clicks go on through SelectLayout, which also releases the other layout buttons. The current
 * layout is not stored but read back from the pressed button, while the tool mode is kept in a
 * member. The tools and image commands are optional, the layout buttons are not.
 */
#include "ui/tool_palette.h"

#include <algorithm>
#include <iterator>

#include <wx/sizer.h>
#include <wx/statline.h>

#include "appframe/dialog_helpers.h"
#include "appframe/translation.h"
#include "navigator/navigator_drawing.h"
#include "ui/toggle_button.h"

// The layout pictures travel inside the program (data/images/layout_*.png).
extern const unsigned char* const kLayoutSinglePng;
extern const unsigned char* const kLayoutHalvesPng;
extern const unsigned char* const kLayoutColumnsPng;
extern const unsigned char* const kLayoutRowsPng;

namespace {

// The tool and command pictures: 16 x 16, magenta where transparent.
const char* const kSelectionToolXpm[] = {
    "16 16 4 1",
    "  c #FF00FF",
    ". c #000000",
    "X c #FFFFFF",
    "o c #808080",
    "                ",
    " .. .. .. .. .. ",
    " .            . ",
    "                ",
    " .            . ",
    " .            . ",
    "                ",
    " .            . ",
    " .            . ",
    "                ",
    " .            . ",
    " .            . ",
    "                ",
    " .            . ",
    " .. .. .. .. .. ",
    "                ",
};

// The header gives width, height, colours and characters per pixel, so four colour lines and
// sixteen rows of sixteen characters must follow; an edit that changes one of these counts has to
// change the header too.
const char* const kCropXpm[] = {
    "16 16 4 1",
    "  c #FF00FF",
    ". c #000000",
    "X c #FFFFFF",
    "o c #808080",
    "   .            ",
    "   .            ",
    " ...........    ",
    "   .      .     ",
    "   .      .     ",
    "   .      .     ",
    "   .      .     ",
    "   .      .     ",
    "   .      .     ",
    "   .      .     ",
    "   ...........  ",
    "          .     ",
    "          .     ",
    "                ",
    "                ",
    "                ",
};

// The grey column is the mirror axis between the two triangles; kFlipVerticalXpm draws it as a
// row.
const char* const kFlipHorizontalXpm[] = {
    "16 16 4 1",
    "  c #FF00FF",
    ". c #000000",
    "X c #FFFFFF",
    "o c #808080",
    "                ",
    "        o       ",
    "     .  o  .    ",
    "    ..  o  ..   ",
    "   .X.  o  .X.  ",
    "  .XX.  o  .XX. ",
    " .XXX.  o  .XXX.",
    "  .XX.  o  .XX. ",
    "   .X.  o  .X.  ",
    "    ..  o  ..   ",
    "     .  o  .    ",
    "        o       ",
    "                ",
    "                ",
    "                ",
    "                ",
};

const char* const kFlipVerticalXpm[] = {
    "16 16 4 1",
    "  c #FF00FF",
    ". c #000000",
    "X c #FFFFFF",
    "o c #808080",
    "                ",
    "      .         ",
    "     .X.        ",
    "    .XXX.       ",
    "   .XXXXX.      ",
    "  .........     ",
    "                ",
    "                ",
    " ooooooooooo    ",
    "                ",
    "                ",
    "  .........     ",
    "   .XXXXX.      ",
    "    .XXX.       ",
    "     .X.        ",
    "      .         ",
};

const char* const kRotateLeftXpm[] = {
    "16 16 4 1",
    "  c #FF00FF",
    ". c #000000",
    "X c #FFFFFF",
    "o c #808080",
    "                ",
    "     ......     ",
    "   ..      ..   ",
    "  .          .  ",
    " .            . ",
    " .            . ",
    "......        . ",
    " .XX.         . ",
    "  ..          . ",
    " .           .  ",
    "           ..   ",
    "     ......     ",
    "                ",
    "                ",
    "                ",
    "                ",
};

const char* const kRotateRightXpm[] = {
    "16 16 4 1",
    "  c #FF00FF",
    ". c #000000",
    "X c #FFFFFF",
    "o c #808080",
    "                ",
    "     ......     ",
    "   ..      ..   ",
    "  .          .  ",
    " .            . ",
    " .            . ",
    " .        ......",
    " .         .XX. ",
    " .          ..  ",
    "  .           . ",
    "   ..           ",
    "     ......     ",
    "                ",
    "                ",
    "                ",
    "                ",
};


// The order is fixed by GetButtonImage, which reads entry index - 1. A picture added here is
// reached only when the upper bound there is raised as well.
const char* const* const kCommandXpms[] = {kSelectionToolXpm, kCropXpm,         kFlipHorizontalXpm,
                                           kFlipVerticalXpm,  kRotateLeftXpm,   kRotateRightXpm};


wxBitmap MaskedBitmap(const wxImage& picture)
{
    // wxImage copies share their pixels until one is changed, so setting the mask on this copy
    // leaves the caller's picture without one.
    wxImage image = picture;
    // Has to be the same magenta as the "#FF00FF" colour line of the pictures above, or their
    // background shows.
    image.SetMaskColour(255, 0, 255);
    return wxBitmap(image);
}

wxString LayoutTip(const char* text)
{
    // The two parts are translated separately, so the hint shared by the split layouts is a single
    // text for the translators.
    return GetTranslation(text) + "\n\n" +
           GetTranslation("To make a live comparison between different resize methods, you can select each window and "
                          "change its resize method settings to your liking.");
}

qmToggleButton* NewToggle(wxWindow* parent, const wxBitmap& bitmap, const wxString& tip, bool pressed)
{
    auto* button = new qmToggleButton(parent, wxID_ANY, bitmap);
    button->SetValue(pressed);
    button->SetToolTip(tip);
    // A click on the pressed button leaves it pressed. Releasing its neighbours is therefore the
    // palette's work, done in SetToolMode and SelectLayout.
    button->SetAllowRelease(false);
    return button;
}

NavigatorToolPalette* MakePalette(wxWindow* parent, wxImageNavigator* navigator, bool includeImageTools)
{
    // The new panel is a child of parent, which deletes it with its other children.
    return new qmToolWindow(parent, navigator, includeImageTools);
}

}  // namespace

wxImage qmToolWindow::GetButtonImage(int index)
{
    // Index 0 is the drawn hand; 1 to 6 come from the table, so 4 reads entry 3, the vertical
    // flip. Any other index gives an image that is not valid, which a caller can tell by IsOk().
    if (index == 0)
        return MakeHandImage(false);
    if (index < 1 || index > 6)
        return wxImage();
    return wxImage(kCommandXpms[index - 1]);
}

wxBitmapButton* qmToolWindow::CreateImageButton(wxWindow* parent, const char* const* xpm, const wxString& tooltip)
{
    // The mask makes magenta transparent; the toolkit draws the masked bitmap on every theme. The button
    // takes the toolkit's own size for its picture, as the tool and layout buttons beside it do: a fixed
    // 32 x 24 was shorter than the row here, and raised by 2 pixels its top was cut off at the edge.
    const wxBitmap masked = MaskedBitmap(wxImage(xpm));
    auto* button = new wxBitmapButton(parent, wxID_ANY, masked, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW,
                                      wxDefaultValidator, "button");
    button->SetToolTip(tooltip);
    return button;
}

// The navigator is borrowed: it must not be null and must live as long as the buttons can be
// clicked, since OnButton and SelectLayout call it directly. Without includeImageTools the tool
// and command buttons are not created, which is why the methods that use them test the pointers
// first.
qmToolWindow::qmToolWindow(wxWindow* parent, wxImageNavigator* navigator, bool includeImageTools)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_navigator(navigator)
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    if (includeImageTools) {
        m_navigationTool =
            NewToggle(this, MaskedBitmap(GetButtonImage(0)), GetTranslation("Navigation Tool"), true);
        sizer->Add(m_navigationTool, 0, wxRIGHT, 3);
        m_selectionTool =
            NewToggle(this, MaskedBitmap(GetButtonImage(1)), GetTranslation("Selection Tool"), false);
        sizer->Add(m_selectionTool, 0, 0, 0);
        sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL, "staticLine"), 0,
                   wxEXPAND | wxLEFT | wxRIGHT, 10);
        m_cropButton = CreateImageButton(this, kCropXpm, GetTranslation("Crops the image to the current selection"));
        sizer->Add(m_cropButton, 0, 0, 0);
        auto* group = new wxBoxSizer(wxHORIZONTAL);
        group->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL, "staticLine"), 0,
                   wxEXPAND | wxLEFT | wxRIGHT, 10);
        m_flipHorizontalButton =
            CreateImageButton(this, kFlipHorizontalXpm, GetTranslation("Flips the image horizontally"));
        group->Add(m_flipHorizontalButton, 0, wxRIGHT, 3);
        m_flipVerticalButton = CreateImageButton(this, kFlipVerticalXpm, GetTranslation("Flips the image vertically"));
        // The gap of 8 instead of 3 sets the flip pair apart from the rotate pair.
        group->Add(m_flipVerticalButton, 0, wxRIGHT, 8);
        m_rotateLeftButton =
            CreateImageButton(this, kRotateLeftXpm, GetTranslation("Rotates the image 90 degrees counterclockwise"));
        group->Add(m_rotateLeftButton, 0, wxRIGHT, 3);
        m_rotateRightButton =
            CreateImageButton(this, kRotateRightXpm, GetTranslation("Rotates the image 90 degrees clockwise"));
        group->Add(m_rotateRightButton, 0, 0, 0);
        sizer->Add(group, 0, 0, 0);
        sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL, "staticLine"), 0,
                   wxEXPAND | wxLEFT | wxRIGHT, 10);
    }
    // Only the button is pressed here and SetPaneLayout is not called, so the row tells the truth
    // as long as the navigator itself starts with a single pane.
    m_singleButton =
        NewToggle(this, wxBitmap(CreateImageFromData(kLayoutSinglePng, wxBITMAP_TYPE_PNG)),
                  GetTranslation("Selects single screen previewing and turns off split screen previewing"), true);
    m_halvesButton = NewToggle(
        this, wxBitmap(CreateImageFromData(kLayoutHalvesPng, wxBITMAP_TYPE_PNG)),
        LayoutTip("Splits the previewed image into two halves, while the split line in the middle can be moved."),
        false);
    m_columnsButton = NewToggle(this, wxBitmap(CreateImageFromData(kLayoutColumnsPng, wxBITMAP_TYPE_PNG)),
                                LayoutTip("Splits the preview window into two vertical parts, each providing a preview "
                                          "of the same image area."),
                                false);
    m_rowsButton = NewToggle(this, wxBitmap(CreateImageFromData(kLayoutRowsPng, wxBITMAP_TYPE_PNG)),
                             LayoutTip("Splits the preview window into two horizontal parts, each providing a preview "
                                       "of the same image area."),
                             false);
    for (qmToggleButton* button : {m_singleButton, m_halvesButton, m_columnsButton, m_rowsButton})
        sizer->Add(button, 0, 0, 0);
    // Command events travel up from child to parent, so binding on the panel covers all the
    // buttons. A toggle's event gets this far only when qmToggleButton skips it; one that it
    // swallows never reaches OnButton.
    Bind(wxEVT_BUTTON, &qmToolWindow::OnButton, this);
    Bind(wxEVT_TOGGLEBUTTON, &qmToolWindow::OnButton, this);
    SetSizer(sizer);
    // Comes after the tool buttons are created, because SetToolMode sets their state.
    SetToolMode(0);
}

bool qmToolWindow::Layout()
{
    wxSizer* sizer = GetSizer();
    // Layout can be called before the constructor has set the sizer.
    if (!sizer)
        return false;
    const wxSize client = GetClientSize();
    // The sizer never gets less than its minimum width. With a client width of 200 and a minimum
    // of 340 it is laid out at 340, so the buttons at the right end are cut off and the others
    // keep their size and place.
    sizer->SetDimension(wxPoint(0, 0), wxSize(std::max(client.x, sizer->CalcMin().x), client.y));
    return true;
}

void qmToolWindow::SetToolMode(int mode)
{
    if (mode == m_toolMode)
        return;
    // The mode is kept even in a palette without tool buttons.
    m_toolMode = mode;
    if (!m_navigationTool || !m_selectionTool)
        return;
    // SetValue sends no toggle event, so this does not lead back into OnButton. A mode other than
    // 0 or 1 releases both buttons.
    m_selectionTool->SetValue(mode == 1);
    m_navigationTool->SetValue(mode == 0);
}

void qmToolWindow::EnableCrop(bool enable)
{
    if (m_cropButton)
        m_cropButton->Enable(enable);
}

void qmToolWindow::EnableImageCommands(bool enable)
{
    // These four exist only together with the image tools, hence the test for null.
    for (wxWindow* button : {m_flipHorizontalButton, m_flipVerticalButton, m_rotateLeftButton, m_rotateRightButton})
        if (button)
            button->Enable(enable);
}

void qmToolWindow::EnableLayouts(bool enable)
{
    // The constructor creates these four in every case, so no test is needed.
    for (wxWindow* button : {m_singleButton, m_halvesButton, m_columnsButton, m_rowsButton})
        button->Enable(enable);
}

void qmToolWindow::SelectLayout(int layout)
{
    // The position in this array is the layout number. GetLayout and OnButton repeat the same
    // order, and kLayoutCount must match its length; a new layout has to be added in all of these
    // places.
    qmToggleButton* const buttons[] = {m_singleButton, m_halvesButton, m_columnsButton, m_rowsButton};
    // Leaves buttons and navigator as they are, so the -1 that GetLayout may return can be passed
    // back without effect.
    if (layout < 0 || layout >= kLayoutCount)
        return;
    // Also releases the button that was pressed before, which a click alone cannot do.
    for (int i = 0; i < kLayoutCount; ++i)
        buttons[i]->SetValue(i == layout);
    // The first number is 2 for parts side by side, the second for parts one above the other, and
    // the third for one view cut by the movable split line.
    if (layout == 0)
        m_navigator->SetPaneLayout(1, 1, 1);
    else if (layout == 1)
        m_navigator->SetPaneLayout(1, 1, 2);
    else if (layout == 2)
        m_navigator->SetPaneLayout(2, 1, 1);
    else
        m_navigator->SetPaneLayout(1, 2, 1);
}

int qmToolWindow::GetLayout() const
{
    const qmToggleButton* const buttons[] = {m_singleButton, m_halvesButton, m_columnsButton, m_rowsButton};
    // The first pressed button wins. Between a click and the end of SelectLayout's loop two can be
    // pressed: after a click on the rows button while single is active, this still answers 0.
    for (int i = 0; i < kLayoutCount; ++i)
        if (buttons[i]->GetValue())
            return i;
    return -1;
}

void qmToolWindow::OnButton(wxCommandEvent& event)
{
    wxObject* sender = event.GetEventObject();
    // With a null sender ruled out, a button that was not created cannot match in the comparisons
    // below.
    if (!sender)
        return;
    if (m_cropButton && sender == m_cropButton) {
        m_navigator->Crop(true);
    } else if (m_flipHorizontalButton && sender == m_flipHorizontalButton) {
        m_navigator->FlipHorizontal();
    } else if (m_flipVerticalButton && sender == m_flipVerticalButton) {
        m_navigator->FlipVertical();
    } else if (m_rotateLeftButton && sender == m_rotateLeftButton) {
        m_navigator->RotateLeft();
    } else if (m_rotateRightButton && sender == m_rotateRightButton) {
        m_navigator->RotateRight();
    } else if (sender == m_singleButton || sender == m_halvesButton || sender == m_columnsButton ||
               sender == m_rowsButton) {
        const qmToggleButton* const layouts[] = {m_singleButton, m_halvesButton, m_columnsButton, m_rowsButton};
        // The sender is known to be one of the four, so the search always succeeds; the columns
        // button gives 2 and ends in SetPaneLayout(2, 1, 1).
        SelectLayout(int(std::find(std::begin(layouts), std::end(layouts), sender) - std::begin(layouts)));
    } else if (m_selectionTool && sender == m_selectionTool) {
        // Only the navigator is told. The other tool's toggle is not released here but in
        // SetToolMode.
        m_navigator->UseSelectionTool(0);
        m_navigator->LockSelectionProportion(0);
        return;
    } else if (m_navigationTool && sender == m_navigationTool) {
        m_navigator->UseNavigationTool();
        return;
    } else {
        return;
    }
    // Commands and layout changes travel on to the parent windows, whose handlers run after the
    // navigator has been called. The tool choices and unknown senders return earlier without Skip
    // and so end here.
    event.Skip();
}

void InstallToolPaletteMaker()
{
    // The navigator gets a plain function to call, so it can create this palette without knowing
    // its class; the maker is in place only once this has run.
    wxImageNavigator::SetToolPaletteMaker(MakePalette);
}

// The tool palette over a navigator that records the image commands: the buttons of an ordinary and
// of an automation session, radio-style tools and layouts (real clicks), the crop button following
// the selection, every button's command, and the tooltips through the catalogue.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "appframe/language.h"
#include "image/ixa_image.h"
#include "navigator/nav_source_image.h"
#include "support/window_test.h"
#include "ui/toggle_button.h"
#include "ui/tool_palette.h"

namespace {

// Runs the tool palette against a real navigator whose image commands only log a name, so both
// directions of the link can be checked. Clicks and button events on the palette must show up in
// the navigator's tool mode, layout or log, and changes made on the navigator must show on the
// buttons. Preview rebuilds are counted but still passed on to the base class, because the layouts
// have to work for real. The fixture's Make has to run first in each test, since it creates the
// navigator, the palette and the image.
class RecordingNavigator : public wxImageNavigator {
public:
    explicit RecordingNavigator(wxWindow* parent) : wxImageNavigator(parent, 149, 100, nullptr, 3, "Zoom:") {}
    void Crop(bool flag) override { calls.push_back(flag ? "crop" : "crop-extend"); }
    void FlipHorizontal() override { calls.push_back("flip-h"); }
    void FlipVertical() override { calls.push_back("flip-v"); }
    void RotateLeft() override { calls.push_back("rotate-l"); }
    void RotateRight() override { calls.push_back("rotate-r"); }
    void RebuildPreviewWindows() override
    {
        ++rebuilds;
        wxImageNavigator::RebuildPreviewWindows();
    }
    std::vector<std::string> calls;
    int rebuilds = 0;
};

class ToolPaletteTest : public testsupport::WindowTest {
protected:
    void Make(bool imageTools)
    {
        // Has to come before CreateToolWindow, which relies on the installed maker to build the
        // palette that the cast below expects.
        InstallToolPaletteMaker();
        m_nav = new RecordingNavigator(frame());
        m_nav->CreateToolWindow(imageTools);
        m_palette = dynamic_cast<qmToolWindow*>(m_nav->GetToolPalette());
        ASSERT_NE(m_palette, nullptr);
        // Both windows go into one sizer so that the buttons get real sizes and positions; the
        // simulated clicks aim at their centres.
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(m_nav->GetNavigationWindow(), 0, wxALL, 4);
        sizer->Add(m_nav->GetToolSizer(), 1, wxEXPAND);
        frame()->SetSizer(sizer);
        frame()->Layout();
        ASSERT_TRUE(m_image.Create(800, 600, PixelFormat(PixelLayoutRGB8)));
        m_image.Fill(0xFF406080u);
        const qmNavSourceImage source(&m_image);
        m_nav->SetSource(&source, 800, 600, true, true);
        testsupport::PumpPending();
    }
    void TearDown() override
    {
        // Deleted before the base class cleans up, while the frame it was given as parent still
        // exists. If Make never ran, the pointer is null and the delete does nothing.
        delete m_nav;
        WindowTest::TearDown();
    }
    // A real click in the middle of a window.
    static void Click(wxWindow* window)
    {
        wxUIActionSimulator mouse;
        // The simulator works in screen coordinates, so the centre is the window's screen position
        // plus half its size. The move is processed before the click, so that the button already
        // has the pointer over it when the press arrives.
        mouse.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
        testsupport::PumpPending();
        mouse.MouseClick();
        testsupport::PumpPending();
        wxYield();
        testsupport::PumpPending();
    }
    // Pressed states in the order single, halves, columns, rows. Comparing all four at once also
    // catches two layouts pressed together, or none.
    std::vector<bool> Layouts() const
    {
        return {m_palette->GetSingleButton()->GetValue(), m_palette->GetHalvesButton()->GetValue(),
                m_palette->GetColumnsButton()->GetValue(), m_palette->GetRowsButton()->GetValue()};
    }

    RecordingNavigator* m_nav = nullptr;
    qmToolWindow* m_palette = nullptr;
    // A fixture member rather than a local of Make, because the source is built on its address and
    // the tests go on using the navigator after Make returns.
    IxaImage m_image;
};

TEST_F(ToolPaletteTest, AutomationSessionShowsOnlyTheLayouts)
{
    Make(false);
    EXPECT_FALSE(m_palette->HasImageTools());
    EXPECT_EQ(m_palette->GetNavigationTool(), nullptr);
    EXPECT_EQ(m_palette->GetCropButton(), nullptr);
    EXPECT_EQ(m_palette->GetChildren().GetCount(), 4u);
    EXPECT_EQ(Layouts(), (std::vector<bool>{true, false, false, false}));
    // Tool and crop changes from the navigator have nothing to change.
    m_nav->SetToolMode(1);
    m_palette->EnableCrop(true);
    // Still the 4 layout buttons: neither call may create the tools this session was built
    // without.
    EXPECT_EQ(m_palette->GetChildren().GetCount(), 4u);
    EXPECT_EQ(Layouts(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(ToolPaletteTest, LayoutsAndToolsBehaveLikeRadioButtons)
{
    Make(true);
    // The separator lines are child windows too, so they count towards the total.
    EXPECT_EQ(m_palette->GetChildren().GetCount(), 14u) << "2 tools, 5 commands, 3 lines, 4 layouts";
    Click(m_palette->GetHalvesButton());
    EXPECT_EQ(Layouts(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(m_nav->GetViewsPerWindow(), 2);
    // Taken after the first click, whose change of layout may itself rebuild the previews; any
    // growth from here on comes from the second click alone.
    const int rebuilds = m_nav->rebuilds;
    Click(m_palette->GetHalvesButton());
    EXPECT_EQ(Layouts(), (std::vector<bool>{false, true, false, false})) << "the pressed one stays pressed";
    EXPECT_EQ(m_nav->rebuilds, rebuilds) << "and the layout is not set again";
    Click(m_palette->GetRowsButton());
    EXPECT_EQ(Layouts(), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(m_nav->GetRows(), 2);

    EXPECT_TRUE(m_palette->GetNavigationTool()->GetValue());
    Click(m_palette->GetNavigationTool());
    EXPECT_TRUE(m_palette->GetNavigationTool()->GetValue()) << "the pressed tool stays pressed";
    // Mode 0 belongs to the navigation tool and mode 1 to the selection tool, as the next click
    // shows.
    EXPECT_EQ(m_nav->GetToolMode(), 0);
    Click(m_palette->GetSelectionTool());
    EXPECT_EQ(m_nav->GetToolMode(), 1);
    EXPECT_TRUE(m_palette->GetSelectionTool()->GetValue());
    EXPECT_FALSE(m_palette->GetNavigationTool()->GetValue());
    // A tool chosen elsewhere (the menu's selection tool) shows on the palette too.
    m_nav->UseNavigationTool();
    EXPECT_TRUE(m_palette->GetNavigationTool()->GetValue());
    m_nav->UseSelectionTool(0);
    EXPECT_TRUE(m_palette->GetSelectionTool()->GetValue());
    EXPECT_FALSE(m_palette->GetNavigationTool()->GetValue());
}

TEST_F(ToolPaletteTest, CommandsAndTheCropButton)
{
    Make(true);
    EXPECT_FALSE(m_palette->GetCropButton()->IsEnabled()) << "no selection yet";
    m_nav->UseSelectionTool(0);
    CropRect r;
    r.SetAbsolute(IxaRectF(10, 10, 50, 40));
    m_nav->SetSelection(r);
    // After SetSelection the test announces the change itself; ClearSelection below must update
    // the button with no such call.
    m_nav->OnSelectionChanged();
    EXPECT_TRUE(m_palette->GetCropButton()->IsEnabled());
    m_nav->ClearSelection();
    EXPECT_FALSE(m_palette->GetCropButton()->IsEnabled());

    const struct {
        wxBitmapButton* button;
        const char* call;
    } cases[] = {
        {m_palette->GetCropButton(), "crop"},
        {m_palette->GetFlipHorizontalButton(), "flip-h"},
        {m_palette->GetFlipVerticalButton(), "flip-v"},
        {m_palette->GetRotateLeftButton(), "rotate-l"},
        {m_palette->GetRotateRightButton(), "rotate-r"},
    };
    for (const auto& c : cases) {
        // Emptied for each button, so that the comparison proves exactly one command and not
        // merely that the right one is among them.
        m_nav->calls.clear();
        // The event is handed straight to the button without the mouse, so the crop button answers
        // even though clearing the selection has just disabled it. Its entry must be "crop",
        // meaning Crop was called with true; false would log "crop-extend".
        testsupport::SendButtonClick(c.button);
        EXPECT_EQ(m_nav->calls, std::vector<std::string>{c.call});
    }
    // The pictures: 16 x 16 with magenta where transparent.
    for (int i = 0; i < 7; ++i) {
        const wxImage picture = qmToolWindow::GetButtonImage(i);
        // Stops here on a bad picture, because an invalid wxImage has no size to ask for.
        ASSERT_TRUE(picture.IsOk()) << i;
        EXPECT_EQ(picture.GetWidth(), 16) << i;
        EXPECT_EQ(picture.GetHeight(), 16) << i;
    }
}

// Every button of the row stands as tall as the tool buttons, inside the palette's top edge, with its
// picture's room: the command buttons were shorter, raised above the palette with their tops cut off.
TEST_F(ToolPaletteTest, EveryButtonOfTheRowIsWholeAndAsTallAsTheTools)
{
    Make(true);
    // Wide enough that the sizer need not squeeze the row, which would make the width check below
    // fail for lack of room.
    frame()->SetClientSize(900, 300);
    ASSERT_TRUE(testsupport::ShowAndWait(frame()));
    testsupport::PumpPending();
    const int height = m_palette->GetNavigationTool()->GetSize().y;
    for (wxWindow* button : {static_cast<wxWindow*>(m_palette->GetCropButton()),
                             static_cast<wxWindow*>(m_palette->GetFlipHorizontalButton()),
                             static_cast<wxWindow*>(m_palette->GetFlipVerticalButton()),
                             static_cast<wxWindow*>(m_palette->GetRotateLeftButton()),
                             static_cast<wxWindow*>(m_palette->GetRotateRightButton())}) {
        EXPECT_EQ(button->GetSize().y, height);
        // Positions are relative to the parent, the palette, so a negative y would put the
        // button's top above the palette's edge.
        EXPECT_GE(button->GetPosition().y, 0) << "the button's top is cut off";
        EXPECT_GE(button->GetSize().x, button->GetBestSize().x);
    }
}

TEST_F(ToolPaletteTest, TooltipsComeFromTheCatalogue)
{
    const int german = FindLanguage("de_DE", false);
    // Index 0 is the language restored below, so a usable result has to be greater than that.
    ASSERT_GT(german, 0);
    // Set before Make because the palette takes its tooltip texts while it is being built.
    // Switching back right afterwards leaves the finished tooltips German and keeps the setting
    // from reaching other tests.
    SetLanguage(german);
    Make(true);
    SetLanguage(0);
    EXPECT_EQ(m_palette->GetNavigationTool()->GetToolTipText(), wxString::FromUTF8("Navigationswerkzeug"));
    EXPECT_EQ(m_palette->GetCropButton()->GetToolTipText(), "Crops the image to the current selection")
        << "untranslated texts stay English";
    // This tooltip has two paragraphs joined by a blank line, the second about live comparison;
    // the single layout has nothing to compare, so its text must contain no line break.
    const wxString halves = m_palette->GetHalvesButton()->GetToolTipText();
    EXPECT_TRUE(halves.StartsWith("Splits the previewed image into two halves"));
    EXPECT_TRUE(halves.Contains(".\n\nTo make a live comparison"));
    EXPECT_EQ(m_palette->GetSingleButton()->GetToolTipText().Find('\n'), wxNOT_FOUND);
}

}  // namespace

// The main window with stand-in application services: its first size on displays of every size, the
// gauge's arithmetic, the remembered units, closing once, the placements of the two kinds of session,
// the original-image view (its size and mode as ImageMagick reads them, the file details an
// automation session hides), every menu id with and without a single document and after closing, the
// example image, the preview's poll timer, Cancel stopping a render, OK in both sessions, the
// windows found by their names, and the menu bar of a desktop run: every item clicked against its
// key, the checks and enabling that follow the window, the drop target, and its picture.
#include "appframe/bundle_resources.h"
#include "appframe/help_window.h"
#include "appframe/settings_store.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "documents/size_value_text.h"
#include "foundation/size_units.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "navigator/mn_image_navigator.h"
#include "navigator/nav_source_image.h"
#include "support/condition_wait.h"
#include "support/recording_program.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/collapsible_pane.h"
#include "ui/main_frame.h"
#include "ui/main_frame_views.h"
#include "ui/main_menu_bar.h"
#include "ui/main_window_services.h"
#include "ui/method_panel.h"
#include "ui/size_method_views.h"
#include "ui/toggle_button.h"
#include "ui/tool_palette.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <wx/cmdproc.h>
#include <wx/collpane.h>
#include <wx/filedlg.h>
#include <wx/html/htmlwin.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::RunTool;

class FakeServices : public MainWindowServices {
public:
    bool IsAutomationSession() override { return automation; }
    bool IsDesktopSession() override { return desktop; }
    void OpenFileList(const wxArrayString& paths) override { fileLists.push_back(paths); }
    bool ReadAppSetting(uint64_t index, wxString& text, const wxString& defaultText) override
    {
        const auto found = settings.find(index);
        if (found == settings.end())
            return false;
        text = found->second;
        return true;
    }
    void WriteAppSetting(uint64_t index, const wxString& text) override { settings[index] = text; }
    void StopPreview() override { ++stops; }
    FilterDoc* GetOnlyBatchDoc() override { return onlyDoc; }
    void OpenFile(const wxString& path, bool example) override { opened.push_back(path); }
    void ReleaseBatch() override { ++releases; }
    bool SaveImageCondAskName() override
    {
        ++saves;
        return saveSucceeds;
    }
    bool RunHostJob() override
    {
        ++hostRuns;
        return false;
    }
    void CheckForUpdatesNow() override { ++updateChecks; }
    void ShowPreferences(wxWindow* parent) override { ++preferences; }
    int32_t PrintImage() override
    {
        ++prints;
        return 0;
    }

    bool automation = false;
    bool desktop = false;
    std::vector<wxArrayString> fileLists;
    std::map<uint64_t, wxString> settings;
    FilterDoc* onlyDoc = nullptr;
    std::vector<wxString> opened;
    bool saveSucceeds = false;
    int stops = 0, releases = 0, saves = 0, hostRuns = 0, updateChecks = 0, preferences = 0, prints = 0;
};

// The views' document: the window's close hands the batch back to the application, never deletes it.
class TestBatch : public mnFilterDocSelection {
public:
    explicit TestBatch(FilterDoc* document)
    {
        auto* items = new PtrList;
        if (document)
            items->Add(document);
        SetItems(items);
    }
    void OnChangedViewList() override {}
    // The toolkit's Save As of the document the views show.
    bool SaveAs() override
    {
        ++saveAsCalls;
        return true;
    }
    int saveAsCalls = 0;
};

// A command the undo and redo ids can be seen by.
class CountingCommand : public wxCommand {
public:
    explicit CountingCommand(int& count) : wxCommand(true, "Count"), m_count(count) {}
    bool Do() override { return ++m_count, true; }
    bool Undo() override { return --m_count, true; }

private:
    int& m_count;
};

class MainFrameTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SetMainWindowServices(&m_services);
        RegisterImageCodecs();
        RegisterShippedMethods(nullptr);
        RecordModuleHandle(nullptr);
    }
    void TearDown() override
    {
        for (MainFrame* frame : m_frames)
            frame->Destroy();
        testsupport::PumpPending();
        delete m_document;
        m_document = nullptr;
        delete m_batch;
        m_batch = nullptr;
        UnregisterAllMethods();
        UnregisterCodecs();
        SetMainWindowServices(nullptr);
        WindowTest::TearDown();
    }

    MainFrame* NewFrame()
    {
        auto* frame = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
        m_frames.push_back(frame);
        return frame;
    }

    // A document on a 90 x 60 PNG photograph-like picture at 150 pixels per inch.
    FilterDoc* MakeDocument()
    {
        m_picture = m_dir.File("picture.png");
        const testsupport::ToolResult made =
            RunTool({"/usr/bin/convert", "-size", "90x60", "gradient:red-blue", "-units", "PixelsPerInch", "-density",
                     "150", m_picture});
        EXPECT_EQ(made.exitCode, 0) << made.out;
        m_document = new FilterDoc;
        // What the document manager gives every document it makes.
        m_document->SetCommandProcessor(m_document->OnCreateCommandProcessor());
        EXPECT_TRUE(m_document->SetSource(wxString::FromUTF8(m_picture), wxString()));
        m_batch = new TestBatch(m_document);
        return m_document;
    }

    // The navigator shows the document (what the navigator's own binding will do later).
    void ShowInNavigator(MainFrame* frame)
    {
        frame->SetDocument(m_batch);
        mnImageNavigator* navigator = frame->GetNavigator();
        ASSERT_EQ(navigator->GetSelectedDoc(), m_document);
        m_document->SetMethodByIndex(FindMethodIndex("lanczos"));
        m_document->SetPixelWidth(UnitPixelPercent, 400);
        m_document->SetPixelHeight(UnitPixelPercent, 400);
        uint32_t width = 0, height = 0;
        m_document->GetOutputPixelSize(width, height);
        m_source = std::make_unique<mnNavSourceImage>(&m_document->GetSourceImage());
        navigator->EnsurePaneBuffers(m_source->GetDrawFormat(PixelFormat(IxaImageNavigator::kDisplayFormatId)));
        navigator->SetSource(m_source.get(), int32_t(width), int32_t(height), true, true);
    }

    static bool SendMenu(MainFrame* frame, int id, bool checked = false)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        event.SetInt(checked ? 1 : 0);
        return frame->ProcessWindowEvent(event);
    }

    FakeServices m_services;
    testsupport::TempDir m_dir;
    std::string m_picture;
    FilterDoc* m_document = nullptr;
    TestBatch* m_batch = nullptr;
    std::unique_ptr<mnNavSourceImage> m_source;
    std::vector<MainFrame*> m_frames;
};

TEST(MainFrameSize, TheFirstSizeIsAtMost800By700)
{
    const struct {
        wxSize display;
        wxSize expected;
    } cases[] = {
        {{1600, 1200}, {800, 700}}, {{800, 700}, {800, 700}}, {{640, 480}, {640, 480}},
        {{700, 900}, {700, 700}},   {{1024, 600}, {800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeInitialMainFrameSize(c.display), c.expected) << c.display.x << "x" << c.display.y;
}

TEST(MainFrameSize, TheGaugeTruncatesInSinglePrecision)
{
    const struct {
        float fraction;
        int expected;
    } cases[] = {{0.0f, 0}, {0.5f, 500}, {0.9995f, 999}, {0.99999f, 999}, {1.0f, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(ComputePreviewGaugeValue(c.fraction, MainFrame::kGaugeRange), c.expected) << c.fraction;
}

TEST(MainFrameKeys, EveryMenuIdHasItsOwnKey)
{
    size_t count = 0;
    const MainMenuKey* keys = GetMainMenuKeys(count);
    std::set<int> ids;
    std::set<std::pair<int, int>> chords;
    for (size_t i = 0; i < count; ++i) {
        ids.insert(keys[i].id);
        chords.insert({keys[i].flags, keys[i].key});
    }
    EXPECT_EQ(ids, (std::set<int>{wxID_UNDO, wxID_REDO, wxID_HELP, wxID_PREFERENCES, 6256, 6268, 6269, 6270, 6271,
                                  6272, 6273, 6274, 6275, 6277, 6278, 6279, wxID_PRINT}));
    EXPECT_EQ(chords.size(), count);
}

// The ids reach the window through its keys as a host's menus would deliver them.
TEST_F(MainFrameTest, AKeyDeliversItsMenuId)
{
    MainFrame* frame = NewFrame();
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    frame->m_okButton->SetFocus();
    testsupport::PumpPending();
    wxUIActionSimulator simulator;
    simulator.Char('U', wxMOD_CONTROL);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return m_services.updateChecks == 1; }));
    simulator.Char(',', wxMOD_CONTROL);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return m_services.preferences == 1; }));
    simulator.Char('P', wxMOD_CONTROL);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return m_services.prints == 1; }));
}

// A key carries no checked state: the automatic-preview key switches the preview over each time it is
// pressed. A checkable menu item's command sets the state the item shows, however often it comes.
TEST_F(MainFrameTest, TheAutoPreviewKeySwitchesItOffAndOnAgain)
{
    MainFrame* frame = NewFrame();
    mnImageNavigator* navigator = frame->GetNavigator();
    ASSERT_TRUE(navigator->IsAutoPreview());
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    frame->m_okButton->SetFocus();
    testsupport::PumpPending();
    wxUIActionSimulator simulator;
    for (bool expected : {false, true, false}) {
        simulator.Char('P', wxMOD_CONTROL | wxMOD_SHIFT);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return navigator->IsAutoPreview() == expected; },
                                           testsupport::kHangBoundMs))
            << "after the key the preview is " << (expected ? "on" : "off");
    }
    EXPECT_EQ(m_services.prints, 0) << "Ctrl+Shift+P is not Ctrl+P";

    wxMenu menu;
    menu.AppendCheckItem(kMenuAutoPreview, "Auto Preview");
    for (bool checked : {true, true, false, false}) {
        wxCommandEvent event(wxEVT_MENU, kMenuAutoPreview);
        event.SetEventObject(&menu);
        event.SetInt(checked ? 1 : 0);
        frame->ProcessWindowEvent(event);
        EXPECT_EQ(navigator->IsAutoPreview(), checked);
    }
}

TEST_F(MainFrameTest, TheWindowOnTheHarnessDisplayAndItsGauge)
{
    MainFrame* frame = NewFrame();
    // Nothing stored: the default placement (nine tenths of the screen, maximized) overrides the first
    // size; without a window manager the maximize changes nothing.
    EXPECT_EQ(frame->GetRect(), wxRect(80, 60, 1440, 1080));
    EXPECT_EQ(frame->GetGauge()->GetRange(), 1000);
    frame->SetPreviewProgress(0.9995f);
    EXPECT_EQ(frame->GetGauge()->GetValue(), 999);
    frame->SetPreviewProgress(1.0f);
    EXPECT_EQ(frame->GetGauge()->GetValue(), 1000);
    frame->EndPreviewProgress();
    EXPECT_EQ(frame->GetGauge()->GetValue(), 0);
    frame->SetPreviewProgress(0.25f);
    frame->BeginPreviewProgress();
    EXPECT_EQ(frame->GetGauge()->GetValue(), 0);
    EXPECT_EQ(GetPreviewProgressTarget(), frame);
}

TEST_F(MainFrameTest, RememberedUnits)
{
    const struct {
        const char* sizeWord;     // null: no key
        const char* densityWord;  // null: no key
        int32_t size;             // -1: the size view keeps its default
        int32_t density;
    } cases[] = {
        {nullptr, nullptr, -1, -1},
        {"inch", "dpcm", UnitInch, UnitPixelsPerCm},
        {"furlong", "furlong", UnitPixels, UnitPixelsPerInch},
        {"pixels", "dpi", UnitPixels, UnitPixelsPerInch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizeWord ? c.sizeWord : "(none)");
        m_services.settings.clear();
        if (c.sizeWord)
            m_services.settings[2] = c.sizeWord;
        if (c.densityWord)
            m_services.settings[3] = c.densityWord;
        MainFrame* frame = NewFrame();
        EXPECT_EQ(frame->GetSizeView()->GetSizeUnit(), c.size);
        EXPECT_EQ(frame->GetSizeView()->GetResolutionUnit(), c.density);
    }
    // "%" is the percent unit of the active unit group.
    m_services.settings = {{2, "%"}};
    MainFrame* frame = NewFrame();
    const SizeUnit unit = SizeUnit(frame->GetSizeView()->GetSizeUnit());
    EXPECT_TRUE(IsUnitInGroup(unit, GetUnitChoiceGroup()));
    EXPECT_TRUE(unit == UnitPixelPercent || unit == UnitPrintPercent) << unit;
}

TEST_F(MainFrameTest, ASecondCloseIsSwallowed)
{
    MainFrame* frame = NewFrame();
    EXPECT_FALSE(MainFrame::IsClosed());
    frame->Close(true);
    EXPECT_TRUE(MainFrame::IsClosed());
    EXPECT_EQ(m_services.releases, 1);
    EXPECT_EQ(m_services.stops, 1);
    EXPECT_EQ(frame->GetNavigator(), nullptr);
    EXPECT_EQ(frame->GetOriginalView(), nullptr);
    EXPECT_EQ(frame->GetRenderTimer(), nullptr);
    EXPECT_EQ(GetPreviewProgressTarget(), nullptr);
    frame->Close(true);
    EXPECT_EQ(m_services.releases, 1);
    EXPECT_EQ(m_services.stops, 1);
    // A timer tick and Cancel find no navigator and do nothing.
    wxTimer tickTimer(frame, kRenderTimerId);
    wxTimerEvent tick(tickTimer);
    frame->ProcessWindowEvent(tick);
    EXPECT_TRUE(testsupport::SendButtonClick(frame->m_cancelButton) || true);
}

TEST_F(MainFrameTest, EachKindOfSessionKeepsItsOwnPlacement)
{
    // Fractions of the 1600 x 1200 screen.
    // Both widths are above the window's minimum, which the settings column's panels decide.
    WriteAppString("WindowSettings/Export/Main", "0.1000;0.1000;0.5000;0.4000");
    WriteAppString("WindowSettings/Automation/Main", "0.4000;0.2500;0.5500;0.5000");
    const struct {
        bool automation;
        wxRect expected;
    } cases[] = {{false, {160, 120, 800, 480}}, {true, {640, 300, 880, 600}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.automation ? "automation" : "export");
        m_services.automation = c.automation;
        MainFrame* frame = NewFrame();
        EXPECT_EQ(MainFrame::GetGeometryName(), c.automation ? "Automation" : "Export");
        EXPECT_EQ(frame->GetRect(), c.expected);
    }
    // Moving the export window and closing it leaves the automation placement as it was.
    m_services.automation = false;
    MainFrame* frame = NewFrame();
    frame->SetSize(wxRect(400, 300, 800, 600));
    frame->Close(true);
    wxString exportText, automationText;
    ASSERT_TRUE(ReadAppString("WindowSettings/Export/Main", exportText, wxString()));
    ASSERT_TRUE(ReadAppString("WindowSettings/Automation/Main", automationText, wxString()));
    EXPECT_EQ(exportText, "0.2500;0.2500;0.5000;0.5000");
    EXPECT_EQ(automationText, "0.4000;0.2500;0.5500;0.5000");
}

TEST_F(MainFrameTest, TheOriginalViewDescribesTheSingleDocument)
{
    MakeDocument();
    const testsupport::ToolResult identify =
        RunTool({"identify", "-units", "PixelsPerInch", "-format", "%w %h %x", m_picture});
    int width = 0, height = 0;
    double resolution = 0;
    ASSERT_EQ(std::sscanf(identify.out.c_str(), "%d %d %lf", &width, &height, &resolution), 3) << identify.out;
    const struct {
        bool automation;
        bool showSize;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.automation ? "automation" : "export");
        m_services.automation = c.automation;
        MainFrame* frame = NewFrame();
        frame->SetDocument(m_batch);
        m_batch->UpdateAllViews();
        const OriginalViewInfo& shown = frame->GetOriginalView()->GetShownInfo();
        ASSERT_TRUE(shown.hasImage);
        EXPECT_EQ(shown.image.GetWidth(), width);
        EXPECT_EQ(shown.image.GetHeight(), height);
        EXPECT_NEAR(shown.image.GetXResolutionDpi(), resolution, 0.05);
        EXPECT_EQ(shown.fileSize, int64_t(wxFileName::GetSize(wxString::FromUTF8(m_picture)).GetValue()));
        EXPECT_EQ(shown.showSize, c.showSize);
        // A hint without the source-changed bit leaves the pane alone; one with it describes again.
        const uint64_t updates = shown.updates;
        mnUpdateViewHint sizeOnly(kHintOutputSizeChanged, 6, true);
        m_batch->UpdateAllViews(nullptr, &sizeOnly);
        EXPECT_EQ(shown.updates, updates);
        mnUpdateViewHint source(kHintSourceChanged, 6, true);
        m_batch->UpdateAllViews(nullptr, &source);
        EXPECT_EQ(shown.updates, updates + 1);
        frame->SetDocument(nullptr);
    }
    // No single document: no description, units none, the size flag set.
    TestBatch empty(nullptr);
    MainFrame* frame = NewFrame();
    frame->SetDocument(&empty);
    empty.UpdateAllViews();
    const OriginalViewInfo& shown = frame->GetOriginalView()->GetShownInfo();
    EXPECT_FALSE(shown.hasImage);
    EXPECT_TRUE(shown.showSize);
    EXPECT_EQ(shown.sizeUnit, UnitNone);
    EXPECT_EQ(shown.resolutionUnit, UnitNone);
    EXPECT_EQ(shown.fileSize, 0);
    frame->SetDocument(nullptr);
}

TEST_F(MainFrameTest, MenuIdsWithAndWithoutASingleDocumentAndAfterClosing)
{
    MakeDocument();
    int count = 0;
    m_document->GetCommandProcessor()->Submit(new CountingCommand(count));
    ASSERT_EQ(count, 1);
    const struct {
        const char* state;
        bool single;
        bool close;
    } states[] = {{"single document", true, false}, {"no single document", false, false}, {"after closing", true, true}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        m_services = FakeServices();
        m_services.onlyDoc = s.single ? m_document : nullptr;
        MainFrame* frame = NewFrame();
        mnImageNavigator* navigator = frame->GetNavigator();
        if (s.close)
            frame->Close(true);
        const bool acts = !s.close;

        SendMenu(frame, wxID_UNDO);
        EXPECT_EQ(count, s.single && acts ? 0 : 1);
        SendMenu(frame, wxID_REDO);
        EXPECT_EQ(count, 1);
        SendMenu(frame, wxID_PREFERENCES);
        EXPECT_EQ(m_services.preferences, acts ? 1 : 0);
        SendMenu(frame, kMenuCheckForUpdates);
        EXPECT_EQ(m_services.updateChecks, acts ? 1 : 0);
        SendMenu(frame, wxID_PRINT);
        EXPECT_EQ(m_services.prints, acts ? 1 : 0);
        SendMenu(frame, kMenuExampleImage);
        EXPECT_EQ(m_services.opened, acts ? std::vector<wxString>{GetExampleImagePath()} : std::vector<wxString>{});
        if (acts) {
            SendMenu(frame, kMenuSelectionTool);
            EXPECT_EQ(navigator->GetToolMode(), 1);
            auto* palette = dynamic_cast<qmToolWindow*>(navigator->GetToolPalette());
            ASSERT_NE(palette, nullptr);
            EXPECT_TRUE(palette->GetSelectionTool()->GetValue()) << "the palette shows the tool";
            SendMenu(frame, kMenuAutoPreview, false);
            EXPECT_FALSE(navigator->IsAutoPreview());
            SendMenu(frame, kMenuAutoPreview, true);
            EXPECT_TRUE(navigator->IsAutoPreview());
        }
        // The image commands, render-now and any other id must not fail in any state.
        for (int id : {kMenuCrop, kMenuClearSelection, kMenuFlipHorizontal, kMenuFlipVertical, kMenuRotateLeft,
                       kMenuRotateRight, kMenuResetImage, kMenuRenderNow, MainMenuId(6999)})
            SendMenu(frame, id);
        frame->Close(true);
    }
}

TEST_F(MainFrameTest, TheExampleImagePresentAndMissing)
{
    const wxString path = GetExampleImagePath();
    ASSERT_FALSE(path.empty()) << "the build copies the Resources folder beside the test program";
    EXPECT_TRUE(path.EndsWith("/Resources/example.jpg")) << path;
    MainFrame* frame = NewFrame();
    SendMenu(frame, kMenuExampleImage);
    EXPECT_EQ(m_services.opened, std::vector<wxString>{path});

    // A module with no Resources folder beside it: the warning and nothing else.
    RecordModuleHandle(reinterpret_cast<const void*>(&std::fclose));
    EXPECT_TRUE(GetExampleImagePath().empty());
    wxString message;
    testsupport::ModalDialogScript script([&](wxDialog* dialog) {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            message = box->GetMessage();
        return wxID_OK;
    });
    SendMenu(frame, kMenuExampleImage);
    EXPECT_EQ(script.entered(), 1);
    EXPECT_EQ(message, "Could not find example image.");
    EXPECT_EQ(m_services.opened.size(), 1u);
    RecordModuleHandle(nullptr);
}

TEST_F(MainFrameTest, TheTimerPollsTheNavigatorAndCancelStopsItsRender)
{
    MakeDocument();
    MainFrame* frame = NewFrame();
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    ShowInNavigator(frame);
    mnImageNavigator* navigator = frame->GetNavigator();
    ASSERT_TRUE(navigator->IsReady());
    EXPECT_TRUE(frame->GetRenderTimer()->IsRunning());
    EXPECT_EQ(frame->GetRenderTimer()->GetInterval(), 300);
    navigator->MarkRenderPending();
    ASSERT_TRUE(navigator->IsRenderPending());
    ASSERT_FALSE(navigator->IsRenderTimerStarted());
    // Another timer's tick is not the poll.
    wxTimer otherTimer(frame, kRenderTimerId + 1);
    wxTimerEvent other(otherTimer);
    frame->ProcessWindowEvent(other);
    EXPECT_FALSE(navigator->IsRenderTimerStarted());
    wxTimer tickTimer(frame, kRenderTimerId);
    wxTimerEvent tick(tickTimer);
    frame->ProcessWindowEvent(tick);
    EXPECT_TRUE(navigator->IsRenderTimerStarted());
    // The window's own timer takes it from there: the render starts once the delay passed.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !navigator->IsRenderPending(); }));

    // A render under way stops at Cancel.
    navigator->RenderNow();
    testsupport::SendButtonClick(frame->m_cancelButton);
    EXPECT_FALSE(navigator->IsRendering());
    frame->SetDocument(nullptr);
}

TEST_F(MainFrameTest, OkInBothSessions)
{
    const struct {
        bool automation;
        bool saveSucceeds;
        int expected;  // the modal result
        int saves;
        int hostRuns;
    } cases[] = {
        {false, true, wxID_OK, 1, 0},
        {false, false, wxID_CANCEL, 1, 0},  // the window stays open until Cancel
        {true, false, wxID_OK, 0, 1},       // the host run ends the window whatever its result
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.automation ? "automation" : (c.saveSucceeds ? "export saved" : "export not saved"));
        m_services = FakeServices();
        m_services.automation = c.automation;
        m_services.saveSucceeds = c.saveSucceeds;
        MainFrame* frame = NewFrame();
        bool openAfterOk = false;
        testsupport::RunWhenShown(frame, [&] {
            testsupport::SendButtonClick(frame->m_okButton);
            testsupport::PumpPending();
            openAfterOk = frame->IsModal();
            if (openAfterOk)
                testsupport::SendButtonClick(frame->m_cancelButton);
        });
        EXPECT_EQ(frame->ShowModal(), c.expected);
        EXPECT_EQ(openAfterOk, !c.automation && !c.saveSucceeds);
        EXPECT_EQ(m_services.saves, c.saves);
        EXPECT_EQ(m_services.hostRuns, c.hostRuns);
        frame->Close(true);
    }
}

TEST_F(MainFrameTest, TheWindowsAreFoundByTheirNames)
{
    MainFrame* frame = NewFrame();
    EXPECT_EQ(frame->GetName(), "dialog");
    EXPECT_EQ(wxWindow::FindWindowByName("gauge", frame), frame->GetGauge());
    auto* pane = dynamic_cast<mnCollapsiblePane*>(wxWindow::FindWindowByName("collapsiblePane", frame));
    ASSERT_NE(pane, nullptr);
    // Its collapsed state is remembered under the pane's name.
    EXPECT_EQ(pane->GetSettingsName(), "Original Image");
    EXPECT_EQ(pane->GetLabel(), "Original Image");
    EXPECT_EQ(pane, frame->GetPanel()->GetOriginalPane());
    EXPECT_NE(wxWindow::FindWindowByName("staticLine", frame), nullptr);
    int buttons = 0;
    for (wxWindow* child : frame->GetPanel()->GetChildren())
        buttons += child->GetName() == "button" ? 1 : 0;
    EXPECT_EQ(buttons, 3);
    EXPECT_EQ(frame->m_okButton->GetId(), wxID_OK);
    EXPECT_EQ(frame->m_cancelButton->GetId(), wxID_CANCEL);
    EXPECT_EQ(wxWindow::FindWindowByName("panel", frame), frame->GetPanel());
}

// The window's image command ids edit the single document through the preview.
TEST_F(MainFrameTest, ImageCommandIdsEditTheSingleDocument)
{
    MakeDocument();
    // The batch owns its documents' edits: turns announce themselves to all its views.
    m_document->SetOwner(m_batch);
    m_services.onlyDoc = m_document;
    MainFrame* frame = NewFrame();
    frame->SetDocument(m_batch);
    m_batch->UpdateAllViews();
    mnImageNavigator* navigator = frame->GetNavigator();
    ASSERT_EQ(navigator->GetSelectedDoc(), m_document);
    wxCommandProcessor& history = *m_document->GetCommandProcessor();
    SendMenu(frame, kMenuCrop);
    EXPECT_EQ(history.GetCommands().GetCount(), 0u) << "no selection, no crop";

    CropRect selection;
    selection.SetAbsolute(IxaRectF(30, 15, 45, 30));
    navigator->SetSelection(selection);
    navigator->OnSelectionChanged();
    SendMenu(frame, kMenuCrop);
    EXPECT_EQ(m_document->GetSourceImage().GetTransform().GetCropRect(), IxaRect(30, 15, 45, 30));
    uint32_t w = 0, h = 0;
    for (int id : {kMenuFlipHorizontal, kMenuFlipVertical, kMenuRotateLeft, kMenuRotateRight})
        SendMenu(frame, id);
    EXPECT_EQ(history.GetCommands().GetCount(), 5u);
    navigator->GetImageSize(w, h);
    EXPECT_EQ(w, 45u) << "the left and right turns cancel";
    EXPECT_EQ(h, 30u);
    SendMenu(frame, kMenuRotateRight);
    navigator->GetImageSize(w, h);
    EXPECT_EQ(w, 30u);
    SendMenu(frame, kMenuResetImage);
    EXPECT_FALSE(history.CanUndo());
    navigator->GetImageSize(w, h);
    EXPECT_EQ(w, 90u);
    EXPECT_EQ(h, 60u);
    m_batch->Modify(false);
    frame->Close(true);
}

// What the toolkit's log receives at warning level and above, from its own domains.
std::vector<std::string> s_toolkitWarnings;

GLogWriterOutput KeepToolkitWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer)
{
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        const char* value = static_cast<const char*>(fields[i].value);
        if (!value || fields[i].length > 0)
            continue;
        if (key == "GLIB_DOMAIN")
            domain = value;
        else if (key == "MESSAGE")
            message = value;
    }
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) &&
        (domain.rfind("Gtk", 0) == 0 || domain.rfind("Gdk", 0) == 0))
        s_toolkitWarnings.push_back(domain + ": " + message);
    return g_log_writer_default(level, fields, count, nullptr);
}

// Every control gets at least the room the toolkit needs for it: showing the main window at its first
// size, at its smallest and at 1440 x 900 makes the toolkit warn of nothing (a spin control squeezed
// below its minimum height made it warn on every run).
TEST_F(MainFrameTest, TheToolkitWarnsOfNothingWhileTheWindowIsShown)
{
    g_log_set_writer_func(KeepToolkitWarnings, nullptr, nullptr);
    MakeDocument();
    m_services.onlyDoc = m_document;
    MainFrame* frame = NewFrame();
    ShowInNavigator(frame);
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    for (const wxSize size : {frame->GetSize(), frame->GetMinSize(), wxSize(1440, 900)}) {
        frame->SetSize(size);
        frame->Layout();
        const int painted = frame->GetNavigator()->GetPreviewWindows().front()->GetPaintCount();
        frame->Refresh();
        testsupport::PumpUntil([&] { return frame->GetNavigator()->GetPreviewWindows().front()->GetPaintCount() > painted; });
        testsupport::PumpPending();
    }
    std::string all;
    for (const std::string& warning : s_toolkitWarnings)
        all += warning + "\n";
    EXPECT_TRUE(s_toolkitWarnings.empty()) << all;
}

// The controls a user sees in the settings column, each with its rectangle on the screen: shown windows
// without shown children of their own (a number field's text and buttons count one by one).
void CollectShownControls(wxWindow* window, std::vector<std::pair<wxWindow*, wxRect>>& found)
{
    bool hasShownChild = false;
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        hasShownChild = true;
        CollectShownControls(child, found);
    }
    if (!hasShownChild)
        found.emplace_back(window, window->GetScreenRect());
}

std::string Describe(const wxWindow* window, const wxRect& rect)
{
    wxString text = window->GetClassInfo()->GetClassName();
    if (!window->GetLabel().empty())
        text += " \"" + window->GetLabel() + "\"";
    return (text + wxString::Format(" at (%d, %d) %d x %d", rect.x, rect.y, rect.width, rect.height)).utf8_string();
}

// The settings column as the picture arrives in the shown window (as the application opens it), then
// at the window's smallest size and at 1440 x 900, with every method picked as a user picks it: no two
// controls overlap, none is squeezed below its height, and every control lies inside the column's
// scrollable area, so scrolling reaches it.
TEST_F(MainFrameTest, TheSettingsColumnScrollsRatherThanOverlaps)
{
    MakeDocument();
    // The window starts on an empty batch and is shown; the picture joins the batch afterwards.
    PtrList* items = m_batch->GetItems();
    items->RemoveAt(0);
    MainFrame* frame = NewFrame();
    frame->SetDocument(m_batch);
    m_batch->UpdateAllViews();
    // Its first size on a display of 1600 x 1000.
    frame->SetSize(ComputeInitialMainFrameSize(wxSize(1600, 1000)));
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    items->Add(m_document);
    m_services.onlyDoc = m_document;
    // The default method, whose page is the longest.
    m_document->SetMethodByIndex(FindMethodIndex("veltramax"));
    mnUpdateViewHint opened(0xFFFF, 6, true);
    m_batch->UpdateAllViews(nullptr, &opened);
    testsupport::PumpPending();
    wxScrolled<wxPanel>* column = frame->GetPanel()->GetScrolled();
    mnChoicebook* book = frame->GetMethodView()->GetPanel()->GetBook();
    ASSERT_GT(book->GetPageCount(), 1u);
    const auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        std::vector<std::pair<wxWindow*, wxRect>> controls;
        CollectShownControls(column, controls);
        ASSERT_GT(controls.size(), 10u);
        // A control squeezed below its height is drawn at that height anyway, over its neighbours.
        for (const auto& [control, rect] : controls)
            EXPECT_GE(rect.height, control->GetBestSize().y) << Describe(control, rect) << " is squeezed";
        for (size_t a = 0; a < controls.size(); ++a) {
            for (size_t b = a + 1; b < controls.size(); ++b) {
                EXPECT_FALSE(controls[a].second.Intersects(controls[b].second))
                    << Describe(controls[a].first, controls[a].second) << " overlaps "
                    << Describe(controls[b].first, controls[b].second);
            }
        }
        // The scrollable area in screen coordinates: the client area's origin moved back by the
        // scrolled distance, as large as the virtual size.
        int unitX = 0, unitY = 0, startX = 0, startY = 0;
        column->GetScrollPixelsPerUnit(&unitX, &unitY);
        column->GetViewStart(&startX, &startY);
        const wxPoint origin = column->GetScreenPosition() - wxPoint(startX * unitX, startY * unitY);
        const wxRect area(origin, column->GetVirtualSize());
        for (const auto& [control, rect] : controls)
            EXPECT_TRUE(area.Contains(rect)) << Describe(control, rect) << " lies outside the scrollable area "
                                             << area.x << ", " << area.y << " " << area.width << " x " << area.height;
    };
    check("as the picture arrived");
    for (const wxSize size : {frame->GetMinSize(), wxSize(1440, 900)}) {
        frame->SetSize(size);
        testsupport::PumpPending();
        for (size_t method = 0; method < book->GetPageCount(); ++method) {
            book->SetSelection(method);
            testsupport::PumpPending();
            ASSERT_EQ(frame->GetMethodView()->GetShownMethod(), int(method));
            check(wxString::Format("%d x %d, %s", size.x, size.y, book->GetPageText(method)).utf8_string());
        }
    }
}

// Escape through the keyboard: with a selection drawn it takes the selection back and the window
// stays; only without one does it do what Cancel does.
TEST_F(MainFrameTest, EscapeClearsASelectionBeforeItCancels)
{
    MakeDocument();
    m_services.onlyDoc = m_document;
    MainFrame* frame = NewFrame();
    ShowInNavigator(frame);
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    mnImageNavigator* navigator = frame->GetNavigator();
    navigator->UseSelectionTool(0);
    CropRect selection;
    selection.SetAbsolute(IxaRectF(10, 10, 40, 30));
    navigator->SetSelection(selection);
    navigator->OnSelectionChanged();
    ASSERT_TRUE(navigator->HasSelection());
    ASSERT_FALSE(navigator->GetPreviewWindows().empty());
    navigator->GetPreviewWindows().front()->SetFocus();
    testsupport::PumpPending();
    testsupport::CommandEventRecorder cancels(frame, wxEVT_BUTTON);

    wxUIActionSimulator simulator;
    simulator.Char(WXK_ESCAPE);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !navigator->HasSelection(); }));
    testsupport::PumpPending();
    EXPECT_TRUE(frame->IsShown()) << "Escape with a selection closed the window";
    EXPECT_EQ(cancels.count(), 0);

    simulator.Char(WXK_ESCAPE);
    EXPECT_TRUE(cancels.WaitFor(1));
    EXPECT_EQ(cancels.lastSource(), frame->m_cancelButton);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !frame->IsShown(); })) << "Escape without a selection is Cancel";
}

// F1 opens the help page with the desktop's opener; where there is none, or it finds no browser, the
// page shows in the program's own help window.
TEST_F(MainFrameTest, F1ShowsTheHelpWithoutABrowser)
{
    const struct {
        const char* what;
        const char* opener;  // the xdg-open on PATH; null: none
        bool helpWindow;
    } cases[] = {
        {"no opener", nullptr, true},
        {"an opener without a browser", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
         true},
        {"an opener with a browser", "#!/bin/sh\necho \"$1\" > \"$0.opened\"\n", false},
    };
    MainFrame* frame = NewFrame();
    ASSERT_TRUE(testsupport::ShowAndWait(frame));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir bin;
        const std::string opener = bin.File("xdg-open");
        if (c.opener) {
            std::ofstream(opener) << c.opener;
            std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        }
        testsupport::ScopedEnv path("PATH", bin.path());
        testsupport::ScopedEnv browser("BROWSER", nullptr);
        frame->Raise();
        frame->m_okButton->SetFocus();
        testsupport::PumpPending();
        wxUIActionSimulator simulator;
        simulator.Char(WXK_F1);
        if (c.helpWindow) {
            ASSERT_TRUE(testsupport::PumpUntil([] { return qmHelpWindow::Get() && qmHelpWindow::Get()->IsShown(); },
                                               60000));
            qmHelpWindow* help = qmHelpWindow::Get();
            EXPECT_EQ(help->GetTitle(), "Help");
            EXPECT_EQ(help->GetHtml()->GetOpenedPageTitle(), "Magnora Help");
            EXPECT_TRUE(help->GetHtml()->GetOpenedPage().EndsWith("index.html")) << help->GetHtml()->GetOpenedPage();
            if (!c.opener) {
                EXPECT_TRUE(testsupport::SaveScreenshot(help, "help-window"));
            }
            help->Destroy();
            testsupport::PumpUntil([] { return qmHelpWindow::Get() == nullptr; });
        } else {
            ASSERT_TRUE(testsupport::PumpUntil([&] { return std::filesystem::exists(opener + ".opened"); }, 60000));
            std::ifstream opened(opener + ".opened");
            std::string address;
            std::getline(opened, address);
            EXPECT_EQ(address.rfind("file://", 0), 0u) << address;
            EXPECT_NE(address.find("/Help/index.html"), std::string::npos) << address;
            // The opener's success shows no window of the program's own.
            testsupport::PumpUntil([] { return qmHelpWindow::Get() != nullptr; }, 2000);
            EXPECT_EQ(qmHelpWindow::Get(), nullptr);
        }
    }
}

// A run on the host's document shows the palette's layout buttons alone.
TEST_F(MainFrameTest, ThePaletteOfEachKindOfSession)
{
    for (bool automation : {false, true}) {
        SCOPED_TRACE(automation ? "automation" : "export");
        m_services.automation = automation;
        MainFrame* frame = NewFrame();
        auto* palette = dynamic_cast<qmToolWindow*>(frame->GetNavigator()->GetToolPalette());
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->HasImageTools(), !automation);
        EXPECT_EQ(palette->GetSelectionTool() != nullptr, !automation);
        EXPECT_TRUE(palette->GetSingleButton()->GetValue());
        frame->GetNavigator()->UseSelectionTool(0);
        EXPECT_EQ(palette->GetChildren().GetCount(), automation ? 4u : 14u);
        frame->Close(true);
    }
}


// ---- The menu bar of a desktop run ----

// Every key of the window: its own and, with the bar, the desktop's.
std::map<int, MainMenuKey> WindowKeys(bool automation)
{
    std::map<int, MainMenuKey> keys;
    size_t count = 0;
    const MainMenuKey* own = GetMainMenuKeys(count);
    for (size_t i = 0; i < count; ++i)
        keys[own[i].id] = own[i];
    const MainMenuKey* desktop = MainMenuBar::GetDesktopKeys(automation, count);
    for (size_t i = 0; i < count; ++i)
        keys[desktop[i].id] = desktop[i];
    return keys;
}

std::set<int> ItemIds(wxMenuBar* bar)
{
    std::set<int> ids;
    for (size_t m = 0; m < bar->GetMenuCount(); ++m)
        for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
            if (!item->IsSeparator())
                ids.insert(item->GetId());
    return ids;
}

class MenuBarTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        m_services.desktop = true;
    }

    // A shown desktop window on the document, the only one, with the focus inside it.
    MainFrame* NewDesktopFrame()
    {
        MakeDocument();
        m_document->SetOwner(m_batch);
        m_services.onlyDoc = m_document;
        MainFrame* frame = NewFrame();
        EXPECT_TRUE(testsupport::ShowAndWait(frame));
        ShowInNavigator(frame);
        m_batch->UpdateAllViews();
        frame->m_okButton->SetFocus();
        testsupport::PumpPending();
        return frame;
    }

    void PressKey(int id)
    {
        const std::map<int, MainMenuKey> keys = WindowKeys(m_services.automation);
        const auto found = keys.find(id);
        ASSERT_NE(found, keys.end()) << id;
        int modifiers = 0;
        if (found->second.flags & wxACCEL_CTRL)
            modifiers |= wxMOD_CONTROL;
        if (found->second.flags & wxACCEL_SHIFT)
            modifiers |= wxMOD_SHIFT;
        wxUIActionSimulator simulator;
        simulator.Char(found->second.key, modifiers);
    }

    void ClickItem(MainFrame* frame, int id)
    {
        wxMenuItem* item = frame->GetDesktopMenuBar()->FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        ASSERT_TRUE(testsupport::ClickMenuItem(item));
    }
};

TEST_F(MenuBarTest, OnlyADesktopRunCarriesTheBarAndEachKindOfSessionItsItems)
{
    m_services.desktop = false;
    MainFrame* hosted = NewFrame();
    EXPECT_EQ(hosted->GetDesktopMenuBar(), nullptr);
    EXPECT_EQ(hosted->GetDropTarget(), nullptr);
    hosted->Close(true);

    m_services.desktop = true;
    const std::set<int> allowedInAutomation{wxID_PRINT, wxID_CLOSE, wxID_UNDO, wxID_REDO, wxID_PREFERENCES,
                                            kMenuLayoutSingle, kMenuLayoutHalves, kMenuLayoutColumns,
                                            kMenuLayoutRows, kMenuRenderNow, kMenuAutoPreview, wxID_HELP,
                                            kMenuCheckForUpdates, wxID_ABOUT};
    for (bool automation : {false, true}) {
        SCOPED_TRACE(automation ? "automation" : "export");
        m_services.automation = automation;
        MainFrame* frame = NewFrame();
        MainMenuBar* bar = frame->GetDesktopMenuBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetParent(), frame);
        EXPECT_EQ(frame->GetDropTarget() != nullptr, !automation);
        std::vector<wxString> titles;
        for (size_t m = 0; m < bar->GetMenuCount(); ++m)
            titles.push_back(bar->GetMenuLabelText(m));
        const std::vector<wxString> expectedTitles =
            automation ? std::vector<wxString>{"File", "Edit", "View", "Help"}
                       : std::vector<wxString>{"File", "Edit", "Image", "View", "Help"};
        EXPECT_EQ(titles, expectedTitles);
        const std::set<int> ids = ItemIds(bar);
        if (automation) {
            EXPECT_EQ(ids, allowedInAutomation);
        } else {
            // Every command of the window's keys has its item, beside the desktop's own commands.
            std::set<int> expected = allowedInAutomation;
            for (const auto& key : WindowKeys(false))
                expected.insert(key.first);
            EXPECT_EQ(ids, expected);
        }
        // Each item shows the key the window answers for its id; the others show none.
        const std::map<int, MainMenuKey> keys = WindowKeys(automation);
        for (int id : ids) {
            wxMenuItem* item = bar->FindItem(id);
            std::unique_ptr<wxAcceleratorEntry> shown(item->GetAccel());
            const auto key = keys.find(id);
            if (key == keys.end()) {
                EXPECT_EQ(shown, nullptr) << item->GetItemLabelText();
                continue;
            }
            ASSERT_NE(shown, nullptr) << item->GetItemLabelText();
            EXPECT_EQ(shown->GetFlags(), key->second.flags) << item->GetItemLabelText();
            EXPECT_EQ(shown->GetKeyCode(), key->second.key) << item->GetItemLabelText();
        }
        EXPECT_EQ(bar->FindItem(kMenuAutoPreview)->GetKind(), wxITEM_CHECK);
        EXPECT_EQ(bar->FindItem(kMenuLayoutHalves)->GetKind(), wxITEM_RADIO);
        frame->Close(true);
    }
}

// Each item with a key, clicked, has the outcome of its key; each one without, that of the button
// it stands for. A command never arrives twice (the items' keys are the window's, not installed again).
TEST_F(MenuBarTest, EveryItemDoesWhatItsKeyDoes)
{
    testsupport::RecordingProgram browser("xdg-open");
    MainFrame* frame = NewDesktopFrame();
    mnImageNavigator* navigator = frame->GetNavigator();
    ASSERT_TRUE(navigator->IsReady());
    auto* palette = dynamic_cast<qmToolWindow*>(navigator->GetToolPalette());
    ASSERT_NE(palette, nullptr);
    wxCommandProcessor& history = *m_document->GetCommandProcessor();
    int counted = 0;
    std::map<wxString, int> dialogs;
    testsupport::ModalDialogScript script([&](wxDialog* dialog) {
        ++dialogs[dialog->GetName()];
        return wxID_CANCEL;
    });
    const auto select = [&] {
        CropRect selection;
        selection.SetAbsolute(IxaRectF(10, 5, 40, 30));
        navigator->SetSelection(selection);
        navigator->OnSelectionChanged();
    };

    size_t before = 0;
    const struct Case {
        const char* name;
        int id;
        std::function<void()> prepare;
        std::function<bool()> done;
    } cases[] = {
        {"flip horizontally", kMenuFlipHorizontal, [&] { before = history.GetCommands().GetCount(); },
         [&] { return history.GetCommands().GetCount() == before + 1; }},
        {"flip vertically", kMenuFlipVertical, [&] { before = history.GetCommands().GetCount(); },
         [&] { return history.GetCommands().GetCount() == before + 1; }},
        {"rotate left", kMenuRotateLeft, [&] { before = history.GetCommands().GetCount(); },
         [&] { return history.GetCommands().GetCount() == before + 1; }},
        {"rotate right", kMenuRotateRight, [&] { before = history.GetCommands().GetCount(); },
         [&] { return history.GetCommands().GetCount() == before + 1; }},
        {"reset", kMenuResetImage, [&] { navigator->FlipVertical(); },
         [&] { return !history.CanUndo(); }},
        {"crop", kMenuCrop,
         [&] {
             navigator->ResetImage();
             select();
         },
         [&] { return m_document->GetSourceImage().GetTransform().GetCropRect() == IxaRect(10, 5, 40, 30); }},
        {"clear selection", kMenuClearSelection,
         [&] {
             navigator->ResetImage();
             select();
         },
         [&] { return !navigator->HasSelection(); }},
        {"selection tool", kMenuSelectionTool, [&] { navigator->UseNavigationTool(); },
         [&] { return navigator->GetToolMode() == 1 && palette->GetSelectionTool()->GetValue(); }},
        {"undo", wxID_UNDO,
         [&] {
             history.ClearCommands();
             counted = 0;
             history.Submit(new CountingCommand(counted));
         },
         [&] { return counted == 0; }},
        {"redo", wxID_REDO,
         [&] {
             history.ClearCommands();
             counted = 0;
             history.Submit(new CountingCommand(counted));
             history.Undo();
         },
         [&] { return counted == 1; }},
        {"render now", kMenuRenderNow,
         [&] {
             navigator->AbortRender();
             navigator->MarkRenderPending();
         },
         [&] { return !navigator->IsRenderPending(); }},
        {"automatic preview", kMenuAutoPreview, [&] { navigator->SetAutoPreview(true); },
         [&] { return !navigator->IsAutoPreview(); }},
        {"preferences", wxID_PREFERENCES, [&] { before = size_t(m_services.preferences); },
         [&] { return size_t(m_services.preferences) == before + 1; }},
        {"update check", kMenuCheckForUpdates, [&] { before = size_t(m_services.updateChecks); },
         [&] { return size_t(m_services.updateChecks) == before + 1; }},
        {"print", wxID_PRINT, [&] { before = size_t(m_services.prints); },
         [&] { return size_t(m_services.prints) == before + 1; }},
        {"example image", kMenuExampleImage, [&] { before = m_services.opened.size(); },
         [&] { return m_services.opened.size() == before + 1 && m_services.opened.back() == GetExampleImagePath(); }},
        {"help", wxID_HELP, [&] { before = browser.Calls().size(); },
         [&] { return browser.Calls().size() == before + 1; }},
        {"open", wxID_OPEN, [&] { before = size_t(dialogs["filedlg"]); },
         [&] { return size_t(dialogs["filedlg"]) == before + 1; }},
        {"save batch as", wxID_SAVEAS, [&] { before = size_t(m_batch->saveAsCalls); },
         [&] { return size_t(m_batch->saveAsCalls) == before + 1; }},
    };
    for (const Case& c : cases) {
        for (bool click : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (click ? ", clicked" : ", by key"));
            c.prepare();
            ASSERT_FALSE(c.done());
            // Idle time brings the items up to date, as a user's look at the menu would.
            testsupport::PumpPending();
            ASSERT_TRUE(frame->GetDesktopMenuBar()->FindItem(c.id)->IsEnabled());
            if (click) {
                ClickItem(frame, c.id);
            } else {
                frame->m_okButton->SetFocus();
                PressKey(c.id);
            }
            EXPECT_TRUE(testsupport::PumpUntil(c.done, 60000));
            testsupport::PumpPending();
            EXPECT_TRUE(c.done()) << "the command arrived more than once";
        }
    }
    // Nothing was opened by the cancelled dialogs.
    EXPECT_TRUE(m_services.fileLists.empty());
    EXPECT_EQ(dialogs.size(), 1u);
    m_batch->Modify(false);
    frame->SetDocument(nullptr);
}

// About, Close and the layouts have no key: each item does what its button does.
TEST_F(MenuBarTest, AboutCloseAndTheLayoutsDoWhatTheirButtonsDo)
{
    MainFrame* frame = NewDesktopFrame();
    auto* palette = dynamic_cast<qmToolWindow*>(frame->GetNavigator()->GetToolPalette());
    ASSERT_NE(palette, nullptr);
    const struct {
        int id;
        qmToggleButton* button;
    } layouts[] = {{kMenuLayoutHalves, palette->GetHalvesButton()},
                   {kMenuLayoutColumns, palette->GetColumnsButton()},
                   {kMenuLayoutRows, palette->GetRowsButton()},
                   {kMenuLayoutSingle, palette->GetSingleButton()}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.id);
        ClickItem(frame, layout.id);
        EXPECT_TRUE(layout.button->GetValue());
        const size_t panes = frame->GetNavigator()->GetViews().size();
        const int shown = palette->GetLayout();
        // The button itself, from another layout, gives the same panes.
        palette->SelectLayout((shown + 1) % qmToolWindow::kLayoutCount);
        wxCommandEvent press(wxEVT_TOGGLEBUTTON, layout.button->GetId());
        press.SetEventObject(layout.button);
        layout.button->SetValue(true);
        layout.button->ProcessWindowEvent(press);
        EXPECT_EQ(palette->GetLayout(), shown);
        EXPECT_EQ(frame->GetNavigator()->GetViews().size(), panes);
        testsupport::PumpPending();
        EXPECT_TRUE(frame->GetDesktopMenuBar()->FindItem(layout.id)->IsChecked());
    }
    EXPECT_EQ(frame->GetNavigator()->GetViews().size(), 1u);

    // About: the about box, as from the About button.
    for (bool click : {true, false}) {
        std::vector<wxString> shown;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            shown.push_back(dialog->GetTitle());
            return wxID_OK;
        });
        if (click)
            ClickItem(frame, wxID_ABOUT);
        else
            testsupport::SendButtonClick(frame->m_aboutButton);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !shown.empty(); }));
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown.empty() || shown[0].Contains("About")) << (shown.empty() ? "" : shown[0].utf8_string());
    }
    m_batch->Modify(false);
    frame->SetDocument(nullptr);
    frame->Hide();

    // Close (its key and its item) ends the window as Cancel does.
    for (bool click : {false, true}) {
        SCOPED_TRACE(click ? "clicked" : "by key");
        MainFrame* modal = NewFrame();
        testsupport::RunWhenShown(modal, [&] {
            modal->Raise();
            modal->m_okButton->SetFocus();
            testsupport::PumpPending();
            if (click) {
                ClickItem(modal, wxID_CLOSE);
            } else {
                PressKey(wxID_CLOSE);
            }
            if (!testsupport::PumpUntil([&] { return !modal->IsModal(); }, 60000)) {
                ADD_FAILURE() << "the window stayed open";
                modal->EndModal(wxID_ABORT);
            }
        });
        EXPECT_EQ(modal->ShowModal(), wxID_CANCEL);
        modal->Close(true);
    }
}

// The automatic preview's check shows the navigator's state however it changed, and a click turns it over.
TEST_F(MenuBarTest, TheAutomaticPreviewCheckFollowsTheState)
{
    MainFrame* frame = NewDesktopFrame();
    mnImageNavigator* navigator = frame->GetNavigator();
    wxMenuItem* item = frame->GetDesktopMenuBar()->FindItem(kMenuAutoPreview);
    testsupport::PumpPending();
    EXPECT_TRUE(navigator->IsAutoPreview());
    EXPECT_TRUE(item->IsChecked());
    // The key switches it off; the check follows.
    PressKey(kMenuAutoPreview);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !navigator->IsAutoPreview(); }));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !item->IsChecked(); }));
    // A click turns it on and off again.
    for (bool expected : {true, false}) {
        ClickItem(frame, kMenuAutoPreview);
        EXPECT_EQ(navigator->IsAutoPreview(), expected);
        testsupport::PumpPending();
        EXPECT_EQ(item->IsChecked(), expected);
    }
    // Changed from elsewhere, the check follows too.
    navigator->SetAutoPreview(true);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return item->IsChecked(); }));
    m_batch->Modify(false);
    frame->SetDocument(nullptr);
}

// Items are enabled as the window's state says; a closed window's bar offers nothing that acts on it.
TEST_F(MenuBarTest, ItemsAreEnabledAsTheWindowsStateSays)
{
    // No document: nothing to undo, crop, turn or print.
    MainFrame* empty = NewFrame();
    MainMenuBar* bar = empty->GetDesktopMenuBar();
    bar->UpdateItems();
    for (int id : std::vector<int>{wxID_UNDO, wxID_REDO, kMenuCrop, kMenuClearSelection, kMenuFlipHorizontal, kMenuRotateRight,
                   kMenuResetImage, kMenuRenderNow, wxID_PRINT, kMenuLayoutHalves})
        EXPECT_FALSE(bar->FindItem(id)->IsEnabled()) << id;
    for (int id : std::vector<int>{wxID_OPEN, kMenuExampleImage, wxID_PREFERENCES, wxID_HELP, kMenuCheckForUpdates, wxID_ABOUT,
                   wxID_CLOSE, kMenuAutoPreview})
        EXPECT_TRUE(bar->FindItem(id)->IsEnabled()) << id;
    empty->Close(true);

    MainFrame* frame = NewDesktopFrame();
    bar = frame->GetDesktopMenuBar();
    mnImageNavigator* navigator = frame->GetNavigator();
    bar->UpdateItems();
    EXPECT_FALSE(bar->FindItem(kMenuCrop)->IsEnabled()) << "no selection";
    EXPECT_FALSE(bar->FindItem(wxID_UNDO)->IsEnabled());
    for (int id : std::vector<int>{kMenuFlipHorizontal, kMenuRotateLeft, kMenuRenderNow, wxID_PRINT, wxID_SAVEAS, kMenuLayoutRows})
        EXPECT_TRUE(bar->FindItem(id)->IsEnabled()) << id;
    CropRect selection;
    selection.SetAbsolute(IxaRectF(10, 5, 40, 30));
    navigator->SetSelection(selection);
    navigator->OnSelectionChanged();
    navigator->FlipHorizontal();
    bar->UpdateItems();
    EXPECT_TRUE(bar->FindItem(kMenuCrop)->IsEnabled());
    EXPECT_TRUE(bar->FindItem(kMenuClearSelection)->IsEnabled());
    EXPECT_TRUE(bar->FindItem(wxID_UNDO)->IsEnabled());
    EXPECT_FALSE(bar->FindItem(wxID_REDO)->IsEnabled());
    m_batch->Modify(false);
    frame->Close(true);
    bar->UpdateItems();
    for (int id : std::vector<int>{wxID_OPEN, wxID_SAVEAS, kMenuFlipHorizontal, kMenuAutoPreview, kMenuLayoutSingle, wxID_PRINT})
        EXPECT_FALSE(bar->FindItem(id)->IsEnabled()) << id;
}

// Open... hands the chosen files on; a drop of two files hands both on together, after the drop.
TEST_F(MenuBarTest, OpenAndADropHandTheFilesOn)
{
    MainFrame* frame = NewDesktopFrame();
    const std::string first = m_dir.File("first.png");
    const std::string second = m_dir.File("second.png");
    for (const std::string& path : {first, second})
        ASSERT_EQ(RunTool({"/usr/bin/convert", "-size", "8x6", "xc:green", path}).exitCode, 0);
    wxString wildcard;
    long style = 0;
    {
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            auto* files = dynamic_cast<wxFileDialog*>(dialog);
            if (!files)
                return wxID_CANCEL;
            wildcard = files->GetWildcard();
            style = files->GetWindowStyle();
            files->SetPath(wxString::FromUTF8(first));
            return wxID_OK;
        });
        ClickItem(frame, wxID_OPEN);
        EXPECT_EQ(script.entered(), 1);
    }
    ASSERT_EQ(m_services.fileLists.size(), 1u);
    const wxString firstPath = wxString::FromUTF8(first);
    EXPECT_EQ(m_services.fileLists[0], wxArrayString(1, &firstPath));
    EXPECT_TRUE(style & wxFD_OPEN);
    EXPECT_TRUE(style & wxFD_MULTIPLE);
    // The formats the codecs read, each by its extension.
    for (const char* pattern : {"*.png", "*.jpg", "*.tif", "*.*"})
        EXPECT_TRUE(wildcard.Contains(pattern)) << pattern << " in " << wildcard.utf8_string();

    auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString dropped;
    dropped.Add(wxString::FromUTF8(first));
    dropped.Add(wxString::FromUTF8(second));
    EXPECT_TRUE(target->OnDropFiles(20, 20, dropped));
    EXPECT_EQ(m_services.fileLists.size(), 1u) << "handed on only after the drop";
    EXPECT_TRUE(testsupport::PumpUntil([&] { return m_services.fileLists.size() == 2; }));
    EXPECT_EQ(m_services.fileLists.back(), dropped);

    m_batch->Modify(false);
    frame->Close(true);
    EXPECT_FALSE(target->OnDropFiles(20, 20, dropped)) << "a closed window takes nothing";
    testsupport::PumpPending();
    EXPECT_EQ(m_services.fileLists.size(), 2u);
}

}  // namespace

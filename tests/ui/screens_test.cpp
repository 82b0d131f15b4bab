// Pictures for review (label "screens", build/screens): the own controls together in a frame, and the
// original-image panel without and with a document, the resize-method panel and its two manage dialogs.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include "appframe/image_app/image_app.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/source_image.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/window_test.h"
#include "ui/main_frame.h"
#include "ui/collapsible_pane.h"
#include "ui/crop_image_provider.h"
#include "ui/crop_window.h"
#include "ui/edit_dimension.h"
#include "ui/manage_dialog.h"
#include "ui/method_panel.h"
#include "ui/new_size_panel.h"
#include "ui/original_view.h"
#include "ui/size_method_views.h"
#include "ui/profile_store.h"
#include "ui/toggle_button.h"
#include "save_dialog_fixture.h"
#include "image/encoder_settings.h"
#include "image/image_info.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "neural/benchmark_config.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/opencl_manager.h"
#include "ui/preferences_dialog.h"
#include "ui/save_options.h"

#include <wx/notebook.h>
#include <wx/radiobut.h>

#include "appframe/bundle_resources.h"
#include "documents/edit_commands.h"
#include "image/codecs/ixa_image_codec.h"
#include "navigator/mn_image_navigator.h"
#include "ui/main_frame.h"
#include "ui/main_menu_bar.h"
#include "ui/main_window_services.h"
#include "ui/tool_palette.h"

#include <cstdlib>

namespace {

// The white square leaves a margin of 5 pixels on each side (5 + 8 + 5 = 18), so the colour shows
// as an even border around it.
wxBitmap Swatch(const wxColour& colour)
{
    wxImage image(18, 18);
    image.SetRGB(wxRect(0, 0, 18, 18), colour.Red(), colour.Green(), colour.Blue());
    image.SetRGB(wxRect(5, 5, 8, 8), 255, 255, 255);
    return wxBitmap(image);
}

class Screens : public testsupport::WindowTest {
protected:
    // Call it once the frame has its sizer, since the layout is done here. Pending events are run
    // after the frame is shown, so that its first painting is over before a screenshot is taken. A
    // failed ASSERT leaves just this helper, not the calling test.
    void Show(const wxSize& clientSize)
    {
        frame()->SetClientSize(clientSize);
        frame()->Layout();
        ASSERT_TRUE(testsupport::ShowAndWait(frame()));
        testsupport::PumpPending();
    }
};

// Builds one open pane with dimension fields, a range field and toggle buttons, and one collapsed
// pane below it, so that both states of the pane appear in the same picture.
TEST_F(Screens, OwnControls)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* pane = new mnCollapsiblePane(frame(), wxID_ANY, GetTranslation("New size"), "ScreensNewSize");
    pane->AddHeaderWindow(new wxButton(pane, wxID_ANY, "..."));
    // The contents are children of this inner window and are laid out by its sizer, whereas the
    // header button above belongs to the pane itself.
    wxWindow* body = pane->GetPane();
    auto* grid = new wxFlexGridSizer(2, 4, 8);

    auto* width = new qmEditDimension(body, GroupPixelAndLength, 1000000, true);
    width->SetUnit(UnitPixels, 3000, 300);
    width->SetValue(false, 3000);
    width->SetUnitLabel(GetUnitName(UnitPixels, false));
    auto* height = new qmEditDimension(body, GroupPixelAndLength, 1000000, false);
    height->SetUnit(UnitInch, 2000, 300);
    // The same kind of field in another unit: 2000 pixels at 300 per inch are 6.6667 inches. The
    // width above is shown in pixels and so takes its 3000 unchanged.
    height->SetValue(false, 6.6667);
    height->SetUnitLabel(GetUnitName(UnitInch, false));
    auto* resolution = new qmEditDimension(body, GroupResolution, 100000, true);
    resolution->SetUnit(UnitPixelsPerInch, 3000, 300);
    resolution->SetValue(false, 300);
    resolution->SetUnitLabel(GetUnitName(UnitPixelsPerInch, false));
    auto* amount = new qmEditRange(body, wxID_ANY, 0, 1, 2, 37.5, 0, 100, 0.5, "%");
    grid->Add(new wxStaticText(body, wxID_ANY, GetTranslation("Width:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(width);
    grid->Add(new wxStaticText(body, wxID_ANY, GetTranslation("Height:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(height);
    grid->Add(new wxStaticText(body, wxID_ANY, GetTranslation("Resolution:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(resolution);
    // The grid has two columns; an empty cell in the label column puts the range field under the
    // other fields.
    grid->AddSpacer(0);
    grid->Add(amount);

    auto* tools = new wxBoxSizer(wxHORIZONTAL);
    const wxColour colours[] = {*wxBLUE, *wxRED, wxColour(0, 150, 0)};
    // One button is pressed and two are not, so the picture shows both looks of the toggle button.
    for (int i = 0; i < 3; ++i) {
        auto* button = new qmToggleButton(body, wxID_ANY, Swatch(colours[i]));
        button->SetValue(i == 0);
        tools->Add(button, 0, wxRIGHT, 4);
    }
    auto* free = new qmToggleButton(body, wxID_ANY, Swatch(*wxLIGHT_GREY));
    free->SetAllowRelease(true);
    tools->AddSpacer(12);
    tools->Add(free);
    auto* bodySizer = new wxBoxSizer(wxVERTICAL);
    bodySizer->Add(grid, 0, wxALL, 6);
    bodySizer->Add(tools, 0, wxALL, 6);
    body->SetSizer(bodySizer);
    // Opened after the body has its sizer, so that the pane can take its height from the finished
    // contents.
    pane->Collapse(false);

    auto* closed = new mnCollapsiblePane(frame(), wxID_ANY, GetTranslation("Resize method"), "ScreensClosed");
    closed->Collapse(true);
    top->Add(pane, 0, wxEXPAND | wxALL, 6);
    top->Add(closed, 0, wxEXPAND | wxALL, 6);
    frame()->SetSizer(top);
    Show(wxSize(420, 330));
    EXPECT_TRUE(testsupport::SaveScreenshot(frame(), "own-controls"));
}

TEST_F(Screens, OriginalPanel)
{
    // The unit group is shared by the whole process and another test here switches it, so each
    // test that depends on it sets it before building its view.
    SetUnitChoiceGroup(GroupPixelAndLength);
    qmOriginalView view(frame(), true);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view.GetPanel(), 1, wxEXPAND | wxALL, 6);
    frame()->SetSizer(sizer);
    // Without a document there is no image info to pass: a null pointer, a file size of 0 and no
    // units.
    view.SetImageInfo(nullptr, 0, true, UnitNone, UnitNone);
    Show(wxSize(260, 150));
    EXPECT_TRUE(testsupport::SaveScreenshot(frame(), "original-panel"));
}

TEST_F(Screens, OriginalPanelDescription)
{
    SetUnitChoiceGroup(GroupPixelAndLength);
    // The codecs have to be registered before the example is opened, and they stay so until the
    // picture has been taken.
    RegisterImageCodecs();
    qmOriginalView view(frame(), true);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view.GetPanel(), 1, wxEXPAND | wxALL, 6);
    frame()->SetSizer(sizer);
    mnImage image = mnImage::Create(MAGNORA_EXAMPLE_IMAGE);
    ASSERT_TRUE(image.IsOpen());
    const qm::BasicImageInfo info = image.GetImageInfo(false);
    // The view gets the address of a local, which stays alive past the screenshot. Inch and pixels
    // per inch are passed here, where the panel without a document gets no units.
    view.SetImageInfo(&info, image.GetFileSize(), true, UnitInch, UnitPixelsPerInch);
    Show(wxSize(260, 150));
    EXPECT_TRUE(testsupport::SaveScreenshot(frame(), "original-panel-description"));
    UnregisterCodecs();
}

// The crop dialog over a landscape photograph whose output is US Letter turned landscape (11 x 8.5
// inch): the selection is narrower than the photograph, centred.
TEST_F(Screens, AdjustCrop)
{
    RegisterImageCodecs();
    mnImage image = mnImage::Create(MAGNORA_EXAMPLE_IMAGE);
    ASSERT_TRUE(image.IsOpen());
    ImageTransform& transform = image.GetTransform();
    // The ratio is about 1.294. It is set on the image's own transform just to let that work out
    // the centred crop, which is read on the next line.
    transform.SetAspectRatio(11.0 / 8.5);
    const IxaRect crop = transform.GetCropRect(), whole = transform.GetPixelCrop();
    // Turns the crop from pixels into fractions of the whole picture, which MapRect then maps on.
    // With a whole picture 3000 wide starting at 0, a crop at 300 that is 2400 wide has x = 0.1
    // and width = 0.8.
    IxaRectD rect = transform.MapRect(IxaRectD(double(crop.x - whole.x) / whole.width,
                                               double(crop.y - whole.y) / whole.height,
                                               double(crop.width) / whole.width,
                                               double(crop.height) / whole.height), 0);
    // The ratio has served its purpose once rect is known. It is taken back and the cached lines
    // are dropped before the provider reads the image, so the dialog is not fed with the state
    // used for the calculation.
    transform.SetAspectRatio(-1.0);
    image.ResetLineCache();
    {
        // The dialog is given the addresses of the provider and of rect, so both must outlive it.
        MyImageProvider provider(&image);
        frame()->SetSize(1000, 750);
        auto* dialog = new CropWindow(frame(), GetTranslation("Adjust Crop"), &provider, &rect, false);
        dialog->PlaceOverMainWindow(frame());
        ASSERT_TRUE(testsupport::ShowAndWait(dialog));
        testsupport::PumpPending();
        EXPECT_TRUE(testsupport::SaveScreenshot(dialog, "adjust-crop"));
        // Destroy on a top-level window merely queues the deletion. Running the pending events
        // here lets the dialog go while the provider, the image and the codecs still exist.
        dialog->Destroy();
        testsupport::PumpPending();
    }
    UnregisterCodecs();
}

}  // namespace

namespace {

// The save-progress dialog: a single save while its job runs, and a batch with its log when done.
TEST_F(Screens, SaveProgress)
{
    RegisterImageCodecs();
    RegisterShippedMethods(nullptr);
    ASSERT_TOOLS("convert");
    testsupport::TempDir dir;
    frame()->SetClientSize(wxSize(900, 700));
    {
        TestSaveBatch batch;
        // 200 x 150 at 2000 percent makes 4000 x 3000 pixels, enough work for the gauge to move
        // and a remaining time to appear while the job is still running.
        FilterDoc* doc = batch.Add(MakeSaveDoc(MakeGradientPng(dir, "big.png", 200, 150), dir.File("big-out.png"), 2000));
        batch.Select({doc});
        SaveDialog dialog(frame(), &batch, true, false);
        // The progress dialog gets no answer from the script, as the driver ends it. A further
        // dialog, such as a question raised by the abort, is answered with Yes.
        testsupport::ModalDialogScript script([&](wxDialog* shown) { return shown == &dialog ? wxID_NONE : wxID_YES; });
        bool taken = false;
        TickDriver driver([&] {
            // The driver's ticks come from the start of the run, so early ones are passed over
            // until the gauge has left 0 and the remaining time has a text.
            if (taken || !dialog.HasJob() || dialog.GetGauge()->GetValue() == 0 ||
                dialog.GetRemainingText()->GetLabel().empty())
                return;
            // Set before anything else is done, so that a tick arriving during the screenshot or
            // the abort returns at once instead of starting over.
            taken = true;
            dialog.Pause();  // holds the picture still
            EXPECT_TRUE(testsupport::SaveScreenshot(&dialog, "save-progress-single"));
            testsupport::SendButtonClick(dialog.GetAbortButton());
        });
        // The result is left unchecked because this save is aborted on purpose; taken shows that
        // the picture was made on the way.
        dialog.Run();
        EXPECT_TRUE(taken);
    }
    {
        const std::string source = MakeGradientPng(dir, "photo.png", 64, 48);
        TestSaveBatch batch;
        for (const char* name : {"one.png", "two.png", "three.png"})
            batch.Add(MakeSaveDoc(source, dir.File(name)));
        SaveDialog dialog(frame(), &batch, false, false);
        bool taken = false;
        TickDriver driver([&] {
            // Here the picture is wanted at the end, with the whole log in view, so the ticks wait
            // until the batch has finished while its dialog is still open.
            if (!dialog.IsModal() || !IsFinished(dialog))
                return;
            taken = true;
            EXPECT_TRUE(testsupport::SaveScreenshot(&dialog, "save-progress-batch"));
            // The same button closes the dialog once the batch is done, so Run reports success,
            // unlike after an abort during a job.
            testsupport::SendButtonClick(dialog.GetAbortButton());
        });
        EXPECT_TRUE(dialog.Run());
        EXPECT_TRUE(taken);
    }
    UnregisterAllMethods();
    UnregisterCodecs();
}

// The preferences dialog on each page; the processing page with this machine's PoCL device listed
// (from a seeded record) and without any device.
void ShowPreferencesPage(size_t page, const std::string& name)
{
    // The dialog lives on the stack and is shown without a modal loop, so the function keeps
    // control for the screenshot. It is hidden again before its destructor runs.
    mnPrefsDialog dialog(nullptr);
    dialog.GetNotebook()->SetSelection(page);
    dialog.Layout();
    ASSERT_TRUE(testsupport::ShowAndWait(&dialog));
    testsupport::PumpPending();
    EXPECT_TRUE(testsupport::SaveScreenshot(&dialog, name));
    dialog.Hide();
}

TEST_F(Screens, PreferencesPages)
{
    RegisterShippedMethods(nullptr);
    // The image formats page shows the encoder settings, which earlier tests may have changed.
    ResetEncoderSettings();
    ShowPreferencesPage(0, "prefs-presets");
    ShowPreferencesPage(1, "prefs-image-formats");
    ShowPreferencesPage(2, "prefs-processing");
    UnregisterAllMethods();
}

TEST_F(Screens, PreferencesProcessingWithDevice)
{
    // Has to come before the manager is created: PoCL takes its cache directory from the
    // environment when it starts up.
    setenv("POCL_CACHE_DIR", MAGNORA_POCL_CACHE_DIR, 1);
    OpenCLManager manager(true);
    if (manager.GetDevices().Count() == 0)
        GTEST_SKIP() << "no OpenCL device on this machine";
    // Each device gets a record under its own key name, written before the registry is created.
    // The page can then show a measured device without a benchmark being run.
    for (uint64_t i = 0; i < manager.GetDevices().Count(); ++i) {
        OCLBenchmarkConfig record(manager.GetDevices()[i]->keyName.c_str());
        record.SetSupported(OCLBenchmarkConfig::kUseDevice);
        record.SetOptimalParallelism(1024);
        record.SetMinimalParallelism(256);
        record.SetSpeedRatio(3.0);
        record.SetStatus("Measured");
        record.Write();
    }
    OCLDeviceRegistry::Create(&manager, GetBuiltinNetworkData());
    RegisterShippedMethods(nullptr);
    ShowPreferencesPage(2, "prefs-processing-device");
    // Taken down in the reverse order of creation: the methods, then the registry, and last the
    // manager as the scope ends, because the registry was given a pointer to it.
    UnregisterAllMethods();
    OCLDeviceRegistry::Destroy();
}

TEST_F(Screens, SaveOptions)
{
    ResetEncoderSettings();
    // Together with the alpha image below, this makes the TIFF panel fall back from JPEG to ZIP,
    // which the loop checks before it takes the picture.
    TiffCompressionSetting = kTiffCompressionJpeg;
    qm::BasicImageInfo withAlpha;
    withAlpha.SetSizeAndFormat(100, 100, PixelFormat(PixelLayoutBGRA8));
    const struct {
        const char* format;
        const char* name;
    } cases[] = {{"jpg", "save-options-jpeg"}, {"png", "save-options-png"}, {"tif", "save-options-tiff"}};
    for (const auto& c : cases) {
        qmSavePrefsDialog dialog(nullptr, c.format, false, &withAlpha);
        ASSERT_TRUE(testsupport::ShowAndWait(&dialog));
        // The cast succeeds for the "tif" case alone; the other two formats have panels of another
        // type and skip the check.
        if (auto* tiff = dynamic_cast<qmTiffPrefsPanel*>(dialog.GetPanel())) {
            EXPECT_TRUE(tiff->GetCompressionButton(kTiffCompressionZip)->GetValue()) << "JPEG refused for alpha";
        }
        dialog.Refresh();
        dialog.Update();
        testsupport::PumpPending();
        EXPECT_TRUE(testsupport::SaveScreenshot(&dialog, c.name));
        dialog.Hide();
    }
}

// The method panel over Veltra Max documents: the shipped methods registered, a selection of the
// given documents, everything taken down in order at the end (the selection goes with its view).
class MethodPanelScene {
public:
    // Builds the documents and the empty view but selects nothing yet, so a test can change the
    // methods' settings before Select lets the panel read them. The methods are registered first
    // because FindMethodIndex looks among them.
    explicit MethodPanelScene(wxFrame* frame, int documents) : m_frame(frame)
    {
        RegisterShippedMethods(nullptr);
        for (int i = 0; i < documents; ++i) {
            m_docs.push_back(std::make_unique<FilterDoc>());
            m_docs.back()->SetMethodByIndex(FindMethodIndex("veltramax"));
        }
        // As in the main window, the panel sits in a column, so that its relayouts reach the frame.
        auto* column = new wxPanel(frame);
        m_view = new mnMethodViewBase(column);
        column->SetSizer(new wxBoxSizer(wxVERTICAL));
        column->GetSizer()->Add(m_view->GetPanel(), 1, wxEXPAND | wxALL, 8);
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        frame->GetSizer()->Add(column, 1, wxEXPAND);
    }
    ~MethodPanelScene()
    {
        // Done before the view is deleted, because the selection goes with it and could not be
        // reached afterwards.
        if (auto* selection = wxDynamicCast(m_view->GetDocument(), mnFilterDocSelection))
            selection->Modify(false);
        // The view goes before the frame's children, so it never outlives the windows it was built
        // on; pending events then run while the methods are still registered.
        delete m_view;
        ClearResizeProfiles();
        m_frame->DestroyChildren();
        testsupport::PumpPending();
        UnregisterAllMethods();
    }
    // The selection lists plain pointers to the documents, which stay owned by m_docs. It is
    // created with new because it is deleted along with its view.
    void Select()
    {
        auto* selection = new mnFilterDocSelection;
        auto* items = new PtrList;
        for (auto& doc : m_docs)
            items->Add(doc.get());
        selection->SetItems(items);
        m_view->SetDocument(selection);
        // Attaching the selection is followed by an explicit update, so the panel shows the
        // methods' present values.
        m_view->UpdateFromDocument(nullptr);
    }
    Filter* Method(size_t doc) { return m_docs[doc]->GetMethod(); }
    mnMethodViewBase* View() { return m_view; }

private:
    wxFrame* m_frame;
    mnMethodViewBase* m_view;
    std::vector<std::unique_ptr<FilterDoc>> m_docs;
};

TEST_F(Screens, MethodPageWithAGroupSwitchedOff)
{
    MethodPanelScene scene(frame(), 1);
    scene.Select();  // the default preset leaves unsharp masking off
    Show(wxSize(540, 560));
    EXPECT_TRUE(testsupport::SaveScreenshot(frame(), "method-page-veltramax"));
}

TEST_F(Screens, MethodPageWithAnUndeterminedRow)
{
    MethodPanelScene scene(frame(), 2);
    // Both documents have the same three settings switched on, so that the one value changed below
    // is what sets them apart.
    for (size_t d = 0; d < 2; ++d)
        for (int setting : {0, 1, 2})
            scene.Method(d)->SetSettingState(setting, 1);
    // Setting 1 now differs between the two selected documents, so its row has no single value to
    // show and appears undetermined.
    scene.Method(1)->SetSettingValue(1, 2.25f);
    scene.Select();
    Show(wxSize(540, 560));
    // The toolkit animates a check box into its checked look; the picture is for people, so it waits
    // the animation out (nothing is asserted about it).
    testsupport::PumpUntil([] { return false; }, 600);
    EXPECT_TRUE(testsupport::SaveScreenshot(frame(), "method-page-undetermined"));
}

// Three presets and three profiles are put in place before either dialog is built, so that both
// lists have entries. The dialogs are declared after the scene and so are destroyed before it
// clears the profiles and unregisters the methods.
TEST_F(Screens, ManageDialogs)
{
    MethodPanelScene scene(frame(), 1);
    scene.Select();
    Filter* method = scene.Method(0);
    for (const char* name : {"Portraits", "Scanned prints", "Web thumbnails"}) {
        auto* preset = new mnMethodPreset(*method, name);
        ASSERT_TRUE(method->AddCustomPreset(preset));
    }
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    // The group names 0, 2 and 7 leave gaps, as they would after some profiles had been removed,
    // so the entries are not numbered in a row.
    const char* const kProfiles[][3] = {{"0", "Poster 300 %", "lanczos"}, {"2", "Web 1600 px", "veltramax"},
                                        {"7", "Print A4", "bicubic"}};
    for (const auto& p : kProfiles) {
        config->SetPath(wxString("/Resize Profiles/") + p[0]);
        config->Write("Name", p[1]);
        config->Write("Size", "-w 300% ");
        config->Write("MethodName", p[2]);
    }
    // The entries are written out and the object is released before the profiles are loaded, since
    // the loader works from the stored configuration and not from this object.
    config->Flush();
    config.reset();
    LoadResizeProfiles();

    // Held through the common base class, so one loop can show and photograph both kinds.
    std::vector<std::unique_ptr<mnManageDialog>> dialogs;
    dialogs.push_back(std::make_unique<mnManageCustomPresetsDialog>(method));
    dialogs.push_back(std::make_unique<mnManageResizeProfilesDialog>());
    const char* const kNames[] = {"manage-presets", "manage-profiles"};
    for (size_t i = 0; i < dialogs.size(); ++i) {
        bool saved = false;
        mnManageDialog* dialog = dialogs[i].get();
        testsupport::ModalDialogScript script([&](wxDialog* shown) {
            // The work is put off until the dialog is on screen. The shown pointer is captured by
            // value because the script's parameter no longer exists when the callback runs.
            testsupport::RunWhenShown(shown, [&, shown] {
                saved = testsupport::SaveScreenshot(shown, kNames[i]);
                shown->EndModal(wxID_OK);
            });
            // No answer from the script; the callback itself ends the modal loop, after the
            // picture has been taken.
            return wxID_NONE;
        });
        dialog->SetSize(wxSize(380, 240));
        dialog->ShowModal();
        EXPECT_TRUE(saved) << kNames[i];
    }
}

// The palette of an automation session: the layout buttons alone.
TEST_F(Screens, ToolPaletteAutomation)
{
    // Comes before CreateToolWindow, so that the navigator has a maker to build its palette with.
    InstallToolPaletteMaker();
    auto* navigator = mnImageNavigator::Create(frame(), 149, 100, nullptr);
    navigator->CreateToolWindow(false);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(navigator->GetToolSizer(), 1, wxEXPAND);
    frame()->SetSizer(sizer);
    Show(wxSize(300, 120));
    // The navigator hands out the palette as a type that is not a window as such, hence the cast;
    // the screenshot is then of the palette and not of the frame.
    auto* palette = dynamic_cast<wxWindow*>(navigator->GetToolPalette());
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(testsupport::SaveScreenshot(palette, "tool-palette-automation"));
    // The navigator is released by the test itself, while the frame that was passed to it still
    // exists.
    delete navigator;
}

// The views' document for the main window: the test owns it, losing its views must not delete it.
class ScreensBatch : public mnFilterDocSelection {
public:
    explicit ScreensBatch(FilterDoc* document)
    {
        auto* items = new PtrList;
        items->Add(document);
        SetItems(items);
    }
    void OnChangedViewList() override {}
};

// The main window on the example photograph, split in two panes, with a selection (ants and handles).
TEST_F(Screens, MainWindowSelection)
{
    RegisterImageCodecs();
    RegisterCodec(IxaImageCodec::Create);
    RegisterShippedMethods(nullptr);
    RecordModuleHandle(nullptr);
    // The services are registered by address, so they are declared outside the inner scope and are
    // unset below before they go away.
    MainWindowServices services;
    SetMainWindowServices(&services);
    {
        FilterDoc doc;
        doc.SetCommandProcessor(new qmCommandProcessor(-1));
        ASSERT_TRUE(doc.SetSource(MAGNORA_EXAMPLE_IMAGE, wxString()));
        // As the application opens every picture: the proportions kept.
        doc.ConstrainProportions();
        doc.SetMethodByIndex(FindMethodIndex("nn"));
        ScreensBatch batch(&doc);
        doc.SetOwner(&batch);
        // The window is made after the document and the batch and is destroyed within their scope,
        // so its views never hold a document that has gone.
        auto* window = new MainFrame(nullptr, wxDefaultPosition, wxSize(1100, 760));
        window->SetDocument(&batch);
        batch.UpdateAllViews();
        ASSERT_TRUE(testsupport::ShowAndWait(window));
        mnImageNavigator* navigator = window->GetNavigator();
        auto* palette = dynamic_cast<qmToolWindow*>(navigator->GetToolPalette());
        ASSERT_NE(palette, nullptr);
        palette->GetHalvesButton()->SetValue(true);
        // SetValue on a toggle button raises no event, so the event that actually splits the view
        // is sent by hand.
        testsupport::SendCommandEvent(palette->GetHalvesButton(), wxEVT_TOGGLEBUTTON, 1);
        navigator->UseSelectionTool(0);
        testsupport::PumpPending();
        uint32_t w = 0, h = 0;
        navigator->GetImageSize(w, h);
        CropRect selection;
        const IxaRectF view = navigator->GetViewRect(NavCoordSource);
        // Set as shares of the visible part in source coordinates, so the selection is centred
        // whatever the picture's size: 20 + 60 + 20 percent across and 25 + 50 + 25 percent down.
        // A view 1000 wide starting at 0 gives 200 to 800.
        selection.SetAbsolute(IxaRectF(view.x + view.width * 0.2f, view.y + view.height * 0.25f, view.width * 0.6f,
                                       view.height * 0.5f));
        navigator->SetSelection(selection);
        // The change is reported by hand after the selection is set, so that what depends on it,
        // such as the crop button checked below, can follow.
        navigator->OnSelectionChanged();
        navigator->RenderNow();
        // Waiting for both conditions matters: the renderer may be idle while another pass is
        // still pending.
        testsupport::PumpUntil([&] { return navigator->GetRenderStatus() == kNavRenderIdle && !navigator->IsRenderPending(); });
        for (auto* preview : navigator->GetPreviewWindows()) {
            // The count is read before the repaint is asked for, and the loop waits until it has
            // risen. Each pane has therefore painted at least once since the rendering ended, so
            // the picture does not show an older state.
            const int painted = preview->GetPaintCount();
            preview->Refresh(false);
            testsupport::PumpUntil([&] { return preview->GetPaintCount() > painted; });
        }
        EXPECT_TRUE(palette->GetCropButton()->IsEnabled());
        // Follows from ConstrainProportions above and shows that the document's size mode has
        // reached the panel.
        EXPECT_EQ(window->GetSizeView()->GetPanel()->GetAspectChoice()->GetStringSelection(), "Constrain proportions");
        EXPECT_TRUE(testsupport::SaveScreenshot(window, "main-window-selection"));
        window->Destroy();
        testsupport::PumpPending();
    }
    SetMainWindowServices(nullptr);
    UnregisterAllMethods();
    UnregisterCodecs();
}

// The main window of a desktop run with its menu bar: the bar alone, then the File and View menus open
// over the window (the View menu's radio and check items showing the layout and automatic preview).
TEST_F(Screens, MainWindowMenuBar)
{
    RegisterImageCodecs();
    RegisterShippedMethods(nullptr);
    RecordModuleHandle(nullptr);
    // Reports a desktop session, the case in which the window has a menu bar at all. The document
    // pointer stays null until the document has been created and is filled in before the window is
    // made.
    class DesktopServices : public MainWindowServices {
    public:
        bool IsDesktopSession() override { return true; }
        FilterDoc* GetOnlyBatchDoc() override { return document; }
        FilterDoc* document = nullptr;
    } services;
    SetMainWindowServices(&services);
    {
        FilterDoc doc;
        doc.SetCommandProcessor(doc.OnCreateCommandProcessor());
        ASSERT_TRUE(doc.SetSource(MAGNORA_EXAMPLE_IMAGE, wxString()));
        doc.SetMethodByIndex(FindMethodIndex("lanczos"));
        services.document = &doc;
        ScreensBatch batch(&doc);
        doc.SetOwner(&batch);
        auto* window = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
        window->SetDocument(&batch);
        batch.UpdateAllViews();
        // A fixed place and size, so that the opened menus lie over a window of known extent.
        window->SetSize(wxRect(0, 0, 1000, 700));
        ASSERT_TRUE(testsupport::ShowAndWait(window));
        MainMenuBar* bar = window->GetDesktopMenuBar();
        ASSERT_NE(bar, nullptr);
        testsupport::PumpPending();
        // The bar sits in the top left corner and the panel starts no higher than its lower edge,
        // so the two do not overlap.
        EXPECT_EQ(bar->GetPosition(), wxPoint(0, 0));
        EXPECT_GT(bar->GetSize().y, 10) << "the bar has its height";
        EXPECT_GE(window->GetPanel()->GetPosition().y, bar->GetSize().y) << "the panel sits below the bar";
        EXPECT_TRUE(testsupport::SaveScreenshot(window, "main-window-menu-bar"));
        // The numbers are the menus' positions in the bar, counted from 0, and so depend on the
        // order of its menus.
        const struct {
            size_t menu;
            const char* name;
        } open[] = {{0, "main-window-file-menu"}, {3, "main-window-view-menu"}};
        for (const auto& shot : open) {
            ASSERT_TRUE(testsupport::OpenBarMenu(bar, shot.menu));
            // The menu is a window of its own, mapped once the toolkit got to it.
            wxMenu* menu = bar->GetMenu(shot.menu);
            EXPECT_TRUE(testsupport::PumpUntil([&] { return testsupport::IsMenuShown(menu); }));
            testsupport::PumpPending();
            EXPECT_TRUE(testsupport::SaveScreenshot(window, shot.name));
            // Closed before the next one is opened, so that each picture shows a single menu.
            ASSERT_TRUE(testsupport::CloseBarMenus(bar));
            testsupport::PumpPending();
        }
        // The window lets go of the document first; its deletion is then carried out by the
        // pending events, while the batch and the document are still in scope.
        window->SetDocument(nullptr);
        window->Destroy();
        testsupport::PumpPending();
    }
    SetMainWindowServices(nullptr);
    UnregisterAllMethods();
    UnregisterCodecs();
}

}  // namespace

namespace {

// The main window over the example photograph with its "New size" pane, in the entry group of pixels
// and print lengths and in the pixel-only one.
class ScreenSelection : public mnFilterDocSelection {
public:
    // Does the same job as ScreensBatch but needs a name of its own: the unnamed namespaces of one
    // source file are a single namespace, so a second class of that name would clash.
    explicit ScreenSelection(FilterDoc* doc)
    {
        auto* items = new PtrList;
        items->Add(doc);
        SetItems(items);
    }
    // Left empty because the selection lives on the test's stack and must not be deleted when the
    // window gives up its views.
    void OnChangedViewList() override {}
};

TEST_F(Screens, MainWindowNewSizePane)
{
    RegisterImageCodecs();
    RegisterShippedMethods(nullptr);
    const struct {
        UnitGroup group;
        const char* name;
    } cases[] = {{GroupPixelAndLength, "main-window-new-size"}, {GroupPixel, "main-window-new-size-pixels"}};
    for (const auto& c : cases) {
        // Set before the window is created, so that its panels are built with this case's units.
        SetUnitChoiceGroup(c.group);
        FilterDoc doc;
        doc.SetCommandProcessor(doc.OnCreateCommandProcessor());
        ASSERT_TRUE(doc.SetSource(MAGNORA_EXAMPLE_IMAGE, wxString()));
        doc.SetMethodByIndex(-1);
        // The size mode is chosen before the width is entered, so that the 1200 pixels are taken
        // in under that mode.
        doc.SetSizeMode(AspectWidthDrives);
        doc.SetPixelWidth(UnitPixels, 1200);
        ScreenSelection selection(&doc);
        auto* window = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
        window->SetDocument(&selection);
        selection.UpdateAllViews();
        ASSERT_TRUE(testsupport::ShowAndWait(window));
        testsupport::PumpPending();
        EXPECT_TRUE(testsupport::SaveScreenshot(window, c.name));
        // Each pass ends with its window detached, destroyed and gone, because the selection and
        // the document of that pass are destroyed right after it.
        window->SetDocument(nullptr);
        window->Destroy();
        testsupport::PumpPending();
    }
    // The last case leaves the pixel-only group in place; this puts back the one the other
    // pictures use.
    SetUnitChoiceGroup(GroupPixelAndLength);
    UnregisterAllMethods();
    UnregisterCodecs();
}

}  // namespace

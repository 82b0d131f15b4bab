// The "New size" pane on real documents: its edits as one table of cases with hand-computed sizes
// (a few checked by ImageMagick's identify on the file the document's own save job writes), bad input,
// filling the fields from one or several documents, the named-size menu of each unit group against
// the built-in table, and the crop adjustment through the real dialog.
#include "appframe/translation.h"
#include "documents/filter_doc_selection.h"
#include "documents/named_sizes.h"
#include "documents/resize_document.h"
#include "documents/resize_job.h"
#include "documents/source_image.h"
#include "foundation/ptr_list.h"
#include "foundation/widgets/unit_ctrl.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/pam_image.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/collapsible_pane.h"
#include "ui/crop_control.h"
#include "ui/crop_window.h"
#include "ui/edit_dimension.h"
#include "ui/main_frame.h"
#include "ui/main_window_services.h"
#include "ui/new_size_panel.h"
#include "ui/size_method_views.h"

#include <gtest/gtest.h>
#include <wx/cmdproc.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::RunTool;

// Drives the size pane over real FilterDoc objects and checks both its widgets and the size text
// each document stores. Most tests run in one order: AddDocument has convert make a PNG and puts
// the document in m_docs, Open builds a selection and a view over those documents, an edit goes in
// through a field, the menu or the view, and Close takes it all down so the next round of a loop
// starts with no documents. PanelServices takes the main window's place and counts the preview
// calls. InlineSaveJob writes a document to disk within the call, so identify can read the result
// at once.
class PanelServices : public MainWindowServices {
public:
    bool IsAutomationSession() override { return automation; }
    void StopPreview() override { ++stops; }
    // The conditional yields one of the two counters itself, not a copy, so the increment lands in
    // the member that matches the flag.
    void SetPreviewEnabled(bool enabled) override { ++(enabled ? enables : disables); }
    wxWindow* GetMainWindow() override { return mainWindow; }

    // Set before the pane is built; the table gives it the opposite of the export flag it passes
    // to Open, so the view and the services agree on the kind of session.
    bool automation = false;
    wxWindow* mainWindow = nullptr;
    int stops = 0, enables = 0, disables = 0;
};

// A selection that supplies its own list of documents (a batch selects at most one).
class TestSelection : public mnFilterDocSelection {
public:
    // Takes a snapshot of the pointers: a document added to the vector later is not in this
    // selection. The list goes to the base class through SetItems, while the documents stay the
    // fixture's to delete.
    explicit TestSelection(const std::vector<FilterDoc*>& docs)
    {
        auto* items = new PtrList;
        for (FilterDoc* doc : docs)
            items->Add(doc);
        SetItems(items);
    }
    // In wxWidgets a document deletes itself in this hook once its last view is gone. Doing
    // nothing here keeps the selection alive until Close deletes it, after the view.
    void OnChangedViewList() override {}
};

// The document's own save job, run inline on this thread.
class InlineSaveJob : public ResizeSaveBase {
public:
    // Reset runs in this constructor's body, where virtual calls already reach the overrides
    // below.
    InlineSaveJob() : ResizeSaveBase(false) { Reset(); }
    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
};

// The first three members have no default, so each use gives them. The flags follow by position:
// {500, 500, 72, true} is a grey source and {0, 0, 0, false, true} one whose file is never made.
struct Source {
    int width;
    int height;
    int ppi;
    bool grey = false;
    bool missing = false;  // a path that does not open
    bool twoWay = false;   // red across, green down: any two regions differ
};

class NewSizePanelTest : public testsupport::WindowTest {
public:
    // The base class goes first because frame() is handed to the services. Services, codecs,
    // methods and named sizes are global registrations that outlast the fixture, so TearDown has
    // to undo each of them.
    void SetUp() override
    {
        WindowTest::SetUp();
        m_services.mainWindow = frame();
        SetMainWindowServices(&m_services);
        RegisterImageCodecs();
        RegisterShippedMethods(nullptr);
        // No extra sizes are passed, which leaves just the built-in table; the menu test asserts
        // that count before it relies on it.
        RegisterNamedSizes(nullptr, 0);
    }
    void TearDown() override
    {
        // An ASSERT that fails in a test returns before that test's own Close, so it is called
        // again here, while the services and registries are still in place. After a finished Close
        // it finds nothing left to delete.
        Close();
        ClearNamedSizes();
        UnregisterAllMethods();
        UnregisterCodecs();
        SetMainWindowServices(nullptr);
        // The table of edits switches this global to pixels only for some cases; putting it back
        // keeps the choice from reaching the next test.
        SetUnitChoiceGroup(GroupPixelAndLength);
        WindowTest::TearDown();
    }

    // Makes the picture, opens it in a new document and adds that to m_docs, which owns it until
    // Close. For a missing source no file is written and SetSource is expected to fail, but the
    // document is kept all the same, so the pane can be opened over it.
    FilterDoc* AddDocument(const Source& source)
    {
        // The counter runs on across Close, so no file name comes back within a test. The crop
        // test rebuilds the newest source's name from m_sources.
        const std::string path = m_dir.File("source" + std::to_string(++m_sources) + ".png");
        if (!source.missing) {
            std::vector<std::string> argv = {"/usr/bin/convert", "-size",
                                             std::to_string(source.width) + "x" + std::to_string(source.height),
                                             source.grey ? "gradient:black-white" : "gradient:red-blue"};
            // Replaces the whole command line. Red grows with x and green with y: in a 600 x 400
            // picture the pixel at (300, 100) has red 0.5 and green 0.25. A crop shifted along
            // either axis therefore has other samples, which a one-way gradient would not show.
            if (source.twoWay)
                argv = {"/usr/bin/convert",  "-size", std::to_string(source.width) + "x" + std::to_string(source.height),
                        "xc:black", "-channel", "R", "-fx", "i/w", "-channel", "G", "-fx", "j/h", "+channel",
                        "-depth", "8"};
            // Colour space, type and depth are spelled out so the file really holds 8-bit grey,
            // which the 2.86 MB case depends on.
            if (source.grey)
                argv.insert(argv.end(), {"-colorspace", "Gray", "-type", "Grayscale", "-depth", "8"});
            // The path has to be the last argument, since convert takes that one as its output
            // file.
            argv.insert(argv.end(), {"-units", "PixelsPerInch", "-density", std::to_string(source.ppi), path});
            const testsupport::ToolResult made = RunTool(argv);
            EXPECT_EQ(0, made.exitCode) << made.out;
        }
        auto* doc = new FilterDoc;
        // In wxWidgets the document manager attaches the command processor. These documents are
        // made without one, so it is done by hand; the crop test later reads the number of
        // commands from it.
        doc->SetCommandProcessor(doc->OnCreateCommandProcessor());
        // Checks both ways: a picture that was made must open, and a missing one must be refused.
        EXPECT_EQ(!source.missing, doc->SetSource(wxString::FromUTF8(path), wxString()));
        m_docs.push_back(doc);
        return doc;
    }

    // The pane over the documents made so far, with the size unit a remembered setting would give.
    void Open(bool exportSession, SizeUnit sizeUnit)
    {
        // Needs all documents of the round in m_docs already, because the selection copies the
        // pointers now.
        m_selection = new TestSelection(m_docs);
        m_view = new mnDestSizeView(frame(), exportSession);
        // Comes before SetDocument and UpdateAllViews, so the first filling of the fields already
        // uses this unit.
        m_view->SetSizeUnit(sizeUnit);
        frame()->SetSizer(new wxBoxSizer(wxVERTICAL));
        frame()->GetSizer()->Add(m_view->GetPanel(), 0, wxEXPAND);
        frame()->Layout();
        m_view->SetDocument(m_selection);
        m_selection->UpdateAllViews();
    }

    // Takes things down from the user to the used: view, panel, selection, documents. It also
    // works without an Open and when called twice, because each pointer is nulled and the vector
    // emptied.
    void Close()
    {
        if (m_view) {
            // Read before the view is deleted, since the panel is reached only through it. The
            // panel is a child of the frame and is destroyed separately below.
            mnDestSizePanel* panel = m_view->GetPanel();
            delete m_view;
            m_view = nullptr;
            // SetSizer deletes the frame's old sizer, so nothing lays out the panel any more when
            // it is destroyed.
            frame()->SetSizer(nullptr);
            if (panel)
                panel->Destroy();
            // Works off events still queued while the selection and the documents exist.
            testsupport::PumpPending();
        }
        // In the settings column test m_view is null and the main window has its own views, so the
        // work of Close starts here.
        delete m_selection;
        m_selection = nullptr;
        for (FilterDoc* doc : m_docs)
            delete doc;
        m_docs.clear();
    }

    // This and the three field accessors go through m_view unchecked, so they are valid only
    // between Open and Close. A pointer taken from them must not be kept for the next round.
    mnDestSizePanel* Panel() const { return m_view->GetPanel(); }
    qmEditDimension* WidthField() const { return Panel()->GetWidthModifier()->GetEditor(); }
    qmEditDimension* HeightField() const { return Panel()->GetHeightModifier()->GetEditor(); }
    qmEditDimension* ResolutionField() const { return Panel()->GetResolutionModifier()->GetEditor(); }

    // What the user's keys do to a field: each text in turn replaces the field's text.
    static void Type(qmEditRange* field, std::initializer_list<const char*> texts)
    {
        for (const char* text : texts) {
            // SetValue sends a text event, unlike ChangeValue, and that event is how the pane
            // hears of the edit. It replaces the whole text, so typing 400 key by key is written
            // as "4", "40", "400".
            field->GetEdit()->SetValue(wxString::FromUTF8(text));
            // Events are handled after each text, as between two key presses, so every
            // intermediate value has its effect before the next one arrives.
            testsupport::PumpPending();
        }
    }

    // The named size chosen from the "..." menu.
    void ChooseNamedSize(const wxString& label)
    {
        // Built for pixels and lengths whatever group the case has set, so a name is looked up in
        // the same menu each time.
        std::unique_ptr<wxMenu> menu(Panel()->BuildNamedSizeMenu(GroupPixelAndLength));
        int id = wxID_NONE;
        // A std::function because the lambda has to call itself for submenus. An item whose id
        // leads to no named size is passed over by the null test.
        std::function<void(wxMenu*)> find = [&](wxMenu* m) {
            for (wxMenuItem* item : m->GetMenuItems()) {
                if (item->IsSubMenu())
                    find(item->GetSubMenu());
                else if (const Dimension* size = GetNamedSize(Panel()->GetNamedSizeIndex(item->GetId())))
                    id = size->GetName() == label ? item->GetId() : id;
            }
        };
        find(menu.get());
        // Returns from this helper only; the calling test goes on, but is marked as failed with
        // the missing label in its message.
        ASSERT_NE(wxID_NONE, id) << label;
        // The menu is never popped up. The command goes straight to the panel, as a click would
        // send it, and the menu stays alive until the handler has returned.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(menu.get());
        Panel()->GetEventHandler()->ProcessEvent(event);
        testsupport::PumpPending();
    }

    // Saves the document with nearest neighbour and reads the file's size and resolution back.
    void SaveAndIdentify(FilterDoc* doc, int& width, int& height, double& ppi, bool setMethod = true)
    {
        const std::string output = m_dir.File("saved" + std::to_string(++m_saves) + ".png");
        m_lastSaved = output;
        // Passing false keeps the method and the settings the caller has put on the document;
        // selecting by index here is only for callers that do not care.
        if (setMethod)
            doc->SetMethodByIndex(FindMethodIndex("nn"));
        doc->SetOutputFile(wxFileName(wxString::FromUTF8(output)));
        doc->SetOutputFormat("png");
        doc->SetFileExistsAction(FileExistsOverwrite);
        InlineSaveJob* job = new InlineSaveJob;
        EXPECT_EQ(0, job->Start(doc, nullptr));
        EXPECT_TRUE(job->GetResult());
        // The result has to be read before this, as the job is gone afterwards.
        job->Delete();
        const testsupport::ToolResult identified =
            RunTool({"/usr/bin/identify", "-units", "PixelsPerInch", "-format", "%w %h %x", output});
        // On failure the three outputs are left untouched, which is why callers start them at 0.
        ASSERT_EQ(0, identified.exitCode) << identified.out;
        width = height = 0;
        ppi = 0;
        // Needs all three numbers; whatever text follows the last one is ignored.
        ASSERT_EQ(3, std::sscanf(identified.out.c_str(), "%d %d %lf", &width, &height, &ppi)) << identified.out;
    }

    PanelServices m_services;
    testsupport::TempDir m_dir;
    // Owns the documents; the selection holds the same pointers without deleting them, so it has
    // to go first.
    std::vector<FilterDoc*> m_docs;
    TestSelection* m_selection = nullptr;
    mnDestSizeView* m_view = nullptr;
    int m_saves = 0;
    int m_sources = 0;
    // The newest file written by SaveAndIdentify, kept so the crop test can compare its pixels.
    std::string m_lastSaved;
};

using Fixture = NewSizePanelTest;

// Every edit of the pane on real documents. Sizes are as the documents store them afterwards, one
// option text per document ("" when nothing is set); the hand computation is in each case's name.
TEST_F(NewSizePanelTest, EditsChangeTheSelectedDocumentsAsTheTableSays)
{
    // Stretch comes first because in that mode both sides are stored as given; where the width
    // drives, the height would follow it instead.
    const auto pixels = [](FilterDoc& d, double w, double h) {
        d.SetSizeMode(AspectStretch);
        d.SetPixelWidth(UnitPixels, w);
        d.SetPixelHeight(UnitPixels, h);
    };
    // The cases fill this by position and leave out the tail they do not need. A new member
    // therefore belongs at the end, with a default that means not checked.
    const struct Case {
        const char* name;
        std::vector<Source> sources;
        UnitGroup group = GroupPixelAndLength;
        bool exportSession = true;
        SizeUnit sizeUnit = UnitPixels;
        std::function<void(FilterDoc&)> setup;
        std::function<void(Fixture&)> act;
        // Compared letter for letter, including the trailing space after each option, and there
        // must be one text for each source.
        std::vector<const char*> sizes;  // per document
        int mode = -1;                   // every document's mode; -1: not checked
        // As the cases use them, item 0 is Constrain, 1 is Stretch and 2 is Crop.
        int aspectItem = -2;             // -2: not checked; -1: no selection
        int adjustShown = -1;            // -1: not checked
        const char* widthText = nullptr;
        const char* label = nullptr;
        // Checked in every case, so a case that expects a disabled pane has to say so.
        bool enabled = true;
        int savedWidth = 0, savedHeight = 0, savedPpi = 0;  // 0: not saved
    } cases[] = {
        {"typing 40 then 400 px on a 400 px source: 400 is what it gives anyway, so it stays unset",
         {{400, 300, 100}}, GroupPixelAndLength, true, UnitPixels, [](FilterDoc& d) { d.SetSizeMode(AspectStretch); },
         [](Fixture& f) { Type(f.WidthField(), {"4", "40", "400"}); }, {""}, 0, 1, 0, "400"},
        {"Stretch: width 1000 px replaces the width and drops only the print width",
         {{400, 300, 100}}, GroupPixelAndLength, true, UnitInch,
         [](FilterDoc& d) {
             // All four sizes are stored at once, so the expected text shows which survive: the
             // height keeps its 600 pixels and its 6 inch, while the 8 inch width would contradict
             // the new 1000 pixels.
             d.SetSizeMode(AspectStretch);
             d.SetValue(DimPixelWidth, UnitPixels, 800);
             d.SetValue(DimPixelHeight, UnitPixels, 600);
             d.SetValue(DimPrintWidth, UnitInch, 8);
             d.SetValue(DimPrintHeight, UnitInch, 6);
         },
         [](Fixture& f) { f.m_view->ApplyValue(DimPixelWidth, UnitPixels, 1000); },
         {"-w 1000pixels -h 600pixels -printh 6inch "}, AspectStretch, 1},
        {"Constrain: width 1000 px leaves the width alone, driving the height",
         {{400, 300, 100}}, GroupPixelAndLength, true, UnitInch,
         [](FilterDoc& d) {
             // The same four sizes as in the Stretch case. Here the height's entries must go as
             // well, since the height now follows the width: 1000 x 300 / 400 = 750 px, which is
             // not stored.
             d.SetSizeMode(AspectWidthDrives);
             d.SetValue(DimPixelWidth, UnitPixels, 800);
             d.SetValue(DimPixelHeight, UnitPixels, 600);
             d.SetValue(DimPrintWidth, UnitInch, 8);
             d.SetValue(DimPrintHeight, UnitInch, 6);
         },
         [](Fixture& f) { f.m_view->ApplyValue(DimPixelWidth, UnitPixels, 1000); }, {"-w 1000pixels "},
         AspectWidthDrives, 0},
        {"300 to 600 ppi: 600 x 400 px become 1200 x 800 px, the print size stays 2 x 1.33 inch",
         {{600, 400, 300}}, GroupPixelAndLength, true, UnitPixels, [&](FilterDoc& d) { pixels(d, 600, 400); },
         [](Fixture& f) { Type(f.ResolutionField(), {"600"}); }, {"-w 1200pixels -h 800pixels -res 600dpi "},
         AspectStretch, -2, -1, "1200", nullptr, true, 1200, 800, 600},
        {"US Letter on a landscape 600 x 400 source: 11 x 8.5 inch, 3300 x 2550 px at its 300 ppi, cropped",
         {{600, 400, 300}}, GroupPixelAndLength, true, UnitPixels, nullptr,
         [](Fixture& f) { f.ChooseNamedSize("US Letter"); }, {"-printw 11inch -printh 8.5inch "}, AspectCrop, 2, 1,
         "11", nullptr, true, 3300, 2550, 300},
        {"Original Size with pixels only: 100 % x 100 %, the width still drives",
         {{400, 300, 100}}, GroupPixel, true, UnitPixels,
         [](FilterDoc& d) {
             // Only the width is set, so the height in the expected text can come from nothing but
             // the menu entry.
             d.SetSizeMode(AspectWidthDrives);
             d.SetValue(DimPixelWidth, UnitPixels, 800);
         },
         [](Fixture& f) { f.ChooseNamedSize("Original Size"); }, {"-w 100% -h 100% "}, AspectWidthDrives, 0, 0},
        {"Constrain to Stretch, 800 px wide: 400 x 300 gets 600 px high, 300 x 300 gets 800",
         {{400, 300, 100}, {300, 300, 100}}, GroupPixelAndLength, true, UnitPixels,
         [](FilterDoc& d) {
             // No height is stored yet. Under Stretch it would no longer follow the width, so the
             // switch has to write it out for each document from its own proportions.
             d.SetSizeMode(AspectWidthDrives);
             d.SetValue(DimPixelWidth, UnitPixels, 800);
         },
         [](Fixture& f) { testsupport::SendChoiceSelection(f.Panel()->GetAspectChoice(), 1); },
         {"-w 800pixels -h 600pixels ", "-w 800pixels -h 800pixels "}, AspectStretch, 1},
        {"fit inside (mode 5) has no item", {{400, 300, 100}}, GroupPixelAndLength, true, UnitPixels,
         [](FilterDoc& d) { d.SetSizeMode(AspectFitInside); }, nullptr, {""}, AspectFitInside, -1},
        {"crop (mode 4) in an automation session has no item", {{400, 300, 100}}, GroupPixelAndLength, false,
         UnitPixels, [](FilterDoc& d) { d.SetSizeMode(AspectCrop); }, nullptr, {""}, AspectCrop, -1},
        {"crop (mode 4) in an export session is the third item, with Adjust", {{400, 300, 100}},
         GroupPixelAndLength, true, UnitPixels, [](FilterDoc& d) { d.SetSizeMode(AspectCrop); }, nullptr, {""},
         AspectCrop, 2, 1},
        {"1000 x 1000 from 8-bit grey counts 3 bytes a pixel: 3000000 bytes = 2.86 MB", {{500, 500, 72, true}},
         GroupPixelAndLength, true, UnitPixels, [&](FilterDoc& d) { pixels(d, 1000, 1000); }, nullptr,
         {"-w 1000pixels -h 1000pixels "}, -1, -2, -1, "1000", "New size (2.86 MB)"},
        {"bad input: a text that is no number changes nothing", {{400, 300, 100}}, GroupPixelAndLength, true,
         UnitPixels, [](FilterDoc& d) { d.SetSizeMode(AspectStretch); },
         [](Fixture& f) { Type(f.WidthField(), {"abc"}); }, {""}, AspectStretch, 1, -1, "abc"},
        {"bad input: 0.5 % resolution typed key by key keeps 800 x 600 px", {{400, 300, 100}},
         GroupPixelAndLength, true, UnitPixels, [&](FilterDoc& d) { pixels(d, 800, 600); },
         [](Fixture& f) {
             // Item 2 has to be percent, which the next line makes sure of. The texts "0" and "0."
             // both stand for zero, so the pixel sizes must survive a zero resolution on the way
             // to 0.5.
             testsupport::SendChoiceSelection(f.Panel()->GetResolutionUnitCtrl(), 2);
             // Leaves only this lambda when it fails; the checks after the edit still run for the
             // case.
             ASSERT_EQ(UnitResolutionPercent, f.Panel()->GetResolutionUnitCtrl()->GetUnit());
             Type(f.ResolutionField(), {"0", "0.", "0.5"});
         },
         {"-w 800pixels -h 600pixels -res 0.5% "}, AspectStretch, 1, -1, "800"},
        {"bad input: 1e12 px is clamped to the largest output side, 30000", {{400, 300, 100}},
         GroupPixelAndLength, true, UnitPixels, [](FilterDoc& d) { d.SetSizeMode(AspectStretch); },
         [](Fixture& f) { Type(f.WidthField(), {"1e12"}); }, {"-w 30000pixels "}, AspectStretch},
        {"bad input: 2,5 inch under de_DE is 2.5 inch", {{400, 300, 100}}, GroupPixelAndLength, true, UnitInch,
         [](FilterDoc& d) { d.SetSizeMode(AspectStretch); },
         [](Fixture& f) {
             // In force only until the lambda ends, so the size text is read under the usual
             // locale again. The middle text "2," is a number broken off after its decimal comma.
             testsupport::ScopedLocale german("de_DE.UTF-8");
             Type(f.WidthField(), {"2", "2,", "2,5"});
         },
         {"-printw 2.5inch "}, AspectStretch},
        {"bad input: a source that failed to open leaves the pane disabled and blank",
         {{0, 0, 0, false, true}}, GroupPixelAndLength, true, UnitPixels, nullptr, nullptr, {""}, -1, -2, 0, "",
         "New size", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unit group and the kind of session must be set before Open builds the pane.
        SetUnitChoiceGroup(c.group);
        m_services.automation = !c.exportSession;
        for (const Source& source : c.sources) {
            FilterDoc* doc = AddDocument(source);
            if (c.setup)
                c.setup(*doc);
            // The setup changes the document directly, so the crop's proportions are brought into
            // line with its output size before the pane reads them.
            doc->UpdateCropAspect();
        }
        Open(c.exportSession, c.sizeUnit);
        // Cases without an edit check only how the pane is filled on opening.
        if (c.act)
            c.act(*this);
        testsupport::PumpPending();
        // Fatal because the loop below indexes both lists with the same i.
        ASSERT_EQ(c.sizes.size(), m_docs.size());
        for (size_t i = 0; i < m_docs.size(); ++i) {
            // The qualified call takes the text of the size settings alone, whatever FilterDoc
            // itself may define under that name.
            EXPECT_EQ(std::string(c.sizes[i]), m_docs[i]->mnSizeSettings::ToCommandLine().utf8_string()) << "document " << i;
            if (c.mode >= 0) {
                EXPECT_EQ(c.mode, int(m_docs[i]->GetSizeMode())) << "document " << i;
            }
        }
        if (c.aspectItem != -2) {
            EXPECT_EQ(c.aspectItem, Panel()->GetAspectChoice()->GetSelection());
        }
        if (c.adjustShown != -1) {
            EXPECT_EQ(bool(c.adjustShown), Panel()->GetAdjustButton()->IsShown());
        }
        if (c.widthText) {
            EXPECT_EQ(std::string(c.widthText), WidthField()->GetEdit()->GetValue().utf8_string());
        }
        if (c.label) {
            EXPECT_EQ(std::string(c.label), Panel()->GetPane()->GetLabel().utf8_string());
        }
        EXPECT_EQ(c.enabled, Panel()->IsEnabled());
        // The width stands for all three saved values, and only the first document is saved.
        if (c.savedWidth) {
            int width = 0, height = 0;
            double ppi = 0;
            SaveAndIdentify(m_docs[0], width, height, ppi);
            EXPECT_EQ(c.savedWidth, width);
            EXPECT_EQ(c.savedHeight, height);
            // PNG keeps resolution in whole pixels per metre: 300 ppi is stored as 11811, which
            // reads back as 299.9994, so an exact comparison would fail.
            EXPECT_NEAR(c.savedPpi, ppi, 0.01);
        }
        // SetUp runs once for the whole table, so each case has to clear its own documents;
        // otherwise the next Open would select them too.
        Close();
    }
}

// The preview rests while the documents change: off and stopped before, on again after.
TEST_F(NewSizePanelTest, AnEditPausesThePreview)
{
    AddDocument({400, 300, 100});
    Open(true, UnitPixels);
    // One text is one edit. The counters start at 0 with the fixture, so the three checks also
    // prove that opening the pane leaves the preview alone.
    Type(WidthField(), {"640"});
    EXPECT_EQ(1, m_services.disables);
    EXPECT_EQ(1, m_services.stops);
    EXPECT_EQ(1, m_services.enables);
}

// The field being typed keeps its text; documents that differ blank their fields and the shared unit
// choice; a value typed into the blank field goes to every document.
TEST_F(NewSizePanelTest, FillingTheFields)
{
    AddDocument({400, 300, 100});
    Open(true, UnitPixels);
    // "0800" and 800 are the same number, so a pane that refilled the active field from the
    // document would turn the text into "800".
    Type(WidthField(), {"0", "08", "080", "0800"});
    EXPECT_EQ("0800", WidthField()->GetEdit()->GetValue());
    EXPECT_EQ("-w 800pixels ", m_docs[0]->mnSizeSettings::ToCommandLine());
    Close();

    FilterDoc* first = AddDocument({400, 300, 100});
    FilterDoc* second = AddDocument({300, 300, 100});
    first->SetSizeMode(AspectStretch);
    second->SetSizeMode(AspectStretch);
    // The two widths differ in value and in unit, 800 pixels against 50 percent, so neither the
    // field nor the unit choice has a common answer.
    first->SetPixelWidth(UnitPixels, 800);
    second->SetPixelWidth(UnitPixelPercent, 50);
    Open(true, UnitPixels);
    EXPECT_EQ("", WidthField()->GetEdit()->GetValue());
    EXPECT_EQ("", HeightField()->GetEdit()->GetValue());
    EXPECT_EQ(UnitNone, Panel()->GetSizeUnitCtrl()->GetUnit());
    // The mode is the one setting the two documents share here, so it stays selected while the
    // rest is blank.
    EXPECT_EQ(1, Panel()->GetAspectChoice()->GetSelection());
    // The unit choice is blank at this point, yet the number must reach both documents as pixels
    // and replace the second one's percentage.
    Type(WidthField(), {"6", "64", "640"});
    EXPECT_EQ("-w 640pixels ", first->mnSizeSettings::ToCommandLine());
    EXPECT_EQ("-w 640pixels ", second->mnSizeSettings::ToCommandLine());

    // Modes that differ select no coupling.
    second->SetSizeMode(AspectCrop);
    // The mode was changed on the document directly, so the pane has to be told to fill itself
    // again.
    m_selection->UpdateAllViews();
    EXPECT_EQ(wxNOT_FOUND, Panel()->GetAspectChoice()->GetSelection());
}

// The menu of each unit group against the built-in table: its groups as submenus, its entries each
// once with the table's menu text and no separator at the start, the end or twice in a row; the
// percent-square entry in every group; each item id mapped to its entry.
TEST_F(NewSizePanelTest, NamedSizeMenuOfEachGroup)
{
    // Fatal, because the counts below are taken from this same table.
    ASSERT_EQ(kBuiltInNamedSizeCount, GetNamedSizeCount());
    AddDocument({400, 300, 100});
    Open(true, UnitPixels);
    for (UnitGroup group : {GroupPixel, GroupLength, GroupPixelAndLength}) {
        SCOPED_TRACE(group);
        // What the table holds for the group.
        int entries = 0, groups = 0;
        // Stays -1 if the table has no such entry, which the assertion after the loop catches.
        int64_t percentSquare = -1;
        for (int64_t i = 0; i < GetNamedSizeCount(); ++i) {
            const Dimension* size = GetNamedSize(i);
            if (size->IsSeparator() || size->IsGroupCloser())
                continue;
            // An opener is judged by its own unit and adds one expected submenu; its entries are
            // judged one by one, each by its own unit.
            const bool inGroup = IsUnitInGroup(size->GetUnit(), group);
            if (size->IsGroupOpener())
                groups += inGroup;
            else if (inGroup || IsPercentSquare(*size))
                ++entries;
            // Openers are left out, because they become submenus and their index never gets into
            // the set of seen entries.
            if (!size->IsGroupOpener() && IsPercentSquare(*size))
                percentSquare = i;
        }
        ASSERT_GE(percentSquare, 0);

        std::unique_ptr<wxMenu> menu(Panel()->BuildNamedSizeMenu(group));
        int items = 0, submenus = 0;
        std::set<int64_t> seen;
        // The separator rules are checked afresh for each menu, since every submenu has a start
        // and an end of its own.
        std::function<void(wxMenu*)> walk = [&](wxMenu* m) {
            const wxMenuItemList& list = m->GetMenuItems();
            // Leaves the lambda for an empty menu, where the first and last items read next do not
            // exist.
            ASSERT_FALSE(list.empty());
            EXPECT_FALSE(list.GetFirst()->GetData()->IsSeparator());
            EXPECT_FALSE(list.GetLast()->GetData()->IsSeparator());
            bool previousSeparator = false;
            for (wxMenuItem* item : list) {
                if (item->IsSeparator()) {
                    EXPECT_FALSE(previousSeparator);
                    previousSeparator = true;
                    continue;
                }
                previousSeparator = false;
                if (item->IsSubMenu()) {
                    ++submenus;
                    walk(item->GetSubMenu());
                    continue;
                }
                ++items;
                const int index = Panel()->GetNamedSizeIndex(item->GetId());
                const Dimension* size = GetNamedSize(index);
                ASSERT_NE(nullptr, size) << item->GetItemLabel();
                EXPECT_EQ(size->GetLabel(), item->GetItemLabel());
                EXPECT_TRUE(IsUnitInGroup(size->GetUnit(), group) || IsPercentSquare(*size));
                // insert reports false for an index already in the set, which means the entry is
                // in the menu twice.
                EXPECT_TRUE(seen.insert(index).second);
            }
        };
        walk(menu.get());
        // No entry came twice and each belongs to the group, so equal counts mean that none is
        // missing.
        EXPECT_EQ(entries, items);
        EXPECT_EQ(groups, submenus);
        EXPECT_EQ(1u, seen.count(percentSquare));
    }
    // Ids of no named size are passed on.
    EXPECT_EQ(-1, Panel()->GetNamedSizeIndex(wxID_OK));
}

// "Adjust..." opens the crop dialog at three quarters of the main window, centred, on the crop as the
// user sees the quarter-turned source; OK stores the choice without an undo entry, Cancel changes nothing.
TEST_F(NewSizePanelTest, AdjustCropOnAQuarterTurnedSource)
{
    frame()->SetSize(1000, 800);
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Source source{600, 400, 300};
        // A one-way gradient would make some shifted crops look alike; the pixel comparison at the
        // end needs every position to differ.
        source.twoWay = true;
        FilterDoc* doc = AddDocument(source);
        // Turned before the pane opens, so the named size is already chosen for the upright
        // picture.
        doc->GetSourceImage().GetTransform().SetFlipRotate(false, 90.0f);
        Open(true, UnitPixels);
        ChooseNamedSize("US Letter");
        // The turned source is 400 x 600: US Letter stands upright, 8.5 x 11 inch.
        EXPECT_EQ("-printw 8.5inch -printh 11inch ", doc->mnSizeSettings::ToCommandLine());
        ASSERT_TRUE(Panel()->GetAdjustButton()->IsShown());
        ImageTransform& transform = doc->GetSourceImage().GetTransform();
        // Copies taken before the dialog, as the transform reference keeps following the document.
        const IxaRectD before = transform.GetRelativeRect();
        const IxaRect cropBefore = transform.GetCropRect();

        // Full width, starting at the top: 400 x 11 / 8.5 = 517.6 of 600 rows, a height of 0.863.
        // It has the proportions of US Letter but not the centred position, so OK must visibly
        // move the crop.
        IxaRectD shown, chosen(0.0, 0.0, 1.0, 400.0 * 11.0 / 8.5 / 600.0);
        wxSize dialogSize;
        wxPoint dialogCentre;
        {
            testsupport::ModalDialogScript script([&](wxDialog* dialog) {
                auto* crop = dynamic_cast<CropWindow*>(dialog);
                // An ASSERT cannot be used in a lambda that returns a value, hence the expectation
                // followed by an early return.
                EXPECT_NE(nullptr, crop);
                if (!crop)
                    return int(wxID_CANCEL);
                // This callback runs after the surrounding lambda has returned, so crop is
                // captured by value. The variables it fills belong to the test body and are still
                // there.
                testsupport::RunWhenShown(crop, [&, crop] {
                    dialogSize = crop->GetSize();
                    const wxRect r = crop->GetScreenRect();
                    dialogCentre = wxPoint(r.x + r.width / 2, r.y + r.height / 2);
                    // Read before the next line overwrites it: this is the crop the dialog opened
                    // with.
                    shown = crop->GetCropControl()->GetSelection();
                    crop->GetCropControl()->SetSelection(chosen);
                    testsupport::SendButtonClick(ok ? crop->GetOkButton() : crop->GetCancelButton());
                });
                // The dialog goes on to be shown, so the callback above gets its turn and presses
                // the button.
                return int(wxID_NONE);
            });
            // The dialog is modal, so this call returns only after it has closed; the captured
            // values are complete from here on.
            testsupport::SendButtonClick(Panel()->GetAdjustButton());
            EXPECT_EQ(1, script.entered());
        }
        // Three quarters of the 1000 x 800 set at the top of the test.
        EXPECT_EQ(wxSize(750, 600), dialogSize);
        const wxRect main = frame()->GetScreenRect();
        EXPECT_NEAR(main.x + main.width / 2, dialogCentre.x, 2);
        EXPECT_NEAR(main.y + main.height / 2, dialogCentre.y, 2);
        // Upright 400 x 600 narrowed to 8.5 : 11 is 400 x 517.6, centred: 0.069 from the top.
        EXPECT_NEAR(0.0, shown.x, 1e-3);
        EXPECT_NEAR(1.0, shown.width, 1e-3);
        // The tolerance is a little under two rows, 0.003 x 600 = 1.8, because a crop in whole
        // pixels cannot meet 517.6 exactly.
        EXPECT_NEAR(400.0 * 11.0 / 8.5 / 600.0, shown.height, 3e-3);
        EXPECT_NEAR((1.0 - shown.height) / 2, shown.y, 3e-3);
        // Counts from the document's creation, so the choice of the named size must not have left
        // an entry either.
        EXPECT_EQ(0u, doc->GetCommandProcessor()->GetCommands().GetCount());
        const IxaRectD after = transform.GetRelativeRect();
        if (ok) {
            // The stored crop lies along the unturned image, the chosen one along the picture as
            // displayed; mapping it back makes the two comparable.
            const IxaRectD back = transform.MapRect(after, 0);
            EXPECT_NEAR(chosen.y, back.y, 1e-9);
            EXPECT_NEAR(chosen.height, back.height, 1e-9);
            // The crop moved to the displayed top, which the turn puts at the stored image's left.
            EXPECT_NE(cropBefore.x, transform.GetCropRect().x);
            // Saved at the crop's own pixel size with nearest neighbour, the file is ImageMagick's
            // crop of the top of the turned picture.
            const SourceImageSize cropped = doc->GetSourceImage().GetCroppedSize();
            // With the output as large as the crop, nearest neighbour copies each pixel unchanged,
            // so the samples can be compared exactly.
            doc->SetPixelWidth(UnitPixels, cropped.width);
            doc->SetPixelHeight(UnitPixels, cropped.height);
            doc->UpdateCropAspect();
            doc->SetMethodByIndex(FindMethodIndex("nn"));
            // Belongs to the method selected on the line above, which is why SaveAndIdentify is
            // told below not to select one again.
            ASSERT_TRUE(doc->GetMethod()->SetSettingsFromText("-nousm"));
            int width = 0, height = 0;
            double ppi = 0;
            SaveAndIdentify(doc, width, height, ppi, false);
            EXPECT_EQ(cropped.width, width);
            EXPECT_EQ(cropped.height, height);
            const std::string region = std::to_string(cropped.width) + "x" + std::to_string(cropped.height) + "+0+0";
            // Runs a command that writes a PPM to its output and parses that. Two failed runs
            // would give two equal empty images, but the expectations in here have then already
            // failed the test.
            const auto decode = [](const std::vector<std::string>& argv) {
                pam::Image image;
                std::string error;
                const testsupport::ToolResult run = RunTool(argv);
                EXPECT_EQ(0, run.exitCode);
                EXPECT_TRUE(pam::Parse(run.out, image, error)) << error;
                return image;
            };
            const std::string turned = m_dir.File("source" + std::to_string(m_sources) + ".png");
            // The turn comes before the crop because the region is counted in the displayed
            // picture; +repage drops the offset that the crop leaves on the canvas.
            const pam::Image expected = decode({"/usr/bin/convert", turned, "-rotate", "90", "-crop", region,
                                                "+repage", "-depth", "8", "ppm:-"});
            const pam::Image written = decode({"/usr/bin/convert", m_lastSaved, "-depth", "8", "ppm:-"});
            EXPECT_TRUE(expected.samples == written.samples);
            // The crop the dialog started from, centred, is another picture: the comparison tells them apart.
            const pam::Image centred = decode({"/usr/bin/convert", turned, "-rotate", "90", "-crop",
                                               std::to_string(cropped.width) + "x" + std::to_string(cropped.height) +
                                                   "+0+" + std::to_string(cropBefore.x),
                                               "+repage", "-depth", "8", "ppm:-"});
            // The stored image's x axis runs down the turned picture, so cropBefore.x serves as
            // the row offset: about (600 - 517.6) / 2 = 41.
            EXPECT_FALSE(centred.samples == written.samples);
        } else {
            // Compared without tolerance: after Cancel these must be the same numbers, not ones
            // recalculated to nearly the same.
            EXPECT_EQ(before.x, after.x);
            EXPECT_EQ(before.y, after.y);
            EXPECT_EQ(before.width, after.width);
            EXPECT_EQ(before.height, after.height);
        }
        // The crop's proportions are the output's again once the dialog is gone.
        EXPECT_NEAR(8.5 / 11.0, transform.GetAspectRatio(), 1e-3);
        // The second round needs a new document, with an untouched crop and an empty command
        // history.
        Close();
    }
}

// The main window's settings column is as wide as its widest panel wants, whenever that panel's page
// appears: every method row's number field shows its whole text and its slider keeps its width, and
// the small buttons in the pane headers show their "..." in full, in both kinds of session.
TEST_F(NewSizePanelTest, TheSettingsColumnGivesEveryMethodRowItsWidth)
{
    for (bool automation : {false, true}) {
        SCOPED_TRACE(automation ? "automation" : "export");
        m_services.automation = automation;
        FilterDoc* doc = AddDocument({90, 60, 150});
        doc->SetMethodByIndex(-1);
        // Open is not used here and m_view stays null, because the main window brings its own size
        // view.
        m_selection = new TestSelection(m_docs);
        auto* window = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
        ASSERT_TRUE(testsupport::ShowAndWait(window));
        // The image arrives once the window is up, as a file opened at start-up does.
        window->SetDocument(m_selection);
        m_selection->UpdateAllViews();
        testsupport::PumpPending();

        int fields = 0, sliders = 0, headerButtons = 0;
        std::function<void(wxWindow*)> check = [&](wxWindow* w) {
            // A hidden window ends the descent, so nothing inside a collapsed or hidden part is
            // measured or counted.
            if (!w->IsShownOnScreen())
                return;
            if (auto* field = dynamic_cast<qmEditRange*>(w)) {
                ++fields;
                const wxString text = field->GetEdit()->GetValue();
                EXPECT_GE(field->GetSize().x, field->GetBestSize().x) << text;
                // The edit's inner width is measured against the text itself, since a field can
                // have its full size and still cut off its number.
                EXPECT_GE(field->GetEdit()->GetClientSize().x, field->GetEdit()->GetTextExtent(text).x) << text;
            } else if (auto* slider = dynamic_cast<wxSlider*>(w)) {
                ++sliders;
                EXPECT_GE(slider->GetSize().x, slider->GetBestSize().x);
            } else if (auto* button = dynamic_cast<wxButton*>(w); button && button->GetLabel() == "...") {
                ++headerButtons;
                EXPECT_GE(button->GetSize().x, button->GetBestSize().x);
            }
            for (wxWindow* child : w->GetChildren())
                check(child);
        };
        check(window->GetMethodView()->GetPanel());
        check(window->GetSizeView()->GetPanel());
        // Guards against passing for the wrong reason: with nothing visible, none of the width
        // checks would have run.
        EXPECT_GT(fields, 3);
        EXPECT_GT(sliders, 3);
        EXPECT_EQ(2, headerButtons);
        // The window lets go of the selection before Close deletes it.
        window->SetDocument(nullptr);
        window->Destroy();
        // Destroy on a top-level window only schedules its deletion in wxWidgets. Handling pending
        // events lets it really go before the documents do.
        testsupport::PumpPending();
        Close();
    }
}

}  // namespace

// The host run inside a "Do It" of the simulated host: the save loop's host steps installed for the
// call only and each played into the host (canvas, layer and channel selections, the host's own
// transform, finish and guides, a refused call not escaping); the layer and channel documents the run
// makes (indices, source names, an unprocessable layer left empty, absolute sizes turned into the
// job scale, a layer the host image cannot give left out); and the run's end: completed and recorded
// when the batch saved, left published (the host hears a cancel) when it did not.
#include "app/host_calls.h"
#include "app/app_startup.h"
#include "app/batch_document.h"
#include "app/host_session.h"
#include "app/veltra_app.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "document_host.h"
#include "documents/host_layer_document.h"
#include "documents/image_caches.h"
#include "documents/resize_document.h"
#include "host/document_geometry.h"
#include "host/host_entry_points.h"
#include "host/save_host_steps.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "image/pixel_row.h"
#include "platform/simhost/sim_objects.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- A host image codec for the test: the job's layer as a flat picture --------------------------

// Layer indices whose pixels the test codec refuses to give.
std::set<int32_t> s_unreadableLayers;

int32_t CurrentHostLayer()
{
    const AutomationFilterData* context = GetPublishedAutomationContext();
    return context ? context->currentLayerIndex : -1;
}

class TestHostImageDecoder : public FormatDecoder {
public:
    bool Open(int flags) override
    {
        if (flags == kOpenProbe)
            return true;
        if (!IsWholeDocumentJob() && s_unreadableLayers.count(CurrentHostLayer()))
            return ReportError(-2, "layer refused");
        const IxaRect source = GetJobSourceRect();
        const bool layer = !IsWholeDocumentJob() && source.width > 0 && source.height > 0;
        SetImageInfoAndDpi(layer ? source.width : 64, layer ? source.height : 48, PixelFormat(PixelLayoutRGB8), 72, 72);
        return true;
    }
    bool ReadRows(int, PixelRow& row) override
    {
        std::memset(row.GetData(), 100, size_t(row.GetByteCount()));
        return true;
    }
};

class TestHostImageCodec : public FormatCodec {
public:
    bool IsInternal() const override { return true; }
    string GetName() const override { return "Plugin"; }
    string GetExtension() const override { return "plugin"; }
    FormatDecoder* CreateDecoder() const override { return new TestHostImageDecoder(); }
};

FormatCodec* MakeTestHostImageCodec()
{
    return new TestHostImageCodec();
}

// The application as the host run sees it, with the batch's saving replaced by a scripted answer.
class HostRunApp : public Mnp2App {
public:
    bool StartBatch() override
    {
        ++startedBatches;
        startedItems = GetBatch() ? GetBatch()->GetItemCount() : 0;
        return batchSaves;
    }
    bool batchSaves = true;
    int startedBatches = 0;
    uint64_t startedItems = 0;
};

// What the test does inside the call, with the application made and its batch holding the host image
// as the current document.
std::function<void(HostRunApp&)> s_inside;

void RunInsideWith(HostRunApp& app)
{
    // The application's own start-up would register these; the run's application ends them again.
    // The test's host image stands in for the bridge's codec, which the host calls would register.
    const HostCalls installed = GetHostCalls();
    HostCalls withoutHostCodec = installed;
    withoutHostCodec.createHostCodec = nullptr;
    SetHostCalls(withoutHostCodec);
    InitJobEnvironment();
    SetHostCalls(installed);
    RegisterCodec(MakeTestHostImageCodec);
    auto* batch = new BatchDoc();
    app.SetBatch(batch);
    // The host image opens as the whole document, as the application's opening asks for it.
    SelectJobLayer(-1, false);
    auto* current = new FilterDoc();
    EXPECT_TRUE(current->SetSource("plugin", "plugin"));
    current->SetMethodByIndex(-1);
    batch->SetCurrentDoc(current, true);
    if (s_inside)
        s_inside(app);
}

// The application makes itself the toolkit's while it exists, as the entry's would; whatever was the
// toolkit's application before comes back afterwards.
void RunInside()
{
    wxAppConsole* previous = wxApp::GetInstance();
    {
        HostRunApp app;
        RunInsideWith(app);
    }
    wxApp::SetInstance(previous);
}

std::vector<std::string> SourceNames(BatchDoc& batch)
{
    std::vector<std::string> names;
    for (uint64_t i = 0; i < batch.GetItemCount(); ++i)
        names.push_back(batch.GetItem(i)->GetFilename().utf8_string());
    return names;
}

class HostRunTest : public ::testing::Test {
protected:
    HostRunTest() : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {
        SetApplicationRunner(RunInside);
        m_options.bridgeInstalled = true;
    }
    ~HostRunTest() override
    {
        s_inside = nullptr;
        s_unreadableLayers.clear();
        SetApplicationRunner(nullptr);
        ReleaseJobEnvironment();
        GetCachedImageList().SetMaxBytes(CachedImageList::kDefaultMaxBytes);
        SetJobScale(100, 100);
        SelectJobLayer(-1, false);
        EXPECT_EQ(GetPublishedAutomationContext(), nullptr);
        EXPECT_EQ(BatchDoc::GetLiveCount(), 0);
    }

    // Plays "Do It" on the document with `inside` run in the application's place; the plays of the
    // call's run (after the document was read) are kept in m_plays.
    HostError DoIt(const std::string& document, std::function<void(HostRunApp&, DocumentHost&)> inside)
    {
        DocumentHost host(document, m_options);
        HostActionParameters parameters{0, 1, nullptr};
        HostAutomationMessage message{host.Host().Basic(), host.Host().PluginRef(), &parameters};
        s_inside = [&](HostRunApp& app) {
            host.Plays();
            inside(app, host);
            m_plays = host.Plays();
        };
        const HostError result = AutoPluginMain("PS Photoshop", "Do It", &message);
        s_inside = nullptr;
        m_recorded.clear();
        if (parameters.descriptor) {
            for (const auto& entry : parameters.descriptor->entries)
                m_recorded.push_back(simhost::CodeText(entry.first));
            host.Host().Descriptors().Free(parameters.descriptor);
        }
        m_recordInfo = parameters.recordInfo;
        return result;
    }

    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
    simhost::SimOptions m_options;
    std::vector<std::string> m_plays;
    std::vector<std::string> m_recorded;
    uint32_t m_recordInfo = 0;
};

std::string SelectLayerPlay(int index)
{
    return "play 'slct' {'null' obj ('Lyr ' index " + std::to_string(index) + ")}";
}
std::string SelectChannelPlay(int index, bool extend)
{
    return "play 'slct' {'null' obj ('Chnl' index " + std::to_string(index) + ")" +
           (extend ? ", 'Extd' bool yes}" : "}");
}
bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

// No background, two layers (the second a text layer) and two alpha channels after the colour ones.
const char kLayeredDocument[] =
    "size 64 48\nresolution 72\nbackground no\n"
    "layer name=\"Photo\" bounds=0,0,32,24\nlayer name=\"Sky\" bounds=8,8,16,12\n"
    "channel name=\"Mask\" alpha=yes\nchannel name=\"Edge\" alpha=yes\ntarget 1\n";

}  // namespace

// ---- The save loop's host steps -------------------------------------------------------------------

TEST_F(HostRunTest, TheHostStepsAreInstalledForTheCallOnly)
{
    bool installed = false, session = false;
    EXPECT_EQ(DoIt("size 64 48\n",
                   [&](HostRunApp&, DocumentHost&) {
                       installed = dynamic_cast<HostSaveSteps*>(&GetSaveHostSteps()) != nullptr;
                       session = GetSaveHostSteps().IsAutomationSession();
                       PublishAutomationContext(nullptr);
                   }),
              kHostNoError);
    EXPECT_TRUE(installed);
    EXPECT_TRUE(session);
    EXPECT_EQ(dynamic_cast<HostSaveSteps*>(&GetSaveHostSteps()), nullptr);
    EXPECT_FALSE(GetSaveHostSteps().IsAutomationSession());
}

// Each step as the save loop takes it, played into the host on the published context.
TEST_F(HostRunTest, EachHostStepPlaysIntoTheHost)
{
    const char* document = "size 100 80\nresolution 72\nlayer name=\"Background\"\n"
                           "layer name=\"Left\" bounds=-20,10,50,30\nlayer name=\"Title\" bounds=10,10,20,5 kind=text\n"
                           "layer name=\"Note\" bounds=40,10,20,5 kind=text\n"
                           "channel name=\"Mask\" alpha=yes\nguide 40 pixels horizontal\ntarget 1\n";
    struct Step {
        const char* what;
        std::function<void(SaveHostSteps&)> run;
        std::vector<std::string> starts;  // each play's beginning, in order
    };
    std::vector<Step> steps = {
        {"canvas before the first item", [](SaveHostSteps& s) { s.ResizeCanvasToTarget(); },
         {"play 'CnvS'", "play 'CnvS'"}},
        {"a layer's item", [](SaveHostSteps& s) {
             EXPECT_EQ(s.SelectJobLayer(1, true).x, 100);
             s.SelectColorChannels();
         },
         {SelectLayerPlay(1), SelectChannelPlay(1, false), SelectChannelPlay(2, true), SelectChannelPlay(3, true)}},
        {"two unprocessable layers in a row", [](SaveHostSteps& s) {
             for (int layer : {2, 3}) {
                 s.SelectJobLayer(layer, true);
                 s.TransformCurrentLayer();
             }
         },
         {SelectLayerPlay(2), "play 'Trnf'", SelectLayerPlay(3), "play 'Trnf'"}},
        {"an alpha channel's item", [](SaveHostSteps& s) {
             s.SelectJobLayer(0, true);
             s.SelectAlphaChannel(3);
         },
         {SelectLayerPlay(0), SelectChannelPlay(4, false)}},
        {"finish and guides after the last item", [](SaveHostSteps& s) {
             s.FinishDocumentResize();
             s.ScaleGuides();
         },
         {"play 'CnvS'", "play 'CnvS'", "play 'ImgS'", "play 'Dlt '", "play 'Mk  '"}},
    };
    EXPECT_EQ(DoIt(document,
                   [&](HostRunApp&, DocumentHost& host) {
                       AutomationFilterData* context = GetPublishedAutomationContext();
                       ASSERT_NE(context, nullptr);
                       SetJobScale(200, 200);
                       context->ComputeResizeGeometry(2, 2, 144);
                       for (const Step& step : steps) {
                           SCOPED_TRACE(step.what);
                           step.run(GetSaveHostSteps());
                           const std::vector<std::string> plays = host.Plays();
                           ASSERT_EQ(plays.size(), step.starts.size()) << testing::PrintToString(plays);
                           for (size_t i = 0; i < plays.size(); ++i)
                               EXPECT_TRUE(StartsWith(plays[i], step.starts[i])) << plays[i];
                       }
                       PublishAutomationContext(nullptr);
                   }),
              kHostNoError);
}

// A host that refuses every selection and canvas change: each step ends quietly, and the job's
// target size still comes from the geometry.
TEST_F(HostRunTest, RefusedHostCallsEndOnlyTheirStep)
{
    m_options.refuse["CnvS"] = -50;
    m_options.refuse["Trnf"] = -52;
    m_options.refuse["ImgS"] = -53;
    m_options.refuse["slct"] = -51;
    EXPECT_EQ(DoIt(kLayeredDocument,
                   [&](HostRunApp&, DocumentHost&) {
                       GetPublishedAutomationContext()->ComputeResizeGeometry(2, 2, 144);
                       SaveHostSteps& steps = GetSaveHostSteps();
                       steps.ResizeCanvasToTarget();
                       EXPECT_EQ(steps.SelectJobLayer(2, true).x, 32);
                       steps.TransformCurrentLayer();
                       steps.SelectColorChannels();
                       steps.SelectAlphaChannel(3);
                       steps.FinishDocumentResize();
                       steps.ScaleGuides();
                       PublishAutomationContext(nullptr);
                   }),
              kHostNoError);
    // Outside a call the steps have no context and touch nothing.
    SaveHostSteps& none = GetSaveHostSteps();
    EXPECT_EQ(none.SelectJobLayer(1, true).x, 0);
    HostSaveSteps unpublished;
    EXPECT_EQ(unpublished.SelectJobLayer(1, true).x, 0);
    unpublished.ResizeCanvasToTarget();
    unpublished.FinishDocumentResize();
}

// ---- The layer and channel documents --------------------------------------------------------------

TEST_F(HostRunTest, LayersFromTheFirstThenAlphaChannelsNumberedAmongThemselves)
{
    std::vector<std::string> names, plays;
    std::vector<int> layers, channels;
    EXPECT_EQ(DoIt(kLayeredDocument,
                   [&](HostRunApp& app, DocumentHost& host) {
                       app.AddLayerJobs(GetPublishedAutomationContext(), app.GetBatch());
                       plays = host.Plays();
                       BatchDoc& batch = *app.GetBatch();
                       names = SourceNames(batch);
                       for (uint64_t i = 0; i < batch.GetItemCount(); ++i) {
                           auto* item = dynamic_cast<qmPsFilterDoc*>(batch.GetItem(i));
                           ASSERT_NE(item, nullptr);
                           EXPECT_TRUE(item->m_processable);
                           EXPECT_EQ(item->GetInputFormat(), "plugin");
                           EXPECT_EQ(item->GetOwner(), &batch);
                           layers.push_back(item->m_layerIndex);
                           channels.push_back(item->m_alphaChannel);
                       }
                       EXPECT_TRUE(batch.IsModified());
                       PublishAutomationContext(nullptr);
                   }),
              kHostNoError);
    EXPECT_EQ(names, (std::vector<std::string>{"1:Photo", "2:Sky", "0:Alpha channel 1", "0:Alpha channel 2"}));
    EXPECT_EQ(layers, (std::vector<int>{1, 2, 0, 0}));
    EXPECT_EQ(channels, (std::vector<int>{-1, -1, 3, 4}));
    // Each item's layer is selected in the host with its channels: the colour channels for a layer,
    // the one alpha channel for a channel.
    const std::vector<std::string> colour{SelectChannelPlay(1, false), SelectChannelPlay(2, true),
                                          SelectChannelPlay(3, true)};
    // After each layer's selection the bridge is asked whether it can filter that layer.
    const std::string probe = "play 'bridge' command 'Pgla'";
    std::vector<std::string> expected{SelectLayerPlay(1), probe};
    expected.insert(expected.end(), colour.begin(), colour.end());
    expected.insert(expected.end(), {SelectLayerPlay(2), probe});
    expected.insert(expected.end(), colour.begin(), colour.end());
    // Channels are read with layer 0 selected, which a document without a background does not have.
    const std::string noBackground = SelectLayerPlay(0) + ": no such object";
    expected.insert(expected.end(), {noBackground, probe, SelectChannelPlay(4, false), noBackground, probe,
                                     SelectChannelPlay(5, false)});
    EXPECT_EQ(plays, expected);
}

TEST_F(HostRunTest, WhatEachLayerGives)
{
    const struct {
        const char* what;
        const char* document;
        std::set<int32_t> unreadable;
        std::vector<std::string> names;  // "" for an empty document the host scales itself
        std::vector<bool> processable;
    } cases[] = {
        {"a text layer between two pixel layers",
         "size 64 48\nlayer name=\"Background\"\nlayer name=\"Title\" bounds=1,1,9,9 kind=text\n"
         "layer bounds=3,4,20,10\ntarget 1\n",
         {}, {"0:Background", "", "2:Layer"}, {true, false, true}},
        {"a layer the host image cannot give is left out",
         "size 64 48\nbackground no\nlayer name=\"A\" bounds=0,0,8,8\nlayer name=\"B\" bounds=0,0,8,8\n"
         "channel name=\"Mask\" alpha=yes\ntarget 1\n",
         {1}, {"2:B", "0:Alpha channel 1"}, {true, true}},
        {"a background without layers", "size 64 48\nlayer name=\"Background\"\n", {}, {"0:Background"}, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_unreadableLayers = c.unreadable;
        std::vector<std::string> names;
        std::vector<bool> processable;
        EXPECT_EQ(DoIt(c.document,
                       [&](HostRunApp& app, DocumentHost&) {
                           app.AddLayerJobs(GetPublishedAutomationContext(), app.GetBatch());
                           BatchDoc& batch = *app.GetBatch();
                           names = SourceNames(batch);
                           for (uint64_t i = 0; i < batch.GetItemCount(); ++i)
                               processable.push_back(static_cast<qmPsFilterDoc*>(batch.GetItem(i))->m_processable);
                           PublishAutomationContext(nullptr);
                       }),
                  kHostNoError);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(processable, c.processable);
    }
}

// Layers above the first take the document's scale in percent in place of an absolute size; the first
// layer and sizes already in percent keep theirs.
TEST_F(HostRunTest, AbsoluteSizesOfLayersAboveTheFirstBecomeTheJobScale)
{
    const struct {
        const char* what;
        SizeUnit unit;
        double width;
        int layer;
        std::vector<double> size;  // pixel width, its unit, pixel height, its unit
    } cases[] = {
        {"pixels on a layer", UnitPixels, 128, 1, {200, double(UnitPixelPercent), 150, double(UnitPixelPercent)}},
        {"inches on a layer", UnitInch, 2, 1, {200, double(UnitPixelPercent), 150, double(UnitPixelPercent)}},
        {"pixels on the background", UnitPixels, 128, 0, {128, double(UnitPixels), -1, double(UnitNone)}},
        {"percent on a layer", UnitPixelPercent, 300, 1, {300, double(UnitPixelPercent), -1, double(UnitNone)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> size;
        EXPECT_EQ(DoIt("size 64 48\nlayer name=\"Background\"\nlayer name=\"Photo\" bounds=0,0,32,24\n",
                       [&](HostRunApp& app, DocumentHost&) {
                           FilterDoc& current = *app.GetBatch()->GetCurrentDoc();
                           current.SetSizeMode(AspectStretch);
                           current.SetWidth(c.unit, c.width);
                           SetJobScale(200, 150);
                           qmPsFilterDoc* made = app.CreateLayerJob(app.GetBatch(), c.layer, -1, -1);
                           ASSERT_NE(made, nullptr);
                           size = {made->GetValue(DimPixelWidth), double(made->GetUnit(DimPixelWidth)),
                                   made->GetValue(DimPixelHeight), double(made->GetUnit(DimPixelHeight))};
                           delete made;
                           PublishAutomationContext(nullptr);
                       }),
                  kHostNoError);
        EXPECT_EQ(size, c.size);
    }
}

// ---- The run's end --------------------------------------------------------------------------------

TEST_F(HostRunTest, ASavedRunRecordsAndCompletesAnUnsavedOneIsCancelled)
{
    for (bool saves : {true, false}) {
        SCOPED_TRACE(saves ? "saved" : "not saved");
        bool ran = false;
        int batches = 0;
        uint64_t items = 0;
        bool closeWhenDone = false;
        double horizontal = 0, vertical = 0;
        const HostError result = DoIt(kLayeredDocument, [&](HostRunApp& app, DocumentHost&) {
            app.batchSaves = saves;
            app.GetBatch()->GetCurrentDoc()->SetWidth(UnitPixelPercent, 250);
            app.GetBatch()->GetCurrentDoc()->SetSizeMode(AspectWidthDrives);
            ran = app.RunHostJob();
            batches = app.startedBatches;
            items = app.startedItems;
            closeWhenDone = app.GetBatch()->IsCloseWhenDone();
            GetJobScale(horizontal, vertical);
            EXPECT_EQ(GetPublishedAutomationContext() == nullptr, saves);
        });
        EXPECT_EQ(ran, saves);
        EXPECT_EQ(result, saves ? kHostNoError : kHostUserCanceled);
        EXPECT_EQ(batches, 1);
        EXPECT_EQ(items, 4u);
        EXPECT_TRUE(closeWhenDone);
        EXPECT_DOUBLE_EQ(horizontal, 250);
        EXPECT_DOUBLE_EQ(vertical, 250);
        if (saves) {
            EXPECT_EQ(m_recorded, (std::vector<std::string>{"Mndw", "Mnrm", "Mnms"}));
            EXPECT_EQ(m_recordInfo, 0u);
        } else {
            EXPECT_TRUE(m_recorded.empty());
            EXPECT_EQ(m_recordInfo, 1u);
        }
    }
}

TEST_F(HostRunTest, ARunWithoutADocumentIsRefusedAndLeavesTheContext)
{
    int batches = -1;
    EXPECT_EQ(DoIt(kLayeredDocument,
                   [&](HostRunApp& app, DocumentHost&) {
                       app.GetBatch()->SetCurrentDoc(nullptr, true);
                       EXPECT_FALSE(app.RunHostJob());
                       batches = app.startedBatches;
                       EXPECT_EQ(app.GetBatch()->GetItemCount(), 0u);
                       EXPECT_NE(GetPublishedAutomationContext(), nullptr);
                   }),
              kHostUserCanceled);
    EXPECT_EQ(batches, 0);
    // Outside a call there is no context to run on.
    wxAppConsole* previous = wxApp::GetInstance();
    {
        HostRunApp app;
        app.SetBatch(new BatchDoc());
        EXPECT_FALSE(app.RunHostJob());
    }
    wxApp::SetInstance(previous);
}

// The host run end to end inside a "Do It" of the simulated host, on the harness's display: the run
// makes the layer and channel documents, the save-progress dialog saves them one by one into the host
// (a test codec stands for the host image and keeps what each item wrote), and the host steps play
// around the items: the canvas grown before the first, each layer and its channels selected, two text
// layers in a row scaled by the host without a job, the canvas cut and the resolution set after the
// last. A saved run closes its dialog, records its parameters and completes; a run whose item fails
// keeps the dialog with "Close" until the user closes it, and the host hears a cancel. Built into the
// ThreadSanitizer test programs as well, where only the toolkit's own libraries are suppressed.
#include "../document_host.h"
#include "app/host_calls.h"
#include "app/app_startup.h"
#include "app/batch_document.h"
#include "app/host_session.h"
#include "app/veltra_app.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/image_caches.h"
#include "documents/resize_document.h"
#include "host/document_geometry.h"
#include "host/host_entry_points.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "image/pixel_row.h"
#include "platform/simhost/sim_objects.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/save_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/toolkit_tsan_suppressions.h"

namespace {

// What each item wrote into the host: its layer, channel selection state and size.
std::vector<std::string> s_written;
// Set: the host image refuses the first item's write.
bool s_refuseFirst = false;

class TestHostImageDecoder : public FormatDecoder {
public:
    bool Open(int flags) override
    {
        if (flags == kOpenProbe)
            return true;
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

class TestHostImageEncoder : public FormatEncoder {
public:
    int GetAcceptedFormatCount() const override { return 1; }
    const PixelFormat* GetAcceptedFormats() const override
    {
        static const PixelFormat formats[] = {PixelFormat(PixelLayoutRGB8)};
        return formats;
    }
    bool Begin() override
    {
        if (s_refuseFirst) {
            s_refuseFirst = false;
            return ReportError(-2, "the host refused the layer");
        }
        s_written.push_back(std::to_string(m_info->GetWidth()) + " x " + std::to_string(m_info->GetHeight()));
        return true;
    }
    bool WriteRows(const PixelRow&) override { return true; }
};

class TestHostImageCodec : public FormatCodec {
public:
    bool IsInternal() const override { return true; }
    string GetName() const override { return "Plugin"; }
    string GetExtension() const override { return "plugin"; }
    FormatDecoder* CreateDecoder() const override { return new TestHostImageDecoder(); }
    FormatEncoder* CreateEncoder() const override { return new TestHostImageEncoder(); }
};

FormatCodec* MakeTestHostImageCodec()
{
    return new TestHostImageCodec();
}

// The application inside the call: the host image as the batch's current document, enlarged to 200 %
// with the default method, then the host run.
bool s_ran = false;
// The call's host, whose plays before the run (reading the document) the test leaves aside.
DocumentHost* s_host = nullptr;

void RunHostJobIn(Mnp2App& app)
{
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
    SelectJobLayer(-1, false);
    auto* current = new FilterDoc();
    EXPECT_TRUE(current->SetSource("plugin", "plugin"));
    current->SetMethodByIndex(-1);
    current->SetSizeMode(AspectWidthDrives);
    current->SetWidth(UnitPixelPercent, 200);
    batch->SetCurrentDoc(current, true);
    // Without a background the host leaves the document's rectangle empty; the host image's codec
    // reports the size when it opens the document.
    SetReportedDocumentSize(64, 48);
    if (s_host)
        s_host->Plays();
    s_ran = app.RunHostJob();
}

void RunHostJobInside()
{
    // The application's constructor makes itself the toolkit's; the harness's comes back afterwards.
    wxAppConsole* harness = wxApp::GetInstance();
    {
        Mnp2App app;
        wxApp::SetInstance(harness);
        RunHostJobIn(app);
    }
    wxApp::SetInstance(harness);
}

std::string SelectLayerPlay(int index)
{
    return "play 'slct' {'null' obj ('Lyr ' index " + std::to_string(index) + ")}";
}

// The plays that change the document's geometry or move a layer, and the layer selections, in order.
std::vector<std::string> GeometryPlays(const std::vector<std::string>& plays)
{
    std::vector<std::string> kept;
    for (const std::string& play : plays) {
        if (play.rfind("play 'CnvS'", 0) == 0 || play.rfind("play 'Trnf'", 0) == 0 || play.rfind("play 'ImgS'", 0) == 0)
            kept.push_back(play.substr(0, 11));
        else if (play.rfind("play 'slct' {'null' obj ('Lyr ", 0) == 0)
            kept.push_back(play.substr(0, play.find(')') + 2));
    }
    return kept;
}

class HostRunWindowTest : public ::testing::Test {
protected:
    HostRunWindowTest() : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {
        SetApplicationRunner(RunHostJobInside);
        m_options.bridgeInstalled = true;
        s_written.clear();
        s_ran = false;
    }
    ~HostRunWindowTest() override
    {
        SetApplicationRunner(nullptr);
        s_refuseFirst = false;
        SetReportedDocumentSize(0, 0);
        ReleaseJobEnvironment();
        GetCachedImageList().SetMaxBytes(CachedImageList::kDefaultMaxBytes);
        SetJobScale(100, 100);
        SelectJobLayer(-1, false);
        EXPECT_EQ(GetPublishedAutomationContext(), nullptr);
        EXPECT_EQ(BatchDoc::GetLiveCount(), 0);
    }

    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
    simhost::SimOptions m_options;
};

// No background; a pixel layer, two text layers and an alpha channel.
const char kDocument[] = "size 64 48\nresolution 72\nbackground no\n"
                         "layer name=\"Photo\" bounds=0,0,32,24\nlayer name=\"Title\" bounds=4,4,10,6 kind=text\n"
                         "layer name=\"Note\" bounds=20,20,10,6 kind=text\nchannel name=\"Mask\" alpha=yes\ntarget 1\n";

TEST_F(HostRunWindowTest, ASavedRunWritesEachItemBetweenTheHostSteps)
{
    DocumentHost host(kDocument, m_options);
    s_host = &host;
    HostActionParameters parameters{0, 1, nullptr};
    HostAutomationMessage message{host.Host().Basic(), host.Host().PluginRef(), &parameters};
    int dialogs = 0;
    // The dialog of a host run closes by itself once every item was saved.
    testsupport::ModalDialogScript script([&](wxDialog*) {
        ++dialogs;
        return int(wxID_NONE);
    });
    const HostError result = AutoPluginMain("PS Photoshop", "Do It", &message);
    s_host = nullptr;
    EXPECT_EQ(result, kHostNoError);
    EXPECT_TRUE(s_ran);
    EXPECT_EQ(dialogs, 1);
    // Each processable layer and the channel at its target size: the document doubled.
    EXPECT_EQ(s_written, (std::vector<std::string>{"64 x 48", "128 x 96"}));
    const std::vector<std::string> plays = GeometryPlays(host.Plays());
    // Making the items selects each layer for its job (layer 0 for the channel); then the save loop
    // grows the canvas at the first item, transforms the two text layers one after the other, and
    // after the last item cuts the canvas and sets the resolution; the completed run selects the
    // target layer again.
    const std::vector<std::string> expected{
        SelectLayerPlay(1), SelectLayerPlay(2), SelectLayerPlay(3), SelectLayerPlay(0),
        "play 'CnvS'", "play 'CnvS'", SelectLayerPlay(1), SelectLayerPlay(2), "play 'Trnf'", SelectLayerPlay(3),
        "play 'Trnf'", SelectLayerPlay(0), "play 'CnvS'", "play 'CnvS'", "play 'ImgS'", SelectLayerPlay(1)};
    EXPECT_EQ(plays, expected);
    const simhost::SimDocument& document = host.Host().Document();
    EXPECT_EQ(std::vector<int>({document.width, document.height}), std::vector<int>({128, 96}));
    // The host scaled the text layers itself, each to its old rectangle doubled.
    ASSERT_EQ(document.layers.size(), 3u);
    EXPECT_EQ(std::vector<int>({document.layers[1].x, document.layers[1].y, document.layers[1].width,
                                document.layers[1].height}),
              std::vector<int>({8, 8, 20, 12}));
    EXPECT_EQ(std::vector<int>({document.layers[2].x, document.layers[2].y, document.layers[2].width,
                                document.layers[2].height}),
              std::vector<int>({40, 40, 20, 12}));
    // The run recorded its parameters.
    ASSERT_NE(parameters.descriptor, nullptr);
    EXPECT_EQ(parameters.recordInfo, 0u);
    host.Host().Descriptors().Free(parameters.descriptor);
}

TEST_F(HostRunWindowTest, ARunWithAFailedItemStaysOpenAndIsCancelled)
{
    s_refuseFirst = true;
    DocumentHost host(kDocument, m_options);
    HostActionParameters parameters{0, 1, nullptr};
    HostAutomationMessage message{host.Host().Basic(), host.Host().PluginRef(), &parameters};
    wxString label;
    testsupport::ModalDialogScript script([&](wxDialog* shown) {
        auto* dialog = dynamic_cast<SaveDialog*>(shown);
        // The failed item's error, wherever the toolkit shows it.
        if (!dialog)
            return int(wxID_OK);
        testsupport::RunWhenShown(dialog, [&label, dialog] {
            EXPECT_TRUE(testsupport::PumpUntil(
                [dialog] { return dialog->GetAbortButton()->GetLabelText() == "Close"; }));
            label = dialog->GetAbortButton()->GetLabelText();
            testsupport::SendButtonClick(dialog->GetAbortButton());
        });
        return int(wxID_NONE);
    });
    EXPECT_EQ(AutoPluginMain("PS Photoshop", "Do It", &message), kHostUserCanceled);
    EXPECT_FALSE(s_ran);
    EXPECT_EQ(label, "Close");
    // The other item was still saved, and the run was not aborted: the document was finished.
    EXPECT_EQ(s_written, std::vector<std::string>{"128 x 96"});
    EXPECT_EQ(host.Host().Document().width, 128);
    EXPECT_EQ(parameters.descriptor, nullptr);
    EXPECT_EQ(parameters.recordInfo, 1u);
}

}  // namespace

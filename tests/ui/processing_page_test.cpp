// The processing page: thread and priority choices as stored and shown (a machine of 8 processors
// stood in), the GPU switch without a supported device, device switches on OK and Cancel, and the
// device list after the speed optimisation replaced the registry, on this machine's PoCL.
#include "ui/processing_page.h"

#include "appframe/settings_store.h"
#include "documents/processing_settings.h"
#include "neural/benchmark_config.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/opencl_manager.h"
#include "support/window_test.h"

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using testsupport::ModalDialogScript;

wxString StoredText(const char* key)
{
    wxString text;
    ReadAppString(key, text, wxString());
    return text;
}

// Starts from -100, a number no test here stores, so a key that was not read cannot pass for a
// real choice such as 0.
int StoredInt(const char* key)
{
    int value = -100;
    ReadAppInt(key, value);
    return value;
}

// Fixes the processor count at 8, so the list lengths and the text "Autodetect (8)" are the same
// on whatever machine runs the tests.
class ProcessingPageTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SetProcessorCountSource([] { return 8; });
        // Looping over the functions works because both setters have the same signature. Thread
        // counts and priorities go back to their defaults before each test.
        for (auto set : {SetPreviewThreadCount, SetSaveThreadCount})
            set(kDefaultThreadCount);
        for (auto set : {SetPreviewPriority, SetSavePriority})
            set(kDefaultProcessingPriority);
    }
    void TearDown() override
    {
        // The registry is reached through static functions and belongs to no fixture, so one left
        // in place would still be there for the next test.
        OCLDeviceRegistry::Destroy();
        SetProcessorCountSource(nullptr);
        WindowTest::TearDown();
    }
};

TEST_F(ProcessingPageTest, ThreadChoicesListAutodetectAndEveryCount)
{
    // The frame is the parent and so owns the page, which is why nothing here deletes it.
    auto* page = new mnCpuPrefsPanel(frame());
    wxChoice* threads = page->GetPreviewControls()->GetThreadChoice();
    // One autodetect item plus the counts 1 to 8 make nine. The position therefore equals the
    // thread count, with 0 for autodetect.
    ASSERT_EQ(threads->GetCount(), 9u);
    EXPECT_EQ(threads->GetString(0), "Autodetect (8)");
    for (unsigned i = 1; i <= 8; ++i)
        EXPECT_EQ(threads->GetString(i), wxString::Format("%u", i));
    EXPECT_EQ(threads->GetSelection(), 0);
    // Position 3 is stored as 3 and position 0 as 0. The save priority at position 2 is stored as
    // "High", while the preview priority is not touched and comes out as "Low".
    threads->SetSelection(3);
    page->GetSaveControls()->GetThreadChoice()->SetSelection(0);
    page->GetSaveControls()->GetPriorityChoice()->SetSelection(2);
    page->SaveSettings();
    EXPECT_EQ(StoredInt("/Processing/PreviewThreads"), 3);
    EXPECT_EQ(StoredInt("/Processing/SaveThreads"), 0);
    EXPECT_EQ(StoredText("/Processing/PreviewPriority"), "Low");
    EXPECT_EQ(StoredText("/Processing/SavePriority"), "High");
    // Saving changes the value in use as well as the stored word: "High" reads back as 5.
    EXPECT_EQ(GetSavePriority(), 5);
}

// The three groups line up: the same left edge and the same width.
TEST_F(ProcessingPageTest, TheThreeGroupsLineUp)
{
    auto* page = new mnCpuPrefsPanel(frame());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(page, 1, wxEXPAND);
    frame()->SetSizer(sizer);
    // The minimum size leaves no group cut off, and the extra 200 pixels of height leave room
    // below. Positions are read only after the frame is shown and its pending events have run.
    frame()->SetClientSize(sizer->GetMinSize() + wxSize(0, 200));
    ASSERT_TRUE(testsupport::ShowAndWait(frame()));
    testsupport::PumpPending();
    wxWindow* gpuGroup = page->GetUseGpuCheckBox()->GetParent();
    for (PriorityAndThreadsControls* group : {page->GetPreviewControls(), page->GetSaveControls()}) {
        // The group box is the parent of its controls, so it is reached through one of them.
        // GetPosition counts from the box's own parent window.
        wxWindow* box = group->GetPriorityChoice()->GetParent();
        EXPECT_EQ(box->GetPosition().x, gpuGroup->GetPosition().x);
        EXPECT_EQ(box->GetSize().x, gpuGroup->GetSize().x);
    }
}

TEST_F(ProcessingPageTest, StoredValuesAsShown)
{
    // Each row gives the stored values, what the page shows for them and what OK writes back
    // without any change by the user. "normal" does not match "Normal", so it is shown as position
    // 0 and rewritten as "Low"; -2 threads become autodetect and are stored as 0. For 12 threads
    // the item is at position 9 but 12 is stored, so there the position cannot serve as the count.
    const struct {
        const char* what;
        int storedThreads;
        const char* storedPriority;
        int shownThread;
        wxString shownThreadText;
        int shownPriority;
        int storedAfterOk;
        const char* priorityAfterOk;
    } cases[] = {
        {"other letter case", 2, "normal", 2, "2", 0, 2, "Low"},
        {"unknown word", 0, "Fast", 0, "Autodetect (8)", 0, 0, "Low"},
        {"negative count", -2, "Normal", 0, "Autodetect (8)", 1, 0, "Normal"},
        {"high", 8, "High", 8, "8", 2, 8, "High"},
        // Settings from a bigger machine: shown as an item of their own after the numbers, kept on OK.
        {"more than the processors", 12, "High", 9, "12", 2, 12, "High"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the page is made, because the selections are checked straight after its
        // construction.
        WriteAppInt("/Processing/PreviewThreads", c.storedThreads);
        WriteAppString("/Processing/PreviewPriority", c.storedPriority);
        auto* page = new mnCpuPrefsPanel(frame());
        wxChoice* threads = page->GetPreviewControls()->GetThreadChoice();
        EXPECT_EQ(threads->GetSelection(), c.shownThread);
        EXPECT_EQ(threads->GetStringSelection(), c.shownThreadText);
        EXPECT_EQ(page->GetPreviewControls()->GetPriorityChoice()->GetSelection(), c.shownPriority);
        page->SaveSettings();
        EXPECT_EQ(StoredInt("/Processing/PreviewThreads"), c.storedAfterOk);
        EXPECT_EQ(StoredText("/Processing/PreviewPriority"), c.priorityAfterOk);
        // Removes the page, so the pages of earlier rows do not pile up in the frame.
        page->Destroy();
    }
}

TEST_F(ProcessingPageTest, WithoutARegistryTheGpuBoxCannotBeSwitchedOn)
{
    auto* page = new mnCpuPrefsPanel(frame());
    EXPECT_FALSE(page->GetUseGpuCheckBox()->GetValue());
    EXPECT_FALSE(page->GetNoGpuText()->IsShown());
    // The box starts unchecked with the text hidden. The attempt to check it must be undone by the
    // page, and only then does the text explain why.
    testsupport::SendCheckBox(page->GetUseGpuCheckBox(), true);
    EXPECT_FALSE(page->GetUseGpuCheckBox()->GetValue());
    EXPECT_TRUE(page->GetNoGpuText()->IsShown());
    // No expectation follows: the call just has to get through with no registry there.
    page->SaveSettings();
}

// A record as a finished benchmark leaves it.
void Seed(const char* keyName, int32_t supported)
{
    // The parallelism values are filled in only for a device that is to be used; any other result
    // gets zeros and a ratio of 0.5.
    OCLBenchmarkConfig record(keyName);
    record.SetSupported(supported);
    record.SetOptimalParallelism(supported == OCLBenchmarkConfig::kUseDevice ? 1024 : 0);
    record.SetMinimalParallelism(supported == OCLBenchmarkConfig::kUseDevice ? 256 : 0);
    record.SetSpeedRatio(supported == OCLBenchmarkConfig::kUseDevice ? 3.0 : 0.5);
    record.SetStatus("Measured");
    // The record object ends with this function, so only what is written here reaches a registry.
    // Seeding therefore comes before OCLDeviceRegistry::Create.
    record.Write();
}

// The registry over this machine's OpenCL devices with processor devices listed.
class GpuPageTest : public ProcessingPageTest {
protected:
    void SetUp() override
    {
        ProcessingPageTest::SetUp();
        // Set before the manager is made, so the variable is in place when the OpenCL devices are
        // first asked for. The 1 replaces a value already in the environment.
        setenv("POCL_CACHE_DIR", MAGNORA_POCL_CACHE_DIR, 1);
        m_manager = std::make_unique<OpenCLManager>(true);
        // A skip in SetUp leaves out the test body, but TearDown still runs, so it has to cope
        // with a registry that was not created.
        if (m_manager->GetDevices().Count() == 0)
            GTEST_SKIP() << "no OpenCL device on this machine";
    }
    void TearDown() override
    {
        // The registry was given a plain pointer to the manager, so it goes first. The Destroy
        // call in the base class would come only after the manager is gone.
        OCLDeviceRegistry::Destroy();
        m_manager.reset();
        ProcessingPageTest::TearDown();
    }
    void SeedAll(int32_t supported)
    {
        for (uint64_t i = 0; i < m_manager->GetDevices().Count(); ++i)
            Seed(m_manager->GetDevices()[i]->keyName.c_str(), supported);
    }
    std::unique_ptr<OpenCLManager> m_manager;
};

TEST_F(GpuPageTest, CheckingTheBoxWithoutASupportedDeviceShowsTheNoGpuText)
{
    SeedAll(OCLBenchmarkConfig::kTooSlow);
    // Turned off before the page is built, so that the box starts unchecked and there is something
    // to switch on.
    m_manager->SetEnabled(false);
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    // Stands ready to cancel a measuring dialog should one open, and counts how often that
    // happens.
    ModalDialogScript script([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    auto* page = new mnCpuPrefsPanel(frame());
    EXPECT_FALSE(page->GetUseGpuCheckBox()->GetValue());
    testsupport::SendCheckBox(page->GetUseGpuCheckBox(), true);
    EXPECT_EQ(script.entered(), 0) << "every device has a result: nothing to measure";
    EXPECT_TRUE(m_manager->IsEnabled()) << "the switch acts at once";
    EXPECT_FALSE(page->GetUseGpuCheckBox()->GetValue());
    EXPECT_TRUE(page->GetNoGpuText()->IsShown());
    EXPECT_EQ(page->GetDeviceList()->GetCount(), 0u);
    page->SaveSettings();
    // The box fell back to unchecked although the manager was on, so OK has to carry the box's
    // state over to the manager.
    EXPECT_FALSE(m_manager->IsEnabled()) << "OK switches it off again";
}

TEST_F(GpuPageTest, DeviceSwitchesAreStoredOnlyOnOk)
{
    SeedAll(OCLBenchmarkConfig::kUseDevice);
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    const uint64_t devices = OCLDeviceRegistry::Get()->GetSupportedDevices().Count();
    ASSERT_GT(devices, 0u);
    const OpenCLDeviceInfo& first = *OCLDeviceRegistry::Get()->GetSupportedDevices()[0]->device;
    {
        auto* page = new mnCpuPrefsPanel(frame());
        ASSERT_EQ(page->GetDeviceList()->GetCount(), devices);
        EXPECT_TRUE(page->GetDeviceList()->IsChecked(0));
        EXPECT_FALSE(page->GetNoGpuText()->IsShown());
        page->GetDeviceList()->Check(0, false);
        page->Destroy();  // Cancel
    }
    // The first page was destroyed without SaveSettings, so its cleared mark must not have reached
    // the manager.
    EXPECT_TRUE(m_manager->IsDeviceEnabled(first));
    auto* page = new mnCpuPrefsPanel(frame());
    page->GetDeviceList()->Check(0, false);
    page->SaveSettings();
    // Looks the device up again instead of using the earlier reference, so the check does not
    // depend on that reference outliving the save.
    EXPECT_FALSE(m_manager->IsDeviceEnabled(*OCLDeviceRegistry::Get()->GetSupportedDevices()[0]->device));
    // A switched-off device stays among the supported ones but loses its network: with one device
    // the list of networks is empty.
    EXPECT_EQ(OCLDeviceRegistry::Get()->GetNetworks().Count(), devices - 1);
}

// The optimisation may find a device no faster than the processor and make a registry without it:
// the page then lists what the new registry holds, and OK has no stale marks to apply.
TEST_F(GpuPageTest, OptimisationThatDropsADeviceRebuildsTheList)
{
    SeedAll(OCLBenchmarkConfig::kUseDevice);
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    auto* page = new mnCpuPrefsPanel(frame());
    ASSERT_GT(page->GetDeviceList()->GetCount(), 0u);
    ASSERT_TRUE(page->GetUseGpuCheckBox()->GetValue());
    // Holds copies, not pointers, so the closing loop can still name each device whatever the run
    // does to the lists.
    std::vector<OpenCLDeviceInfo> devices;
    for (uint64_t i = 0; i < m_manager->GetDevices().Count(); ++i)
        devices.push_back(*m_manager->GetDevices()[i]);
    // What a run that re-measured every device as too slow leaves behind; the entry point then makes
    // the new registry from these records.
    ModalDialogScript script([this](wxDialog*) {
        // Runs in place of the dialog. The records change before wxID_OK is returned, so they are
        // there when the caller goes on to make the new registry.
        SeedAll(OCLBenchmarkConfig::kTooSlow);
        return static_cast<int>(wxID_OK);
    });
    testsupport::SendButtonClick(page->GetOptimizeButton());
    ASSERT_EQ(script.entered(), 1);
    EXPECT_EQ(OCLDeviceRegistry::Get()->GetSupportedDevices().Count(), 0u);
    EXPECT_EQ(page->GetDeviceList()->GetCount(), 0u);
    EXPECT_TRUE(page->GetNoGpuText()->IsShown());
    EXPECT_FALSE(page->GetUseGpuCheckBox()->GetValue());
    // The page was built with checked rows that are gone by now. Saving must not turn off a device
    // because its row has vanished.
    page->SaveSettings();
    for (const OpenCLDeviceInfo& device : devices)
        EXPECT_TRUE(m_manager->IsDeviceEnabled(device)) << "no mark applied to any device";
}

}  // namespace

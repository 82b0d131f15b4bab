/*
 * Builds the page for parallel jobs, priorities and GPU use, and stores its choices on OK. Two
 * helper objects, one for previewing and one for saving, turn list positions into stored numbers
 * and back. The GPU part works on the device registry, which is fetched afresh in each method
 * because an optimization run may replace it. Row i of the device list stands for supported device
 * i, so the list is refilled after such a run and before SaveSettings matches marks by position.
 */
#include "ui/processing_page.h"

#include "appframe/dialog_helpers.h"
#include "appframe/translation.h"
#include "documents/processing_settings.h"
#include "foundation/threads.h"
#include "neural/device_registry.h"
#include "neural/gpu_speed_dialog.h"
#include "neural/opencl_handle.h"
#include "neural/opencl_manager.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

// The pointer itself is const, so its definition must be declared extern too; otherwise it would
// have internal linkage and this name would not link.
extern const unsigned char* const kOpenCLGaugePng;

namespace {

// Held in a function so that it is constructed on first use, whatever the order in which static
// objects start.
std::function<int()>& ProcessorCountSource()
{
    static std::function<int()> source;
    return source;
}

// The lower bound of 1 also covers a source that answers 0 or less, so the choice offers at least
// the number 1 after "Autodetect".
int ProcessorCount()
{
    const int count = ProcessorCountSource() ? ProcessorCountSource()() : IxaThread::GetCPUCount();
    return std::max(count, 1);
}

int32_t GroupThreads(int group)
{
    return group == 0 ? GetPreviewThreadCount() : GetSaveThreadCount();
}

int32_t GroupPriority(int group)
{
    return group == 0 ? GetPreviewPriority() : GetSavePriority();
}

}  // namespace

void SetProcessorCountSource(std::function<int()> count)
{
    ProcessorCountSource() = std::move(count);
}

// ---- One group ------------------------------------------------------------------------------------

PriorityAndThreadsControls::PriorityAndThreadsControls(int group, wxWindow* parent, wxStaticBoxSizer* box)
    : m_group(group)
{
    // Three columns per row: an empty cell, the right-aligned label, the choice. Each row must
    // begin with the empty cell, or the labels slip into the wrong column.
    auto* grid = new wxFlexGridSizer(3, 10, 12);
    // The controls are children of the static box rather than of the page, as the toolkit expects
    // for the contents of a wxStaticBoxSizer.
    wxWindow* owner = box->GetStaticBox();
    m_threads = new wxChoice(owner, wxID_ANY);
    m_priority = new wxChoice(owner, wxID_ANY);
    grid->Add(0, 0, 1);
    grid->Add(new wxStaticText(owner, wxID_ANY, GetTranslation("Parallel jobs:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    grid->Add(m_threads, 0, wxEXPAND);
    grid->Add(0, 0, 1);
    grid->Add(new wxStaticText(owner, wxID_ANY, GetTranslation("Priority:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    grid->Add(m_priority, 0, wxEXPAND);
    // The toolkit's group frame has no inner margin of its own: without one the last choice sits on
    // the frame's bottom line.
    box->Add(grid, 0, wxEXPAND | wxBOTTOM, 8);

    m_threads->SetToolTip(group == 1 ? GetTranslation("Sets the maximum number of simultaneous calculations for saving")
                                     : GetTranslation("Sets the maximum number of simultaneous calculations for previewing"));
    const unsigned processors = static_cast<unsigned>(ProcessorCount());
    // Item 0 is "Autodetect" and item n is the number n, so a selection index is itself the stored
    // count, with 0 meaning autodetect.
    m_threads->Append(wxString::Format(GetTranslation("Autodetect (%u)"), processors));
    for (unsigned i = 1; i <= processors; ++i)
        m_threads->Append(wxString::Format("%u", i));
    const int32_t count = GroupThreads(group);
    // With 8 processors and a stored count of 12, items 0 to 8 are the usual ones and "12" becomes
    // item 9. SaveSettings recognises it by its last position, so nothing may be appended after
    // it.
    if (count > static_cast<int32_t>(processors)) {
        m_extraCount = count;
        m_threads->SetSelection(m_threads->Append(wxString::Format("%u", static_cast<unsigned>(count))));
    } else {
        // A negative stored count is shown as "Autodetect".
        m_threads->SetSelection(std::max(count, 0));
    }

    m_priority->SetToolTip(group == 1 ? GetTranslation("Sets the priority for saving")
                                      : GetTranslation("Sets the priority for previewing"));
    m_priority->Append(GetTranslation("Low"));
    m_priority->Append(GetTranslation("Normal"));
    m_priority->Append(GetTranslation("High"));
    const int32_t priority = GroupPriority(group);
    // Stored priorities are grouped into three items: 3 is "Normal", anything above is "High",
    // anything below is "Low". SaveSettings writes back 1, 3 or 5, so a stored 4 shows as "High"
    // and becomes 5 on OK.
    m_priority->SetSelection(priority == 3 ? 1 : priority > 3 ? 2 : 0);
    (void)parent;
}

void PriorityAndThreadsControls::SaveSettings()
{
    int selection = m_threads->GetSelection();
    // No selection gives -1, which is stored as 0, the autodetect value.
    int32_t count = std::max(selection, 0);
    // The extra item's index is not its value: in the example of 8 processors and a stored 12,
    // index 9 must give 12, not 9.
    if (m_extraCount > 0 && selection == static_cast<int>(m_threads->GetCount()) - 1)
        count = m_extraCount;
    const int prioritySelection = m_priority->GetSelection();
    const int32_t priority = prioritySelection == 1 ? 3 : prioritySelection == 2 ? 5 : 1;
    if (m_group == 0) {
        SetPreviewThreadCount(count);
        SetPreviewPriority(priority);
    } else {
        SetSaveThreadCount(count);
        SetSavePriority(priority);
    }
    // Runs once for each group, so by the second call on OK the choices of both groups have been
    // set.
    SaveProcessingSettings();
}

// ---- The page -------------------------------------------------------------------------------------

mnCpuPrefsPanel::mnCpuPrefsPanel(wxWindow* parent) : qmPrefsPanel(parent)
{
    CreatePage();
}

// The two helpers are not windows, so the toolkit does not delete them with the page's children;
// their choices are child windows and go with the page.
mnCpuPrefsPanel::~mnCpuPrefsPanel()
{
    delete m_preview;
    delete m_save;
}

void mnCpuPrefsPanel::CreateControls()
{
    // Must come before the two groups are made, because their constructors read the counts and
    // priorities it loads.
    LoadProcessingSettings();
    m_content = new wxBoxSizer(wxVERTICAL);
    auto* previewBox = new wxStaticBoxSizer(wxVERTICAL, this, GetTranslation("Previewing"));
    m_preview = new PriorityAndThreadsControls(0, this, previewBox);
    m_content->Add(previewBox, 0, wxEXPAND | wxALL, 5);
    auto* saveBox = new wxStaticBoxSizer(wxVERTICAL, this, GetTranslation("Saving"));
    m_save = new PriorityAndThreadsControls(1, this, saveBox);
    m_content->Add(saveBox, 0, wxEXPAND | wxALL, 5);

    m_gpuBox = new wxStaticBoxSizer(wxVERTICAL, this, GetTranslation("GPU Acceleration"));
    wxWindow* owner = m_gpuBox->GetStaticBox();
    m_useGpu = new wxCheckBox(owner, wxID_ANY, GetTranslation("Use GPU acceleration"));
    m_useGpu->Bind(wxEVT_CHECKBOX, &mnCpuPrefsPanel::OnUseGpu, this);
    OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
    m_useGpu->SetValue(registry && registry->GetManager() && registry->GetManager()->IsEnabled());
    m_gpuBox->Add(m_useGpu);

    m_noGpuPart = new wxBoxSizer(wxVERTICAL);
    m_noGpuText = new wxStaticText(owner, wxID_ANY, GetTranslation("No supported GPU found."));
    m_noGpuPart->Add(m_noGpuText, 0, wxEXPAND | wxTOP, 5);
    m_gpuBox->Add(m_noGpuPart, 0, wxEXPAND);

    m_devicePart = new wxBoxSizer(wxVERTICAL);
    m_optimize = new wxButton(owner, wxID_ANY, GetTranslation("Run GPU speed optimization"));
    m_optimize->Bind(wxEVT_BUTTON, &mnCpuPrefsPanel::OnRunGpuSpeedOptimization, this);
    // The reserve flags keep room for the hidden controls. The page is fitted once, in CreatePage,
    // and so already has space for the device list when the GPU is switched on later.
    m_devicePart->Add(m_optimize, 0, wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const wxImage picture = CreateImageFromData(kOpenCLGaugePng, wxBITMAP_TYPE_PNG);
    // The margin is a quarter of the picture's width, so 64 pixels give 16. A picture that cannot
    // be decoded leaves an empty bitmap with no margin.
    const int border = picture.IsOk() ? picture.GetWidth() / 4 : 0;
    row->Add(new wxStaticBitmap(owner, wxID_ANY, picture.IsOk() ? wxBitmap(picture) : wxBitmap()), 0,
             wxALIGN_CENTER | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN, border);
    m_devices = new wxCheckListBox(owner, wxID_ANY);
    row->Add(m_devices, 1, wxEXPAND | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    m_devicePart->Add(row, 1, wxEXPAND | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    m_gpuBox->Add(m_devicePart, 1, wxEXPAND);
    FillDeviceList();
    // The same border as the two groups above, so the three frames line up.
    m_content->Add(m_gpuBox, 1, wxEXPAND | wxALL, 5);

    // Needs the check box, both parts and the device list to exist already, so it comes after all
    // of them.
    UpdateGpuControls();
    AddPageMargin();
}

// Adds one item for each supported device in registry order, even when the device has no handle
// and its name stays empty. Leaving one out would shift the later marks onto the wrong devices in
// SaveSettings.
void mnCpuPrefsPanel::FillDeviceList()
{
    m_devices->Clear();
    OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
    if (!registry || !registry->GetManager())
        return;
    DynList<SupportedDeviceInfo>& supported = registry->GetSupportedDevices();
    for (uint64_t i = 0; i < supported.Count(); ++i) {
        const OpenCLDeviceInfo* device = supported[i]->device;
        wxString name;
        if (device->handle)
            name = wxString::FromUTF8(device->handle->GetDeviceName(device->platformIndex, device->deviceIndex).c_str());
        const int item = m_devices->Append(name);
        m_devices->Check(item, registry->GetManager()->IsDeviceEnabled(*device));
    }
}

// Shows one of three states. Ticked with devices: the button and the list. Ticked without devices:
// the tick is taken back and "No supported GPU found." appears. Unticked: neither part. A second
// call straight after the middle case therefore hides the text again, since the box is now
// unticked.
void mnCpuPrefsPanel::UpdateGpuControls()
{
    OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
    const bool hasDevices = registry && registry->GetSupportedDevices().Count() > 0;
    if (m_useGpu->GetValue() && hasDevices) {
        m_gpuBox->Show(m_devicePart, true, true);
        m_gpuBox->Show(m_noGpuPart, false, true);
        if (m_devices->IsEmpty())
            FillDeviceList();
    } else {
        m_gpuBox->Show(m_devicePart, false, true);
        if (m_useGpu->GetValue()) {
            m_useGpu->SetValue(false);
            m_gpuBox->Show(m_noGpuPart, true, true);
        } else {
            m_gpuBox->Show(m_noGpuPart, false, true);
        }
    }
    // During construction this has no sizer to work with, as CreatePage sets it only after
    // CreateControls; it matters for the later calls.
    Layout();
}

// The switch takes effect at once, before OK. The question is asked only when switching on, and
// the registry is fetched again afterwards instead of reusing the first pointer.
void mnCpuPrefsPanel::OnUseGpu(wxCommandEvent& event)
{
    if (OCLDeviceRegistry* registry = OCLDeviceRegistry::Get())
        registry->SetOpenCLEnabled(m_useGpu->GetValue());
    if (m_useGpu->GetValue())
        AskGpuSpeedOptimization(wxGetTopLevelParent(this));
    // Switching on re-reads the devices and the question may make a new registry: the list follows
    // the registry that exists now.
    FillDeviceList();
    // Without a registry (OpenCL never set up) the user's click stands, so that the page answers it
    // with "No supported GPU found." rather than ignoring it.
    OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
    // Where a manager exists, its own state wins over the click, so the box goes back to unticked
    // if the manager still reports itself disabled.
    if (registry && registry->GetManager())
        m_useGpu->SetValue(registry->GetManager()->IsEnabled());
    UpdateGpuControls();
}

void mnCpuPrefsPanel::OnRunGpuSpeedOptimization(wxCommandEvent& event)
{
    RunGpuSpeedOptimization(wxGetTopLevelParent(this), true, true);
    // The run may have made a new registry with other devices: the list and the no-GPU text follow
    // the one that exists now, whatever the run answered.
    FillDeviceList();
    UpdateGpuControls();
}

// Thread counts and priorities are stored first because they need no registry. Device marks are
// applied only while the GPU is on and a manager exists; with the box unticked they are left
// unstored.
void mnCpuPrefsPanel::SaveSettings()
{
    m_preview->SaveSettings();
    m_save->SaveSettings();
    OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
    if (!registry)
        return;
    registry->SetOpenCLEnabled(m_useGpu->GetValue());
    if (!m_useGpu->GetValue() || !registry->GetManager())
        return;
    DynList<SupportedDeviceInfo>& supported = registry->GetSupportedDevices();
    // The smaller count keeps the index inside both lists should they differ in length.
    const uint64_t count = std::min<uint64_t>(supported.Count(), m_devices->GetCount());
    for (uint64_t i = 0; i < count; ++i) {
        const OpenCLDeviceInfo& device = *supported[i]->device;
        const bool checked = m_devices->IsChecked(static_cast<unsigned int>(i));
        // Networks are rebuilt only for a mark that differs from the manager's state, so an OK
        // without device changes skips that work.
        if (checked != registry->GetManager()->IsDeviceEnabled(device)) {
            registry->GetManager()->SetDeviceEnabled(device, checked);
            registry->BuildNetworks();
        }
    }
}

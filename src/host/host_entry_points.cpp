#include "host/host_entry_points.h"

#include "app/host_calls.h"
#include "app/host_session.h"
#include "app/veltra_app.h"
#include "host/action_descriptors.h"
#include "host/automation_document.h"
#include "host/bridge_commands.h"
#include "host/export_record.h"
#include "host/export_requests.h"
#include "host/host_codec.h"
#include "platform/host_handles.h"
#include "host/document_geometry.h"
#include "platform/host_suites.h"
#include "host/recorded_parameters.h"
#include "host/save_host_steps.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr int32_t kLargestExportRequest = 0x80000;
constexpr int32_t kPersistentBlockSize = 16;

HostActionParameters* s_actionParameters = nullptr;
// What the history callback left for the entry.
HostError s_callbackResult = kHostNoError;
bool s_callbackRan = false;

// The export call's mode has a pixel format; otherwise the host hears -30201.
bool ExportModeReadable()
{
    if (GetExportPixelFormat().IsValid())
        return true;
    PluginGlobals* globals = GetExportGlobals();
    if (globals && globals->result)
        *globals->result = int16_t(kHostBadExportMode);
    return false;
}

// What the application asks of the bridge while it runs, and nothing once the call is over.
struct InstalledHostCalls {
    InstalledHostCalls()
    {
        HostCalls calls;
        calls.isSilentReplay = IsSilentReplay;
        calls.applyRecordedParameters = ApplyRecordedParameters;
        calls.selectJobLayer = [](int index) { SelectJobLayer(index, false); };
        calls.createHostCodec = PsPluginCodec::Create;
        calls.isExportModeReadable = ExportModeReadable;
        calls.computeResizeGeometry = [](AutomationFilterData& context, double horizontal, double vertical,
                                         double resolution) {
            try {
                context.ComputeResizeGeometry(horizontal, vertical, resolution);
                return true;
            } catch (AutomationFilterData*) {
                return false;
            }
        };
        calls.setJobScale = SetJobScale;
        calls.getJobScale = GetJobScale;
        calls.hasBackground = [](AutomationFilterData& context) { return context.hasBackground != 0; };
        calls.getLayerCount = [](AutomationFilterData& context) { return std::max<int>(context.layerCount, 0); };
        calls.getChannelCount = [](AutomationFilterData& context) { return int(context.channels.Count()); };
        calls.isAlphaChannel = [](AutomationFilterData& context, int channel) {
            return channel >= 0 && uint64_t(channel) < context.channels.Count() &&
                   context.channels[uint64_t(channel)]->alpha == 1;
        };
        // A layer the host refuses to select still gets its job; the job then reads what the host has.
        calls.selectLayerForJob = [](int index) {
            try {
                SelectJobLayer(index, true);
            } catch (AutomationFilterData*) {
            }
        };
        // The probe's answer is its mark on the layer: a layer the bridge cannot filter is no longer
        // processable.
        calls.probeLayerFilterable = [](AutomationFilterData& context, int index) {
            context.ProbeLayerFilterable(index);
        };
        calls.isLayerProcessable = [](AutomationFilterData& context, int index) {
            return context.IsLayerProcessable(index);
        };
        calls.getLayerName = [](AutomationFilterData& context, int index) {
            return wxString::FromUTF8(context.GetLayerName(index).c_str());
        };
        calls.selectColorChannels = [](AutomationFilterData& context) { context.SelectColorChannels(); };
        calls.selectAlphaChannel = [](AutomationFilterData& context, int channel) {
            context.SelectAlphaChannel(channel);
        };
        calls.recordParameters = RecordParameters;
        SetHostCalls(calls);
    }
    ~InstalledHostCalls() { SetHostCalls(HostCalls()); }
};

void RunToolkit()
{
    wxApp::SetInitializerFunction(wxCreateApp);
    int argc = 0;
    wxChar* argv[] = {nullptr};
    wxEntry(argc, argv);
    wxApp::SetInitializerFunction(nullptr);
}

ApplicationRunner s_runApplication = RunToolkit;

// The toolkit accepts only code built against the same options; the answer is not needed.
void CheckToolkitBuild(const char* component)
{
    static std::once_flag checked;
    std::call_once(checked, [component] { wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, component); });
}

// The plug-in's name from the host, released through the Unicode strings however the run ends.
class PluginName {
public:
    ~PluginName()
    {
        if (!m_name)
            return;
        try {
            ZStringSuite().Release(m_name);
        } catch (HostError) {
            // Without the suite the host cannot take it back; nothing else can.
        }
    }
    HostZString* Slot() { return &m_name; }
    HostZString Get() const { return m_name; }

private:
    HostZString m_name = nullptr;
};

// The context is published only while the application runs, whatever way the run ends.
struct PublishedContext {
    explicit PublishedContext(AutomationFilterData& context) { PublishAutomationContext(&context); }
    ~PublishedContext() { PublishAutomationContext(nullptr); }
};

// Stores a failed host call's error in the context and throws the context.
void ThrowIfFailed(AutomationFilterData& context, HostError error)
{
    if (error) {
        context.lastHostError = error;
        throw &context;
    }
}

HostError RunAutomation(AutomationFilterData& context, HostAutomationMessage& message)
{
    s_actionParameters = message.actionParameters;
    PluginName name;
    try {
        ThrowIfFailed(context, UIHooksSuite().GetPluginName(GetPluginRef(), name.Slot()));
    } catch (HostError error) {
        ThrowIfFailed(context, error);
    }
    HostError error = kHostNoError;
    s_callbackResult = kHostNoError;
    s_callbackRan = false;
    try {
        qmPsReference document(true);
        ThrowIfFailed(context, ReferenceSuite().PutEnumerated(document.handle, HostCode("Dcmn"), HostCode("Ordn"),
                                                               HostCode("Trgt")));
        error = ControlSuite().SuspendHistory(document.handle, AutomationHistoryCallback, &context, name.Get());
    } catch (HostError failed) {
        ThrowIfFailed(context, failed);
    }
    HostError result = s_callbackResult;
    s_callbackResult = kHostNoError;
    // A history call the host refused never ran the callback: its error is the answer, not the
    // untouched result variable.
    if (error && (!s_callbackRan || result == kHostNoError))
        result = error;
    return result;
}

// An automation call's answer for what reached the entry thrown.
HostError ResultOfThrown(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (AutomationFilterData* context) {
        return context && context->lastHostError ? context->lastHostError : kHostParamError;
    } catch (HostError error) {
        return error;
    } catch (...) {
        return kHostParamError;
    }
}

HostError RunDoIt(HostAutomationMessage& message)
{
    SetExportContext(nullptr);
    AutomationFilterData context;
    try {
        return RunAutomation(context, message);
    } catch (...) {
        // The context still exists here, so its last error can be read.
        return ResultOfThrown(std::current_exception());
    }
}

}  // namespace

HostActionParameters* GetActionParameters()
{
    return s_actionParameters;
}

void SetApplicationRunner(ApplicationRunner runner)
{
    s_runApplication = runner ? runner : RunToolkit;
}

void RunAutomationApp(bool about)
{
    CheckToolkitBuild("Magnora Automation plug-in");
    SetAboutRequested(about);
    {
        InstalledHostCalls calls;
        // The save loop takes its canvas, selection and finishing steps from the host while the
        // automation call runs, and from nobody after it.
        InstalledSaveHostSteps steps;
        s_runApplication();
    }
    SetAboutRequested(false);
    ReleaseHostSuites();
}

void RunExportApp(PluginGlobals* globals, HostAboutRecord* about)
{
    CheckToolkitBuild("Magnora Export plug-in");
    SetExportGlobals(globals);
    SetAboutRequested(about != nullptr);
    {
        InstalledHostCalls calls;
        s_runApplication();
    }
    SetAboutRequested(false);
    ReleaseHostSuites();
}

HostError RunResizeSession(AutomationFilterData& context)
{
    context.lastHostError = context.ReadDocument();
    if (context.lastHostError)
        throw &context;
    // The bridge must answer before the application starts: a missing bridge or a cancelled play
    // ends the run here. The probe also reports the document's size.
    ResetHostBridgeState();
    const HostError probe = PlayBridgeCommand(kBridgeDocumentInfo, nullptr);
    if (probe)
        return probe;
    bool completed = false;
    {
        PublishedContext published(context);
        RunAutomationApp(false);
        // The application clears the context once the host job is done.
        completed = GetPublishedAutomationContext() == nullptr;
    }
    return completed ? kHostNoError : kHostUserCanceled;
}

HostError AutomationHistoryCallback(void* data)
{
    s_callbackRan = true;
    auto* context = static_cast<AutomationFilterData*>(data);
    HostError result = kHostParamError;
    if (context) {
        try {
            result = RunResizeSession(*context);
        } catch (AutomationFilterData* thrown) {
            result = thrown && thrown->lastHostError ? thrown->lastHostError : kHostParamError;
        } catch (HostError error) {
            result = error;
        } catch (...) {
            result = kHostFailedCallback;
        }
    }
    if (context && result == kHostNoError) {
        try {
            if (context->targetLayerIndex != -1)
                RestoreLayerSelection(*context);
            RestoreChannelSelection(*context);
        } catch (AutomationFilterData* thrown) {
            result = thrown && thrown->lastHostError ? thrown->lastHostError : kHostParamError;
        } catch (HostError error) {
            result = error;
        } catch (...) {
            result = kHostFailedCallback;
        }
    }
    s_callbackResult = result;
    return result;
}

extern "C" HostError AutoPluginMain(const char* caller, const char* selector, void* data)
{
    HostError result = kHostNoError;
    try {
        auto* message = static_cast<HostAutomationMessage*>(data);
        SetHostBasicSuite(message ? message->basic : nullptr);
        SetPluginRef(message ? message->pluginRef : nullptr);
        const HostBasicSuite* basic = GetHostBasicSuite();
        if (!basic || !caller || !selector) {
            result = kHostParamError;
        } else if (basic->IsEqual(caller, "SP Interface") && basic->IsEqual(selector, "About")) {
            RunAutomationApp(true);
        } else if (basic->IsEqual(caller, "PS Photoshop") && basic->IsEqual(selector, "Do It")) {
            result = RunDoIt(*message);
        }
    } catch (...) {
        result = ResultOfThrown(std::current_exception());
    }
    s_actionParameters = nullptr;
    ReleaseHostSuites();
    return result;
}

extern "C" void PluginMain(int16_t selector, void* data, HostHandle* persistent, int16_t* result)
{
    if (!result)
        return;
    try {
        if (selector == kExportAbout) {
            auto* about = static_cast<HostAboutRecord*>(data);
            SetHostBasicSuite(about ? about->basic : nullptr);
            RunExportApp(nullptr, about);
            return;
        }
        auto* record = static_cast<HostExportRecord*>(data);
        if (!record) {
            *result = int16_t(kHostOutOfMemory);
            return;
        }
        SetHostBasicSuite(record->basic);
        PluginGlobals* globals = LockPluginGlobals(result, record, record->handleProcs, kPersistentBlockSize, persistent);
        if (!globals) {
            *result = int16_t(kHostOutOfMemory);
            return;
        }
        SetExportContext(record);
        switch (selector) {
        case kExportStart:
            RunExportApp(globals, nullptr);
            break;
        case kExportContinue:
            EndExportRequests();
            break;
        case kExportPrepare:
            if (record->maxData > kLargestExportRequest)
                record->maxData = kLargestExportRequest;
            break;
        default:
            break;
        }
        if (persistent && *persistent)
            UnlockHostHandle(record->handleProcs, *persistent);
    } catch (...) {
        // The application handles its own failures; only a lack of memory gets this far.
        *result = int16_t(kHostOutOfMemory);
    }
    SetExportContext(nullptr);
    SetExportGlobals(nullptr);
    ReleaseHostSuites();
}

// The pixel bridge's filter entry: one command per play, read from the filter's descriptor parameters
// and answered through them. Everything the host hands over is borrowed for the call; the read and
// write records live as long as the bundle. No exception leaves PluginMain.
#include "bridge/plugin/bridge_pixels.h"

#include "bridge/cmyk_conversion.h"
#include "platform/host_handles.h"
#include "platform/host_suites.h"

#include <cstdint>

namespace {

constexpr int32_t kBridgeBufferLimit = 0x80000;

BridgeReadRequest s_readRequest{};
BridgeWriteRequest s_writeRequest{};

void InitBridgeRequests()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    s_readRequest.version = kBridgeRecordVersion;
    s_readRequest.wholeDocument = 1;
    s_writeRequest.version = kBridgeRecordVersion;
}

// Host suite failures travel as thrown host errors up to Process, which makes them the result.
HostError Check(HostError error)
{
    if (error != kHostNoError)
        throw error;
    return error;
}

class HiddenData {
public:
    HiddenData() = default;
    HostError Process();

private:
    void ReadAndExecute();
    void ValidateCommand();
    void WriteReply();
    bool GetReadRequest(HostDescriptor descriptor);
    bool GetWriteRequest(HostDescriptor descriptor);

    HostKey m_command = 0;
    HostKey m_status = kBridgeStatusOK;
    HostError m_lastError = kHostNoError;
};

bool HiddenData::GetReadRequest(HostDescriptor descriptor)
{
    // A refused record must not answer with the buffer of an earlier read: the sender would free
    // that buffer a second time.
    s_readRequest.buffer = nullptr;
    s_readRequest.rowBytes = 0;
    return ReadBridgeRecord(DescriptorSuite(), descriptor, kBridgeReadPixels, s_readRequest);
}

bool HiddenData::GetWriteRequest(HostDescriptor descriptor)
{
    return ReadBridgeRecord(DescriptorSuite(), descriptor, kBridgeWritePixels, s_writeRequest);
}

void HiddenData::ReadAndExecute()
{
    HostFilterRecord* record = GetFilterRecord();
    const HostDescriptorSuite& suite = DescriptorSuite();
    HostDescriptor descriptor = nullptr;
    HostHandle handle = record->descriptorParameters ? record->descriptorParameters->descriptor : nullptr;
    if (!handle) {
        m_status = kBridgeStatusNoCommand;
        return;
    }
    Check(suite.HandleToDescriptor(handle, &descriptor));
    struct FreeOnExit {
        const HostDescriptorSuite& suite;
        HostDescriptor descriptor;
        ~FreeOnExit()
        {
            if (descriptor)
                suite.Free(descriptor);
        }
    } owner{suite, descriptor};
    uint8_t has = 0;
    Check(suite.HasKey(descriptor, kBridgeCommandKey, &has));
    if (!has) {
        m_status = kBridgeStatusNoCommand;
        return;
    }
    HostKey type = 0;
    Check(suite.GetEnumerated(descriptor, kBridgeCommandKey, &type, &m_command));
    switch (m_command) {
    case kBridgeDocumentInfo: {
        BridgeDocInfoRequest request{};
        // A mode without a format leaves the info as the sender made it, empty, which is how the
        // sender learns that the mode is not supported.
        if (!ReadBridgeRecord(suite, descriptor, kBridgeDocumentInfo, request))
            m_status = kBridgeStatusBad;
        else if (request.info)
            FillImageInfo(*request.info, request.wholeSize, true);
        break;
    }
    case kBridgeLayerInfo: {
        BridgeLayerInfoRequest request{};
        if (!ReadBridgeRecord(suite, descriptor, kBridgeLayerInfo, request))
            m_status = kBridgeStatusBad;
        else if (request.info)
            FillImageInfo(*request.info, nullptr, false);
        break;
    }
    case kBridgeReadPixels:
        if (!GetReadRequest(descriptor) || !ReadPixels(s_readRequest))
            m_status = kBridgeStatusBad;
        break;
    case kBridgeWritePixels:
        if (!GetWriteRequest(descriptor) || !WritePixels(s_writeRequest))
            m_status = kBridgeStatusBad;
        break;
    default:
        m_status = kBridgeStatusUnknown;
        break;
    }
}

void HiddenData::ValidateCommand()
{
    if (m_status == kBridgeStatusNoCommand)
        return;
    if (m_command != kBridgeDocumentInfo && m_command != kBridgeLayerInfo && m_command != kBridgeReadPixels &&
        m_command != kBridgeWritePixels)
        m_status = kBridgeStatusUnknown;
}

void HiddenData::WriteReply()
{
    HostFilterRecord* record = GetFilterRecord();
    const HostDescriptorSuite& suite = DescriptorSuite();
    HostDescriptor reply = nullptr;
    Check(suite.Make(&reply));
    HostError error = suite.PutEnumerated(reply, kBridgeResultKey, kBridgeResultType, m_status);
    if (!error && m_command == kBridgeReadPixels && m_status != kBridgeStatusNoCommand)
        error = suite.PutData(reply, kBridgeReadPixels, int32_t(sizeof s_readRequest), &s_readRequest);
    if (!error && m_command == kBridgeWritePixels && m_status != kBridgeStatusNoCommand)
        error = suite.PutData(reply, kBridgeWritePixels, int32_t(sizeof s_writeRequest), &s_writeRequest);
    HostDescriptorParameters* parameters = record->descriptorParameters;
    if (!error && parameters) {
        if (parameters->descriptor && HostHandleProcsUsable(record->handleProcs)) {
            DisposeHostHandle(record->handleProcs, parameters->descriptor);
            parameters->descriptor = nullptr;
        }
        HostHandle flattened = nullptr;
        error = suite.AsHandle(reply, &flattened);
        if (!error)
            parameters->descriptor = flattened;
    }
    suite.Free(reply);
    Check(error);
}

HostError HiddenData::Process()
{
    try {
        ReadAndExecute();
        ValidateCommand();
        WriteReply();
    } catch (HostError error) {
        m_lastError = error;
    }
    return m_lastError;
}

HostError RunBridgeCommand()
{
    HiddenData data;
    return data.Process();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, HostHandle* data,
                                                                  int16_t* result)
{
    try {
        RegisterColorPlugin();
        InitBridgeRequests();
        if (selector == kFilterAbout) {
            auto* about = static_cast<HostAboutRecord*>(record);
            SetHostBasicSuite(about ? about->basic : nullptr);
            ReleaseHostSuites();
            return;
        }
        auto* filter = static_cast<HostFilterRecord*>(record);
        if (!filter || !result) {
            if (result)
                *result = int16_t(kHostParamError);
            return;
        }
        SetHostBasicSuite(filter->basic);
        DeclareHostSuites();
        if (!LockPluginGlobals(result, record, filter->handleProcs, 16, data)) {
            *result = int16_t(kHostOutOfMemory);
            return;
        }
        SetFilterRecord(filter);
        if (selector == kFilterPrepare)
            LimitFilterBuffer(kBridgeBufferLimit);
        if (selector == kFilterStart) {
            const HostError error = RunBridgeCommand();
            // A host result is 16 bits: a four-character error would not survive the narrowing, and
            // a failure must never read as success.
            *result = error >= INT16_MIN && error <= INT16_MAX ? int16_t(error) : int16_t(-1);
            if (*result != kHostUserCanceled && HasErrorString())
                *result = -30904;
            ClearFilterRects();
        }
        // The suites go back after every call, so that nothing of the host stays acquired between plays.
        ReleaseHostSuites();
        SetFilterRecord(nullptr);
    } catch (...) {
        if (result)
            *result = int16_t(kHostParamError);
    }
}

#include "host/bridge_commands.h"

#include "host/action_descriptors.h"
#include "host/document_geometry.h"
#include "host/host_codec.h"
#include "platform/host_suites.h"
#include "foundation/threads.h"

#include <wx/app.h>
#include <wx/utils.h>

namespace {

constexpr int kPlayAttempts = 12;
constexpr int kEscapePollMs = 50;

bool ToolkitEscapeDown()
{
    // Before the application exists (the probe runs first) there is no keyboard to ask.
    // A console application (tests, tools) has no keyboard state either.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI() && wxGetKeyState(WXK_ESCAPE);
}

EscapeKeyQuery s_escapeDown = ToolkitEscapeDown;

// Where the document-information command puts what the sender does not ask for.
int32_t s_spare[2] = {0, 0};

// The command's record under the command's own key.
HostError PutCommandRecord(const HostDescriptorSuite& descriptors, HostDescriptor event, HostKey command, void* data)
{
    HostBridgeState& state = GetHostBridgeState();
    switch (command) {
    case kBridgeDocumentInfo: {
        BridgeDocInfoRequest request{};
        request.version = kBridgeRecordVersion;
        request.info = static_cast<BridgeImageInfo*>(data);
        request.wholeSize = &state.wholeSize.x;
        request.reserved = s_spare;
        static_assert(sizeof(IxaPoint) == 2 * sizeof(int32_t), "the whole size travels as two values");
        return descriptors.PutData(event, command, int32_t(sizeof request), &request);
    }
    case kBridgeLayerInfo: {
        BridgeLayerInfoRequest request{};
        request.version = kBridgeRecordVersion;
        request.info = static_cast<BridgeImageInfo*>(data);
        return descriptors.PutData(event, command, int32_t(sizeof request), &request);
    }
    case kBridgeReadPixels: {
        const BridgeBandRequest* band = state.pendingBand;
        if (!band)
            return kHostParamError;
        BridgeReadRequest request{};
        request.version = kBridgeRecordVersion;
        request.allocate = AllocateBridgeBuffer;
        request.top = band->top, request.left = band->left, request.bottom = band->bottom, request.right = band->right;
        request.firstPlane = band->firstPlane, request.lastPlane = band->lastPlane;
        request.wholeDocument = IsWholeDocumentJob() ? 1 : 0;
        return descriptors.PutData(event, command, int32_t(sizeof request), &request);
    }
    case kBridgeWritePixels:
        return descriptors.PutData(event, command, int32_t(sizeof state.write), &state.write);
    default:
        return kHostNoError;
    }
}

}  // namespace

void SetEscapeKeyQuery(EscapeKeyQuery query)
{
    s_escapeDown = query ? query : ToolkitEscapeDown;
}

HostError PlayBridgeCommand(HostKey command, void* data)
{
    HostBridgeState& state = GetHostBridgeState();
    if (command == kBridgeReadPixels) {
        // A reply without a valid record must not leave an earlier buffer behind, which the reader
        // would free a second time.
        state.lastRead.buffer = nullptr;
        state.lastRead.rowBytes = 0;
    }
    try {
        const HostDescriptorSuite& descriptors = DescriptorSuite();
        qmPsDescriptor event(true);
        HostError error = descriptors.PutEnumerated(event.handle, kBridgeCommandKey, kBridgeCommandType, command);
        if (!error)
            error = PutCommandRecord(descriptors, event.handle, command, data);
        if (error)
            return error;
        HostKey eventID = 0;
        error = ControlSuite().StringIDToTypeID(kBridgeEventID, &eventID);
        if (error)
            return error;
        for (int attempt = 0; attempt < kPlayAttempts; ++attempt) {
            qmPsDescriptor reply(false);
            error = ControlSuite().Play(eventID, event.handle, kHostDialogSilent, &reply.handle);
            if (error == kHostUserCanceled) {
                // A held Escape key would cancel the next play too.
                while (s_escapeDown())
                    IxaThread::Sleep(kEscapePollMs);
                continue;
            }
            if (error)
                return error;
            if (reply.handle) {
                HostKey type = 0, status = 0;
                error = descriptors.GetEnumerated(reply.handle, kBridgeResultKey, &type, &status);
                // A refused command (a write the host would not take) must not count as done.
                if (!error && status != kBridgeStatusOK)
                    error = HostError(status);
                if (!error && command == kBridgeReadPixels &&
                    !ReadBridgeRecord(descriptors, reply.handle, kBridgeReadPixels, state.lastRead))
                    error = HostError(kBridgeStatusBad);
            }
            if (!error && command == kBridgeDocumentInfo)
                SetReportedDocumentSize(state.wholeSize.x, state.wholeSize.y);
            return error;
        }
        return error;
    } catch (HostError error) {
        return error;
    }
}

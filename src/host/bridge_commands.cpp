#include "host/bridge_commands.h"

#include "host/action_descriptors.h"
#include "host/host_suites.h"
#include "foundation/threads.h"

#include <wx/app.h>
#include <wx/utils.h>

namespace {

constexpr int kPlayAttempts = 12;
constexpr int kEscapePollMs = 50;

bool ToolkitEscapeDown()
{
    // Before the application exists (the probe runs first) there is no keyboard to ask.
    return wxTheApp && wxGetKeyState(WXK_ESCAPE);
}

EscapeKeyQuery s_escapeDown = ToolkitEscapeDown;

}  // namespace

void SetEscapeKeyQuery(EscapeKeyQuery query)
{
    s_escapeDown = query ? query : ToolkitEscapeDown;
}

HostError PlayBridgeCommand(HostKey command, void* data)
{
    try {
        const HostDescriptorSuite& descriptors = DescriptorSuite();
        qmPsDescriptor event(true);
        HostError error = descriptors.PutEnumerated(event.handle, kBridgeCommandKey, kBridgeCommandType, command);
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
            }
            return error;
        }
        return error;
    } catch (HostError error) {
        return error;
    }
}

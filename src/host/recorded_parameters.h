// The resize parameters a host action records and replays: the output size and the method with its
// settings under the keys 'Mndw', 'Mndh' (unit floats), 'Mnpw', 'Mnph', 'Mnrw', 'Mnrm', 'Mnms'
// (texts), read back into a job command line that is applied to a resize document.
// Main thread only, inside an automation call (the action parameters are the call's). The recorded
// descriptor belongs to the host's action parameters; RecordParameters hands its new descriptor over
// to them. Failure is false: no descriptor suite, no action parameters, a missing key, a host error, a
// text the job reader refuses. Recorded texts come from action files that users share, so every
// recorded value reaches the job line as one quoted argument and can never add options of its own.
#pragma once

#include "platform/host_interface.h"

#include <wx/string.h>

class FilterDoc;

// An automation call with action parameters whose play option is not "show the dialog" (1): the job
// then runs from the recorded values without the main window.
bool IsSilentReplay();

// Readers of the recorded descriptor: false without one, for an absent key or a failed read.
bool HasRecordedKey(HostKey key);
// `pixels` is false only for a value recorded in percent ('#Prc').
bool GetRecordedUnitValue(HostKey key, double& value, bool& pixels);
// The text as UTF-8 (the host's 8-bit encoding); a text longer than kLongestRecordedText is refused.
bool GetRecordedString(HostKey key, wxString& text);
constexpr uint32_t kLongestRecordedText = 1u << 20;

// Puts the text as UTF-8 under the key; true on success.
bool PutRecordedString(HostDescriptor descriptor, HostKey key, const wxString& text);

// The job line the recorded values stand for: "-i plugin" and one option per recorded key, each value
// quoted with the writer's escaping. Empty when nothing is recorded to read (no suite, no parameters).
wxString GetRecordedCommandLine();

// Binds the document to the host image and applies the recorded job line; true when it applied.
bool ApplyRecordedParameters(FilterDoc& document);

// Replaces the action's descriptor by the document's output size and method; true when it did (the
// record option is then 0).
bool RecordParameters(const FilterDoc& document);

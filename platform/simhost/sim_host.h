// A simulated host for the product's plug-in bundles: the basic suite and the action suites over a
// typed key-value model, the action control suite over a document model (getting document, layer,
// channel, background, path and guide descriptors; playing the selection, visibility and edit events
// on the document, each logged with its descriptor; the history-state call), the UI hooks, Unicode
// strings and handle procedures, with faults a test can switch on and counts of what a plug-in left
// acquired or unfreed.
// One host at a time per process, on one thread (the suites are plain C functions, so they reach the
// host through a process-wide pointer set while a SimHost exists). The host owns every object it hands
// out until the plug-in frees it; Leftovers() tells what was not. No toolkit is involved.
#pragma once

#include "platform/host_interface.h"
#include "platform/simhost/sim_document.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace simhost {

// Answers the host gives where nothing else fits.
constexpr HostError kSimSuiteMissing = int32_t(HostCode("nSui"));
constexpr HostError kSimEventNotHandled = -1708;
constexpr HostError kSimNoSuchObject = -1728;

struct SimOptions {
    // Calls answered with an error: an event's four characters ("slct", "CnvS"), or one of "bridge",
    // "bridge-output" (the output rows the bridge asks for), "get", "get:CLASS" (the gets of one
    // class, "get:Chnl"), "history", "name", "reference", "zstring".
    std::map<std::string, HostError> refuse;
    std::set<std::string> missingSuites;  // suite names the host does not offer
    bool noBasicSuite = false;
    int cancelPlays = 0;          // the next plays answer -128
    int handleProcsVersion = 1;   // anything but 1 makes the procedures unusable
    bool failLock = false;        // the lock procedure answers null
    bool bridgeInstalled = false; // the bridge's event answers 'OK  ' without running any bridge
    // The plug-in folder the real bridge is loaded from when its event plays; empty: none is run.
    std::string bridgeFolder;
    bool smallCoordinates = false;     // the bridge's record offers no 32-bit coordinates
    bool bridgeSuitesMissing = false;  // the bridge's basic suite lends it nothing
    int unreadableChannel = -1;        // this merged colour channel's port cannot be read
    bool dropReadRecord = false;       // the bridge's reply loses its 'Prim' record
    std::string selectMessage;    // a select's reply carries this under 'Msge' when not empty
};

// What the last play of the real bridge left in its filter record.
struct SimBridgeCall {
    int32_t maxSpace = 0;   // after prepare
    int16_t result = 0;     // of the last call
    std::string errorText;  // the record's error string
};

class SimHost {
public:
    using LogFunction = std::function<void(const std::string&)>;

    SimHost(const SimOptions& options, SimDocument document, LogFunction log = nullptr);
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    static SimHost* Current();

    // Null when the options say there is none.
    const HostBasicSuite* Basic() const;
    const HostHandleProcs* HandleProcs() const;
    void* PluginRef() { return &m_pluginRefAnchor; }

    SimDocument& Document() { return m_document; }
    const SimOptions& Options() const { return m_options; }
    SimOptions& MutableOptions() { return m_options; }

    // What is still acquired or alive, by kind ("suite", "descriptor", "reference", "list", "zstring",
    // "handle"); kinds with nothing left are absent.
    std::map<std::string, int> Leftovers() const;
    // Counts of calls by name ("acquire", "play", "get", "history", "name", "handle", ...).
    int CallCount(const std::string& call) const;
    // History steps the plug-in's callbacks made, by name.
    const std::vector<std::string>& HistorySteps() const { return m_historySteps; }
    // Events played, as their four characters or "bridge".
    const std::vector<std::string>& PlayedEvents() const { return m_played; }

    const SimBridgeCall& LastBridgeCallResult() const { return m_bridgeCall; }
    // A play of the real pixel bridge found no bridge in the plug-in folder: the plug-in's job could
    // not start.
    bool IsBridgeMissing() const { return m_bridgeMissing; }

    // Suites, for tests that talk to the host directly.
    const HostDescriptorSuite& Descriptors() const;
    const HostReferenceSuite& References() const;
    const HostListSuite& Lists() const;
    const HostControlSuite& Control() const;
    const HostZStringSuite& ZStrings() const;

    // ---- Internals the suite functions use ------------------------------------------------------
    void Log(const std::string& line);
    void Count(const std::string& call) { ++m_calls[call]; }
    void Track(const std::string& kind, const void* object) { m_live[kind].insert(object); }
    bool Untrack(const std::string& kind, const void* object) { return m_live[kind].erase(object) != 0; }
    bool IsLive(const std::string& kind, const void* object) const;
    // The refusal for a call, or 0.
    HostError Refusal(const std::string& call) const;
    std::map<std::string, int>& AcquiredSuites() { return m_acquired; }
    std::vector<std::string>& HistoryStepsMutable() { return m_historySteps; }
    std::vector<std::string>& PlayedMutable() { return m_played; }
    int& CancelsLeft() { return m_options.cancelPlays; }
    HostKey TypeIDFor(const std::string& stringID);
    // A copy the host keeps for a flattened descriptor until it goes.
    HostDescriptorObject* KeepFlattened(const HostDescriptorObject& descriptor);
    std::string StringForTypeID(HostKey id) const;
    SimBridgeCall& LastBridgeCall() { return m_bridgeCall; }
    void NoteBridgeMissing() { m_bridgeMissing = true; }

private:
    SimOptions m_options;
    SimDocument m_document;
    LogFunction m_log;
    char m_pluginRefAnchor = 0;
    std::map<std::string, std::set<const void*>> m_live;
    std::map<std::string, int> m_acquired;
    std::map<std::string, int> m_calls;
    std::vector<std::string> m_historySteps;
    std::vector<std::string> m_played;
    std::map<std::string, HostKey> m_typeIDs;
    HostHandleProcs m_handleProcs;
    std::vector<std::shared_ptr<HostDescriptorObject>> m_flattened;
    SimBridgeCall m_bridgeCall;
    bool m_bridgeMissing = false;
};

// The four characters of a code, as in the host's vocabulary ("Parm").
std::string CodeText(HostKey code);

// ---- Action parameters kept in a file -----------------------------------------------------------
// One value a line: KEY TYPE VALUE, KEY being four characters in single quotes. Types and values:
//   'Wdth' long 640      'Scl ' doub 1.5      'Ovrw' bool yes      'Nm  ' TEXT "any text"
//   'Mthd' enum 'Mthd' 'Vltr'      'Hght' UntF '#Pxl' 480      'Big ' comp 123456789012
// Numbers are read and written without the locale. Blank lines and '#' comments are ignored. A first
// line `play N` gives the host's play option (0 and 2 replay without dialogs, 1 shows them); without
// it `playInfo` is -1 (the host plays 0), and the file is written back without one.
bool ReadActionFile(const std::string& path, HostDescriptor& descriptor, int& playInfo, std::string& error);
bool WriteActionFile(const std::string& path, HostDescriptor descriptor, int playInfo, std::string& error);

}  // namespace simhost

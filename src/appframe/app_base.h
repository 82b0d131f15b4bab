// qmApp: the toolkit application object every program of the system derives from. It runs the
// frame's part of start-up (settings migration, the "--noversion" switch) before the product's own,
// builds the title and version texts, and holds the input-blocking state the event filter reads.
// Main thread only, except the blocking state (lock, eater counts, queue mode, queue), which any
// thread may change while holding GetAppLock(). The object owns its key table and the queued events.
// Failures are plain results: OnInit fails only when OnInitApp does; a migration that cannot read or
// write a file copies nothing and says nothing.
#pragma once

#include "foundation/thread_lock.h"

#include <wx/app.h>
#include <wx/event.h>

#include <cstdint>
#include <vector>

class AppSettingKeys;
class wxConfigBase;

// Event type of functions posted to the main thread; made once when the program is loaded.
extern const wxEventType qmEVT_RUN_FUNC;

// An earlier version of the product whose settings the migration may take over.
struct qmEarlierVersion {
    wxString name;          // the product name as that version called itself ("Magnora Pro 6")
    wxString settingsPath;  // full path of that version's product settings file
};

class qmApp : public wxApp {
public:
    static constexpr uint32_t kNoProductId = 0xFFFFFF;

    qmApp();
    ~qmApp() override;

    bool OnInit() override;
    int FilterEvent(wxEvent& event) override;

    // ---- Supplied by the product -----------------------------------------------------------------
    virtual bool OnInitApp() = 0;
    virtual wxString GetProductTitle();  // without vendor and version
    virtual wxWindow* GetMainWindow();   // parent of dialogs; may be null early on
    virtual uint32_t GetProductId() = 0;  // kNoProductId: no earlier settings to look for
    virtual wxString GetVersion();        // "7.1.0"
    // Earlier versions, newest first, whose settings the migration may copy. None by default.
    virtual std::vector<qmEarlierVersion> GetEarlierVersions();

    // ---- Titles -----------------------------------------------------------------------------------
    wxString GetFullName();
    wxString GetTitleWithVersion();
    // An empty text becomes GetVersion(); a trailing ".0" is cut once. Updates and returns the text.
    wxString GetVersionText(wxString& versionText);

    // ---- Key table (owned) ----------------------------------------------------------------------
    AppSettingKeys* GetSettingKeys() const { return m_keyTable; }
    // Takes ownership; a table set before is deleted.
    void SetSettingKeys(AppSettingKeys* keys);

    // ---- Input-blocking state, for the input blockers and main-thread calls ------------------------
    // Counts, queue mode and queue are changed only under this lock; the event filter reads the
    // counts without it, on the main thread.
    IxaThreadLock& GetAppLock() { return m_appLock; }
    uint32_t& AllEventsEaterCount() { return m_allEventsEaterCount; }
    uint32_t& CommandEaterCount() { return m_commandEaterCount; }
    // -1 unset, 0 eaten events are dropped, 1 eaten events are queued.
    int32_t& QueueMode() { return m_queueMode; }
    // Owned copies of eaten events, oldest first; whoever removes one deletes it.
    std::vector<wxEvent*>& QueuedEvents() { return m_queuedEvents; }

    // Handler of qmEVT_RUN_FUNC events (any window id).
    void OnRunFuncEvent(wxCommandEvent& event);

private:
    IxaThreadLock m_appLock;
    uint32_t m_allEventsEaterCount = 0;
    uint32_t m_commandEaterCount = 0;
    int32_t m_queueMode = -1;
    std::vector<wxEvent*> m_queuedEvents;
    AppSettingKeys* m_keyTable = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// True until a start-up whose first argument was "--noversion" cleared it.
bool GetShowVersionFlag();
void SetShowVersionFlag(bool show);

// "cocoa"-style platform text of this system: "gtk" then the kernel's "major.minor", "i", "-64".
wxString GetPlatformString();

// "Magnora Pro 7" gives "Magnora Pro": a single trailing digit after white space is removed.
wxString TrimVersionNumber(const wxString& name);

// Copies source's current group into target's current group, recursively, leaving out the names on
// the migration skip list (compared without case). Entries whose type is unknown are left out.
void CopyConfigGroup(wxConfigBase* source, wxConfigBase* target);

// The migration skip list that CopyConfigGroup consults; qmApp::OnInit fills and empties it.
std::vector<wxString>& MigrationSkipList();

// Copies the newest earlier version's settings into the product settings file when the current file
// holds nothing but skip-list entries at its root. currentName is the product name to compare with.
// Logging is off for the whole run. True when something was copied.
bool MigratePreviousSettings(const wxString& currentName, const std::vector<qmEarlierVersion>& earlier);

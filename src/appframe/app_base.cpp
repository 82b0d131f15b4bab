/*
 * Runs a program's start-up around the product's own part: an earlier version's settings are
 * copied first, then the first argument is checked, and only then does OnInitApp run, so the
 * product finds its settings in place. The copy works on two configuration objects and is steered
 * by one shared skip list that is filled just for the migration. The rest builds titles from the
 * product's virtual texts and a program-wide flag that decides how much of the version shows.
 */
#include "appframe/app_base.h"

#include "appframe/input_blockers.h"
#include "appframe/main_thread_calls.h"
#include "appframe/settings_store.h"
#include "image/line_conversion.h"

#include <wx/log.h>
#include <wx/sysopt.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include <sys/utsname.h>

const wxEventType qmEVT_RUN_FUNC = wxNewEventType();

namespace {

bool s_showVersion = true;

// The list is made on first use. It is empty outside a migration unless a caller fills it, and
// CopyConfigGroup then leaves nothing out by name.
std::vector<wxString>& SkipList()
{
    static std::vector<wxString> list;
    return list;
}

bool IsSkipped(const wxString& name)
{
    for (const wxString& skipped : SkipList()) {
        if (skipped.IsSameAs(name, false))
            return true;
    }
    return false;
}

// Empties the skip list however the migration ends.
struct SkipListScope {
    SkipListScope()
    {
        SkipList() = {"InstallationDir", "LastAskedCheckForUpdate", "LastCheckForUpdate", "UpgradeData"};
    }
    ~SkipListScope() { SkipList().clear(); }
};

// Only entries of the current group count; subgroups are not looked at. A file holding just
// "UpgradeData" still counts as fresh, while one entry outside the skip list is enough to stop the
// migration.
bool HasOwnEntries(wxConfigBase& config)
{
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie)) {
        if (!IsSkipped(name))
            return true;
    }
    return false;
}

qmFileConfig* OpenLocalOnly(const wxString& path)
{
    return new qmFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
}

}  // namespace

wxBEGIN_EVENT_TABLE(qmApp, wxApp)
    EVT_COMMAND(wxID_ANY, qmEVT_RUN_FUNC, qmApp::OnRunFuncEvent)
wxEND_EVENT_TABLE()

qmApp::qmApp()
{
    // The toolkit sets the arguments only when it starts; an object made before that reads none.
    argc = 0;
    static std::once_flag registered;
    std::call_once(registered, RegisterLcmsPlugins);
}

qmApp::~qmApp()
{
    delete m_keyTable;
    for (wxEvent* event : m_queuedEvents)
        delete event;
    m_queuedEvents.clear();
}

bool qmApp::OnInit()
{
    // The toolkit's own start-up (its command-line parsing) is deliberately not run: the product
    // reads its arguments itself and unknown switches must not end the program.
    wxSystemOptions::SetOption("msw.remap", 0);
    if (GetProductId() != kNoProductId)
        MigratePreviousSettings(GetAppName(), GetEarlierVersions());
    // The count is tested before argv[1] is read, and only the first argument matters: the switch
    // in a later place has no effect.
    if (argc >= 2 && wxString(argv[1]) == "--noversion")
        s_showVersion = false;
    return OnInitApp();
}

int qmApp::FilterEvent(wxEvent& event)
{
    return qm::FilterBlockedEvent(*this, event);
}

void qmApp::OnRunFuncEvent(wxCommandEvent& event)
{
    HandleRunFuncEvent(event);
}

wxString qmApp::GetProductTitle()
{
    return GetAppDisplayName();
}

wxWindow* qmApp::GetMainWindow()
{
    return GetTopWindow();
}

wxString qmApp::GetVersion()
{
    return wxString();
}

std::vector<qmEarlierVersion> qmApp::GetEarlierVersions()
{
    return {};
}

wxString qmApp::GetFullName()
{
    return GetVendorName() + " " + GetProductTitle();
}

wxString qmApp::GetTitleWithVersion()
{
    wxString title = GetFullName();
    wxString version;
    GetVersionText(version);
    if (s_showVersion) {
        title << " " << version;
    } else if (!version.empty() && version[0] != '1') {
        // Without the full version only the major digit shows; a first version shows none.
        title << " " << version[0];
    }
    return title;
}

wxString qmApp::GetVersionText(wxString& versionText)
{
    if (versionText.empty())
        versionText = GetVersion();
    // Only one ".0" goes: "7.0.0" becomes "7.0", but passing that result in again would give "7".
    if (versionText.EndsWith(".0"))
        versionText = versionText.BeforeLast('.');
    return versionText;
}

void qmApp::SetSettingKeys(AppSettingKeys* keys)
{
    // Setting the table already held must do nothing, or the delete below would leave m_keyTable
    // pointing at freed memory. Null is accepted and just drops the old table.
    if (keys == m_keyTable)
        return;
    delete m_keyTable;
    m_keyTable = keys;
}

bool GetShowVersionFlag()
{
    return s_showVersion;
}

void SetShowVersionFlag(bool show)
{
    s_showVersion = show;
}

wxString GetPlatformString()
{
    wxString version = "XYZ0.0";
    utsname names;
    int major = 0;
    int minor = 0;
    // Both numbers must be read for the text to change. A release of "6.8.0-41-generic" gives 6
    // and 8, so the result is "gtk6.8i-64".
    if (uname(&names) == 0 && std::sscanf(names.release, "%d.%d", &major, &minor) == 2)
        version.Printf("%d.%d%s", major, minor, "i");
    return "gtk" + version + "-64";
}

wxString TrimVersionNumber(const wxString& name)
{
    const size_t length = name.length();
    // Two-digit endings stay: in "Magnora Pro 12" the character before the 2 is a digit, not white
    // space.
    if (length > 1 && wxIsdigit(name[length - 1]) && wxIsspace(name[length - 2]))
        return name.Left(length - 2);
    return name;
}

std::vector<wxString>& MigrationSkipList()
{
    return SkipList();
}

void CopyConfigGroup(wxConfigBase* source, wxConfigBase* target)
{
    if (!source || !target)
        return;
    wxString name;
    long cookie = 0;
    for (bool more = source->GetFirstEntry(name, cookie); more; more = source->GetNextEntry(name, cookie)) {
        if (IsSkipped(name))
            continue;
        switch (source->GetEntryType(name)) {
        case wxConfigBase::Type_String: {
            wxString text;
            if (source->Read(name, &text))
                target->Write(name, text);
            break;
        }
        case wxConfigBase::Type_Boolean: {
            bool value = false;
            if (source->Read(name, &value))
                target->Write(name, value);
            break;
        }
        case wxConfigBase::Type_Integer: {
            long value = 0;
            if (source->Read(name, &value))
                target->Write(name, value);
            break;
        }
        case wxConfigBase::Type_Float: {
            double value = 0;
            if (source->Read(name, &value))
                target->Write(name, value);
            break;
        }
        default:
            break;
        }
    }

    // Group names are collected first: entering a group moves the source's enumeration state.
    std::vector<wxString> groups;
    cookie = 0;
    for (bool more = source->GetFirstGroup(name, cookie); more; more = source->GetNextGroup(name, cookie))
        groups.push_back(name);
    // SetPath with a bare group name goes down from the current group, so both paths are saved and
    // put back before the next sibling; otherwise that sibling would be looked up inside this one.
    // A saved path that is empty means the root, which "/" names explicitly.
    for (const wxString& group : groups) {
        const wxString sourcePath = source->GetPath();
        const wxString targetPath = target->GetPath();
        source->SetPath(group);
        target->SetPath(group);
        CopyConfigGroup(source, target);
        source->SetPath(sourcePath.empty() ? wxString("/") : sourcePath);
        target->SetPath(targetPath.empty() ? wxString("/") : targetPath);
    }
}

bool MigratePreviousSettings(const wxString& currentName, const std::vector<qmEarlierVersion>& earlier)
{
    wxLogNull quiet;
    SkipListScope skipList;

    std::unique_ptr<qmFileConfig> current(OpenLocalOnly(GetConfigFilePath(GetProductSettingsName())));
    current->SetExpandEnvVars(false);
    if (HasOwnEntries(*current))
        return false;

    const wxString product = TrimVersionNumber(currentName);
    bool copied = false;
    for (const qmEarlierVersion& version : earlier) {
        // The first entry of another product ends the search, so the list's order matters.
        // "Magnora Pro 7" and "Magnora Pro 6" both trim to "Magnora Pro" and match.
        if (TrimVersionNumber(version.name) != product)
            break;
        std::unique_ptr<qmFileConfig> previous(OpenLocalOnly(version.settingsPath));
        // With expansion on, reading a text such as "$HOME/x" would give the expanded path, and
        // the copy would store that instead of the text itself.
        previous->SetExpandEnvVars(false);
        // A file without entries and groups counts as no settings, and the next older version is
        // tried.
        if (previous->GetNumberOfEntries(false) == 0 && previous->GetNumberOfGroups(false) == 0)
            continue;
        CopyConfigGroup(previous.get(), current.get());
        copied = current->HasUnsavedChanges();
        break;
    }
    // Closing the current settings writes them back when anything was copied.
    current.reset();
    return copied;
}

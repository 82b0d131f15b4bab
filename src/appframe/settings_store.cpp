/*
 * Keeps named values in one text file per scope. A single read or write makes a ScopeAccess, which
 * loads the scope's file into a qmFileConfig, works on it in memory and deletes it; the deletion
 * runs Flush, which puts a changed file on disk. The AppSettingKeys constructor sets the
 * process-wide settings name and group prefix that steer product accesses, so the table has to
 * exist before the first of them. s_scopeTable holds one object per scope, so two accesses to the
 * same scope must not overlap: the inner one would delete the object the outer one still uses.
 */
#include "appframe/settings_store.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/disk_file_replacement.h"

const char kSharedSettingsName[] = "Shared";
const char kVendorName[] = "Quormel";

namespace {

// Set by the AppSettingKeys constructor and read on each product access, so a later table
// redirects the accesses that follow; destroying a table does not reset them.
wxString s_productSettingsName;
wxString s_productPathPrefix;

enum Scope { kSharedScope, kProductScope, kScopeCount };

// At most one object per scope, alive only for the time of one access (or between GetSharedConfig
// and ReleaseSharedConfig).
wxFileConfig* s_scopeTable[kScopeCount] = {};

wxAppConsole* App()
{
    return wxAppConsole::GetInstance();
}

wxString VendorFolderName()
{
    // A program that never named its maker still keeps its settings in the maker's folder rather
    // than loose in the configuration folder.
    wxAppConsole* app = App();
    const wxString vendor = app ? app->GetVendorName() : wxString();
    return vendor.empty() ? wxString(kVendorName) : vendor;
}

// Replaces path with bytes through a temporary file in the same folder, so a reader sees either the
// old file or the new one and a failed write leaves the old one as it was.
bool ReplaceFileContents(const wxString& path, const char* data, size_t size)
{
    DiskFileReplacement file(path.utf8_string());
    return file.Create() && file.Write(data, size) && file.Commit();
}

// One access to a scope: makes (or takes) the scope's object, sets its path, and on the way out deletes
// it and restores the default configuration it replaced.
class ScopeAccess {
public:
    explicit ScopeAccess(Scope scope) : m_scope(scope)
    {
        // A reference to the table slot, so a new object is stored there at once. An object left
        // by GetSharedConfig is taken over and deleted by the destructor as well, after which the
        // pointer that caller holds is dead.
        wxFileConfig*& config = s_scopeTable[scope];
        if (!config)
            config = CreateFileConfig(scope == kSharedScope ? wxString(kSharedSettingsName) : GetProductSettingsName());
        if (scope == kSharedScope) {
            config->SetPath("/");
        } else {
            // Relative keys land in the prefix group: with prefix "P", "FileDir" means
            // "/P/FileDir", while "/Language" still means the root.
            config->SetPath("/" + s_productPathPrefix);
            if (!s_productPathPrefix.empty()) {
                m_replacedDefault = wxConfigBase::Set(config);
                m_defaultReplaced = true;
            }
        }
    }

    ~ScopeAccess()
    {
        wxFileConfig*& config = s_scopeTable[m_scope];
        if (m_defaultReplaced)
            wxConfigBase::Set(m_replacedDefault);
        delete config;
        config = nullptr;
    }

    ScopeAccess(const ScopeAccess&) = delete;
    ScopeAccess& operator=(const ScopeAccess&) = delete;

    wxFileConfig& config() { return *s_scopeTable[m_scope]; }

private:
    Scope m_scope;
    wxConfigBase* m_replacedDefault = nullptr;
    // Kept apart from the pointer because the replaced default may itself be null and must still
    // be put back.
    bool m_defaultReplaced = false;
};

// Writes run with logging on, so a file that cannot be written back is reported.
class LoggingOn {
public:
    LoggingOn() : m_wasEnabled(wxLog::EnableLogging(true)) {}
    ~LoggingOn() { wxLog::EnableLogging(m_wasEnabled); }

private:
    bool m_wasEnabled;
};

bool ReadInt(Scope scope, const wxString& key, int& value)
{
    ScopeAccess access(scope);
    long number = 0;
    if (!access.config().Read(key, &number))
        return false;
    value = static_cast<int>(number);
    return true;
}

// False can still come with a changed text: on a missing key a non-empty default is copied in. A
// key stored with empty text counts as found, so the result is true and the default is ignored.
bool ReadString(Scope scope, const wxString& key, wxString& text, const wxString& defaultText)
{
    ScopeAccess access(scope);
    wxString read;
    if (access.config().Read(key, &read)) {
        text = read;
        return true;
    }
    if (!defaultText.empty())
        text = defaultText;
    return false;
}

// Only the object in memory changes here; the file is replaced when access is destroyed at the end
// of the function. The other write helpers work likewise.
void WriteInt(Scope scope, const wxString& key, int32_t value)
{
    ScopeAccess access(scope);
    LoggingOn logging;
    access.config().Write(key, static_cast<long>(value));
}

void WriteString(Scope scope, const wxString& key, const wxString& text)
{
    ScopeAccess access(scope);
    LoggingOn logging;
    access.config().Write(key, text);
}

bool ReadBool(Scope scope, const wxString& key, bool& value)
{
    ScopeAccess access(scope);
    bool read = false;
    if (!access.config().Read(key, &read))
        return false;
    value = read;
    return true;
}

void WriteBool(Scope scope, const wxString& key, bool value)
{
    ScopeAccess access(scope);
    LoggingOn logging;
    access.config().Write(key, value);
}

// The whole text as a base-10 number; 0 for anything else (letters, blanks, overflow).
int64_t ReadProductNumber(const wxString& key)
{
    wxString text;
    if (!ReadString(kProductScope, key, text, wxString()))
        return 0;
    const std::string bytes = text.utf8_string();
    int64_t value = 0;
    const char* end = bytes.data() + bytes.size();
    // from_chars stops at the first character it cannot use, so "12a" leaves ptr short of the end
    // and the function answers 0, while "-5" passes as -5. Callers cannot tell a stored 0 from a
    // missing or malformed entry.
    const auto [ptr, ec] = std::from_chars(bytes.data(), end, value, 10);
    if (ec != std::errc() || ptr != end || bytes.empty())
        return 0;
    return value;
}

void WriteProductNumber(const wxString& key, int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminator; the length comes from result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    WriteString(kProductScope, key, wxString::FromAscii(digits, static_cast<size_t>(result.ptr - digits)));
}

// Rejects text with anything left over, so "1.5x" and "1,5" fail; from_chars ignores the locale
// and expects a point.
bool ParseWholeDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

int32_t NowLow32()
{
    // The stored form has always been a signed 32-bit "%d" of the seconds.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

}  // namespace

// ---- AppSettingKeys -------------------------------------------------------------------------------

AppSettingKeys::AppSettingKeys(const char* const* keyNames, uint64_t count, const wxString& settingsName,
                               const wxString& pathPrefix)
    : m_keyNames(keyNames), m_count(keyNames ? count : 0)
{
    s_productSettingsName = settingsName;
    s_productPathPrefix = pathPrefix;
}

const char* AppSettingKeys::GetKeyName(uint64_t index) const
{
    return index < m_count ? m_keyNames[index] : nullptr;
}

// An unknown index returns before ReadAppString, so the default is not applied and text stays as
// it was, unlike a known key that is missing from the file.
bool AppSettingKeys::ReadString(uint64_t index, wxString& text, const wxString& defaultText) const
{
    const char* key = GetKeyName(index);
    return key && ReadAppString(key, text, defaultText);
}

void AppSettingKeys::WriteString(uint64_t index, const wxString& text) const
{
    if (const char* key = GetKeyName(index))
        WriteAppString(key, text);
}

bool AppSettingKeys::ReadBool(uint64_t index, bool& value) const
{
    const char* key = GetKeyName(index);
    return key && ReadAppBool(key, value);
}

void AppSettingKeys::WriteBool(uint64_t index, bool value) const
{
    if (const char* key = GetKeyName(index))
        WriteAppBool(key, value);
}

// ---- qmFileConfig ---------------------------------------------------------------------------------

qmFileConfig::qmFileConfig(const wxString& appName, const wxString& vendorName, const wxString& localFile,
                           const wxString& globalFile, long style)
    : wxFileConfig(appName, vendorName, localFile, globalFile, style), m_localFile(localFile)
{
    // The toolkit's own write-back removes the old file before renaming the new one into place;
    // ours renames over it, so there is never a moment without a whole file.
    DisableAutoSave();
}

// The flush has to happen here: once the base destructor runs, this class's Flush is out of reach,
// and auto-save is off. The result is dropped, as a destructor has no way to return it.
qmFileConfig::~qmFileConfig()
{
    Flush();
}

bool qmFileConfig::Flush(bool /*currentOnly*/)
{
    if (!m_changed || m_localFile.empty())
        return true;
    wxMemoryOutputStream bytes;
    if (!Save(bytes)) {
        wxLogError("Cannot write the settings file \"%s\".", m_localFile);
        return false;
    }
    // Save marks the object saved; ours is not until the file is really replaced.
    const wxStreamBuffer* buffer = bytes.GetOutputStreamBuffer();
    const char* data = static_cast<const char*>(buffer->GetBufferStart());
    // DirName marks the path as a folder; without it the last component would be taken for a file
    // name and CreateMissingFolders would return true without making anything. The folders come
    // first because the temporary file is created beside the target.
    if (!CreateMissingFolders(wxFileName::DirName(wxFileName(m_localFile).GetPath())) ||
        !ReplaceFileContents(m_localFile, data, static_cast<size_t>(bytes.GetSize()))) {
        wxLogError("Cannot write the settings file \"%s\".", m_localFile);
        return false;
    }
    // Reached only after the replacement, so a failed flush leaves the change pending and the next
    // Flush, or the destructor, tries again.
    m_changed = false;
    return true;
}

// The overrides that change entries call the toolkit and note success in m_changed; |= keeps an
// earlier unsaved change when a later call fails. Success counts even if a written value equals
// the old one, so such a write still replaces the file.
bool qmFileConfig::RenameEntry(const wxString& oldName, const wxString& newName)
{
    const bool done = wxFileConfig::RenameEntry(oldName, newName);
    m_changed |= done;
    return done;
}

bool qmFileConfig::RenameGroup(const wxString& oldName, const wxString& newName)
{
    const bool done = wxFileConfig::RenameGroup(oldName, newName);
    m_changed |= done;
    return done;
}

bool qmFileConfig::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty)
{
    const bool done = wxFileConfig::DeleteEntry(key, deleteGroupIfEmpty);
    m_changed |= done;
    return done;
}

bool qmFileConfig::DeleteGroup(const wxString& key)
{
    const bool done = wxFileConfig::DeleteGroup(key);
    m_changed |= done;
    return done;
}

bool qmFileConfig::DeleteAll()
{
    // The toolkit removes the local file itself; nothing is left to write back.
    const bool done = wxFileConfig::DeleteAll();
    if (done)
        m_changed = false;
    return done;
}

bool qmFileConfig::DoWriteString(const wxString& key, const wxString& value)
{
    const bool done = wxFileConfig::DoWriteString(key, value);
    m_changed |= done;
    return done;
}

bool qmFileConfig::DoWriteLong(const wxString& key, long value)
{
    const bool done = wxFileConfig::DoWriteLong(key, value);
    m_changed |= done;
    return done;
}

bool qmFileConfig::DoWriteDouble(const wxString& key, double value)
{
    // The shortest text that reads back to the same value, with a point in every locale.
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    if (result.ec != std::errc())
        return false;
    return DoWriteString(key, wxString::FromAscii(digits, static_cast<size_t>(result.ptr - digits)));
}

bool qmFileConfig::DoReadDouble(const wxString& key, double* value) const
{
    wxString text;
    if (!DoReadString(key, &text))
        return false;
    double number = 0;
    // Text with a point is tried first. "1,5" fails, has a single comma and is retried as "1.5";
    // "1,234,5" has two and is refused, and "1.234,5" turns into "1.234.5" and fails as well. The
    // caller's value is written only on success.
    if (!ParseWholeDouble(text.utf8_string(), number)) {
        std::string withPoint = text.utf8_string();
        const size_t comma = withPoint.find(',');
        if (comma == std::string::npos || withPoint.find(',', comma + 1) != std::string::npos)
            return false;
        withPoint[comma] = '.';
        if (!ParseWholeDouble(withPoint, number))
            return false;
    }
    *value = number;
    return true;
}

#if wxUSE_BASE64
bool qmFileConfig::DoWriteBinary(const wxString& key, const wxMemoryBuffer& buf)
{
    const bool done = wxFileConfig::DoWriteBinary(key, buf);
    m_changed |= done;
    return done;
}
#endif

// ---- Scopes and files -----------------------------------------------------------------------------

wxString GetProductSettingsName()
{
    // Worked out anew at each call: without a name from the key table, changing the application
    // name moves the product settings to another file from the next access on.
    if (!s_productSettingsName.empty())
        return s_productSettingsName;
    wxAppConsole* app = App();
    return app ? app->GetAppName() : wxString();
}

wxString GetProductPathPrefix()
{
    return s_productPathPrefix;
}

wxString GetUserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return wxString::FromUTF8(xdg);
    const char* home = std::getenv("HOME");
    // An unset or empty HOME is looked up in the password database; if that has no entry either,
    // the result is "/.config".
    if (!home || home[0] == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    return wxString::FromUTF8(home ? home : "") + "/.config";
}

// With HOME "/home/u", no XDG_CONFIG_HOME and no vendor named, "Shared" gives
// "/home/u/.config/Quormel/Shared Preferences".
wxString GetConfigFilePath(const wxString& settingsName)
{
    // The maker's folder is made by the first write (qmFileConfig::Flush): a run that only reads
    // settings leaves no trace behind.
    return GetUserConfigFolder() + "/" + VendorFolderName() + "/" + settingsName + " Preferences";
}

wxFileConfig* CreateFileConfig(const wxString& settingsName)
{
    const wxString localFile = GetConfigFilePath(settingsName);
    // Silences the toolkit until this function returns, which covers the constructor, where the
    // files are read.
    wxLogNull quiet;
    qmFileConfig* config = new qmFileConfig(settingsName, kVendorName, localFile, wxEmptyString,
                                            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    config->SetExpandEnvVars(false);
    return config;
}

// Not entered in s_scopeTable, and left at the root rather than in the prefix group. The object
// holds a snapshot of the whole file, so if it is changed and written back, accessor writes made
// during its life are lost.
wxFileConfig* OpenAppConfig()
{
    return CreateFileConfig(GetProductSettingsName());
}

wxFileConfig* GetSharedConfig()
{
    wxFileConfig*& config = s_scopeTable[kSharedScope];
    if (!config)
        config = CreateFileConfig(kSharedSettingsName);
    config->SetPath("/");
    return config;
}

void ReleaseSharedConfig()
{
    // Deleting writes the changes back; with no object present this does nothing.
    wxFileConfig*& config = s_scopeTable[kSharedScope];
    delete config;
    config = nullptr;
}

bool CreateMissingFolders(const wxFileName& folder)
{
    if (folder.HasName() || folder.HasExt())
        return true;
    wxFileName absolute(folder);
    // Turns "~", relative and ".." paths into one absolute path, so the loop can start at "/" and
    // add a component at a time.
    absolute.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    std::string path = "/";
    for (const wxString& component : absolute.GetDirs()) {
        path += component.utf8_string();
        path += '/';
        struct stat info;
        // Existing folders are passed over without calling mkdir, which could fail on them for
        // lack of rights or on a read-only disk.
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        // Someone else may have made it meanwhile; a file of that name is still a failure.
        if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

// ---- Accessors ------------------------------------------------------------------------------------

bool ReadSharedInt(const wxString& key, int& value)
{
    return ReadInt(kSharedScope, key, value);
}

bool ReadSharedString(const wxString& key, wxString& text, const wxString& defaultText)
{
    return ReadString(kSharedScope, key, text, defaultText);
}

void WriteSharedInt(const wxString& key, int32_t value)
{
    WriteInt(kSharedScope, key, value);
}

void WriteSharedString(const wxString& key, const wxString& text)
{
    WriteString(kSharedScope, key, text);
}

bool ReadAppInt(const wxString& key, int& value)
{
    return ReadInt(kProductScope, key, value);
}

bool ReadAppString(const wxString& key, wxString& text, const wxString& defaultText)
{
    return ReadString(kProductScope, key, text, defaultText);
}

void WriteAppInt(const wxString& key, int32_t value)
{
    WriteInt(kProductScope, key, value);
}

void WriteAppString(const wxString& key, const wxString& text)
{
    WriteString(kProductScope, key, text);
}

bool ReadAppBool(const wxString& key, bool& value)
{
    return ReadBool(kProductScope, key, value);
}

void WriteAppBool(const wxString& key, bool value)
{
    WriteBool(kProductScope, key, value);
}

wxString ReadLanguageSetting(const wxString& defaultText)
{
    wxString language;
    // A shared entry ends the search even if its text is empty. The leading slash reaches past the
    // product's prefix group.
    if (ReadString(kSharedScope, "/Language", language, wxString()))
        return language;
    language = defaultText;
    ReadString(kProductScope, "/Language", language, defaultText);
    return language;
}

int64_t GetLastCheckForUpdate()
{
    return ReadProductNumber("LastCheckForUpdate");
}

int64_t GetLastAskedCheckForUpdate()
{
    return ReadProductNumber("LastAskedCheckForUpdate");
}

void SetLastCheckForUpdateNow()
{
    WriteProductNumber("LastCheckForUpdate", NowLow32());
}

void SetLastAskedCheckForUpdateNow()
{
    WriteProductNumber("LastAskedCheckForUpdate", NowLow32());
}

void SetLastCheckForUpdate(int64_t seconds)
{
    WriteProductNumber("LastCheckForUpdate", seconds);
}

void SetLastAskedCheckForUpdate(int64_t seconds)
{
    WriteProductNumber("LastAskedCheckForUpdate", seconds);
}

int64_t GetUpgradeData()
{
    return ReadProductNumber("UpgradeData");
}

void SetUpgradeData(int64_t value)
{
    WriteProductNumber("UpgradeData", value);
}

wxString GetUpgradeInfo()
{
    wxString text;
    // The found flag can be dropped, since a missing key leaves the fresh text empty.
    ReadString(kProductScope, "UpgradeInfo", text, wxString());
    return text;
}

void SetUpgradeInfo(const wxString& text)
{
    WriteString(kProductScope, "UpgradeInfo", text);
}

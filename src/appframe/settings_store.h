// The settings store: one text file per scope in the maker's folder of the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config, then "Quormel/"): "Shared Preferences" for what the maker's
// products share, "<product settings name> Preferences" for the product's own settings.
// Main thread only, and never from two threads at once: nothing is locked. Every accessor opens the
// scope's file, reads or writes one value and closes it; a changed file is written to a temporary file
// first, which then replaces the target, so a failed write leaves the old file whole.
// Missing or damaged files read as empty settings, silently; reads answer found/not found, writes
// report nothing. Numbers are stored as locale-free decimal text.
#pragma once

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>

// The product's table of named settings; the application object owns it.
class AppSettingKeys {
public:
    // keyNames is borrowed (a constant table). settingsName empty: the product settings use the
    // application name. pathPrefix is the group every product access works in ("" for the root).
    AppSettingKeys(const char* const* keyNames, uint64_t count, const wxString& settingsName,
                   const wxString& pathPrefix);
    virtual ~AppSettingKeys() = default;

    uint64_t GetCount() const { return m_count; }
    // Null for an index not below the count.
    const char* GetKeyName(uint64_t index) const;

    // An index not below the count touches no file: reads answer false, writes do nothing.
    bool ReadString(uint64_t index, wxString& text, const wxString& defaultText) const;
    void WriteString(uint64_t index, const wxString& text) const;
    bool ReadBool(uint64_t index, bool& value) const;
    void WriteBool(uint64_t index, bool value) const;

private:
    const char* const* m_keyNames;
    uint64_t m_count;
};

// A settings file object that replaces its file through a temporary file when it is flushed or
// deleted after a change, and writes nothing when nothing changed.
class qmFileConfig : public wxFileConfig {
public:
    qmFileConfig(const wxString& appName, const wxString& vendorName, const wxString& localFile,
                 const wxString& globalFile, long style);
    ~qmFileConfig() override;

    bool Flush(bool currentOnly = false) override;
    // The changes not yet written back.
    bool HasUnsavedChanges() const { return m_changed; }

    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;
    bool DeleteEntry(const wxString& key, bool deleteGroupIfEmpty = true) override;
    bool DeleteGroup(const wxString& key) override;
    bool DeleteAll() override;

protected:
    bool DoWriteString(const wxString& key, const wxString& value) override;
    bool DoWriteLong(const wxString& key, long value) override;
    // Fractions are stored with a point whatever the locale; a comma written by an older build under
    // such a locale still reads.
    bool DoWriteDouble(const wxString& key, double value) override;
    bool DoReadDouble(const wxString& key, double* value) const override;
#if wxUSE_BASE64
    bool DoWriteBinary(const wxString& key, const wxMemoryBuffer& buf) override;
#endif

private:
    wxString m_localFile;
    bool m_changed = false;
};

// Names of the two scopes' files.
extern const char kSharedSettingsName[];  // "Shared"
extern const char kVendorName[];          // "Quormel", when the application object names no vendor

// The product settings name: the key table's, else the application name.
wxString GetProductSettingsName();
wxString GetProductPathPrefix();

// ---- Shared scope ---------------------------------------------------------------------------------
bool ReadSharedInt(const wxString& key, int& value);
// Missing key: the default when it is not empty, else text is left as it was.
bool ReadSharedString(const wxString& key, wxString& text, const wxString& defaultText);
void WriteSharedInt(const wxString& key, int32_t value);
void WriteSharedString(const wxString& key, const wxString& text);

// ---- Product scope --------------------------------------------------------------------------------
bool ReadAppInt(const wxString& key, int& value);
bool ReadAppString(const wxString& key, wxString& text, const wxString& defaultText);
void WriteAppInt(const wxString& key, int32_t value);
void WriteAppString(const wxString& key, const wxString& text);
// Not part of the named accessors: a boolean in the product scope, as the key table stores it.
bool ReadAppBool(const wxString& key, bool& value);
void WriteAppBool(const wxString& key, bool value);

// A new object on the product settings file, read afresh; the caller owns it and deleting it writes
// it back when it changed.
wxFileConfig* OpenAppConfig();

// The shared scope's object at "/" for a caller that works on it directly. No other shared access
// may happen until ReleaseSharedConfig, which writes it back and deletes it.
wxFileConfig* GetSharedConfig();
void ReleaseSharedConfig();

// A new settings object for a settings name: local file GetConfigFilePath(name), the toolkit's
// default global file for the name, automatic text conversion, no environment expansion. Logging is
// off while the files are read.
wxFileConfig* CreateFileConfig(const wxString& settingsName);
// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config.
wxString GetUserConfigFolder();
// Path of a settings name's file. Nothing is made: the maker's folder (and any folder above it) comes
// with the first write of a settings file.
wxString GetConfigFilePath(const wxString& settingsName);

// "/Language" of the shared scope, else of the product scope, else the default.
wxString ReadLanguageSetting(const wxString& defaultText);

int64_t GetLastCheckForUpdate();
int64_t GetLastAskedCheckForUpdate();
void SetLastCheckForUpdateNow();
void SetLastAskedCheckForUpdateNow();
// The same keys at a given time (seconds since 1970, all 64 bits), for callers with a clock of their own.
void SetLastCheckForUpdate(int64_t seconds);
void SetLastAskedCheckForUpdate(int64_t seconds);
int64_t GetUpgradeData();
void SetUpgradeData(int64_t value);
wxString GetUpgradeInfo();
void SetUpgradeInfo(const wxString& text);

// Makes every missing folder of an absolute, relative or "~" path (mode 0777 less the umask).
// A file name with a name or extension part is left alone (true). False at the first folder that
// cannot be made; those made before it stay.
bool CreateMissingFolders(const wxFileName& folder);

// Filter: the interface of every resize method. A method resizes a rectangle of a source image into a
// rectangle of a destination image between two image accessors, for a job, with its own setting
// values; it also gives access to its method's presets, which the method registry keeps by method index.
// Threads: Process runs on one thread at a time per object; the progress operations may be called from
// the main thread meanwhile (methods guard their progress fields with a lock of their own); everything
// else, the presets included, is main-thread only. Ownership: the registry owns prototypes and presets;
// whoever calls Clone, CloneWithSettings or NewInstance owns the result. Process and Run report no
// errors: an aborted run returns normally and leaves what it wrote. Preset operations answer false or
// null for indexes out of range, refused names and methods that are not registered.
#pragma once

#include "methods/method_settings.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

class ImageAccessor;
class mnMethodJob;
class mnMethodPreset;
class wxConfigBase;
struct IxaRect;
struct IxaRectF;

// A method's code from its four characters, the first in the most significant byte (FourCC("vtmx")).
constexpr uint32_t FourCC(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

class Filter : public mnMethodSettings {
public:
    // No setting values; the registry or Clone gives it its method index.
    Filter();
    ~Filter() override;

    // Called once at registration, after the method index is set: appends the method's descriptors
    // (AddSettingInfos) and then its built-in presets (InsertPreset with -1).
    virtual void RegisterBuiltInPresets() = 0;
    // Four characters, the first in the most significant byte ('vtmx').
    virtual uint32_t GetCode() const = 0;
    // 0 to 1; may be called while Process runs on another thread, and while no run goes on.
    virtual float GetPassProgress() = 0;
    virtual float GetProgress();
    // A new object of the same class with this method index and no setting values.
    virtual Filter* Clone() const;
    virtual Filter* NewInstance() const = 0;
    // Resizes sourceRect (source pixels, fractions allowed) into destRect of the destination, which
    // receives the rows. Polls job.TestAbort between units of work and returns normally once it says
    // true. The flag and the key select the preview cache; both come from Run.
    virtual void Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                         const IxaRect& destRect, mnMethodJob& job, bool usePreviewCache,
                         uint32_t previewKey) = 0;
    // English ("Veltra Max").
    virtual wxString GetDisplayName() const = 0;
    // Short identifier for command lines and settings paths ("veltramax").
    virtual wxString GetId() const = 0;
    // Appends copies of this method's values (as many as it has descriptors) to `target`, then gives
    // it this method index. Meant for objects without values.
    virtual void CopySettingsTo(mnMethodSettings& target) const;

    // Clone with copies of the setting values: what documents keep and jobs run.
    Filter* CloneWithSettings() const;
    // The one entry through which a job runs a method: asks the job about the preview cache, computes
    // the preview key from the job's document when the cache applies, and calls Process.
    void Run(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
             mnMethodJob& job);

    // "-m <id> -s "<short settings text>"", the method part of a job command line.
    wxString GetCommandLineText() const;

    // ---- Descriptors (registration) ----
    // Appends to the method's descriptor list; the records must outlive the registry (constant tables).
    bool AddSettingInfo(const FilterSettingInfo* info);
    bool AddSettingInfos(const FilterSettingInfo* table, uint64_t count);

    // ---- Presets of this method, in preset-list order ----
    // Lists are new and do not own their presets.
    std::vector<mnMethodPreset*> SelectPresets(int32_t want, int32_t mask) const;
    std::vector<mnMethodPreset*> GetBuiltInPresets() const;  // not user-made
    std::vector<mnMethodPreset*> GetAllPresets() const;
    std::vector<mnMethodPreset*> GetListedPresets() const;
    // First whose name equals `name` without regard to case; the display name instead of the stored
    // name when byDisplayName is set. Null when none.
    mnMethodPreset* FindPreset(const wxString& name, bool byDisplayName) const;
    mnMethodPreset* FindListedPreset(const wxString& name, bool byDisplayName) const;
    // The list owns the preset from then on. Index -1 (or past the end) appends. False, and the
    // caller keeps the preset, when the method is not registered or memory runs out.
    bool InsertPreset(mnMethodPreset* preset, int64_t index);
    // Appends a built-in preset of that English name with the state and value of each of the first
    // `count` settings, in descriptor order; false when InsertPreset refuses it.
    bool AddBuiltInPreset(const char* name, const int32_t* states, const float* values, size_t count);
    // Makes the preset user-made (keeping its listed bit) and inserts it just before "Custom-made".
    bool AddCustomPreset(mnMethodPreset* preset);
    // Index over all presets. Removes the user preset's group from the settings file; false for an
    // index out of range, a preset that is not user-made, a name IsValidPresetName refuses, or a
    // group that could not be deleted.
    bool DeleteCustomPresetEntry(int64_t index);
    // DeleteCustomPresetEntry, then on success deletes the preset and takes it out of the list.
    bool DeleteCustomPreset(int64_t index);
    // Writes the preset's short settings text to "Custom presets/<id>/<name>", key "Settings".
    // False, and nothing written, when IsValidPresetName refuses the name (callers show
    // GetInvalidPresetNameMessage) or the settings file could not be written.
    bool SaveCustomPreset(const mnMethodPreset& preset);
    // The remembered default preset name and the user presets from the product's settings.
    void LoadPresetsFromConfig(wxConfigBase& config);
    wxString GetDefaultPresetName() const;
    void SetDefaultPresetName(const wxString& name);
    // The listed preset of the remembered name, else the first listed one; null when none is listed.
    mnMethodPreset* GetDefaultPreset() const;
    // Appends copies of the default preset's values; for objects without values.
    void ApplyDefaultPreset();
    // Registration: sets the method index, makes the method's registry entries, registers the
    // built-in presets and appends "Custom-made" as a copy of the first listed preset.
    void InitPresets(uint64_t methodIndex);

private:
    void AppendValueCopies(const mnMethodSettings& from, mnMethodSettings& to) const;
};

// Writes every registered method's remembered default preset name to the product's settings (an empty
// name removes the entry). Called at exit.
void SaveDefaultPresets();

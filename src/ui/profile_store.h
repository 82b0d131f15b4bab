// Resize profiles: an output size and a resize method with its settings under a name, stored one group
// per profile in the product's settings file ("Resize Profiles/<index>": "Name", "Size", "MethodName",
// "MethodSettings"), listed by ascending index. The process-wide list is rebuilt from the file each
// time the profiles menu opens. The manage dialog renames, deletes and reorders them.
// Main thread only. The list owns its profiles. Groups without a name, size or known method are passed
// over silently; a missing "MethodSettings" leaves the method's default preset.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "documents/output_size_settings.h"
#include "ui/manage_dialog.h"

class Filter;

class ResizeProfile {
public:
    ResizeProfile();
    virtual ~ResizeProfile();
    ResizeProfile(const ResizeProfile&) = delete;
    ResizeProfile& operator=(const ResizeProfile&) = delete;

    uint32_t m_index = 0;
    wxString m_name;
    mnSizeSettings m_size;
    Filter* m_method = nullptr;  // owned
};

// The profile list, in ascending index order.
std::vector<ResizeProfile*>& GetResizeProfiles();
void ClearResizeProfiles();
// Rebuilds the list from the settings file.
void LoadResizeProfiles();
// False when the settings file could not be written.
bool SaveResizeProfile(const ResizeProfile& profile);
bool DeleteResizeProfileGroup(const ResizeProfile& profile);

class mnManageResizeProfilesDialog : public mnManageDialog {
public:
    mnManageResizeProfilesDialog() = default;

    wxString GetTitle() const override;
    bool CanReorder() override { return true; }
    void FillList(wxArrayString& items) override;
    bool RenameItem(const wxString& name) override;
    void OnItemMoved(bool movedUp) override;
    bool DeleteItem(int row) override;
};

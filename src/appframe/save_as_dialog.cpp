#include "appframe/save_as_dialog.h"

#include "appframe/dialog_helpers.h"
#include "appframe/remembered_folders.h"
#include "appframe/translation.h"
#include "image/codec_registry.h"

#include <wx/app.h>
#include <wx/filedlg.h>

namespace {

wxString FromRegistry(const string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// The GTK dialog learns its path from the native chooser, which only answers once it has been
// shown; a dialog ended by a modal hook before that (automation, tests) still holds the folder and
// name it was given or set to.
wxString ChosenPath(const wxFileDialog& dialog)
{
    const wxString path = dialog.GetPath();
    if (!path.empty())
        return path;
    return wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
}

// An extension the user typed names the file that will be written, so when it belongs to a writable
// format that format is used, whatever filter stayed selected: "x.jpg" must not receive TIFF data.
wxString ChosenFormat(const wxFileName& chosen, int filterIndex)
{
    const int typedIndex = chosen.GetExt().empty() ? -1 : GetWritableIndex(chosen.GetExt().utf8_str());
    return FromRegistry(GetWritableExtension(typedIndex != -1 ? typedIndex : filterIndex));
}

}  // namespace

bool ShowSaveAsDialog(wxFileName& name, wxString& format)
{
    const wxString proposedExtension = format.empty() ? FromRegistry(GetWritableExtension(0)) : format;
    wxFileName proposed(name);
    proposed.SetExt(proposedExtension);

    wxString folder;
    if (!GetRememberedFolder(folder, false))
        GetRememberedFolder(folder, true);

    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxFileDialog dialog(parent, GetTranslation("Save As"), folder, proposed.GetFullName(),
                        FromRegistry(GetSaveFileFilter()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    // The GTK port drops the name given to the constructor; windows are found by it.
    dialog.SetName("filedlg");
    const int proposedIndex = GetWritableIndex(proposedExtension.utf8_str());
    if (proposedIndex != -1)
        dialog.SetFilterIndex(proposedIndex);
    dialog.Centre(wxBOTH);

    for (;;) {
        if (dialog.ShowModal() != wxID_OK)
            return false;
        wxFileName chosen(ChosenPath(dialog));
        if (!chosen.IsOk())
            return false;
        const wxString chosenFormat = ChosenFormat(chosen, dialog.GetFilterIndex());
        if (!chosen.HasExt()) {
            chosen.SetExt(chosenFormat);
            // The dialog asked about the name as typed; the completed name may be another file that
            // exists, and the save would silently replace it.
            if (chosen.FileExists()) {
                const wxString question = wxString::Format(
                    GetTranslation("The file '%s' already exists.\nDo you want to replace it?"), chosen.GetFullPath());
                if (!AskQuestion(question, parent, wxString()))
                    continue;
            }
        }
        SetRememberedFolder(chosen, false);
        name = chosen;
        format = chosenFormat;
        return true;
    }
}

// Finding and opening the help pages: a "Help" folder in the program's Resources folder, else in the
// working folder, with pages per language before the plain start page.
// Main thread only (the current language is read). Nothing is reported but the one message of
// ShowHelp when no page exists.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <vector>

// Appends a folder to a search list.
void AddHelpFolder(std::vector<wxString>& searchList, const wxString& folder);

// The folders searched when none is given: the Resources folder, then the working folder.
std::vector<wxString> DefaultHelpFolders();

// In each folder of the list in order, with the current language's two-letter code ll:
// "Help/ll/index.html", "Help/modules/index_ll.html", "Help/content/index_ll.html", then
// "Help/index.html". The first that exists is the result.
bool FindHelpFileIn(const std::vector<wxString>& searchList, wxFileName& result);

// In `folder` alone when one is given (not empty), else in the default folders.
bool FindHelpFile(wxFileName& result, const wxString& folder);

// Opens the start page in the browser: found in the default folders, else in `folder` when given;
// otherwise says "Could not find help file.". When the desktop has no opener, or its opener fails
// (no browser), the page shows in the program's own help window (qmHelpWindow) instead.
void ShowHelp(const wxString& folder);

// The folders file dialogs open in: the folder of the last saved file ("FileDirSave") and the one
// for opening files ("FileDir"), kept for the process in memory and across runs in the product
// settings. `open` false picks the save folder, true the open folder.
// Main thread only: the two cached texts have no lock. Nothing is reported; a setting that cannot
// be written is lost silently, as the settings store does.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

// True with the folder from memory or the settings (a stored empty text included); false with the
// user's documents folder when nothing was ever stored. The fallback is not cached, so false keeps
// meaning "nothing remembered".
bool GetRememberedFolder(wxString& folder, bool open);

// Remembers the folder of `file`, with its volume, in native form.
void SetRememberedFolder(const wxFileName& file, bool open);

// Forgets both cached texts, as a new process would; tests use it to read the settings afresh.
void ResetRememberedFoldersForTesting();

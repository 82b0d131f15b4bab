// The Save As dialog: a file dialog over every format the codec registry can write, opening in the
// folder of the last save (else the open folder, else the documents folder), which answers the
// chosen file name and format. The image application's Save As forwards here.
// Main thread only; the codecs must be registered. The dialog's parent is the application's top
// window. Failure is a false result with both arguments untouched: the user cancelled, or the
// chosen path is not a valid file name. Nothing is shown besides the dialog and its questions.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

// `name` proposes the base name and `format` (a writable extension such as "tif"; empty for the
// first writable format) the file type. On true, `name` is the chosen file and `format` the format
// to write it in: the writable format of an extension the user typed, else the selected filter's,
// whose extension a name without one then gets. A completed name that already exists is confirmed
// with the user first; declining shows the dialog again.
bool ShowSaveAsDialog(wxFileName& name, wxString& format);

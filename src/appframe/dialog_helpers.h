// Small operations the windows of the system share: showing a file in the desktop's file manager, a
// yes/no question, a warning, mnemonic letters for a dialog's controls, the OK/Cancel row, opening an
// address in the browser and making an image from embedded data.
// Main thread only. Programs are started through the desktop's "xdg-open" with an argument array,
// never a shell, and never waited for: that they started or failed is not reported. A window passed
// in is borrowed; a sizer returned is the caller's.
#pragma once

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstddef>
#include <string>
#include <vector>

class wxDialog;
class wxSizer;
class wxWindow;

// Makes `file` absolute in place ("~", "." and ".." resolved against the working folder) and opens its
// folder in the file manager: a file's containing folder (the desktop cannot select it there), a
// folder itself.
void RevealInFinder(wxFileName& file);

// Yes/No with the question icon; an empty caption becomes the application's display name.
bool AskQuestion(const wxString& message, wxWindow* parent, const wxString& caption);

// OK only. With a caption, no icon; an empty caption becomes "<display name> - Warning" and the box
// shows the warning icon.
void ShowWarning(const wxString& message, wxWindow* parent, const wxString& caption);

// Gives the labels of the window's buttons, check boxes and (the last of each run of) static boxes a
// mnemonic letter no other label uses; OK and Cancel are left alone, as are labels that already have
// one. `used` holds letters taken elsewhere. Returns `used` followed by the letters given out.
wxString AssignMnemonics(wxWindow* window, const wxString& used);

// The same on plain labels, in order: what AssignMnemonics does to the collected controls' labels.
// Nothing changes when complexScript is set (the language has no Latin letters to mark).
wxString AssignMnemonicLetters(std::vector<wxString>& labels, const wxString& used, bool complexScript);

// The dialog's layout: a 14-pixel spacer, `content` (proportion 1, expanding, 20 pixels left and
// right), a 12-pixel spacer, the dialog's OK/Cancel row (8 pixels on the right) and, when asked, a
// final 20-pixel spacer. The buttons get the translated "OK" and "Cancel".
wxSizer* CreateOkCancelSizer(wxDialog* dialog, wxSizer* content, bool addBottomSpacer);

int GetDialogBorder();   // 20
int GetDialogSpacing();  // 20

// What the browser is handed for an address: a local path ("/...") becomes a file URL whose UTF-8
// bytes outside the unreserved set and "/" are percent-encoded, so "#", "%" and "?" stay part of
// the name; any other address only has its blanks written as "%20".
std::string BrowserAddress(const wxString& address);
void OpenInBrowser(const wxString& address);

// An image of `type` from a block that starts with a 32-bit byte count in the machine's byte order,
// followed by that many bytes. An invalid image when they do not decode.
wxImage CreateImageFromData(const void* data, wxBitmapType type);

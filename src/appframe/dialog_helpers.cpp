/*
 * Wraps toolkit and desktop calls that dialogs need. Mnemonic letters take two steps, gathering a
 * window's controls in tree order and then choosing letters on their plain labels, so the choice
 * itself works without a window. Folders and browser addresses both leave through the desktop's
 * opener, and addresses are first encoded for it. Embedded pictures are decoded from memory, with
 * no file involved.
 */
#include "appframe/dialog_helpers.h"

#include "appframe/language.h"
#include "appframe/translation.h"
#include "platform/process_spawn.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

wxString AppDisplayName()
{
    // The console base: a program without windows has no windowed application object to cast to.
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app ? app->GetAppDisplayName() : wxString();
}

bool IsWordBreak(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Depth first, a child's own children before the child; of a run of neighbouring static boxes only
// the last one takes a letter, since they frame one group on screen.
void CollectMnemonicControls(wxWindow* window, std::vector<wxWindow*>& controls)
{
    const wxWindowList& children = window->GetChildren();
    // The copy gives indexed access, which the look at the next sibling below needs.
    const std::vector<wxWindow*> list(children.begin(), children.end());
    for (size_t i = 0; i < list.size(); ++i) {
        wxWindow* child = list[i];
        CollectMnemonicControls(child, controls);
        const int id = child->GetId();
        if (id == wxID_OK || id == wxID_CANCEL)
            continue;
        if (dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child)) {
            controls.push_back(child);
        } else if (dynamic_cast<wxStaticBox*>(child)) {
            const bool nextIsStaticBox = i + 1 < list.size() && dynamic_cast<wxStaticBox*>(list[i + 1]);
            if (!nextIsStaticBox)
                controls.push_back(child);
        }
    }
}

}  // namespace

void RevealInFinder(wxFileName& file)
{
    file.MakeAbsolute();
    wxString folder = file.GetPath(wxPATH_GET_VOLUME);
    // An empty folder text would leave the opener without a path, so the root separator is used.
    if (folder.empty())
        folder = wxFileName::GetPathSeparator();
    platform::OpenWithDesktop(folder.utf8_string());
}

bool AskQuestion(const wxString& message, wxWindow* parent, const wxString& caption)
{
    const wxString title = caption.empty() ? AppDisplayName() : caption;
    return wxMessageBox(message, title, wxYES_NO | wxICON_QUESTION | wxCENTRE, parent) == wxYES;
}

void ShowWarning(const wxString& message, wxWindow* parent, const wxString& caption)
{
    if (!caption.empty()) {
        wxMessageBox(message, caption, wxOK | wxICON_NONE | wxCENTRE, parent);
        return;
    }
    const wxString title = AppDisplayName() + " - " + GetTranslation("Warning");
    wxMessageBox(message, title, wxOK | wxICON_WARNING | wxCENTRE, parent);
}

wxString AssignMnemonicLetters(std::vector<wxString>& labels, const wxString& used, bool complexScript)
{
    if (complexScript)
        return used;

    // Letters already marked anywhere in the list are reserved before the first new one is given
    // out, so an earlier label cannot take a later label's own letter. Only the text before the
    // tab counts, since the accelerator follows it.
    wxString taken = used;
    for (const wxString& label : labels) {
        const wxString text = label.BeforeFirst('\t');
        const int mark = text.Find('&');
        if (mark != wxNOT_FOUND && static_cast<size_t>(mark) + 1 < text.length())
            taken += text[mark + 1];
    }
    // Candidates are compared in upper case, so the reserved letters must be in upper case too.
    taken.MakeUpper();

    wxString given;
    for (wxString& label : labels) {
        const int tab = label.Find('\t');
        const wxString text = tab == wxNOT_FOUND ? label : label.Left(tab);
        const wxString accelerator = tab == wxNOT_FOUND ? wxString() : label.Mid(tab);
        if (text.empty() || text.Find('&') != wxNOT_FOUND)
            continue;

        std::vector<wxString> words;
        size_t longest = 0;
        wxString word;
        // The loop runs one step past the end so that the last word is stored as well; text[i] is
        // not read in that step.
        for (size_t i = 0; i <= text.length(); ++i) {
            if (i == text.length() || IsWordBreak(text[i])) {
                if (!word.empty()) {
                    longest = std::max(longest, word.length());
                    words.push_back(word);
                    word.clear();
                }
            } else {
                word += text[i];
            }
        }

        bool marked = false;
        // Positions form the outer loop, so the first letters of all words are tried before any
        // second letter. With "&Save" and "Save As", S is reserved, so the second label's S is
        // refused and A gives "Save &As". A label with no free letter stays as it is.
        for (size_t position = 0; position < longest && !marked; ++position) {
            for (const wxString& candidate : words) {
                if (position >= candidate.length())
                    continue;
                const wxUniChar letter = wxString(candidate[position]).Upper()[0];
                // Only characters whose upper case is A to Z can be marked; digits and punctuation
                // are passed over.
                if (letter < 'A' || letter > 'Z' || taken.Find(letter) != wxNOT_FOUND)
                    continue;
                wxString markedWord = candidate;
                markedWord.insert(position, "&");
                wxString newText = text;
                newText.Replace(candidate, markedWord, false);
                label = newText + accelerator;
                // Reserving the letter here keeps later labels from using it.
                taken += letter;
                given += letter;
                marked = true;
                break;
            }
        }
    }
    // Marks that labels brought with them are not in the result: "&Save" and "Save As" with an
    // empty used give just "A".
    return used + given;
}

wxString AssignMnemonics(wxWindow* window, const wxString& used)
{
    if (!window)
        return used;
    std::vector<wxWindow*> controls;
    CollectMnemonicControls(window, controls);
    std::vector<wxString> labels;
    labels.reserve(controls.size());
    for (wxWindow* control : controls)
        labels.push_back(control->GetLabel());
    const wxString result = AssignMnemonicLetters(labels, used, LanguageUsesComplexScript(GetCurrentLanguage()));
    // Labels and controls share their indexes, so neither list may be reordered between reading
    // and writing back.
    for (size_t i = 0; i < controls.size(); ++i)
        controls[i]->SetLabel(labels[i]);
    return result;
}

wxSizer* CreateOkCancelSizer(wxDialog* dialog, wxSizer* content, bool addBottomSpacer)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->AddSpacer(14);
    // Adding content hands it to the new sizer, so the caller must not delete it separately.
    top->Add(content, 1, wxEXPAND | wxLEFT | wxRIGHT, 20);
    top->AddSpacer(12);
    if (wxStdDialogButtonSizer* buttons = dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL)) {
        if (wxButton* ok = buttons->GetAffirmativeButton())
            ok->SetLabel(GetTranslation("OK"));
        if (wxButton* cancel = buttons->GetCancelButton())
            cancel->SetLabel(GetTranslation("Cancel"));
        top->Add(buttons, 0, wxEXPAND | wxRIGHT, 8);
    }
    if (addBottomSpacer)
        top->AddSpacer(20);
    return top;
}

int GetDialogBorder()
{
    return 20;
}

int GetDialogSpacing()
{
    return 20;
}

std::string BrowserAddress(const wxString& address)
{
    const std::string bytes = address.utf8_string();
    std::string result;
    if (!bytes.empty() && bytes[0] == '/') {
        // A path is a name, not an address: every byte that could mean something in a URL is escaped,
        // or "#", "?" and "%" in a file name would open another file.
        static const char kHex[] = "0123456789ABCDEF";
        result = "file://";
        for (const unsigned char c : bytes) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
            if (plain) {
                result += static_cast<char>(c);
            } else {
                result += '%';
                result += kHex[c >> 4];
                result += kHex[c & 15];
            }
        }
        return result;
    }
    // A "%" is kept here, because the address may already be encoded and would otherwise be
    // encoded twice.
    for (const char c : bytes) {
        if (c == ' ')
            result += "%20";
        else
            result += c;
    }
    return result;
}

void OpenInBrowser(const wxString& address)
{
    platform::OpenWithDesktop(BrowserAddress(address));
}

wxImage CreateImageFromData(const void* data, wxBitmapType type)
{
    if (!data)
        return wxImage();
    uint32_t count = 0;
    // memcpy reads the count without needing an aligned address. The block must really hold that
    // many bytes after it, as its size is not passed in: a PNG of 500 bytes needs a block of 504.
    std::memcpy(&count, data, sizeof count);
    // PNG decoding needs a registered handler, which wxImage then owns; the test keeps a second
    // call from adding another. Other types decode only if their handler is already there.
    if (type == wxBITMAP_TYPE_PNG && !wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(static_cast<const unsigned char*>(data) + sizeof count, count);
    wxLogNull quiet;  // a picture that does not decode is an invalid image, not a message box
    wxImage image;
    image.LoadFile(stream, type);
    return image;
}

/*
 * Builds the About box as an HTML page around a picture held in memory. The constructor gathers
 * the title, system colour and release date, puts the picture into wxWidgets' memory file system,
 * and has BuildAboutPage write the page that refers to it by name. The picture must be there
 * before the page is set, since the page loads it while being parsed. ShowAboutDialog runs the
 * dialog and then removes the picture, which is shared by name across the process, so that the
 * next call can add it again.
 */
#include "appframe/about_dialog.h"

#include "appframe/dialog_helpers.h"
#include "appframe/language.h"
#include "appframe/translation.h"

#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/imagpng.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>

// The picture compiled into the program (its byte count first).
extern const unsigned char* const kAboutPicturePng;

namespace {

const char kPictureName[] = "about.png";

const char kLibTiffNotice[] =
    "Copyright &copy; 1988-1997 Sam Leffler<br>"
    "Copyright &copy; 1991-1997 Silicon Graphics, Inc.<br><br>"
    "Permission to use, copy, modify, distribute, and sell this software and its documentation for any "
    "purpose is hereby granted without fee, provided that (i) the above copyright notices and this "
    "permission notice appear in all copies of the software and related documentation, and (ii) the "
    "names of Sam Leffler and Silicon Graphics may not be used in any advertising or publicity relating "
    "to the software without the specific, prior written permission of Sam Leffler and Silicon "
    "Graphics.<br><br>"
    "THE SOFTWARE IS PROVIDED \"AS-IS\" AND WITHOUT WARRANTY OF ANY KIND, EXPRESS, IMPLIED OR OTHERWISE, "
    "INCLUDING WITHOUT LIMITATION, ANY WARRANTY OF MERCHANTABILITY OR FITNESS FOR A PARTICULAR "
    "PURPOSE.<br><br>"
    "IN NO EVENT SHALL SAM LEFFLER OR SILICON GRAPHICS BE LIABLE FOR ANY SPECIAL, INCIDENTAL, INDIRECT OR "
    "CONSEQUENTIAL DAMAGES OF ANY KIND, OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR "
    "PROFITS, WHETHER OR NOT ADVISED OF THE POSSIBILITY OF DAMAGE, AND ON ANY THEORY OF LIABILITY, "
    "ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.";

const char kToolkitLink[] = "<a href=\"https://www.wxwidgets.org\">www.wxwidgets.org</a>";

// Added to the toolkit's file system once and kept (the toolkit owns it from then on); a handler
// someone else added serves as well.
void EnsureMemoryFileSystem()
{
    if (!wxFileSystem::HasHandlerForPath(wxString("memory:") + kPictureName))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
}

wxString TwoHexDigits(unsigned char value)
{
    // Padded to two digits because three results are joined into one colour: 5 gives "05" and 240
    // gives "f0". Without the zero the later digits would move into the wrong channel.
    return wxString::Format("%02x", static_cast<unsigned>(value));
}

}  // namespace

MyHtmlWindow::MyHtmlWindow(wxWindow* parent)
    : wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER,
                   "htmlWindow")
{
}

void MyHtmlWindow::OnLinkClicked(const wxHtmlLinkInfo& link)
{
    // Replaces the default handling, which would load the address into this small window in place
    // of the About page.
    OpenInBrowser(link.GetHref());
}

wxString FormatReleaseDate(const char* buildDate, const wxString& languageCode)
{
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // Expects the form of __DATE__, 11 characters such as "Mar  9 2020"; null or shorter text
    // gives an empty date.
    if (!buildDate || std::strlen(buildDate) < 11)
        return wxString();
    char month[4] = {};
    int day = 0;
    int year = 0;
    if (std::sscanf(buildDate, "%3s %d %d", month, &day, &year) != 3)
        return wxString();
    // A month's place in the table gives its number: "Mar" is found at offset 6, and 6 / 3 is 2,
    // March counted from 0. The remainder test refuses matches that straddle two names, such as
    // "anF" at offset 1.
    const char* found = std::strstr(kMonths, month);
    if (!found || (found - kMonths) % 3 != 0 || day < 1 || day > 31)
        return wxString();

    std::tm date = {};
    date.tm_mday = day;
    date.tm_mon = static_cast<int>((found - kMonths) / 3);
    // The tm structure counts years from 1900, so 2020 is stored as 120. With the default layout,
    // "Mar  9 2020" becomes "09 March 2020" in an English locale.
    date.tm_year = year - 1900;
    const wchar_t* layout = L"%d %B %Y";
    if (languageCode == "ja_JP")
        layout = L"%Y\u5E74%B%d\u65E5";
    else if (languageCode == "de_DE")
        layout = L"%d. %B %Y";
    // The wide form hands back the month name already decoded from whatever the locale's encoding is.
    wchar_t text[128];
    // The length is 0 when the result does not fit, and the buffer's content is then undefined;
    // passing the length along turns that case into an empty string.
    const size_t length = std::wcsftime(text, sizeof text / sizeof text[0], layout, &date);
    return wxString(text, length);
}

wxString WrapThanks(const wxArrayString& names)
{
    wxString page;
    wxString line;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i == 0) {
            line += names[i];
            continue;
        }
        line += ",";
        // The comma is already counted, the space is not: a line of 40 characters takes a name of
        // 30 (70 is below 71) but not one of 31. On later lines the four characters of "<br>"
        // count too. A name is never split, so a very long one simply gets a line of its own.
        if (line.length() + names[i].length() < 71) {
            line += " " + names[i];
        } else {
            page += line;
            line = "<br>" + names[i];
        }
    }
    // The last line is still pending when the loop ends; with no names it is empty and so is the
    // result.
    page += line;
    return page;
}

wxString BuildAboutPage(const AboutPageParts& parts, uint32_t credits, const wxArrayString& thanks,
                        const wxArrayString& photoCredits)
{
    wxString page = "<html>" + GetHtmlHead();
    page += "<body bgcolor=\"#" + TwoHexDigits(parts.background.Red()) + TwoHexDigits(parts.background.Green()) +
            TwoHexDigits(parts.background.Blue()) + "\">";
    page += "<center><img src=\"memory:" + wxString(kPictureName) + "\"></center><br><br>";
    page += "<font size=+1>";
    page += wxString::Format("<center><b>%s&nbsp;(%s-bit)</b></center>",
                             wxString::Format("%s %s", parts.title, parts.versionText), "64");
    page += "</font>";
    page += "<br><br><table>";
    page += "<tr><td>" + GetTranslation("Release date:") + "</td><td>" + parts.releaseDate + "</td></tr>";
    page += "</table>";
    page += "<br><br>";
    page += "<br><br><br>";
    page += "<hr>";
    page += wxString::Format("%s %s", GetTranslation("This software uses wxWidgets. For more information go to:"),
                             kToolkitLink);
    // The credits are independent bits, so either notice, both or neither can appear.
    if (credits & kAboutCreditJpeg)
        page += "<hr>" + GetTranslation("This software is based in part on the work of the Independent JPEG Group");
    if (credits & kAboutCreditLibTiff)
        page += "<hr>" + GetTranslation("This software uses LibTIFF which is:") + "<br><br>" + kLibTiffNotice;
    if (!photoCredits.empty()) {
        page += "<hr>" + GetTranslation("Photo copyrights:") + "<br>";
        for (const wxString& entry : photoCredits)
            page += "<br>" + entry;
    }
    if (!thanks.empty())
        page += "<hr>" + GetTranslation("Special thanks to:") + "<br><br>" + WrapThanks(thanks);
    page += "</body></html>";
    // "&lang" would otherwise be read as the entity for an angle bracket inside link addresses.
    page.Replace("&lang=", "&%6Cang=");
    return page;
}

wxAboutDialog::wxAboutDialog(wxWindow* parent, const wxString& title, const wxString& versionText, uint32_t credits,
                             const wxArrayString& thanks, const wxArrayString& photoCredits)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    // Without a version the title stands alone, so the caption gets no trailing space.
    const wxString name = versionText.empty() ? title : title + " " + versionText;
    SetTitle(wxString::Format(GetTranslation("About %s"), name));
    wxBusyCursor busy;

    const wxBitmap picture(CreateImageFromData(kAboutPicturePng, wxBITMAP_TYPE_PNG));
    auto* html = new MyHtmlWindow(this);

    AboutPageParts parts;
    parts.title = title;
    parts.versionText = versionText;
    parts.background = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    parts.releaseDate = FormatReleaseDate(__DATE__, GetLanguageCode(GetCurrentLanguage()));
    EnsureMemoryFileSystem();
    // The bitmap is encoded as PNG when it is added to the memory file system and decoded again
    // when the page loads it; both need this handler.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // A picture that could not be made is left out, and the dialog still opens with its text.
    if (picture.IsOk())
        wxMemoryFSHandler::AddFile(kPictureName, picture, wxBITMAP_TYPE_PNG);
    html->SetPage(BuildAboutPage(parts, credits, thanks, photoCredits));

    // The cancel identifier lets the dialog close from this button or the Escape key without a
    // handler of its own.
    auto* close = new wxButton(this, wxID_CANCEL, GetTranslation("Close"), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    close->SetDefault();

    const wxSize pictureSize = picture.IsOk() ? picture.GetSize() : wxSize(0, 0);
    // The page's minimum size follows the picture: 400 by 150 pixels gives 440 by 300, leaving
    // room for the margins and some text. Without a picture the minimum is 0 by 0.
    html->SetMinSize(wxSize(static_cast<int>(static_cast<float>(pictureSize.x) * 1.1f),
                            static_cast<int>(static_cast<float>(pictureSize.y) * 2.0f)));

    auto* inner = new wxBoxSizer(wxVERTICAL);
    // The page has proportion 3 and the button 0, so the page takes all the spare height.
    inner->Add(html, 3, wxEXPAND | wxTOP, 5);
    inner->Add(close, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(inner, 1, wxEXPAND | wxALL, 5);
    SetSizerAndFit(outer);
    Centre(wxBOTH);
}

void ShowAboutDialog(wxWindow* parent, const wxString& title, const wxString& versionText, uint32_t credits,
                     const wxArrayString& thanks, const wxArrayString& photoCredits)
{
    auto* dialog = new wxAboutDialog(parent, title, versionText, credits, thanks, photoCredits);
    dialog->ShowModal();
    // The file exists only if the picture could be made; removing a missing one would log an error.
    wxFileSystem files;
    // OpenFile doubles as the test for existence. The caller owns the returned file object, so it
    // is deleted before the entry is removed.
    if (wxFSFile* file = files.OpenFile(wxString("memory:") + kPictureName)) {
        delete file;
        wxMemoryFSHandler::RemoveFile(kPictureName);
    }
    dialog->Destroy();
}

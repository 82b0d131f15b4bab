// The About box: one HTML page (the product's picture, name, version and word size, release date and
// the credits of the libraries it is built on, then optional photo credits and thanks) above a Close
// button; links open in the browser, never in the page.
// Main thread only. ShowAboutDialog owns the dialog for one modal run; "about.png" lives in the
// toolkit's in-memory file system only while a dialog exists. Nothing is reported.
#pragma once

#include <wx/arrstr.h>
#include <wx/colour.h>
#include <wx/dialog.h>
#include <wx/html/htmlwin.h>

#include <cstdint>

// Credit flags: which library notices the page shows.
constexpr uint32_t kAboutCreditJpeg = 1;
constexpr uint32_t kAboutCreditLibTiff = 2;

// The page's HTML view: a clicked link goes to the system's browser.
class MyHtmlWindow : public wxHtmlWindow {
public:
    explicit MyHtmlWindow(wxWindow* parent);
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;
};

class wxAboutDialog : public wxDialog {
public:
    wxAboutDialog(wxWindow* parent, const wxString& title, const wxString& versionText, uint32_t credits,
                  const wxArrayString& thanks, const wxArrayString& photoCredits);
};

// Builds the dialog, runs it modally, then removes "about.png" and destroys it.
void ShowAboutDialog(wxWindow* parent, const wxString& title, const wxString& versionText, uint32_t credits,
                     const wxArrayString& thanks, const wxArrayString& photoCredits);

// What the page is made of besides the lists and flags.
struct AboutPageParts {
    wxString title;        // the product's full name
    wxString versionText;  // "7.1", or empty
    wxColour background{255, 255, 255};  // the system's button face
    wxString releaseDate;  // FormatReleaseDate of the build
};

// The page text exactly as the dialog shows it.
wxString BuildAboutPage(const AboutPageParts& parts, uint32_t credits, const wxArrayString& thanks,
                        const wxArrayString& photoCredits);

// The date of a compiler's build-date text ("Mar  9 2020") in the current C library locale, laid out
// for the language code: "ja_JP" year年monthday日, "de_DE" "09. März 2020", others "09 March 2020".
// An unreadable text gives an empty result.
wxString FormatReleaseDate(const char* buildDate, const wxString& languageCode);

// Thanks names joined by ", ", a line never reaching 71 characters before the next "<br>".
wxString WrapThanks(const wxArrayString& names);

// The help pages in the toolkit's own HTML view, for a desktop that cannot open them in a browser:
// one window ("Help"), reused and brought to the front when help is asked for again, its links followed
// inside it. Main thread only. The window deletes itself when closed; nothing else owns it.
#pragma once

#include <wx/frame.h>
#include <wx/string.h>

class wxHtmlWindow;

class qmHelpWindow : public wxFrame {
public:
    // Shows the page (a local HTML file) in the one help window, making the window when there is none.
    // False, with nothing shown, when the page cannot be read.
    static bool ShowPage(const wxString& path);
    // The window while it is open, else null.
    static qmHelpWindow* Get();

    wxHtmlWindow* GetHtml() const { return m_html; }

private:
    qmHelpWindow();
    ~qmHelpWindow() override;

    wxHtmlWindow* m_html = nullptr;
};

#include "appframe/help_window.h"

#include "appframe/translation.h"

#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/sizer.h>

namespace {

qmHelpWindow* s_window = nullptr;

}  // namespace

qmHelpWindow::qmHelpWindow()
    : wxFrame(nullptr, wxID_ANY, GetTranslation("Help"), wxDefaultPosition, wxSize(720, 600),
              wxDEFAULT_FRAME_STYLE, "helpWindow")
{
    m_html = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_DEFAULT_STYLE, "helpPage");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_html, 1, wxEXPAND);
    SetSizer(sizer);
    s_window = this;
}

qmHelpWindow::~qmHelpWindow()
{
    if (s_window == this)
        s_window = nullptr;
}

qmHelpWindow* qmHelpWindow::Get()
{
    return s_window;
}

bool qmHelpWindow::ShowPage(const wxString& path)
{
    if (!wxFileName::FileExists(path))
        return false;
    const bool made = !s_window;
    qmHelpWindow* window = made ? new qmHelpWindow : s_window;
    if (!window->m_html->LoadFile(wxFileName(path))) {
        if (made)
            window->Destroy();
        return false;
    }
    window->Show();
    window->Raise();
    return true;
}

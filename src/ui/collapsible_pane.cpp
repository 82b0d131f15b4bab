/*
 * Shows a header row above a body panel that can be folded away, and keeps the folded state in the
 * settings. A click on the header runs OnHeaderChanged, which flips the state through Collapse and
 * then sends the pane-changed event; the control listens to that event itself and stores the state
 * in OnPaneChanged. Collapse sets the control's size through OnStateChange, and a size event runs
 * Layout. The body's visibility is the state itself: IsCollapsed reads it, and there is no
 * separate flag.
 */
#include "ui/collapsible_pane.h"

#include <algorithm>
#include <memory>

#include <wx/fileconf.h>
#include <wx/toplevel.h>

#include "appframe/settings_store.h"

wxIMPLEMENT_DYNAMIC_CLASS(mnCollapsiblePane, wxControl);

namespace {

// Between the header row and the body.
constexpr int kBodyGap = 6;

}  // namespace

mnCollapsiblePane::mnCollapsiblePane(wxWindow* parent, wxWindowID id, const wxString& label,
                                     const wxString& settingsName)
    : m_name(settingsName)
{
    Create(parent, id, label, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER | wxCP_NO_TLW_RESIZE,
           wxDefaultValidator, "collapsiblePane");
}

mnCollapsiblePane::~mnCollapsiblePane()
{
    // The header sizer is never given to SetSizer, so the window does not delete it. It goes
    // first; the base destructor destroys the child windows later.
    if (m_headerSizer) {
        if (m_header)
            m_headerSizer->Detach(m_header);
        delete m_headerSizer;
        m_headerSizer = nullptr;
    }
}

wxString mnCollapsiblePane::GetCollapseKey(const wxString& settingsName)
{
    return "WindowSettings/Collapse" + settingsName;
}

bool mnCollapsiblePane::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size, long style, const wxValidator& validator, const wxString& name)
{
    if (!wxControl::Create(parent, id, pos, size, style, validator, name))
        return false;
    m_label = label;
    m_headerSizer = new wxBoxSizer(wxHORIZONTAL);
    m_header = new wxCollapsibleHeaderCtrl(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                                           wxDefaultValidator, "collapsibleHeader");
    m_header->SetCollapsed(false);
    m_headerSizer->Add(m_header, 0, 0);
    m_headerSizer->AddStretchSpacer(1);
    m_pane = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                         "mnCollapsiblePanePane");

    bool collapsed = false;
    {
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        if (config)
            config->Read(GetCollapseKey(m_name), &collapsed, false);
    }
    // Runs before the handlers are bound and sends no pane-changed event, so restoring the state
    // does not write it back to the settings.
    Collapse(collapsed);

    Bind(wxEVT_COLLAPSIBLEHEADER_CHANGED, &mnCollapsiblePane::OnHeaderChanged, this);
    Bind(wxEVT_SIZE, &mnCollapsiblePane::OnSize, this);
    Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, &mnCollapsiblePane::OnPaneChanged, this);
    return true;
}

bool mnCollapsiblePane::IsCollapsed() const
{
    // Before Create there is no body, which counts as collapsed; DoGetBestSize relies on this to
    // keep off a null m_pane.
    return !m_pane || !m_pane->IsShown();
}

void mnCollapsiblePane::Collapse(bool collapse)
{
    if (!m_pane || !m_header)
        return;
    m_pane->Show(!collapse);
    m_header->SetCollapsed(collapse);
    InvalidateBestSize();
    // The toolkit's GetBestSize never answers less than the minimum size, which the last state set:
    // a pane asked that way would never shrink when collapsed.
    OnStateChange(DoGetBestSize());
}

void mnCollapsiblePane::OnStateChange(const wxSize& size)
{
    SetMinSize(size);
    SetSize(size);
    // The constructor sets this flag, so a pane made that way resizes only itself. One made
    // through Create without it goes on to fit the top-level window.
    if (HasFlag(wxCP_NO_TLW_RESIZE))
        return;
    auto* top = wxDynamicCast(wxGetTopLevelParent(this), wxTopLevelWindow);
    if (!top || !top->GetSizer())
        return;
    const wxSize fitting = top->GetSizer()->ComputeFittingClientSize(top);
    top->SetMinClientSize(fitting);
    // A maximized window gets the new minimum but keeps its size.
    if (!top->IsMaximized())
        top->SetClientSize(fitting);
}

wxSize mnCollapsiblePane::DoGetBestSize() const
{
    if (!m_headerSizer)
        return wxControl::DoGetBestSize();
    wxSize size = m_headerSizer->GetMinSize();
    if (!IsCollapsed()) {
        // A header 20 pixels high over a 100 x 50 body gives a height of 20 + 50 + 6 = 76.
        const wxSize body = m_pane->GetBestSize();
        size.x = std::max(size.x, body.x);
        size.y += body.y + kBodyGap;
    }
    return size;
}

bool mnCollapsiblePane::Layout()
{
    if (!m_header || !m_pane || !m_headerSizer)
        return false;
    const wxSize size = GetSize();
    const int rowHeight = m_headerSizer->GetMinSize().y;
    m_headerSizer->SetDimension(0, 0, size.x, rowHeight);
    m_headerSizer->Layout();
    if (!IsCollapsed()) {
        const int top = rowHeight + kBodyGap;
        // Before the pane has its size the body has no room; GTK refuses a negative height.
        m_pane->SetSize(0, top, size.x, std::max(0, size.y - top));
        m_pane->Layout();
    }
    return true;
}

void mnCollapsiblePane::SetLabel(const wxString& label)
{
    m_label = label;
    if (m_header)
        m_header->SetLabel(label);
    InvalidateBestSize();
    Layout();
}

void mnCollapsiblePane::AddHeaderWindow(wxWindow* window)
{
    if (!m_headerSizer || !window)
        return;
    window->SetWindowVariant(wxWINDOW_VARIANT_MINI);
    // A minimum width chosen for the normal font is too narrow for the small variant's padding and
    // would clip the label ("..." showed nothing): the window gets at least what its label needs.
    window->InvalidateBestSize();
    const wxSize minimum = window->GetMinSize();
    if (minimum.x != wxDefaultCoord)
        window->SetMinSize(wxSize(std::max(minimum.x, window->GetBestSize().x), minimum.y));
    // Items 0 and 1 are the header and the stretching space, so a new window lands right after the
    // space, to the left of windows added earlier.
    m_headerSizer->Insert(2, window, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    InvalidateBestSize();
    Layout();
}

void mnCollapsiblePane::OnHeaderChanged(wxCommandEvent& event)
{
    // The event can also bubble up from another header control inside the body; that one is passed
    // on.
    if (event.GetEventObject() != m_header) {
        event.Skip();
        return;
    }
    Collapse(!IsCollapsed());
    // Built after Collapse, so it carries the new state.
    wxCollapsiblePaneEvent changed(this, GetId(), IsCollapsed());
    GetEventHandler()->ProcessEvent(changed);
}

void mnCollapsiblePane::OnSize(wxSizeEvent& event)
{
    Layout();
    event.Skip();
}

void mnCollapsiblePane::OnPaneChanged(wxCollapsiblePaneEvent& event)
{
    // The event of a pane nested in the body bubbles up to here too; that just stores this pane's
    // unchanged state again.
    event.Skip();
    // Deleting the settings object writes the file.
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    if (!config)
        return;
    if (IsCollapsed())
        config->Write(GetCollapseKey(m_name), true);
    else
        config->DeleteEntry(GetCollapseKey(m_name), true);
}

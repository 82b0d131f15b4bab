#include "ui/main_menu_bar.h"

#include "appframe/remembered_folders.h"
#include "appframe/translation.h"
#include "documents/resize_document.h"
#include "image/codec_registry.h"
#include "navigator/mn_image_navigator.h"
#include "ui/main_window_services.h"
#include "ui/toggle_button.h"
#include "ui/tool_palette.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/cmdproc.h>
#include <wx/filedlg.h>

#include <dlfcn.h>

namespace {

const MainMenuKey kDesktopKeys[] = {
    {wxID_CLOSE, wxACCEL_CTRL, 'W'},
    {wxID_OPEN, wxACCEL_CTRL, 'O'},
    {wxID_SAVEAS, wxACCEL_CTRL | wxACCEL_SHIFT, 'S'},
};
// Close alone belongs to an automation session.
constexpr size_t kAutomationDesktopKeys = 1;

const int kLayoutIds[qmToolWindow::kLayoutCount] = {kMenuLayoutSingle, kMenuLayoutHalves, kMenuLayoutColumns,
                                                    kMenuLayoutRows};

// The key the window answers for an id, as the menus write it ("Ctrl+Shift+Z"); empty for none.
wxString KeyText(int id)
{
    size_t count = 0;
    const MainMenuKey* keys = GetMainMenuKeys(count);
    for (size_t i = 0; i < count; ++i)
        if (keys[i].id == id)
            return wxAcceleratorEntry(keys[i].flags, keys[i].key, id).ToString();
    for (const MainMenuKey& key : kDesktopKeys)
        if (key.id == id)
            return wxAcceleratorEntry(key.flags, key.key, id).ToString();
    return wxString();
}

wxCommandProcessor* OnlyDocumentCommands()
{
    FilterDoc* document = GetMainWindowServices().GetOnlyBatchDoc();
    return document ? document->GetCommandProcessor() : nullptr;
}

qmToolWindow* PaletteOf(mnImageNavigator* navigator)
{
    return navigator ? dynamic_cast<qmToolWindow*>(navigator->GetToolPalette()) : nullptr;
}

bool IsEnabledButton(const wxWindow* button)
{
    return button && button->IsEnabled();
}

}  // namespace

const MainMenuKey* MainMenuBar::GetDesktopKeys(bool automation, size_t& count)
{
    count = automation ? kAutomationDesktopKeys : sizeof(kDesktopKeys) / sizeof(kDesktopKeys[0]);
    return kDesktopKeys;
}

void MainMenuBar::AddItem(wxMenu* menu, int id, const char* label, wxItemKind kind)
{
    wxString text = GetTranslation(label);
    const wxString key = KeyText(id);
    if (!key.empty())
        text += "\t" + key;
    menu->Append(id, text, wxEmptyString, kind);
}

MainMenuBar::MainMenuBar(MainFrame* frame, bool automation) : m_frame(frame)
{
    // The bar sits in the window's own client area (a dialog has no frame's bar slot): its child, laid
    // out by the window's sizer. Its items' keys stay with the window's key table, which is not
    // installed twice because the bar is never attached to a frame.
    Reparent(frame);

    auto* file = new wxMenu;
    if (!automation) {
        AddItem(file, wxID_OPEN, "Open...");
        AddItem(file, kMenuExampleImage, "Open example image");
        file->AppendSeparator();
        AddItem(file, wxID_SAVEAS, "Save Batch As...");
        file->AppendSeparator();
    }
    AddItem(file, wxID_PRINT, "Print...");
    file->AppendSeparator();
    AddItem(file, wxID_CLOSE, "Close");
    Append(file, GetTranslation("File"));

    auto* edit = new wxMenu;
    AddItem(edit, wxID_UNDO, "Undo");
    AddItem(edit, wxID_REDO, "Redo");
    edit->AppendSeparator();
    AddItem(edit, wxID_PREFERENCES, "Preferences...");
    Append(edit, GetTranslation("Edit"));

    if (!automation) {
        auto* image = new wxMenu;
        AddItem(image, kMenuSelectionTool, "Selection tool");
        AddItem(image, kMenuCrop, "Crop to selection");
        AddItem(image, kMenuClearSelection, "Clear selection");
        image->AppendSeparator();
        AddItem(image, kMenuFlipHorizontal, "Flip horizontally");
        AddItem(image, kMenuFlipVertical, "Flip vertically");
        AddItem(image, kMenuRotateLeft, "Rotate left");
        AddItem(image, kMenuRotateRight, "Rotate right");
        image->AppendSeparator();
        AddItem(image, kMenuResetImage, "Reset");
        Append(image, GetTranslation("Image"));
    }

    auto* view = new wxMenu;
    AddItem(view, kMenuLayoutSingle, "Single preview", wxITEM_RADIO);
    AddItem(view, kMenuLayoutHalves, "Split image", wxITEM_RADIO);
    AddItem(view, kMenuLayoutColumns, "Two previews side by side", wxITEM_RADIO);
    AddItem(view, kMenuLayoutRows, "Two previews one above the other", wxITEM_RADIO);
    view->AppendSeparator();
    AddItem(view, kMenuRenderNow, "Render preview now");
    AddItem(view, kMenuAutoPreview, "Automatic preview", wxITEM_CHECK);
    Append(view, GetTranslation("View"));

    auto* help = new wxMenu;
    AddItem(help, wxID_HELP, "Help");
    AddItem(help, kMenuCheckForUpdates, "Check for Updates...");
    help->AppendSeparator();
    AddItem(help, wxID_ABOUT, "About");
    Append(help, GetTranslation("Help"));

    // On the window, not the bar: the keys arrive there.
    if (!automation) {
        frame->Bind(wxEVT_MENU, &MainMenuBar::OnOpen, this, wxID_OPEN);
        frame->Bind(wxEVT_MENU, &MainMenuBar::OnSaveBatchAs, this, wxID_SAVEAS);
    }
    frame->Bind(wxEVT_MENU, &MainMenuBar::OnCloseWindow, this, wxID_CLOSE);
    frame->Bind(wxEVT_MENU, &MainMenuBar::OnAbout, this, wxID_ABOUT);
    frame->Bind(wxEVT_MENU, &MainMenuBar::OnLayout, this, kMenuLayoutSingle, kMenuLayoutRows);
    // Idle time keeps the items current (a check shown beside a closed menu too); opening a menu makes
    // sure of it.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        UpdateItems();
        event.Skip();
    });
    // A bar's menus send their commands to the bar's frame, and while a dialog runs modally the toolkit
    // drops the commands of menus that belong to no dialog; this window is a dialog shown modally. So
    // each menu sends to the window itself, as a popup menu sends to the window it was opened over.
    for (size_t i = 0; i < GetMenuCount(); ++i) {
        wxMenu* menu = GetMenu(i);
        menu->Detach();
        menu->SetInvokingWindow(frame);
        menu->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
            UpdateItems();
            event.Skip();
        });
    }
    UpdateItems();
}

wxSize MainMenuBar::DoGetBestSize() const
{
    // The toolkit's headers do not reach GTK's own; the library is loaded with the toolkit.
    using Measure = void (*)(void* widget, int* minimum, int* natural);
    static const auto measureWidth = reinterpret_cast<Measure>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
    static const auto measureHeight =
        reinterpret_cast<Measure>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_height"));
    if (!measureWidth || !measureHeight || !GetHandle())
        return wxMenuBar::DoGetBestSize();
    int minimum = 0, width = 0, height = 0;
    measureWidth(GetHandle(), &minimum, &width);
    measureHeight(GetHandle(), &minimum, &height);
    return wxSize(width, height);
}

void MainMenuBar::UpdateItems()
{
    mnImageNavigator* navigator = MainFrame::IsClosed() ? nullptr : m_frame->GetNavigator();
    qmToolWindow* palette = PaletteOf(navigator);
    const bool single = GetMainWindowServices().GetOnlyBatchDoc() != nullptr;
    const bool ready = navigator && navigator->IsReady();
    const wxCommandProcessor* commands = OnlyDocumentCommands();
    const bool imageTools = palette && palette->HasImageTools();

    const struct {
        int id;
        bool enabled;
    } states[] = {
        {wxID_OPEN, !MainFrame::IsClosed()},
        {kMenuExampleImage, !MainFrame::IsClosed()},
        {wxID_SAVEAS, navigator && navigator->GetDocument()},
        {wxID_PRINT, !MainFrame::IsClosed() && single},
        {wxID_UNDO, commands && commands->CanUndo()},
        {wxID_REDO, commands && commands->CanRedo()},
        {kMenuSelectionTool, imageTools && IsEnabledButton(palette->GetSelectionTool())},
        {kMenuCrop, imageTools && IsEnabledButton(palette->GetCropButton())},
        {kMenuClearSelection, imageTools && navigator->HasSelection()},
        // The palette's buttons start enabled before the preview has anything to show.
        {kMenuFlipHorizontal, ready && imageTools && IsEnabledButton(palette->GetFlipHorizontalButton())},
        {kMenuFlipVertical, ready && imageTools && IsEnabledButton(palette->GetFlipVerticalButton())},
        {kMenuRotateLeft, ready && imageTools && IsEnabledButton(palette->GetRotateLeftButton())},
        {kMenuRotateRight, ready && imageTools && IsEnabledButton(palette->GetRotateRightButton())},
        {kMenuResetImage, ready && imageTools && single},
        {kMenuLayoutSingle, ready && palette && IsEnabledButton(palette->GetSingleButton())},
        {kMenuLayoutHalves, ready && palette && IsEnabledButton(palette->GetHalvesButton())},
        {kMenuLayoutColumns, ready && palette && IsEnabledButton(palette->GetColumnsButton())},
        {kMenuLayoutRows, ready && palette && IsEnabledButton(palette->GetRowsButton())},
        {kMenuRenderNow, ready},
        {kMenuAutoPreview, navigator != nullptr},
    };
    for (const auto& state : states) {
        wxMenuItem* item = FindItem(state.id);
        if (item && item->IsEnabled() != state.enabled)
            item->Enable(state.enabled);
    }

    if (navigator) {
        wxMenuItem* automatic = FindItem(kMenuAutoPreview);
        if (automatic && automatic->IsChecked() != navigator->IsAutoPreview())
            automatic->Check(navigator->IsAutoPreview());
    }
    const int layout = palette ? palette->GetLayout() : -1;
    if (layout >= 0) {
        wxMenuItem* item = FindItem(kLayoutIds[layout]);
        if (item && !item->IsChecked())
            item->Check(true);
    }
}

void MainMenuBar::OnOpen(wxCommandEvent& event)
{
    if (MainFrame::IsClosed())
        return;
    wxArrayString paths;
    if (AskFilesToOpen(m_frame, paths))
        GetMainWindowServices().OpenFileList(paths);
}

void MainMenuBar::OnSaveBatchAs(wxCommandEvent& event)
{
    // The batch is the document the window's views show; the toolkit's Save As is its own.
    mnImageNavigator* navigator = MainFrame::IsClosed() ? nullptr : m_frame->GetNavigator();
    if (wxDocument* batch = navigator ? navigator->GetDocument() : nullptr)
        batch->SaveAs();
}

void MainMenuBar::OnCloseWindow(wxCommandEvent& event)
{
    // What the Cancel button does: the preview stops and the window ends without saving.
    if (m_frame->m_cancelButton && !MainFrame::IsClosed()) {
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(m_frame->m_cancelButton);
        m_frame->m_cancelButton->ProcessWindowEvent(click);
    }
}

void MainMenuBar::OnAbout(wxCommandEvent& event)
{
    if (!MainFrame::IsClosed())
        m_frame->ShowAbout();
}

void MainMenuBar::OnLayout(wxCommandEvent& event)
{
    qmToolWindow* palette = PaletteOf(MainFrame::IsClosed() ? nullptr : m_frame->GetNavigator());
    if (palette)
        palette->SelectLayout(event.GetId() - kMenuLayoutSingle);
}

namespace {

// The open dialog. The GTK dialog learns its files from the native chooser, which only answers once
// shown; a dialog ended before that (automation, a modal hook) still holds the file it was set to,
// which only the toolkit's own fields keep for a dialog of several files.
class OpenFilesDialog : public wxFileDialog {
public:
    using wxFileDialog::wxFileDialog;
    wxString GetPresetPath() const { return m_fileName.empty() ? wxString() : wxFileName(m_dir, m_fileName).GetFullPath(); }
};

}  // namespace

bool AskFilesToOpen(wxWindow* parent, wxArrayString& paths)
{
    wxString folder;
    GetRememberedFolder(folder, true);
    OpenFilesDialog dialog(parent, GetTranslation("Open"), folder, wxEmptyString,
                        wxString::FromUTF8(BuildFileFilter(true, "", false).c_str()),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    // The GTK port drops the name given to the constructor; windows are found by it.
    dialog.SetName("filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    if (chosen.empty() && !dialog.GetPresetPath().empty())
        chosen.Add(dialog.GetPresetPath());
    if (chosen.empty())
        return false;
    SetRememberedFolder(wxFileName(chosen[0]), true);
    for (const wxString& path : chosen)
        paths.Add(path);
    return true;
}

bool MainFrameDropTarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files)
{
    if (MainFrame::IsClosed() || files.empty() || !wxTheApp)
        return false;
    wxTheApp->CallAfter([files] {
        if (!MainFrame::IsClosed())
            GetMainWindowServices().OpenFileList(files);
    });
    return true;
}

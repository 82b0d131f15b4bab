// MainMenuBar: the menu bar the main window carries when the desktop program runs it, where a host would
// offer its own menus: File, Edit, Image, View and Help. Every item sends the id the window's keys send
// (or the toolkit's document command: open, save as, close, about), with its key shown beside it, so
// the window answers a click exactly as it answers the key. The items are enabled and checked from
// the window's state each time the window goes idle and when a menu opens. An automation session,
// which resizes the host's own document, shows no file opening, no batch saving and no image commands,
// as its tool palette shows none.
// The window's command handler answers the shared ids; this bar answers, through handlers bound on the
// window (so that their keys reach them too), the commands only a desktop run has: Open..., Save Batch
// As..., Close, About and the four preview layouts.
// MainFrameDropTarget: the window's drop target in a desktop run; the files dropped on it go the way
// of the open dialog's, to the application's path for opened documents.
// Main thread only. The bar is a child of the window and goes with it; what it acts on (the navigator,
// its palette, the batch) it asks the window for each time, so a closed window's bar does nothing.
#pragma once

#include "ui/main_frame.h"

#include <wx/dnd.h>
#include <wx/menu.h>

#include <cstddef>

// The four preview layouts, in the order of the palette's buttons: single, halves, columns, rows.
enum MainLayoutMenuId : int {
    kMenuLayoutSingle = 6290,
    kMenuLayoutHalves = 6291,
    kMenuLayoutColumns = 6292,
    kMenuLayoutRows = 6293,
};

class MainMenuBar : public wxMenuBar {
public:
    MainMenuBar(MainFrame* frame, bool automation);

    // Enables and checks every item as the window's state says.
    void UpdateItems();
    // The keys of the desktop's own commands (Ctrl+O open, Ctrl+Shift+S save batch as, Ctrl+W close),
    // which the window adds to its keys while it carries the bar; an automation session has only Close.
    static const MainMenuKey* GetDesktopKeys(bool automation, size_t& count);

protected:
    // GTK's natural size of the bar: the toolkit measures a bar only for a frame's own bar slot.
    wxSize DoGetBestSize() const override;

private:
    void AddItem(wxMenu* menu, int id, const char* label, wxItemKind kind = wxITEM_NORMAL);
    void OnOpen(wxCommandEvent& event);
    void OnSaveBatchAs(wxCommandEvent& event);
    void OnCloseWindow(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnLayout(wxCommandEvent& event);

    MainFrame* m_frame;
};

// Asks for images to open: the toolkit's open dialog over the formats the codecs read, several files
// at once. False, with nothing added, when the user cancelled.
bool AskFilesToOpen(wxWindow* parent, wxArrayString& paths);

class MainFrameDropTarget : public wxFileDropTarget {
public:
    // Hands the files on once the drop has ended (opening may ask questions, which must not run inside
    // the drag's own handling); false, taking nothing, after the window closed.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;
};

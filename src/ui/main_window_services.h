// What the main window needs of the application above it: the session kind, the product's setting
// keys, the batch's single document, opening a file, the save and host runs, the update check and the
// preferences. The application implements this and registers itself at start-up, so that the window
// code never links the application's library.
// Main thread only. The registered object is borrowed: whoever registers it clears the registration
// before it goes away. Without one, a neutral stand-in answers (an export session, no settings, no
// document, nothing done), which is what the window's own tests start from.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>

class FilterDoc;
class qmImageApp;
class wxWindow;

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    // True when the host's automation entry runs the application (the host document is resized in
    // place); false for the export entry (the image is saved to a file).
    virtual bool IsAutomationSession() { return false; }
    // True when the desktop program started the run: the window then carries the menu bar and takes
    // files dropped on it, which a host's own menus and windows give it otherwise.
    virtual bool IsDesktopSession() { return false; }
    // The product's setting of a key table index; false when it is not stored.
    virtual bool ReadAppSetting(uint64_t index, wxString& text, const wxString& defaultText) { return false; }
    virtual void WriteAppSetting(uint64_t index, const wxString& text) {}
    // Stops the preview's render (the window's navigator, through the application).
    virtual void StopPreview() {}
    // The batch's document when it holds exactly one, else null.
    virtual FilterDoc* GetOnlyBatchDoc() { return nullptr; }
    // Opens one image into the batch; example: the product's example image.
    virtual void OpenFile(const wxString& path, bool example) {}
    // Files and folders handed over together (the open dialog, a drop): the application's path for
    // the documents the desktop hands it.
    virtual void OpenFileList(const wxArrayString& paths) {}
    // Deletes the batch document and the document manager as the window closes.
    virtual void ReleaseBatch() {}
    // OK in an export session: true once the image was saved (the window then ends).
    virtual bool SaveImageCondAskName() { return false; }
    // OK in an automation session: resizes the host document; true when the job completed.
    virtual bool RunHostJob() { return false; }
    virtual void CheckForUpdatesNow() {}
    // Prints the batch's single image: 0 printed, 2 nothing printed or the print failed, 3 cancelled.
    virtual int32_t PrintImage() { return 2; }
    virtual void ShowPreferences(wxWindow* parent) {}
    // Whether the original-image pane shows memory size, file size and colour mode.
    virtual bool AreSourceDetailsShown() { return !IsAutomationSession(); }
    // Lets the preview render again (true) or holds it (false) while the sizes change.
    virtual void SetPreviewEnabled(bool enabled) {}
    // The window dialogs of the main window open over; null before there is one.
    virtual wxWindow* GetMainWindow() { return nullptr; }
    // The image application the windows run in (the units the size panels remember, the About box);
    // null in programs without one (tools, the tests of single windows). The windows reach it only
    // through here.
    virtual qmImageApp* GetImageApp();
};

// The registered services, or the neutral stand-in; never null.
MainWindowServices& GetMainWindowServices();
// Null removes the registration.
void SetMainWindowServices(MainWindowServices* services);

// The product's application object inside a host call: VeltraApp and its product class Mnp2App,
// made by the toolkit through wxCreateApp each time a host entry runs the toolkit. A run goes one of
// three ways: the About box alone, a silent replay of recorded settings (a batch with one document and
// no window, the job queued on the main thread), or the main window, shown modally once the event loop
// runs, with the start-up tasks (GPU speed offer, opening the host image, update reminder) running
// inside its loop. The application also gives the rest of the product its small services: the main
// window and its preview, the batch, the setting keys, titles and version.
// Main thread only. The toolkit owns the object; the application owns its batch, document manager,
// key table (through the frame), command-line parser and what its start-up registers until OnExit and
// the destructor. A start-up that ends the run answers false.
#pragma once

#include "app/product_app_base.h"
#include "ui/main_window_services.h"

#include <wx/arrstr.h>
#include <wx/cmdline.h>
#include <wx/filename.h>

class AutomationFilterData;
class BatchDoc;
class FilterDoc;
class MainFrame;
class mnDocManager;
class qmPsFilterDoc;
class wxAppConsole;
struct PluginGlobals;

// The host document's name for new documents, with the export call's persistent block.
struct HostImageName {
    wxFileName name;
    PluginGlobals* globals = nullptr;
};

class VeltraApp : public mnAppBase, public MainWindowServices {
public:
    VeltraApp();
    ~VeltraApp() override;

    int OnExit() override;
    void MacOpenFiles(const wxArrayString& files) override;

    bool OnInitApp() override;
    wxWindow* GetMainWindow() override;
    wxString GetVersion() override;
    uint32_t GetProductId() override;
    // Opens one image as the batch's current document: "plugin" names the host image, any other
    // path that file. Nothing without a main window.
    void OpenFile(const wxString& path, bool example) override;
    void StopPreview() override;
    void SetPreviewEnabled(bool enabled) override;
    bool SaveTempTiff(wxString& fileName, wxWindow*& parent) override;

    // ---- Services -------------------------------------------------------------------------------
    MainFrame* GetMainFrame() const { return m_mainFrame; }
    FilterDoc* GetOnlyBatchDoc() override;
    uint64_t GetBatchCount();
    BatchDoc* GetBatch() const { return m_batch; }
    // Stops the preview, makes the batch the application's and the window's, and updates its views.
    void SetBatch(BatchDoc* batch);
    // A new resize document from the document manager (made when missing), owned by the batch's run.
    FilterDoc* CreateJobDoc(BatchDoc* batch);
    mnDocManager* GetDocManager() const { return m_docManager; }
    void UpdateFrameTitle();
    // The title with version; in an export session followed by " " and "Exporter" translated.
    wxString GetFrameTitle();
    // "Magnora Pro 7 7.1\nBuild date: Mmm dd yyyy".
    wxString GetAboutText();
    void CheckForUpdatesNow() override;
    void PostCheckForUpdatesCommand();
    bool RunReplayJob();
    void ShowMainFrame();
    // Files and folders handed over together: folders are scanned (a cancelled scan or a path that
    // is neither file nor folder opens nothing), then the first file found that still exists is
    // opened. Always 0. In open_files.cpp.
    int OpenFiles(const wxArrayString& files);
    // The export entry's save of the current image: proposes a name, asks for the file and its
    // options, refuses formats that cannot hold the output, and saves. True when there is nothing to
    // save; false when the user cancelled or the save failed.
    bool SaveImageCondAskName() override;
    // The automation entry's run: the host document's layers and alpha channels saved back into the
    // host as one batch. True, with the parameters recorded and the published context cleared (the
    // job completed), only when every item was saved.
    bool RunHostJob() override;
    // The host run's items: one document per layer (from the bottom), then one per alpha channel,
    // appended to the batch. A layer that no job can process gives an empty document the host scales.
    void AddLayerJobs(AutomationFilterData* context, BatchDoc* batch);
    // The document of one host layer (channel -1) or alpha channel; null when its host image cannot be
    // opened. `nonAlphaBefore` counts the channels before `channel` that are not alpha channels.
    qmPsFilterDoc* CreateLayerJob(BatchDoc* batch, int layerIndex, int channel, int nonAlphaBefore);
    // Gives every batch item its output folder, format and name, then runs the save-progress dialog;
    // false, with nothing saved, when an output folder cannot be made. Tests of the host run replace it.
    virtual bool StartBatch();
    const HostImageName* GetHostImageName() const { return m_hostImageName; }
    const wxArrayString& GetStartList() const { return m_startList; }
    wxCmdLineParser* GetParser() const { return m_parser; }
    const wxString& GetOutputFormat() const { return m_outputFormat; }
    // The batch's single image saved under the name in the format, or, with print, laid out in the
    // print dialog first and the document's output restored afterwards (single_image_save.cpp).
    bool SaveSingleImage(const wxFileName& fileName, const wxString& format, bool print);
    bool DoSaveSingleImage(const wxFileName& fileName, const wxString& format, bool print);
    // The single image sent to the printer: 0 printed, else the save status (print_path.cpp).
    int32_t PrintImage() override;

    // ---- What the main window asks through MainWindowServices --------------------------------------
    bool IsAutomationSession() override;
    // The desktop program marks its runs (kDesktopSessionVariable set to "1" in the environment it
    // hands the host); every other host leaves it unset.
    bool IsDesktopSession() override;
    void OpenFileList(const wxArrayString& paths) override { OpenFiles(paths); }
    bool ReadAppSetting(uint64_t index, wxString& text, const wxString& defaultText) override;
    void WriteAppSetting(uint64_t index, const wxString& text) override;
    void ReleaseBatch() override;
    void ShowPreferences(wxWindow* parent) override;
    bool AreSourceDetailsShown() override;

protected:
    wxString m_outputFormat;
    MainFrame* m_mainFrame = nullptr;
    wxCmdLineParser* m_parser = nullptr;
    BatchDoc* m_batch = nullptr;
    mnDocManager* m_docManager = nullptr;
    HostImageName* m_hostImageName = nullptr;
    wxArrayString m_startList;
};

class Mnp2App : public VeltraApp {
public:
    wxString GetProductTitle() override;
};

// Whether the original-image view shows the source's memory size, file size and colour mode: the
// export entry's runs do, the automation entry's do not.
extern bool ShowSourceDetails;

// The compiler's date of this build ("Mar  9 2020").
const char* GetBuildDateText();

// The application's setting of a key table index (see product_info.h).
bool ReadAppSetting(uint64_t index, wxString& text, const wxString& defaultText);
void WriteAppSetting(uint64_t index, const wxString& text);
bool ReadAppSettingBool(uint64_t index, bool defaultValue);
void WriteAppSettingBool(uint64_t index, bool value);

// The result of the last single save or print: 0 saved, 1 print dialog open, 2 nothing saved or the
// save failed, 3 the print dialog was cancelled.
enum SaveStatus : int { kSaveDone = 0, kSavePrintDialogOpen = 1, kSaveFailed = 2, kSavePrintCancelled = 3 };
int GetSaveStatus();
// The print dialog's resolution callback: the document (a FilterDoc) takes the printer's resolution
// in pixels per inch and reports its new output size in pixels.
int PrintResolutionCallback(void* document, int xResolution, int yResolution, int* width, int* height);

// A nested hold of the preview: the first Begin stops it, the last End lets it render again.
void BeginPreviewPause();
void EndPreviewPause();
int GetPreviewPauseDepth();


// The host image's name for an export or automation call: false (with the host's result -30201)
// only when the export image's mode has no pixel format.
HostImageName* CreateHostImageName();
bool InitHostImageName(HostImageName& name);

// Start-up tasks of the interactive start.
class ShowBenchmarkTask;
class ShowCheckForUpdatesTask;

// The toolkit's factory for the product's application (it checks the toolkit's build options first),
// and the running application.
wxAppConsole* wxCreateApp();
Mnp2App& wxGetApp();

// The GPU speed optimisation: the question whether to measure the OpenCL devices, the advice to close
// other programs, the run with its progress and the "no supported GPU" page, in one modal dialog.
// Main thread only: everything here opens windows. A run keeps the dialog responsive by polling its
// benchmark thread (benchmark_task.h); only the log-line calls of BenchmarkPanel may come from that
// thread, and they are queued for the main thread to append.
// Ownership: the dialog owns its pages; the task and the registry are borrowed for one call.
// Failure: the entry points answer false when nothing was shown, the user declined or cancelled.
#pragma once

#include "neural/benchmark_log.h"

#include <wx/dialog.h>
#include <wx/panel.h>

#include <atomic>
#include <mutex>

class BenchmarkDialog;
class BenchmarkTask;
class wxButton;
class wxGauge;
class wxHtmlWindow;
class wxSimplebook;
class wxStaticText;

// Shows the dialog when some device of the current registry lacks a benchmark result; with clearFirst
// every record is forgotten first. After a completed run the registry is made anew over the same
// OpenCL manager and the built-in network, so that it reads the results; true then.
bool RunGpuSpeedOptimization(wxWindow* parent, bool showNotSupportedPage, bool clearFirst);
bool AskGpuSpeedOptimization(wxWindow* parent);

// True when the dialog ended with a non-zero code.
bool RunBenchmarkDialog(wxWindow* parent, BenchmarkTask* task, bool showLog, const wxString& title,
                        const wxString& questionText, const wxString& closeOtherAppsText,
                        const wxString& benchmarkText, const wxString& notSupportedText);

// The page layouts; each handler of theirs only skips the event. Pages 0 and 1 share theirs: a
// wrapped text over Yes and No.
class YesNoPanelBase : public wxPanel {
public:
    YesNoPanelBase(wxWindow* parent, const wxString& generatedText);

protected:
    virtual void OnNoClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnYesClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_staticText;
    wxButton* m_yesButton;
    wxButton* m_noButton;
};

class QuestionPanelBase : public YesNoPanelBase {
public:
    explicit QuestionPanelBase(wxWindow* parent) : YesNoPanelBase(parent, "Question") {}
};

class NoOtherAppsPanelBase : public YesNoPanelBase {
public:
    explicit NoOtherAppsPanelBase(wxWindow* parent) : YesNoPanelBase(parent, "Dont run other apps please.") {}
};

class BenchmarkPanelBase : public wxPanel {
public:
    explicit BenchmarkPanelBase(wxWindow* parent);

protected:
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_staticText;
    wxGauge* m_gauge;
    wxHtmlWindow* m_htmlWindow;
    wxButton* m_cancelButton;
};

class UnSupportedPanelBase : public wxPanel {
public:
    explicit UnSupportedPanelBase(wxWindow* parent);

protected:
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_staticText;
    wxButton* m_okButton;
};

// The run's page, and the log the run reports to.
class BenchmarkPanel : public BenchmarkPanelBase, public BenchmarkLog {
public:
    BenchmarkPanel(wxWindow* parent, bool showLog, BenchmarkDialog* dialog);

    void Finish() override;
    void UpdateProgress() override;
    // Any thread; lines from other threads reach the window at the next UpdateProgress.
    void AddHeading(const wxString& text) override;
    void AddLine(const wxString& text) override;

    bool IsFinished() const { return m_finished.load(); }
    // The gauge shows activity without a fraction, as it does until the run first reports one.
    bool IsGaugePulsing() const { return m_pulsing; }
    void SetText(const wxString& text);
    void ShowLogWindow();

protected:
    void OnCancelClick(wxCommandEvent& event) override;

private:
    void Append(const wxString& html);
    void AppendPending();

    // Finish may come from whatever thread a task reports on; the handlers read it on the main thread.
    std::atomic<bool> m_finished{false};
    bool m_showLog;
    BenchmarkDialog* m_dialog;
    bool m_pulsing = false;
    // Log text from other threads, waiting for the main thread: the toolkit is not theirs to call.
    std::mutex m_pendingLock;
    wxString m_pendingHtml;
};

class BenchmarkDialog : public wxDialog {
public:
    enum Page { kQuestionPage, kNoOtherAppsPage, kBenchmarkPage, kUnSupportedPage };

    BenchmarkDialog(wxWindow* parent, BenchmarkTask* task, bool showLog, const wxString& title,
                    const wxString& questionText, const wxString& closeOtherAppsText,
                    const wxString& benchmarkText, const wxString& notSupportedText);

    // Runs the task on the benchmark page, then ends the dialog or shows the not-supported page.
    void StartBenchmark();
    void ShowPage(Page page);
    // Ends the modal run with the code; once ended, later calls change nothing, so the first way out
    // (a button, the close box, the end of the run) decides the result.
    void EndWithCode(int code);

    BenchmarkPanel* GetBenchmarkPage() const { return m_benchmarkPage; }
    wxSimplebook* GetBook() const { return m_book; }

private:
    void OnClose(wxCloseEvent& event);

    BenchmarkPanel* m_benchmarkPage;
    BenchmarkTask* m_task;
    wxSimplebook* m_book;
    bool m_hasNotSupportedText;
};

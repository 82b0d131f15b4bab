// SaveDialog: the modal dialog that runs every save, print save and batch item by item. It takes the
// batch's documents one after another, starts one threaded save job (SaveDialogResizer) per document,
// shows the progress of the item and of the whole run, and lets the user pause, continue and abort;
// around host items it drives the host steps (save_dialog_host_steps.h). SaveSingleWithProgress and
// SaveBatchWithProgress are the two ways in.
// Threads: everything runs on the main thread inside the modal loop, except the job's end, which runs
// on its worker and only queues one item-done event to the dialog. Items never overlap.
// Ownership: the dialog lives on the caller's stack for one run and owns the running job; the batch and
// its documents are the caller's.
// Failure: a failed item (the job logs why) makes the whole run's result false and the dialog ends with
// "Close"; the other items are still saved. An abort stops the current job (its ".part" file goes),
// starts nothing more and answers false.
#pragma once

#include <cstdint>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/stopwatch.h>
#include <wx/string.h>

#include "documents/filter_doc_selection.h"
#include "documents/resize_job.h"

class FilterDoc;
class SaveDialog;
class wxButton;
class wxGauge;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

// What the save loop needs of the batch document, which lives above this library: its items in batch
// order (not only the selected ones) and the flag by which the host run asks the dialog to close by
// itself after a successful run. The batch document derives from this.
class mnSaveBatch : public mnFilterDocSelection {
public:
    virtual uint64_t GetItemCount() = 0;
    // No range check: callers pass an index below the count.
    virtual FilterDoc* GetItem(uint64_t index) = 0;
    virtual bool IsCloseWhenDone() = 0;
};

// The end of an item's job, queued from the job's worker to the dialog.
wxDECLARE_EVENT(EVT_SAVE_ITEM_DONE, wxCommandEvent);

// "%H:%M:%S" of a duration: hours not wrapped at 24 and at least two digits, milliseconds dropped.
wxString FormatDuration(int64_t milliseconds);

// Saves the batch's one selected document; with none or several selected, answers true and shows
// nothing. True when the document was written.
bool SaveSingleWithProgress(wxWindow* parent, mnSaveBatch* batch, bool print);
// Saves every item of the batch (the single layout for one item); true when every item was written.
bool SaveBatchWithProgress(wxWindow* parent, mnSaveBatch* batch);

// The save job of one item, bound to its dialog.
class SaveDialogResizer : public ResizeSaveBase {
public:
    // A threaded job also copies the save thread count and priority into the filter engine.
    static SaveDialogResizer* Create(SaveDialog* dialog, bool threaded);

    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float passProgress, float totalProgress) override;
    void OnStop() override;
    // On the worker: queues the item-done event, nothing else.
    void OnFinished() override;

protected:
    SaveDialogResizer(SaveDialog* dialog, bool threaded) : ResizeSaveBase(threaded), m_dialog(dialog) {}
    ~SaveDialogResizer() override = default;

private:
    SaveDialog* m_dialog;  // not owned; null: no dialog bound
};

class SaveDialog : public wxDialog {
public:
    SaveDialog(wxWindow* parent, mnSaveBatch* batch, bool single, bool print);
    ~SaveDialog() override;

    // The modal run; true when it was not aborted and every item that ran a job was written.
    bool Run();
    // Outside a host session the one selected document, else the batch's first (null for none).
    FilterDoc* GetSingleDoc();

    // ---- Loop steps (main thread) ----
    void StartNextItem();
    void OnPreProcess(FilterDoc* document);
    // Ignored on any thread but the main one.
    void UpdateProgress(float fraction);
    void OnItemStopped();
    void UpdateTotalProgress(float fraction);
    void Pause();
    void Continue();

    // ---- State, for the owner's checks ----
    bool IsAborted() const { return m_aborted; }
    bool HasJob() const { return m_job != nullptr; }
    bool IsJobPaused() const;
    uint64_t GetItemCount() const { return m_itemCount; }
    wxTextCtrl* GetLogPane() const { return m_log; }
    wxButton* GetPauseButton() const { return m_pauseButton; }
    wxButton* GetShowButton() const { return m_showButton; }
    wxButton* GetAbortButton() const { return m_abortButton; }
    wxStaticText* GetElapsedText() const { return m_elapsedText; }
    wxStaticText* GetRemainingText() const { return m_remainingText; }
    wxStaticBox* GetTotalBox() const { return m_totalBox; }
    wxGauge* GetGauge() const { return m_gauge; }
    wxGauge* GetTotalGauge() const { return m_totalGauge; }

protected:
    void OnButton(wxCommandEvent& event);
    void OnItemDone(wxCommandEvent& event);

private:
    uint64_t GetRunItemCount();
    void Finish();
    // Host steps of the next item; false when the item ended without a job.
    bool PrepareHostItem(wxSize& target);
    wxStaticText* MakeTimeText(const wxString& text);

    bool m_single;
    wxStopWatch m_totalWatch;
    FilterDoc* m_doc = nullptr;  // not owned
    mnSaveBatch* m_batch;        // not owned
    SaveDialogResizer* m_job = nullptr;
    uint64_t m_itemCount = 0;
    wxTextCtrl* m_log = nullptr;
    wxStaticBox* m_progressBox = nullptr;
    wxStaticText* m_elapsedLabel = nullptr;
    wxStaticText* m_elapsedText = nullptr;
    wxStaticText* m_remainingLabel = nullptr;
    wxStaticText* m_remainingText = nullptr;
    wxGauge* m_gauge = nullptr;
    wxStaticBox* m_totalBox = nullptr;
    wxStaticText* m_totalElapsedLabel = nullptr;
    wxStaticText* m_totalElapsedText = nullptr;
    wxGauge* m_totalGauge = nullptr;
    wxButton* m_pauseButton = nullptr;
    wxButton* m_showButton = nullptr;
    wxButton* m_abortButton = nullptr;
    bool m_aborted = false;
    bool m_result = true;
    bool m_print;
    bool m_closeWhenDone;
    wxString m_pauseText;
    wxString m_continueText;
    wxString m_abortText;

    wxDECLARE_EVENT_TABLE();
};

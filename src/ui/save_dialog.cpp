/*
 * Runs a batch's documents one at a time from a chain of item-done events. Run queues the first
 * event itself, OnItemDone collects the result of the job that ended and StartNextItem starts the
 * following one, until the item counter reaches the run's count and Finish puts the dialog into
 * its end state. m_job is the shared switch: it is set only while an item's job exists, and the
 * progress, stop, pause and abort code test it before they act. m_itemCount is raised before an
 * item starts, so during an item it is that item's number, counted from 1.
 */
#include "ui/save_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/datetime.h>
#include <wx/utils.h>

#include "appframe/dialog_helpers.h"
#include "appframe/translation.h"
#include "documents/host_layer_document.h"
#include "documents/resize_document.h"
#include "foundation/threads.h"
#include "foundation/size_units.h"
#include "ui/save_dialog_host_steps.h"

wxDEFINE_EVENT(EVT_SAVE_ITEM_DONE, wxCommandEvent);

wxBEGIN_EVENT_TABLE(SaveDialog, wxDialog)
    EVT_BUTTON(wxID_ANY, SaveDialog::OnButton)
    EVT_COMMAND(wxID_ANY, EVT_SAVE_ITEM_DONE, SaveDialog::OnItemDone)
wxEND_EVENT_TABLE()

namespace {

constexpr int kGaugeRange = 1000;

}  // namespace

wxString FormatDuration(int64_t milliseconds)
{
    // The format has no day field, so wxTimeSpan puts the whole span into %H: 90,061,500 ms reads
    // 25:01:01.
    return wxTimeSpan::Milliseconds(wxLongLong(milliseconds)).Format("%H:%M:%S");
}

bool SaveSingleWithProgress(wxWindow* parent, mnSaveBatch* batch, bool print)
{
    if (!batch || batch->GetCount() != 1)
        return true;
    SaveDialog dialog(parent, batch, true, print);
    return dialog.Run();
}

bool SaveBatchWithProgress(wxWindow* parent, mnSaveBatch* batch)
{
    if (!batch)
        return true;
    SaveDialog dialog(parent, batch, batch->GetItemCount() == 1, false);
    return dialog.Run();
}

// ---- SaveDialogResizer ----

SaveDialogResizer* SaveDialogResizer::Create(SaveDialog* dialog, bool threaded)
{
    auto* job = new SaveDialogResizer(dialog, threaded);
    job->Reset();
    return job;
}

bool SaveDialogResizer::OnProgress(float passProgress, float)
{
    // Only the pass progress is used; the dialog works out the run's total from its own item
    // counter.
    if (m_dialog)
        m_dialog->UpdateProgress(passProgress);
    return false;
}

void SaveDialogResizer::OnStop()
{
    if (m_dialog)
        m_dialog->OnItemStopped();
}

void SaveDialogResizer::OnFinished()
{
    if (!m_dialog)
        return;
    // AddPendingEvent queues a copy, so the local event may go out of scope and the call is
    // allowed from the worker. The cast is needed because wxWindow makes this method protected
    // while wxEvtHandler has it public.
    wxCommandEvent done(EVT_SAVE_ITEM_DONE);
    static_cast<wxEvtHandler*>(m_dialog)->AddPendingEvent(done);
}

// ---- SaveDialog ----

SaveDialog::SaveDialog(wxWindow* parent, mnSaveBatch* batch, bool single, bool print)
    : m_single(single), m_batch(batch), m_print(print), m_closeWhenDone(batch && batch->IsCloseWhenDone())
{
    // Started before the controls are built and never reset, so the total elapsed time covers the
    // whole life of the dialog except pauses.
    m_totalWatch.Start();
    SaveHostSteps& host = GetSaveHostSteps();
    const bool session = host.IsAutomationSession();
    // The log pane exists only for a batch outside an automation session; later code tests m_log
    // rather than these conditions.
    const bool withLog = !single && !session;
    long style = wxDEFAULT_DIALOG_STYLE;
    if (withLog)
        style |= wxRESIZE_BORDER;
    Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style, "dialog");

    if (!session) {
        if (m_print) {
            SetTitle(GetTranslation("Saving for print..."));
        } else if (m_single) {
            FilterDoc* doc = GetSingleDoc();
            const wxString path = doc ? doc->GetOutputFile().GetFullPath() : wxString();
            SetTitle(wxString::Format("%s - %s", GetTranslation("Save"), path));
        } else {
            SetTitle(GetTranslation("Batch"));
        }
    }
    m_pauseText = GetTranslation("Pause");
    m_continueText = GetTranslation("Continue");
    m_abortText = GetTranslation("Abort");

    if (withLog)
        m_log = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH, wxDefaultValidator, "text");
    m_progressBox = new wxStaticBox(this, wxID_ANY, GetTranslation(m_single ? "Progress" : "Current Progress"),
                                    wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    m_elapsedLabel = new wxStaticText(this, wxID_ANY, GetTranslation("Elapsed Time:"), wxDefaultPosition,
                                      wxDefaultSize, 0, "staticText");
    m_elapsedText = MakeTimeText("00:00:00");
    m_remainingLabel = new wxStaticText(this, wxID_ANY, GetTranslation("Estimated Time Left:"), wxDefaultPosition,
                                        wxDefaultSize, 0, "staticText");
    m_remainingText = MakeTimeText(wxString());
    m_gauge = new wxGauge(this, wxID_ANY, kGaugeRange, wxDefaultPosition, wxSize(250, -1),
                          wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");
    if (!m_single) {
        m_totalBox = new wxStaticBox(this, wxID_ANY, GetTranslation("Total Progress"), wxDefaultPosition,
                                     wxDefaultSize, 0, "groupBox");
        m_totalElapsedLabel = new wxStaticText(this, wxID_ANY, GetTranslation("Elapsed Time:"), wxDefaultPosition,
                                               wxDefaultSize, 0, "staticText");
        m_totalElapsedText = MakeTimeText("00:00:00");
        m_totalGauge = new wxGauge(this, wxID_ANY, kGaugeRange, wxDefaultPosition, wxDefaultSize,
                                   wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");
    }
    m_pauseButton = new wxButton(this, wxID_ANY, m_pauseText, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    // No file manager here can select a file, so the button names what it opens: the folder.
    m_showButton = new wxButton(this, wxID_ANY,
                                GetTranslation(m_single ? "Browse to Resized Image" : "Browse to Folder"),
                                wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    // wxID_OK makes this the dialog's affirmative button. With no wxID_CANCEL button present, Esc
    // and the close box also act through it, and once OnButton skips the event, wxDialog's own
    // handler ends the modal loop.
    m_abortButton = new wxButton(this, wxID_OK, m_abortText, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");

    auto* content = new wxBoxSizer(wxVERTICAL);
    if (m_log)
        content->Add(m_log, 1, wxEXPAND);
    auto* progress = new wxStaticBoxSizer(m_progressBox, wxHORIZONTAL);
    auto* grid = new wxFlexGridSizer(2, 0, 4);
    grid->Add(m_elapsedLabel, 0, wxALIGN_RIGHT);
    grid->Add(m_elapsedText);
    grid->Add(m_remainingLabel, 0, wxALIGN_RIGHT);
    grid->Add(m_remainingText);
    progress->Add(grid, 0, wxALIGN_CENTER_VERTICAL);
    progress->AddSpacer(8);
    progress->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL);
    content->Add(progress, m_single ? 1 : 0, wxEXPAND);
    content->AddSpacer(8);
    if (!m_single) {
        auto* total = new wxStaticBoxSizer(m_totalBox, wxHORIZONTAL);
        auto* totalGrid = new wxFlexGridSizer(2, 30, 4);
        totalGrid->Add(m_totalElapsedLabel, 0, wxALIGN_RIGHT);
        totalGrid->Add(m_totalElapsedText);
        total->Add(totalGrid, 0, wxALIGN_CENTER_VERTICAL);
        total->AddSpacer(8);
        total->Add(m_totalGauge, 1, wxALIGN_CENTER_VERTICAL);
        content->Add(total, 0, wxEXPAND);
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_pauseButton);
    buttons->Add(m_showButton);
    buttons->AddStretchSpacer(1);
    buttons->Add(m_abortButton);
    content->Add(buttons, 0, wxEXPAND | wxTOP, 10);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(content, 1, wxEXPAND | wxALL, 5);
    // Fitted while the show button is still visible, so the minimum size keeps room for it when
    // Finish shows it later.
    SetSizerAndFit(outer);
    m_showButton->Hide();
    Fit();

    if (parent && m_log) {
        const wxSize size = parent->GetSize();
        SetSize(int(size.x * 0.6), int(size.y * 0.5));
    }
    AssignMnemonics(this, wxString());
    Centre(wxBOTH);
}

SaveDialog::~SaveDialog()
{
    // A run always ends its job; this only guards a dialog destroyed from outside its loop.
    if (m_job) {
        // The pointer is cleared before Abort so that a stop or progress callback during it finds
        // no job and returns; OnButton aborts in the same order.
        SaveDialogResizer* job = m_job;
        m_job = nullptr;
        job->Abort();
        job->Delete();
    }
}

wxStaticText* SaveDialog::MakeTimeText(const wxString& text)
{
    auto* value = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    // Wide enough for the longest time it shows, so the layout stays put while the times grow.
    value->SetMinSize(wxSize(value->GetTextExtent("5555:55:55").x, -1));
    return value;
}

bool SaveDialog::Run()
{
    wxLog* previous = nullptr;
    wxLogTextCtrl* paneLog = nullptr;
    // Log messages go to the pane only during the modal loop. The old target is put back before
    // the pane's log is deleted, so wxLog is not left pointing at a freed object.
    if (m_log) {
        paneLog = new wxLogTextCtrl(m_log);
        previous = wxLog::SetActiveTarget(paneLog);
    }
    // Handled once ShowModal runs its loop: with no job yet, OnItemDone goes straight on to the
    // first item.
    wxCommandEvent start(EVT_SAVE_ITEM_DONE);
    AddPendingEvent(start);
    ShowModal();
    if (m_log) {
        wxLog::SetActiveTarget(previous);
        delete paneLog;
    }
    return !m_aborted && m_result;
}

FilterDoc* SaveDialog::GetSingleDoc()
{
    if (!m_batch)
        return nullptr;
    if (!GetSaveHostSteps().IsAutomationSession() && m_batch->GetCount() == 1)
        return m_batch->GetOnlyDoc();
    return m_batch->GetItemCount() > 0 ? m_batch->GetItem(0) : nullptr;
}

bool SaveDialog::IsJobPaused() const
{
    return m_job && m_job->IsPaused();
}

uint64_t SaveDialog::GetRunItemCount()
{
    if (m_single)
        return 1;
    return m_batch ? m_batch->GetItemCount() : 0;
}

void SaveDialog::OnItemDone(wxCommandEvent&)
{
    // No job is normal here: the start event, an item without a document and a layer scaled by the
    // host all arrive without one.
    if (m_job) {
        // Every item counts: one failure makes the run incomplete, whatever the later items do.
        m_result = m_result && m_job->GetResult();
        m_job->Delete();
        m_job = nullptr;
    }
    // After an abort, an event the worker had already queued may still arrive; it must not start
    // another item.
    if (!m_aborted)
        StartNextItem();
}

void SaveDialog::StartNextItem()
{
    const uint64_t count = GetRunItemCount();
    // Nothing to do is all done: the total gauge stands full rather than dividing 0 by 0.
    UpdateTotalProgress(count ? float(m_itemCount) / float(count) : 1.0f);
    if (m_itemCount >= count) {
        Finish();
        return;
    }
    ++m_itemCount;
    wxSize target(0, 0);
    m_doc = m_single ? GetSingleDoc() : m_batch->GetItem(m_itemCount - 1);
    if (!m_doc) {
        // A missing document fails the run but not the loop. The next step is queued rather than
        // called, so control returns to the event loop between items.
        m_result = false;
        wxCommandEvent next(EVT_SAVE_ITEM_DONE);
        AddPendingEvent(next);
        return;
    }
    if (!PrepareHostItem(target)) {
        // The host scaled the layer itself: the item is over without a job.
        wxCommandEvent next;
        // m_job is null, so this leaves m_result as it is and moves to the next item within the
        // same call.
        OnItemDone(next);
        return;
    }
    OnPreProcess(m_doc);
    // A size from the host is in pixels and replaces the document's own size settings; (0, 0)
    // leaves them as they were.
    if (target.x != 0) {
        m_doc->Clear();
        m_doc->SetSizeMode(AspectMode(0));
        m_doc->SetPixelWidth(UnitPixels, target.x);
        m_doc->SetPixelHeight(UnitPixels, target.y);
    }
    // m_job must be set before Start, because progress and stop callbacks return at once without
    // it. On a failed start it stays set, so the queued event collects its result and deletes it.
    m_job = SaveDialogResizer::Create(this, true);
    if (m_job->Start(m_doc, nullptr) != 0) {
        // No worker, so no end event from it: the item ends here, failed, and the loop goes on.
        wxCommandEvent next(EVT_SAVE_ITEM_DONE);
        AddPendingEvent(next);
    }
}

bool SaveDialog::PrepareHostItem(wxSize& target)
{
    SaveHostSteps& host = GetSaveHostSteps();
    // True means go on with a job. Only plugin output in a session needs host steps; other items
    // pass straight through with target still (0, 0).
    if (!host.IsAutomationSession() || m_doc->GetOutputFormat() != "plugin")
        return true;
    if (m_itemCount == 1)
        host.ResizeCanvasToTarget();
    // The host run makes only host layer documents; anything else is saved as it is.
    auto* layerDoc = dynamic_cast<qmPsFilterDoc*>(m_doc);
    if (!layerDoc || layerDoc->m_layerIndex == -1)
        return true;
    // The host transforms this layer itself, but it has to be selected first; the false answer
    // ends the item without a job.
    if (!layerDoc->m_processable) {
        host.SelectJobLayer(layerDoc->m_layerIndex, true);
        host.TransformCurrentLayer();
        return false;
    }
    const IxaPoint size = host.SelectJobLayer(layerDoc->m_layerIndex, true);
    target = wxSize(size.x, size.y);
    // Channels are chosen after the layer is selected, and -1 stands for the colour channels
    // rather than an alpha index.
    if (layerDoc->m_alphaChannel == -1)
        host.SelectColorChannels();
    else
        host.SelectAlphaChannel(layerDoc->m_alphaChannel);
    return true;
}

void SaveDialog::OnPreProcess(FilterDoc* document)
{
    const uint64_t count = GetRunItemCount();
    if (!m_single) {
        m_totalBox->SetLabel(wxString::Format("%s (%llu/%llu)", GetTranslation("Total Progress"),
                                              (unsigned long long)m_itemCount, (unsigned long long)count));
        // With a log the item is announced there, with an empty line before all but the first, and
        // the window keeps its title.
        if (m_log) {
            if (wxLog::IsEnabled())
                wxLogMessage("%s%llu/%llu", m_itemCount > 1 ? "\n" : "", (unsigned long long)m_itemCount,
                             (unsigned long long)count);
            document->Describe(UnitInch, UnitPixelsPerInch);
            return;
        }
    }
    if (m_single && !GetSaveHostSteps().IsAutomationSession())
        return;
    SetTitle(document->GetProgressTitle());
}

void SaveDialog::UpdateProgress(float fraction)
{
    // Controls may be touched on the main thread only, so a call from a worker is dropped, not
    // forwarded. Past this check an item is running, so the count used as a divisor below is at
    // least 1.
    if (!IxaThread::IsMainThread() || !m_job)
        return;
    const wxString elapsed = FormatDuration(m_job->GetElapsedMs());
    if (elapsed != m_elapsedText->GetLabel())
        m_elapsedText->SetLabel(elapsed);
    const int64_t remainingMs = m_job->GetRemainingMs();
    // An unknown estimate keeps the last one shown.
    const wxString remaining = remainingMs != 0 ? FormatDuration(remainingMs) : wxString();
    if (!remaining.empty() && remaining != m_remainingText->GetLabel())
        m_remainingText->SetLabel(remaining);
    const int value = int(kGaugeRange * fraction);
    if (value != m_gauge->GetValue())
        m_gauge->SetValue(value);
    // Finished items plus this item's share: half way through item 3 of 4 gives 2/4 + 0.5/4 =
    // 0.625, which sets the total gauge to 625.
    const float count = float(GetRunItemCount());
    UpdateTotalProgress((float(m_itemCount) - 1.0f) / count + fraction / count);
}

void SaveDialog::UpdateTotalProgress(float fraction)
{
    if (m_single)
        return;
    // FormatDuration drops milliseconds, so 500 are added to round to the nearest second: 1,600 ms
    // shows as 00:00:02.
    m_totalElapsedText->SetLabel(FormatDuration(m_totalWatch.Time() + 500));
    m_totalGauge->SetValue(int(kGaugeRange * fraction));
}

void SaveDialog::OnItemStopped()
{
    if (!m_job)
        return;
    if (m_job->GetResult())
        UpdateProgress(1.0f);
    if (m_single) {
        m_progressBox->Disable();
        m_gauge->Hide();
        if (m_print)
            EndModal(0);
    }
    m_remainingText->SetLabel("00:00:00");
}

void SaveDialog::Finish()
{
    SaveHostSteps& host = GetSaveHostSteps();
    // Reached only when the items run out, never after an abort, but also when some items failed.
    if (host.IsAutomationSession()) {
        host.FinishDocumentResize();
        host.ScaleGuides();
    }
    const bool done = m_result && !m_aborted;
    m_abortButton->SetLabel(GetTranslation(done ? "Done" : "Close"));
    if (m_closeWhenDone && done)
        Close();
    m_abortButton->SetDefault();
    m_abortButton->SetFocus();
    Layout();
    m_pauseButton->Hide();
    // Only an item that ran has an output to show.
    if (done && m_doc) {
        m_showButton->Show();
        Layout();
    }
}

void SaveDialog::Pause()
{
    // The guard keeps pause and resume paired: wxStopWatch counts its pauses, and a second one
    // would need a second Resume before the time runs again.
    if (m_job && !m_job->IsPaused()) {
        m_job->Pause();
        m_totalWatch.Pause();
    }
}

void SaveDialog::Continue()
{
    if (m_job && m_job->IsPaused()) {
        m_totalWatch.Resume();
        m_job->Resume();
    }
}

void SaveDialog::OnButton(wxCommandEvent& event)
{
    wxObject* source = event.GetEventObject();
    if (source == m_pauseButton) {
        if (m_job) {
            if (m_job->IsPaused()) {
                m_pauseButton->SetLabel(m_pauseText);
                Continue();
            } else {
                Pause();
                m_pauseButton->SetLabel(m_continueText);
            }
            Layout();
        }
    } else if (source == m_abortButton || event.GetId() == wxID_CANCEL) {
        // The job is held while the question is open. Without a job there is nothing to interrupt
        // and the click just closes the dialog.
        if (m_job) {
            Pause();
            if (!AskQuestion(GetTranslation("Are you sure you want to abort?"), this, wxString())) {
                // A declined abort resumes the job, so the Pause button reads "Pause" again.
                Continue();
                m_pauseButton->SetLabel(m_pauseText);
                Layout();
                return;
            }
            wxBusyCursor busy;
            m_aborted = true;
            m_result = false;
            SaveDialogResizer* job = m_job;
            m_job = nullptr;
            job->Abort();
            job->Delete();
        }
    } else if (source == m_showButton && m_doc) {
        if (m_single) {
            wxFileName file(m_doc->GetOutputPath());
            RevealInFinder(file);
        } else {
            wxFileName folder = wxFileName::DirName(m_doc->GetOutputFile().GetPath());
            RevealInFinder(folder);
        }
    }
    // Skipping lets wxDialog's own handler run, which closes the dialog for wxID_OK and
    // wxID_CANCEL; a declined abort returns above and so the dialog stays open.
    event.Skip();
}

/*
 * Takes the user from the offer to measure the GPUs through the run to its outcome, all in one
 * modal dialog. RunGpuSpeedOptimization decides from the registry whether to ask, composes the
 * texts and lends a task to RunBenchmarkDialog. Button handlers on the pages either switch the
 * book's page or end the dialog with a code, where 0 means declined or cancelled. The task runs
 * inside the click on Start, so a cancel during the run is only a request that the task has to
 * notice. The benchmark page is also the task's log, with a locked queue between the measuring
 * thread and the window.
 */
#include "neural/gpu_speed_dialog.h"

#include "appframe/translation.h"
#include "foundation/threads.h"
#include "neural/benchmark_task.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <utility>

namespace {

constexpr int kWrapWidth = 400;
// How much faster the network runs on a measured device, as the texts promise it.
constexpr int kPromisedSpeedUp = 5;

// The page bases default-construct wxPanel, so no window exists until this Create; it has to come
// before any child is made on the page.
wxPanel* MakePage(wxPanel* page, wxWindow* parent)
{
    page->Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    return page;
}

// The box must be the first item of the page's sizer: ShowLogWindow later finds it by index 0.
wxStaticBoxSizer* AddGroupBox(wxPanel* page, wxBoxSizer* pageSizer)
{
    auto* box = new wxStaticBoxSizer(
        new wxStaticBox(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "groupBox"), wxVERTICAL);
    pageSizer->Add(box, 1, wxEXPAND | wxALL, 5);
    return box;
}

wxButton* MakeButton(wxPanel* page, wxStdDialogButtonSizer* buttons, wxWindowID id)
{
    // The empty label together with a stock id makes wxWidgets supply the standard text, and the
    // id also tells the button sizer which place the button takes.
    auto* button = new wxButton(page, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                "button");
    buttons->AddButton(button);
    return button;
}

void AddButtonRow(wxBoxSizer* pageSizer, wxStdDialogButtonSizer* buttons)
{
    // Realize puts the buttons in the platform's order, so it must follow the last AddButton.
    buttons->Realize();
    pageSizer->Add(buttons, 0, wxEXPAND | wxALL, 5);
}

wxStaticText* MakeText(wxStaticBoxSizer* box, const wxString& text, long style)
{
    // The parent is the static box, not the page, as its sizer expects; the caller still adds the
    // text with its own flags.
    return new wxStaticText(box->GetStaticBox(), wxID_ANY, text, wxDefaultPosition, wxDefaultSize, style,
                            "staticText");
}

// The wrap belongs to the text it was made for, so it is redone whenever the text changes.
void SetWrappedText(wxStaticText* staticText, const wxString& text)
{
    staticText->SetLabel(text);
    staticText->Wrap(kWrapWidth);
}

class QuestionPanel : public QuestionPanelBase {
public:
    QuestionPanel(wxWindow* parent, BenchmarkDialog* dialog, const wxString& text)
        : QuestionPanelBase(parent), m_dialog(dialog)
    {
        // Replaces the base's placeholder text. Nothing is laid out here; RunBenchmarkDialog does
        // that before the dialog shows.
        SetWrappedText(m_staticText, text);
    }

protected:
    void OnNoClick(wxCommandEvent&) override { m_dialog->EndWithCode(0); }
    void OnYesClick(wxCommandEvent&) override { m_dialog->ShowPage(BenchmarkDialog::kNoOtherAppsPage); }

private:
    // Borrowed: the dialog owns the book that owns this page, so it outlives the pointer.
    BenchmarkDialog* m_dialog;
};

class NoOtherAppsPanel : public NoOtherAppsPanelBase {
public:
    NoOtherAppsPanel(wxWindow* parent, BenchmarkDialog* dialog, const wxString& text)
        : NoOtherAppsPanelBase(parent), m_dialog(dialog)
    {
        SetWrappedText(m_staticText, text);
        m_noButton->SetLabel(GetTranslation("Back"));
        m_yesButton->SetLabel(GetTranslation("Start"));
    }

protected:
    void OnNoClick(wxCommandEvent&) override { m_dialog->ShowPage(BenchmarkDialog::kQuestionPage); }
    // Does not return until the task's Run has, so this click handler stays on the stack for the
    // whole run.
    void OnYesClick(wxCommandEvent&) override { m_dialog->StartBenchmark(); }

private:
    BenchmarkDialog* m_dialog;
};

class UnSupportedPanel : public UnSupportedPanelBase {
public:
    UnSupportedPanel(wxWindow* parent, BenchmarkDialog* dialog, const wxString& text)
        : UnSupportedPanelBase(parent), m_dialog(dialog)
    {
        // Not wrapped at kWrapWidth like the other pages; the line breaks are those in the text.
        m_staticText->SetLabel(text);
    }

protected:
    // Counts as a completed run: 1 makes RunBenchmarkDialog answer true, so the registry is made
    // anew here too.
    void OnOkClick(wxCommandEvent&) override { m_dialog->EndWithCode(1); }

private:
    BenchmarkDialog* m_dialog;
};

}  // namespace

YesNoPanelBase::YesNoPanelBase(wxWindow* parent, const wxString& generatedText)
{
    MakePage(this, parent);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* box = AddGroupBox(this, sizer);
    m_staticText = MakeText(box, generatedText, 0);
    m_staticText->Wrap(kWrapWidth);
    box->Add(m_staticText, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    m_yesButton = MakeButton(this, buttons, wxID_YES);
    m_noButton = MakeButton(this, buttons, wxID_NO);
    AddButtonRow(sizer, buttons);
    SetSizer(sizer);
    Layout();
    // Bound through the base's member, so the event reaches the page's own override.
    m_yesButton->Bind(wxEVT_BUTTON, &YesNoPanelBase::OnYesClick, this);
    m_noButton->Bind(wxEVT_BUTTON, &YesNoPanelBase::OnNoClick, this);
}

BenchmarkPanelBase::BenchmarkPanelBase(wxWindow* parent)
{
    MakePage(this, parent);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* box = AddGroupBox(this, sizer);
    // This spacer and its twin after the text share the spare height equally, which keeps the text
    // vertically centred.
    box->Add(0, 0, 1, wxEXPAND, 5);
    m_staticText = MakeText(box, "Running GPU Benchmark", wxALIGN_CENTRE);
    m_staticText->Wrap(kWrapWidth);
    box->Add(m_staticText, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    box->Add(0, 0, 1, wxEXPAND, 5);
    m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL, wxDefaultValidator,
                          "gauge");
    m_gauge->SetMinSize(wxSize(200, -1));
    sizer->Add(m_gauge, 0, wxEXPAND | wxALL, 5);
    m_htmlWindow = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxSize(300, 300), wxHW_SCROLLBAR_AUTO,
                                    "htmlWindow");
    // A scrolled window's best size is its whole page, laid out at whatever width it had while hidden;
    // the initial size is all the log should ask of the dialog.
    m_htmlWindow->SetMinSize(wxSize(300, 300));
    // The user cannot scroll a disabled window; UpdateProgress keeps the newest lines in view
    // instead.
    m_htmlWindow->Disable();
    // A sizer gives hidden items no room, so a dialog without the log stays small.
    m_htmlWindow->Hide();
    sizer->Add(m_htmlWindow, 100, wxEXPAND | wxALL, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    m_cancelButton = MakeButton(this, buttons, wxID_CANCEL);
    AddButtonRow(sizer, buttons);
    SetSizer(sizer);
    Layout();
    m_cancelButton->Bind(wxEVT_BUTTON, &BenchmarkPanelBase::OnCancelClick, this);
}

UnSupportedPanelBase::UnSupportedPanelBase(wxWindow* parent)
{
    MakePage(this, parent);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* box = AddGroupBox(this, sizer);
    m_staticText = MakeText(box, "Not Supported", 0);
    box->Add(m_staticText, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 15);
    auto* buttons = new wxStdDialogButtonSizer;
    m_okButton = MakeButton(this, buttons, wxID_OK);
    AddButtonRow(sizer, buttons);
    SetSizer(sizer);
    Layout();
    m_okButton->Bind(wxEVT_BUTTON, &UnSupportedPanelBase::OnOkClick, this);
}

BenchmarkPanel::BenchmarkPanel(wxWindow* parent, bool showLog, BenchmarkDialog* dialog)
    : BenchmarkPanelBase(parent), m_showLog(showLog), m_dialog(dialog)
{
    m_staticText->SetLabel(GetTranslation("Running a benchmark"));
    m_htmlWindow->SetPage("<h>Checking the GPU Speed</h>");
    m_gauge->SetValue(0);
}

void BenchmarkPanel::SetText(const wxString& text)
{
    // Call this before the page's Layout, as the dialog's constructor does; the new text does not
    // lay the page out again.
    SetWrappedText(m_staticText, text);
}

void BenchmarkPanel::ShowLogWindow()
{
    GetSizer()->Show(m_htmlWindow);
    // A box sizer makes every stretching item's minimum follow its proportion, so a 1 beside the log's
    // 100 would ask for a hundred times the text box's height; the log takes all the spare room instead.
    GetSizer()->GetItem(size_t(0))->SetProportion(0);
}

void BenchmarkPanel::Finish()
{
    m_cancelButton->SetLabel(GetTranslation("Close"));
    SetProgress(1.0);
    // Shows the end state at once: lines still queued are appended and the gauge goes to 100.
    UpdateProgress();
    // From here on the button and the close box end the dialog instead of only asking the run to
    // stop.
    m_finished.store(true);
}

void BenchmarkPanel::UpdateProgress()
{
    AppendPending();
    // A fraction from 0 to 1, or negative while none is known. 0.257 sets the gauge to 25, since
    // the conversion cuts off decimals; the -1.0 set by the dialog's constructor makes it pulse.
    const double progress = GetProgress();
    m_pulsing = progress < 0.0;
    if (m_pulsing)
        m_gauge->Pulse();
    else
        m_gauge->SetValue(int(progress * 100.0));
    int unitX = 0;
    int unitY = 0;
    m_htmlWindow->GetScrollPixelsPerUnit(&unitX, &unitY);
    // Scroll counts in scroll units, not pixels. A page 900 high in a client area 300 high with 10
    // pixels per unit goes to (900 - 300) / 10 = 60, its end. A unit of 0 means no vertical
    // scrolling and would divide by zero.
    if (unitY > 0)
        m_htmlWindow->Scroll(0, (m_htmlWindow->GetVirtualSize().y - m_htmlWindow->GetClientSize().y) / unitY);
    m_htmlWindow->Refresh();
}

void BenchmarkPanel::AddHeading(const wxString& text)
{
    Append("<h>" + text + "</h>");
}

void BenchmarkPanel::AddLine(const wxString& text)
{
    Append("<p>" + text + "</p>");
}

void BenchmarkPanel::Append(const wxString& html)
{
    // Without a visible log the text is dropped, so the queue does not grow for nobody.
    if (!m_showLog)
        return;
    {
        // The block releases the lock before AppendPending takes it again; std::mutex is not
        // recursive, so holding on would deadlock the main thread.
        std::lock_guard<std::mutex> hold(m_pendingLock);
        m_pendingHtml += html;
    }
    // On the main thread the line shows at once, after whatever other threads queued before it.
    if (IxaThread::IsMainThread())
        AppendPending();
}

void BenchmarkPanel::AppendPending()
{
    wxString html;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        // Taking the whole queue in one swap keeps the lock short: the HTML is parsed after it is
        // released, and a logging thread need not wait for the window.
        std::swap(html, m_pendingHtml);
    }
    if (!html.empty())
        m_htmlWindow->AppendToPage(html);
}

void BenchmarkPanel::OnCancelClick(wxCommandEvent&)
{
    // One button serves as Cancel and Close. During the run it only raises the request, and
    // StartBenchmark ends the dialog once Run returns.
    RequestCancel();
    if (IsFinished())
        m_dialog->EndWithCode(1);
}

BenchmarkDialog::BenchmarkDialog(wxWindow* parent, BenchmarkTask* task, bool showLog, const wxString& title,
                                 const wxString& questionText, const wxString& closeOtherAppsText,
                                 const wxString& benchmarkText, const wxString& notSupportedText)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
               "dialog"),
      m_task(task),
      m_hasNotSupportedText(!notSupportedText.empty())
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_book = new wxSimplebook(this);
    sizer->Add(m_book, 1, wxEXPAND, 0);
    // Pages go in by the order of the Page enum, whose values ShowPage uses as book indexes; a
    // change to one needs the same change to the other.
    m_book->AddPage(new QuestionPanel(m_book, this, questionText), wxEmptyString, false);
    m_book->AddPage(new NoOtherAppsPanel(m_book, this, closeOtherAppsText), wxEmptyString, false);
    m_benchmarkPage = new BenchmarkPanel(m_book, showLog, this);
    m_benchmarkPage->SetText(benchmarkText);
    if (showLog)
        m_benchmarkPage->ShowLogWindow();
    m_benchmarkPage->Show();
    m_benchmarkPage->SetProgress(-1.0);
    m_benchmarkPage->Layout();
    m_book->AddPage(m_benchmarkPage, wxEmptyString, false);
    // Built even when its text is empty; StartBenchmark then passes it over.
    m_book->AddPage(new UnSupportedPanel(m_book, this, notSupportedText), wxEmptyString, false);
    SetSizer(sizer);
    Bind(wxEVT_CLOSE_WINDOW, &BenchmarkDialog::OnClose, this);
}

void BenchmarkDialog::ShowPage(Page page)
{
    // ChangeSelection, unlike SetSelection, sends no page-change events.
    m_book->ChangeSelection(page);
}

void BenchmarkDialog::EndWithCode(int code)
{
    // EndModal is legal only during a modal run, so a late call has to be caught here.
    if (IsModal())
        EndModal(code);
}

void BenchmarkDialog::StartBenchmark()
{
    // The page must be up before Run, which blocks. A completed run that found no supported device
    // goes on to the last page if that has a text; without one it ends with 1 like a successful
    // run.
    ShowPage(kBenchmarkPage);
    if (!m_task->Run(*m_benchmarkPage))
        EndWithCode(0);
    else if (m_hasNotSupportedText && !m_task->HasSupportedDevices())
        ShowPage(kUnSupportedPage);
    else
        EndWithCode(1);
}

void BenchmarkDialog::OnClose(wxCloseEvent& event)
{
    if (m_benchmarkPage->IsFinished()) {
        // Here an earlier cancel request still decides the code, while the Close button gives 1
        // regardless.
        EndWithCode(m_benchmarkPage->WasCancelled() ? 0 : 1);
        return;
    }
    // During a run the task still holds a reference to the page, so the window has to stay: the
    // close becomes a cancel request and is vetoed where the event allows it.
    m_benchmarkPage->RequestCancel();
    if (event.CanVeto())
        event.Veto();
}

bool RunBenchmarkDialog(wxWindow* parent, BenchmarkTask* task, bool showLog, const wxString& title,
                        const wxString& questionText, const wxString& closeOtherAppsText,
                        const wxString& benchmarkText, const wxString& notSupportedText)
{
    BenchmarkDialog dialog(parent, task, showLog, title, questionText, closeOtherAppsText, benchmarkText,
                           notSupportedText);
    dialog.Layout();
    // The book asks for the size of its largest page, so switching pages needs no resize. Centring
    // comes last because it needs the final size.
    dialog.Fit();
    dialog.Centre(wxBOTH);
    return dialog.ShowModal() != 0;
}

bool RunGpuSpeedOptimization(wxWindow* parent, bool showNotSupportedPage, bool clearFirst)
{
    OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
    if (!registry)
        return false;
    // Must precede the check below: with all devices measured, that check would return before
    // anything was cleared.
    if (clearFirst)
        registry->ClearBenchmarks();
    if (!registry->NeedsBenchmark())
        return false;

    const wxString app = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
    // Left empty, it tells the dialog to skip the not-supported page.
    wxString notSupportedText;
    if (showNotSupportedPage)
        notSupportedText = wxString::Format(GetTranslation("No supported GPU found.") + "\n" +
                                                GetTranslation("%s will run normally, but without GPU acceleration."),
                                            app);
    // Numbered arguments let a translation reorder name and factor. The closing question is
    // formatted on its own because numbered and plain arguments cannot be mixed in one format
    // string.
    const wxString questionText =
        wxString::Format(
            GetTranslation("By optimizing once, %1$s will permanently perform up to %2$d times faster.") + "\n\n" +
                GetTranslation("This process may take a few minutes.") + "\n\n",
            app, kPromisedSpeedUp) +
        wxString::Format(GetTranslation("Do you want to optimize %s for this computer now?"), app);
    const wxString closeOtherAppsText =
        GetTranslation("For optimum results, it is recommended to close or pause any resource-heavy processes you "
                       "may currently be running.") +
        "\n\n" + GetTranslation("Start optimizing now?");
    const wxString benchmarkText = wxString::Format(
        GetTranslation("Now optimizing, please wait...") + " " +
            GetTranslation("This one-time process may take a few minutes.") + "\n" +
            GetTranslation("When finished, %s will permanently perform up to %d times faster."),
        app, kPromisedSpeedUp);
    const wxString title = GetTranslation("GPU Speed Optimization");

    // Only lent to the dialog, so it must live until the modal run is over.
    OCLBenchmarkTask task(registry);
    if (!RunBenchmarkDialog(parent, &task, false, title, questionText, closeOtherAppsText, benchmarkText,
                            notSupportedText))
        return false;
    // The registry made at start-up used the same manager and the built-in network; a new one reads the
    // results just stored and builds the networks they allow. The old one is gone before the new one is made.
    OpenCLManager* manager = registry->GetManager();
    // The registry pointer above is dead after this call; later users have to ask Get again.
    OCLDeviceRegistry::Create(manager, GetBuiltinNetworkData());
    return true;
}

bool AskGpuSpeedOptimization(wxWindow* parent)
{
    // Keeps earlier results and leaves out the not-supported page, so nothing appears once all
    // devices are measured.
    return RunGpuSpeedOptimization(parent, false, false);
}

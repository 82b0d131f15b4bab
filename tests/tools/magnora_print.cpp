// magnora-print: prints one image the way the product prints, for tests: one "printer" save job on its
// worker thread, the print loop on the main thread, through the toolkit's PostScript printer into a file.
//   magnora-print IN OUT.ps [-w W] [-h H] [-m METHOD] [-s SETTINGS] [--paper W,H] [--overlap X,Y]
//                 [--offset X,Y] [--margins L,T,R,B]
// -w, -h, -m and -s are the job runner's options; the paper is in tenths of a millimetre, overlap,
// offsets and margins in printer pixels (a negative offset centres the image on that axis).
// Prints the printer's resolution, the page, the printable rectangle, the page grid and each page's
// source and target rectangles, then prints. Exit status: 0 printed, 1 the job or the print failed,
// 2 a usage error. Needs a display (the toolkit's print progress window).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/paper.h>
#include <wx/print.h>

#include "app/app_startup.h"
#include "appframe/app_base.h"
#include "appframe/main_thread_calls.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/job_command_line.h"
#include "documents/job_command_line_reader.h"
#include "documents/job_options.h"
#include "documents/job_parser.h"
#include "documents/processing_settings.h"
#include "documents/resize_document.h"
#include "documents/resize_job.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "printing/page_layout.h"
#include "printing/printer.h"
#include "printing/printer_codec.h"

namespace {

// Run picks one of these, OnRun passes it on, and main returns what wxEntry hands back, so the
// numbers are the process's exit status.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Raised by the codec callback and by the log target. Run reads it last: a single error fails the
// run even when the job reports success.
int s_errors = 0;

// Messages go to stderr so that stdout holds only the layout report and the final line. The kind
// is a ready prefix with its own trailing space, or empty for usage text.
void Say(const char* kind, const wxString& text)
{
    std::fprintf(stderr, "magnora-print: %s%s\n", kind, static_cast<const char*>(text.utf8_str()));
}

void OnCodecError(const char* text)
{
    ++s_errors;
    Say("error: ", wxString::FromUTF8(text));
}

// Installed by OnRun as the active log target, so that errors logged anywhere count towards the
// exit status.
class ErrorLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        // wxLog numbers the more severe levels lower, so this takes fatal errors as well as
        // errors. Levels past warning are dropped.
        if (level <= wxLOG_Error) {
            ++s_errors;
            Say("error: ", text);
        } else if (level == wxLOG_Warning) {
            Say("warning: ", text);
        }
    }
};

// An empty list means the option was not given, and SetUpPrinter then leaves that printer setting
// alone. jobArguments keeps each option and its value as neighbours, in the order they were typed.
struct Options {
    wxString input;
    wxString output;
    std::vector<wxString> jobArguments;
    std::vector<int> paper, overlap, offset, margins;
};

// "a,b,..." with exactly `count` integers.
bool ReadInts(const wxString& text, size_t count, std::vector<int>& values)
{
    // Clearing first makes a repeated option replace the earlier one instead of adding to it.
    values.clear();
    // The 0 turns off wxSplit's escape character, so a backslash is ordinary text and fails as a
    // number.
    for (const wxString& part : wxSplit(text, ',', 0)) {
        long value = 0;
        // The limit keeps the cast to int lossless. An empty part, as in "10,,5", is not a number
        // and fails here.
        if (!part.ToCLong(&value) || value < -1000000 || value > 1000000)
            return false;
        values.push_back(int(value));
    }
    return values.size() == count;
}

// On failure the problem text is set and the options may be half filled, so the caller must not
// use them. The returns use the comma operator: assign the text, then yield false.
bool ReadOptions(const std::vector<wxString>& arguments, Options& options, wxString& problem)
{
    std::vector<wxString> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const wxString& a = arguments[i];
        // Tells only that another argument follows, not what it looks like. Values are consumed
        // before the test for unknown options, which is how "--offset -1,-1" gets through.
        const bool hasValue = i + 1 < arguments.size();
        if (a == "-w" || a == "-h" || a == "-m" || a == "-s") {
            if (!hasValue)
                return problem = a + " needs a value", false;
            options.jobArguments.push_back(a);
            options.jobArguments.push_back(arguments[++i]);
            continue;
        }
        const struct {
            const char* name;
            size_t count;
            std::vector<int>* values;
        } lists[] = {{"--paper", 2, &options.paper},
                     {"--overlap", 2, &options.overlap},
                     {"--offset", 2, &options.offset},
                     {"--margins", 4, &options.margins}};
        bool matched = false;
        for (const auto& list : lists) {
            if (a != list.name)
                continue;
            matched = true;
            // The order matters: hasValue guards the ++i, which would otherwise index past the end
            // when the option comes last.
            if (!hasValue || !ReadInts(arguments[++i], list.count, *list.values))
                return problem = wxString::Format("%s needs %d whole numbers separated by commas", a,
                                                  int(list.count)),
                       false;
        }
        if (matched)
            continue;
        // A lone "-" is taken as a file name.
        if (a.StartsWith("-") && a.length() > 1)
            return problem = "unknown option " + a, false;
        positional.push_back(a);
    }
    if (positional.size() != 2)
        return problem = "name the image and the PostScript file to print into", false;
    if (!options.paper.empty() && (options.paper[0] <= 0 || options.paper[1] <= 0))
        return problem = "the paper needs a positive width and height", false;
    options.input = positional[0];
    options.output = positional[1];
    return true;
}

// Counts the print jobs it deletes: one deleted job means its print loop and its encoder are done.
class ToolPrinter : public qmwxPrinter {
public:
    void DeletePrintJob(qmPrintJob* job) override
    {
        // A null job is not counted, because Run takes a nonzero count as proof that a real print
        // job has ended.
        if (job)
            ++deleted;
        qmwxPrinter::DeletePrintJob(job);
    }
    int deleted = 0;
};

class PrintRunApp;

class PrintJob : public ResizeSaveBase {
public:
    explicit PrintJob(PrintRunApp& app) : ResizeSaveBase(true), m_app(app) { Reset(); }
    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override;

private:
    // Only a reference: the app has to outlive the job, which holds because Run deletes the job
    // before it returns.
    PrintRunApp& m_app;
};

class PrintRunApp : public wxApp {
public:
    explicit PrintRunApp(std::vector<wxString> arguments) : m_arguments(std::move(arguments)) {}

    bool OnInit() override
    {
        // Calls posted to the main thread arrive as this event, and without the binding they would
        // never run. The base OnInit, which parses the command line, is not called: ReadOptions
        // does that work.
        Bind(wxEventTypeTag<wxCommandEvent>(qmEVT_RUN_FUNC), [](wxCommandEvent& event) { HandleRunFuncEvent(event); });
        return true;
    }
    int OnRun() override;
    int OnExit() override;
    // CallAfter queues the assignment for the main thread, so m_jobDone is written and read on one
    // thread and needs no lock.
    void JobFinished() { CallAfter([this] { m_jobDone = true; }); }

private:
    int Run();
    void SetUpPrinter(const Options& options);

    std::vector<wxString> m_arguments;
    // Lets OnExit release the job environment only if OnRun got as far as setting it up.
    bool m_environmentReady = false;
    bool m_jobDone = false;
};

void PrintJob::OnFinished()
{
    m_app.JobFinished();
}

void PrintRunApp::SetUpPrinter(const Options& options)
{
    // Comes first because wxPrintData takes its native part from the factory in force when it is
    // created. The toolkit owns the factory from here on.
    wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    if (!options.paper.empty()) {
        // The size is found by paper id, so an existing entry for this id is overwritten and a new
        // one added only if there is none. For A4 the option is 2100,2970.
        if (wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(wxPAPER_NONE))
            *paper = wxPrintPaperType(wxPAPER_NONE, 0, "magnora-print paper", options.paper[0], options.paper[1]);
        else
            wxThePrintPaperDatabase->AddPaperType(wxPAPER_NONE, "magnora-print paper", options.paper[0],
                                                  options.paper[1]);
        data.SetPaperId(wxPAPER_NONE);
    }
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(options.output);
    InitPrintData();
    // Run casts the current printer back to ToolPrinter to read its count, so no other type may be
    // set here.
    ToolPrinter* printer = new ToolPrinter;
    SetCurrentPrinter(printer);
    if (!options.overlap.empty()) {
        printer->SetOverlapX(options.overlap[0]);
        printer->SetOverlapY(options.overlap[1]);
    }
    if (!options.offset.empty()) {
        printer->SetOffsetX(options.offset[0]);
        printer->SetOffsetY(options.offset[1]);
    }
    if (!options.margins.empty()) {
        printer->SetLeftMargin(options.margins[0]);
        printer->SetTopMargin(options.margins[1]);
        printer->SetRightMargin(options.margins[2]);
        printer->SetBottomMargin(options.margins[3]);
    }
}

wxString RectText(const IxaRect& r)
{
    return wxString::Format("%d,%d,%d,%d", r.x, r.y, r.width, r.height);
}

int PrintRunApp::Run()
{
    Options options;
    wxString problem;
    if (!ReadOptions(m_arguments, options, problem)) {
        Say("", problem);
        Say("", "usage: magnora-print IN OUT.ps [-w W] [-h H] [-m METHOD] [-s SETTINGS] [--paper W,H] "
                "[--overlap X,Y] [--offset X,Y] [--margins L,T,R,B]");
        return kExitUsage;
    }
    // Rebuilds one command line for the job parser. Quoting keeps a path or a settings string with
    // spaces in one piece.
    wxString text = "-i " + QuoteCommandLineArgument(options.input);
    for (const wxString& argument : options.jobArguments)
        text << " " << QuoteCommandLineArgument(argument);
    ResampleJobMain* document = new ResampleJobMain;
    // Frees the document on every return path; the raw pointer is for use only.
    std::unique_ptr<FilterDoc> owner(document);
    wxString message;
    const int code = ApplyJobCommandLine(text, *document, 0, &message);
    wxLog::FlushActive();
    // Only a negative code is a usage error. An image that did not open is caught separately below
    // and exits with 1.
    if (code < 0) {
        Say("", message.empty() ? wxString("the options do not read") : message);
        return kExitUsage;
    }
    if (!document->GetSourceImage().IsOpen())
        return kExitFailed;
    document->SetOutputFormat("printer");
    uint32_t width = 0, height = 0;
    document->GetOutputPixelSize(width, height);
    // Both sizes are cast to int for the page layout, so anything above INT32_MAX has to stop
    // here.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        Say("error: ", "the size options describe no output for this image");
        return kExitUsage;
    }

    SetUpPrinter(options);
    ToolPrinter* printer = static_cast<ToolPrinter*>(GetCurrentPrinter());
    const IxaPoint resolution = printer->GetResolution();
    const IxaPoint page = printer->GetPageSize();
    // The last argument is a twentieth of the resolution on each axis: 600 gives 30 pixels.
    const PageLayout layout(page, GetPrintableRect(printer), IxaPoint(int(width), int(height)), printer->GetOffset(),
                            printer->GetOverlap(), resolution / 20);
    std::printf("image: %u x %u\n", width, height);
    std::printf("resolution: %d x %d\n", resolution.x, resolution.y);
    std::printf("page: %d x %d\n", page.x, page.y);
    std::printf("printable: %s\n", static_cast<const char*>(RectText(GetPrintableRect(printer)).utf8_str()));
    std::printf("pages: %d x %d\n", layout.GetColumns(), layout.GetRows());
    for (int r = 0; r < layout.GetRows(); ++r) {
        for (int c = 0; c < layout.GetColumns(); ++c) {
            // The column is printed before the row, although the pages are listed row by row.
            std::printf("page %d,%d: source %s target %s\n", c, r,
                        static_cast<const char*>(RectText(layout.GetSourceRect(c, r)).utf8_str()),
                        static_cast<const char*>(RectText(layout.GetTargetRect(c, r)).utf8_str()));
        }
    }
    // Gets the layout out before printing starts, so it survives even if the print goes wrong.
    std::fflush(stdout);
    s_printTitle = wxFileName(options.input).GetFullName();

    PrintJob* job = new PrintJob(*this);
    if (job->Start(document, nullptr) != 0) {
        job->Delete();
        Say("error: ", "the job's thread could not be started");
        return kExitFailed;
    }
    // The job ends on its worker; the print loop runs here, posted by the first page, and the print
    // job is deleted once both are through with it (at once when no page was ever handed over).
    while (!m_jobDone || (job->GetResult() && printer->deleted == 0)) {
        // Sleeps only when no toolkit event is waiting, which keeps the loop from taking a whole
        // core.
        if (!Pending())
            wxMilliSleep(5);
        while (Pending())
            Dispatch();
        // Runs the calls queued with CallAfter, among them the one that sets m_jobDone. Without it
        // the wait would not end.
        ProcessPendingEvents();
    }
    // Copied now, because the job is gone after the next line.
    const bool done = job->GetResult();
    job->Delete();
    // Messages logged on the worker are held until the main thread flushes them, so this must come
    // before s_errors is tested.
    wxLog::FlushActive();
    if (!done || s_errors > 0) {
        // The general message appears only if nothing more exact has been reported.
        if (s_errors == 0)
            Say("error: ", "the image was not printed");
        return kExitFailed;
    }
    std::printf("printed %s\n", static_cast<const char*>(options.output.utf8_str()));
    return kExitOk;
}

int PrintRunApp::OnRun()
{
    SetVendorName(kProductVendorName);
    SetAppName(kProductApplicationName);
    // SetActiveTarget returns the previous target, which the caller must delete. The log and the
    // codec handler go in before the environment is set up, so that errors during setup count too.
    delete wxLog::SetActiveTarget(new ErrorLog);
    CodecErrorHandler = OnCodecError;
    SetPrinterCodecFactory(PrinterCodec::Create);
    InitJobEnvironment();
    LoadProcessingSettings();
    m_environmentReady = true;
    // The event loop must be running for the print loop's posted call and its progress window.
    wxEventLoopBase* loop = CreateMainLoop();
    // Pending and Dispatch act on the active loop. This loop is never run as such: Run pumps it by
    // hand while it is active.
    wxEventLoopActivator activate(loop);
    const int code = Run();
    wxLog::FlushActive();
    delete loop;
    return code;
}

int PrintRunApp::OnExit()
{
    if (m_environmentReady) {
        ReleaseJobParser();
        ReleaseJobEnvironment();
    }
    CodecErrorHandler = nullptr;
    // Drops the printer while the toolkit is still up, before the base class cleans up.
    SetCurrentPrinter(nullptr);
    return wxApp::OnExit();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<wxString> arguments;
    int bad = 0;
    if (!ReadUtf8Arguments(argc, argv, arguments, bad)) {
        std::fprintf(stderr, "magnora-print: argument %d is not UTF-8 text\n", bad);
        return kExitUsage;
    }
    // Created before the app and destroyed after wxEntry returns, so the keys are there for the
    // whole run.
    std::unique_ptr<AppSettingKeys> keys(CreateProductSettingKeys());
    // With an instance already set, wxEntry uses it instead of creating one, and deletes it at the
    // end.
    wxApp::SetInstance(new PrintRunApp(std::move(arguments)));
    // The toolkit sees only the program name, so it cannot claim options such as -h for itself.
    char* programOnly[] = {argv[0], nullptr};
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, programOnly);
}

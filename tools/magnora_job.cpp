// magnora-job: runs one job command line on one image without a window.
//   magnora-job -i IN [-o OUT | -d DIR] [-f FORMAT] [-ow] [-w W] [-h H] [-printw W] [-printh H] [-res R]
//               [--crop=x;y;w;h] [--fliphorz] [--rotate=DEG] [-m METHOD] [-s SETTINGS] [--rootdir=DIR] [-test]
// The arguments go to the same parser and reader as batch items and replayed parameters, as they
// stand (never joined and split again), so all three read a job alike. The resize runs on
// the job's worker thread while the main thread runs the toolkit's event loop for the progress timer.
// Progress goes to standard error (one updating line on a terminal, a line per tenth otherwise);
// -test prints what the job would do on standard output and resizes nothing.
// Exit status: 0 done (or -test, or help), 1 the job failed (the message says why), 2 a usage error,
// 130 interrupted (Ctrl-C or a termination request abort the job and remove its partial file).

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/thread.h>

#include "app/app_startup.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "documents/document_description.h"
#include "documents/job_command_line_reader.h"
#include "documents/job_options.h"
#include "documents/job_parser.h"
#include "documents/output_size_settings.h"
#include "documents/processing_settings.h"
#include "documents/resize_document.h"
#include "documents/resize_job.h"
#include "foundation/disk_file_replacement.h"
#include "foundation/number_format.h"
#include "foundation/size_units.h"
#include "image/codec_hooks.h"
#include "job_runner_checks.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"

namespace {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

// Set by Ctrl-C or a termination request while the job runs; the next progress report aborts the job,
// which then removes its partial file instead of leaving it behind.
volatile sig_atomic_t s_interrupted = 0;

void OnInterrupt(int)
{
    s_interrupted = 1;
}

// Interrupts abort the job for as long as this lives; the default action comes back afterwards.
class InterruptAbortsJob {
public:
    InterruptAbortsJob()
    {
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~InterruptAbortsJob()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

private:
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

// ---- The terminal ---------------------------------------------------------------------------------
// Codec hooks and log messages arrive from the worker, progress from the main thread: one lock keeps
// their lines whole, and a message first wipes a progress line that is standing on the terminal.

std::mutex s_terminalLock;
bool s_progressLineShown = false;
// Errors already told, by the codecs or the log: a failed job then needs no summary of its own.
std::atomic<int> s_errorCount{0};
// While the job text is applied (main thread), the log's errors wait here: a source that cannot be
// opened is then told why, instead of the source's general sentence.
bool s_holdingErrors = false;
std::vector<wxString> s_heldErrors;

void WipeProgressLine()
{
    if (s_progressLineShown) {
        std::fputs("\r\033[K", stderr);
        s_progressLineShown = false;
    }
}

void PrintMessage(const char* kind, const wxString& text)
{
    std::lock_guard<std::mutex> hold(s_terminalLock);
    WipeProgressLine();
    std::fprintf(stderr, "magnora-job: %s%s\n", kind, static_cast<const char*>(text.utf8_str()));
    std::fflush(stderr);
}

void PrintOut(const wxString& text)
{
    std::lock_guard<std::mutex> hold(s_terminalLock);
    WipeProgressLine();
    std::fputs(text.utf8_str(), stdout);
    std::fflush(stdout);
}

void OnCodecError(const char* text)
{
    ++s_errorCount;
    PrintMessage("error: ", wxString::FromUTF8(text));
}

void OnCodecWarning(const char* text)
{
    PrintMessage("warning: ", wxString::FromUTF8(text));
}

// Asked on the worker when a write came up short; the main thread only draws progress meanwhile.
bool OnCodecRetry(const char* text)
{
    std::lock_guard<std::mutex> hold(s_terminalLock);
    WipeProgressLine();
    if (!isatty(STDIN_FILENO)) {
        // Nobody can answer: a script or a pipe must not hang on a question.
        std::fprintf(stderr, "magnora-job: %s Retry? no (standard input is not a terminal)\n", text);
        return false;
    }
    std::fprintf(stderr, "magnora-job: %s Retry? [y/N] ", text);
    std::fflush(stderr);
    char answer[64];
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// The toolkit's log (the job's and the source's messages) as terminal lines, counting errors.
class TerminalLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Error) {
            ++s_errorCount;
            if (s_holdingErrors && wxThread::IsMain())
                s_heldErrors.push_back(text);
            else
                PrintMessage("error: ", text);
        } else if (level == wxLOG_Warning) {
            PrintMessage("warning: ", text);
        } else if (level == wxLOG_Message) {
            // What the user asked to see (the -test description).
            PrintOut(text + "\n");
        }
    }
};

wxString Number(double value, int decimals)
{
    return FormatNumberC(1, 0, decimals, value);
}

// ---- The job --------------------------------------------------------------------------------------

class JobRunnerApp;

class RunnerJob : public ResizeSaveBase {
public:
    RunnerJob(JobRunnerApp& app, const wxString& title, bool terminal)
        : ResizeSaveBase(true), m_app(app), m_title(title), m_terminal(terminal)
    {
        Reset();
    }

    bool UsePreviewCache() override { return false; }
    void OnReset() override { m_lastPercent = -1; }
    bool OnProgress(float passProgress, float totalProgress) override;
    void OnStop() override {}
    void OnFinished() override;

private:
    JobRunnerApp& m_app;
    wxString m_title;
    bool m_terminal;
    int m_lastPercent = -1;
};

class JobRunnerApp : public wxAppConsole {
public:
    explicit JobRunnerApp(std::vector<wxString> arguments) : m_arguments(std::move(arguments)) {}

    int OnRun() override;
    int OnExit() override;
    // Worker: the run ended; the rest happens on the main thread.
    void JobFinished() { CallAfter([this] { ExitMainLoop(); }); }

private:
    int RunJob();
    int ReportApplyFailure(int code, const wxString& message, const FilterDoc& document);

    std::vector<wxString> m_arguments;
    bool m_environmentReady = false;
};

bool RunnerJob::OnProgress(float passProgress, float totalProgress)
{
    if (s_interrupted)
        return true;
    const int percent = int(totalProgress * 100.0f + 0.5f);
    std::lock_guard<std::mutex> hold(s_terminalLock);
    if (m_terminal) {
        const int64_t remaining = GetRemainingMs();
        wxString line;
        line << "\r\033[K" << m_title << ": " << percent << "%";
        if (remaining > 0)
            line << ", about " << Number(double(remaining) / 1000.0, 0) << " s left";
        std::fputs(line.utf8_str(), stderr);
        s_progressLineShown = true;
    } else if (percent / 10 > m_lastPercent / 10 && percent < 100) {
        std::fprintf(stderr, "%s: %d%%\n", static_cast<const char*>(m_title.utf8_str()), percent);
    } else {
        return false;
    }
    m_lastPercent = percent;
    std::fflush(stderr);
    return false;
}

void RunnerJob::OnFinished()
{
    m_app.JobFinished();
}

// ---- The application ------------------------------------------------------------------------------

int JobRunnerApp::ReportApplyFailure(int code, const wxString& message, const FilterDoc& document)
{
    const wxCmdLineParser& parser = GetJobParser();
    switch (code) {
    case kJobHelpRequested: {
        // The parser is handed job arguments without a program name, so its usage line has none.
        wxString usage = GetJobParser().GetUsageString();
        if (usage.StartsWith("Usage:  "))
            usage = "Usage: magnora-job " + usage.Mid(8);
        PrintOut(usage);
        return kExitOk;
    }
    case kJobNoInput:
        PrintMessage("", "no input file: name one with -i (-? lists the options)");
        return kExitUsage;
    case kJobUnknownMethod: {
        wxString list;
        for (uint64_t i = 0; i < GetMethodCount(); ++i)
            list << (i ? ", " : "") << GetMethod(i)->GetId();
        PrintMessage("", "no such method; the methods are: " + list);
        return kExitUsage;
    }
    case kJobOverDetermined:
        PrintMessage("", "width, height, print width and print height together over-determine the size; "
                         "leave one out");
        return kExitUsage;
    case kSizeOptionWidthFailed:
        PrintMessage("", ExplainUnreadableSize(parser, "w"));
        return kExitUsage;
    case kSizeOptionHeightFailed:
        PrintMessage("", ExplainUnreadableSize(parser, "h"));
        return kExitUsage;
    case kSizeOptionPrintWidthFailed:
        PrintMessage("", ExplainUnreadableSize(parser, "printw"));
        return kExitUsage;
    case kSizeOptionPrintHeightFailed:
        PrintMessage("", ExplainUnreadableSize(parser, "printh"));
        return kExitUsage;
    case kSizeOptionResolutionFailed:
        PrintMessage("", ExplainUnreadableSize(parser, "res"));
        return kExitUsage;
    case kJobBadSettings: {
        // The reader's sentence names the value; the settings parser says which option is wrong.
        wxString text, problem;
        if (document.GetMethod() && parser.Found("s", &text))
            problem = document.GetMethod()->DescribeSettingsTextProblem(text);
        PrintMessage("", problem.empty() ? message : message + ": " + problem);
        return kExitUsage;
    }
    case kJobBadFormat:
    case kJobBadTransform:
        // The reader's sentence names the option and the value it refused.
        PrintMessage("", message);
        return kExitUsage;
    default:
        PrintMessage("", (message.empty() ? wxString("the options do not read") : message) +
                             " (-? lists the options)");
        return kExitUsage;
    }
}

int JobRunnerApp::RunJob()
{
    if (m_arguments.empty()) {
        PrintMessage("", "no job given (-? lists the options)");
        return kExitUsage;
    }
    // The document is the single-image job's: a unit given for one side applies to its pair.
    ResampleJobMain* document = new ResampleJobMain;
    struct Closer {
        FilterDoc* doc;
        ~Closer() { delete doc; }
    } closer{document};

    wxString message;
    s_holdingErrors = true;
    const int code = ApplyJobArguments(m_arguments, *document, 0, &message);
    wxLog::FlushActive();
    s_holdingErrors = false;
    std::vector<wxString> held;
    held.swap(s_heldErrors);
    const bool opened = document->GetSourceImage().IsOpen();
    // The source's general sentence gives way to the reason (below), when the source is what failed.
    const wxString general = wxString::Format(GetTranslation("Could not open file '%s'."), document->GetFilename());
    for (const wxString& error : held)
        if (opened || code < 0 || error != general)
            PrintMessage("error: ", error);
    if (code < 0)
        return ReportApplyFailure(code, message, *document);

    if (!opened) {
        PrintMessage("error: ", ExplainUnopenableInput(document->GetFilename()));
        return kExitFailed;
    }
    const wxCmdLineParser& parser = GetJobParser();
    PlaceBareOutputNameInWorkingFolder(parser, *document);
    // What the shared reader would pass over, clamp or let another value override is refused here,
    // by name; and the input itself is never the output.
    for (const wxString& refusal :
         {CheckMethodSettings(parser, *document), CheckRotation(parser), CheckCrop(parser),
          CheckSizeOptionsAgree(parser, *document), CheckOutputNameAndFormat(*document),
          CheckOutputSizeFitsFormat(*document), CheckOutputIsNotInput(*document)}) {
        if (!refusal.empty()) {
            PrintMessage("", refusal);
            return kExitUsage;
        }
    }
    // A side of no pixels (a stored size of 0) would reach the job and fail there without a reason.
    uint32_t width = 0, height = 0;
    document->GetOutputPixelSize(width, height);
    if (!document->HasValidSettings() || width == 0 || height == 0) {
        PrintMessage("error: ", "the size options describe no output for this image");
        return kExitUsage;
    }
    if (document->IsTest()) {
        // The job's description goes to the log at message level, which this program prints on
        // standard output.
        Describe(*document, UnitInch, UnitPixelsPerInch);
        wxLog::FlushActive();
        if (document->GetMethod())
            PrintOut("Method: " + GetMethodText(*document->GetMethod()) + "\n");
        return kExitOk;
    }
    // A run killed before it finished leaves its ".part" behind; nothing holds it any more.
    ResizeBase::RemoveAbandonedTempFiles(document->GetOutputPath());
    // Only a regular file is left with this advice: anything else under the name is refused by the
    // job, with or without -ow, before anything is decoded.
    if (document->GetFileExistsAction() == FileExistsSkip && document->OutputFileExists() &&
        DiskFileReplacement::CheckTarget(document->GetOutputPath().utf8_string()) == 0) {
        PrintMessage("", document->GetOutputPath() + " exists and was left as it is (-ow overwrites it)");
        return kExitFailed;
    }

    InterruptAbortsJob interrupts;
    RunnerJob* job = new RunnerJob(*this, GetProgressTitle(*document), isatty(STDERR_FILENO) != 0);
    if (job->Start(document, nullptr) != 0) {
        job->Delete();
        PrintMessage("error: ", "the job's thread could not be started");
        return kExitFailed;
    }
    // Until the worker reports its end: the loop runs the progress timer and takes the log messages.
    wxAppConsole::OnRun();
    const bool done = job->GetResult();
    const int64_t elapsedMs = job->GetElapsedMs();
    job->Delete();
    wxLog::FlushActive();
    {
        std::lock_guard<std::mutex> hold(s_terminalLock);
        WipeProgressLine();
    }
    if (s_interrupted) {
        PrintMessage("", "interrupted; " + document->GetOutputPath() + " was not written");
        return kExitInterrupted;
    }
    if (!done) {
        if (s_errorCount == 0)
            PrintMessage("error: ", "the job did not complete: " + document->GetOutputPath());
        return kExitFailed;
    }
    PrintOut(wxString::Format("wrote %s (%u x %u pixels) in %s s\n", document->GetOutputPath(), width, height,
                              Number(double(elapsedMs) / 1000.0, 2)));
    return kExitOk;
}

int JobRunnerApp::OnRun()
{
    SetVendorName(kProductVendorName);
    SetAppName(kProductApplicationName);
    delete wxLog::SetActiveTarget(new TerminalLog);

    CodecErrorHandler = OnCodecError;
    CodecWarningHandler = OnCodecWarning;
    CodecWriteRetryHandler = OnCodecRetry;
    // A result made from a cut source looks like a finished picture with a grey or missing part; the
    // job says so and writes nothing (the window still shows what such a file holds).
    CodecCutDataIsError = true;

    InitJobEnvironment();
    // The size options stay as they were given: the window's preference for print sizes would turn a
    // pixel option such as "-w 400%" into a print width, and describe it so. With resolutions as the
    // entry group, no pair of sizes is preferred and nothing is moved.
    SetUnitChoiceGroup(GroupResolution);
    // As the application does at start: the saving job takes its engine thread count from here.
    LoadProcessingSettings();
    m_environmentReady = true;
    const int code = RunJob();
    wxLog::FlushActive();
    return code;
}

int JobRunnerApp::OnExit()
{
    if (m_environmentReady) {
        ReleaseJobParser();
        ReleaseJobEnvironment();
    }
    CodecErrorHandler = nullptr;
    CodecWarningHandler = nullptr;
    CodecWriteRetryHandler = nullptr;
    return wxAppConsole::OnExit();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<wxString> arguments;
    int bad = 0;
    if (!ReadUtf8Arguments(argc, argv, arguments, bad)) {
        std::fprintf(stderr, "magnora-job: argument %d is not UTF-8 text\n", bad);
        return kExitUsage;
    }
    // The settings keys of the product: methods read their presets through them.
    std::unique_ptr<AppSettingKeys> keys(CreateProductSettingKeys());
    wxApp::SetInstance(new JobRunnerApp(std::move(arguments)));
    char* programOnly[] = {argv[0], nullptr};
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, programOnly);
}

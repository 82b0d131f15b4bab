// magnora-preview: the live preview navigator over one resize document, in a window of its own, to
// pan, zoom and watch the panes render.
//   magnora-preview -i IN [-w W] [-h H] [-m METHOD] [-s SETTINGS] [--crop=x;y;w;h] [--rotate=DEG]
//                   [-p C,R,V] [-z ZOOM] [--centre X,Y] [--snapshot OUT.png]
// The document options are the job runner's, read by the same reader. -p lays out C columns and R rows
// of preview windows with V views each; -z is the zoom (a factor, or a percentage with "%"); --centre
// is the view's centre as fractions of the image. With --snapshot the program waits until every pane
// is rendered, writes the first pane as the window shows it, prints "view X Y W H pane PX PY" (the
// visible part of the output in output pixels, and where it starts in the pane) and exits.
// Exit status: 0 done, 1 the document or the snapshot failed, 2 a usage error.

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include "app/app_startup.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/filter_doc_selection.h"
#include "documents/job_command_line_reader.h"
#include "documents/job_options.h"
#include "documents/job_parser.h"
#include "documents/processing_settings.h"
#include "documents/resize_document.h"
#include "image/ixa_image.h"
#include "navigator/mn_image_navigator.h"
#include "navigator/nav_source_image.h"
#include "navigator/preview_progress.h"

namespace {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Milliseconds between OnPoll ticks. The snapshot is considered only on a tick, so a larger value
// also delays the program's exit.
constexpr int kPollMs = 300;

// Locale-independent numbers: "2", "1.5", "200%" (a percentage when marked).
bool ParseNumber(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    const bool percent = !text.empty() && text.back() == '%';
    // The sign is cut off the range here, so that the check for a fully read text below holds for
    // "200%" as well as for "2".
    if (percent)
        --end;
    const auto result = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so the end pointer is what refuses
    // "1.5x"; an empty text or a lone "%" fails through the error code. With "1.5x", value already
    // holds 1.5 when false is returned, so callers must not use it after a failure.
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    if (percent)
        value /= 100.0;
    return true;
}

// Splits at commas and succeeds only with exactly count numbers. An empty part is refused by
// ParseNumber, so "1,,2" fails, and so does an empty text.
bool ParseList(const std::string& text, std::vector<double>& values, size_t count)
{
    values.clear();
    size_t start = 0;
    // The comparison includes the end on purpose: after "1,2," start equals the size, and one more
    // round reads the empty last part and refuses the list.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0;
        if (!ParseNumber(part, v))
            return false;
        values.push_back(v);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return values.size() == count;
}

// The defaults show one window with one view at factor 1 on the middle of the image. An empty
// snapshot name means the window stays open for the user.
struct PreviewOptions {
    int columns = 1, rows = 1, views = 1;
    double zoom = 1.0;
    double centreX = 0.5, centreY = 0.5;
    wxString snapshot;
    std::vector<wxString> documentArguments;
};

// Takes the preview's own options out; the rest are the document's.
bool SplitOptions(const std::vector<wxString>& arguments, PreviewOptions& options, wxString& error)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        wxString name = arguments[i], value;
        // The short names must match whole, or "-printw" would be taken for "-p". The long ones
        // match by prefix so that "--centre=0.2,0.3" is caught too.
        const bool own = name == "-p" || name == "-z" || name.StartsWith("--centre") || name.StartsWith("--snapshot");
        if (!own) {
            options.documentArguments.push_back(name);
            continue;
        }
        // The value is taken before the name is shortened, since both come from the same string.
        // Only the first "=" splits, so "--snapshot=a=b.png" names the file "a=b.png".
        if (name.Contains("=")) {
            value = name.AfterFirst('=');
            name = name.BeforeFirst('=');
        } else if (i + 1 < arguments.size()) {
            // Stepping the loop's own index consumes the value, which would otherwise be passed on
            // as a document argument.
            value = arguments[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        const std::string text = value.utf8_string();
        std::vector<double> values;
        if (name == "-p") {
            // ParseList comes first in the condition: the indexed reads are valid only once it has
            // confirmed three values.
            if (!ParseList(text, values, 3) || values[0] < 1 || values[1] < 1 || values[2] < 1 || values[0] > 8 ||
                values[1] > 8 || values[2] > 8) {
                error = "-p takes columns,rows,views (each 1 to 8)";
                return false;
            }
            // A fraction within the range is cut, so 2.7 columns become 2.
            options.columns = int(values[0]);
            options.rows = int(values[1]);
            options.views = int(values[2]);
        } else if (name == "-z") {
            // The negated comparison also turns away NaN, which from_chars can read and for which
            // "zoom <= 0" would be false.
            if (!ParseNumber(text, options.zoom) || !(options.zoom > 0)) {
                error = "-z takes a zoom factor or percentage";
                return false;
            }
        } else if (name == "--centre") {
            if (!ParseList(text, values, 2) || values[0] < 0 || values[0] > 1 || values[1] < 0 || values[1] > 1) {
                error = "--centre takes X,Y between 0 and 1";
                return false;
            }
            options.centreX = values[0];
            options.centreY = values[1];
        } else if (name == "--snapshot") {
            options.snapshot = value;
        } else {
            // Reached by names that only share a prefix with the long options, such as
            // "--centred=1".
            error = "unknown option " + name;
            return false;
        }
    }
    return true;
}

// The window: the overview beside the preview panel, and the render gauge below.
class PreviewFrame : public wxFrame, public PreviewProgress {
public:
    explicit PreviewFrame(const wxString& title)
        : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize)
    {
    }
    void BeginPreviewProgress() override { m_gauge->SetValue(0); }
    // A fraction of 0.25 puts the gauge at 250 of 1000.
    void SetPreviewProgress(float fraction) override { m_gauge->SetValue(int(fraction * kGaugeRange)); }
    void EndPreviewProgress() override { m_gauge->SetValue(0); }

    static constexpr int kGaugeRange = 1000;
    // Null until OnInit creates it as a child of this frame, which then owns it. The progress
    // methods use it unchecked, so the frame may become the progress target only after that.
    wxGauge* m_gauge = nullptr;
};

// A start that fails still goes through the whole life cycle: OnInit records m_exitCode and
// returns true, OnRun sees no frame and hands the code back, and OnExit releases what was set up.
// Returning false from OnInit would make the toolkit end with its own code and skip OnExit.
class PreviewApp : public wxApp {
public:
    explicit PreviewApp(std::vector<wxString> arguments) : m_arguments(std::move(arguments)) {}

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

private:
    void OnPoll();
    bool WriteSnapshot();

    std::vector<wxString> m_arguments;
    PreviewOptions m_options;
    // The navigator's selection holds only a bare pointer to this document, so it has to outlive
    // m_navigator.
    std::unique_ptr<FilterDoc> m_document;
    PreviewFrame* m_frame = nullptr;
    mnImageNavigator* m_navigator = nullptr;
    wxTimer m_poll;
    int m_exitCode = kExitOk;
    // Tells OnExit whether the job environment was set up; the early returns in OnInit leave it
    // false.
    bool m_environmentReady = false;
};

bool PreviewApp::OnInit()
{
    SetVendorName(kProductVendorName);
    SetAppName(kProductApplicationName);
    wxString error;
    if (!SplitOptions(m_arguments, m_options, error)) {
        std::fprintf(stderr, "magnora-preview: %s\n", static_cast<const char*>(error.utf8_str()));
        m_exitCode = kExitUsage;
        return true;
    }
    // A snapshot is taken without a person at the screen: a message box would wait for ever, so every
    // message goes to standard error instead.
    if (!m_options.snapshot.empty()) {
        // SetActiveTarget returns the previous target, which the caller then owns and has to
        // delete.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        const wxString folder = wxFileName(m_options.snapshot).GetPath();
        // Checked before any image is opened or rendered, so a wrong path fails at once. A bare
        // file name has an empty folder and means the working folder.
        if (!folder.empty() && !wxFileName::DirExists(folder)) {
            std::fprintf(stderr, "magnora-preview: the snapshot's folder %s does not exist\n",
                         static_cast<const char*>(folder.utf8_str()));
            m_exitCode = kExitFailed;
            return true;
        }
    }
    InitJobEnvironment();
    LoadProcessingSettings();
    m_environmentReady = true;

    m_document = std::make_unique<ResampleJobMain>();
    wxString message;
    const int code = ApplyJobArguments(m_options.documentArguments, *m_document, 0, &message);
    // Brings out queued log messages before the program's own line below.
    wxLog::FlushActive();
    uint32_t width = 0, height = 0;
    m_document->GetOutputPixelSize(width, height);
    // A non-negative code does not prove that there is an image, so the source and both sides are
    // checked as well. Options that do not read exit with 2, while an image that did not open
    // exits with 1.
    if (code < 0 || !m_document->GetSourceImage().IsOpen() || width == 0 || height == 0) {
        std::fprintf(stderr, "magnora-preview: %s\n",
                     static_cast<const char*>((message.empty() ? wxString("no document to preview (-i names the image)")
                                                               : message)
                                                  .utf8_str()));
        m_exitCode = code < 0 ? kExitUsage : kExitFailed;
        return true;
    }

    m_frame = new PreviewFrame("magnora-preview: " + m_document->GetSourceImage().GetPath());
    m_navigator = mnImageNavigator::Create(m_frame, mnImageNavigator::kOverviewWidth,
                                           mnImageNavigator::kOverviewHeight, nullptr);
    m_frame->m_gauge = new wxGauge(m_frame, wxID_ANY, PreviewFrame::kGaugeRange);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_navigator->GetNavigationWindow(), 0, wxALL, 4);
    row->Add(m_navigator->GetToolSizer(), 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 1, wxEXPAND);
    column->Add(m_frame->m_gauge, 0, wxEXPAND | wxALL, 4);
    m_frame->SetSizer(column);
    m_frame->SetClientSize(900, 600);
    // Only now is the gauge in place for the progress calls.
    SetPreviewProgressTarget(m_frame);

    auto* selection = new mnFilterDocSelection;
    auto* items = new PtrList;
    items->Add(m_document.get());
    selection->SetItems(items);
    m_navigator->SetDocument(selection);

    m_navigator->SetPaneLayout(m_options.columns, m_options.rows, m_options.views);
    m_frame->Show();
    m_frame->Layout();
    const mnNavSourceImage source(&m_document->GetSourceImage());
    m_navigator->EnsurePaneBuffers(source.GetDrawFormat(PixelFormat(IxaImageNavigator::kDisplayFormatId)));
    // The size passed is the output's in pixels, already known to be non-zero, not the source's.
    m_navigator->SetSource(&source, int32_t(width), int32_t(height), true, true);
    m_navigator->SetZoom(m_options.zoom);
    m_navigator->SetCentre(m_options.centreX, m_options.centreY);

    // The timer starts last, when document, frame and navigator all exist; a failed start never
    // gets here.
    m_poll.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnPoll(); });
    m_poll.Start(kPollMs);
    return true;
}

void PreviewApp::OnPoll()
{
    if (!m_navigator)
        return;
    // Read before PollRender, which may move the navigator on from its just-finished state. Pane
    // indexes start at 0, so with four panes this holds when pane 3 has finished.
    const bool lastPaneDone =
        m_navigator->IsJustFinished() && m_navigator->GetPaneIndex() + 1 == m_navigator->GetPaneCount();
    m_navigator->PollRender();
    if (m_options.snapshot.empty() || !lastPaneDone)
        return;
    m_exitCode = WriteSnapshot() ? kExitOk : kExitFailed;
    // Stopped before the window closes, so that no later tick writes the snapshot again.
    m_poll.Stop();
    // A forced close cannot be vetoed. With its last window gone the main loop ends, and OnRun
    // returns the code set above.
    m_frame->Close(true);
}

bool PreviewApp::WriteSnapshot()
{
    const IxaImage* pane = m_navigator->GetPaneImage(0);
    if (!pane || !pane->HasPixels()) {
        std::fprintf(stderr, "magnora-preview: the first pane shows no picture to write\n");
        return false;
    }
    const int w = pane->GetWidth(), h = pane->GetHeight();
    // The pixels are left uncleared because the loop below writes every one of them.
    wxImage image(w, h, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, out += 3) {
            // The toolkit's image holds packed red, green and blue bytes without row padding, so
            // one running pointer is enough. A pixel of 0xFF204080 gives 0x20, 0x40, 0x80, and the
            // top byte is dropped.
            const uint32_t argb = pane->GetPixel(x, y);
            out[0] = uint8_t(argb >> 16);
            out[1] = uint8_t(argb >> 8);
            out[2] = uint8_t(argb);
        }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!image.SaveFile(m_options.snapshot, wxBITMAP_TYPE_PNG)) {
        wxLog::FlushActive();
        std::fprintf(stderr, "magnora-preview: the snapshot could not be written to %s\n",
                     static_cast<const char*>(m_options.snapshot.utf8_str()));
        return false;
    }
    const IxaRectF view = m_navigator->GetViewRect(NavCoordOutput);
    const IxaRectF shown = m_navigator->GetViewRect(NavCoordPreview);
    // Printed only after the file was saved, so whoever reads this line can already open the
    // picture.
    std::printf("view %.6f %.6f %.6f %.6f pane %.6f %.6f\n", double(view.x), double(view.y), double(view.width),
                double(view.height), double(shown.x), double(shown.y));
    std::fflush(stdout);
    return true;
}

int PreviewApp::OnRun()
{
    // Without a frame the loop would have no window whose closing ends it.
    if (!m_frame)
        return m_exitCode;
    wxApp::OnRun();
    return m_exitCode;
}

int PreviewApp::OnExit()
{
    // Detached first, because the frame that served as the target does not outlive the
    // application.
    SetPreviewProgressTarget(nullptr);
    // The navigator goes with its window's views; the selection document with its last view.
    delete m_navigator;
    m_navigator = nullptr;
    // The document goes after the navigator that points to it and before the job environment is
    // released. After a failed start both pointers may be null, which is harmless here.
    m_document.reset();
    if (m_environmentReady) {
        ReleaseJobParser();
        ReleaseJobEnvironment();
    }
    return wxApp::OnExit();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<wxString> arguments;
    int bad = 0;
    if (!ReadUtf8Arguments(argc, argv, arguments, bad)) {
        std::fprintf(stderr, "magnora-preview: argument %d is not UTF-8 text\n", bad);
        return kExitUsage;
    }
    // Lives in main so that the keys outlast wxEntry, which runs OnInit, the event loop and
    // OnExit.
    std::unique_ptr<AppSettingKeys> keys(CreateProductSettingKeys());
    wxApp::SetInstance(new PreviewApp(std::move(arguments)));
    // The toolkit is shown only the program name, so it does not interpret the preview's options;
    // those reach the application through its constructor.
    char* programOnly[] = {argv[0], nullptr};
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, programOnly);
}

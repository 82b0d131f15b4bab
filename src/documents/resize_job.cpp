#include "documents/resize_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "appframe/translation.h"
#include "documents/job_image_accessors.h"
#include "documents/preview_render_priority.h"
#include "documents/processing_settings.h"
#include "documents/resize_document.h"
#include "documents/source_image.h"
#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "foundation/disk_file_replacement.h"
#include "foundation/file_systems.h"
#include "foundation/threads.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "image/icc_profile.h"
#include "image/ixa_image.h"
#include "image/pixel_format_choice.h"
#include "image/pixel_row.h"
#include "methods/gfx_filter_registry.h"
#include "methods/resize_method.h"

namespace {

bool IsRgbModel(PixelFormat format)
{
    const ColourModel model = format.GetColourModel();
    return model == ColourModelRgb || model == ColourModelBgr;
}

// Whether the lines go into an RGB file converted through the source's profile to sRGB, the profile
// left behind: when the file's colour model is not the source's (a CMYK photograph written as PNG:
// its profile cannot describe RGB samples, and ink turned to light without it is far too dark), or
// when the file cannot carry a profile at all (its readers would take the source's numbers for sRGB).
// Otherwise the samples stay as they are and the profile travels with them. A profile that does not
// describe the source's samples converts nothing.
bool ConvertsToSrgb(const qm::ImageInfo& source, PixelFormat target, const FormatEncoder& encoder)
{
    if (!IsRgbModel(target) || !IccProfileMatchesFormat(source, source.GetIccData(), source.GetIccSize()))
        return false;
    return !IsRgbModel(source.GetPixelFormat()) || !encoder.KeepsIccProfile();
}

const char kCannotCreateFile[] = "Unable to create the file '%s'.";
const char kNoCodec[] = "Unable to find a suitable codec for format '%s'";
const char kCannotRename[] = "Unable to rename '%s' to '%s'.";
const char kUnknownError[] = "Unknown error: %s";
const char kEmptyOutput[] = "The output size is empty.";
const char kNotRegularFile[] = "Unable to write '%s': it exists and is not a regular file.";

// Candidates for the temporary file: "<target>.part" first, then "<target>.1.part" and on. A user may
// keep a file of such a name, or a killed run may have left one; a run never writes to either, and
// removes only those that no running job holds (RemoveAbandonedTempFiles). A folder full of them ends
// the search with an error instead of an endless walk.
constexpr int kTempNameTries = 1000;

bool PathExists(const wxString& path)
{
    return !path.empty() && wxFileName::FileExists(path);
}

std::string Utf8Path(const wxString& path)
{
    const wxScopedCharBuffer utf8 = path.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString TempNameCandidate(const wxString& outputPath, int n)
{
    return n == 0 ? outputPath + ".part" : wxString::Format("%s.%d.part", outputPath, n);
}

// The format a document writes: its output format, or the input's (as named by the source's
// extension) when it names none.
wxString OutputFormatName(const FilterDoc& document)
{
    wxString format = document.GetOutputFormat();
    if (format.empty())
        format = wxFileName(document.GetSourceImage().GetPath()).GetExt();
    if (format.empty())
        format = document.GetOutputFile().GetExt();
    return format;
}

SizeUnit ResolutionUnitOrInch(SizeUnit unit)
{
    return unit == UnitPixelsPerCm ? UnitPixelsPerCm : UnitPixelsPerInch;
}

}  // namespace

// ---- FilterTimer ----

class FilterTimer : public wxTimer {
public:
    explicit FilterTimer(ResizeBase* job) : m_job(job) {}

    void Notify() override
    {
        IxaThreadLockHold hold(m_lock);
        if (!m_enabled || !m_job || m_job->IsPaused())
            return;
        // A report that lets the event loop run must not start a second one.
        m_enabled = false;
        m_job->UpdateProgress();
        m_enabled = true;
    }

    ResizeBase* m_job;  // not owned; cleared when a run's method returns
    bool m_enabled = false;
    IxaThreadLock m_lock{"FilterTimer::m_lock"};
};

// ---- MyThread ----

class ResizeBase::MyThread : public IxaThread {
public:
    explicit MyThread(ResizeBase* job) : IxaThread("resizebase"), m_job(job) {}
    ~MyThread() override { RequestStop(true); }

protected:
    void Run() override
    {
        m_job->m_result = m_job->Run();
        m_job->OnFinished();
    }

private:
    ResizeBase* m_job;  // not owned
};

// ---- ResizeBase ----

namespace {

// The settings' 0 means one thread per processor, which the engine spells -1.
int32_t EngineThreadsFor(int32_t settingCount)
{
    return settingCount == 0 ? -1 : settingCount;
}

}  // namespace

ResizeBase::ResizeBase(bool threaded, bool withTimer) : m_registry(new GfxFilterRegistryHandle), m_threaded(threaded)
{
    m_stopwatch.Start(0);
    if (withTimer) {
        m_timer = new FilterTimer(this);
        m_timer->Start(kTimerIntervalMs, wxTIMER_CONTINUOUS);
    }
    SetEngineThreadCount(EngineThreadsFor(GetPreviewThreadCount()));
    SetPreviewRenderPriority(GetPreviewPriority());
}

ResizeBase::~ResizeBase()
{
    DeleteThread();
    if (m_timer) {
        m_timer->Stop();
        delete m_timer;
        m_timer = nullptr;
    }
    delete m_method;
    delete m_sourceAccessor;
    delete m_destAccessor;
    delete m_writer;
    if (m_encoder)
        m_encoder->EndEncoding(true);
    delete m_encoder;
    // Last: nothing of the job uses the engine's filters any more.
    delete m_registry;
    m_registry = nullptr;
}

PixelRow* ResizeBase::GetWriter(int /*y*/)
{
    return m_writer;
}

bool ResizeBase::TestDestroy()
{
    return m_thread ? m_thread->TestDestroy() : false;
}

PixelFormat ResizeBase::GetTargetPixelFormat()
{
    if (!m_encoder || !m_document)
        return PixelFormat();
    return ChooseBestPixelFormat(m_encoder->GetAcceptedFormats(), m_encoder->GetAcceptedFormatCount(),
                                 m_document->GetSourcePixelFormat());
}

bool ResizeBase::PrepareTarget()
{
    return true;
}

const mnPreviewKeySource* ResizeBase::GetDocument() const
{
    return m_document;
}

bool ResizeBase::HasUnassociatedAlpha() const
{
    if (!m_document)
        return true;
    const uint32_t kind = m_document->GetSourceImage().GetInfo().GetAlphaKind();
    return kind != qm::ImageInfo::kAlphaAssociated && kind != qm::ImageInfo::kAlphaUnspecified;
}

void ResizeBase::MarkFailed()
{
    m_result = false;
    m_aborted = true;
}

int ResizeBase::Start(FilterDoc* document, void* userData)
{
    m_document = document;
    m_userData = userData;
    m_aborted = false;
    if (m_threaded) {
        // A thread left from an earlier run has ended its run; it goes before the next one.
        DeleteThread();
        MyThread* thread = new MyThread(this);
        m_thread = thread;
        const int code = thread->Start(kThreadPriority);
        if (code != kIxaThreadNoError) {
            m_thread = nullptr;
            delete thread;
            m_result = false;
        }
        return code;
    }
    m_result = Run();
    OnFinished();
    return 0;
}

void ResizeBase::Reset()
{
    m_stopwatch.Start(0);
    m_nextYield = 0;
    m_aborted = false;
    if (m_timer) {
        IxaThreadLockHold hold(m_timer->m_lock);
        m_timer->m_job = this;
        m_timer->m_enabled = true;
    }
    OnReset();
}

void ResizeBase::Pause()
{
    // Pauses do not nest: a second one would leave the stopwatch stopped after the one Resume.
    if (m_paused)
        return;
    m_paused = true;
    if (m_thread)
        m_thread->Pause();
    m_stopwatch.Pause();
}

void ResizeBase::Resume()
{
    if (!m_paused)
        return;
    m_stopwatch.Resume();
    if (m_thread && m_thread->IsPaused())
        m_thread->Resume();
    m_paused = false;
}

void ResizeBase::Abort()
{
    if (m_aborted)
        return;
    m_result = false;
    m_aborted = true;
    if (m_thread && m_thread->IsPaused())
        m_thread->Resume();
    DeleteThread();
}

void ResizeBase::DeleteThread()
{
    IxaThread* thread = m_thread;
    if (!thread)
        return;
    // The worker keeps reading the field through its stop test until it ends, so it is cleared only
    // after the wait.
    delete thread;
    m_thread = nullptr;
}

bool ResizeBase::TestAbort()
{
    if (!m_threaded && IxaThread::IsMainThread()) {
        const int64_t now = m_stopwatch.Time();
        if (m_nextYield < now) {
            if (!m_timer)
                UpdateProgress();
            // Through the console base: a program without windows has no window application object.
            if (wxAppConsole* app = wxAppConsole::GetInstance())
                app->Yield(true);
            m_nextYield = m_stopwatch.Time() + kYieldIntervalMs;
        }
    }
    if (m_aborted)
        return true;
    if (TestDestroy()) {
        m_aborted = true;
        return true;
    }
    return false;
}

void ResizeBase::UpdateProgress()
{
    IxaThreadLockHold hold(m_lock);
    if (m_method && OnProgress(m_method->GetPassProgress(), m_method->GetProgress())) {
        m_result = false;
        m_aborted = true;
    }
}

int64_t ResizeBase::GetElapsedMs() const
{
    return m_stopwatch.TimeInMicro().GetValue() / 1000;
}

int64_t ResizeBase::GetRemainingMs()
{
    double progress = 0.0;
    {
        IxaThreadLockHold hold(m_lock);
        if (!m_method)
            return 0;
        progress = m_method->GetPassProgress();
    }
    return EstimateRemainingMs(GetElapsedMs(), progress);
}

int64_t ResizeBase::EstimateRemainingMs(int64_t t, double p)
{
    if (m_sampleIndex < 0) {
        m_sampleIndex = 0;
        for (ProgressSample& sample : m_samples)
            sample = ProgressSample{0, 0.0};
        for (int64_t& rate : m_rates)
            rate = 0;
        m_meanRate = 0;
        return 0;
    }
    const ProgressSample previous = m_samples[m_sampleIndex];
    m_sampleIndex = (m_sampleIndex + 1) % kProgressSampleCount;
    m_samples[m_sampleIndex] = ProgressSample{t, p};

    const int64_t dt = t - previous.timeMs;
    const double dp = p - previous.progress;
    if (dt <= 0 || !(dp > 0.00001))
        return 0;
    const double wholeRun = double(dt) / dp;
    // Progress crawling forward in tiny steps can give a rate beyond any real run; it counts as none.
    if (!(wholeRun < 9.0e18))
        return 0;
    const int64_t rate = int64_t(wholeRun);
    if (rate <= 0)
        return 0;
    m_rateIndex = (m_rateIndex + 1) % kRateCount;
    m_rates[m_rateIndex] = rate;
    if (m_rateIndex % 2 == 0) {
        int64_t count = 0;
        for (int64_t value : m_rates)
            count += value != 0 ? 1 : 0;
        // The integer mean taken part by part, so that rates near the 64-bit limit cannot overflow a sum.
        int64_t mean = 0, remainders = 0;
        for (int64_t value : m_rates) {
            if (value != 0) {
                mean += value / count;
                remainders += value % count;
            }
        }
        m_meanRate = count > 0 ? mean + remainders / count : 0;
    }
    const int64_t remaining = int64_t((1.0 - p) * double(m_meanRate));
    return remaining > 0 ? remaining + 1000 : 0;
}

void ResizeBase::Shutdown()
{
    OnStop();
    // The timer stops ticking now, but goes only once the worker has ended: the end of a run clears
    // the timer's job pointer from the worker.
    if (m_timer)
        m_timer->Stop();
    {
        IxaThreadLockHold hold(m_lock);
        m_result = false;
        m_aborted = true;
    }
    // Waited for outside "rb:f": a worker about to clone its method needs that lock to get there.
    DeleteThread();
    if (m_timer) {
        delete m_timer;
        m_timer = nullptr;
    }
    IxaThreadLockHold hold(m_lock);
    delete m_method;
    m_method = nullptr;
}

void ResizeBase::Delete()
{
    if (m_deleting)
        return;
    m_deleting = true;
    m_aborted = true;
    Shutdown();
    delete this;
}

bool ResizeBase::Run()
{
    m_targetFree = false;
    m_straightenAlpha = false;
    m_replacement.reset();
    m_tempPath.clear();
    if (!PrepareTarget())
        return false;
    if (!ProcessInit())
        return false;

    Filter* method = nullptr;
    {
        IxaThreadLockHold hold(m_lock);
        delete m_method;
        m_method = nullptr;
        const Filter* prototype = m_document ? m_document->GetMethod() : nullptr;
        if (prototype)
            m_method = prototype->CloneWithSettings();
        method = m_method;
    }
    if (!method)
        m_result = false;
    else if (!m_aborted)
        method->Run(*m_sourceAccessor, m_sourceRect, *m_destAccessor, m_destRect, *this);

    if (m_timer) {
        IxaThreadLockHold hold(m_timer->m_lock);
        m_timer->m_job = nullptr;
        m_timer->m_enabled = false;
    }
    if (m_aborted)
        m_result = false;
    // A method that stopped without an abort (it could not get its buffers) has not delivered every
    // row: the output is incomplete and must not replace anything.
    if (m_result && !m_inMemoryTarget && m_encoder && m_encoder->GetImageInfo() &&
        m_encoder->GetRowIndex() < m_encoder->GetImageInfo()->GetHeight()) {
        m_result = false;
        wxLogError(GetTranslation(kCannotCreateFile), GetOutputPath());
    }
    ProcessEnd();
    return m_result;
}

bool ResizeBase::ProcessInit()
{
    if (DoProcessInit())
        return true;
    m_result = false;
    ProcessEnd();
    return false;
}

bool ResizeBase::DoProcessInit()
{
    if (!m_document) {
        wxLogError(GetTranslation(kUnknownError), "no document");
        return false;
    }
    return m_inMemoryTarget ? StartInMemoryOutput() : StartFileOrHostOutput();
}

bool ResizeBase::StartInMemoryOutput()
{
    IxaImage* target = m_inMemoryTarget;
    delete m_encoder;
    m_encoder = CreateEncoderByExtension("ixaimage");
    if (!m_encoder) {
        wxLogError(GetTranslation(kNoCodec), "ixaimage");
        return false;
    }
    if (!target->HasPixels())
        return false;
    const PixelFormat format = GetTargetPixelFormat();
    qm::ImageInfo info;
    info.Set(target->GetWidth(), target->GetHeight(), format, 99.0, 99.0);
    mnImage& source = m_document->GetSourceImage();
    if (!source.PrepareLines(format, true))
        return false;
    info.CopyExtras(source.GetFullImageInfo(true));
    const int64_t bytes = (int64_t(format.GetBitsPerPixel()) * target->GetWidth() + 7) / 8 * target->GetHeight();
    m_outputFile = MemFile::New(target->GetPixels(), bytes);
    if (!m_outputFile)
        return false;
    return StartEncoder(info, 1.0, 1.0);
}

bool ResizeBase::BuildOutputInfo(qm::ImageInfo& info)
{
    if (!m_document) {
        wxLogError(GetTranslation(kUnknownError), "no document");
        return false;
    }
    uint32_t width = 0, height = 0;
    m_document->GetOutputPixelSize(width, height);
    const qm::ImageInfo& source = m_document->GetSourceImage().GetInfo();
    const SizeUnit xUnit = ResolutionUnitOrInch(source.GetXResolutionUnit());
    const SizeUnit yUnit = ResolutionUnitOrInch(source.GetYResolutionUnit());
    double xResolution = 0.0, yResolution = 0.0;
    m_document->GetOutputResolution(&xResolution, xUnit);
    m_document->GetOutputResolution(&yResolution, yUnit);
    info.SetSizeAndFormat(int(std::min<uint32_t>(width, INT32_MAX)), int(std::min<uint32_t>(height, INT32_MAX)),
                          info.GetPixelFormat());
    info.SetXResolution(xUnit, xResolution);
    info.SetYResolution(yUnit, yResolution);
    delete m_encoder;
    m_encoder = nullptr;
    // The in-memory pseudo-format accepts rows and writes nothing: a file in it would replace the
    // target with an empty one while the run reports success. The host output has its own pseudo-codec,
    // so there only a codec that writes at all (one with an encoder) is asked for.
    const FormatCodec* codec = FindCodecByExtension(OutputFormatName(*m_document).utf8_str().data());
    if (codec && (!m_document->IsOutputToFile() || !codec->IsInternal()))
        m_encoder = codec->CreateEncoder();
    return true;
}

bool ResizeBase::StartFileOrHostOutput()
{
    // Before anything is decoded: a device, FIFO, socket or folder at the output's name would be
    // replaced by a plain file (as root, a system device), so only a regular file or a new name is
    // ever written.
    if (m_document && m_document->IsOutputToFile() &&
        DiskFileReplacement::CheckTarget(Utf8Path(GetOutputPath())) != 0) {
        wxLogError(GetTranslation(kNotRegularFile), GetOutputPath());
        return false;
    }
    qm::ImageInfo info;
    if (!BuildOutputInfo(info))
        return false;
    if (!m_encoder) {
        wxLogError(GetTranslation(kNoCodec), OutputFormatName(*m_document));
        return false;
    }
    // Checked before the source is decoded: no output row could ever take its pixels.
    if (info.GetWidth() <= 0 || info.GetHeight() <= 0) {
        wxLogError(GetTranslation(kEmptyOutput));
        return false;
    }
    const PixelFormat format = GetTargetPixelFormat();
    info.SetPixelFormat(format);
    double widthPercent = 0.0, heightPercent = 0.0;
    m_document->GetOutputSize(&widthPercent, UnitPixelPercent, &heightPercent, UnitPixelPercent);

    mnImage& source = m_document->GetSourceImage();
    const qm::ImageInfo extras = source.GetFullImageInfo(true);
    const bool toSrgb = ConvertsToSrgb(extras, format, *m_encoder);
    if (!source.PrepareLines(format, toSrgb))
        return false;
    info.CopyExtras(extras);
    if (toSrgb)
        info.ClearIccProfile();
    // Readers of a format without premultiplied alpha take its colours as they are, so the edges of a
    // premultiplied source would come out darkened.
    m_straightenAlpha = format.HasAlpha() && info.GetAlphaKind() == qm::ImageInfo::kAlphaAssociated &&
                        !m_encoder->StoresAssociatedAlpha();
    if (m_straightenAlpha)
        info.SetAlphaKind(qm::ImageInfo::kAlphaUnassociated);

    const SourceImageSize cropped = source.GetCroppedSize();
    m_sourceRect = IxaRectF(0.0f, 0.0f, float(cropped.width), float(cropped.height));
    m_destRect = IxaRect(0, 0, info.GetWidth(), info.GetHeight());

    if (m_document->IsOutputToFile()) {
        const wxString outputPath = GetOutputPath();
        const wxFileName output(outputPath);
        const bool isSource = output.SameAs(wxFileName(source.GetPath()));
        // Nothing holds the name while the job writes: a run that is killed leaves no empty file there
        // to be taken for a user's, only its locked ".part", which a later run recognises as abandoned.
        m_targetFree = !isSource && !PathExists(outputPath);
        // The descriptor that made the temporary file is the one the encoder writes: reopening it by
        // name would let someone swap the name in between.
        std::unique_ptr<DiskFileReplacement> replacement(new (std::nothrow)
                                                             DiskFileReplacement(Utf8Path(outputPath)));
        wxString tempPath;
        IxaFile* temp = nullptr;
        int error = replacement ? EEXIST : ENOMEM;
        for (int n = 0; n < kTempNameTries && error == EEXIST; ++n) {
            tempPath = TempNameCandidate(outputPath, n);
            error = replacement->CreateNamed(Utf8Path(tempPath)) ? 0 : replacement->GetError();
        }
        if (error == 0) {
            temp = replacement->OpenStream();
            error = temp ? 0 : replacement->GetError();
        }
        if (!temp) {
            if (error == DiskFileReplacement::kNotRegularFile) {
                wxLogError(GetTranslation(kNotRegularFile), outputPath);
                return false;
            }
            if (error != EEXIST)
                wxLogError("%s: %s", tempPath, wxSysErrorMsgStr(error));
            wxLogError(GetTranslation(kCannotCreateFile), error == EEXIST ? GetTempFileName() : tempPath);
            return false;
        }
        m_tempPath = tempPath;
        m_replacement = std::move(replacement);
        m_outputFile = temp;
    }
    return StartEncoder(info, widthPercent / 100.0, heightPercent / 100.0);
}

bool ResizeBase::StartEncoder(const qm::ImageInfo& info, double horizontalScale, double verticalScale)
{
    // From here on the encoder closes the output file, whatever happens.
    IxaFile* file = m_outputFile;
    if (!m_encoder->StartEncoding(file, info, horizontalScale, verticalScale))
        return false;
    const PixelFormat format = info.GetPixelFormat();
    void* rowData = m_inMemoryTarget ? m_inMemoryTarget->GetPixels() : nullptr;
    m_writer = new PixelRow(info.GetWidth(), format, rowData);
    if (!m_writer->GetData())
        return false;
    m_sourceAccessor = new ImageAccessorSourceImage(*this);
    if (m_inMemoryTarget)
        m_destAccessor = new ImageAccessorDestEncoder(*this, m_inMemoryTarget);
    else
        m_destAccessor = new ImageAccessorDestSave(*this);
    return true;
}

void ResizeBase::ProcessEnd()
{
    if (m_encoder) {
        // An encoder that fails its end (the last bytes could not be written) leaves no usable file.
        if (!m_encoder->EndEncoding(true))
            m_result = false;
        delete m_encoder;
        m_encoder = nullptr;
    }
    m_outputFile = nullptr;
    delete m_writer;
    m_writer = nullptr;
    DoProcessCleanUp();
    delete m_sourceAccessor;
    m_sourceAccessor = nullptr;
    delete m_destAccessor;
    m_destAccessor = nullptr;
}

wxString ResizeBase::GetOutputPath() const
{
    return m_document ? m_document->GetOutputFile().GetFullPath() : wxString();
}

wxString ResizeBase::GetTempFileName() const
{
    if (!m_tempPath.empty())
        return m_tempPath;
    const wxString path = GetOutputPath();
    return path.empty() ? path : TempNameCandidate(path, 0);
}

int ResizeBase::RemoveAbandonedTempFiles(const wxString& outputPath)
{
    int removed = 0;
    for (int n = 0; n < kTempNameTries && !outputPath.empty(); ++n) {
        const std::string candidate = Utf8Path(TempNameCandidate(outputPath, n));
        struct stat info;
        if (::lstat(candidate.c_str(), &info) != 0)
            break;
        if (DiskFileReplacement::RemoveAbandoned(candidate))
            ++removed;
    }
    return removed;
}

// ---- ResizeSaveBase ----

ResizeSaveBase::ResizeSaveBase(bool threaded) : ResizeBase(threaded, threaded)
{
    SetEngineThreadCount(EngineThreadsFor(GetSaveThreadCount()));
    SetPreviewRenderPriority(GetSavePriority());
}

bool ResizeSaveBase::PrepareTarget()
{
    if (!m_document || !m_document->IsOutputToFile() || !m_document->OutputFileExists())
        return true;
    switch (m_document->GetFileExistsAction()) {
    case FileExistsSkip:
        // Only a regular file is left as it is; anything else under the name goes on to be refused,
        // with its own message, when the output starts.
        return DiskFileReplacement::CheckTarget(Utf8Path(m_document->GetOutputPath())) != 0;
    case FileExistsUnique: {
        wxFileName file = m_document->GetOutputFile();
        const wxString base = file.GetName();
        const wxString extension = file.GetExt();
        for (int n = 1; n > 0 && m_document->OutputFileExists(); ++n) {
            file.SetFullName(wxString::Format("%s%d.%s", base, n, extension));
            m_document->SetOutputFile(file);
        }
        return true;
    }
    default:
        return true;
    }
}

void ResizeSaveBase::DoProcessCleanUp()
{
    if (!m_document || !m_document->IsOutputToFile())
        return;
    const wxString outputPath = GetOutputPath();
    const wxString tempPath = GetTempFileName();
    if (m_result && m_replacement) {
        // One rename replaces the file at the output path, or leaves it as it was; a target that
        // turned into something other than a regular file meanwhile is left too.
        if (m_replacement->Commit(!m_targetFree)) {
            m_replacement.reset();
            return;
        }
        const int error = m_replacement->GetError();
        if (error == DiskFileReplacement::kNotRegularFile) {
            wxLogError(GetTranslation(kNotRegularFile), outputPath);
        } else {
            wxLogError("%s: %s", tempPath, wxSysErrorMsgStr(error));
            wxLogError(GetTranslation(kCannotRename), tempPath, outputPath);
        }
        m_result = false;
    }
    // Removes the temporary file unless it was renamed.
    m_replacement.reset();
}

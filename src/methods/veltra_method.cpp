/*
 * Resizes an image with the classic engine, which pulls source rows and pushes finished rows
 * through callbacks on a MyParams object. Process builds that object, the tables and the post
 * pass, restores rows from the preview cache if asked, runs the engine, then stores new preview
 * rows. Source samples are cut to 8 bits for the engine and its results widened again before the
 * post pass. While the engine runs, m_params points to the live object under m_paramsLock, which
 * lets other threads read progress.
 */
#include "methods/veltra_method.h"

#include "appframe/translation.h"
#include "filters/image_accessor.h"
#include "foundation/geometry.h"
#include "methods/method_job.h"
#include "methods/method_registry.h"
#include "methods/premultiplied_view_accessor.h"
#include "methods/preview_cache.h"
#include "methods/unsharp_mask_pass.h"
#include "methods/veltra_engine.h"

#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace {

const FilterSettingInfo kVeltraSettingInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingGroup, -1, 1, L"", L""},
    {1, "Artificial Detail", kSettingNumber, 0, 100, L"de", L"detail"},
    {1, "Strength", kSettingNumber, 0, 100, L"st", L"strength"},
    {1, "Sensitivity", kSettingNumber, 0, 100, L"se", L"sensitivity"},
    {1, "Use anti-aliasing", kSettingBoolean, 0, 1, L"aa", L"anti-aliasing"},
};

struct VeltraPreset {
    const char* name;
    float values[8];  // in descriptor order
};

// The columns are switch, intensity, radius, group, detail, strength, sensitivity and
// anti-aliasing. Unsharp masking is on in every preset; only "Text" turns anti-aliasing on.
const VeltraPreset kVeltraPresets[] = {
    {"Generic", {1, 1.0f, 2.5f, 1, 5, 50, 40, 0}},
    {"Photo - Regular", {1, 2.0f, 2.0f, 1, 10, 50, 40, 0}},
    {"Photo - Detailed", {1, 2.5f, 3.0f, 1, 5, 65, 60, 0}},
    {"Photo - Soft", {1, 1.0f, 2.0f, 1, 5, 30, 35, 0}},
    {"Photo - Portrait", {1, 2.25f, 2.75f, 1, 15, 75, 65, 0}},
    {"Photo - Grained", {1, 1.5f, 1.75f, 1, 30, 40, 25, 0}},
    {"Graphics - Regular", {1, 1.0f, 2.5f, 1, 10, 75, 70, 0}},
    {"Graphics - Strong Edges", {1, 2.25f, 2.75f, 1, 10, 90, 85, 0}},
    {"Text", {1, 3.0f, 3.5f, 1, 0, 100, 100, 1}},
};

// A ninth setting stops the build here as a reminder that VeltraPreset::values, the preset rows
// and the states array must grow with it.
static_assert(std::size(kVeltraSettingInfos) == 8, "every preset sets the eight settings");

// The engine's pixel has one byte per channel; this many channels fit.
constexpr int kMaxChannels = VeltraEngine::kMaxChannels;

// The share of a run's progress that the stair-step search of the first band takes.
constexpr float kAntiAliasShare = 0.08f;

const char kTooManyChannels[] =
    "The Veltra method cannot resize an image with %d channels; it handles at most 4 (for example CMYK "
    "without alpha).";

// Accessors tell readers and writers apart by address only.
GfxFilter* AccessorKey(const void* object)
{
    // The result serves as an identity and must not be dereferenced, since the object behind it
    // need not be a GfxFilter.
    return static_cast<GfxFilter*>(const_cast<void*>(object));
}

}  // namespace

// The engine's view of one run: rows come from the source accessor at 8 bits and go to the post pass
// at 16; the job's abort test answers every stop question.
class FilterVeltra::MyParams : public VeltraParams {
public:
    MyParams(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
             UnsharpRowFilter& postPass, mnMethodJob& job)
        : m_source(source), m_dest(dest), m_postPass(postPass), m_job(job)
    {
        channels = source.GetPixelFormat().GetChannelCount();
        sourceX = sourceRect.x;
        sourceY = sourceRect.y;
        sourceWidth = sourceRect.width;
        sourceHeight = sourceRect.height;
        destX = destRect.x;
        destY = destRect.y;
        destWidth = destRect.width;
        destHeight = destRect.height;
        // Counts 16-bit samples per pixel: 8 bytes make 4. The floor of 1 keeps the row loops
        // advancing and the buffers from being empty for a tiny pixel size.
        m_sourceSamples = std::max(1, source.GetPixelFormat().GetBytesPerPixel() / 2);
        m_destSamples = std::max(1, dest.GetPixelFormat().GetBytesPerPixel() / 2);
    }

    // Sizes both row buffers, so it has to come before the first read or write. If memory runs
    // out, both are emptied and the exception stops here; ReadSourceRow and WriteDestRow take an
    // empty buffer as failure and return false.
    void SetSourceWindow(int x, int y, int width, int height) override
    {
        m_windowX = x;
        m_windowY = y;
        m_windowWidth = width;
        m_windowHeight = height;
        try {
            m_sourceRow.assign(size_t(std::max(width, 0)) * size_t(m_sourceSamples), 0);
            m_destRow.assign(size_t(std::max(destWidth, 0)) * size_t(m_destSamples), 0);
        } catch (const std::bad_alloc&) {
            m_sourceRow.clear();
            m_destRow.clear();
        }
    }

    bool ReadSourceRow(int row, uint32_t* pixels) override
    {
        if (m_sourceRow.empty())
            return false;
        const int lastRow = int(std::floor(sourceY + sourceHeight));
        // Rows are counted from the window's top, which may lie outside the image. With m_windowY
        // at -2, rows 0 to 2 all read image row 0, so the edge row is repeated. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
        const int y = std::clamp(m_windowY + row, 0, std::max(lastRow, 0));
        m_source.ReadRows(m_windowX, y, m_windowWidth, m_sourceRow.data(), AccessorKey(this));
        const int n = std::min(channels, kMaxChannels);
        const uint16_t* in = m_sourceRow.data();
        for (int x = 0; x < m_windowWidth; ++x, in += m_sourceSamples) {
            uint32_t pixel = 0;
            // Keeps the high byte of each sample and puts channel k at bits 8k to 8k+7: samples
            // 0x1200, 0x3400 and 0x5600 become 0x563412.
            for (int k = 0; k < n; ++k)
                pixel |= uint32_t(in[k] >> 8) << (8 * k);
            pixels[x] = pixel;
        }
        // The abort test comes last, so pixels is filled even when the answer is false.
        return !m_job.TestAbort();
    }

    bool WriteDestRow(int row, const uint32_t* pixels) override
    {
        if (m_destRow.empty())
            return false;
        // Relaxed order is enough because the value is only a progress figure and guards no other
        // data.
        rowProgress.store(float(row) / float(destHeight), std::memory_order_relaxed);
        // The destination's sample count is part of the limit so that a narrower destination pixel
        // is not overrun. Samples past n keep the 0 that SetSourceWindow gave them.
        const int n = std::min({channels, kMaxChannels, m_destSamples});
        uint16_t* out = m_destRow.data();
        for (int x = 0; x < destWidth; ++x, out += m_destSamples) {
            // Multiplying by 257 repeats the byte in both halves, so the full range is reached:
            // 0x80 becomes 0x8080 and 255 becomes 65535. A plain shift by 8 would end at 65280.
            for (int k = 0; k < n; ++k)
                out[k] = uint16_t(((pixels[x] >> (8 * k)) & 0xFF) * 257u);
        }
        // The engine counts rows from the top of the destination rectangle, the post pass in image
        // coordinates.
        m_postPass.PutRow(destY + row, destWidth, m_destRow.data());
        return !m_job.TestAbort();
    }

    bool IsAborted() override { return m_job.TestAbort(); }

private:
    int m_windowX = 0;
    int m_windowY = 0;
    int m_windowWidth = 0;
    int m_windowHeight = 0;
    ImageAccessor& m_source;
    ImageAccessor& m_dest;
    UnsharpRowFilter& m_postPass;
    mnMethodJob& m_job;
    int m_sourceSamples = 1;
    int m_destSamples = 1;
    std::vector<uint16_t> m_sourceRow;
    std::vector<uint16_t> m_destRow;
};

FilterVeltra::FilterVeltra() = default;

FilterVeltra::~FilterVeltra() = default;

void FilterVeltra::RegisterBuiltInPresets()
{
    AddSettingInfos(kVeltraSettingInfos, std::size(kVeltraSettingInfos));
    const int32_t states[] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (const VeltraPreset& preset : kVeltraPresets)
        AddBuiltInPreset(preset.name, states, preset.values, std::size(preset.values));
}

uint32_t FilterVeltra::GetCode() const
{
    return FourCC("vltr");
}

Filter* FilterVeltra::NewInstance() const
{
    return new FilterVeltra;
}

wxString FilterVeltra::GetDisplayName() const
{
    return "Veltra";
}

wxString FilterVeltra::GetId() const
{
    return "veltra";
}

// Maps the engine's done/total onto what is left after the stair-step search. With anti-aliasing
// on and 50 of 100 done it gives 0.08 + 0.92 * 0.5 = 0.54; a total of 0 gives just the share. The
// lock is held throughout so that Process cannot delete the object during the reads.
float FilterVeltra::GetPassProgress()
{
    IxaThreadLockHold hold(m_paramsLock, __LINE__, __FILE__);
    if (!m_params)
        return 0.0f;
    const float done = float(m_params->progressDone.load(std::memory_order_relaxed));
    const float total = float(m_params->progressTotal.load(std::memory_order_relaxed));
    const float share = m_params->antiAliasing ? kAntiAliasShare : 0.0f;
    return share + (1.0f - share) * (total > 0 ? done / total : 0.0f);
}

float FilterVeltra::GetProgress()
{
    IxaThreadLockHold hold(m_paramsLock, __LINE__, __FILE__);
    return m_params ? m_params->rowProgress.load(std::memory_order_relaxed) : 0.0f;
}

// Maps 0 to 100 onto 0 to 40 and drops the fraction: 30 gives 12, 4 gives 1.
int FilterVeltra::ArtificialDetailFor(float detail)
{
    return int(detail * 0.4f);
}

float FilterVeltra::LaplacianWeightFor(float strength)
{
    const float s = strength * 0.01f;
    return (s * s - s) / 2.0f + s;
}

// Averages the Laplacian weight with its square root, which lifts the middle while 0 and 1 stay
// put: strength 50 gives about 0.494 against 0.375.
float FilterVeltra::GradientWeightFor(float strength)
{
    const double s = double(LaplacianWeightFor(strength));
    return float((std::sqrt(s) + s) / 2.0);
}

// Runs backwards: setting 100 gives 0 and setting 0 gives 1. In between it squares the curve used
// for the strength, so 50 gives 0.375 * 0.375, about 0.14.
float FilterVeltra::SensitivityFor(float sensitivity)
{
    const float u = 1.0f - sensitivity * 0.01f;
    const float shaped = (u * u - u) / 2.0f + u;
    return shaped * shaped;
}

void FilterVeltra::Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                           const IxaRect& destRect, mnMethodJob& job, bool usePreviewCache, uint32_t previewKey)
{
    const int channels = source.GetPixelFormat().GetChannelCount();
    if (channels > kMaxChannels) {
        wxLogError(GetTranslation(kTooManyChannels), channels);
        return;
    }
    if (channels < 1 || destRect.width <= 0 || destRect.height <= 0)
        return;

    // The engine mixes samples without regard to alpha: it works on premultiplied colours. The preview
    // cache holds the finished rows as the destination stores them.
    PremultipliedRun run(source, dest, job);
    // These allocations report failure as null, and the run then ends with no row written. All
    // early returns lie before m_params is set, so none has to reset it.
    const std::unique_ptr<VeltraTables> tables = CreateVeltraTables();
    std::unique_ptr<UnsharpRowFilter> postPass(new (std::nothrow) UnsharpRowFilter(run.Dest()));
    if (!tables || !postPass)
        return;
    std::unique_ptr<MyParams> params(
        new (std::nothrow) MyParams(run.Source(), sourceRect, run.Dest(), destRect, *postPass, job));
    if (!params)
        return;

    // Unlike the kernel methods, the settings reach the post pass unscaled.
    const bool sharpen = GetSwitchByName("nousm");
    postPass->SetAmount(sharpen ? double(GetValueByName("in")) : 0.0);
    postPass->SetRadius(sharpen ? double(GetValueByName("ra")) : 0.0);
    // Has to precede the engine run, because WriteDestRow feeds rows to the post pass from the
    // first one on. That holds with sharpening off too, when amount and radius are 0.
    postPass->Begin(destRect, run.Dest().GetPixelFormat());

    params->artificialDetail = ArtificialDetailFor(GetValueByName("de"));
    params->laplacianWeight = LaplacianWeightFor(GetValueByName("st"));
    params->gradientWeight = GradientWeightFor(GetValueByName("st"));
    params->sensitivity = SensitivityFor(GetValueByName("se"));
    params->antiAliasing = GetSwitchByName("aa");

    PreviewCache* previewCache = usePreviewCache ? GetPreviewCache() : nullptr;
    int cachedRows = 0;
    if (previewCache)
        cachedRows = std::clamp(previewCache->Get(dest, IxaPoint(destRect.x, destRect.y), previewKey), 0,
                                destRect.height);
    // Rows restored from the cache are skipped: with 200 of 600 rows cached, the engine starts at
    // row 200.
    params->startRow = cachedRows;

    {
        // The inner scope frees the lock before the engine starts; otherwise a progress query
        // would block for the whole run.
        IxaThreadLockHold hold(m_paramsLock, __LINE__, __FILE__);
        m_params = params.get();
    }
    RunVeltraEngine(*params, VeltraEngine::kEdgeAdaptive, *tables);

    // After the run startRow is read back as the count of finished rows from the top. If it has
    // not passed cachedRows, the run added nothing worth storing.
    const int finishedRows = params->startRow;
    if (previewCache && finishedRows > cachedRows && (finishedRows == destRect.height || !sharpen))
        previewCache->Store(dest, IxaRect(destRect.x, destRect.y, destRect.width, finishedRows), previewKey);

    if (sharpen)
        postPass->Finish();
    // The pointer is cleared under the lock while params still exists. Locals die in reverse
    // order, so the lock is released first and the object deleted after, when readers already find
    // null.
    IxaThreadLockHold hold(m_paramsLock, __LINE__, __FILE__);
    m_params = nullptr;
}

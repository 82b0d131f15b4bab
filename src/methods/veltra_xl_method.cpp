/*
 * Resizes bands of rows with an engine scaler that reads and writes through 16-bit views of the
 * two images. RunGfx hooks one of two extras into the destination view: the unsharp-mask post
 * pass, which also takes the detail amount as noise, or plain grain when sharpening is off. The
 * hook must be in place before the manager runs, and the post pass is finished afterwards. The
 * static helpers turn setting values into the numbers these steps need.
 */
#include "methods/veltra_xl_method.h"

#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/scaler_rect.h"
#include "filters/float_sample_scale.h"
#include "foundation/geometry.h"
#include "methods/artificial_detail.h"
#include "methods/engine_filter_manager.h"
#include "methods/gfx_filter_registry.h"
#include "methods/mph_view_accessor.h"
#include "methods/unsharp_mask_pass.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>

namespace {

const FilterSettingInfo kVeltraXLSettingInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingGroup, -1, 1, L"", L""},
    {1, "Sharpness", kSettingNumber, 0, 100, L"sh", L"sharpness"},
    {1, "Artificial Detail", kSettingNumber, 0, 100, L"de", L"detail"},
    {1, "Edge Boost", kSettingNumber, 0, 100, L"eb", L"edgeboost"},
    {1, "Detail Boost", kSettingNumber, 0, 100, L"db", L"detailboost"},
};

struct VeltraXLPreset {
    const char* name;
    bool usm;
    float intensity, radius, sharpness, detail, edgeBoost, detailBoost;
};

const VeltraXLPreset kVeltraXLPresets[] = {
    {"Generic", false, 1, 2.5f, 90, 20, 40, 30},
    {"Photo - Soft", true, 1, 2.5f, 75, 20, 10, 10},
    {"Photo - Detailed", true, 1, 2.5f, 95, 20, 35, 45},
    {"Graphics", false, 1, 2.5f, 100, 0, 80, 10},
    {"Reduce noise/artifacts", false, 1, 2.5f, 0, 15, 0, 60},
    {"Text", false, 1, 2.5f, 100, 0, 100, 0},
    {"Downsize", false, 1, 2.5f, 10, 0, 0, 0},
};

}  // namespace

void FilterVeltraXLMT::RegisterBuiltInPresets()
{
    AddSettingInfos(kVeltraXLSettingInfos, std::size(kVeltraXLSettingInfos));
    for (const VeltraXLPreset& p : kVeltraXLPresets) {
        const int32_t usmState = p.usm ? 1 : 0;
        // The first three states follow usm and the rest are 1. Both arrays go by position in
        // kVeltraXLSettingInfos, so a new setting needs an entry in each.
        const int32_t states[] = {usmState, usmState, usmState, 1, 1, 1, 1, 1};
        const float values[] = {1, p.intensity, p.radius, 1, p.sharpness, p.detail, p.edgeBoost, p.detailBoost};
        AddBuiltInPreset(p.name, states, values, std::size(values));
    }
}

uint32_t FilterVeltraXLMT::GetCode() const
{
    return FourCC("vtxl");
}

Filter* FilterVeltraXLMT::NewInstance() const
{
    return new FilterVeltraXLMT;
}

wxString FilterVeltraXLMT::GetDisplayName() const
{
    return "Veltra XL";
}

wxString FilterVeltraXLMT::GetId() const
{
    return "veltraxl";
}

// The square root makes low settings count for more: 25 already gives 0.75, half of the maximum.
float FilterVeltraXLMT::EngineSharpnessFor(float sharpness)
{
    return float(std::sqrt(double(sharpness)) * 0.15000000596046448);
}

float FilterVeltraXLMT::DetailAmountFor(float detail)
{
    return float(double(detail * 0.01f) * GetFloatSampleScale());
}

int FilterVeltraXLMT::NoiseAmplitudeFor(float amount, int bitsPerChannel)
{
    const double strength = std::min(std::max(double(amount), 0.0), 1.0);
    return int(std::trunc(double(int64_t(1) << bitsPerChannel) * strength));
}

void FilterVeltraXLMT::SetEngineParameters(FilterParams& params, const IxaRectF& sourceRect,
                                           const IxaRect& destRect) const
{
    SetScalerRect(params, destRect.x, destRect.y, destRect.width, destRect.height, sourceRect.x, sourceRect.y,
                  sourceRect.width, sourceRect.height);
    params.SetInt("skinFilter", 1);
    params.SetDouble("sharpness", EngineSharpnessFor(GetValueByName("sh")));
    // Both boosts go in as fractions, so a setting of 40 becomes 0.4.
    params.SetDouble("edgeBoost", GetValueByName("eb") * 0.01f);
    params.SetDouble("detailBoost", GetValueByName("db") * 0.01f);
}

void FilterVeltraXLMT::RunGfx(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                              const IxaRect& destRect, int firstRow, int endRow)
{
    mnFilterManager* manager = GetManager();
    if (!manager)
        return;
    MphViewImageAccessor sourceView(&source);
    MphViewImageAccessor destView(&dest);

    const bool sharpen = GetSwitchByName("nousm");
    const float detail = DetailAmountFor(GetValueByName("de"));
    std::unique_ptr<UnsharpRowFilter> postPass;
    std::unique_ptr<GrainNoise> grain;
    if (sharpen) {
        // The post pass writes to the real destination, not the view: rows go from the scaler to
        // destView, through the post pass and on to dest. If it cannot be allocated, the band is
        // given up before any row is computed.
        postPass.reset(new (std::nothrow) UnsharpRowFilter(dest));
        if (!postPass)
            return;
        postPass->SetAmount(double(GetValueByName("in")) * 0.75);
        postPass->SetRadius(double(GetValueByName("ra")) * 0.75);
        // The post pass takes the strength itself, unlike the grain branch, which first converts
        // it to an amplitude.
        postPass->SetNoise(double(detail));
        postPass->Begin(destRect, dest.GetPixelFormat());
        destView.SetPostPass(postPass.get());
        SetRowsDelayed(true);
    } else if (detail > 0) {
        // Grain is optional: if its allocation fails, the resize goes on without it.
        grain.reset(new (std::nothrow) GrainNoise);
        // The grain goes onto the view's rows, so its amplitude is for their depth, not the
        // destination's: on an 8-bit destination the latter would make it 256 times too weak.
        if (grain)
            destView.SetNoise(grain.get(), NoiseAmplitudeFor(detail, destView.GetPixelFormat().GetBitsPerChannel()));
    }

    FilterHost host(manager, &sourceView);
    SetGfxFilterDescription(&host, kGfxFilterVeltraXL);
    SetEngineParameters(host.GetParams(), sourceRect, destRect);

    // The band spans the full width, and endRow is exclusive. The parameters set above cover the
    // whole resize, which keeps the bands aligned.
    manager->Run(kGfxFilterVeltraXL, &destView, IxaRect(0, firstRow, destView.GetWidth(), endRow - firstRow));

    if (postPass) {
        // postPass was declared after destView and so is destroyed first; detaching it keeps the
        // view from holding a dead pointer. Finish then lets out the rows the post pass still
        // holds back.
        destView.SetPostPass(nullptr);
        postPass->Finish();
    }
}

#include "methods/veltra_max_method.h"

#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "foundation/geometry.h"
#include "methods/engine_filter_manager.h"
#include "methods/gfx_filter_registry.h"
#include "methods/method_preset.h"

#include <iterator>

namespace {

const FilterSettingInfo kVeltraMaxSettingInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingGroup, -1, 1, L"", L""},
    {1, "Sharpness", kSettingNumber, 0, 100, L"sh", L"sharpness"},
    {1, "Film Grain", kSettingNumber, 0, 100, L"fg", L"filmgrain"},
    {1, "Artifact Reduction", kSettingNumber, 0, 100, L"ar", L"artifactreduction"},
    {1, "Crispness", kSettingNumber, 0, 100, L"cr", L"crispness"},
    {1, "Vividness", kSettingNumber, 0, 100, L"vi", L"vividness"},
    {1, "Brighten Shadows", kSettingNumber, 0, 100, L"bs", L"brightenshadows"},
    {1, "Fix Overexposure", kSettingNumber, 0, 100, L"fo", L"fixoverexposure"},
};

struct VeltraMaxPreset {
    const char* name;
    bool usm;
    float intensity, radius, sharpness, filmGrain, artifactReduction, crispness, vividness, brightenShadows,
        fixOverexposure;
};

const VeltraMaxPreset kVeltraMaxPresets[] = {
    {"Generic", false, 1, 2.5f, 85, 20, 6, 40, 0, 0, 0},
    {"Photo - Regular", false, 1, 2.5f, 80, 20, 16, 80, 0, 0, 0},
    {"Photo - Soft", false, 1, 2.5f, 45, 20, 18, 80, 0, 0, 0},
    {"Photo - Detailed", false, 1, 2.5f, 95, 22, 0, 40, 0, 0, 0},
    {"Photo - Extra Detailed", true, 2.5f, 3, 100, 25, 0, 40, 0, 0, 0},
    {"Photo - Vivid", false, 1, 2.5f, 85, 20, 6, 40, 25, 0, 0},
    {"Photo - Extra Vivid", false, 1, 2.5f, 85, 20, 6, 40, 50, 0, 0},
    {"Reduce JPEG Artifacts - Light", false, 1, 2.5f, 60, 20, 25, 50, 0, 0, 0},
    {"Reduce JPEG Artifacts - Heavy", false, 1, 2.5f, 70, 20, 40, 60, 0, 0, 0},
    {"Reduce JPEG Artifacts - Extreme", false, 1, 2.5f, 60, 25, 80, 80, 0, 0, 0},
    {"Graphics - Soft", false, 1, 2.5f, 75, 10, 0, 15, 0, 0, 0},
    {"Graphics - Detailed", true, 1, 1.5f, 100, 15, 0, 0, 0, 0, 0},
    {"Graphics - Extra Detailed", true, 1.5f, 2.5f, 100, 25, 0, 0, 0, 0, 0},
    {"Granular", false, 1, 2.5f, 70, 35, 16, 50, 0, 0, 0},
    {"Brighten Shadows", false, 1, 2.5f, 90, 15, 5, 35, 10, 50, 0},
    {"Fix Overexposure", false, 1, 2.5f, 90, 15, 5, 35, 10, 0, 50},
    {"Downsize", false, 1, 2.5f, 100, 0, 0, 0, 0, 0, 0},
};

void SetDouble(FilterParams& params, const char* name, double value)
{
    params.SetDouble(params.FindParam(name), value);
}

void SetInt(FilterParams& params, const char* name, int value)
{
    params.SetInt(params.FindParam(name), value);
}

}  // namespace

void FilterVeltraMax::RegisterBuiltInPresets()
{
    AddSettingInfos(kVeltraMaxSettingInfos, std::size(kVeltraMaxSettingInfos));
    for (const VeltraMaxPreset& p : kVeltraMaxPresets) {
        auto* preset = new mnMethodPreset(*this, p.name);
        const int32_t usmState = p.usm ? 1 : 0;
        const int32_t states[] = {usmState, usmState, usmState, 1, 1, 1, 1, 1, 1, 1, 1};
        const float values[] = {1,
                                p.intensity,
                                p.radius,
                                1,
                                p.sharpness,
                                p.filmGrain,
                                p.artifactReduction,
                                p.crispness,
                                p.vividness,
                                p.brightenShadows,
                                p.fixOverexposure};
        for (int64_t i = 0; i < int64_t(std::size(values)); ++i) {
            preset->SetSettingState(i, states[i]);
            preset->SetSettingValue(i, values[i]);
        }
        if (!InsertPreset(preset, -1))
            delete preset;
    }
}

uint32_t FilterVeltraMax::GetCode() const
{
    return (uint32_t('v') << 24) | (uint32_t('t') << 16) | (uint32_t('m') << 8) | uint32_t('x');
}

Filter* FilterVeltraMax::NewInstance() const
{
    return new FilterVeltraMax;
}

wxString FilterVeltraMax::GetDisplayName() const
{
    return "Veltra Max";
}

wxString FilterVeltraMax::GetId() const
{
    return "veltramax";
}

void FilterVeltraMax::SetEngineParameters(FilterParams& params, const IxaRectF& sourceRect,
                                          const IxaRect& destRect) const
{
    SetDouble(params, "sourceX", sourceRect.x);
    SetDouble(params, "sourceY", sourceRect.y);
    SetDouble(params, "sourceWidth", sourceRect.width);
    SetDouble(params, "sourceHeight", sourceRect.height);
    SetInt(params, "destX", destRect.x);
    SetInt(params, "destY", destRect.y);
    SetInt(params, "destWidth", destRect.width);
    SetInt(params, "destHeight", destRect.height);
    const bool sharpen = GetSwitchByName("nousm");
    SetDouble(params, "Intensity", sharpen ? double(GetValueByName("in")) * 0.75 : 0.0);
    SetDouble(params, "Radius", sharpen ? double(GetValueByName("ra")) * 0.75 : 0.0);
    SetDouble(params, "Film Grain", GetValueByName("fg"));
    SetDouble(params, "Reduce Artifacts", GetValueByName("ar"));
    SetDouble(params, "Sharpness", GetValueByName("sh"));
    SetDouble(params, "Crispness", GetValueByName("cr"));
    SetDouble(params, "Vibrance", GetValueByName("vi"));
    SetDouble(params, "Brighten Shadows", GetValueByName("bs"));
    SetDouble(params, "Fix Overexposure", GetValueByName("fo"));
    SetInt(params, "Type", kTypeProcessorAndDevices);
}

void FilterVeltraMax::RunGfx(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                             const IxaRect& destRect, int firstRow, int endRow)
{
    mnFilterManager* manager = GetManager();
    if (!manager)
        return;
    FilterHost host(manager, &source);
    SetGfxFilterDescription(&host, kGfxFilterVeltraMax);
    SetEngineParameters(host.GetParams(), sourceRect, destRect);
    manager->Run(kGfxFilterVeltraMax, &dest, IxaRect(0, firstRow, dest.GetWidth(), endRow - firstRow));
}

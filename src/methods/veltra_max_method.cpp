/*
 * Resizes an image by running an engine filter over bands of destination rows, steered by eleven
 * user settings. RegisterBuiltInPresets declares the settings and presets, and SetEngineParameters
 * later looks the settings up by their short keys to fill the filter's parameters. RunGfx ties
 * this together for one band: it gets the manager, builds a host around the source, sets
 * description and parameters, then runs the filter into the destination.
 */
#include "methods/veltra_max_method.h"

#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/scaler_rect.h"
#include "foundation/geometry.h"
#include "methods/engine_filter_manager.h"
#include "methods/gfx_filter_registry.h"

#include <iterator>

namespace {

// Row order matters: the states and values arrays in RegisterBuiltInPresets are matched to these
// rows by position, so a new row needs an entry at the same index in both. The short keys must
// stay equal to the strings SetEngineParameters asks for.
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

}  // namespace

void FilterVeltraMax::RegisterBuiltInPresets()
{
    AddSettingInfos(kVeltraMaxSettingInfos, std::size(kVeltraMaxSettingInfos));
    for (const VeltraMaxPreset& p : kVeltraMaxPresets) {
        // An off preset is marked by its states, not its values, as the switch's value is 1 either
        // way. For "Generic" the states begin 0, 0, 0 while intensity 1 and radius 2.5 are still
        // passed on.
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
        // One count serves both arrays, so states must have as many entries as values.
        AddBuiltInPreset(p.name, states, values, std::size(values));
    }
}

uint32_t FilterVeltraMax::GetCode() const
{
    return FourCC("vtmx");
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
    SetScalerRect(params, destRect.x, destRect.y, destRect.width, destRect.height, sourceRect.x, sourceRect.y,
                  sourceRect.width, sourceRect.height);
    // Despite the key, true means that unsharp masking is on. When off, both numbers go in as 0;
    // when on, they are cut to three quarters, so intensity 2.5 and radius 3 become 1.875 and
    // 2.25.
    const bool sharpen = GetSwitchByName("nousm");
    params.SetDouble("Intensity", sharpen ? double(GetValueByName("in")) * 0.75 : 0.0);
    params.SetDouble("Radius", sharpen ? double(GetValueByName("ra")) * 0.75 : 0.0);
    params.SetDouble("Film Grain", GetValueByName("fg"));
    params.SetDouble("Reduce Artifacts", GetValueByName("ar"));
    params.SetDouble("Sharpness", GetValueByName("sh"));
    params.SetDouble("Crispness", GetValueByName("cr"));
    params.SetDouble("Vibrance", GetValueByName("vi"));
    params.SetDouble("Brighten Shadows", GetValueByName("bs"));
    params.SetDouble("Fix Overexposure", GetValueByName("fo"));
    params.SetInt("Type", kTypeProcessorAndDevices);
}

void FilterVeltraMax::RunGfx(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                             const IxaRect& destRect, int firstRow, int endRow)
{
    mnFilterManager* manager = GetManager();
    // Without a manager the band's rows stay unwritten.
    if (!manager)
        return;
    FilterHost host(manager, &source);
    SetGfxFilterDescription(&host, kGfxFilterVeltraMax);
    SetEngineParameters(host.GetParams(), sourceRect, destRect);
    // The parameters describe the whole resize while this rectangle picks out the band, so bands
    // computed apart share one source mapping. endRow is exclusive: firstRow 128 and endRow 256
    // give a height of 128.
    manager->Run(kGfxFilterVeltraMax, &dest, IxaRect(0, firstRow, dest.GetWidth(), endRow - firstRow));
}

/*
 * Holds a constant table of filter rows and hands out a pointer to it with its length. A row's
 * number, not its position, ties it to the resize methods, while its position decides where it is
 * listed.
 */
#include "methods/engine_filter_list.h"

#include "filters/down_sampler.h"
#include "filters/dummy_filter.h"
#include "filters/film_grain_filter.h"
#include "filters/fix_exposure.h"
#include "filters/gauss_blur.h"
#include "filters/neural/neural_enlarge_cpu.h"
#include "filters/neural/neural_enlarge_service.h"
#include "filters/neural/veltra_max_graph.h"
#include "filters/reduce_jpeg_artifacts.h"
#include "filters/simple_scaler.h"
#include "filters/sketch_edge_filter.h"
#include "filters/unsharp_mask_filter.h"
#include "filters/veltra_xl_scaler.h"
#include "filters/vibrance_filter.h"
#include "methods/gfx_filter_registry.h"

namespace {

const char* const kSimpleScalerTestSwitches[] = {"ShowThreads", "slow", "RandomDelays", nullptr};

// Numbers must run from 0 without a gap, because registration stops at the first one missing; if
// two rows shared a number, the earlier would win. Film grain stands seventh here yet registers as
// 5. Fields left out take the struct's defaults, so a row of two values has number -1 and is not
// registered. Initialisation is by position, which is why a row that sets a later field must spell
// out those before it.
const EngineFilterRow kEngineFilters[] = {
    {kSimpleScalerDescription, CreateSimpleScaler, kGfxFilterNearestNeighbour, false, nullptr,
     kSimpleScalerTestSwitches},
    {kSketchEdgeDescription, CreateSketchEdge},
    {kVibranceDescription, CreateVibrance},
    {kDummyFilterDescription, CreateDummyFilter, kGfxFilterPassThrough, false,
     "pass-through, moved by Xoffset and Yoffset"},
    {kGaussBlurDescription, CreateGaussBlur},
    {kFixExposureDescription, CreateFixExposure},
    {kFilmGrainFilterDescription, CreateFilmGrainFilter, kGfxFilterFilmGrain},
    {kUnsharpMaskFilterDescription, CreateUnsharpMaskFilter},
    {kReduceJpegArtifactsDescription, CreateReduceJpegArtifacts, kGfxFilterReduceJpegArtifacts},
    {kVeltraXLDescription, CreateVeltraXLScaler, kGfxFilterVeltraXL},
    {kDownSamplerDescription, CreateDownSampler, kGfxFilterDownSampler},
    {kNeuralEnlargeCpuDescription, CreateNeuralEnlargeCpu, kGfxFilterAdaptiveScaling, false, "on the processor"},
    {kNeuralEnlargeServiceDescription, CreateNeuralEnlargeService, -1, true,
     "on the OpenCL devices, on the processor without one"},
    {kVeltraMaxGraphDescription, CreateVeltraMaxGraph, kGfxFilterVeltraMax, true},
};

}  // namespace

const EngineFilterRow* GetEngineFilterRows(size_t& count)
{
    // The length comes from the array itself and so follows added rows.
    count = sizeof kEngineFilters / sizeof kEngineFilters[0];
    return kEngineFilters;
}

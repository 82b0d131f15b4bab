/*
 * Turns a fixed table of method classes into registered prototypes. Each row pairs a code and id
 * with a factory made from the Create template, and RegisterShippedMethods calls those factories
 * in row order, handing each new object straight to the registry.
 */
#include "methods/method_list.h"

#include "methods/kernel_resamplers.h"
#include "methods/method_registry.h"
#include "methods/veltra_max_method.h"
#include "methods/veltra_method.h"
#include "methods/veltra_xl_method.h"

#include <iterator>

namespace {

template <typename Method>
Filter* Create()
{
    return new Method;
}

// Row order decides the method index: in an empty registry "lanc", the fourth row, gets index 3.
// Codes are four characters long, so "nn  " is padded with two spaces.
const ShippedMethod kShippedMethods[] = {
    {FourCC("vtmx"), "veltramax", Create<FilterVeltraMax>},
    {FourCC("vtxl"), "veltraxl", Create<FilterVeltraXLMT>},
    {FourCC("vltr"), "veltra", Create<FilterVeltra>},
    {FourCC("lanc"), "lanczos", Create<FilterLanczos>},
    {FourCC("bicu"), "bicubic", Create<FilterBicubic>},
    {FourCC("bspl"), "bspline", Create<FilterBSpline>},
    {FourCC("ctmr"), "catmullrom", Create<FilterCatmullRom>},
    {FourCC("mtch"), "mitchell", Create<FilterMitchell>},
    {FourCC("bell"), "bell", Create<FilterBell>},
    {FourCC("hrmt"), "hermite", Create<FilterHermite>},
    {FourCC("bili"), "bilinear", Create<FilterBilinear>},
    {FourCC("nn  "), "nn", Create<FilterNearest>},
};

}  // namespace

const ShippedMethod* GetShippedMethods(size_t& count)
{
    count = std::size(kShippedMethods);
    return kShippedMethods;
}

void RegisterShippedMethods(wxConfigBase* settings)
{
    for (const ShippedMethod& method : kShippedMethods) {
        if (method.create)
            RegisterMethod(method.create(), settings);
    }
}

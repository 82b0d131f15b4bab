/*
 * Maps destination rectangles to fractional source rectangles with one scale and one offset per
 * axis, all derived from eight stored parameters. The setters write those parameters and the
 * mapping reads them afresh on every call, so a change takes effect at the next mapping. Results
 * are not clipped to the stored source rectangle.
 */
#include "filters/scaler_rect.h"

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/gfx_filter.h"

IxaRectD GetScalerSourceRect(const GfxFilter* filter, const IxaRect& destinationRect)
{
    return GetScalerSourceRect(filter->GetHost()->GetParams(), destinationRect);
}

ScalerMapping ReadScalerMapping(const FilterParams& params)
{
    ScalerMapping m;
    m.sourceX = params.GetDouble(params.FindParam("sourceX"), 0);
    m.sourceY = params.GetDouble(params.FindParam("sourceY"), 0);
    m.sourceWidth = params.GetDouble(params.FindParam("sourceWidth"), 0);
    m.sourceHeight = params.GetDouble(params.FindParam("sourceHeight"), 0);
    m.destX = params.GetInt(params.FindParam("destX"), 0);
    m.destY = params.GetInt(params.FindParam("destY"), 0);
    m.destWidth = params.GetInt(params.FindParam("destWidth"), 0);
    m.destHeight = params.GetInt(params.FindParam("destHeight"), 0);
    return m;
}

IxaRectD GetScalerSourceRect(const FilterParams& params, const IxaRect& d)
{
    const ScalerMapping m = ReadScalerMapping(params);
    const double sx = m.sourceX, sy = m.sourceY, sw = m.sourceWidth, sh = m.sourceHeight;
    // Widened to double, so subtracting destX or destY from a rectangle's corner cannot overflow
    // an int.
    const double dx = m.destX, dy = m.destY, dw = m.destWidth, dh = m.destHeight;
    // Callers turn the result into integer rectangles; an infinite or undefined scale must not get there.
    if (dw == 0 || dh == 0)
        return IxaRectD(0, 0, 0, 0);
    const double scaleX = sw / dw;
    const double scaleY = sh / dh;
    // With sourceX 10, sourceWidth 400, destX 20 and destWidth 100 the scale is 4: x 30 maps to 10
    // + 4 * 10 = 50.
    return IxaRectD(sx + scaleX * (d.x - dx), sy + scaleY * (d.y - dy), scaleX * d.width, scaleY * d.height);
}

void SetScalerRect(FilterParams& params, int destX, int destY, int destWidth, int destHeight, double sourceX,
                   double sourceY, double sourceWidth, double sourceHeight)
{
    params.SetInt(params.FindParam("destX"), destX);
    params.SetInt(params.FindParam("destY"), destY);
    params.SetInt(params.FindParam("destWidth"), destWidth);
    params.SetInt(params.FindParam("destHeight"), destHeight);
    params.SetDouble(params.FindParam("sourceX"), sourceX);
    params.SetDouble(params.FindParam("sourceY"), sourceY);
    params.SetDouble(params.FindParam("sourceWidth"), sourceWidth);
    params.SetDouble(params.FindParam("sourceHeight"), sourceHeight);
}

void SetScalerRectFitted(FilterParams& params, const IxaRectD& d, const IxaRectD& s)
{
    const IxaRect e(d);
    const double fx = s.width / d.width;
    const double fy = s.height / d.height;
    // The source moves with the rounding at an unchanged scale. A destination from 10.5 of width
    // 20 becomes 10 to 31; with a source from 0 of width 40 the scale is 2, giving x -1 and width
    // 42.
    SetScalerRect(params, e.x, e.y, e.width, e.height, s.x + (e.x - d.x) * fx, s.y + (e.y - d.y) * fy,
                  e.width * fx, e.height * fy);
}

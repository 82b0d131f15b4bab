/*
 * Defines the exposure curve and the graph that applies it to a blurred brightness picture. Init
 * makes the sub-filters, and BuildConnections then wires them and copies the graph's own parameter
 * values down to the blur and the curve, which work only from their own parameters. GetSourceRect
 * asks the blur class how far it reads, so the fetched area follows the kernel.
 */
#include "filters/fix_exposure.h"

#include "filters/brightness_filters.h"
#include "filters/dummy_filter.h"
#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/gauss_blur.h"

const char kFixExposureCurveDescription[] =
    "\x01" "id" "\x02" "0x109"
    "\x01" "name" "\x02" "Fix Exposure Curve"
    "\x01" "params" "\x02" "pct Brighten; def=50;pct Darken; def=50;"
    "\x01" "bitsperchannel" "\x02" "8|16";

const char kFixExposureDescription[] =
    "\x01" "id" "\x02" "0x1098"
    "\x01" "name" "\x02" "Fix Exposure"
    "\x01" "params" "\x02" "pct Brighten; def=50;pct Darken; def=50;double Radius; min=0; max=50; def=21;";

GfxFilter* CreateFixExposureCurve(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<Tav_FixExposureCurve>(host, threadIndex);
}

GfxFilter* CreateFixExposure(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<FilterFixExposure>(host, threadIndex);
}

bool Tav_FixExposureCurve::BuildCurve()
{
    const FilterParams& params = GetHost()->GetParams();
    // A percentage divided by 200 is the largest distance from 0.5: the default 50 gives 0.25, so
    // point 0 becomes 0.75 and point 255 becomes 0.25.
    const double brighten = params.GetDouble(params.FindParam("brighten"), 0) / 200;
    const double darken = params.GetDouble(params.FindParam("darken"), 0) / 200;
    m_points.resize(kPointCount);
    for (int i = 0; i < kPointCount; ++i) {
        // The two halves meet without a step, as points 127 and 128 both have t = 0 and the value
        // 0.5. Percentages from 0 to 100 keep every point within 0 to 1.
        if (i > 127) {
            const double t = (i - 128) / 127.0;
            m_points[size_t(i)] = 0.5 - t * t * darken;
        } else {
            const double t = (127 - i) / 127.0;
            m_points[size_t(i)] = 0.5 + t * t * brighten;
        }
    }
    return true;
}

void FilterFixExposure::Init()
{
    m_passThrough = AddSubFilter(kDummyFilterDescription, &CreateDummyFilter, 1);
    m_extractor = AddSubFilter(kExtractBrightnessDescription, &CreateExtractBrightness, 1);
    m_blur = AddSubFilter(kGaussBlurDescription, &CreateGaussBlur, 1);
    // The cast holds because CreateFixExposureCurve makes a Tav_FixExposureCurve, which derives
    // from Tav_CurveFilter. The factory and the member type must change together.
    m_curve = static_cast<Tav_CurveFilter*>(AddSubFilter(kFixExposureCurveDescription, &CreateFixExposureCurve, 1));
    m_overlay = AddSubFilter(kBrightnessOverlayDescription, &CreateBrightnessOverlay, 1);
}

void FilterFixExposure::BuildConnections()
{
    // Old connections go first, so a repeated call does not add to them and an incomplete graph is
    // left with none.
    ClearConnections();
    if (!m_passThrough || !m_extractor || !m_blur || !m_curve || !m_overlay)
        return;
    // The pass-through takes the graph's one input and feeds both the extractor and the overlay.
    ConnectInput(0, m_passThrough, 0);
    Connect(m_passThrough, m_extractor, 0);
    Connect(m_extractor, m_blur, 0);
    Connect(m_blur, m_curve, 0);
    Connect(m_passThrough, m_overlay, 0);
    // The overlay's inputs are not interchangeable: 0 is the picture, 1 the curve's result.
    Connect(m_curve, m_overlay, 1);
    Connect(m_overlay, this, 0);

    const FilterParams& params = GetHost()->GetParams();
    // FindParam folds case, so "radius" finds `Radius`. The radius is read as a double to keep its
    // fraction, the percentages as whole numbers.
    SetSubFilterDouble(m_blur, "radius", params.GetDouble(params.FindParam("radius"), 0));
    SetSubFilterDouble(m_curve, "brighten", params.GetInt(params.FindParam("brighten"), 0));
    SetSubFilterDouble(m_curve, "darken", params.GetInt(params.FindParam("darken"), 0));
}

void FilterFixExposure::GetSourceRect(IxaRect& rect, int)
{
    const FilterParams& params = GetHost()->GetParams();
    // What the blur reads around a row: a radius below 1 still reaches one pixel either side, and
    // rows at a strip's edge must find those pixels fetched.
    const int margin = Tav_GaussBlur::HalfWidthOf(params.GetDouble(params.FindParam("radius"), 0));
    rect.Inflate(margin, margin, margin, margin);
}

// The one way an engine filter is made: new, host and thread index stored, then Init. Every filter's
// exported factory is an instance of this template, so the steps cannot drift apart between filters.
// Any thread; the caller owns the filter.
#pragma once

#include "filters/gfx_filter.h"

template <typename Filter>
GfxFilter* MakeEngineFilter(GfxFilterHost* host, int threadIndex)
{
    auto* filter = new Filter;
    filter->SetHost(host);
    filter->SetThreadIndex(threadIndex);
    filter->Init();
    return filter;
}

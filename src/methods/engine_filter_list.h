// Every engine filter of the product, one row each: its description header, its factory, the number
// the resize methods run it by (the registry registers the numbered rows, in their numbers' order) and
// what magnora-filter needs to list and run it (it lists every row, in this order). A filter joins the
// product by adding its row here and nowhere else.
// The table is constant; any thread may read it.
#pragma once

#include "filters/gfx_filter.h"

#include <cstddef>

struct EngineFilterRow {
    const char* description;
    GfxFilterFactory factory;
    // Its GfxFilterNumber in the registry; -1 for a filter that runs only on its own (magnora-filter).
    int registryNumber = -1;
    // The filter evaluates on the OpenCL devices of the process's device registry.
    bool usesDevices = false;
    // What the filter is, for the listing of a filter whose description has no name or shares it
    // with another; null where the name says it.
    const char* what = nullptr;
    // Parameters that exist for tests of the engine (threads and timing made visible): settable with
    // -p like any other, but not listed as settings of the filter. Null-terminated; null for none.
    const char* const* testSwitches = nullptr;
};

const EngineFilterRow* GetEngineFilterRows(size_t& count);

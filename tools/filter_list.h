// The engine filters the magnora-filter program can run: one row per filter, its description header
// and its factory, in the order -l lists them. A filter joins the program by adding its row.
// The table is constant; any thread may read it. Lookups answer null when nothing matches.
#pragma once

#include <cstddef>

#include "filters/gfx_filter.h"

struct FilterListEntry {
    const char* description;
    GfxFilterFactory factory;
    // The filter evaluates on the OpenCL devices of the process's device registry.
    bool usesDevices = false;
};

const FilterListEntry* GetFilterList(size_t& count);
// By description id written in hexadecimal ("0xD008") or by name: exactly as the description writes
// it, else ignoring A-Z case when that leaves one filter.
const FilterListEntry* FindFilter(const char* idOrName);

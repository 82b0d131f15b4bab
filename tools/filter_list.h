// The engine filters the magnora-filter program can run: one row per filter, its description header
// and its factory, in the order -l lists them. A filter joins the program by adding its row.
// The table is constant; any thread may read it. Lookups answer null when nothing matches.
#pragma once

#include <cstddef>
#include <string>

#include "filters/gfx_filter.h"

struct FilterListEntry {
    const char* description;
    GfxFilterFactory factory;
    // The filter evaluates on the OpenCL devices of the process's device registry.
    bool usesDevices = false;
    // What the filter is, for the listing of a filter whose description has no name or shares it
    // with another; null where the name says it.
    const char* what = nullptr;
    // Parameters that exist for tests of the engine (threads and timing made visible): settable with
    // -p like any other, but not listed as settings of the filter. Null-terminated; null for none.
    const char* const* testSwitches = nullptr;
};

const FilterListEntry* GetFilterList(size_t& count);
// The text -l shows for the filter: its name, with what it is where the list says (in brackets after
// the name, alone where the name is empty).
std::string ListedName(const FilterListEntry& entry);
// True for the entry's test switches.
bool IsTestSwitch(const FilterListEntry& entry, const std::string& parameter);
// By description id written in hexadecimal ("0xD008") or by name: exactly as the description writes
// it, else ignoring A-Z case when that leaves one filter.
const FilterListEntry* FindFilter(const char* idOrName);

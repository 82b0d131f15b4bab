// The engine filters the magnora-filter program can run: the product's engine filter rows
// (methods/engine_filter_list.h), in the order -l lists them, and the lookups over them.
// The table is constant; any thread may read it. Lookups answer null when nothing matches.
#pragma once

#include <cstddef>
#include <string>

#include "methods/engine_filter_list.h"

using FilterListEntry = EngineFilterRow;

const FilterListEntry* GetFilterList(size_t& count);
// The text -l shows for the filter: its name, with what it is where the list says (in brackets after
// the name, alone where the name is empty).
std::string ListedName(const FilterListEntry& entry);
// True for the entry's test switches.
bool IsTestSwitch(const FilterListEntry& entry, const std::string& parameter);
// By description id written in hexadecimal ("0xD008") or by name: exactly as the description writes
// it, else ignoring A-Z case when that leaves one filter.
const FilterListEntry* FindFilter(const char* idOrName);

/*
 * Looks up entries in the engine's constant filter table and forms their listed names. FindFilter
 * decides once whether its text is a hexadecimal id or a name, then walks the rows from
 * GetFilterList and builds a description for each to get at its id and name. The entry it returns
 * lies in the table itself, so the caller has nothing to free.
 */
#include "filter_list.h"

#include <charconv>
#include <cstring>
#include <string>

#include "filters/filter_description.h"

namespace {

bool EqualsFolded(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// "0x" and hexadecimal digits to the end, or false.
bool ParseHexId(const std::string& text, int& id)
{
    // At least one digit must follow the prefix, and the parse must stop at the very end: "0x1F"
    // gives 31, while "0x" and "0x1G" are refused.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data() + 2, end, id, 16);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

const FilterListEntry* GetFilterList(size_t& count)
{
    return GetEngineFilterRows(count);
}

std::string ListedName(const FilterListEntry& entry)
{
    const std::string name = GfxFilterDescription(entry.description).GetName().c_str();
    if (!entry.what)
        return name;
    const std::string what = std::string("(") + entry.what + ")";
    return name.empty() ? what : name + " " + what;
}

bool IsTestSwitch(const FilterListEntry& entry, const std::string& parameter)
{
    for (const char* const* name = entry.testSwitches; name && *name; ++name)
        if (parameter == *name)
            return true;
    return false;
}

const FilterListEntry* FindFilter(const char* idOrName)
{
    if (!idOrName || !*idOrName)
        return nullptr;
    const std::string wanted = idOrName;
    int id = 0;
    const bool byId = ParseHexId(wanted, id);
    const FilterListEntry* folded = nullptr;
    int foldedMatches = 0;
    size_t count = 0;
    const FilterListEntry* list = GetFilterList(count);
    for (size_t i = 0; i < count; ++i) {
        const FilterListEntry& entry = list[i];
        const GfxFilterDescription description(entry.description);
        if (byId) {
            if (description.GetId() == id)
                return &entry;
            // Text that parses as an id is not tried as a name, so an unknown id ends in null.
            continue;
        }
        const std::string name = description.GetName().c_str();
        if (name == wanted)
            return &entry;
        if (EqualsFolded(name, wanted)) {
            folded = &entry;
            ++foldedMatches;
        }
    }
    // An exact match has already returned from the loop, whatever was counted before it. Two names
    // that differ only in case leave a third spelling ambiguous, which gives null.
    return foldedMatches == 1 ? folded : nullptr;
}

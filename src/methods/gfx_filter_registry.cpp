/*
 * Keeps the numbered filters in parallel tables, filled when the first reference is taken and
 * emptied when the last is dropped. Filling goes by number rather than by row, so a filter's index
 * in the tables equals its number. Creation and both description lookups share one range test,
 * which fails for every number once the count is back at zero. The engine thread count is separate
 * and survives the teardown.
 */
#include "methods/gfx_filter_registry.h"

#include "filters/filter_description.h"
#include "filters/filter_host.h"
#include "methods/engine_filter_list.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr size_t kInitialCapacity = 64;

// The three vectors grow together and filterCount equals their length, so one index serves them
// all.
struct RegistryTables {
    int32_t referenceCount = 0;
    int32_t filterCount = 0;
    std::vector<const char*> texts;
    std::vector<GfxFilterFactory> factories;
    std::vector<GfxFilterDescription*> descriptions;
};

RegistryTables s_registry;

// Stays negative, one thread per processor, until a count is set.
std::atomic<int32_t> s_engineThreadCount{-1};

// Registration order is the numbering every method and saved setting relies on: the engine filter
// rows that carry a number, from 0 up to the first number no row carries.
void RegisterGfxFilters()
{
    size_t count = 0;
    const EngineFilterRow* rows = GetEngineFilterRows(count);
    for (int number = 0;; ++number) {
        const EngineFilterRow* numbered = nullptr;
        for (size_t i = 0; i < count && !numbered; ++i)
            if (rows[i].registryNumber == number)
                numbered = &rows[i];
        if (!numbered)
            return;
        // The new entry lands at index number only if the tables were empty at the start; a filter
        // added before the first reference would shift them all.
        AddGfxFilterFactory(numbered->factory, numbered->description, nullptr);
    }
}

bool IsRegistered(int filterNumber)
{
    return filterNumber >= 0 && filterNumber < s_registry.filterCount;
}

}  // namespace

void AcquireGfxFilterRegistry()
{
    if (s_registry.referenceCount++ == 0)
        RegisterGfxFilters();
}

void ReleaseGfxFilterRegistry()
{
    // A release with no reference held returns here without taking the count below zero.
    if (s_registry.referenceCount <= 0 || --s_registry.referenceCount > 0)
        return;
    for (GfxFilterDescription* description : s_registry.descriptions)
        delete description;
    s_registry.descriptions = {};
    s_registry.texts = {};
    s_registry.factories = {};
    s_registry.filterCount = 0;
}

void AddGfxFilterFactory(GfxFilterFactory factory, const char* descriptionText, const char* name)
{
    // The vectors are reserved together, so testing one capacity is enough.
    if (s_registry.texts.capacity() == 0) {
        s_registry.texts.reserve(kInitialCapacity);
        s_registry.factories.reserve(kInitialCapacity);
        s_registry.descriptions.reserve(kInitialCapacity);
    }
    auto* description = new GfxFilterDescription(descriptionText ? descriptionText : "");
    // Changes the parsed description only; the text kept below, which hosts receive, still carries
    // its own name.
    if (name)
        description->SetName(name);
    // The pointer is stored, not a copy, so the text must stay valid while the filter is
    // registered.
    s_registry.texts.push_back(descriptionText ? descriptionText : "");
    s_registry.factories.push_back(factory);
    s_registry.descriptions.push_back(description);
    ++s_registry.filterCount;
}

int GetGfxFilterCount()
{
    return s_registry.filterCount;
}

GfxFilter* CreateGfxFilter(GfxFilterHost* host, int filterNumber, int threadIndex)
{
    // A filter registered with a null factory also gives null, though its description can still be
    // looked up.
    if (!IsRegistered(filterNumber) || !s_registry.factories[size_t(filterNumber)])
        return nullptr;
    return s_registry.factories[size_t(filterNumber)](host, threadIndex);
}

void DestroyGfxFilter(GfxFilter* filter)
{
    delete filter;
}

const GfxFilterDescription* GetGfxFilterDescription(int filterNumber)
{
    return IsRegistered(filterNumber) ? s_registry.descriptions[size_t(filterNumber)] : nullptr;
}

void SetGfxFilterDescription(GfxFilterHost* host, int filterNumber)
{
    // The host is given the header text rather than the registry's parsed object, so the shared
    // description is not handed out for changing.
    if (host)
        host->SetDescription(IsRegistered(filterNumber) ? s_registry.texts[size_t(filterNumber)] : "");
}

void SetEngineThreadCount(int32_t count)
{
    s_engineThreadCount = count;
}

int32_t GetEngineThreadCount()
{
    return s_engineThreadCount;
}

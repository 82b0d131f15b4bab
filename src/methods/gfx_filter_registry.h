// The registry of the engine filters that the resize methods may run, numbered in registration order
// (0 nearest neighbour, 1 Veltra XL scaling, 2 Adaptive Scaling, 3 DownSampler, 4 Veltra Max, 5 Film
// Grain, 6 pass-through, 7 Reduce Jpeg Artifacts), and the engine thread count that jobs hand to runs.
// Every resize job holds one GfxFilterRegistryHandle for its whole life: the first handle builds the
// registry, the last one tears it down, and the next builds it again with the same numbering.
// Threads: handles are made and dropped on the main thread only (the count takes no lock); lookups may
// come from any thread while a handle is held, since the tables do not change then. The engine thread
// count is atomic and may be read anywhere.
// Ownership: the registry owns the parsed descriptions; filters made by CreateGfxFilter are the
// caller's, given back with DestroyGfxFilter.
// Failure: numbers out of range give null (CreateGfxFilter, GetGfxFilterDescription) or an empty
// description (SetGfxFilterDescription).
#pragma once

#include "filters/gfx_filter.h"

#include <cstdint>

class GfxFilterDescription;
class GfxFilterHost;

// The engine filters a resize method runs by number.
enum GfxFilterNumber : int {
    kGfxFilterNearestNeighbour = 0,
    kGfxFilterVeltraXL = 1,
    kGfxFilterAdaptiveScaling = 2,
    kGfxFilterDownSampler = 3,
    kGfxFilterVeltraMax = 4,
    kGfxFilterFilmGrain = 5,
    kGfxFilterPassThrough = 6,
    kGfxFilterReduceJpegArtifacts = 7,
};

// Takes a reference; the first registers the eight filters.
void AcquireGfxFilterRegistry();
// Drops a reference; the last frees every description and empties the tables.
void ReleaseGfxFilterRegistry();

// One reference for the handle's life. Not copyable: a job owns exactly one.
class GfxFilterRegistryHandle {
public:
    GfxFilterRegistryHandle() { AcquireGfxFilterRegistry(); }
    ~GfxFilterRegistryHandle() { ReleaseGfxFilterRegistry(); }
    GfxFilterRegistryHandle(const GfxFilterRegistryHandle&) = delete;
    GfxFilterRegistryHandle& operator=(const GfxFilterRegistryHandle&) = delete;
};

// Appends a filter: its factory, its description header and, when name is not null, a name replacing
// the description's own.
void AddGfxFilterFactory(GfxFilterFactory factory, const char* descriptionText, const char* name);
// Filters registered now; 0 while no handle exists.
int GetGfxFilterCount();
// Null for a number out of range.
GfxFilter* CreateGfxFilter(GfxFilterHost* host, int filterNumber, int threadIndex);
void DestroyGfxFilter(GfxFilter* filter);
// The parsed description of a registered filter; null for a number out of range.
const GfxFilterDescription* GetGfxFilterDescription(int filterNumber);
// Gives the host the filter's description (its parameters reset to the defaults); an empty
// description for a number out of range.
void SetGfxFilterDescription(GfxFilterHost* host, int filterNumber);

// The thread count engine runs use: copied from the processing settings by every new job; negative
// means one thread per processor.
void SetEngineThreadCount(int32_t count);
int32_t GetEngineThreadCount();

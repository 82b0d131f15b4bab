/*
 * Keeps one static table of suite holders and fills each on demand. An accessor names its slot,
 * Acquired passes that holder to Acquire, and the basic suite set through SetHostBasicSuite
 * supplies the pointer, which stays cached until a release clears it. The basic suite must
 * therefore be set before the first accessor call and still be set when the holders are released.
 */
#include "platform/host_suites.h"

namespace {

// An entry's position is its slot: the property suite is the fifteenth entry because
// kPropertySuiteSlot is 14. Moving an entry without its enumerator would make Acquired cast one
// suite to another's type.
struct SuiteDeclaration {
    const char* name;
    int32_t version;
};

// Suites the bundle declares but whose calls it makes elsewhere (or never) still get released with
// the rest, so the table keeps them all.
constexpr SuiteDeclaration kDeclarations[kHostSuiteCount] = {
    {kHostDescriptorSuiteName, 2},
    {kHostControlSuiteName, 3},
    {"3eb7c480-8797-11d1-8da7-00c04fd5f7ee", 2},
    {kHostReferenceSuiteName, 2},
    {kHostListSuiteName, 1},
    {"61e608b0-40fd-11d1-8da3-00c04fd5f7ee", 1},
    {kHostUIHooksSuiteName, 1},
    {"Photoshop Handle Suite for Plug-ins", 2},
    {kHostZStringSuiteName, 1},
    {"SP Access Suite", 3},
    {"Photoshop GetFileList Suite for Plug-ins", 4},
    {"Photoshop Buffer Suite for Plug-ins", 1},
    {"Photoshop ChannelPorts Suite for Plug-ins", 3},
    {"SP Runtime Suite", 5},
    {kHostPropertySuiteName, 1},
    {"Photoshop Alias Utility Suite", 1},
    {"Photoshop Resource Suite for Plug-ins", 3},
    {"JavaScript Scripting Suite", 2},
};

qmPsSuite s_suites[kHostSuiteCount];
const HostBasicSuite* s_basic = nullptr;
void* s_pluginRef = nullptr;

// The table is declared when the bundle is loaded, and whatever a host left acquired goes at exit.
struct SuiteTableLifetime {
    SuiteTableLifetime() { DeclareHostSuites(); }
    ~SuiteTableLifetime()
    {
        // Holders already emptied by ReleaseHostSuites are skipped, so a suite is not released
        // twice.
        for (qmPsSuite& holder : s_suites)
            qmPsSuite::ReleaseAtExit(holder);
    }
} s_lifetime;

// Suite must be the type that belongs to the slot, since the cast from void pointer is unchecked.
// The reference points at the host's own table, so fetch it again after a release instead of
// keeping it.
template <typename Suite>
const Suite& Acquired(size_t slot)
{
    qmPsSuite& holder = s_suites[slot];
    qmPsSuite::Acquire(holder);
    return *static_cast<const Suite*>(holder.suite);
}

}  // namespace

void qmPsSuite::Acquire(qmPsSuite& holder)
{
    if (holder.suite)
        return;
    // This throw leaves lastError as it was; only an answer from the host, or a missing suite
    // pointer, changes it.
    if (!s_basic)
        throw kHostParamError;
    const void* suite = nullptr;
    holder.lastError = s_basic->AcquireSuite(holder.name, holder.version, &suite);
    if (holder.lastError != kHostNoError)
        throw holder.lastError;
    if (!suite) {
        // A host that answers success without a suite gives nothing to call.
        holder.lastError = kHostParamError;
        throw holder.lastError;
    }
    // Stored last, so a failed attempt leaves the holder empty and the next use asks the host
    // again.
    holder.suite = suite;
}

void qmPsSuite::ReleaseAtExit(qmPsSuite& holder)
{
    if (holder.suite && holder.name && s_basic)
        s_basic->ReleaseSuite(holder.name, holder.version);
    // Name and version stay, so the holder can be acquired again in a later call. The pointer is
    // cleared even when no basic suite is set to take the release.
    holder.suite = nullptr;
}

// Resets the holders without releasing anything, so it belongs before the first acquisition.
void DeclareHostSuites()
{
    for (size_t i = 0; i < kHostSuiteCount; ++i) {
        s_suites[i].suite = nullptr;
        s_suites[i].name = kDeclarations[i].name;
        s_suites[i].version = kDeclarations[i].version;
        s_suites[i].lastError = kHostNoError;
    }
}

qmPsSuite& HostSuite(size_t slot)
{
    return s_suites[slot];
}

void ReleaseHostSuites()
{
    for (qmPsSuite& holder : s_suites)
        qmPsSuite::ReleaseAtExit(holder);
}

size_t AcquiredHostSuiteCount()
{
    size_t count = 0;
    for (const qmPsSuite& holder : s_suites)
        count += holder.suite ? 1 : 0;
    return count;
}

void SetHostBasicSuite(const HostBasicSuite* basic)
{
    s_basic = basic;
}

const HostBasicSuite* GetHostBasicSuite()
{
    return s_basic;
}

void SetPluginRef(void* pluginRef)
{
    s_pluginRef = pluginRef;
}

void* GetPluginRef()
{
    return s_pluginRef;
}

const HostDescriptorSuite& DescriptorSuite()
{
    return Acquired<HostDescriptorSuite>(kDescriptorSuiteSlot);
}
const HostPropertySuite& PropertySuite()
{
    return Acquired<HostPropertySuite>(kPropertySuiteSlot);
}
const HostControlSuite& ControlSuite()
{
    return Acquired<HostControlSuite>(kControlSuiteSlot);
}
const HostReferenceSuite& ReferenceSuite()
{
    return Acquired<HostReferenceSuite>(kReferenceSuiteSlot);
}
const HostListSuite& ListSuite()
{
    return Acquired<HostListSuite>(kListSuiteSlot);
}
const HostUIHooksSuite& UIHooksSuite()
{
    return Acquired<HostUIHooksSuite>(kUIHooksSuiteSlot);
}
const HostZStringSuite& ZStringSuite()
{
    return Acquired<HostZStringSuite>(kZStringSuiteSlot);
}

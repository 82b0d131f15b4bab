// The host's suites as the plug-in holds them: one holder per suite, declared when the bundle is
// loaded, acquired on first use through the host's basic suite and released at the end of every entry
// call (and at exit). Also the basic suite and plug-in reference the entry received.
// Main thread only (hosts call plug-ins there); nothing locks. The host owns the suites; a holder
// only borrows one between its acquisition and release. Failures are thrown as the host's error, a
// 32-bit integer ('Parm' without a basic suite).
#pragma once

#include "platform/host_interface.h"
#include "platform/host_property_suite.h"

#include <cstddef>
#include <cstdint>

struct qmPsSuite {
    const void* suite = nullptr;  // null until acquired
    int32_t version = 0;
    const char* name = nullptr;
    HostError lastError = kHostNoError;

    // Acquires the holder's suite when it is not yet; throws the host's answer when it fails.
    static void Acquire(qmPsSuite& holder);
    // Releases this holder alone (what the exit-time release does for each).
    static void ReleaseAtExit(qmPsSuite& holder);
};

// Holders in the order of the table, which is also the release order.
enum HostSuiteSlot : size_t {
    kDescriptorSuiteSlot,
    kControlSuiteSlot,
    kSuiteSlot3,
    kReferenceSuiteSlot,
    kListSuiteSlot,
    kSuiteSlot6,
    kUIHooksSuiteSlot,
    kHandleSuiteSlot,
    kZStringSuiteSlot,
    kPropertySuiteSlot = 14,
    kHostSuiteCount = 18,
};

void DeclareHostSuites();
qmPsSuite& HostSuite(size_t slot);
void ReleaseHostSuites();
// How many holders have a suite acquired now.
size_t AcquiredHostSuiteCount();

void SetHostBasicSuite(const HostBasicSuite* basic);
const HostBasicSuite* GetHostBasicSuite();
void SetPluginRef(void* pluginRef);
void* GetPluginRef();

// The suites the bundle talks through, acquired on first use (throwing as Acquire does).
const HostDescriptorSuite& DescriptorSuite();
const HostControlSuite& ControlSuite();
const HostReferenceSuite& ReferenceSuite();
const HostListSuite& ListSuite();
const HostUIHooksSuite& UIHooksSuite();
const HostZStringSuite& ZStringSuite();
const HostPropertySuite& PropertySuite();

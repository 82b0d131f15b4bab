/*
 * Keeps the state of the current host call in four process-wide values. The setters only store:
 * pointers are neither copied nor released, so whoever sets one must clear it before its target
 * goes.
 */
#include "app/host_session.h"

namespace {

HostExportRecord* s_exportRecord = nullptr;
AutomationFilterData* s_automationContext = nullptr;
PluginGlobals* s_exportGlobals = nullptr;
bool s_aboutRequested = false;

}  // namespace

bool IsAutomationSession()
{
    // Looks at the export record alone; a published context makes no difference.
    return s_exportRecord == nullptr;
}

HostExportRecord* GetInstalledExportRecord()
{
    return s_exportRecord;
}

void InstallExportRecord(HostExportRecord* record)
{
    s_exportRecord = record;
}

AutomationFilterData* GetPublishedAutomationContext()
{
    return s_automationContext;
}

void PublishAutomationContext(AutomationFilterData* context)
{
    s_automationContext = context;
}

PluginGlobals* GetExportGlobals()
{
    return s_exportGlobals;
}

void SetExportGlobals(PluginGlobals* globals)
{
    s_exportGlobals = globals;
}

bool IsAboutRequested()
{
    return s_aboutRequested;
}

void SetAboutRequested(bool about)
{
    s_aboutRequested = about;
}

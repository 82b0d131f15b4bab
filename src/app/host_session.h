// What the host entry points tell the rest of the product about the call it runs inside: whether an
// export record is installed (otherwise the run is an automation session), the running automation
// context, the export call's persistent block and whether only the About box is wanted.
// The host bridge sets these; the application and the windows only read them, so they need nothing
// of the bridge but the declarations here (the context types stay opaque below the bridge).
// Main thread only (the host calls its plug-ins there); nothing here owns what it points at.
#pragma once

struct HostExportRecord;
struct PluginGlobals;
class AutomationFilterData;

// The environment variable through which the desktop program ("magnora") tells the product that it,
// not an image-editing host, started the run: "1" there, unset under any other host.
constexpr const char kDesktopSessionVariable[] = "MAGNORA_DESKTOP";
// With it, the files named on its command line for the window to open: UTF-8 paths, one a line.
constexpr const char kDesktopFilesVariable[] = "MAGNORA_DESKTOP_FILES";

// True exactly when no export record is installed.
bool IsAutomationSession();
HostExportRecord* GetInstalledExportRecord();
void InstallExportRecord(HostExportRecord* record);

// The automation call's context while the application runs, null otherwise. The application clears
// it once the host job has completed, which is how the entry tells completion from cancelling.
AutomationFilterData* GetPublishedAutomationContext();
void PublishAutomationContext(AutomationFilterData* context);

// The export call's persistent block (null outside an export call).
PluginGlobals* GetExportGlobals();
void SetExportGlobals(PluginGlobals* globals);

// Set by the entry for the About calls; the application's start-up then shows only the About box.
bool IsAboutRequested();
void SetAboutRequested(bool about);

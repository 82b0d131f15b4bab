// The two entries the host calls, each running the whole application inside the call: the automation
// entry (About, and "Do It" on the target document) and the export entry (About, start, continue,
// finish, prepare). Everything the host lent is released before an entry returns.
// Main thread only (the host's). No exception leaves an entry: host errors pass through unchanged,
// 'Parm' stands for a missing basic suite or an unexpected failure, -128 for a job the application did
// not complete, -108 for a persistent block that cannot be made.
#pragma once

#include "platform/host_interface.h"

class AutomationFilterData;
struct PluginGlobals;

extern "C" {
__attribute__((visibility("default"))) HostError AutoPluginMain(const char* caller, const char* selector,
                                                                 void* message);
__attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, HostHandle* data,
                                                       int16_t* result);
}

// The automation call's parameters (play and record options, recorded descriptor), null outside one.
HostActionParameters* GetActionParameters();

// Runs the application inside the call; only the About box when `about` is set.
void RunAutomationApp(bool about);
void RunExportApp(PluginGlobals* globals, HostAboutRecord* about);

// The history-state callback and the session it runs (exposed for tests).
HostError AutomationHistoryCallback(void* context);
HostError RunResizeSession(AutomationFilterData& context);

// What running the application means: by default the toolkit's entry with the product's application.
// Tests without a display replace it.
using ApplicationRunner = void (*)();
void SetApplicationRunner(ApplicationRunner runner);

// Where the running program's resources are: a "Resources" folder beside the module (the executable
// or shared library) that holds the program's code. The product records that module once, early in
// its start-up and before anything asks for the folder; any thread may ask afterwards.
// Failure is an empty result: nothing recorded, the module not among the loaded ones, or its path
// unavailable. Paths are UTF-8.
#pragma once

#include <wx/filename.h>

// Records the module that holds addressInModule (null: the module this code was linked into).
void RecordModuleHandle(const void* addressInModule = nullptr);

// Absolute path of the recorded module's file, or an empty text.
wxString GetRecordedModulePath();

// The Resources folder beside the recorded module, as a folder name (empty name part); an empty
// wxFileName when it cannot be found.
wxFileName GetBundleResourcesDir();

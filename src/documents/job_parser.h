// The application's job parser: the one command-line parser, with the job option set, through which
// job texts (batch items, replayed parameters, the job runner's arguments) are read. The process's own
// arguments never go through it.
// Main thread only. Made on first use, after the codecs and methods are registered (its option help
// lists both registries as they are then); the process owns it until ReleaseJobParser. Nothing fails.
#pragma once

class wxCmdLineParser;

// The parser, made with AddJobOptions on the first call.
wxCmdLineParser& GetJobParser();
// Deletes it; the next GetJobParser makes a fresh one (after the registries changed, or at exit).
void ReleaseJobParser();

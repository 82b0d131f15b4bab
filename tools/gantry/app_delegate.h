// The relaunch helper's one piece of behaviour: asked to open documents, it starts a new instance of
// the application whose folder holds it, with "--lr" and the documents' paths, and quits.
// One thread; nothing is owned beyond the call. The application folder lies three path components
// above the helper's own program file (<app>/Contents/Helpers/gantry); its launcher is <app>/AppRun.
// Paths are passed on as the bytes they arrived as, whatever their encoding. A launch that cannot
// start is reported on standard error and in the exit status; what the started application does is
// not waited for.
#pragma once

#include <string>
#include <vector>

class AppDelegate {
public:
    // The open-documents request: starts the application once with "--lr" and every path, in order.
    // False (with the reason on standard error) when it could not be started.
    bool ApplicationOpenFiles(const std::vector<std::string>& paths);
    // Called after the documents of the launch were handled: the helper's work is done. Returns the
    // process's exit status: 0, or 1 after a failed launch.
    int ApplicationDidFinishLaunching() const;

private:
    bool m_launchFailed = false;
};

// The folder `levels` components above a path ("/a/b/c/d", 3 -> "/a"); empty when there are not
// that many.
std::string RemoveLastPathComponents(const std::string& path, int levels);

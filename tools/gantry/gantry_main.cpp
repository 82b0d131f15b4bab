// gantry: the relaunch helper. Usage: gantry [DOCUMENT...]
// Starts <app>/AppRun --lr DOCUMENT... (the helper lives at <app>/Contents/Helpers/gantry) and exits
// without waiting: status 0, or 1 when the application could not be started (the reason on standard
// error). Without documents it starts nothing.
#include "app_delegate.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    AppDelegate delegate;
    // The documents arrive with the launch, so they are handled before the launch is finished.
    if (argc > 1)
        delegate.ApplicationOpenFiles(std::vector<std::string>(argv + 1, argv + argc));
    return delegate.ApplicationDidFinishLaunching();
}

/*
 * Switches between a borrowed registered object and a static base-class instance, testing one
 * pointer on each call.
 */
#include "ui/main_window_services.h"

#include "appframe/image_app/image_app.h"

namespace {

MainWindowServices s_neutral;
MainWindowServices* s_registered = nullptr;

}  // namespace

qmImageApp* MainWindowServices::GetImageApp()
{
    // Also null while wxTheApp is null.
    return dynamic_cast<qmImageApp*>(wxTheApp);
}

MainWindowServices& GetMainWindowServices()
{
    return s_registered ? *s_registered : s_neutral;
}

void SetMainWindowServices(MainWindowServices* services)
{
    s_registered = services;
}

#include "ui/main_window_services.h"

namespace {

MainWindowServices s_neutral;
MainWindowServices* s_registered = nullptr;

}  // namespace

MainWindowServices& GetMainWindowServices()
{
    return s_registered ? *s_registered : s_neutral;
}

void SetMainWindowServices(MainWindowServices* services)
{
    s_registered = services;
}

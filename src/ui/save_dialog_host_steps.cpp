/*
 * Keeps the installed steps in one process-wide pointer, with a static do-nothing object answering
 * while it is null.
 */
#include "ui/save_dialog_host_steps.h"

namespace {

SaveHostSteps* s_installed = nullptr;

}  // namespace

SaveHostSteps& GetSaveHostSteps()
{
    static SaveHostSteps none;
    return s_installed ? *s_installed : none;
}

SaveHostSteps* SetSaveHostSteps(SaveHostSteps* steps)
{
    SaveHostSteps* previous = s_installed;
    s_installed = steps;
    return previous;
}

/*
 * Holds one borrowed target pointer, null until set, that the setter replaces outright.
 */
#include "navigator/preview_progress.h"

namespace {

PreviewProgress* s_target = nullptr;

}  // namespace

PreviewProgress* GetPreviewProgressTarget()
{
    return s_target;
}

void SetPreviewProgressTarget(PreviewProgress* target)
{
    s_target = target;
}

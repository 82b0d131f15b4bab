#include "host/recorded_parameters.h"

bool IsSilentReplay()
{
    return false;
}

bool ApplyRecordedParameters(FilterDoc& document)
{
    return false;
}
